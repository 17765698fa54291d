// Command line: option recognition, option effects and log lines, exit codes, and the console
// extraction driver run in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "reader/TextFormat.h"
#include "shell/CommandLine.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

// A window stand-in that records what the command line asks of it.
class TRecordingHost : public ICommandLineHost {
 public:
  // The path is recorded before the result is looked at, so a bank that failed to open still shows
  // in Opened, while a file that was never handed over does not.
  bool OpenBank(const std::string& path) override {
    Opened.push_back(path);
    return OpenResult;
  }
  void ShowIdleWindow() override { ++IdleShows; }
  std::vector<std::string> Opened;
  // WindowedFilesGoToTheHost sets this to false to bring out the "Failed to open file" line.
  bool OpenResult = true;
  // A windowed pass with no open bank is expected to leave 1 here, a console run 0.
  int IdleShows = 0;
};

// Keeps log order but drops indent, colour and flags, so tests that care about those look at the
// entries themselves.
std::vector<std::string> Texts(const THarvaneApp& app, uint8_t log) {
  std::vector<std::string> texts;
  for (const TLogEntry& line : app.Logs.Lines(log)) texts.push_back(line.Text);
  return texts;
}

// Copies the bytes one for one, so the "\r\n" line ends stay visible to the caller.
std::string LogText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Boom is sample 0 and Hit is sample 1. Their lengths and patterns differ, so a swapped sample
// shows up: Boom is logged as 16 bytes, and Hit must read back as PatternBytes(8, 2).
Bytes TwoSampleBank() {
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample("Boom", 8, PatternBytes(16, 1)));
  spec.Samples.push_back(Fsb4Sample("Hit", 4, PatternBytes(8, 2)));
  return BuildFsb4(spec);
}

// Runs the current directory inside a scratch folder for the relative paths of a console run.
class TInFolder {
 public:
  // Old is initialised before the body runs, so it holds the folder to return to. The current
  // directory belongs to the whole process, so users keep this object in a small block and make
  // their checks after it has ended.
  explicit TInFolder(const std::string& folder) : Old(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TInFolder() { std::filesystem::current_path(Old); }

 private:
  std::filesystem::path Old;
};

// googletest builds a new fixture for each test, so settings and logs never carry over between
// tests. They do carry over between two Run calls inside one test, which is why
// ExitCodeDescribesTheLastFile makes its own app for each case.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    SetThousandsSeparator(",");
    // Extraction without /O lands in the scratch folder. The folder itself is not created here, so
    // its absence after a run proves that nothing was extracted.
    App.Settings.ExtractionPath = Dir.File("default") + "/";
    // Needed before a bank is opened; tests that build their own THarvaneApp make the same call
    // first.
    BindReader(App, App.Logs);
  }
  // Returns the exit code. Settings and logs are App's own, so what the options changed can be
  // checked in App afterwards.
  int Run(const std::vector<std::string>& arguments) {
    return ProcessCommandLine(App, App.Settings, App.Logs, arguments, Host);
  }
  // Declared first and therefore destroyed last: it outlives App, whose reader may still have a
  // bank from this folder open.
  ScratchDir Dir;
  THarvaneApp App;
  TRecordingHost Host;
};

}  // namespace

