// Sample extraction: WAVE headers, pad byte, RIFF size, data copy, MP3 frame verification and
// output file names.
#include <cstring>
#include <filesystem>
#include <random>

#include "format/MpegFrame.h"
#include "reader/ReaderInternals.h"
#include "tests/reader/ReaderFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace {

uint32_t U32At(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t U16At(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
std::string TextAt(const Bytes& b, size_t at, size_t n) {
  return std::string(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  return b;
}

// One MPEG-1 Layer III frame, 128 kbit/s, 44100 Hz: 417 bytes, or 418 with padding.
Bytes Frame(bool padded = false, uint8_t fill = 0) {
  Bytes f(padded ? 418 : 417, fill);
  f[0] = 0xFF;
  f[1] = 0xFB;
  f[2] = padded ? 0x92 : 0x90;
  f[3] = 0x64;
  return f;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The frame walk over one whole buffer, as the copy in pieces must reproduce it.
Bytes ReferenceFrames(const Bytes& data) {
  Bytes out;
  size_t p = 0;
  while (p + 4 < data.size()) {
    const uint32_t word = (uint32_t{data[p]} << 24) | (data[p + 1] << 16) | (data[p + 2] << 8) |
                          data[p + 3];
    if (const auto info = DecodeMpegFrameHeader(word)) {
      size_t length = info->FrameSize;
      if (p + length > data.size()) length = data.size() - p;
      out.insert(out.end(), data.begin() + static_cast<long>(p),
                 data.begin() + static_cast<long>(p + length));
      p += length;
    } else {
      ++p;
    }
  }
  return out;
}

}  // namespace

class ExtractTest : public ReaderTest {
 protected:
  // Loads an FSB4 bank of the given samples and extracts sample index; returns the file bytes.
  Bytes Extract(const std::vector<Fsb4SampleSpec>& samples, int index, bool header, bool verify,
                int version = 4) {
    Fsb4BankSpec spec;
    spec.Version = version;
    spec.Samples = samples;
    LoadBank(BuildFsb4(spec));
    const std::string out = Dir.File("out.bin");
    EXPECT_TRUE(Reader.ExtractSample(index, out, header, verify));
    return ReadBytes(out);
  }

  static Fsb4SampleSpec Pcm(uint16_t channels, uint32_t frequency, Bytes data, uint32_t count) {
    Fsb4SampleSpec s;
    s.Name = "s";
    s.Channels = channels;
    s.Frequency = frequency;
    s.Data = std::move(data);
    s.SampleCount = count;
    return s;
  }
};

TEST_F(ExtractTest, PcmStereoHeader) {
  const Bytes data = Pattern(400);
  const Bytes file = Extract({Pcm(2, 44100, data, 100)}, 0, true, false);
  ASSERT_EQ(file.size(), 46u + 400);
  EXPECT_EQ(TextAt(file, 0, 4), "RIFF");
  EXPECT_EQ(U32At(file, 4), file.size() - 8);
  EXPECT_EQ(TextAt(file, 8, 8), "WAVEfmt ");
  EXPECT_EQ(U32At(file, 16), 18u);
  EXPECT_EQ(U16At(file, 20), 1);
  EXPECT_EQ(U16At(file, 22), 2);
  EXPECT_EQ(U32At(file, 24), 44100u);
  EXPECT_EQ(U32At(file, 28), 176400u);
  EXPECT_EQ(U16At(file, 32), 4);
  EXPECT_EQ(U16At(file, 34), 16);
  EXPECT_EQ(U16At(file, 36), 0);
  EXPECT_EQ(TextAt(file, 38, 4), "data");
  EXPECT_EQ(U32At(file, 42), 400u);
  EXPECT_EQ(Bytes(file.begin() + 46, file.end()), data);
  const std::vector<LogLine> expected = {
      {"File successfully extracted  ->  " + Dir.File("out.bin") + "  (400 bytes)", 0, kBlack, 1}};
  EXPECT_EQ(ExtractLines, expected);
}

TEST_F(ExtractTest, ImaAdpcmHeaderAndPadByte) {
  Fsb4SampleSpec s = Pcm(1, 44100, Pattern(45), 80);  // 45 * 8 / 80 = 4.5 bits per sample
  s.Mode = 0x00400000;
  Reader.Options().VerboseMode = true;
  const Bytes file = Extract({s}, 0, true, false);
  ASSERT_EQ(file.size(), 60u + 45 + 1);
  EXPECT_EQ(U32At(file, 4), file.size() - 8);
  EXPECT_EQ(U32At(file, 16), 20u);
  EXPECT_EQ(U16At(file, 20), 17);
  EXPECT_EQ(U16At(file, 22), 1);
  EXPECT_EQ(U32At(file, 28), 22050u);  // 4.5 rounds to 4
  EXPECT_EQ(U16At(file, 32), 36);
  EXPECT_EQ(U16At(file, 34), 4);
  EXPECT_EQ(U16At(file, 36), 2);
  EXPECT_EQ(U16At(file, 38), 80 / 36);
  EXPECT_EQ(TextAt(file, 40, 4), "fact");
  EXPECT_EQ(U32At(file, 44), 4u);
  EXPECT_EQ(U32At(file, 48), 80u);
  EXPECT_EQ(TextAt(file, 52, 4), "data");
  EXPECT_EQ(U32At(file, 56), 45u);
  EXPECT_EQ(file.back(), 0);
  EXPECT_EQ(ExtractLines.front(), (LogLine{"Wrote WAVE header with format ADPCM (17)", 1, kGreen, 0}));
}

TEST_F(ExtractTest, FloatTagForFsb4ThirtyTwoBitSamples) {
  Fsb4SampleSpec s = Pcm(1, 48000, Pattern(40), 10);
  s.Mode = 0x00200000;
  const Bytes file = Extract({s}, 0, true, false);
  ASSERT_EQ(file.size(), 58u + 40);
  EXPECT_EQ(U16At(file, 20), 3);
  EXPECT_EQ(U16At(file, 34), 32);
  EXPECT_EQ(TextAt(file, 38, 4), "fact");
  EXPECT_EQ(U32At(file, 46), 10u);
  EXPECT_EQ(U32At(file, 54), 40u);
  EXPECT_EQ(WaveFormatTag(fmtPcm, 5, 0x00200000), 1);
  EXPECT_EQ(WaveFormatTag(fmtMp3, 3, 0x00200000), 3);
}

TEST_F(ExtractTest, RoundingTiesToEven) {
  // 2.5 bits per sample rounds to 2, 3.5 to 4.
  const Bytes a = Extract({Pcm(1, 8000, Pattern(5), 16)}, 0, true, false);
  EXPECT_EQ(U32At(a, 28), 8000u * 2 / 8);
  EXPECT_EQ(U16At(a, 34), 2);
  const Bytes b = Extract({Pcm(1, 8000, Pattern(7), 16)}, 0, true, false);
  EXPECT_EQ(U32At(b, 28), 8000u * 4 / 8);
  EXPECT_EQ(U16At(b, 32), 0);  // round(3.5 / 8) = 0
}

TEST_F(ExtractTest, CodecsWithAndWithoutHeaders) {
  Fsb5BankSpec spec;
  spec.Codec = 12;
  Fsb5SampleSpec s;
  s.Name = "voice";
  s.Data = Pattern(64);
  s.SampleCount = 32;
  spec.Samples = {s};
  LoadBank(BuildFsb5(spec));
  EXPECT_EQ(Reader.SampleFileName(0, true), "voice.celt");
  ASSERT_TRUE(Reader.ExtractSample(0, Dir.File("c"), true, false));
  const Bytes celt = ReadBytes(Dir.File("c"));
  ASSERT_EQ(celt.size(), 58u + 64);
  EXPECT_EQ(U16At(celt, 20), 0x674F);
  EXPECT_EQ(TextAt(celt, 38, 4), "fact");

  for (uint32_t codec : {15u, 11u}) {
    spec.Codec = codec;
    LoadBank(BuildFsb5(spec));
    ASSERT_TRUE(Reader.ExtractSample(0, Dir.File("v"), true, false));
    EXPECT_EQ(ReadBytes(Dir.File("v")), s.Data) << codec;
  }
  spec.Codec = 99;
  LoadBank(BuildFsb5(spec));
  ASSERT_TRUE(Reader.ExtractSample(0, Dir.File("u"), true, false));
  EXPECT_EQ(U16At(ReadBytes(Dir.File("u")), 20), 0);
  EXPECT_EQ(Reader.SampleFileName(0, true), "voice.raw");
}

TEST_F(ExtractTest, RefusedSamples) {
  Fsb4SampleSpec empty = Pcm(1, 8000, {}, 0);
  empty.Name = "quiet";
  Fsb4SampleSpec huge = Pcm(1, 8000, Pattern(10), 5);
  huge.Name = "huge";
  huge.DataSize = 0xFFFFFFFF;
  Fsb4BankSpec spec;
  spec.Samples = {empty, huge};
  LoadBank(BuildFsb4(spec));
  EXPECT_FALSE(Reader.ExtractSample(0, Dir.File("a"), true, false));
  EXPECT_FALSE(Reader.ExtractSample(1, Dir.File("b"), true, false));
  const std::vector<LogLine> expected = {
      {"Failed to extract sample, because it has no data. [00]: \"quiet\"", 0, kRed, 9},
      {"Failed to extract sample, as the data offset points outside file boundries. [01]: "
       "\"huge\"",
       0, kRed, 9},
      {"Filesize: 218  |  Offset: 208  |  Datasize: 4,294,967,295", 1, kRed, 0}};
  EXPECT_EQ(ExtractLines, expected);
  EXPECT_FALSE(std::filesystem::exists(Dir.File("a")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("b")));

  // An output path that cannot be made, or one that leads to the bank file itself (by its own
  // name or through a link): false with a line, and the bank is intact.
  Fsb4BankSpec ok;
  ok.Samples = {Pcm(1, 8000, Pattern(10), 5)};
  LoadBank(BuildFsb4(ok));
  ExtractLines.clear();
  const Bytes before = ReadBytes(Reader.FileName());
  std::filesystem::create_symlink(Reader.FileName(), Dir.File("link.wav"));
  struct TCase {
    std::string Path;
    std::string Reason;
  };
  const std::vector<TCase> cases = {
      {Dir.File("missing/x.wav"), "No such file or directory"},
      {Dir.Path(), "Is a directory"},
      {Reader.FileName(), "that name leads to the file being read"},
      {Dir.File("link.wav"), "that name leads to the file being read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    ExtractLines.clear();
    EXPECT_FALSE(Reader.ExtractSample(0, c.Path, true, false));
    const std::vector<LogLine> expected = {
        {"Failed to create the extracted file  ->  " + c.Path + "  (" + c.Reason + ")", 0, kRed,
         9}};
    EXPECT_EQ(ExtractLines, expected);
  }
  EXPECT_EQ(ReadBytes(Reader.FileName()), before);
  EXPECT_TRUE(std::filesystem::is_symlink(Dir.File("link.wav")));
}

TEST_F(ExtractTest, DataRunningPastTheEndOfTheFile) {
  Fsb4SampleSpec s = Pcm(1, 8000, Pattern(300), 150);
  Fsb4BankSpec spec;
  spec.Samples = {s};
  Bytes bank = BuildFsb4(spec);
  bank.resize(bank.size() - 100);
  LoadBank(bank);
  ASSERT_TRUE(Reader.ExtractSample(0, Dir.File("o"), true, false));
  const Bytes file = ReadBytes(Dir.File("o"));
  ASSERT_EQ(file.size(), 46u + 300);
  EXPECT_TRUE(std::equal(file.begin() + 46, file.begin() + 246, s.Data.begin()));
  EXPECT_TRUE(std::all_of(file.begin() + 246, file.end(), [](uint8_t b) { return b == 0; }));
  const std::vector<std::string> expected = {
      "Could not read all 300 bytes of the sample data",
      "File successfully extracted  ->  " + Dir.File("o") + "  (300 bytes)"};
  EXPECT_EQ(ExtractTexts(), expected);
  EXPECT_EQ(ExtractLines[0].Flags, 1u);
  EXPECT_EQ(ExtractLines[0].Indent, 1);
}

TEST_F(ExtractTest, FailedWriteIsNotReportedAsSuccessAndLeavesNoFile) {
  Fsb4BankSpec spec;
  spec.Samples = {Pcm(1, 8000, Pattern(4000), 2000)};
  LoadBank(BuildFsb4(spec));
  std::filesystem::create_directory(Dir.File("out"));
  WriteBytes(Dir.File("out/s.wav"), Bytes{1, 2, 3});
  {
    FileSizeLimit limit(1000);
    EXPECT_FALSE(Reader.ExtractSample(0, Dir.File("out/s.wav"), true, false));
  }
  const std::vector<LogLine> expected = {{"Failed to write the extracted file  ->  " +
                                              Dir.File("out/s.wav") + "  (File too large)",
                                          0, kRed, 9}};
  EXPECT_EQ(ExtractLines, expected);
  // The file that stood there before is untouched, and no temporary file is left.
  EXPECT_EQ(ReadBytes(Dir.File("out/s.wav")), (Bytes{1, 2, 3}));
  EXPECT_EQ(FolderEntries(Dir.File("out")), std::vector<std::string>{"s.wav"});
}

TEST_F(ExtractTest, Mp3FrameVerification) {
  Fsb4SampleSpec s = Pcm(2, 44100, Join({Frame(), Bytes(3, 0), Frame(true, 0x11)}), 2304);
  s.Mode = 0x00000200;
  s.DataSize = 417 + 3 + 418;
  Reader.Options().VerboseMode = true;
  const Bytes file = Extract({s}, 0, true, true);
  EXPECT_EQ(file, Join({Frame(), Frame(true, 0x11)}));
  EXPECT_EQ(ExtractLines.front(),
            (LogLine{"MP3 Frame Verifier: Wrote 835 bytes instead of 838 bytes. Difference of -3 "
                     "bytes.",
                     1, kPurple, 0}));
  // Without verification the data is copied as stored.
  EXPECT_EQ(Extract({s}, 0, true, false), s.Data);
}

TEST_F(ExtractTest, Mp3DataEndingInsideAFrame) {
  Bytes data = Join({Bytes(2, 0), Frame(), Frame()});
  data.resize(2 + 417 + 100);
  Fsb4SampleSpec s = Pcm(2, 44100, data, 1152);
  s.Mode = 0x10000000;
  EXPECT_EQ(Extract({s}, 0, false, true), Bytes(data.begin() + 2, data.end()));
  // Four bytes or fewer: nothing is a frame.
  Fsb4SampleSpec tiny = Pcm(1, 44100, Bytes{0xFF, 0xFB, 0x90, 0x64}, 1);
  tiny.Mode = 0x200;
  EXPECT_TRUE(Extract({tiny}, 0, false, true).empty());
}

TEST(MpegFrameCopy, PiecesGiveTheSameBytesAsOneBuffer) {
  std::mt19937 random(99);
  const uint8_t pool[] = {0xFF, 0xFB, 0xFF, 0xE3, 0x90, 0x64, 0x00, 0x12, 0xF3, 0x40};
  for (int round = 0; round < 400; ++round) {
    Bytes data;
    const int parts = 1 + static_cast<int>(random() % 6);
    for (int k = 0; k < parts; ++k) {
      if (random() % 2) {
        Bytes f = Frame(random() % 2 != 0, static_cast<uint8_t>(random()));
        data.insert(data.end(), f.begin(), f.end());
      }
      const size_t junk = random() % 40;
      for (size_t j = 0; j < junk; ++j) data.push_back(pool[random() % sizeof pool]);
    }
    if (random() % 3 == 0) data.resize(random() % (data.size() + 1));
    const Bytes expected = ReferenceFrames(data);
    for (size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}, size_t{416},
                         size_t{4096}}) {
      size_t at = 0;
      Bytes out;
      const uint64_t written = CopyMpegFrames(
          [&](uint8_t* buffer, size_t count) {
            ASSERT_LE(at + count, data.size());
            std::memcpy(buffer, data.data() + at, count);
            at += count;
          },
          data.size(),
          [&](const uint8_t* buffer, size_t count) -> int64_t {
            out.insert(out.end(), buffer, buffer + count);
            return static_cast<int64_t>(count);
          },
          piece);
      ASSERT_EQ(out, expected) << "round " << round << " piece " << piece;
      ASSERT_EQ(written, expected.size());
    }
  }
}

TEST_F(ExtractTest, SampleFileNames) {
  Fsb4BankSpec spec;
  for (const char* name : {"Boom", "boom", "BOOM", "shot.WAV", "shot", "a.wav", "a", "..\\x",
                           "c:/dir/f", "x.MP3"}) {
    Fsb4SampleSpec s = Pcm(1, 8000, Pattern(4), 2);
    s.Name = name;
    spec.Samples.push_back(s);
  }
  Reader.Options().VerboseMode = true;
  LoadBank(BuildFsb4(spec));
  const std::vector<std::string> withExt = {"Boom.wav",  "boom (2).wav", "BOOM (3).wav",
                                            "shot.wav",  "shot.wav",     "a.wav",
                                            "a.wav",     ".._x.wav",     "c__dir_f.wav",
                                            "x.MP3.wav"};
  const std::vector<std::string> withoutExt = {"Boom", "boom (2)", "BOOM (3)", "shot.WAV",
                                               "shot", "a.wav",    "a",        ".._x",
                                               "c__dir_f", "x.MP3"};
  for (size_t i = 0; i < withExt.size(); ++i) {
    EXPECT_EQ(Reader.SampleFileName(static_cast<int32_t>(i), true), withExt[i]) << i;
    EXPECT_EQ(Reader.SampleFileName(static_cast<int32_t>(i), false), withoutExt[i]) << i;
  }
  EXPECT_EQ(ExtractLines.front(),
            (LogLine{"Duplicate samplename was found; extracted filename has been tagged (2) to "
                     "avoid conflict",
                     0, kPurple, 0}));
  EXPECT_EQ(ExtractLines.size(), 4u);  // samples 1 and 2, each asked twice
  EXPECT_EQ(Reader.SampleFileName(-1, true), "");
  EXPECT_EQ(Reader.SampleFileName(100, true), "");
}

// A name must always give a plain file inside the chosen folder, never the folder itself or
// its parent.
TEST_F(ExtractTest, NamesThatWouldNameAFolder) {
  Fsb4BankSpec spec;
  for (const char* name : {"", ".", "..", "...", ".wav", "/", "../.."}) {
    Fsb4SampleSpec s = Pcm(1, 8000, Pattern(4), 2);
    s.Name = name;
    spec.Samples.push_back(s);
  }
  LoadBank(BuildFsb4(spec));
  // A sample without a name is named after the bank file ("bank.fsb") and its index.
  const std::vector<std::string> plain = {"bank_0", "_", "__", "___", ".wav", "_", ".._.."};
  const std::vector<std::string> withExt = {"bank_0.wav", "..wav", "...wav", "....wav", ".wav",
                                            "_.wav", ".._...wav"};
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_EQ(Reader.SampleFileName(static_cast<int32_t>(i), false), plain[i]) << i;
    EXPECT_EQ(Reader.SampleFileName(static_cast<int32_t>(i), true), withExt[i]) << i;
  }
  for (size_t i = 0; i < plain.size(); ++i) {
    const std::string name = Reader.SampleFileName(static_cast<int32_t>(i), false);
    ASSERT_TRUE(Reader.ExtractSample(static_cast<int32_t>(i), Dir.File(name), false, false));
    EXPECT_TRUE(std::filesystem::is_regular_file(Dir.File(name))) << name;
  }
}

// Control characters in names neither reach file names nor go raw into the log.
TEST_F(ExtractTest, ControlCharactersInNames) {
  Fsb4BankSpec spec;
  Fsb4SampleSpec s = Pcm(1, 8000, Pattern(4), 2);
  s.Name = "a\nFile successfully\x1B[2J\x7F";
  spec.Samples = {s};
  LoadBank(BuildFsb4(spec));
  const std::string name = Reader.SampleFileName(0, true);
  EXPECT_EQ(name, "a_File successfully_[2J_.wav");
  ASSERT_TRUE(Reader.ExtractSample(0, Dir.File(name), true, false));
  EXPECT_EQ(EscapeControlCharacters(s.Name), "a\\nFile successfully\\x1B[2J\\x7F");
}

// Samples larger than one copy piece: frames straddle the pieces, and data past the end of the
// file is zero-filled across several pieces; the bytes equal those of the one-buffer walk.
TEST_F(ExtractTest, LargeSamplesAcrossCopyPieces) {
  Bytes mpeg(9 * 1024 * 1024 + 123, 0x00);
  for (size_t at = 7; at + 4 <= mpeg.size(); at += 420) {
    const Bytes f = Frame(at % 3 == 0, static_cast<uint8_t>(at));
    std::copy(f.begin(), f.begin() + 4, mpeg.begin() + static_cast<long>(at));
  }
  Fsb5BankSpec spec;
  spec.Codec = 11;
  Fsb5SampleSpec s;
  s.Name = "long";
  s.SampleCount = 1152;
  s.Data = mpeg;
  spec.Samples = {s};
  LoadBank(BuildFsb5(spec));
  ASSERT_TRUE(Reader.ExtractSample(0, Dir.File("long.mp3"), true, true));
  EXPECT_EQ(ReadBytes(Dir.File("long.mp3")), ReferenceFrames(mpeg));

  // A second sample of 6 MiB with the file cut 5 MiB short: the copy holds the data that is
  // there, then zero bytes over several pieces.
  Fsb5SampleSpec second;
  second.Name = "cut";
  second.SampleCount = 100;
  second.Data.resize(6 * 1024 * 1024);
  for (size_t i = 0; i < second.Data.size(); ++i) second.Data[i] = static_cast<uint8_t>(i % 251 + 1);
  spec.Codec = 2;
  spec.Samples = {s, second};
  Bytes bank = BuildFsb5(spec);
  bank.resize(bank.size() - 5 * 1024 * 1024);
  LoadBank(bank);
  ASSERT_EQ(Reader.Samples()[1].DataSize(), second.Data.size());
  ASSERT_TRUE(Reader.ExtractSample(1, Dir.File("cut.raw"), false, false));
  Bytes expected = second.Data;
  std::fill(expected.begin() + 1024 * 1024, expected.end(), 0);
  EXPECT_EQ(ReadBytes(Dir.File("cut.raw")), expected);
  const std::vector<std::string> lines = {
      "Could not read all 6,291,456 bytes of the sample data",
      "File successfully extracted  ->  " + Dir.File("cut.raw") + "  (6,291,456 bytes)"};
  const std::vector<std::string> texts = ExtractTexts();
  EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()), lines);
}
