// Console runs on several worker threads against the same run on one: the files written, their
// names and " (k)" tags, the log file and the exit status are the same byte for byte; and the
// folder run of the window, which shares the driver, stops when cancelled.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <set>

#include "reader/OutputTree.h"
#include "reader/TextFormat.h"
#include "shell/CommandLine.h"
#include "shell/FolderRun.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioProjectWriter.h"

namespace {

namespace fs = std::filesystem;

const std::string kCorpus = HARVANE_CORPUS;

struct TRunOutput {
  int Exit = -1;
  std::map<std::string, Bytes> Files;  // relative path -> bytes
  std::set<std::string> Folders;       // relative paths, empty ones included
  std::string Log;
};

std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path().string());
  return files;
}

std::set<std::string> FoldersBelow(const std::string& folder) {
  std::set<std::string> folders;
  if (!fs::exists(folder)) return folders;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_directory() && !entry.is_symlink())
      folders.insert(fs::relative(entry.path(), folder).string());
  return folders;
}

// The folders that hold the files, up to the top.
std::set<std::string> FoldersOf(const std::map<std::string, Bytes>& files) {
  std::set<std::string> folders;
  for (const auto& [name, bytes] : files)
    for (fs::path at = fs::path(name).parent_path(); !at.empty(); at = at.parent_path())
      folders.insert(at.string());
  return folders;
}

// Names of the workers' staging folders left anywhere below folder.
std::vector<std::string> StagingLeft(const std::string& folder) {
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().filename().string().rfind(".harvane-", 0) == 0)
      left.push_back(entry.path().string());
  return left;
}

// The first line where two logs differ, or nothing.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t from = 0;
  for (;;) {
    const size_t endA = a.find('\n', from);
    const size_t endB = b.find('\n', from);
    const std::string lineA = a.substr(from, endA == std::string::npos ? endA : endA - from);
    const std::string lineB = b.substr(from, endB == std::string::npos ? endB : endB - from);
    if (lineA != lineB) return "\"" + lineA + "\" against \"" + lineB + "\"";
    if (endA == std::string::npos || endB == std::string::npos) return std::string();
    from = endA + 1;
  }
}

