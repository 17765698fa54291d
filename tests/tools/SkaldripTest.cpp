// End-to-end runs of skaldrip on built banks: command line, listing, file names, WAV headers,
// exit codes and failure messages.
#include "tests/support/FileSizeLimit.h"
#include "tests/tools/ToolsTestSupport.h"

#include <fmod_errors.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

using namespace toolstest;

namespace {

// Compared with standard output as a whole, so a change to the tool's help text, line breaks
// included, has to be made here too.
const std::string kUsage =
    "\nTarnholm 2 - FSB Decompressor v0.0\n\nUsage: skaldrip <command> <filepath>\n\n"
    "Commands:\n    l   list\n    x   extract\n";

// Runs in cwd so that the tests can pass bare bank names, which the tool then repeats in its
// output and messages.
TRunResult Skaldrip(const std::vector<std::string>& args, const std::string& cwd) {
  return RunTool(SKALDRIP_BINARY, args, cwd);
}

// samples holds interleaved values. Channel code 1 counts two per frame, so four values make 2
// frames; other codes count one value per frame, as for mono. A test that needs a false length
// changes SampleCount afterwards.
Fsb5SampleSpec Pcm16(const std::string& name, uint32_t rateIndex, uint32_t channelCode,
                     std::initializer_list<int> samples) {
  Fsb5SampleSpec s;
  s.Name = name;
  s.RateIndex = rateIndex;
  s.ChannelCode = channelCode;
  s.Data = Le16(samples);
  s.SampleCount = static_cast<uint32_t>(samples.size() / (channelCode == 1 ? 2 : 1));
  return s;
}

// A PCM16 bank: "a" 44100 Hz stereo, "b" 48000 Hz stereo.
Bytes TwoSampleBank() {
  Fsb5BankSpec spec;
  spec.Samples = {Pcm16("a", 8, 1, {1, -1, 2, -2}), Pcm16("b", 9, 1, {3, 4})};
  return BuildFsb5(spec);
}

// A wrong command line prints the usage on standard output, not standard error, and exits with 2.
// No arguments at all print the same text but count as success.
TEST(Skaldrip, UsageCases) {
  ScratchDir dir;
  struct TCase {
    std::vector<std::string> Args;
    int ExitCode;
  };
  // The last case is a dash with no command letter after it.
  for (const TCase& c : std::vector<TCase>{{{}, 0}, {{"q", "bank.fsb"}, 2},
                                           {{"x", "a", "b"}, 2}, {{"-", "bank.fsb"}, 2}}) {
    const TRunResult run = Skaldrip(c.Args, dir.Path());
    EXPECT_EQ(run.ExitCode, c.ExitCode);
    EXPECT_EQ(run.Out, kUsage);
    EXPECT_EQ(run.Err, "");
  }
}

// The index width follows the number of sub-sounds, not the highest index: ten of them give "00"
// to "09", while the banks of two in the other tests show a single digit.
TEST(Skaldrip, ListCommandsPrintPaddedIndexesAndWriteNothing) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  for (int i = 0; i < 10; ++i) spec.Samples.push_back(Pcm16("s" + std::to_string(i), 8, 0, {i}));
  // The gap does not renumber the rest: the line after "03" is "05".
  spec.Samples[4].Name = "";  // no name: skipped without a line
  WriteBytes(dir.File("bank.fsb"), BuildFsb5(spec));
  std::string expected = "bank.fsb\n";
  for (int i = 0; i < 10; ++i) {
    if (i != 4) expected += "  0" + std::to_string(i) + " - s" + std::to_string(i) + "\n";
  }
  for (const char* command : {"l", "-l", "/l", "list"}) {
    SCOPED_TRACE(command);
    const TRunResult run = Skaldrip({command, "bank.fsb"}, dir.Path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, expected);
    // The bank is still the only entry in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

// A bank path with no command means extract, so both command lines must give the same result. The
// second run finds the first one's files in place and has to write the same bytes again.
TEST(Skaldrip, ExtractWritesPlainAndExtendedHeadersBesideTheBank) {
  ScratchDir dir;
  WriteBytes(dir.File("bank.fsb"), TwoSampleBank());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"bank.fsb"}, std::vector<std::string>{"x", "bank.fsb"}}) {
    const TRunResult run = Skaldrip(args, dir.Path());
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.Out, "bank.fsb\n  0 - a\n  1 - b\n");

    // 44100 Hz, 2 channels, 16 bits: the plain form.
    const Bytes a = ReadBytes(dir.File("bank.fsb.0.a.wav"));
    ByteWriter plain;
    plain.Text("RIFF").U32(8 + 36).Text("WAVEfmt ").U32(16).U16(1).U16(2).U32(44100);
    // 44100 x 2 channels x 2 bytes = 176400 bytes per second, and 4 bytes per frame.
    plain.U32(176400).U16(4).U16(16).Text("data").U32(8).Append(Le16({1, -1, 2, -2}));
    EXPECT_EQ(a, plain.Data);

    // 48000 Hz: the extended form.
    const Bytes b = ReadBytes(dir.File("bank.fsb.1.b.wav"));
    ByteWriter extended;
    // The RIFF size is the 4 data bytes plus 60: 4 for "WAVE", 8 + 40 for the format chunk and 8
    // for the data chunk's head.
    extended.Text("RIFF").U32(4 + 60).Text("WAVEfmt ").U32(40).U16(0xFFFE).U16(2).U32(48000);
    // After the usual 16 bytes come the extension size of 22, the valid bits (16) and the channel
    // mask 3, front left and right. The 16 bytes below complete the 40.
    extended.U32(192000).U16(4).U16(16).U16(22).U16(16).U32(3);
    extended.Append({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                     0x00, 0x38, 0x9B, 0x71});
    extended.Text("data").U32(4).Append(Le16({3, 4}));
    EXPECT_EQ(b, extended.Data);
  }
}