// A leading slash can start an option or an absolute path, and these pairs fix the border. In
// "/O:/tmp/out" the second slash comes after the colon and it is an option; in "/tmp/x:y" it comes
// before the colon and it is a path. An unknown letter such as "/Q" still counts as an option, so
// that it can be reported as invalid.
TEST(CommandLineOptions, OptionOrFileName) {
  ScratchDir dir;
  // A real file named like the letter of the console option; its full path must still be taken as
  // a file name.
  const std::string existing = dir.File("C");
  WriteBytes(existing, {0});
  struct Case {
    std::string argument;
    bool option;
  };
  const Case cases[] = {
      {"/C", true},          {"/c", true},           {"-C", true},
      {"-O:out", true},      {"/O:/tmp/out", true},  {"/L:/var/log/x.log", true},
      {"/OxC:/Out", true},   {"/", false},           {"-", false},
      {"a.fsb", false},      {"/tmp/a.fsb", false},  {"/tmp/x:y", false},
      {existing, false},     {"", false},            {"/Q", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsOptionArgument(c.argument), c.option) << c.argument;

  EXPECT_TRUE(HasConsoleOption({"a.fsb", "/c"}));
  EXPECT_TRUE(HasConsoleOption({"-C"}));
  // Neither a path ending in "/c" nor a bare "c" may switch to console mode.
  EXPECT_FALSE(HasConsoleOption({"/tmp/c", "/V", "c"}));
  EXPECT_FALSE(HasConsoleOption({}));
}

TEST(CommandLineOptions, UsageTextNamesTheProgram) {
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(std::string(kUsageLines[0]).rfind("Harvane [/C] [/V[0|1]]", 0), 0u);
  EXPECT_EQ(std::string(kUsageLines[0]).find(".exe"), std::string::npos);
  EXPECT_EQ(std::string(kUsageLines[5]),
            "/L:logfile        Writes a log file of the \"Sound Bank\" and \"Extraction\" logs.");
}

// Relies on verbose mode being on in a new THarvaneApp, since parameter lines are expected from
// the first option on. The value of /O starts after one separator character, whatever it is:
// "/OxC:/Out" gives "C:/Out", and a bare "/O" gives an empty folder. "/Sx" neither enables
// scanning nor counts as invalid.
TEST_F(CommandLine, VerboseLinesOfOptions) {
  EXPECT_EQ(Run({"/Q", "/S", "/Sx", "/s1", "/OxC:/Out", "/O", "/L:run.log", "/V0", "/Q", "/V"}),
            0);
  const std::vector<std::string> expected = {
      "Command Line Parameters (10)",
      "Parameter 01:  /Q",
      "Invalid parameter",
      "Parameter 02:  /S",
      "Enabled scanning for sub-FSB-files",
      "Parameter 03:  /Sx",
      "Parameter 04:  /s1",
      "Enabled scanning for sub-FSB-files",
      "Parameter 05:  /OxC:/Out",
      "Output directory: C:/Out",
      "Parameter 06:  /O",
      "Output directory: ",
      "Parameter 07:  /L:run.log",
      "Log file: run.log",
      "Parameter 08:  /V0",
      // Verbose is off for /Q and /V: no parameter lines, no "Invalid parameter"; /V turns it
      // on before its own line.
      "Verbose logging mode has been enabled",
  };
  EXPECT_EQ(Texts(App, logSoundBank), expected);
  // The settings and the reader each hold this mode, so the final /V has to reach both.
  EXPECT_TRUE(App.Settings.VerboseMode);
  EXPECT_TRUE(App.Reader.Options().VerboseMode);
  const TLogEntry& first = App.Logs.Lines(logSoundBank)[0];
  EXPECT_EQ(first.Flags, logBold);
  // Entry 0 is the heading and entry 1 the line for /Q, so entry 2 is its "Invalid parameter".
  const TLogEntry& invalid = App.Logs.Lines(logSoundBank)[2];
  EXPECT_EQ(invalid.Indent, 2);
  EXPECT_EQ(invalid.Color, 0x0000FFu);
}

// /J takes a number of workers, or none for all cores; it adds no line of its own, so that logs
// do not depend on it. Anything else after /J is an invalid parameter.
TEST_F(CommandLine, WorkerOption) {
  // Three of the six are rejected: "/J:x" has no number, "/J:2x" has a letter after it and "/J3"
  // lacks the colon. The exit code stays 0, because a bad option is only logged.
  EXPECT_EQ(Run({"/J", "/J:0", "/j:3", "/J:x", "/J:2x", "/J3"}), 0);
  const std::vector<std::string> expected = {
      "Command Line Parameters (6)", "Parameter 01:  /J",  "Parameter 02:  /J:0",
      "Parameter 03:  /j:3",         "Parameter 04:  /J:x", "Invalid parameter",
      "Parameter 05:  /J:2x",        "Invalid parameter",   "Parameter 06:  /J3",
      "Invalid parameter",
  };
  EXPECT_EQ(Texts(App, logSoundBank), expected);
}

// The usage text is printed even with verbose mode off, while /Q adds no "Invalid parameter" line,
// so the log holds the usage lines and nothing else.
TEST_F(CommandLine, UsageAndQuietRun) {
  App.Settings.VerboseMode = false;
  EXPECT_EQ(Run({"/h", "/Q", "/V0"}), 0);
  const auto& lines = App.Logs.Lines(logSoundBank);
  // ASSERT and not EXPECT, because the loop below indexes lines by the size of kUsageLines.
  ASSERT_EQ(lines.size(), kUsageLines.size());
  for (size_t i = 0; i < kUsageLines.size(); ++i) {
    EXPECT_EQ(lines[i].Text, kUsageLines[i]);
    EXPECT_EQ(lines[i].Indent, i == 0 ? 0 : 1);
    EXPECT_EQ(lines[i].Color, 0x008000u);
  }
  EXPECT_FALSE(App.Reader.Options().VerboseMode);
  EXPECT_EQ(Host.IdleShows, 1);  // windowed pass without an open bank
}

TEST_F(CommandLine, WindowedFilesGoToTheHost) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  Host.OpenResult = false;
  App.Settings.VerboseMode = false;
  // Both files fail, but in different places: the host is asked for the bank and refuses, while
  // the missing file is reported without reaching the host.
  EXPECT_EQ(Run({bank, Dir.File("missing.fsb")}), 2);
  EXPECT_EQ(Host.Opened, std::vector<std::string>{bank});
  EXPECT_EQ(Texts(App, logSoundBank),
            (std::vector<std::string>{"Failed to open file  @  " + bank,
                                      "File could not be found  @  " + Dir.File("missing.fsb")}));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("default")));  // nothing extracted
  // Once for the whole pass, not once for each file that failed.
  EXPECT_EQ(Host.IdleShows, 1);

  // With /L each file's "Sound Bank" lines move into the log file, also without /C.
  App.Logs.ClearLog(logSoundBank);
  const std::string log = Dir.File("window.log");
  // VerboseMode and Host.OpenResult are still false from above, so the file gets the same two
  // error lines and no parameter lines.
  EXPECT_EQ(Run({"/L:" + log, bank, Dir.File("missing.fsb")}), 2);
  EXPECT_TRUE(App.Logs.Lines(logSoundBank).empty());
  const Bytes text = ReadBytes(log);
  // Each file's block is closed by an empty line, hence the doubled "\r\n".
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "Failed to open file  @  " + bank + "\r\n\r\nFile could not be found  @  " +
                Dir.File("missing.fsb") + "\r\n\r\n");
}