std::vector<std::string> Names(const std::map<std::string, Bytes>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// A run with workers wrote what the run on one thread wrote: exit status, files byte for byte,
// folders and log.
void ExpectSameRun(const TRunOutput& many, const TRunOutput& one) {
  EXPECT_EQ(many.Exit, one.Exit);
  EXPECT_EQ(Names(many.Files), Names(one.Files));
  EXPECT_TRUE(many.Files == one.Files);
  EXPECT_EQ(many.Folders, one.Folders);
  EXPECT_EQ(FirstDifference(many.Log, one.Log), "");
  EXPECT_TRUE(many.Log == one.Log);
}

// One console run in this process. The settings start quiet and /V1 follows /J, so that the
// echo of the command line (which names /J) stays out of the log.
TRunOutput RunConsole(const std::vector<std::string>& options, const std::string& out,
                      const std::string& log, const std::vector<std::string>& files,
                      bool extensions = true) {
  THarvaneApp app;
  app.Settings.VerboseMode = false;
  app.Settings.AddFileExtension = extensions;
  BindReader(app, app.Logs);
  std::vector<std::string> arguments = {"/C"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  for (const std::string& more : {std::string("/V1"), "/L:" + log, "/O:" + out})
    arguments.push_back(more);
  arguments.insert(arguments.end(), files.begin(), files.end());
  THeadlessHost host(app.Reader, app.Logs);
  TRunOutput output;
  output.Exit = ProcessCommandLine(app, app.Settings, app.Logs, arguments, host);
  output.Files = FilesBelow(out);
  output.Folders = FoldersBelow(out);
  const Bytes logBytes = fs::exists(log) ? ReadBytes(log) : Bytes();
  output.Log.assign(logBytes.begin(), logBytes.end());
  // The output folder's own name aside, runs into different folders log the same.
  for (size_t at; (at = output.Log.find(out)) != std::string::npos;)
    output.Log.replace(at, out.size(), "<out>");
  return output;
}

Bytes Bank(const std::string& sample) {
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample(sample, 2, PatternBytes(8, 1)));
  return BuildFsb4(spec);
}

// A game folder: the corpus banks twice in one folder (under their own names and as copies, so
// their samples collide), in a folder of their own, a bank made here whose unnamed samples are
// named after the file, banks whose names collide across files (and "a/b" with "a_b"), a file
// with two banks inside for /S, a file without any bank, and a bank with a sample of no data.
class ParallelRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the program does at its start, before any worker formats a number.
    SetThousandsSeparator(",");
    const std::string game = Game();
    fs::create_directories(game + "/sfx");
    fs::create_directories(game + "/music/deep");
    fs::create_directories(game + "/made");
    if (fs::exists(kCorpus)) {
      for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || (entry.path().extension() != ".fsb" &&
                                         entry.path().extension() != ".bank"))
          continue;
        // The large bank once, the rest twice over.
        fs::copy_file(entry.path(), game + "/sfx/" + name);
        if (entry.file_size() < 1000000) {
          fs::copy_file(entry.path(), game + "/sfx/copy_" + name);
          fs::copy_file(entry.path(), game + "/music/deep/" + name);
        }
      }
    }
    Fsb5BankSpec unnamed;
    unnamed.WriteNames = false;
    unnamed.Samples.push_back(Fsb5Sample("", 2, PatternBytes(4, 1)));
    unnamed.Samples.push_back(Fsb5Sample("", 3, PatternBytes(6, 2)));
    const Bytes unnamedBank = BuildFsb5(unnamed);
    WriteBytes(game + "/made/music.fsb", unnamedBank);
    Bytes resource = PatternBytes(100, 9);
    resource.insert(resource.end(), unnamedBank.begin(), unnamedBank.end());
    resource.insert(resource.end(), unnamedBank.begin(), unnamedBank.end());
    WriteBytes(game + "/made/music.resource", resource);
    Fsb4BankSpec first;
    first.Samples.push_back(Fsb4Sample("a/b", 2, PatternBytes(4, 5)));
    first.Samples.push_back(Fsb4Sample("a_b", 2, PatternBytes(4, 6)));
    first.Samples.push_back(Fsb4Sample("empty", 0, Bytes()));
    WriteBytes(game + "/made/first.fsb", BuildFsb4(first));
    Fsb4BankSpec other;
    other.Samples.push_back(Fsb4Sample("a_b", 2, PatternBytes(4, 7)));
    WriteBytes(game + "/made/other.fsb", BuildFsb4(other));
    WriteBytes(game + "/made/readme.txt", PatternBytes(300, 4));
    // A bank large enough to start before the files ahead of it, with names that collide with
    // the banks beside it.
    Fsb4BankSpec big;
    for (int i = 0; i < 48; ++i)
      big.Samples.push_back(Fsb4Sample(i % 2 ? "a_b" : "music_" + std::to_string(i % 5), 2,
                                       PatternBytes(64 * 1024, static_cast<uint8_t>(i))));
    WriteBytes(game + "/made/big.fsb", BuildFsb4(big));
    // Named twice over: on the command line and below the folder.
    WriteBytes(Dir.File("loose.fsb"), BuildFsb4(other));
  }
  std::string Game() const { return Dir.File("game"); }

  TRunOutput Run(const std::string& workers, bool decode) {
    const std::string name = "j" + workers + (decode ? "d" : "");
    return RunConsole({"/J:" + workers, "/S", decode ? "/D" : "/D0", "/R"}, Dir.File(name),
                      Dir.File(name + ".log"), {Dir.File("loose.fsb"), Game(), Dir.File("loose.fsb")});
  }

  ScratchDir Dir;
};

TEST_F(ParallelRun, WorkersWriteWhatOneThreadWrites) {
  for (const bool decode : {false, true}) {
    SCOPED_TRACE(decode ? "with /D" : "without /D");
    const TRunOutput one = Run("1", decode);
    ASSERT_GT(one.Files.size(), 20u);
    // The run met collisions, a file without any bank and a sample it could not write.
    EXPECT_TRUE(one.Files.contains("made/a_b (3).wav"));
    EXPECT_NE(one.Log.find("tagged (2)"), std::string::npos);
    EXPECT_NE(one.Log.find("readme.txt"), std::string::npos);
    // No folder without a file: one is made when a sample is written there.
    EXPECT_EQ(one.Folders, FoldersOf(one.Files));
    for (const std::string workers : {"2", "3"}) {
      SCOPED_TRACE("/J:" + workers);
      ExpectSameRun(Run(workers, decode), one);
    }
  }
  // The workers' staging folders are gone.
  EXPECT_EQ(StagingLeft(Dir.Path()), std::vector<std::string>());
}

