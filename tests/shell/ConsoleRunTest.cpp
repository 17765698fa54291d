// Console runs of the real Harvane program without any display: output files, WAVE headers,
// log file, exit codes, and silence on stdout and stderr.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <pty.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "app/WindowModule.h"
#include "decode/Decode.h"
#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/StudioBank.h"
#include "shell/CommandLine.h"
#include "shell/Support.h"
#include "tests/support/BankWriter.h"
#include "tests/support/BytesSource.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/support/WaveFile.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

uint32_t U32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
  std::string SettingsBefore;
  std::string SettingsAfter;
};

// A private copy of the program in <scratch>/bin, so that its settings file (read beside the
// program) is ours; runs start in <scratch>/work.
class ConsoleRun : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Bin());
    fs::create_directories(Work());
    fs::copy_file(HARVANE_BINARY, Program());
  }
  std::string Bin() const { return Dir.File("bin"); }
  std::string Work() const { return Dir.File("work"); }
  std::string Program() const { return Bin() + "/Harvane"; }
  void Settings(const std::string& text) {
    WriteBytes(Bin() + "/Harvane.ini", Bytes(text.begin(), text.end()));
  }

  TRunResult Run(const std::vector<std::string>& arguments, const std::string& locale = "C.UTF-8",
                 const std::vector<std::string>& extraEnvironment = {}) {
    // A bare environment: no display of any kind, a pinned locale.
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + Dir.Path(),
                                    "XDG_CONFIG_HOME=" + Dir.File("xdg"), "LANG=" + locale,
                                    "LC_ALL=" + locale};
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {Program()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string out = Dir.File("stdout.txt");
    const std::string err = Dir.File("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, Work().c_str());
    pid_t pid = 0;
    TRunResult result;
    result.SettingsBefore = SettingsText();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
      return result;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.Out = Text(ReadBytes(out));
    result.Err = Text(ReadBytes(err));
    result.SettingsAfter = SettingsText();
    return result;
  }

  // Every console run is silent and leaves the settings alone.
  void ExpectQuiet(const TRunResult& r) {
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(r.SettingsBefore, r.SettingsAfter) << "a console run wrote the settings";
  }

  std::string SettingsText() const {
    const std::string path = Bin() + "/Harvane.ini";
    return fs::exists(path) ? Text(ReadBytes(path)) : std::string("(none)");
  }

  ScratchDir Dir;
};

Bytes BankWithDuplicates() {
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample("Boom", 617, PatternBytes(1234, 1)));
  spec.Samples.push_back(Fsb4Sample("boom", 4, PatternBytes(8, 2)));
  spec.Samples.push_back(Fsb4Sample("Hit", 3, PatternBytes(7, 3)));  // odd size
  return BuildFsb4(spec);
}

}  // namespace

TEST_F(ConsoleRun, ExtractsEverySampleWithWaveHeaders) {
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  const TRunResult r = Run({"/C", "/O:" + Dir.File("out"), bank});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  EXPECT_FALSE(fs::exists(Bin() + "/Harvane.ini"));
  EXPECT_FALSE(fs::exists(Dir.File("xdg")));

  const Bytes boom = ReadBytes(Dir.File("out/Boom.wav"));
  ASSERT_EQ(boom.size(), 46u + 1234u);
  EXPECT_EQ(Text(Bytes(boom.begin(), boom.begin() + 4)), "RIFF");
  EXPECT_EQ(U32(boom, 4), boom.size() - 8);
  EXPECT_EQ(Text(Bytes(boom.begin() + 8, boom.begin() + 16)), "WAVEfmt ");
  EXPECT_EQ(U32(boom, 16), 18u);
  EXPECT_EQ(U16(boom, 20), 1);      // PCM
  EXPECT_EQ(U16(boom, 22), 1);      // mono
  EXPECT_EQ(U32(boom, 24), 44100u);
  EXPECT_EQ(U16(boom, 34), 16);     // bits
  EXPECT_EQ(Text(Bytes(boom.begin() + 38, boom.begin() + 42)), "data");
  EXPECT_EQ(U32(boom, 42), 1234u);
  EXPECT_EQ(Bytes(boom.begin() + 46, boom.end()), PatternBytes(1234, 1));

  EXPECT_EQ(fs::file_size(Dir.File("out/boom (2).wav")), 46u + 8u);
  EXPECT_EQ(fs::file_size(Dir.File("out/Hit.wav")), 46u + 7u + 1u);  // pad byte
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(Dir.File("out"))) ++files;
  EXPECT_EQ(files, 3);
}

TEST_F(ConsoleRun, SettingsFileGovernsExtractionOptions) {
  Settings("[General]\nAddWaveHeader=0\nAddFileExtension=false\nExtractionPath=/nowhere\n");
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  // Dash options; no /O, so the current folder takes the files.
  const TRunResult r = Run({"-c", bank});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  EXPECT_EQ(ReadBytes(Work() + "/Boom"), PatternBytes(1234, 1));
  EXPECT_EQ(ReadBytes(Work() + "/Hit"), PatternBytes(7, 3));
  EXPECT_FALSE(fs::exists("/nowhere"));
}

TEST_F(ConsoleRun, ExitCodes) {
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  Fsb4BankSpec empty;
  empty.Samples.push_back(Fsb4Sample("Ok", 2, PatternBytes(4, 1)));
  empty.Samples.push_back(Fsb4Sample("Void", 0, {}));
  const std::string partial = Dir.File("partial.fsb");
  WriteBytes(partial, BuildFsb4(empty));
  // A socket cannot be opened as a file, even by the superuser.
  const std::string socketPath = Dir.File("sock");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  WriteBytes(Dir.File("blocker"), {0});
  const std::string notBank = Dir.File("notes.txt");
  WriteBytes(notBank, {'R', 'I', 'F', 'F', 0, 0, 0, 0});

  const std::string out = "-O:" + Dir.File("out");
  struct Case {
    std::vector<std::string> arguments;
    int code;
  };
  const Case cases[] = {
      {{"/C"}, 0},
      {{"/C", out, bank, Dir.File("missing.fsb")}, 2},
      {{"/C", out, Dir.File("missing.fsb"), bank}, 0},
      {{"/C", out, socketPath}, 11},
      {{"/C", out, partial}, 13},
      {{"/C", "/O:" + Dir.File("blocker/out"), bank}, 13},
      {{"/C", out, Dir.File("missing.txt")}, 2},
      {{"/C", out, notBank}, exitNoBank},  // opens, but holds no bank
      {{bank, "/C"}, 0},
  };
  for (const Case& c : cases) {
    const TRunResult r = Run(c.arguments);
    EXPECT_EQ(r.ExitCode, c.code) << c.arguments.back();
    ExpectQuiet(r);
  }
  close(sock);
  EXPECT_TRUE(fs::is_regular_file(Dir.File("out/Ok.wav")));
  EXPECT_FALSE(fs::exists(Dir.File("blocker/out")));
}

