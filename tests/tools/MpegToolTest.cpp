// An MPEG sub-sound through skaldrip: frames of odd length followed by filler bytes that are not
// zero, as FSB4 banks with MPEG_PADDED hold them. The decoding itself is tested in decode/.
#include "format/MpegFrame.h"
#include "tests/support/TestEncoders.h"
#include "tests/tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace toolstest;

// The tool that stopped at the first odd filler byte writes the whole sub-sound, as the library
// decodes it.
TEST(MpegTools, SkaldripWritesTheWholeSubSoundWhateverTheFiller) {
  constexpr uint32_t kFrames = 30000;
  std::vector<int16_t> tone(size_t{kFrames} * 2);
  for (size_t i = 0; i < tone.size(); ++i) {
    tone[i] = static_cast<int16_t>(12000 * std::sin(0.01 * static_cast<double>(i / 2 + i % 2)));
  }
  const Bytes stream = testencoders::EncodeMp3(2, 44100, tone, false);
  ASSERT_FALSE(stream.empty());
  // Each frame padded to 2 bytes with a filler byte that is not zero.
  Bytes packed;
  bool oddFrame = false;
  for (size_t at = 0; at + kMpegHeaderSize <= stream.size();) {
    const auto info = DecodeMpegFrameHeader(stream.data() + at);
    ASSERT_TRUE(info);
    ASSERT_LE(at + info->FrameSize, stream.size());
    packed.insert(packed.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                  stream.begin() + static_cast<ptrdiff_t>(at + info->FrameSize));
    if (packed.size() % 2 != 0) {
      packed.push_back(0xC2);
      oddFrame = true;
    }
    at += info->FrameSize;
  }
  ASSERT_TRUE(oddFrame) << "the stream needs odd-length frames";
  Fsb4BankSpec spec;
  spec.GlobalFlags = 0x20;  // MPEG_PADDED
  Fsb4SampleSpec sample = Fsb4Sample("music", kFrames, packed);
  sample.Mode = 0x200 | 0x40;  // MPEG, stereo
  sample.Channels = 2;
  spec.Samples = {sample};
  const Bytes bank = BuildFsb4(spec);

  TOpenBank open(bank);
  ASSERT_EQ(open.Result, FMOD_OK);
  FMOD::Sound* sub = open.Sub(0);
  ASSERT_NE(sub, nullptr);
  const std::vector<int16_t> pcm = Samples16(ReadAll(sub, 10000));
  ASSERT_EQ(pcm.size(), size_t{kFrames} * 2);

  ScratchDir dir;
  WriteBytes(dir.File("music.fsb"), bank);
  const TRunResult run = RunTool(SKALDRIP_BINARY, {"x", "music.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  const Bytes wav = ReadBytes(dir.File("music.fsb.0.music.wav"));
  ASSERT_EQ(wav.size(), 44 + size_t{kFrames} * 4);
  EXPECT_EQ(Samples16(Bytes(wav.begin() + 44, wav.end())), pcm);
}