// Output folders are walked once for a run, not once for each file put there: on one thread by
// the pass; with workers once more for each file, as the worker plans its folder.
TEST_F(ParallelRun, EachOutputFolderIsWalkedOncePerRun) {
  const std::string tree = Dir.File("many");
  Fsb4BankSpec spec;
  for (int i = 0; i < 40; ++i)
    spec.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 2, PatternBytes(8, 1)));
  for (const char* folder : {"a", "b"}) {
    fs::create_directories(tree + "/" + folder);
    WriteBytes(tree + "/" + folder + "/bank.fsb", BuildFsb4(spec));
  }
  for (const auto& [workers, most] : {std::pair{"1", 2u}, std::pair{"2", 4u}}) {
    SCOPED_TRACE(std::string("/J:") + workers);
    const uint64_t walks = OutputFolderWalks();
    const std::string out = Dir.File(std::string("out") + workers);
    const TRunOutput run = RunConsole({std::string("/J:") + workers, "/R"}, out,
                                      out + ".log", {tree});
    EXPECT_EQ(run.Exit, exitAllWritten);
    EXPECT_EQ(run.Files.size(), 80u);
    EXPECT_LE(OutputFolderWalks() - walks, most);
  }
}

// A sample written without an extension under the name of a folder the run mirrors: "a.fsb"
// holds a sample "sfx" and the tree has "sfx/b.fsb" (its folder follows the file), while "z.fsb"
// holds a sample "deep" and the folder "deep/" comes first. Whichever a worker reaches first,
// the run writes what one thread writes: the file where it comes first, and the other's samples
// fail, with the same lines and exit status.
TEST_F(ParallelRun, SampleNamedLikeAMirroredFolder) {
  const std::string tree = Dir.File("named");
  fs::create_directories(tree + "/sfx");
  fs::create_directories(tree + "/deep");
  // Many samples before "sfx": the worker on "sfx/b.fsb" is done long before this one.
  Fsb4BankSpec a;
  for (int i = 0; i < 300; ++i)
    a.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 2, PatternBytes(64, static_cast<uint8_t>(i))));
  a.Samples.push_back(Fsb4Sample("sfx", 2, PatternBytes(8, 1)));
  WriteBytes(tree + "/a.fsb", BuildFsb4(a));
  Fsb4BankSpec b;
  b.Samples.push_back(Fsb4Sample("x", 2, PatternBytes(8, 2)));
  WriteBytes(tree + "/sfx/b.fsb", BuildFsb4(b));
  WriteBytes(tree + "/deep/c.fsb", BuildFsb4(b));
  Fsb4BankSpec z;
  z.Samples.push_back(Fsb4Sample("deep", 2, PatternBytes(8, 3)));
  WriteBytes(tree + "/z.fsb", BuildFsb4(z));

  auto run = [&](const std::string& workers, int round) {
    const std::string name = "named" + workers + "-" + std::to_string(round);
    return RunConsole({"/J:" + workers, "/R"}, Dir.File(name), Dir.File(name + ".log"), {tree},
                      false);
  };
  const TRunOutput one = run("1", 0);
  EXPECT_EQ(one.Exit, exitSampleNotWritten);
  ASSERT_TRUE(one.Files.contains("sfx"));
  EXPECT_TRUE(one.Files.contains("deep/x"));
  EXPECT_FALSE(one.Files.contains("deep"));
  EXPECT_NE(one.Log.find("Failed to create the extracted file  ->  <out>/sfx/x"),
            std::string::npos);
  EXPECT_NE(one.Log.find("Failed to create the extracted file  ->  <out>/deep  "),
            std::string::npos);
  for (int round = 0; round < 3; ++round) {
    for (const std::string workers : {"2", "3"}) {
      SCOPED_TRACE("/J:" + workers + ", round " + std::to_string(round));
      ExpectSameRun(run(workers, round), one);
    }
  }
  EXPECT_EQ(StagingLeft(Dir.Path()), std::vector<std::string>());
}

