// MPEG sub-sounds through the console tools: frames of odd length followed by filler bytes that
// are not zero, as FSB4 banks with MPEG_PADDED hold them, and data that starts with a LAME/Info
// frame. The decoding itself is tested in decode/.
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
  const Bytes stream = testencoders::EncodeMp3(2, 44100, tone);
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

// An FSB3 bank whose MP3 data starts with a LAME/Info frame counts every audio frame in full,
// encoder delay included: both tools write exactly that many frames, the same audio as the bank
// without the Info frame (from which nothing is trimmed either).
TEST(MpegTools, InfoFrameAtTheStartTrimsNothing) {
  std::vector<int16_t> tone(size_t{20000});
  for (size_t i = 0; i < tone.size(); ++i)
    tone[i] = static_cast<int16_t>(10000 * std::sin(0.02 * static_cast<double>(i)));
  const Bytes stream = testencoders::EncodeMp3(1, 44100, tone);
  ASSERT_FALSE(stream.empty());
  Bytes plain;  // each frame padded to 4 bytes
  uint32_t frames = 0;
  for (size_t at = 0; at + kMpegHeaderSize <= stream.size(); ++frames) {
    const auto info = DecodeMpegFrameHeader(stream.data() + at);
    ASSERT_TRUE(info);
    plain.insert(plain.end(), stream.begin() + static_cast<ptrdiff_t>(at),
                 stream.begin() + static_cast<ptrdiff_t>(at + info->FrameSize));
    plain.resize((plain.size() + 3) / 4 * 4, 0);
    at += info->FrameSize;
  }
  Bytes tagged = testencoders::LameInfoFrame(stream.data(), frames + 1,
                                             static_cast<uint32_t>(stream.size()), 576, 700);
  ASSERT_FALSE(tagged.empty());
  tagged.resize((tagged.size() + 3) / 4 * 4, 0);
  tagged.insert(tagged.end(), plain.begin(), plain.end());

  const uint32_t declared = frames * 1152;
  ScratchDir dir;
  for (const auto& [file, data] : {std::pair{"plain.fsb", plain}, std::pair{"tagged.fsb", tagged}}) {
    Fsb4BankSpec spec;
    spec.Version = 3;
    spec.FormatVersion = 0x00030001;
    spec.GlobalFlags = 0x40;  // MPEG_PADDED4
    Fsb4SampleSpec sample = Fsb4Sample("music", declared, data);
    sample.Mode = 0x200 | 0x20;  // MPEG, mono
    spec.Samples = {sample};
    WriteBytes(dir.File(file), BuildFsb4(spec));
  }
  for (const char* file : {"plain.fsb", "tagged.fsb"}) {
    SCOPED_TRACE(file);
    const TRunResult skaldrip = RunTool(SKALDRIP_BINARY, {"x", file}, dir.Path());
    EXPECT_EQ(skaldrip.ExitCode, 0) << skaldrip.Err;
  }
  const Bytes plainWav = ReadBytes(dir.File("plain.fsb.0.music.wav"));
  ASSERT_EQ(plainWav.size(), 44 + size_t{declared} * 2);
  EXPECT_EQ(ReadBytes(dir.File("tagged.fsb.0.music.wav")), plainWav);
  const TRunResult brimwave = RunTool(BRIMWAVE_BINARY, {"tagged.fsb"}, dir.Path());
  EXPECT_EQ(brimwave.ExitCode, 0) << brimwave.Err;
  const Bytes brimwaveWav = ReadBytes(dir.File("music.wav"));
  ASSERT_EQ(brimwaveWav.size(), plainWav.size());
  EXPECT_TRUE(std::equal(brimwaveWav.begin() + 44, brimwaveWav.end(), plainWav.begin() + 44));
}