TEST_F(ConsoleRun, LogFileWithSubBankScan) {
  Settings("[General]\nVerboseMode=0\n");
  Bytes file(64, 0);
  const Bytes inner = BankWithDuplicates();
  file.insert(file.end(), inner.begin(), inner.end());
  const std::string bank = Dir.File("container.bin");
  WriteBytes(bank, file);
  const std::string log = Dir.File("run.log");

  const TRunResult r = Run({"/C", "/S", "/L:" + log, "/O:" + Dir.File("out"), bank});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  EXPECT_TRUE(fs::is_regular_file(Dir.File("out/boom (2).wav")));

  const std::string content = Text(ReadBytes(log));
  // Pass at 0: the opening line and the failure, then (the extraction log is empty) the pass
  // at 0x40 with its own Sound Bank block and Extraction block.
  const std::string firstBlock = "Opened file  @  " + bank +
                                 "\r\n\tFailed to load any samples from offset 0x00000000\r\n\r\n"
                                 "Found Valid FSB Header @ Offset 0x00000040\r\n";
  EXPECT_EQ(content.rfind(firstBlock, 0), 0u) << content;
  const std::string success = "File successfully extracted  ->  " + Dir.File("out") +
                              "/Boom.wav  (1,234 bytes)\r\n";
  EXPECT_NE(content.find(success), std::string::npos) << content;
  EXPECT_EQ(content.substr(content.size() - 4), "\r\n\r\n");
  EXPECT_EQ(content.find("\n\n"), std::string::npos);  // every line ends in CR LF
}

TEST_F(ConsoleRun, LocaleSetsThousandsSeparator) {
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  const std::string log = Dir.File("run.log");
  // The C library's locale decides. A fresh machine may have no German locale generated, so the
  // test makes its own from the locale sources (package "locales").
  const std::string locales = Dir.File("locales");
  fs::create_directories(locales);
  const std::string make = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 && !fs::exists(locales + "/de_DE.UTF-8"))
    GTEST_SKIP() << "localedef cannot make de_DE.UTF-8";
  const TRunResult r = Run({"/C", "/L:" + log, "/O:" + Dir.File("out"), bank}, "de_DE.UTF-8",
                           {"LOCPATH=" + locales});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  EXPECT_NE(Text(ReadBytes(log)).find("/Boom.wav  (1.234 bytes)"), std::string::npos);
}

TEST_F(ConsoleRun, UsageAndBadOptionsReachTheLogFile) {
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  const std::string log = Dir.File("run.log");
  const TRunResult r =
      Run({"/C", "/L:" + log, "/?", "/Q", "/O:" + Dir.File("out"), bank});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  const std::string content = Text(ReadBytes(log));
  EXPECT_NE(content.find("Command Line Parameters (6)\r\n\tParameter 01:  /C\r\n"),
            std::string::npos);
  EXPECT_NE(content.find("Harvane [/C] [/V[0|1]] [/O:<path>]"), std::string::npos);
  EXPECT_NE(content.find("\t/S[0|1]        Toggles scanning"), std::string::npos);
  EXPECT_NE(content.find("\t\tInvalid parameter\r\n"), std::string::npos);
  EXPECT_NE(content.find("\t\tOutput directory: " + Dir.File("out") + "\r\n"), std::string::npos);
}

// The console path maps no Qt library at all: the dynamic loader's own record of what it loaded.
TEST_F(ConsoleRun, LoadsNoQtLibrary) {
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BankWithDuplicates());
  const TRunResult r = Run({"/C", "/O:" + Dir.File("out"), bank}, "C.UTF-8",
                           {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + Dir.File("loader")});
  EXPECT_EQ(r.ExitCode, 0);
  std::string record;
  for (const auto& entry : fs::directory_iterator(Dir.Path()))
    if (entry.path().filename().string().rfind("loader.", 0) == 0)
      record += Text(ReadBytes(entry.path().string()));
  ASSERT_NE(record.find("libc.so"), std::string::npos) << "no loader record written";
  EXPECT_EQ(record.find("libQt"), std::string::npos) << record;
  EXPECT_EQ(record.find("harvane-window"), std::string::npos) << record;
  EXPECT_TRUE(fs::exists(Dir.File("out/Boom.wav")));
}

// Without a console option the window is wanted: a program whose window module is nowhere to be
// found says so and fails, rather than doing nothing.
TEST_F(ConsoleRun, WindowModuleMissingIsReported) {
  if (!FindWindowModule(Bin() + "/").empty()) GTEST_SKIP() << "a window module is installed";
  const TRunResult r = Run({}, "C.UTF-8", {"QT_QPA_PLATFORM=offscreen"});
  EXPECT_EQ(r.ExitCode, exitWindowUnavailable);
  EXPECT_NE(r.Err.find("harvane-window.so"), std::string::npos) << r.Err;
}

TEST(WindowModule, LookedForBesideTheProgramThenInTheInstalledTree) {
  const std::vector<std::string> candidates = WindowModuleCandidates("/opt/x/bin/");
  ASSERT_GE(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], "/opt/x/bin/harvane-window.so");
  EXPECT_EQ(candidates[1], "/opt/x/lib/harvane/harvane-window.so");

  ScratchDir dir;
  fs::create_directories(dir.File("bin"));
  fs::create_directories(dir.File("lib/harvane"));
  WriteBytes(dir.File("lib/harvane/harvane-window.so"), {0});
  EXPECT_EQ(FindWindowModule(dir.File("bin/")), dir.File("lib/harvane/harvane-window.so"));
  WriteBytes(dir.File("bin/harvane-window.so"), {0});
  EXPECT_EQ(FindWindowModule(dir.File("bin/")), dir.File("bin/harvane-window.so"));
}

// Banks without sample names (Unity resources, many FSB5 files) and banks sharing sample names
// in one run: every sample gets a visible file of its own, and nothing written by the run is
// overwritten by a later sample of the same run.
TEST_F(ConsoleRun, NoFileOfTheRunHidesOrOverwritesAnother) {
  Fsb5BankSpec unnamed;
  unnamed.WriteNames = false;
  unnamed.Samples.push_back(Fsb5Sample("", 2, PatternBytes(4, 1)));
  unnamed.Samples.push_back(Fsb5Sample("", 3, PatternBytes(6, 2)));
  // The same bank twice inside one larger file, found with /S: the same output names again.
  Bytes resource = PatternBytes(100, 9);
  const Bytes unnamedBank = BuildFsb5(unnamed);
  resource.insert(resource.end(), unnamedBank.begin(), unnamedBank.end());
  Fsb5BankSpec second = unnamed;
  second.Samples[0].Data = PatternBytes(4, 3);
  second.Samples[1].Data = PatternBytes(6, 4);
  const Bytes secondBank = BuildFsb5(second);
  resource.insert(resource.end(), secondBank.begin(), secondBank.end());
  WriteBytes(Dir.File("unity.resource"), resource);

  Fsb4BankSpec first;
  first.Samples.push_back(Fsb4Sample("a/b", 2, PatternBytes(4, 5)));
  first.Samples.push_back(Fsb4Sample("a_b", 2, PatternBytes(4, 6)));
  WriteBytes(Dir.File("first.fsb"), BuildFsb4(first));
  Fsb4BankSpec other;
  other.Samples.push_back(Fsb4Sample("a_b", 2, PatternBytes(4, 7)));
  WriteBytes(Dir.File("other.fsb"), BuildFsb4(other));

  const TRunResult r = Run({"/C", "/S", "/V", "/L:" + Dir.File("run.log"), "-O:" + Dir.File("out"),
                            Dir.File("unity.resource"), Dir.File("first.fsb"),
                            Dir.File("other.fsb")});
  EXPECT_EQ(r.ExitCode, 0);
  // name -> the sample's bytes at the start of the data behind the 46-byte WAVE header (FSB5
  // data runs on to the next sample's aligned start)
  const std::map<std::string, Bytes> expected = {
      {"unity_0.wav", PatternBytes(4, 1)},     {"unity_1.wav", PatternBytes(6, 2)},
      {"unity_0 (2).wav", PatternBytes(4, 3)}, {"unity_1 (2).wav", PatternBytes(6, 4)},
      {"a_b.wav", PatternBytes(4, 5)},         {"a_b (2).wav", PatternBytes(4, 6)},
      {"a_b (3).wav", PatternBytes(4, 7)},
  };
  std::map<std::string, Bytes> found;
  for (const auto& e : fs::directory_iterator(Dir.File("out"))) {
    const std::string name = e.path().filename().string();
    const Bytes bytes = ReadBytes(e.path().string());
    const auto want = expected.find(name);
    const size_t size = want == expected.end() ? 0 : want->second.size();
    found[name] = bytes.size() >= 46 + size ? Bytes(bytes.begin() + 46, bytes.begin() + 46 + size)
                                            : bytes;
  }
  EXPECT_EQ(found, expected);
  const std::string log = Text(ReadBytes(Dir.File("run.log")));
  EXPECT_NE(log.find("This run has already written a file of that name; extracted filename has "
                     "been tagged (3) to avoid overwriting it"),
            std::string::npos);
}