// Under /N a Studio project's event folders name the files: a bank in a folder of the tree named
// like an event collides with that event's samples, and samples no event plays (a copy of the
// bank that the project does not name, a bank of its own) collide in the output folder.
TEST_F(ParallelRun, EventFoldersCollideAlike) {
  const std::string tree = Dir.File("studio");
  WriteCarsProject(tree, true);
  fs::copy_file(tree + "/Cars.bank", tree + "/More.bank");
  WriteBytes(tree + "/plain.fsb", Bank("d"));
  fs::create_directories(tree + "/Cars/Engine");
  WriteBytes(tree + "/Cars/Engine/x.fsb", Bank("a"));
  auto run = [&](const std::string& workers) {
    const std::string name = "studio" + workers;
    return RunConsole({"/J:" + workers, "/S", "/N", "/R"}, Dir.File(name),
                      Dir.File(name + ".log"), {tree});
  };
  const TRunOutput one = run("1");
  EXPECT_EQ(one.Exit, exitAllWritten);
  for (const std::string name :
       {"Cars/Engine/a.wav", "Cars/Engine/a (2).wav", "Shared/Beep/c.wav", "a.wav", "d (3).wav"})
    EXPECT_TRUE(one.Files.contains(name)) << name;
  EXPECT_NE(one.Log.find("tagged (3)"), std::string::npos);
  for (const std::string workers : {"2", "3"}) {
    SCOPED_TRACE("/J:" + workers);
    ExpectSameRun(run(workers), one);
  }
}

// The last file decides the exit status, as on one thread: a file without any bank last.
TEST_F(ParallelRun, LastFileDecidesTheExitStatus) {
  for (const std::string workers : {"1", "2"}) {
    const TRunOutput run =
        RunConsole({"/J:" + workers}, Dir.File("out" + workers), Dir.File("x" + workers + ".log"),
                   {Dir.File("loose.fsb"), Game() + "/made/readme.txt"});
    EXPECT_EQ(run.Exit, exitNoBank) << workers;
  }
}

// A folder of /R counts as one file named: files that are not banks are no failure of the tree
// (14 only when none held a bank), any file that failed makes it 13, wherever it comes.
TEST_F(ParallelRun, FolderExitStatus) {
  Fsb4BankSpec blocked;
  blocked.Samples.push_back(Fsb4Sample("blocked", 2, PatternBytes(4, 1)));
  struct TCase {
    std::string Name;
    std::vector<std::pair<std::string, Bytes>> Files;
    int Exit;
  };
  const std::vector<TCase> cases = {
      {"bank, then a texture", {{"a.fsb", Bank("a")}, {"z.dds", PatternBytes(300, 2)}}, exitAllWritten},
      {"textures only", {{"a.dds", PatternBytes(300, 2)}, {"b.txt", PatternBytes(30, 3)}}, exitNoBank},
      {"empty", {}, exitNoBank},
      {"a failed bank first", {{"a.fsb", BuildFsb4(blocked)}, {"b.fsb", Bank("b")}, {"z.dds", PatternBytes(300, 2)}},
       exitSampleNotWritten},
  };
  for (const TCase& c : cases) {
    for (const std::string workers : {"1", "2"}) {
      SCOPED_TRACE(c.Name + ", /J:" + workers);
      const std::string tree = Dir.File("status/" + c.Name);
      fs::create_directories(tree);
      for (const auto& [name, bytes] : c.Files) WriteBytes(tree + "/" + name, bytes);
      const std::string out = Dir.File("status-out/" + c.Name + workers);
      // A folder where the sample's file should go makes it fail.
      fs::create_directories(out + "/blocked.wav");
      const TRunOutput run =
          RunConsole({"/J:" + workers, "/R"}, out, out + ".log", {tree});
      EXPECT_EQ(run.Exit, c.Exit);
    }
  }
}