// The status is that of the last file, not the worst one: bank then missing file gives 2, missing
// file then bank gives 0. An option after the last file does not reset it, and /C works from any
// position.
TEST_F(CommandLine, ExitCodeDescribesTheLastFile) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  const std::string out = "/O:" + Dir.File("out");
  struct Case {
    std::vector<std::string> arguments;
    int status;
  };
  const Case cases[] = {
      {{"/C"}, 0},
      {{"/C", out, bank, Dir.File("missing.fsb")}, 2},
      {{"/C", out, Dir.File("missing.fsb"), bank}, 0},
      {{"/C", out, Dir.Path()}, 2},  // a folder is not a bank file
      {{"/C", out, Dir.File("missing.fsb"), "/V0"}, 2},
      {{bank, "/C"}, 0},
  };
  for (const Case& c : cases) {
    // A new app and host for each case, as /O, /V0 and console mode would otherwise carry over
    // into the next one.
    THarvaneApp app;
    BindReader(app, app.Logs);
    TRecordingHost host;
    EXPECT_EQ(ProcessCommandLine(app, app.Settings, app.Logs, c.arguments, host), c.status)
        << c.arguments.size();
    EXPECT_EQ(host.IdleShows, 0);
  }
}

TEST_F(CommandLine, ConsoleExtractsIntoNestedNewFolder) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  // None of the three levels exists yet, so the run has to create the whole chain.
  const std::string out = Dir.File("new/deeper/out");
  EXPECT_EQ(Run({"/C", "/O:" + out, "/L:" + Dir.File("log"), bank}), 0);
  EXPECT_TRUE(App.Logs.ConsoleMode);
  // A run must not return with log refreshing still held back.
  EXPECT_FALSE(App.Logs.SuspendLogRefresh);
  EXPECT_TRUE(std::filesystem::is_regular_file(out + "/Boom.wav"));
  EXPECT_TRUE(std::filesystem::is_regular_file(out + "/Hit.wav"));
  const std::string log = LogText(Dir.File("log"));
  EXPECT_NE(log.find("Opened file  @  " + bank), std::string::npos);
  // The size given is that of the sample data, 16 bytes for Boom in TwoSampleBank.
  EXPECT_NE(log.find("File successfully extracted  ->  " + out + "/Boom.wav  (16 bytes)"),
            std::string::npos);
  // In console mode the banks are read through App.Reader and the host is not asked.
  EXPECT_TRUE(Host.Opened.empty());
}