// /D decodes what the decoding library can decode and copies the rest as stored, saying why; a
// Vorbis sample whose setup header cannot be made is copied as stored packets, saying so too.
TEST_F(ConsoleRun, DecodedAndRebuiltExtractionFallsBackToStoredData) {
  Fsb5BankSpec pcm;
  pcm.Samples.push_back(Fsb5Sample("tone", 3, PatternBytes(6, 1)));
  WriteBytes(Dir.File("pcm.fsb"), BuildFsb5(pcm));
  Fsb5BankSpec xma;
  xma.Codec = 10;
  xma.Samples.push_back(Fsb5Sample("xbox", 16, PatternBytes(32, 2)));
  WriteBytes(Dir.File("xma.fsb"), BuildFsb5(xma));
  Fsb5BankSpec vorbis;
  vorbis.Codec = 15;
  vorbis.Samples.push_back(Fsb5Sample("voice", 100, PatternBytes(40, 3)));
  vorbis.Samples[0].Chunks.push_back(Fsb5Chunk{11, {0x78, 0x56, 0x34, 0x12}, {}});  // setup CRC
  WriteBytes(Dir.File("vorbis.fsb"), BuildFsb5(vorbis));

  const TRunResult decoded = Run({"/C", "/D", "/L:" + Dir.File("d.log"), "/O:" + Dir.File("d"),
                                  Dir.File("pcm.fsb"), Dir.File("xma.fsb")});
  EXPECT_EQ(decoded.ExitCode, 0);
  ExpectQuiet(decoded);
  const Bytes wave = ReadBytes(Dir.File("d/tone.wav"));
  ASSERT_EQ(wave.size(), 44u + 6u);  // a plain 44-byte PCM header before the decoded frames
  EXPECT_EQ(U32(wave, 40), 6u);
  EXPECT_EQ(Bytes(wave.begin() + 44, wave.end()), PatternBytes(6, 1));
  EXPECT_TRUE(fs::exists(Dir.File("d/xbox.xma")));
  const std::string log = Text(ReadBytes(Dir.File("d.log")));
  EXPECT_NE(log.find("File successfully decoded  ->  " + Dir.File("d/tone.wav") + "  (50 bytes)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Sample cannot be decoded (no decoder for XMA audio); extracting the stored "
                     "data instead"),
            std::string::npos)
      << log;

  const TRunResult rebuilt =
      Run({"/C", "/L:" + Dir.File("o.log"), "/O:" + Dir.File("o"), Dir.File("vorbis.fsb")});
  EXPECT_EQ(rebuilt.ExitCode, 0);
  const Bytes stored = ReadBytes(Dir.File("o/voice.ogg"));
  ASSERT_GE(stored.size(), 40u);
  EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 40), PatternBytes(40, 3));
  EXPECT_NE(Text(ReadBytes(Dir.File("o.log")))
                .find("Ogg Vorbis stream cannot be rebuilt (no Vorbis setup header with CRC32 "
                      "0x12345678 can be regenerated); extracting the stored packets instead"),
            std::string::npos);
}

// A declared length the data does not hold: what was decoded is kept, the sample is logged as
// failed and the run ends with 13, instead of gigabytes of silence.
TEST_F(ConsoleRun, DecodingStopsAtADeclaredLengthTheDataDoesNotHold) {
  WriteBytes(Dir.File("bomb.fsb"), Fsb5LengthBomb());
  const TRunResult run =
      Run({"/C", "/D", "/L:" + Dir.File("b.log"), "/O:" + Dir.File("b"), Dir.File("bomb.fsb")});
  EXPECT_EQ(run.ExitCode, 13);
  ExpectQuiet(run);
  EXPECT_EQ(ReadBytes(Dir.File("b/bomb.wav")).size(), 44u + kLengthBombDecodedFrames * 2);
  const std::string log = Text(ReadBytes(Dir.File("b.log")));
  EXPECT_NE(log.find("Failed to decode the sample  ->  " + Dir.File("b/bomb.wav") +
                     "  (decoding stopped after 3,456 of 1,073,741,823 frames: The sub-sound's "
                     "audio data is damaged.)"),
            std::string::npos)
      << log;
}

// 100 bank headers in a row, each claiming 65,535 samples whose table would run far past the
// file: each pass says once that the header is damaged, instead of a line per claimed sample.
TEST_F(ConsoleRun, ScanOfHeadersClaimingHugeTablesStaysSmall) {
  ByteWriter bomb;
  for (int i = 0; i < 100; ++i) {
    bomb.Text("FSB5").U32(1).U32(65535).U32(0xFFFFFF).U32(0xFFFF).U32(0xFFFFFF).U32(2);
    bomb.Zeros(32);
  }
  WriteBytes(Dir.File("bomb.bin"), bomb.Data);
  const TRunResult run = Run({"/C", "/V", "/S", "/L:" + Dir.File("scan.log"),
                              "/O:" + Dir.File("s"), Dir.File("bomb.bin")});
  EXPECT_EQ(run.ExitCode, exitNoBank);
  ExpectQuiet(run);
  const std::string log = Text(ReadBytes(Dir.File("scan.log")));
  EXPECT_LT(log.size(), 64u * 1024);
  // The first is read as the file's bank and says what is wrong with it; each one after it is
  // passed over in one line.
  EXPECT_NE(log.find("Damaged FSB5 header"), std::string::npos);
  size_t passed = 0;
  for (size_t at = log.find("Passed over a header at offset"); at != std::string::npos;
       at = log.find("Passed over a header at offset", at + 1))
    ++passed;
  EXPECT_EQ(passed, 99u);
  // Nothing written, not even the output folder.
  EXPECT_FALSE(fs::exists(Dir.File("s")));
}

// /S goes past headers where no bank loads (the bytes "FSB1" in other data, a header whose
// numbers are out of range) to the bank behind them, one line for each.
TEST_F(ConsoleRun, ScanGoesPastHeadersThatDoNotLoad) {
  Bytes file(0x3000, 0x20);
  const std::string fsb1 = "FSB1";
  std::copy(fsb1.begin(), fsb1.end(), file.begin() + 0x100);
  ByteWriter bad;
  bad.Text("FSB4").U32(70000).U32(80).U32(0).U32(0x40000).U32(0);
  std::copy(bad.Data.begin(), bad.Data.end(), file.begin() + 0x800);
  const Bytes inner = BankWithDuplicates();
  file.insert(file.end(), inner.begin(), inner.end());
  WriteBytes(Dir.File("game.dat"), file);
  const TRunResult r = Run({"/C", "/S", "/L:" + Dir.File("run.log"), "/O:" + Dir.File("out"),
                            Dir.File("game.dat")});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(fs::is_regular_file(Dir.File("out/Boom.wav")));
  const std::string log = Text(ReadBytes(Dir.File("run.log")));
  const std::string passed = "\tPassed over a header at offset 0x00000100 that holds no bank that "
                             "loads\r\n\tPassed over a header at offset 0x00000800 that holds no "
                             "bank that loads\r\n";
  EXPECT_NE(log.find(passed), std::string::npos) << log;
  EXPECT_NE(log.find("Found Valid FSB Header @ Offset 0x00003000"), std::string::npos) << log;
  EXPECT_EQ(log.find("Invalid FSB4 parameters"), std::string::npos) << log;

  // The same behind a bank at the start, the whole file encrypted: the headers are tried on the
  // decrypted bytes.
  Bytes both = BankWithDuplicates();
  both.insert(both.end(), file.begin(), file.end());
  WriteBytes(Dir.File("secret.dat"), Encrypted(both, "Tarnholm-2", CipherVariant::Standard));
  const TRunResult e = Run({"/C", "/S", "/K:Tarnholm-2", "/L:" + Dir.File("secret.log"),
                            "/O:" + Dir.File("secret"), Dir.File("secret.dat")});
  EXPECT_EQ(e.ExitCode, 0);
  // Both banks are written: the second bank's samples come out with " (2)".
  EXPECT_TRUE(fs::is_regular_file(Dir.File("secret/Hit (2).wav")));
  const std::string secretLog = Text(ReadBytes(Dir.File("secret.log")));
  EXPECT_NE(secretLog.find("Passed over a header at offset"), std::string::npos) << secretLog;
}

