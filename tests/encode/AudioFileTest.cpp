// Reading replacements: WAV in each sample format (built here byte by byte), FLAC, Ogg Vorbis and
// MP3 (written here with libsndfile), the "smpl" loop, and the files that must be refused.
#include "encode/AudioFile.h"

#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <numbers>

namespace {

struct TWav {
  uint16_t FormatTag = 1;  // 1 PCM, 3 float, 0xFFFE extensible
  uint16_t Channels = 1;
  uint32_t Rate = 44100;
  uint16_t Bits = 16;
  uint16_t SubFormat = 1;  // extensible: the sub-format GUID's first word
  Bytes Data;
  std::optional<std::pair<uint32_t, uint32_t>> Loop = {};  // smpl loop start, end (inclusive)
};

Bytes WavBytes(const TWav& w) {
  ByteWriter b;
  b.Text("RIFF").U32(0).Text("WAVE");
  const bool extensible = w.FormatTag == 0xFFFE;
  b.Text("fmt ").U32(extensible ? 40 : 16);
  b.U16(w.FormatTag).U16(w.Channels).U32(w.Rate);
  b.U32(w.Rate * w.Channels * w.Bits / 8).U16(w.Channels * w.Bits / 8).U16(w.Bits);
  if (extensible) {
    b.U16(22).U16(w.Bits).U32(w.Channels == 2 ? 3 : 4);  // valid bits, channel mask
    // KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT: the tag, then 00000000-0010-8000-00AA00389B71.
    b.U16(w.SubFormat).U16(0).U16(0).U16(0x10);
    b.Append({0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
  }
  b.Text("data").U32(static_cast<uint32_t>(w.Data.size())).Append(w.Data).AlignTo(2);
  if (w.Loop) {
    b.Text("smpl").U32(36 + 24);
    b.U32(0).U32(0).U32(1000000000 / w.Rate).U32(60).U32(0).U32(0).U32(0);  // through SMPTE offset
    b.U32(1).U32(0);                                                      // one loop, no extra
    b.U32(0).U32(0).U32(w.Loop->first).U32(w.Loop->second).U32(0).U32(0);  // id, type, start, end
  }
  b.PatchU32(4, static_cast<uint32_t>(b.Size() - 8));
  return b.Data;
}

std::string Write(const ScratchDir& dir, const std::string& name, const Bytes& bytes) {
  const std::string path = dir.Path() + "/" + name;
  WriteBytes(path, bytes);
  return path;
}

TEST(AudioFile, ReadsEveryWavSampleFormatAtFullScale) {
  ScratchDir dir;
  struct TCase {
    const char* Label;
    TWav Wav;
    std::vector<float> Expected;
  };
  ByteWriter floats;
  floats.F32(0.5f).F32(-1.0f).F32(0.25f);
  const TCase cases[] = {
      {"8-bit unsigned", {1, 1, 8000, 8, 1, {0x80, 0xC0, 0x00}}, {0.0f, 0.5f, -1.0f}},
      {"16-bit", {1, 1, 8000, 16, 1, {0x00, 0x40, 0x00, 0x80, 0xFF, 0xFF}},
       {0.5f, -1.0f, -1.0f / 32768}},
      {"24-bit", {1, 1, 8000, 24, 1, {0x01, 0x00, 0x00, 0x00, 0x00, 0xC0}},
       {1.0f / 8388608, -0.5f}},
      {"32-bit", {1, 1, 8000, 32, 1, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x80}},
       {0.5f, -1.0f}},
      {"float", {3, 1, 8000, 32, 1, floats.Data}, {0.5f, -1.0f, 0.25f}},
      {"extensible 24-bit stereo", {0xFFFE, 2, 8000, 24, 1, {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}},
       {0.5f, -0.5f}},
      {"extensible float", {0xFFFE, 1, 8000, 32, 3, floats.Data}, {0.5f, -1.0f, 0.25f}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TAudioFile file;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(Write(dir, "a.wav", WavBytes(c.Wav)), file, error)) << error;
    EXPECT_EQ(file.Pcm.Channels, c.Wav.Channels);
    EXPECT_EQ(file.Pcm.Rate, 8000u);
    EXPECT_EQ(file.Pcm.Samples, c.Expected);
    EXPECT_FALSE(file.Loop.has_value());
  }
}

TEST(AudioFile, ReadsTheFirstSmplLoopWithItsInclusiveEnd) {
  ScratchDir dir;
  TWav wav;
  wav.Data.assign(2 * 5000, 0);
  wav.Loop = {{1000, 2999}};
  TAudioFile file;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(Write(dir, "loop.wav", WavBytes(wav)), file, error)) << error;
  ASSERT_TRUE(file.Loop.has_value());
  EXPECT_EQ(file.Loop->Start, 1000u);
  EXPECT_EQ(file.Loop->End, 2999u);
  // A loop reaching past the audio is not taken.
  wav.Loop = {{1000, 5000}};
  ASSERT_TRUE(ReadAudioFile(Write(dir, "loop.wav", WavBytes(wav)), file, error)) << error;
  EXPECT_FALSE(file.Loop.has_value());
}

// A stereo tone written by libsndfile in a compressed format.
std::string WriteCompressed(const ScratchDir& dir, const std::string& name, int format,
                            uint64_t frames) {
  const std::string path = dir.Path() + "/" + name;
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = 44100;
  info.format = format;
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!f) return {};
  std::vector<float> pcm(frames * 2);
  for (uint64_t i = 0; i < frames; ++i)
    pcm[2 * i] = pcm[2 * i + 1] =
        0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / 44100.0));
  sf_writef_float(f, pcm.data(), static_cast<sf_count_t>(frames));
  sf_close(f);
  return path;
}