TEST_F(CommandLine, ConsoleRunWithoutLogFileKeepsNoLines) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  // /V and /? both produce lines, which makes this the strictest case: with no /L to take them,
  // they still must not pile up in the logs.
  EXPECT_EQ(Run({"/C", "/V", "/O:" + Dir.File("out"), bank, "/?"}), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(Dir.File("out/Boom.wav")));
  // A uint8_t would be streamed as a character, so the message converts it to int.
  for (uint8_t log : {logSoundBank, logSample, logExtraction})
    EXPECT_TRUE(App.Logs.Lines(log).empty()) << int{log};
}

TEST_F(CommandLine, FolderThatCannotBeCreatedFailsEverySample) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  // A regular file in place of a parent folder stops the creation of "blocker/out" for every user,
  // the superuser included, which a permission bit would not.
  WriteBytes(Dir.File("blocker"), {0});
  {
    TInFolder here(Dir.Path());
    // 13 reports that samples could not be written, as opposed to 2 for a bank that could not be
    // opened.
    EXPECT_EQ(Run({"/C", "/O:blocker/out", bank}), 13);
  }
  // Nothing lands anywhere else: only the bank, the blocking file and nothing new.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::recursive_directory_iterator(Dir.Path()))
    ++entries;
  // The fixture's "default" folder would be counted too, so falling back to it would also fail
  // here.
  EXPECT_EQ(entries, 2);
}

// The last /O wins: the bare one replaces "elsewhere" with an empty folder, which then stands for
// the current directory.
TEST_F(CommandLine, EmptyOutputFolderMeansCurrentFolder) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  // Kept apart from the folder of the bank, so that writing next to the bank instead would be
  // noticed.
  std::filesystem::create_directory(Dir.File("cwd"));
  {
    TInFolder here(Dir.File("cwd"));
    EXPECT_EQ(Run({"/C", "/O:elsewhere", "/O", bank}), 0);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(Dir.File("cwd/Boom.wav")));
  EXPECT_FALSE(std::filesystem::exists(Dir.File("cwd/elsewhere")));
}

TEST_F(CommandLine, ScanFindsEmbeddedBanksAndLogsEachPass) {
  // 100 bytes of something else, a bank, 3 bytes, a second bank; nothing at offset 0.
  Bytes file(100, 0xEE);
  const Bytes first = TwoSampleBank();
  file.insert(file.end(), first.begin(), first.end());
  file.insert(file.end(), {'x', 'y', 'z'});
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample("Inner", 2, PatternBytes(4, 3)));
  const Bytes second = BuildFsb4(spec);
  // Taken from the data, as it depends on the size BuildFsb4 gave the first bank; the first one
  // lies at 100, which is 0x64.
  const size_t secondAt = file.size();
  file.insert(file.end(), second.begin(), second.end());
  const std::string bank = Dir.File("big.dat");
  WriteBytes(bank, file);
  const std::string out = Dir.File("out");
  const std::string log = Dir.File("run.log");

  // The failed attempt at offset 0 does not spoil the exit code, since banks are found further on.
  EXPECT_EQ(Run({"/C", "/S", "/O:" + out, "/L:" + log, bank}), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(out + "/Boom.wav"));
  EXPECT_TRUE(std::filesystem::is_regular_file(out + "/Inner.wav"));

  const Bytes text = ReadBytes(log);
  const std::string content(text.begin(), text.end());
  EXPECT_NE(content.find("\tFailed to load any samples from offset 0x00000000\r\n"),
            std::string::npos);
  EXPECT_NE(content.find("Found Valid FSB Header @ Offset 0x00000064\r\n"), std::string::npos);
  // %.8zX pads to eight hex digits, the same form as 0x00000064 above.
  EXPECT_NE(content.find(Format("Found Valid FSB Header @ Offset 0x%.8zX\r\n", secondAt)),
            std::string::npos);
  // Logs were moved into the file pass by pass.
  EXPECT_TRUE(App.Logs.Lines(logSoundBank).empty());
  EXPECT_TRUE(App.Logs.Lines(logExtraction).empty());
}

