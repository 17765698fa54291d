// Console runs write only where they were told: never through a link or another user's folder
// planted below the output folder or the /W tree, never over a file the run reads, never into a
// folder it walks, and the log file only when it is a regular file.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>

#include "shell/CommandLine.h"
#include "shell/FolderRun.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
  std::map<std::string, Bytes> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.is_symlink())
      files[fs::relative(entry.path(), folder).string()] = ReadBytes(entry.path().string());
  return files;
}

std::string Text(const std::string& path) {
  const Bytes bytes = fs::exists(path) ? ReadBytes(path) : Bytes();
  return std::string(bytes.begin(), bytes.end());
}

Bytes Bank(const std::string& sample, uint8_t seed) {
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample(sample, 2, PatternBytes(8, seed)));
  return BuildFsb4(spec);
}

int RunConsole(const std::vector<std::string>& arguments, bool extensions = true) {
  THarvaneApp app;
  app.Settings.VerboseMode = false;
  app.Settings.AddFileExtension = extensions;
  BindReader(app, app.Logs);
  std::vector<std::string> all = {"/C"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  THeadlessHost host(app.Reader, app.Logs);
  return ProcessCommandLine(app, app.Settings, app.Logs, all, host);
}

class OutputSafety : public ::testing::Test {
 protected:
  std::string File(const std::string& name) const { return Dir.File(name); }
  ScratchDir Dir;
};

// Links planted at the first and second level of the /O tree, a level others may write into and
// a level of another user: the files for those folders are refused with a line, every other
// file is written, and nothing lands outside, on one thread or several. The same for the tree of
// new banks below /W.
TEST_F(OutputSafety, LinksAndForeignFoldersBelowTheRootAreRefused) {
  const std::string game = File("game");
  for (const char* folder : {"b", "d/e", "open", "foreign"}) fs::create_directories(game + "/" + folder);
  WriteBytes(game + "/a.fsb", Bank("a", 1));
  WriteBytes(game + "/b/b.fsb", Bank("b", 2));
  WriteBytes(game + "/d/e/e.fsb", Bank("e", 3));
  WriteBytes(game + "/open/o.fsb", Bank("o", 4));
  WriteBytes(game + "/foreign/f.fsb", Bank("f", 5));
  const std::string outside = File("outside");
  fs::create_directories(outside);
  const bool superuser = ::geteuid() == 0;

  for (const std::string workers : {"1", "2"}) {
    SCOPED_TRACE("/J:" + workers);
    const std::string out = File("out" + workers);
    fs::create_directories(out + "/d");
    fs::create_directories(out + "/open");
    fs::create_directories(out + "/foreign");
    fs::create_directory_symlink(outside, out + "/b");
    fs::create_directory_symlink(outside, out + "/d/e");
    ::chmod((out + "/open").c_str(), 0777);
    if (superuser) {
      ASSERT_EQ(::chown((out + "/foreign").c_str(), 65534, 65534), 0);
    }
    const std::string log = File("run" + workers + ".log");
    EXPECT_EQ(RunConsole({"/J:" + workers, "/R", "/L:" + log, "/O:" + out, game}), exitSampleNotWritten);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_empty(out + "/open"));
    EXPECT_TRUE(fs::exists(out + "/a.wav"));
    const std::string text = Text(log);
    for (const std::string& line :
         {"Refused to extract into the folder  ->  " + out + "/b/  (a symbolic link stands on the way at " + out + "/b)",
          "Refused to extract into the folder  ->  " + out + "/d/e/  (a symbolic link stands on the way at " + out + "/d/e)",
          "Refused to extract into the folder  ->  " + out + "/open/  (other users may write into the folder)"})
      EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    if (superuser) {
      EXPECT_TRUE(fs::is_empty(out + "/foreign"));
      EXPECT_NE(text.find("Refused to extract into the folder  ->  " + out +
                          "/foreign/  (the folder belongs to another user)"),
                std::string::npos);
    }
  }

  // New banks: the edits of b/ would go through the link to outside.
  fs::create_directories(File("edits/b"));
  WriteBytes(File("edits/b/unrelated.txt"), PatternBytes(4, 1));
  const std::string tree = File("newtree");
  fs::create_directories(tree);
  fs::create_directory_symlink(outside, tree + "/b");
  EXPECT_EQ(RunConsole({"/R", "/I:" + File("edits"), "/W:" + tree, game}), exitSampleNotWritten);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(fs::exists(tree + "/a.fsb"));
}