// On a terminal without a display: help and version on standard output without Qt, and a
// windowed start says in one line what is missing instead of aborting inside Qt.
TEST_F(ConsoleRun, TerminalStartsWithoutADisplay) {
  for (const char* help : {"--help", "-h"}) {
    const TRunResult r = Run({help});
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out.rfind(std::string(kUsageLines[0]) + "\n", 0), 0u) << r.Out;
    EXPECT_NE(r.Out.find("14 no bank could be read in the file."), std::string::npos);
    EXPECT_EQ(r.Err, "");
  }
  const TRunResult version = Run({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  EXPECT_EQ(version.Out, "Harvane " + DottedBuildDate(BuildVersion) + "\n");
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               std::vector<std::string>{"/?"}}) {
    const TRunResult r = Run(args);
    EXPECT_EQ(r.ExitCode, exitWindowUnavailable);
    EXPECT_EQ(r.Out, "");
    EXPECT_EQ(r.Err.rfind("Harvane: no display was found", 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1);
  }
}

// A file with no bank in it at all has an exit code of its own, with or without the scan.
TEST_F(ConsoleRun, FileWithoutAnyBankHasItsOwnExitCode) {
  WriteBytes(Dir.File("plain.bin"), Bytes(5000, 7));
  WriteBytes(Dir.File("bank.fsb"), BankWithDuplicates());
  EXPECT_EQ(Run({"/C", "/O:" + Dir.File("o"), Dir.File("plain.bin")}).ExitCode, exitNoBank);
  EXPECT_EQ(Run({"/C", "/S", "/O:" + Dir.File("o"), Dir.File("plain.bin")}).ExitCode, exitNoBank);
  EXPECT_EQ(Run({"/C", "/O:" + Dir.File("o"), Dir.File("plain.bin"), Dir.File("bank.fsb")})
                .ExitCode,
            0);
}

// Keys come from the settings and from /K, which serves the files named after it; a bank
// before it has its key recovered.
TEST_F(ConsoleRun, KeysFromSettingsAndCommandLine) {
  Settings("[General]\nVerboseMode=0\n[Keys]\nKey1=first key\nKey3=never read\n");
  const Bytes plain = EffectsFsb4();
  WriteBytes(Dir.File("a.fsb"), Encrypted(plain, "first key", CipherVariant::Standard));
  WriteBytes(Dir.File("b.fsb"), Encrypted(plain, "second", CipherVariant::Alternative));
  WriteBytes(Dir.File("c.fsb"), Encrypted(plain, "second", CipherVariant::Standard));
  const std::string log = Dir.File("run.log");
  const TRunResult r = Run({"/C", "/L:" + log, "/O:" + Dir.File("out"), Dir.File("a.fsb"),
                            Dir.File("b.fsb"), "/K:second", Dir.File("c.fsb")});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  const std::string content = Text(ReadBytes(log));
  const auto block = [&](const char* file) {
    const size_t at = content.find("Opened file  @  " + Dir.File(file));
    const size_t end = content.find("Opened file", at + 1);
    return content.substr(at, end == std::string::npos ? std::string::npos : end - at);
  };
  EXPECT_NE(block("a.fsb").find("decrypted with key \"first key\""), std::string::npos);
  EXPECT_EQ(block("a.fsb").find("Recovered"), std::string::npos);
  EXPECT_NE(block("b.fsb").find("Recovered encryption key: second"), std::string::npos);
  EXPECT_NE(block("c.fsb").find("decrypted with key \"second\""), std::string::npos);
  EXPECT_EQ(block("c.fsb").find("Recovered"), std::string::npos);
  // Each sample of the three banks was written from the decrypted data.
  EXPECT_EQ(ReadBytes(Dir.File("out/footstep_gravel_0.wav")),
            ReadBytes(Dir.File("out/footstep_gravel_0 (3).wav")));
}

// A Studio bank is extracted without /S; one without sound data says where its audio is.
TEST_F(ConsoleRun, StudioBanks) {
  StudioBankSpec spec;
  spec.Fsb5 = EffectsFsb5();
  WriteBytes(Dir.File("Sfx.bank"), BuildStudioBank(spec));
  WriteBytes(Dir.File("Sfx.strings.bank"), BuildStudioBank(StudioBankSpec{}));
  WriteBytes(Dir.File("Voices.bank"), BuildStudioBank(StudioBankSpec{}));
  WriteBytes(Dir.File("Voices.assets.bank"), BuildStudioBank(spec));
  const std::string log = Dir.File("run.log");
  const TRunResult r = Run({"/C", "/L:" + log, "/O:" + Dir.File("out"), Dir.File("Sfx.bank"),
                            Dir.File("Sfx.strings.bank"), Dir.File("Voices.bank")});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(fs::is_regular_file(Dir.File("out/door_" + std::to_string(i) + ".wav"))) << i;
  }
  const std::string content = Text(ReadBytes(log));
  EXPECT_NE(content.find("This bank holds no sound data\r\n"), std::string::npos) << content;
  EXPECT_NE(content.find("this bank holds no sound data (its audio is in the .assets.bank beside "
                         "it)"),
            std::string::npos)
      << content;
}