TEST_F(CommandLine, ExtractSampleToFolderUsesOptions) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  // ASSERT, because the calls below need a loaded bank.
  ASSERT_TRUE(App.Reader.OpenFile(bank));
  ASSERT_TRUE(App.Reader.Load());

  // The result is the path written, or an empty string on failure. An empty folder argument means
  // Settings.ExtractionPath.
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""),
            Dir.File("default") + "/Boom.wav");
  App.Settings.AddFileExtension = false;
  App.Settings.AddWaveHeader = false;
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 1, Dir.File("plain")),
            Dir.File("plain") + "/Hit");
  // Without the wave header the file holds the bare sample data.
  EXPECT_EQ(ReadBytes(Dir.File("plain/Hit")), PatternBytes(8, 2));
  // Index 5 lies past the two samples and must give a failure, not a read out of range.
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 5, Dir.File("plain")), "");
}

namespace {

// A log view that counts the message boxes asked for.
class TBoxCounter : public ILogView {
 public:
  void RefreshLogView() override {}
  void LogLineAdded(uint8_t) override {}
  void LogCleared(uint8_t) override {}
  void SetPageCaption(int, const std::string&) override {}
  void ShowMessageBox(const std::string& text, TMessageBoxKind) override { Boxes.push_back(text); }
  std::vector<std::string> Boxes;
};

// Sets an environment variable for one test and puts the old value back.
class TEnvironment {
 public:
  // The old value is copied into Old before setenv, which may invalidate the pointer that getenv
  // returned.
  TEnvironment(const char* name, const std::string& value) : Name(name) {
    const char* old = std::getenv(name);
    Had = old != nullptr;
    if (Had) Old = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~TEnvironment() {
    if (Had)
      ::setenv(Name, Old.c_str(), 1);
    else
      ::unsetenv(Name);
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; the callers pass string
  // literals.
  const char* Name;
  // Tells a variable that was unset from one that was empty, so the destructor removes the former
  // instead of leaving it set to "".
  bool Had = false;
  std::string Old;
};

// Makes a folder belong to another user; false when this process may not (not the superuser).
bool GiveAway(const std::string& path) { return ::chown(path.c_str(), 65534, 65534) == 0; }

}  // namespace

TEST_F(CommandLine, FoldersOthersControlAreRefusedAndNothingIsWrittenThere) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  struct TCase {
    std::string Name;
    mode_t Mode;
    bool Foreign;
    std::string Refusal;  // empty: the folder is used
  };
  // Mode 01777 is accepted although others may write there: the sticky bit stops them from
  // removing or renaming files they do not own.
  const std::vector<TCase> cases = {
      {"open", 0777, false, "other users may write into the folder"},
      {"sticky", 01777, false, ""},
      {"foreign", 0755, true, "the folder belongs to another user"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string folder = Dir.File(c.Name);
    // The mode given at creation is cut by the umask, so the exact one is set afterwards with
    // chmod.
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), c.Mode);
    if (c.Foreign && !GiveAway(folder)) continue;  // needs the superuser
    // Lies outside the folder under test, so the refusal can be logged and the folder can still be
    // checked for emptiness.
    const std::string logFile = Dir.File(c.Name + ".log");
    EXPECT_EQ(Run({"/C", "/O:" + folder, "/L:" + logFile, bank}), c.Refusal.empty() ? 0 : 13);
    if (c.Refusal.empty()) {
      EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/Boom.wav"));
      continue;
    }
    // One line for the whole run; nothing written.
    const std::string log = LogText(logFile);
    const std::string line =
        "Refused to extract into the folder  ->  " + folder + "/  (" + c.Refusal + ")";
    EXPECT_NE(log.find(line), std::string::npos) << log;
    // First and last match at the same place mean one occurrence, although the bank has two
    // samples.
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
  }