// One channel of 24 bits at 22050 Hz gives 3 bytes per frame and 66150 per second. The checks read
// single fields by offset: 34 is the container width, 38 the valid bits, and the samples start at
// 68.
TEST(Skaldrip, Mono24BitGetsTheExtendedHeaderWithItsOwnWidths) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  spec.Codec = 3;
  Fsb5SampleSpec s;
  s.Name = "deep";
  s.RateIndex = 5;  // 22050 Hz
  s.SampleCount = 2;
  s.Data = {1, 2, 3, 4, 5, 6};
  spec.Samples = {s};
  WriteBytes(dir.File("deep.fsb"), BuildFsb5(spec));
  const TRunResult run = Skaldrip({"deep.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  const Bytes wav = ReadBytes(dir.File("deep.fsb.0.deep.wav"));
  ASSERT_EQ(wav.size(), 68u + 6);
  EXPECT_EQ(U16At(wav, 20), 0xFFFEu);
  EXPECT_EQ(U32At(wav, 28), 22050u * 3);  // bytes per second
  EXPECT_EQ(U16At(wav, 32), 3u);          // block align
  EXPECT_EQ(U16At(wav, 34), 24u);
  EXPECT_EQ(U16At(wav, 38), 24u);
  EXPECT_EQ(U32At(wav, 40), 1u);  // channel mask
  EXPECT_EQ(Bytes(wav.begin() + 68, wav.end()), s.Data);
}

// A sub-sound that cannot be decoded gets no line and no message and does not fail the run, and
// the next one keeps its index 1 in both the listing and the file name.
TEST(Skaldrip, NamesAreMadeSafeUnusableOnesAndUndecodableOnesAreSkipped) {
  ScratchDir dir;
  Fsb4BankSpec spec;
  Fsb4SampleSpec xma;
  xma.Name = "xma";
  xma.Mode = 0x01000000;
  xma.SampleCount = 4;
  xma.Data = Bytes(8, 0);
  Fsb4SampleSpec unsafe;
  unsafe.Name = "d/x:y\\z";
  unsafe.SampleCount = 1;
  unsafe.Data = Le16({5});
  spec.Samples = {xma, unsafe};
  WriteBytes(dir.File("b.fsb"), BuildFsb4(spec));
  const TRunResult run = Skaldrip({"b.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, 0);
  // The listing shows the name as the bank has it; in the file name the slash, colon and backslash
  // each become an underscore.
  EXPECT_EQ(run.Out, "b.fsb\n  1 - d/x:y\\z\n");
  EXPECT_TRUE(std::filesystem::exists(dir.File("b.fsb.1.d_x_y_z.wav")));

  // Control characters: shown escaped in the listing, replaced in the file name.
  Fsb5BankSpec control;
  control.Samples = {Pcm16("a\nb\x1B[2J", 8, 0, {1})};
  WriteBytes(dir.File("c.fsb"), BuildFsb5(control));
  const TRunResult escaped = Skaldrip({"c.fsb"}, dir.Path());
  EXPECT_EQ(escaped.ExitCode, 0);
  EXPECT_EQ(escaped.Out, "c.fsb\n  0 - a\\nb\\x1B[2J\n");
  // The line break and the escape character become one underscore each, while the printable "[2J"
  // stays.
  EXPECT_TRUE(std::filesystem::exists(dir.File("c.fsb.0.a_b_[2J.wav")));
}

TEST(Skaldrip, FilesThatCannotBeMadeOrFinishedAreReportedAndFailTheRun) {
  ScratchDir dir;
  // Output names start with the bank's: a long bank name and a long sample name together are
  // too long for a file name.
  const std::string bankName = std::string(200, 'b') + ".fsb";
  const std::string longName(64, 'n');
  Fsb5BankSpec spec;
  spec.Samples = {Pcm16(longName, 8, 0, {1}), Pcm16("next", 8, 0, {2})};
  WriteBytes(dir.File(bankName), BuildFsb5(spec));
  std::filesystem::create_directory(dir.File(bankName + ".1.next.wav"));

  // A name too long for a file name and a folder in the way: listed, said on standard error,
  // the run goes on and ends non-zero.
  const TRunResult run = Skaldrip({"x", bankName}, dir.Path());
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_EQ(run.Out, bankName + "\n  0 - " + longName + "\n  1 - next\n");
  EXPECT_EQ(run.Err, "  Failed to create the file " + bankName + ".0." + longName +
                         ".wav (File name too long)\n  Failed to create the file " + bankName +
                         ".1.next.wav (Is a directory)\n");

  // A write that fails on the way (a full disk): reported, and no half-written file is left.
  Fsb5BankSpec big;
  big.Samples = {Pcm16("big", 8, 0, {})};
  big.Samples[0].SampleCount = 4000;
  big.Samples[0].Data = Bytes(8000, 1);
  WriteBytes(dir.File("big.fsb"), BuildFsb5(big));
  TRunResult full;
  {
    // The bank is written before the limit starts, since its 8000 data bytes would pass 4000 as
    // well. The inner block ends the limit as soon as the run is over.
    FileSizeLimit limit(4000);  // less than the decoded copy
    full = Skaldrip({"big.fsb"}, dir.Path());
  }
  EXPECT_EQ(full.ExitCode, 1);
  EXPECT_EQ(full.Err, "  Failed to write the file big.fsb.0.big.wav (File too large)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("big.fsb.0.big.wav")));
  // A partial copy left under a hidden name would show up here, which the check on the final name
  // cannot see.
  for (const std::string& name : FolderEntries(dir.Path())) EXPECT_NE(name[0], '.') << name;
}

// The header is fixed before the decode and not corrected afterwards: 10 declared frames give a
// data size of 20 and a RIFF size of 20 + 36 = 56, though 6 bytes follow. The exit code is the
// read's FMOD result, with nothing on standard error.
TEST(Skaldrip, AShortDecodeKeepsTheAnnouncedHeaderAndEndsWithTheReadResult) {
  ScratchDir dir;
  Fsb5BankSpec spec;
  Fsb5SampleSpec s = Pcm16("cut", 8, 0, {1, 2, 3});
  s.SampleCount = 10;  // declares more than the bank stores
  spec.Samples = {s};
  WriteBytes(dir.File("cut.fsb"), BuildFsb5(spec));
  const TRunResult run = Skaldrip({"cut.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, FMOD_ERR_FILE_BAD);
  EXPECT_EQ(run.Err, "");
  const Bytes wav = ReadBytes(dir.File("cut.fsb.0.cut.wav"));
  EXPECT_EQ(U32At(wav, 40), 20u);  // the announced length
  EXPECT_EQ(U32At(wav, 4), 56u);
  // The three stored frames arrive before the damage is noticed.
  EXPECT_EQ(wav.size(), 44u + 6);
}

TEST(Skaldrip, ADeclaredLengthTheDataDoesNotHoldEndsAtWhatWasDecoded) {
  ScratchDir dir;
  WriteBytes(dir.File("bomb.fsb"), Fsb5LengthBomb());
  const TRunResult run = Skaldrip({"bomb.fsb"}, dir.Path());
  EXPECT_EQ(run.ExitCode, FMOD_ERR_FILE_BAD);
  const Bytes wav = ReadBytes(dir.File("bomb.fsb.0.bomb.wav"));
  // The declared 2^30 - 1 frames of 2 bytes make 2147483646, which still fits the 32-bit size
  // field. The file itself holds just the decoded frames behind the 44-byte header.
  EXPECT_EQ(U32At(wav, 40), ((1u << 30) - 1) * 2);  // the announced length, as always
  EXPECT_EQ(wav.size(), 44u + kLengthBombDecodedFrames * 2);
}

// One file does not exist and one exists but is no bank. In both cases the bank's name is already
// on standard output when opening fails, and the exit code is the FMOD result that the message
// also shows in brackets.
TEST(Skaldrip, FailuresToOpenTheBankPrintTheLibraryText) {
  ScratchDir dir;
  WriteBytes(dir.File("junk.fsb"), Bytes(100, 7));
  struct TCase {
    const char* Bank;
    FMOD_RESULT Result;
  };
  for (const TCase& c : {TCase{"missing.fsb", FMOD_ERR_FILE_NOTFOUND},
                         TCase{"junk.fsb", FMOD_ERR_FORMAT}}) {
    const TRunResult run = Skaldrip({"l", c.Bank}, dir.Path());
    EXPECT_EQ(run.ExitCode, c.Result);
    EXPECT_EQ(run.Out, std::string(c.Bank) + "\n");
    EXPECT_EQ(run.Err, "  Failed to create FMOD::Sound (" + std::to_string(c.Result) + ") " +
                           FMOD_ErrorString(c.Result) + "\n");
  }
}

}  // namespace