// A decoded WAV carries the sample's loop in a "smpl" chunk after the data (FSB5 loop chunk,
// FSB4 loop flag); a sample without a loop has none, and the stored copy keeps its header.
TEST_F(ConsoleRun, DecodedWaveCarriesTheLoop) {
  Fsb5BankSpec fsb5;
  fsb5.Samples.push_back(Fsb5Sample("looped", 1000, PatternBytes(2000, 1)));
  fsb5.Samples.back().Chunks.push_back(LoopChunk(100, 899));
  fsb5.Samples.push_back(Fsb5Sample("once", 501, PatternBytes(1002, 2)));
  Fsb4BankSpec fsb4;
  fsb4.Samples.push_back(Fsb4Sample("old_loop", 300, PatternBytes(600, 3)));
  fsb4.Samples.back().Mode |= 0x02;  // loop normal
  fsb4.Samples.back().LoopStart = 0;
  fsb4.Samples.back().LoopEnd = 299;
  WriteBytes(Dir.File("new.fsb"), BuildFsb5(fsb5));
  WriteBytes(Dir.File("old.fsb"), BuildFsb4(fsb4));
  const TRunResult r =
      Run({"/C", "/D", "/O:" + Dir.File("out"), Dir.File("new.fsb"), Dir.File("old.fsb")});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);

  struct Case {
    const char* File;
    uint32_t DataSize;
    uint32_t Start;
    uint32_t End;
  };
  for (const Case& c : {Case{"looped.wav", 2000, 100, 899}, Case{"old_loop.wav", 600, 0, 299}}) {
    const Bytes wav = ReadBytes(Dir.File(std::string("out/") + c.File));
    const size_t smpl = 44 + c.DataSize;
    ASSERT_EQ(wav.size(), smpl + 68) << c.File;
    EXPECT_EQ(U32(wav, 4), wav.size() - 8) << c.File;
    EXPECT_EQ(U32(wav, 40), c.DataSize) << c.File;
    EXPECT_EQ(Text(Bytes(wav.begin() + smpl, wav.begin() + smpl + 4)), "smpl") << c.File;
    EXPECT_EQ(U32(wav, smpl + 4), 60u);
    EXPECT_EQ(U32(wav, smpl + 16), 22675u);  // nanoseconds per frame at 44100 Hz
    EXPECT_EQ(U32(wav, smpl + 20), 60u);     // MIDI unity note
    EXPECT_EQ(U32(wav, smpl + 36), 1u);      // one loop
    EXPECT_EQ(U32(wav, smpl + 48), 0u);      // forward
    EXPECT_EQ(U32(wav, smpl + 52), c.Start) << c.File;
    EXPECT_EQ(U32(wav, smpl + 56), c.End) << c.File;
  }
  const Bytes once = ReadBytes(Dir.File("out/once.wav"));
  EXPECT_EQ(once.size(), 44u + 1002u);
  EXPECT_EQ(U32(once, 4), once.size() - 8);

  // Stored copies: the 46-byte header as always, no loop chunk.
  const TRunResult stored = Run({"/C", "/O:" + Dir.File("stored"), Dir.File("new.fsb")});
  EXPECT_EQ(stored.ExitCode, 0);
  const Bytes copy = ReadBytes(Dir.File("stored/looped.wav"));
  ASSERT_EQ(copy.size(), 46u + 2016u);  // the data runs to the next sample's 32-byte boundary
  EXPECT_EQ(U32(copy, 42), 2016u);
  EXPECT_EQ(U32(copy, 4), copy.size() - 8);
}

// /R walks a folder: every bank below it, each file once, links to folders not followed, the
// output mirroring the tree; without /R a folder is no file.
TEST_F(ConsoleRun, RecursesIntoFolders) {
  const std::string game = Dir.File("game");
  fs::create_directories(game + "/sfx/deep");
  WriteBytes(game + "/music.fsb", BankWithDuplicates());
  WriteBytes(game + "/sfx/effects.fsb", EffectsFsb4());
  StudioBankSpec studio;
  studio.Fsb5 = EffectsFsb5();
  WriteBytes(game + "/sfx/deep/doors.bank", BuildStudioBank(studio));
  WriteBytes(game + "/readme.txt", Bytes{'h', 'i'});
  fs::create_directory_symlink(game + "/sfx", game + "/again");
  fs::create_symlink(game + "/sfx/effects.fsb", game + "/sfx/effects_link.fsb");

  const TRunResult r = Run({"/C", "/R", "/O:" + Dir.File("out"), game});
  EXPECT_EQ(r.ExitCode, 0);
  ExpectQuiet(r);
  std::vector<std::string> written;
  for (const auto& entry : fs::recursive_directory_iterator(Dir.File("out"))) {
    if (entry.is_regular_file()) {
      written.push_back(entry.path().lexically_relative(Dir.File("out")).string());
    }
  }
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{
                         "Boom.wav", "Hit.wav", "boom (2).wav", "sfx/deep/door_0.wav",
                         "sfx/deep/door_1.wav", "sfx/deep/door_2.wav", "sfx/deep/door_3.wav",
                         "sfx/footstep_gravel_0.wav", "sfx/footstep_gravel_1.wav",
                         "sfx/footstep_gravel_2.wav", "sfx/footstep_gravel_3.wav"}));

  const TRunResult off = Run({"/C", "/R0", "/O:" + Dir.File("none"), game});
  EXPECT_EQ(off.ExitCode, 2);
  EXPECT_FALSE(fs::exists(Dir.File("none")));
}

// On a terminal, standard error shows the progress of the run and one summary line; the logs
// and the files are the same as without one.
TEST_F(ConsoleRun, ProgressLineOnlyOnATerminal) {
  fs::create_directories(Dir.File("game/sfx"));
  WriteBytes(Dir.File("game/music.fsb"), BankWithDuplicates());
  WriteBytes(Dir.File("game/sfx/effects.fsb"), EffectsFsb4());
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const std::string program = Program();
  const std::vector<std::string> args = {program, "/C", "/R", "/O:" + Dir.File("out"),
                                         Dir.File("game")};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  std::string shown;
  char buffer[512];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, n);
  ::close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(shown.find("Harvane: 1/2 files, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Harvane: 2/2 files, "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Harvane: 2 files, "), std::string::npos) << shown;
  EXPECT_EQ(shown.back(), '\n') << shown;
  EXPECT_TRUE(fs::is_regular_file(Dir.File("out/sfx/footstep_gravel_0.wav")));
}

// Ctrl+C stops a run between samples, on one thread and on several: every file left is whole
// and under its own name, no temporary file or private folder stays, and the program ends by
// the signal.
TEST_F(ConsoleRun, InterruptedRunLeavesOnlyWholeFiles) {
  Fsb4BankSpec spec;
  for (int i = 0; i < 40; ++i)
    spec.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 2, PatternBytes(4096, 7)));
  const Bytes bank = BuildFsb4(spec);
  for (int b = 0; b < 300; ++b) {
    fs::create_directories(Dir.File("game/" + std::to_string(b % 10)));
    WriteBytes(Dir.File("game/" + std::to_string(b % 10) + "/b" + std::to_string(b) + ".fsb"),
               bank);
  }
  // Each sample's whole file, from a run of one bank.
  const TRunResult whole = Run({"/C", "/O:" + Dir.File("whole"), Dir.File("game/0/b0.fsb")});
  ASSERT_EQ(whole.ExitCode, 0);
  const uintmax_t wholeSize = fs::file_size(Dir.File("whole/s0.wav"));
  for (const std::string workers : {"/J:1", "/J:2"}) {
    SCOPED_TRACE(workers);
    const std::string out = Dir.File("out" + workers.substr(3));
    fs::create_directories(out);
    const std::vector<std::string> args = {Program(), "/C", workers, "/R", "/O:" + out,
                                           Dir.File("game")};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Once the first files stand in the output folder, the run is well under way.
    auto written = [&] {
      size_t files = 0;
      for (const auto& entry : fs::recursive_directory_iterator(out))
        files += entry.is_regular_file() && entry.path().extension() == ".wav";
      return files;
    };
    while (written() < 20 && waitpid(pid, nullptr, WNOHANG) == 0) ::usleep(1000);
    ::kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal: " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    EXPECT_LT(written(), 300u * 40u);
    for (const auto& entry : fs::recursive_directory_iterator(out)) {
      const std::string name = entry.path().filename().string();
      EXPECT_NE(name[0], '.') << entry.path();
      if (entry.is_regular_file()) {
        EXPECT_EQ(fs::file_size(entry.path()), wholeSize) << entry.path();
      }
    }
  }
}

