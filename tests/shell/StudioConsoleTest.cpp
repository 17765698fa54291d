// Console runs over a Studio project: files named by event (/N), the events line of the verbose
// log (/V), edits put back from the event-named tree (/I with /N), and the --list rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "reader/BinaryFile.h"
#include "shell/BankListing.h"
#include "shell/BankOpen.h"
#include "shell/CommandLine.h"
#include "shell/EventExtraction.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioProjectWriter.h"
#include "tests/support/WaveFile.h"

namespace {

namespace fs = std::filesystem;

std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).string());
  return files;
}

class StudioConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    App.Settings.ExtractionPath = Dir.File("default") + "/";
    BindReader(App, App.Logs);
  }
  int Run(const std::vector<std::string>& arguments) {
    THeadlessHost host(App.Reader, App.Logs);
    return ProcessCommandLine(App, App.Settings, App.Logs, arguments, host);
  }
  std::string Project() const { return Dir.File("game"); }
  ScratchDir Dir;
  THarvaneApp App;
};

}  // namespace

// /N puts each sample into the folder of the event that plays it (directly, before a nested
// use); a sample no event plays stays in the output folder. Off by default.
TEST_F(StudioConsole, NamesFilesByEvent) {
  WriteCarsProject(Project(), true);
  const std::string out = Dir.File("out");
  ASSERT_EQ(Run({"/C", "/S", "/N", "/O:" + out, Project() + "/Cars.bank"}), 0);
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Cars/Engine/a.wav", "Cars/Engine/b.wav",
                                                    "Shared/Beep/c.wav", "d.wav"}));
  // The same on worker threads, with a second file of the project in the run.
  const std::string parallel = Dir.File("parallel");
  ASSERT_EQ(Run({"/C", "/J:2", "/S", "/N", "/O:" + parallel, Project() + "/Cars.bank",
                 Project() + "/Master.bank"}),
            0);
  EXPECT_EQ(FilesBelow(parallel), FilesBelow(out));
  const std::string flat = Dir.File("flat");
  ASSERT_EQ(Run({"/C", "/S", "/N0", "/O:" + flat, Project() + "/Cars.bank"}), 0);
  EXPECT_EQ(FilesBelow(flat), (std::set<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));
}

// Event folders below the private default folder: the default folder is made private first,
// as when files go into it directly, and stays usable for files put there later.
TEST_F(StudioConsole, EventFoldersKeepTheDefaultFolderPrivate) {
  WriteCarsProject(Project(), false);
  ASSERT_TRUE(OpenBankFile(App.Reader, App.Logs, Project() + "/Cars.bank"));
  App.Settings.PrivateExtractionPath = App.Settings.ExtractionPath;
  App.Settings.NameByEvent = true;
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 0, ""),
            Dir.File("default/Cars/Engine/a.wav"));
  EXPECT_EQ(fs::status(Dir.File("default")).permissions() & fs::perms::all, fs::perms::owner_all);
  App.Settings.NameByEvent = false;
  EXPECT_EQ(ExtractSampleToFolder(App, App.Settings, App.Logs, 1, ""), Dir.File("default/b.wav"));
}

// An event's samples come from every FSB of the open file, named by event with /N, while the
// reader keeps the FSB it holds; a cancelled run and an unknown event write nothing.
TEST_F(StudioConsole, EventSamplesFromEveryFsb) {
  WriteTwoFsbProject(Project());
  ASSERT_TRUE(OpenBankFile(App.Reader, App.Logs, Project() + "/Cars.bank"));
  const int64_t first = App.Reader.Offset();
  App.Settings.NameByEvent = true;
  const std::string out = Dir.File("out");
  const int32_t engine = 0;  // events go by path: "event:/Cars/Engine", "event:/Cars/Radio"
  EXPECT_EQ(EventSamplesInOpenFile(App, App.Logs, engine), 2u);
  std::atomic<bool> cancel{true};
  TExtractionRun run;
  EXPECT_EQ(ExtractEventSamples(App, App.Settings, App.Logs, engine, out, run, cancel, {}), 0u);
  cancel = false;
  EXPECT_EQ(ExtractEventSamples(App, App.Settings, App.Logs, 2, out, run, cancel, {}), 0u);
  std::vector<std::string> names;
  // The other FSB is read through the open file, and the project as read already names both.
  const uint64_t opensBefore = FilesOpenedForReading();
  EXPECT_EQ(
      ExtractEventSamples(App, App.Settings, App.Logs, engine, out, run, cancel,
                          [&names](size_t, const std::string& name) { names.push_back(name); }),
      2u);
  EXPECT_EQ(FilesOpenedForReading(), opensBefore);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "e"}));
  EXPECT_EQ(FilesBelow(out), (std::set<std::string>{"Cars/Engine/a.wav", "Cars/Engine/e.wav"}));
  EXPECT_EQ(App.Reader.Offset(), first);
  EXPECT_EQ(App.Reader.Samples().size(), 2u);
  EXPECT_EQ(App.Reader.Samples()[0].NameText(), "a");
}