// The window's folder run walks its extraction folder the same way.
TEST_F(OutputSafety, FolderRunRefusesALinkInTheExtractionFolder) {
  fs::create_directories(File("game/b"));
  WriteBytes(File("game/a.fsb"), Bank("a", 1));
  WriteBytes(File("game/b/b.fsb"), Bank("b", 2));
  fs::create_directories(File("outside"));
  fs::create_directories(File("out"));
  fs::create_directory_symlink(File("outside"), File("out/b"));
  TFolderRunOptions options;
  options.Folder = File("game");
  options.OutputFolder = File("out");
  options.Workers = 2;
  std::string lines;
  std::atomic<bool> cancel = false;
  const TFolderRunResult result = RunFolderExtraction(options, cancel, nullptr,
                                                      [&](std::vector<TLogEntry> batch) {
                                                        for (const TLogEntry& line : batch)
                                                          lines += line.Text + "\n";
                                                      });
  EXPECT_EQ(result.ExitStatus, exitSampleNotWritten);
  EXPECT_TRUE(fs::is_empty(File("outside")));
  EXPECT_TRUE(fs::exists(File("out/a.wav")));
  EXPECT_NE(lines.find("Refused to extract into the folder  ->  " + File("out") +
                       "/b/  (a symbolic link stands on the way at " + File("out/b") + ")"),
            std::string::npos)
      << lines;
}