  // In the window the refusal is an error line and shows one message box for a run of several
  // samples.
  THarvaneApp window;
  TBoxCounter view;
  window.Logs.View = &view;
  BindReader(window, window.Logs);
  ASSERT_TRUE(window.Reader.OpenFile(bank) && window.Reader.Load());
  // Shared by both calls: it carries the first refusal over, so the second sample fails without
  // another line or box.
  TExtractionRun run;
  // The "open" folder is still there from the loop, with mode 0777.
  EXPECT_EQ(ExtractSampleToFolder(window, window.Settings, window.Logs, 0, Dir.File("open"), &run),
            "");
  EXPECT_EQ(ExtractSampleToFolder(window, window.Settings, window.Logs, 1, Dir.File("open"), &run),
            "");
  EXPECT_EQ(view.Boxes.size(), 1u);
  ASSERT_EQ(window.Logs.Lines(logExtraction).size(), 1u);
  EXPECT_EQ(window.Logs.Lines(logExtraction)[0].Flags, logBold | logErrorBox);
  // view was declared after window and is destroyed first, so the pointer is cleared before it
  // dangles.
  window.Logs.View = nullptr;
}

TEST_F(CommandLine, DefaultExtractionFolderIsPrivate) {
  const std::string bank = Dir.File("a.fsb");
  WriteBytes(bank, TwoSampleBank());
  ASSERT_TRUE(App.Reader.OpenFile(bank) && App.Reader.Load());
  const std::string runtime = Dir.File("run");
  std::filesystem::create_directory(runtime);
  ::chmod(runtime.c_str(), 0700);
  std::filesystem::create_directory(Dir.File("tmp"));
  // Both variables point into the scratch folder, so the real runtime and temporary folders are
  // not touched.
  TEnvironment xdg("XDG_RUNTIME_DIR", runtime);
  TEnvironment tmp("TMPDIR", Dir.File("tmp"));
  // The path is emptied first, so that each call works it out again from the environment and the
  // folder modes of that moment.
  auto defaultFolder = [&] {
    App.Settings.ExtractionPath.clear();
    CompleteExtractionPath(App.Settings);
    return App.Settings.ExtractionPath;
  };
  // lstat looks at a link itself and not at its target; the mask drops the file type and keeps the
  // permission and special bits.
  auto mode = [](const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
  };

  // The runtime folder when it is ours and private, made 0700.
  EXPECT_EQ(defaultFolder(), runtime + "/Harvane/");
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""),
            runtime + "/Harvane/Boom.wav");
  EXPECT_EQ(mode(runtime + "/Harvane"), 0700u);

  // Else a folder of this user's in the temporary folder.
  ::chmod(runtime.c_str(), 0755);
  // The user id in the name keeps users apart who share one temporary folder.
  const std::string own =
      Dir.File("tmp/Harvane-" + std::to_string(static_cast<unsigned>(::getuid())));
  // With mode 0755 the runtime folder is no longer private, so the choice moves on to TMPDIR.
  EXPECT_EQ(defaultFolder(), own + "/");
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""), own + "/Boom.wav");
  EXPECT_EQ(mode(own), 0700u);

  // Whatever else stands at that name is refused and nothing is written: a link to a folder,
  // a folder others may enter, a folder of another user's.
  std::filesystem::remove_all(own);
  std::filesystem::create_directory(Dir.File("victim"));
  std::filesystem::create_directory_symlink(Dir.File("victim"), own);
  const std::string refusal = "Refused to extract into the folder  ->  " + own +
                              "/  (the folder is not a private folder of this user)";
  // Cleared so that the comparison below sees the lines of this one call only.
  App.Logs.ClearLog(logExtraction);
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""), "");
  EXPECT_EQ(Texts(App, logExtraction), std::vector<std::string>{refusal});
  EXPECT_TRUE(std::filesystem::is_empty(Dir.File("victim")));
  // Removes the link and leaves its target in place.
  std::filesystem::remove(own);
  std::filesystem::create_directory(own);
  ::chmod(own.c_str(), 0777);
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""), "");
  ::chmod(own.c_str(), 0700);
  // The mode is 0700 again, so the foreign owner is the only reason left for a refusal.
  if (GiveAway(own)) {
    EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""), "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(own));
}