// An output folder inside a folder the run walks would mix what it writes with what it reads:
// the run is refused before anything is written, on one thread or several.
TEST_F(ParallelRun, OutputInsideAWalkedFolderIsRefused) {
  const std::string out = Dir.File("out");
  fs::create_directories(out);
  fs::copy_file(Dir.File("loose.fsb"), out + "/a_b.fsb");
  for (const std::string workers : {"1", "2"}) {
    const TRunOutput run = RunConsole({"/J:" + workers, "/R"}, out, Dir.File("in.log"),
                                      {Dir.File("loose.fsb"), out});
    EXPECT_EQ(run.Exit, exitSampleNotWritten);
    EXPECT_EQ(Names(run.Files), std::vector<std::string>{"a_b.fsb"});
    EXPECT_NE(run.Log.find("Refused to extract into the folder  ->  <out>  (it lies inside a "
                           "folder this run reads: name another with /O)"),
              std::string::npos)
        << run.Log;
  }
}

// What stands at a final name before the run (a read-only file, a folder) makes the reader
// refuse the name on one thread; a worker's file, written under a temporary name, is then made
// again on the run's own thread, so the refusal and the log are the same.
TEST_F(ParallelRun, FinalNamesTheReaderRefuses) {
  std::map<std::string, TRunOutput> runs;
  for (const std::string workers : {"1", "2"}) {
    const std::string out = Dir.File("out" + workers);
    fs::create_directories(out + "/a_b.wav");
    WriteBytes(out + "/music_0.wav", PatternBytes(3, 1));
    fs::permissions(out + "/music_0.wav", fs::perms::owner_read | fs::perms::group_read);
    runs[workers] = RunConsole({"/J:" + workers, "/R"}, out, out + ".log",
                               {Game() + "/made"});
  }
  EXPECT_EQ(runs["2"].Exit, runs["1"].Exit);
  EXPECT_TRUE(runs["2"].Files == runs["1"].Files);
  EXPECT_EQ(FirstDifference(runs["2"].Log, runs["1"].Log), "");
  EXPECT_NE(runs["1"].Log.find("Failed to create the extracted file  ->  <out>/a_b.wav"),
            std::string::npos);
  EXPECT_NE(runs["1"].Log.find("Failed to create the extracted file  ->  <out>/music_0.wav"),
            std::string::npos);
}

TFolderRunOptions FolderOptions(const std::string& folder, const std::string& out) {
  TFolderRunOptions options;
  options.Folder = folder;
  options.OutputFolder = out;
  options.Workers = 2;
  options.ScanSubBanks = true;
  return options;
}

// The folder run writes what the console's /R run writes, and hands on the same log lines.
TEST_F(ParallelRun, FolderRunIsTheConsoleRun) {
  const TRunOutput console = RunConsole({"/J:1", "/S", "/R"}, Dir.File("console"),
                                        Dir.File("console.log"), {Game()});
  std::atomic<bool> cancel = false;
  std::vector<TFolderRunProgress> reports;
  std::string lines;
  TFolderRunOptions options = FolderOptions(Game(), Dir.File("window"));
  options.Settings.VerboseMode = true;
  const TFolderRunResult result = RunFolderExtraction(
      options, cancel, [&](const TFolderRunProgress& p) { reports.push_back(p); },
      [&](std::vector<TLogEntry> batch) {
        for (const TLogEntry& line : batch) lines += line.Text + "\n";
      });
  EXPECT_EQ(result.ExitStatus, console.Exit);
  EXPECT_FALSE(result.Cancelled);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().FilesDone, reports.back().FilesTotal);
  EXPECT_EQ(result.FilesDone, result.FilesTotal);
  EXPECT_GE(result.FilesFailed, 1u);  // readme.txt
  EXPECT_EQ(result.Written, console.Files.size());
  EXPECT_TRUE(FilesBelow(Dir.File("window")) == console.Files);
  // The banks the run counts are those whose header lines it logged.
  size_t headers = 0;
  for (size_t at = 0; (at = lines.find("FileID is <", at)) != std::string::npos; ++at)
    headers += at == 0 || lines[at - 1] == '\n';
  EXPECT_GT(headers, 10u);
  EXPECT_EQ(result.BanksFound, headers);
  // The same lines from the first file on (the console's start echoes its options), without
  // the console's tabs and blank lines.
  std::string consoleLines;
  size_t from = 0;
  for (size_t end; (end = console.Log.find("\r\n", from)) != std::string::npos; from = end + 2) {
    std::string line = console.Log.substr(from, end - from);
    line.erase(0, line.find_first_not_of('\t'));
    if (!line.empty()) consoleLines += line + "\n";
  }
  std::string windowLines = lines;
  consoleLines.erase(0, consoleLines.find("Opened file  @  "));
  for (size_t at; (at = windowLines.find(Dir.File("window"))) != std::string::npos;)
    windowLines.replace(at, Dir.File("window").size(), "<out>");
  EXPECT_EQ(FirstDifference(windowLines, consoleLines), "");
}