// What the run reads stays as it was, whatever the options name: each of these runs is refused
// before it writes anything, with a line in the log file where that is not the file refused.
TEST_F(OutputSafety, RunsThatWouldWriteWhatTheyReadAreRefused) {
  fs::create_directories(File("e"));
  WriteBytes(File("e/edit.wav"), PatternBytes(64, 9));
  WriteBytes(File("a.fsb"), Bank("a", 1));
  WriteBytes(File("b.fsb"), Bank("b", 2));
  fs::create_directories(File("tree/a"));
  WriteBytes(File("tree/a/x.fsb"), Bank("x", 3));
  WriteBytes(File("tree/x.fsb"), Bank("x", 4));
  WriteBytes(File("target.txt"), PatternBytes(10, 5));
  fs::create_symlink(File("target.txt"), File("link.log"));
  ASSERT_EQ(::mkfifo(File("fifo.log").c_str(), 0600), 0);
  // A shared folder open to all, a folder of another user, and another user's file in a shared
  // folder with the sticky bit (the superuser alone can make the last two).
  fs::create_directories(File("open"));
  ::chmod(File("open").c_str(), 0777);
  fs::create_directories(File("theirs"));
  fs::create_directories(File("sticky"));
  ::chmod(File("sticky").c_str(), 01777);
  WriteBytes(File("sticky/their.log"), PatternBytes(10, 6));
  const bool superuser = ::chown(File("theirs").c_str(), 65534, 65534) == 0 &&
                         ::chown(File("sticky/their.log").c_str(), 65534, 65534) == 0;
  const std::map<std::string, Bytes> before = FilesBelow(Dir.Path());

  const std::string edits = "/I:" + File("e");
  struct TCase {
    std::string Name;
    std::vector<std::string> Arguments;
    std::string Line;  // in the log file, when it has one
  };
  const std::string log = "/L:" + File("run.log");
  const std::vector<TCase> cases = {
      {"new bank is a later input", {log, edits, "/W:" + File("b.fsb"), File("a.fsb"), File("b.fsb")},
       "Refused to write the new bank  ->  " + File("b.fsb") + "  (it is a file this run reads)"},
      {"new tree inside the tree", {log, "/R", edits, "/W:" + File("tree/a"), File("tree")},
       "Refused to write the new bank  ->  " + File("tree/a") +
           "  (it would lie inside a folder this run reads)"},
      {"new bank in the edits", {log, edits, "/W:" + File("e/edit.wav"), File("a.fsb")},
       "Refused to write the new bank  ->  " + File("e/edit.wav") + "  (it is a file this run reads)"},
      {"new file beside the edits", {log, edits, "/W:" + File("e/new.fsb"), File("a.fsb")},
       "Refused to write the new bank  ->  " + File("e/new.fsb") +
           "  (it would lie inside a folder this run reads)"},
      {"log is the bank", {"/L:" + File("a.fsb"), File("a.fsb")}, ""},
      {"log is the new bank", {"/L:" + File("new.fsb"), edits, "/W:" + File("new.fsb"), File("a.fsb")}, ""},
      {"log through a link", {"/L:" + File("link.log"), File("a.fsb")}, ""},
      {"log is a pipe", {"/L:" + File("fifo.log"), File("a.fsb")}, ""},
      {"log in a folder open to all", {"/L:" + File("open/run.log"), File("a.fsb")}, ""},
      {"output inside the tree", {log, "/R", "/O:" + File("tree/out"), File("tree")},
       "Refused to extract into the folder  ->  " + File("tree/out") +
           "  (it lies inside a folder this run reads: name another with /O)"},
  };
  std::vector<TCase> all = cases;
  if (superuser) {
    all.push_back({"log in a folder of another user", {"/L:" + File("theirs/run.log"), File("a.fsb")}, ""});
    all.push_back({"log of another user", {"/L:" + File("sticky/their.log"), File("a.fsb")}, ""});
  }
  for (const TCase& c : all) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> arguments = c.Arguments;
    arguments.insert(arguments.begin(), "/O:" + File("out"));
    EXPECT_EQ(RunConsole(arguments), exitSampleNotWritten);
    std::map<std::string, Bytes> after = FilesBelow(Dir.Path());
    const std::string text = Text(File("run.log"));
    after.erase("run.log");
    EXPECT_TRUE(after == before);
    EXPECT_FALSE(fs::exists(File("new.fsb")));
    EXPECT_FALSE(fs::exists(File("out")));
    if (!c.Line.empty()) {
      EXPECT_NE(text.find(c.Line), std::string::npos) << text;
    }
    fs::remove(File("run.log"));
  }
}

// A sample named like an input (extracted without extensions into the folder that holds it)
// or like the log file is not written over it; the rest of the run goes on.
TEST_F(OutputSafety, ExtractedFilesNeverReplaceAnInput) {
  const std::string out = File("out");
  fs::create_directories(out);
  Fsb4BankSpec spec;
  spec.Samples.push_back(Fsb4Sample("b.fsb", 2, PatternBytes(8, 1)));
  spec.Samples.push_back(Fsb4Sample("run.log", 2, PatternBytes(8, 2)));
  spec.Samples.push_back(Fsb4Sample("fine", 2, PatternBytes(8, 3)));
  WriteBytes(out + "/a.fsb", BuildFsb4(spec));
  const Bytes second = Bank("c", 4);
  WriteBytes(out + "/b.fsb", second);
  EXPECT_EQ(RunConsole({"/L:" + out + "/run.log", "/O:" + out, out + "/a.fsb", out + "/b.fsb"}, false),
            exitAllWritten);
  EXPECT_TRUE(ReadBytes(out + "/b.fsb") == second);
  EXPECT_TRUE(fs::exists(out + "/fine"));
  EXPECT_TRUE(fs::exists(out + "/c"));
  const std::string text = Text(out + "/run.log");
  for (const char* name : {"/b.fsb", "/run.log"})
    EXPECT_NE(text.find("Failed to create the extracted file  ->  " + out + name +
                        "  (that name leads to a file this run reads)"),
              std::string::npos)
        << text;
}

}  // namespace