namespace {

// A mono 16-bit WAV file of a tone.
Bytes ToneWave(uint32_t rate, uint32_t frames) {
  std::vector<int16_t> tone(frames);
  for (uint32_t f = 0; f < frames; ++f)
    tone[f] = static_cast<int16_t>(6000 * std::sin(0.05 * f));
  return Pcm16Wave(tone, 1, rate);
}

// The stored bytes of each sample of the bank in file (a Studio bank's FSB5, else the bank at 0).
std::vector<Bytes> SampleData(const Bytes& file) {
  uint64_t offset = 0;
  const TStudioBankSound sound = FindStudioBankSound(file, file.size());
  if (sound.Status == TStudioBankStatus::SoundData) offset = sound.Offset;
  TBytesSource source(file);
  TBankModel model;
  EXPECT_TRUE(WalkBank(source, file.size(), offset, model));
  std::vector<Bytes> data;
  for (const TBankSample& s : model.Samples)
    data.emplace_back(file.begin() + s.DataOffset, file.begin() + s.DataOffset + s.DataSize);
  return data;
}

}  // namespace

// Extract, edit, put back: with nothing edited the new file is the old one byte for byte; with
// one extracted file overwritten by a new recording, that sample alone changes. With and without
// decoding to WAV on extraction (the replacing run names files either way).
TEST_F(ConsoleRun, ReplacedSamplesRoundTripOnRealBanks) {
  const std::string corpus = HARVANE_CORPUS;
  for (const char* name : {"pyfmodex/test.fsb", "fmod-gdextension/Dialogue_EN.bank",
                           "fmod5sharp/gcadpcm.fsb", "fmod5sharp/short_vorbis.fsb"}) {
    const std::string bank = corpus + "/" + name;
    if (!fs::exists(bank)) GTEST_SKIP() << "no corpus at " << corpus;
    const Bytes original = ReadBytes(bank);
    for (const char* decode : {"/D0", "/D"}) {
      SCOPED_TRACE(std::string(name) + " " + decode);
      const std::string edit = Dir.File("edit");
      const std::string made = Dir.File("new.bank");
      fs::remove_all(edit);
      fs::remove(made);
      ExpectQuiet(Run({"/C", "/S", decode, "/O:" + edit, bank}));

      TRunResult r = Run({"/C", "/S", "/I:" + edit, "/W:" + made, bank});
      ExpectQuiet(r);
      ASSERT_EQ(r.ExitCode, 0);
      EXPECT_TRUE(ReadBytes(made) == original) << "nothing edited, yet the file changed";

      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(edit)) files.push_back(entry.path());
      std::sort(files.begin(), files.end());
      ASSERT_FALSE(files.empty());
      WriteBytes(files.front().string(), ToneWave(22050, 15000));
      fs::remove(made);
      r = Run({"/C", "/S", "/I:" + edit, "/W:" + made, bank});
      ExpectQuiet(r);
      ASSERT_EQ(r.ExitCode, 0);
      const std::vector<Bytes> before = SampleData(original);
      const std::vector<Bytes> after = SampleData(ReadBytes(made));
      ASSERT_EQ(before.size(), after.size());
      size_t changed = 0;
      for (size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
      EXPECT_EQ(changed, 1u);
      // The new bank is read and extracted like any other.
      fs::remove_all(Dir.File("check"));
      EXPECT_EQ(Run({"/C", "/D", "/O:" + Dir.File("check"), made}).ExitCode, 0);
    }
  }
}

// What the replacing run refuses: writing over the bank it reads, and any bank with a
// replacement that cannot be encoded (no file is written then); files that match no sample are
// only logged.
TEST_F(ConsoleRun, ReplacingRefusesWithoutWriting) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("one", 100, PatternBytes(200, 1)),
                  Fsb5Sample("two", 100, PatternBytes(200, 2))};
  const std::string bank = Dir.File("bank.fsb");
  const Bytes original = BuildFsb5(spec);
  WriteBytes(bank, original);
  const std::string edit = Dir.File("edit");
  const std::string made = Dir.File("new.fsb");
  const std::string log = Dir.File("replace.log");
  fs::create_directories(edit);
  WriteBytes(edit + "/stray.wav", ToneWave(44100, 10));

  // Over the input, into a folder anyone may write into, or without /W.
  const std::string open = Dir.File("open");
  fs::create_directories(open);
  fs::permissions(open, fs::perms::all);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"/C", "/I:" + edit, "/W:" + bank, bank},
        std::vector<std::string>{"/C", "/I:" + edit, "/W:" + open + "/new.fsb", bank},
        std::vector<std::string>{"/C", "/I:" + edit, bank}}) {
    const TRunResult refused = Run(arguments);
    EXPECT_EQ(refused.ExitCode, 13) << arguments[2];
  }
  EXPECT_TRUE(ReadBytes(bank) == original);
  EXPECT_TRUE(fs::is_empty(open));

  WriteBytes(edit + "/one.wav", PatternBytes(300, 7));  // no audio file
  TRunResult r = Run({"/C", "/I:" + edit, "/W:" + made, "/L:" + log, bank});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 13);
  EXPECT_FALSE(fs::exists(made));
  std::string text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Failed to replace sample 0"), std::string::npos) << text;
  EXPECT_NE(text.find("Ignored  ->  " + edit + "/stray.wav"), std::string::npos) << text;

  WriteBytes(edit + "/one.wav", ToneWave(44100, 50));
  fs::remove(log);
  r = Run({"/C", "/I:" + edit, "/W:" + made, "/L:" + log, bank});
  EXPECT_EQ(r.ExitCode, 0);
  text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Sample 0 replaced  <-  one.wav  (PCM, 1 ch, 44100 Hz, 100 frames"),
            std::string::npos)
      << text;
  const std::vector<Bytes> after = SampleData(ReadBytes(made));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], SampleData(original)[1]);
}

// Edits that cannot be taken count as failed replacements (exit 13, nothing written), each with
// a line: a folder, a named pipe (never opened, so never waited on) or a device at a sample's
// name, a WAV file shorter than its header says, and a new sample more than 16 times the stored
// one without /F, which then takes it.
TEST_F(ConsoleRun, ReplacingCountsEditsItCannotTakeAsFailed) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("one", 100, PatternBytes(200, 1)),
                  Fsb5Sample("two", 100, PatternBytes(200, 2))};
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BuildFsb5(spec));
  const std::string edit = Dir.File("edit");
  const std::string made = Dir.File("new.fsb");
  const std::string log = Dir.File("replace.log");
  const std::string one = edit + "/one.wav";
  Bytes cut = ToneWave(44100, 3);
  StoreLE32(&cut[40], 4000);  // the data chunk claims 4,000 bytes and holds 6
  struct TCase {
    const char* Label;
    std::function<void()> Make;
    std::vector<std::string> Options;
    int ExitCode;
    std::string Line;
  };
  const TCase cases[] = {
      {"folder", [&] { fs::create_directory(one); }, {}, 13,
       "Not replaced  ->  " + one + "  (it is not a regular file)"},
      {"named pipe", [&] { ASSERT_EQ(mkfifo(one.c_str(), 0600), 0); }, {}, 13,
       "Not replaced  ->  " + one + "  (it is not a regular file)"},
      {"device", [&] { fs::create_symlink("/dev/null", one); }, {}, 13,
       "Not replaced  ->  " + one + "  (it is not a regular file)"},
      {"cut WAV", [&] { WriteBytes(one, cut); }, {}, 13,
       "is shorter than its header says: its data chunk claims 4000 bytes and 6 are there"},
      {"large", [&] { WriteBytes(one, ToneWave(44100, 1601)); }, {}, 13,
       "the new sample would be 3202 bytes as 16-bit audio, more than 16 times the 200 bytes"},
      {"large with /F", [&] { WriteBytes(one, ToneWave(44100, 1601)); }, {"/F"}, 0,
       "Sample 0 replaced  <-  one.wav  (PCM, 1 ch, 44100 Hz, 100 frames"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    fs::remove_all(edit);
    fs::create_directories(edit);
    fs::remove(made);
    fs::remove(log);
    c.Make();
    std::vector<std::string> arguments = {"/C"};
    arguments.insert(arguments.end(), c.Options.begin(), c.Options.end());
    arguments.insert(arguments.end(), {"/I:" + edit, "/W:" + made, "/L:" + log, bank});
    const TRunResult r = Run(arguments);
    ExpectQuiet(r);
    EXPECT_EQ(r.ExitCode, c.ExitCode);
    EXPECT_EQ(fs::exists(made), c.ExitCode == 0);
    const std::string text = Text(ReadBytes(log));
    EXPECT_NE(text.find(c.Line), std::string::npos) << text;
  }
}

