// End-to-end runs of brimwave on built banks: output names, plain WAV headers from each
// sub-sound's own format, short decodes, long sub-sounds and the failure messages.
#include "tests/tools/ToolsTestSupport.h"

#include <fmod_errors.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace toolstest;

namespace {

// cwd matters twice: relative bank paths are resolved against it, and the WAV files are expected
// in it. A test that passes a bare file name must therefore put the bank in that same folder.
TRunResult Brimwave(const std::vector<std::string>& args, const std::string& cwd) {
  return RunTool(BRIMWAVE_BINARY, args, cwd);
}

// Builds the 44 bytes expected before the samples. The RIFF size leaves out its own 8 leading
// bytes, hence dataSize + 36. For 8 bytes of 16-bit stereo at 44100 Hz, align is 4, the byte rate
// 176400 and the RIFF size 44. The format tag stays 1 for every channel count and bit depth.
Bytes Header(uint32_t dataSize, uint32_t channels, uint32_t rate, uint32_t bits) {
  ByteWriter w;
  const uint32_t align = bits / 8 * channels;
  w.Text("RIFF").U32(dataSize + 36).Text("WAVEfmt ").U32(16).U16(1).U16(channels).U32(rate);
  w.U32(align * rate).U16(align).U16(bits).Text("data").U32(dataSize);
  return w.Data;
}

// Takes a by value, so the header is extended in a copy and the sample data the caller passes as b
// stays usable for building the bank.
Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bank and current folder differ here, so finding the files in out/ shows which of the two
// decides. The slash in "dir/a" has to become an underscore, or the name would point into a folder
// that does not exist.
TEST(Brimwave, NamedSubSoundsLandInTheCurrentFolderWithTheirOwnFormat) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  Fsb5SampleSpec a;  // 44100 Hz stereo
  a.Name = "dir/a";
  a.ChannelCode = 1;
  a.SampleCount = 2;
  a.Data = Le16({1, 2, 3, 4});
  Fsb5SampleSpec b;  // 48000 Hz, three channels by chunk: still the plain header
  b.Name = "b";
  b.RateIndex = 9;
  b.Chunks = {ChannelsChunk(3)};
  b.SampleCount = 1;
  b.Data = Le16({5, 6, 7});
  spec.Samples = {a, b};
  WriteBytes(dir.File("bank.fsb"), BuildFsb5(spec));
  std::filesystem::create_directory(dir.File("out"));

  // The second argument changes nothing: exit code, listing and error output are those of a run
  // with the bank alone.
  const TRunResult run = Brimwave({dir.File("bank.fsb"), "ignored"}, dir.File("out"));
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, "dir_a\nb\n");
  EXPECT_EQ(run.Err, "");
  EXPECT_EQ(ReadBytes(dir.File("out/dir_a.wav")), Concat(Header(8, 2, 44100, 16), a.Data));
  EXPECT_EQ(ReadBytes(dir.File("out/b.wav")), Concat(Header(6, 3, 48000, 16), b.Data));
}