TEST(AudioFile, ReadsFlacOggVorbisAndMp3) {
  ScratchDir dir;
  struct TCase {
    const char* Name;
    int Format;
    bool ExactLength;
  };
  for (const TCase c : {TCase{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                        TCase{"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, true},
                        TCase{"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false}}) {
    SCOPED_TRACE(c.Name);
    const std::string path = WriteCompressed(dir, c.Name, c.Format, 44100);
    ASSERT_FALSE(path.empty()) << "libsndfile cannot write " << c.Name;
    TAudioFile file;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(path, file, error)) << error;
    EXPECT_EQ(file.Pcm.Channels, 2u);
    EXPECT_EQ(file.Pcm.Rate, 44100u);
    if (c.ExactLength) EXPECT_EQ(file.Pcm.Frames(), 44100u);
    else EXPECT_NEAR(static_cast<double>(file.Pcm.Frames()), 44100, 2500);
    // The tone's loudness: RMS of a 0.5 sine is 0.354.
    double sum = 0;
    for (float v : file.Pcm.Samples) sum += double{v} * v;
    EXPECT_NEAR(std::sqrt(sum / file.Pcm.Samples.size()), 0.354, 0.03);
  }
}

// A FLAC stream may leave its length unstated (a total of 0 in STREAMINFO, as encoders writing
// to a pipe do): it is read to its end, and still bounded while read.
TEST(AudioFile, ReadsAFlacFileThatDoesNotStateItsLength) {
  ScratchDir dir;
  const std::string stated = WriteCompressed(dir, "stated.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                             44100);
  ASSERT_FALSE(stated.empty());
  Bytes bytes = ReadBytes(stated);
  ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "fLaC");
  bytes[21] &= 0xF0;  // the 36-bit total of samples: low 4 bits here, then 4 bytes
  std::fill(bytes.begin() + 22, bytes.begin() + 26, 0);
  const std::string path = Write(dir, "unstated.flac", bytes);
  TAudioFile file;
  std::string error;
  ASSERT_TRUE(ReadAudioFile(path, file, error)) << error;
  EXPECT_EQ(file.Pcm.Frames(), 44100u);

  TAudioReadTarget target;
  target.MaxSamples = 2 * 44100 - 1;
  const TAudioReadResult large = ReadAudioFileFor(path, target, file);
  EXPECT_EQ(large.Status, TAudioReadStatus::TooLarge) << large.Error;
  EXPECT_FALSE(large.LengthKnown);
}

// A mono 16-bit WAV whose data chunk says bytes: the header, then a hole up to that size (the
// file takes no room on disk).
std::string SparseWav(const ScratchDir& dir, uint32_t bytes) {
  TWav wav;
  Bytes header = WavBytes(wav);
  const auto put = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(4, 36 + bytes);  // RIFF size
  put(40, bytes);      // data size
  const std::string path = Write(dir, "huge.wav", header);
  EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(header.size()) + bytes), 0);
  return path;
}

TEST(AudioFile, RefusesWhatHoldsNoAudioOrTooMuch) {
  ScratchDir dir;
  struct TCase {
    const char* Label;
    std::string Path;
    const char* Reason;
  };
  TWav empty;
  TWav noChannels;
  noChannels.Channels = 0;
  noChannels.Data = {0, 0, 0, 0};
  TWav noRate;
  noRate.Rate = 0;
  noRate.Data = {0, 0, 0, 0};
  TWav hugeRate = noRate;
  hugeRate.Rate = 0x80000000;
  const TCase cases[] = {
      {"missing", dir.Path() + "/none.wav", "Cannot read"},
      {"not audio", Write(dir, "text.wav", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}), "Cannot read"},
      {"no frames", Write(dir, "empty.wav", WavBytes(empty)), "holds no audio frames"},
      // Files libsndfile does not open, said in their own terms.
      {"no channels", Write(dir, "no-channels.wav", WavBytes(noChannels)),
       "has 0 channels (1 to 255 are accepted)"},
      {"no rate", Write(dir, "no-rate.wav", WavBytes(noRate)),
       "has a rate of 0 Hz (1000 to 384000 Hz are accepted)"},
      {"rate past 31 bits", Write(dir, "huge-rate.wav", WavBytes(hugeRate)),
       "has a rate of 2147483648 Hz"},
      // 2^30 frames of 16-bit mono, twice the most a replacement may hold: refused from the
      // header, before any of it is read.
      {"too long", SparseWav(dir, 1u << 31), "is too long"},
      // A header that claims 4,000 data bytes over the 6 that are there.
      {"shorter than its header", Write(dir, "cut.wav", [] {
         TWav cut;
         cut.Data = {1, 0, 2, 0, 3, 0};
         Bytes bytes = WavBytes(cut);
         bytes[40] = 0xA0;  // data size 4000
         bytes[41] = 0x0F;
         return bytes;
       }()),
       "is shorter than its header says: its data chunk claims 4000 bytes and 6 are there"},
      // Never opened for reading: a pipe without a writer would keep a blocking read waiting.
      {"a folder", [&] {
         const std::string folder = dir.Path() + "/folder.wav";
         std::filesystem::create_directory(folder);
         return folder;
       }(), "is not a regular file"},
      {"a named pipe", [&] {
         const std::string fifo = dir.Path() + "/pipe.wav";
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       }(), "is not a regular file"},
      {"a device", std::string("/dev/null"), "is not a regular file"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TAudioFile file;
    std::string error;
    EXPECT_FALSE(ReadAudioFile(c.Path, file, error));
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
    EXPECT_NE(error.find(c.Path), std::string::npos) << error;
    // The header alone refuses it in the same words.
    TAudioFileFormat format;
    std::string probed;
    EXPECT_FALSE(ProbeAudioFile(c.Path, format, probed));
    EXPECT_EQ(probed, error);
  }
}

constexpr std::array<uint8_t, 2> kFlacSync = {0xFF, 0xF8};

// The header says what a file is: its channels, rate, length, container and sample format, and
// its "smpl" loop while that lies inside it; a file that does not state its length is counted
// through. The audio is not decoded: a FLAC file whose audio frames are damaged is probed as its
// header says, though reading it fails.
TEST(AudioFile, ProbesWhatTheHeaderSays) {
  ScratchDir dir;
  TWav looped;
  looped.Channels = 2;
  looped.Rate = 22050;
  looped.Data.assign(4 * 5000, 0);
  looped.Loop = {{1000, 2999}};
  TWav pastEnd = looped;
  pastEnd.Loop = {{1000, 5000}};
  const std::string flac = WriteCompressed(dir, "a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100);
  ASSERT_FALSE(flac.empty());
  Bytes unstated = ReadBytes(flac);
  unstated[21] &= 0xF0;  // the 36-bit total of samples: low 4 bits here, then 4 bytes
  std::fill(unstated.begin() + 22, unstated.begin() + 26, 0);
  // Every audio frame damaged from inside the first one (after its sync code 0xFFF8) on.
  Bytes damaged = ReadBytes(flac);
  const auto sync = std::search(damaged.begin() + 42, damaged.end(), kFlacSync.begin(),
                                kFlacSync.end());
  ASSERT_LT(sync + 8, damaged.end());
  std::fill(sync + 8, damaged.end(), 0x55);
  const std::string damagedPath = Write(dir, "damaged.flac", damaged);
  struct TCase {
    const char* Label;
    std::string Path;
    uint32_t Channels;
    uint32_t Rate;
    uint64_t Frames;
    std::optional<std::pair<uint64_t, uint64_t>> Loop;
    const char* Format;
    const char* SampleFormat;
  };
  const TCase cases[] = {
      {"WAV with a loop", Write(dir, "looped.wav", WavBytes(looped)), 2, 22050, 5000,
       std::pair<uint64_t, uint64_t>{1000, 2999}, "WAV (Microsoft)", "Signed 16 bit PCM"},
      {"WAV with a loop past its end", Write(dir, "past.wav", WavBytes(pastEnd)), 2, 22050, 5000,
       std::nullopt, "WAV (Microsoft)", "Signed 16 bit PCM"},
      {"FLAC", flac, 2, 44100, 44100, std::nullopt, "FLAC (Free Lossless Audio Codec)",
       "Signed 16 bit PCM"},
      {"FLAC that does not state its length", Write(dir, "unstated.flac", unstated), 2, 44100,
       44100, std::nullopt, "FLAC (Free Lossless Audio Codec)", "Signed 16 bit PCM"},
      {"FLAC damaged past its header", damagedPath, 2, 44100, 44100, std::nullopt,
       "FLAC (Free Lossless Audio Codec)", "Signed 16 bit PCM"},
      {"Ogg Vorbis", WriteCompressed(dir, "a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100), 2,
       44100, 44100, std::nullopt, "OGG (OGG Container format)", "Vorbis"},
      {"MP3", WriteCompressed(dir, "a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100), 2,
       44100, 44100, std::nullopt, "MPEG-1/2 Audio", "MPEG Layer III"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TAudioFileFormat format;
    std::string error;
    ASSERT_TRUE(ProbeAudioFile(c.Path, format, error)) << error;
    EXPECT_EQ(format.Channels, c.Channels);
    EXPECT_EQ(format.Rate, c.Rate);
    EXPECT_EQ(format.Frames, c.Frames);
    EXPECT_EQ(format.FormatName, c.Format);
    EXPECT_EQ(format.SampleFormat, c.SampleFormat);
    ASSERT_EQ(format.Loop.has_value(), c.Loop.has_value());
    if (c.Loop) {
      EXPECT_EQ(format.Loop->Start, c.Loop->first);
      EXPECT_EQ(format.Loop->End, c.Loop->second);
    }
  }
  TAudioFile file;
  std::string error;
  EXPECT_FALSE(ReadAudioFile(damagedPath, file, error));
  EXPECT_NE(error.find("Cannot read"), std::string::npos) << error;
}

// Read for another channel count and rate, piece by piece, the audio is what converting the whole
// file gives (mixed down before the rate, spread out after it), across many pieces.
TEST(AudioFile, ReadForATargetIsTheWholeFileConverted) {
  ScratchDir dir;
  struct TCase {
    uint16_t Channels;
    uint32_t Rate;
    uint32_t ToChannels;
    uint32_t ToRate;
  };
  const TCase cases[] = {{1, 44100, 2, 48000}, {2, 44100, 1, 22050}, {3, 32000, 2, 32000},
                         {2, 8000, 6, 11025}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Channels) + " ch " + std::to_string(c.Rate) + " Hz to " +
                 std::to_string(c.ToChannels) + " ch " + std::to_string(c.ToRate) + " Hz");
    TWav wav;
    wav.Channels = c.Channels;
    wav.Rate = c.Rate;
    const uint32_t frames = 40000;
    ByteWriter data;
    for (uint32_t f = 0; f < frames; ++f)
      for (uint32_t ch = 0; ch < c.Channels; ++ch)
        data.U16(static_cast<uint16_t>(static_cast<int16_t>(
            8000 * std::sin(0.013 * f * (ch + 1)) + 300 * ch)));
    wav.Data = data.Data;
    const std::string path = Write(dir, "in.wav", WavBytes(wav));
    TAudioFile whole;
    std::string error;
    ASSERT_TRUE(ReadAudioFile(path, whole, error)) << error;
    TPcmAudio expected;
    if (c.ToChannels < c.Channels) {
      ASSERT_TRUE(ConvertRate(ConvertChannels(whole.Pcm, c.ToChannels), c.ToRate, expected, error));
    } else {
      TPcmAudio resampled;
      ASSERT_TRUE(ConvertRate(whole.Pcm, c.ToRate, resampled, error));
      expected = ConvertChannels(resampled, c.ToChannels);
    }
    TAudioFile read;
    TAudioReadTarget target;
    target.Channels = c.ToChannels;
    target.Rate = c.ToRate;
    const TAudioReadResult result = ReadAudioFileFor(path, target, read);
    ASSERT_EQ(result.Status, TAudioReadStatus::Read) << result.Error;
    EXPECT_EQ(read.SourceFrames, frames);
    EXPECT_EQ(read.SourceRate, c.Rate);
    EXPECT_EQ(read.Pcm.Channels, c.ToChannels);
    ASSERT_EQ(read.Pcm.Frames(), ConvertFramePosition(frames, c.Rate, c.ToRate));
    ASSERT_EQ(read.Pcm.Samples.size(), expected.Samples.size());
    float worst = 0;
    for (size_t i = 0; i < expected.Samples.size(); ++i)
      worst = std::max(worst, std::fabs(read.Pcm.Samples[i] - expected.Samples[i]));
    EXPECT_LT(worst, 1e-5f);
  }
}

// A file whose converted audio would pass the limit is refused from its header with the size it
// would have, before any of it is decoded; a stop gives up at once.
TEST(AudioFile, ReadForATargetRefusesTooMuchAndStops) {
  ScratchDir dir;
  // 2^26 bytes of 16-bit mono at 44100 Hz: 2^25 frames, at 48000 Hz and 2 channels 73,042,116.
  const std::string path = SparseWav(dir, 1u << 26);
  TAudioReadTarget target;
  target.Channels = 2;
  target.Rate = 48000;
  target.MaxSamples = 1000;
  TAudioFile file;
  TAudioReadResult result = ReadAudioFileFor(path, target, file);
  EXPECT_EQ(result.Status, TAudioReadStatus::TooLarge);
  EXPECT_TRUE(result.LengthKnown);
  EXPECT_EQ(result.Samples, ConvertFramePosition(uint64_t{1} << 25, 44100, 48000) * 2);
  EXPECT_TRUE(file.Pcm.Samples.empty());

  const std::atomic<bool> stop{true};
  target.MaxSamples = kMaxPcmSamples;
  target.Stop = &stop;
  result = ReadAudioFileFor(path, target, file);
  EXPECT_EQ(result.Status, TAudioReadStatus::Stopped);
}

}  // namespace