// Cancelled after the first file: nothing more is written, and no temporary file of a worker
// is left behind; cancelled before the start: nothing at all.
TEST_F(ParallelRun, FolderRunStopsWhenCancelled) {
  std::atomic<bool> cancel = false;
  std::string firstFile;
  const TFolderRunResult result = RunFolderExtraction(
      FolderOptions(Game(), Dir.File("out")), cancel,
      [&](const TFolderRunProgress& p) {
        if (firstFile.empty()) firstFile = p.File;
        cancel = true;
      },
      nullptr);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.FilesDone, 1u);
  EXPECT_GT(result.FilesTotal, 10u);
  ASSERT_FALSE(firstFile.empty());
  const std::map<std::string, Bytes> written = FilesBelow(Dir.File("out"));
  // No folder was made for a file that was not put in place, and nothing of the workers is left.
  EXPECT_EQ(FoldersBelow(Dir.File("out")), FoldersOf(written));
  EXPECT_EQ(StagingLeft(Dir.Path()), std::vector<std::string>());
  // Only the first file's samples: compare with that file alone.
  const TRunOutput alone = RunConsole({"/J:1", "/S"}, Dir.File("alone"), Dir.File("alone.log"),
                                      {firstFile});
  const std::string folder =
      fs::path(firstFile).parent_path().lexically_relative(Game()).string();
  std::map<std::string, Bytes> expected;
  for (const auto& [name, bytes] : alone.Files)
    expected[(folder == "." ? "" : folder + "/") + name] = bytes;
  EXPECT_EQ(Names(written), Names(expected));

  std::atomic<bool> early = true;
  const TFolderRunResult none =
      RunFolderExtraction(FolderOptions(Game(), Dir.File("none")), early, nullptr, nullptr);
  EXPECT_TRUE(none.Cancelled);
  EXPECT_EQ(none.FilesDone, 0u);
  EXPECT_FALSE(fs::exists(Dir.File("none")));
}

// Workers that ran ahead of a cancelled run leave nothing: while one works on a long first file,
// the other extracts the files of the folders after it, and none of those folders is made.
TEST_F(ParallelRun, CancelledRunMakesNoFolderAhead) {
  const std::string tree = Dir.File("ahead");
  Fsb4BankSpec slow;
  for (int i = 0; i < 2000; ++i)
    slow.Samples.push_back(Fsb4Sample("s" + std::to_string(i), 2, PatternBytes(16, 1)));
  fs::create_directories(tree + "/a");
  WriteBytes(tree + "/a/first.fsb", BuildFsb4(slow));
  Fsb4BankSpec quick;
  quick.Samples.push_back(Fsb4Sample("q", 2, PatternBytes(8, 2)));
  for (const char* folder : {"b", "c", "d", "e", "f", "g"}) {
    fs::create_directories(tree + "/" + folder);
    WriteBytes(tree + "/" + folder + "/quick.fsb", BuildFsb4(quick));
  }
  std::atomic<bool> cancel = false;
  TFolderRunOptions options = FolderOptions(tree, Dir.File("out"));
  options.ScanSubBanks = false;
  const TFolderRunResult result = RunFolderExtraction(
      options, cancel, [&](const TFolderRunProgress&) { cancel = true; }, nullptr);
  EXPECT_TRUE(result.Cancelled);
  EXPECT_EQ(result.FilesDone, 1u);
  EXPECT_EQ(result.Written, 2000u);
  EXPECT_EQ(FoldersBelow(Dir.File("out")), std::set<std::string>{"a"});
  EXPECT_EQ(StagingLeft(Dir.Path()), std::vector<std::string>());
}

}  // namespace