TEST(Brimwave, Mono24BitKeepsItsBitsInThePlainHeader) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  // This codec number gives 24-bit PCM, so the six data bytes are two mono frames of three bytes
  // each.
  spec.Codec = 3;
  Fsb5SampleSpec s;
  s.Name = "deep";
  s.SampleCount = 2;
  s.Data = {1, 2, 3, 4, 5, 6};
  spec.Samples = {s};
  WriteBytes(dir.File("deep.fsb"), BuildFsb5(spec));
  const TRunResult run = Brimwave({"deep.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(ReadBytes(dir.File("deep.wav")), Concat(Header(6, 1, 44100, 24), s.Data));
}

// A name an earlier file of the run took, as given or once made safe, gets the first free " (k)"
// before the extension; the listing names the file as written and every sub-sound keeps its own.
TEST(Brimwave, RepeatedNamesAreTaggedSoNoSubSoundIsLost) {
  ScratchDir dir;
  // Each pair is the stored name and the file name expected for it, and the order matters. "x (2)"
  // is taken as given before the second "x" arrives, so that one moves on to "x (3)". "a/b"
  // becomes "a_b" first, so the real "a_b" gets the tag. The empty name at index 9 falls back to
  // bank_9, which the first entry already holds.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"bank_9", "bank_9"},  {"sfx_parry", "sfx_parry"}, {"sfx_parry", "sfx_parry (2)"},
      {"a/b", "a_b"},        {"a_b", "a_b (2)"},         {"x (2)", "x (2)"},
      {"x", "x"},            {"x", "x (3)"},             {"sfx_parry", "sfx_parry (3)"},
      {"", "bank_9 (2)"}};
  Fsb5BankSpec spec;
  std::string listing;
  for (size_t i = 0; i < names.size(); ++i) {
    // Each sub-sound holds its own index as its one sample, so a file that was swapped or
    // overwritten shows up in the content check below.
    spec.Samples.push_back(Fsb5Sample(names[i].first, 1, Le16({static_cast<int>(i)})));
    listing += names[i].second + "\n";
  }
  WriteBytes(dir.File("bank.fsb"), BuildFsb5(spec));
  const TRunResult run = Brimwave({"bank.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Out, listing);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(ReadBytes(dir.File(names[i].second + ".wav")),
              Concat(Header(2, 1, 44100, 16), Le16({static_cast<int>(i)})))
        << names[i].second;
}

// Without names, a file is called after the bank's file name without folder and extension, then an
// underscore and the index counted from 0.
TEST(Brimwave, UnnamedSubSoundsAreNamedAfterTheBankFileInTheCurrentFolder) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  spec.WriteNames = false;
  for (int i = 0; i < 3; ++i) {
    Fsb5SampleSpec s;
    s.SampleCount = 1;
    s.Data = Le16({i});
    spec.Samples.push_back(s);
  }
  std::filesystem::create_directories(dir.File("gen/sub"));
  std::filesystem::create_directory(dir.File("here"));
  WriteBytes(dir.File("gen/sub/x.fsb"), BuildFsb5(spec));
  WriteBytes(dir.File("gen/sub/b"), BuildFsb5(spec));  // no extension

  // Neither beside the bank nor anywhere the bank's folder names lead: in the current folder.
  for (const std::string& bank : {dir.File("gen/sub/x.fsb"), std::string("../gen/sub/x.fsb")}) {
    SCOPED_TRACE(bank);
    const TRunResult run = Brimwave({bank}, dir.File("here"));
    EXPECT_EQ(run.ExitCode, 0);
    // The second pass gets the same names although the first left its files here: only names taken
    // within one run are tagged, not files already on disk.
    EXPECT_EQ(run.Out, "x_0\nx_1\nx_2\n");
    EXPECT_EQ(ReadBytes(dir.File("here/x_2.wav")), Concat(Header(2, 1, 44100, 16), Le16({2})));
  }
  const TRunResult noExtension = Brimwave({"../gen/sub/b"}, dir.File("here"));
  EXPECT_EQ(noExtension.Out, "b_0\nb_1\nb_2\n");
  EXPECT_TRUE(std::filesystem::exists(dir.File("here/b_1.wav")));
  // The two entries are the banks themselves; a WAV written beside them would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("gen/sub")),
                          std::filesystem::directory_iterator()),
            2);
}

// The bank is stored as x.wav, so the output of its sub-sound "x" would land on the file being
// read. That one is refused, the bank stays byte for byte the same, and "y" is still written.
TEST(Brimwave, NeverWritesOverTheBankItReads) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("x", 1, Le16({1})), Fsb5Sample("y", 1, Le16({2}))};
  const Bytes bank = BuildFsb5(spec);
  WriteBytes(dir.File("x.wav"), bank);
  const TRunResult run = Brimwave({"x.wav"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 1);
  // The refused sub-sound is listed too: a name in the listing does not prove that its file was
  // written.
  EXPECT_EQ(run.Out, "x\ny\n");
  EXPECT_EQ(run.Err, "brimwave: cannot create the output file \"x.wav\": that name leads to the "
                     "file being read\n");
  EXPECT_EQ(ReadBytes(dir.File("x.wav")), bank);
  EXPECT_TRUE(std::filesystem::exists(dir.File("y.wav")));
}

TEST(Brimwave, AShortDecodeWritesWhatArrivedAndPrintsTheErrorText) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  Fsb5SampleSpec cut;
  cut.Name = "cut";
  cut.SampleCount = 10;  // declares 10 frames, stores 3
  cut.Data = Le16({1, 2, 3});
  spec.Samples = {cut};
  WriteBytes(dir.File("cut.fsb"), BuildFsb5(spec));
  const TRunResult run = Brimwave({"cut.fsb"}, dir.Path());
  // A short decode does not count as a failure of the run; only the printed text tells of it.
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, std::string("cut\n") + FMOD_ErrorString(FMOD_ERR_FILE_BAD));
  // The header counts the 6 bytes that arrived, not the 20 that ten declared frames would take.
  EXPECT_EQ(ReadBytes(dir.File("cut.wav")), Concat(Header(6, 1, 44100, 16), cut.Data));
}