// In parts, stopped after every sample (a window shows a box between two), the extraction
// writes the lines and files of one run, the other FSB loaded once.
TEST_F(StudioConsole, EventSamplesInPartsAsInOneRun) {
  WriteTwoFsbProject(Project());
  ASSERT_TRUE(OpenBankFile(App.Reader, App.Logs, Project() + "/Cars.bank"));
  App.Settings.NameByEvent = true;
  std::atomic<bool> cancel{false};
  auto texts = [this] {
    std::vector<std::string> lines;
    for (const TLogEntry& line : App.Logs.Lines(logExtraction)) lines.push_back(line.Text);
    App.Logs.ClearLog(logExtraction);
    return lines;
  };
  const std::string whole = Dir.File("whole");
  TExtractionRun wholeRun;
  texts();
  ASSERT_EQ(ExtractEventSamples(App, App.Settings, App.Logs, 0, whole, wholeRun, cancel, {}), 2u);
  const std::vector<std::string> wholeLines = texts();
  ASSERT_FALSE(wholeLines.empty());

  const std::string parts = Dir.File("parts");
  TExtractionRun partsRun;
  TEventExtractionState state;
  int calls = 0;
  while (!ContinueEventExtraction(App, App.Settings, App.Logs, 0, parts, partsRun, cancel, {},
                                  state, [] { return true; }))
    ++calls;
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(state.Written, 2u);
  std::vector<std::string> partsLines = texts();
  ASSERT_EQ(partsLines.size(), wholeLines.size());
  for (size_t i = 0; i < partsLines.size(); ++i) {
    std::string expected = wholeLines[i];
    for (size_t at; (at = expected.find(whole)) != std::string::npos;)
      expected.replace(at, whole.size(), parts);
    EXPECT_EQ(partsLines[i], expected);
  }
  EXPECT_EQ(FilesBelow(parts), FilesBelow(whole));
}

// /V: after each sample's lines, one line with its events; nested uses are marked.
TEST_F(StudioConsole, VerboseLogListsEachSamplesEvents) {
  WriteCarsProject(Project(), false);
  const std::string log = Dir.File("run.log");
  ASSERT_EQ(Run({"/C", "/V", "/O:" + Dir.File("out"), "/L:" + log, Project() + "/Cars.bank"}), 0);
  const Bytes bytes = ReadBytes(log);
  const std::string text(bytes.begin(), bytes.end());
  const size_t first = text.find("Sample[00]");
  const size_t engine = text.find("Events: event:/Cars/Engine");
  const size_t second = text.find("Sample[01]");
  ASSERT_NE(engine, std::string::npos) << text;
  EXPECT_LT(first, engine);
  EXPECT_LT(engine, second);
  EXPECT_NE(text.find("Events: event:/Cars/Horn (nested)  |  event:/Shared/Beep"),
            std::string::npos);
}

// A damaged string table is said once in the log of a run; the samples are still written, the
// events it could not name going by their GUIDs.
TEST_F(StudioConsole, DamagedStringTableIsLoggedOnce) {
  WriteCarsProject(Project(), false);
  Bytes strings = ReadBytes(Project() + "/Master.strings.bank");
  const std::string text(strings.begin(), strings.end());
  const size_t stdt = text.find("STDT");
  ASSERT_NE(stdt, std::string::npos);
  strings[stdt + 8] = 7;  // a table type no bank has
  WriteBytes(Project() + "/Master.strings.bank", strings);
  const std::string log = Dir.File("run.log");
  const std::string out = Dir.File("out");
  ASSERT_EQ(Run({"/C", "/N", "/O:" + out, "/L:" + log, Project() + "/Cars.bank"}), 0);
  const Bytes bytes = ReadBytes(log);
  const std::string logged(bytes.begin(), bytes.end());
  const size_t first = logged.find("Damaged Studio project data  ->  Master.strings.bank: chunk "
                                   "\"STDT\"");
  ASSERT_NE(first, std::string::npos) << logged;
  EXPECT_EQ(logged.find("Damaged Studio project data", first + 1), std::string::npos);
  EXPECT_EQ(FilesBelow(out).size(), 3u);
}