// Only samples whose names stand in the folder are extracted for comparing; the others are still
// named as the run names them, so that a sample of a later bank of the file (/S) whose name an
// earlier bank's sample took keeps its " (2)".
TEST_F(ConsoleRun, ReplacingNamesSamplesItDoesNotExtract) {
  Fsb5BankSpec first;
  first.Samples = {Fsb5Sample("dup", 100, PatternBytes(200, 1))};
  Fsb5BankSpec second;
  second.Samples = {Fsb5Sample("dup", 100, PatternBytes(200, 2))};
  const std::string bank = Dir.File("bank.bin");
  Bytes original = BuildFsb5(first);
  const Bytes secondBank = BuildFsb5(second);
  const size_t secondAt = original.size();
  original.insert(original.end(), secondBank.begin(), secondBank.end());
  WriteBytes(bank, original);
  const std::string edit = Dir.File("edit");
  const std::string made = Dir.File("new.bin");
  const std::string log = Dir.File("replace.log");
  fs::create_directories(edit);
  WriteBytes(edit + "/dup (2).wav", ToneWave(44100, 100));
  const TRunResult r = Run({"/C", "/S", "/I:" + edit, "/W:" + made, "/L:" + log, bank});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 0);
  const std::string text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Sample 0 replaced  <-  dup (2).wav"), std::string::npos) << text;
  const Bytes out = ReadBytes(made);
  // The first bank as it was, the second one's sample new.
  ASSERT_GE(out.size(), secondAt);
  EXPECT_TRUE(std::equal(original.begin(), original.begin() + static_cast<ptrdiff_t>(secondAt),
                         out.begin()));
  EXPECT_FALSE(std::equal(original.begin(), original.end(), out.begin(), out.end()));
}

// Naming the samples for comparing logs nothing: a bank with samples of one name, replaced by
// the later one's " (2)" file, gets no line of the tags that naming gave.
TEST_F(ConsoleRun, ReplacingLogsNoLinesOfTheNamesItComparesBy) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("dup", 100, PatternBytes(200, 1)),
                  Fsb5Sample("dup", 100, PatternBytes(200, 2)),
                  Fsb5Sample("dup", 100, PatternBytes(200, 3))};
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BuildFsb5(spec));
  const std::string edit = Dir.File("edit");
  fs::create_directories(edit);
  WriteBytes(edit + "/dup (2).wav", ToneWave(44100, 100));
  const std::string log = Dir.File("replace.log");
  const TRunResult r = Run({"/C", "/I:" + edit, "/W:" + Dir.File("new.fsb"), "/L:" + log, bank});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 0);
  const std::string text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Sample 1 replaced  <-  dup (2).wav"), std::string::npos) << text;
  EXPECT_EQ(text.find("Duplicate samplename"), std::string::npos) << text;
}

// A stop (SIGTERM) while the new audio is being read and converted: nothing is written, not even
// a temporary file, and the run ends by the signal.
TEST_F(ConsoleRun, AStopDuringAReplacementWritesNothing) {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("long", 1000, PatternBytes(2000, 1))};
  spec.Samples[0].RateIndex = 9;  // 48000 Hz: the 44100 Hz file is converted
  const std::string bank = Dir.File("bank.fsb");
  WriteBytes(bank, BuildFsb5(spec));
  const std::string edit = Dir.File("edit");
  fs::create_directories(edit);
  std::vector<int16_t> tone(10000000);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i * 131) % 20000);
  WriteBytes(edit + "/long.wav", Pcm16Wave(tone, 1, 44100));
  const std::string out = Dir.File("out");
  fs::create_directories(out);
  const std::string made = out + "/new.fsb";
  const std::vector<std::string> args = {Program(), "/C", "/F", "/I:" + edit, "/W:" + made, bank};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // Resident memory 24 MiB above where it started: the audio is being read (it takes 44 MB).
  const auto resident = [pid] {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    uint64_t size = 0, pages = 0;
    statm >> size >> pages;
    return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  };
  const uint64_t start = resident();
  while (resident() < start + (uint64_t{24} << 20) && waitpid(pid, nullptr, WNOHANG) == 0)
    ::usleep(1000);
  ::kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal: " << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(fs::is_empty(out));
}

// An encrypted bank takes edits like a plain one: read with its key, and the new file encrypted
// again with the same key and variant (a game loads it only so), for a whole encrypted FSB5 and a
// Studio bank whose FSB5 alone is encrypted (found through its SNDH chunk, without /S). With
// nothing edited it is the input byte for byte.
// A Vorbis sample whose setup no encoder settings make, in a bank with no other setup: the
// replacement is refused with its reason, the run ends with 13 and no bank is written.
TEST_F(ConsoleRun, VorbisSampleWithoutAKnownSetupIsRefused) {
  Fsb5BankSpec spec;
  spec.Codec = 15;
  spec.Samples.push_back(Fsb5Sample("voice", 100, PatternBytes(40, 3)));
  spec.Samples[0].Chunks.push_back(Fsb5Chunk{11, {0x78, 0x56, 0x34, 0x12}, {}});  // setup CRC
  const std::string bank = Dir.File("vorbis.fsb");
  WriteBytes(bank, BuildFsb5(spec));
  const std::string edit = Dir.File("edit");
  fs::create_directories(edit);
  // The stored packets are extracted under this name; the audio is read by its contents.
  WriteBytes(edit + "/voice.ogg", ToneWave(44100, 3000));
  const std::string made = Dir.File("new.fsb");
  const std::string log = Dir.File("v.log");
  const TRunResult r = Run({"/C", "/I:" + edit, "/W:" + made, "/L:" + log, bank});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 13);
  EXPECT_FALSE(fs::exists(made));
  const std::string text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Failed to replace sample 0  <-  voice.ogg  (no Vorbis setup the game's "
                      "player knows can carry the sample: no known encoder settings make the "
                      "Vorbis setup header 0x12345678, and no other sample of the bank has a "
                      "setup libvorbisenc makes for 1 channel(s))"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("The new bank has not been written  ->  " + made), std::string::npos)
      << text;
}