TEST(Brimwave, ADeclaredLengthTheDataDoesNotHoldEndsAtWhatWasDecoded) {
  ScratchDir dir;
  WriteBytes(dir.File("bomb.fsb"), Fsb5LengthBomb());
  const TRunResult run = Brimwave({"bomb.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, std::string("bomb\n") + FMOD_ErrorString(FMOD_ERR_FILE_BAD));
  const Bytes wav = ReadBytes(dir.File("bomb.wav"));
  EXPECT_EQ(wav.size(), 44u + kLengthBombDecodedFrames * 2);
  // Offset 40 is the size field of the data chunk, which must agree with the file length checked
  // above.
  EXPECT_EQ(U32At(wav, 40), kLengthBombDecodedFrames * 2);
}

TEST(Brimwave, ALengthWhoseBitCountPasses32BitsIsNotCutToNothing) {
  // 2^27 frames x 2 channels x 16 bits is 2^32 bits: in 32-bit arithmetic the buffer size
  // would wrap to 0. The bank stores only a few frames, so the decode stops early.
  ScratchDir dir;
  Fsb5BankSpec spec;
  Fsb5SampleSpec big;
  big.Name = "big";
  big.ChannelCode = 1;
  big.SampleCount = 1u << 27;
  big.Data = Le16({1, 2, 3, 4});
  spec.Samples = {big};
  WriteBytes(dir.File("big.fsb"), BuildFsb5(spec));
  const TRunResult run = Brimwave({"big.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Out, std::string("big\n") + FMOD_ErrorString(FMOD_ERR_FILE_BAD));
  // The 8 stored bytes are two whole stereo frames, and the header gives that size instead of the
  // declared 2^29 bytes.
  EXPECT_EQ(ReadBytes(dir.File("big.wav")), Concat(Header(8, 2, 44100, 16), big.Data));
}

TEST(Brimwave, UndecodableSubSoundsPrintTheErrorAndTheRestGoOn) {
  ScratchDir dir;
  Fsb4BankSpec spec;
  Fsb4SampleSpec xma;
  xma.Name = "xma";
  xma.Mode = 0x01000000;
  Fsb4SampleSpec good;
  good.Name = "good";
  good.SampleCount = 1;
  good.Data = Le16({9});
  spec.Samples = {xma, good};
  WriteBytes(dir.File("m.fsb"), BuildFsb4(spec));
  const TRunResult run = Brimwave({"m.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  // The error text stands in place of the name and ends with a line break, unlike the text after a
  // short decode, which follows the name and has none.
  EXPECT_EQ(run.Out, std::string(FMOD_ErrorString(FMOD_ERR_UNSUPPORTED)) + "\ngood\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("xma.wav")));
  EXPECT_TRUE(std::filesystem::exists(dir.File("good.wav")));
}

TEST(Brimwave, FailuresSayWhatIsWrong) {
  ScratchDir dir;
  // No bank path at all.
  const TRunResult none = Brimwave({}, dir.Path());
  EXPECT_EQ(none.ExitCode, 2);
  EXPECT_EQ(none.Out, "");
  EXPECT_EQ(none.Err, "brimwave: no bank file was given.\nUsage: brimwave <filepath>\n");

  // A bank that cannot be opened: the library text without a line break.
  const TRunResult missing = Brimwave({"missing.fsb"}, dir.Path());
  // The FMOD result itself becomes the exit code, and its text goes to standard output, not
  // standard error.
  EXPECT_EQ(missing.ExitCode, FMOD_ERR_FILE_NOTFOUND);
  EXPECT_EQ(missing.Out, FMOD_ErrorString(FMOD_ERR_FILE_NOTFOUND));

  // An output file that cannot be created: said on standard error, the next one still written.
  Fsb5BankSpec spec;
  for (const char* name : {"blocked", "free"}) {
    Fsb5SampleSpec s;
    s.Name = name;
    s.SampleCount = 1;
    s.Data = Le16({1});
    spec.Samples.push_back(s);
  }
  WriteBytes(dir.File("two.fsb"), BuildFsb5(spec));
  // A folder that already has the output's name makes creating the file fail.
  std::filesystem::create_directory(dir.File("blocked.wav"));
  const TRunResult blocked = Brimwave({"two.fsb"}, dir.Path());
  EXPECT_EQ(blocked.ExitCode, 1);
  EXPECT_EQ(blocked.Out, "blocked\nfree\n");
  // rfind from position 0 compares only the start of the message, so the reason that follows may
  // vary.
  EXPECT_EQ(blocked.Err.rfind("brimwave: cannot create the output file \"blocked.wav\": ", 0), 0u)
      << blocked.Err;
  EXPECT_TRUE(std::filesystem::exists(dir.File("free.wav")));
}

}  // namespace