// Extract by event, edit one file in its event folder, put back with /N: that sample alone
// changes in the new bank; without /N the tree's files are not found.
TEST_F(StudioConsole, EditsInTheEventTreeGoBack) {
  WriteCarsProject(Project(), false);
  const std::string bank = Project() + "/Cars.bank";
  const std::string edit = Dir.File("edit");
  ASSERT_EQ(Run({"/C", "/N", "/O:" + edit, bank}), 0);
  WriteBytes(edit + "/Cars/Engine/b.wav", Pcm16Wave(RampPcm(16, 1), 1, 44100));
  const std::string made = Dir.File("new.bank");
  ASSERT_EQ(Run({"/C", "/N", "/I:" + edit, "/W:" + made, bank}), 0);
  ASSERT_TRUE(fs::exists(made));
  EXPECT_NE(ReadBytes(made), ReadBytes(bank));

  // The new bank read back: b holds the ramp, a and c their stored bytes.
  const std::string again = Dir.File("again");
  ASSERT_EQ(Run({"/C", "/N0", "/O:" + again, made}), 0);
  const std::string before = Dir.File("before");
  ASSERT_EQ(Run({"/C", "/N0", "/O:" + before, bank}), 0);
  EXPECT_EQ(ReadBytes(again + "/a.wav"), ReadBytes(before + "/a.wav"));
  EXPECT_EQ(ReadBytes(again + "/c.wav"), ReadBytes(before + "/c.wav"));
  EXPECT_NE(ReadBytes(again + "/b.wav"), ReadBytes(before + "/b.wav"));

  fs::remove(made);
  Run({"/C", "/I:" + edit, "/W:" + made, bank});
  EXPECT_EQ(ReadBytes(made), ReadBytes(bank));
}

// One row per sample with its events; JSON lines with --json; exit codes as a console run.
TEST(StudioListing, RowsAndExitCodes) {
  ScratchDir dir;
  const std::string project = dir.File("game");
  WriteCarsProject(project, true);
  const std::string bank = project + "/Cars.bank";
  auto list = [&](const std::vector<std::string>& arguments, int& status) {
    THarvaneApp app;
    BindReader(app, app.Logs);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    status = ListBanks(app, app.Settings, app.Logs, arguments, out, err);
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    text.resize(std::fread(text.data(), 1, text.size(), out));
    std::fclose(out);
    std::fclose(err);
    return text;
  };
  int status = -1;
  const std::string rows = list({"--list", bank}, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(rows.find(bank + "\t0\ta\tPCM\t44100\t1\t16\t-\tevent:/Cars/Engine\n"),
            std::string::npos)
      << rows;
  EXPECT_NE(rows.find("\t2\tc\tPCM\t44100\t1\t16\t-\tevent:/Cars/Horn | event:/Shared/Beep\n"),
            std::string::npos);
  EXPECT_NE(rows.find("@0x"), std::string::npos);  // the second FSB, by its offset

  const std::string json = list({"--list", "--json", bank}, status);
  EXPECT_NE(json.find("\"index\":1,\"name\":\"b\",\"codec\":\"PCM\",\"rate\":44100,"
                      "\"channels\":1,\"frames\":16,\"loop\":null,"
                      "\"events\":[\"event:/Cars/Engine\"],\"audio_table\":false}\n"),
            std::string::npos)
      << json;

  const std::string strings = project + "/Master.strings.bank";
  for (const auto& [arguments, code] :
       {std::pair{std::vector<std::string>{"--list", dir.File("missing.bank")}, 2},
        std::pair{std::vector<std::string>{"--list", dir.File("missing.bank"), bank}, 0},
        std::pair{std::vector<std::string>{"--list", strings}, 0},
        std::pair{std::vector<std::string>{"--list", project + "/../game"}, 2}}) {
    list(arguments, status);
    EXPECT_EQ(status, code) << arguments.back();
  }
  WriteBytes(dir.File("junk.bin"), PatternBytes(100, 3));
  list({"--list", dir.File("junk.bin")}, status);
  EXPECT_EQ(status, 14);

  EXPECT_EQ(JsonString("a\"b\\c\n\x01\xC3\xA9\xFF"), "\"a\\\"b\\\\c\\u000a\\u0001\xC3\xA9\\u00ff\"");
}