TEST_F(ConsoleRun, ReplacesSamplesOfEncryptedBanks) {
  const std::string key = "Marrow-Lane";
  StudioBankSpec studio;
  studio.Fsb5 = EffectsFsb5();
  const size_t soundOffset = StudioBankSoundOffset(studio);
  const std::vector<std::pair<std::string, Bytes>> banks = {
      {"secret.fsb", Encrypted(EffectsFsb5(), key, CipherVariant::Alternative)},
      {"secret.bank", Encrypted(BuildStudioBank(studio), key, CipherVariant::Standard,
                                soundOffset)}};
  for (const auto& [name, secret] : banks) {
    SCOPED_TRACE(name);
    const std::string bank = Dir.File(name);
    WriteBytes(bank, secret);
    const std::string edit = Dir.File("edit");
    const std::string made = Dir.File("new-" + name);
    fs::remove_all(edit);
    ExpectQuiet(Run({"/C", "/S", "/K:" + key, "/O:" + edit, bank}));
    TRunResult r = Run({"/C", "/K:" + key, "/I:" + edit, "/W:" + made, bank});
    ExpectQuiet(r);
    ASSERT_EQ(r.ExitCode, 0);
    EXPECT_TRUE(ReadBytes(made) == secret);

    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(edit)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 4u);
    WriteBytes(files[1].string(), ToneWave(44100, 3000));
    fs::remove(made);
    r = Run({"/C", "/K:" + key, "/I:" + edit, "/W:" + made, bank});
    ExpectQuiet(r);
    ASSERT_EQ(r.ExitCode, 0);
    const Bytes written = ReadBytes(made);
    EXPECT_EQ(std::search(written.begin(), written.end(), "FSB5", "FSB5" + 4), written.end())
        << "the new bank is stored in the clear";
    // The game's key opens it; one sample alone sounds different.
    TDecodeError error = TDecodeError::None;
    const TBankKey typed(key.begin(), key.end());
    std::unique_ptr<TSoundBank> before =
        TSoundBank::OpenFile(bank, kFirstBankInFile, error, {typed});
    std::unique_ptr<TSoundBank> after =
        TSoundBank::OpenFile(made, kFirstBankInFile, error, {typed});
    ASSERT_NE(after, nullptr) << DecodeErrorText(error);
    ASSERT_EQ(after->SubSounds().size(), 4u);
    size_t changed = 0;
    for (size_t i = 0; i < 4; ++i) {
      changed += after->SubSounds()[i].FrameCount != before->SubSounds()[i].FrameCount;
    }
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(after->SubSounds()[1].FrameCount, 3000u);
  }
}

// With /R, each bank below the folder takes the edits in the same sub-folder of /I, and its new
// file goes to the same path below /W: banks without edits come out as they were, and a file
// that no bank of its folder names is logged as ignored once.
TEST_F(ConsoleRun, ReplacesSamplesThroughAFolderTree) {
  const std::string game = Dir.File("game");
  fs::create_directories(game + "/sfx");
  Fsb5BankSpec top;
  top.Samples = {Fsb5Sample("one", 100, PatternBytes(200, 1)),
                 Fsb5Sample("two", 100, PatternBytes(200, 2))};
  Fsb5BankSpec sfx;
  sfx.Samples = {Fsb5Sample("three", 100, PatternBytes(200, 3)),
                 Fsb5Sample("four", 100, PatternBytes(200, 4))};
  WriteBytes(game + "/a.fsb", BuildFsb5(top));
  WriteBytes(game + "/sfx/b.fsb", BuildFsb5(sfx));
  WriteBytes(game + "/sfx/notes.txt", Bytes{'h', 'i'});  // no bank: no failure of the tree
  const std::string edit = Dir.File("edit");
  const std::string made = Dir.File("made");
  ExpectQuiet(Run({"/C", "/S", "/R", "/O:" + edit, game}));
  ASSERT_TRUE(fs::exists(edit + "/sfx/three.wav"));

  TRunResult r = Run({"/C", "/S", "/R", "/I:" + edit, "/W:" + made, game});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(ReadBytes(made + "/a.fsb") == BuildFsb5(top));
  EXPECT_TRUE(ReadBytes(made + "/sfx/b.fsb") == BuildFsb5(sfx));
  EXPECT_FALSE(fs::exists(made + "/sfx/notes.txt"));
  // A tree that holds no bank at all.
  fs::create_directories(Dir.File("docs"));
  WriteBytes(Dir.File("docs/readme.txt"), Bytes{'h', 'i'});
  EXPECT_EQ(Run({"/C", "/R", "/I:" + edit, "/W:" + Dir.File("nothing"), Dir.File("docs")}).ExitCode,
            exitNoBank);

  WriteBytes(edit + "/sfx/three.wav", ToneWave(44100, 300));
  WriteBytes(edit + "/sfx/stray.wav", ToneWave(44100, 30));
  // A folder of edits that the bank tree lacks (with one below it), and one whose folder of the
  // bank tree holds no bank (only a folder).
  fs::create_directories(edit + "/voices/deep");
  WriteBytes(edit + "/voices/deep/line.wav", ToneWave(44100, 30));
  fs::create_directories(game + "/music/deep");
  fs::create_directories(edit + "/music");
  WriteBytes(edit + "/music/theme.wav", ToneWave(44100, 30));
  fs::remove_all(made);
  const std::string log = Dir.File("tree.log");
  r = Run({"/C", "/S", "/R", "/I:" + edit, "/W:" + made, "/L:" + log, game});
  ExpectQuiet(r);
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_TRUE(ReadBytes(made + "/a.fsb") == BuildFsb5(top));
  const std::vector<Bytes> after = SampleData(ReadBytes(made + "/sfx/b.fsb"));
  const std::vector<Bytes> before = SampleData(BuildFsb5(sfx));
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0], before[0]);
  EXPECT_EQ(after[1], before[1]);
  const std::string text = Text(ReadBytes(log));
  EXPECT_NE(text.find("Sample 0 replaced  <-  three.wav"), std::string::npos) << text;
  // What no bank of its folder names is ignored, once each, after the tree: the stray file, the
  // file beside no bank, and the folder without a folder of banks (not what lies below it).
  std::vector<std::string> ignored;
  for (size_t at = text.find("Ignored  ->  "); at != std::string::npos;
       at = text.find("Ignored  ->  ", at + 1))
    ignored.push_back(text.substr(at, text.find('\r', at) - at));
  const std::vector<std::string> expected = {
      "Ignored  ->  " + edit + "/music/theme.wav  (no sample of the banks of its folder has this "
      "name)",
      "Ignored  ->  " + edit + "/sfx/stray.wav  (no sample of the banks of its folder has this "
      "name)",
      "Ignored  ->  " + edit + "/voices/  (no folder of the bank tree has this name)"};
  EXPECT_EQ(ignored, expected) << text;
  EXPECT_GT(text.find("Ignored  ->  "), text.find("Sample 0 replaced")) << text;

  // Without the folder of edits, no bank is written anew.
  fs::remove_all(made);
  r = Run({"/C", "/S", "/R", "/I:" + Dir.File("missing"), "/W:" + made, "/L:" + log, game});
  EXPECT_EQ(r.ExitCode, exitSampleNotWritten);
  EXPECT_FALSE(fs::exists(made + "/a.fsb"));
  EXPECT_NE(Text(ReadBytes(log)).find("The folder of replacements could not be found  ->  " +
                                      Dir.File("missing") + "/"),
            std::string::npos);
}

// --list on a real project without any display: one row per sample on standard output, each
// with its event, nothing else written; exit codes as a console run.
TEST_F(ConsoleRun, ListPrintsOneRowPerSample) {
  const std::string bank = std::string(HARVANE_CORPUS) + "/fmod-gdextension/Vehicles.bank";
  if (!fs::exists(bank)) GTEST_SKIP() << "no corpus";
  const TRunResult r = Run({"--list", bank});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Err, "");
  EXPECT_EQ(r.SettingsBefore, r.SettingsAfter);
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 19);
  EXPECT_NE(r.Out.find(bank + "\t13\tveh_car_engine_190E_01999\tVorbis\t48000\t1\t"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '/'),
            19 * (std::count(bank.begin(), bank.end(), '/') + 2));
  EXPECT_TRUE(fs::is_empty(Work()));

  const TRunResult missing = Run({"--list", "--json", bank, Dir.File("missing.bank")});
  EXPECT_EQ(missing.ExitCode, 2);
  EXPECT_EQ(std::count(missing.Out.begin(), missing.Out.end(), '\n'), 19);
  EXPECT_NE(missing.Err.find("missing.bank"), std::string::npos);
}
