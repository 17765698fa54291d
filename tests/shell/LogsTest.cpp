// Logs: captions, what the view is told, view refreshes, message-box requests, the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "shell/Logs.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

// Records what the logs ask of the window.
class TRecordingView : public ILogView {
 public:
  void RefreshLogView() override { ++Refreshes; }
  void LogLineAdded(uint8_t logIndex) override { Added.push_back(logIndex); }
  void LogLinesAdded(uint8_t logIndex, size_t count) override {
    Batches.emplace_back(logIndex, count);
  }
  // Indices arrive as uint8_t and are stored as int, so the tests can compare them with plain
  // lists of int.
  std::vector<std::pair<int, size_t>> Batches;
  void LogCleared(uint8_t logIndex) override { Cleared.push_back(logIndex); }
  void SetPageCaption(int page, const std::string& caption) override {
    Captions.emplace_back(page, caption);
  }
  void ShowMessageBox(const std::string& text, TMessageBoxKind kind) override {
    Boxes.emplace_back(text, kind);
  }
  int Refreshes = 0;
  std::vector<int> Added;
  std::vector<int> Cleared;
  std::vector<std::pair<int, std::string>> Captions;
  std::vector<std::pair<std::string, TMessageBoxKind>> Boxes;
};

// Copies the bytes one for one, so carriage returns, tabs and control characters in a log file
// take part in the comparisons.
std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// A batch of lines tells the view once and changes the caption once; a line that asks for a
// box is added on its own between the runs around it, and raises its box.
TEST(Logs, BatchesOfLinesTellTheViewOnce) {
  THarvaneLogs logs;
  TRecordingView view;
  // The logs get only the view's address. The view is declared second and so destroyed first,
  // which means nothing may be logged once the test body ends.
  logs.View = &view;
  std::vector<TLogEntry> lines;
  for (int i = 0; i < 1000; ++i) lines.push_back({"line\x01", 1, 0, 0});
  lines.push_back({"careful", 0, 0, logWarningBox});
  lines.push_back({"after", 0, 0, 0});
  logs.AddLogLines(logExtraction, std::move(lines));
  // An assertion that stops the test, because the indexing below needs all 1000 + 1 + 1 lines to
  // be there.
  ASSERT_EQ(logs.Lines(logExtraction).size(), 1002u);
  EXPECT_EQ(logs.Lines(logExtraction)[0].Text, "line\\x01");  // escaped as by AddLogLine
  EXPECT_EQ(logs.Lines(logExtraction)[1000].Text, "careful");
  // Index 2 is the extraction log. "careful" splits the 1002 lines into a run of 1000 before it
  // and a run of 1 after it, and is itself reported through LogLineAdded.
  EXPECT_EQ(view.Batches, (std::vector<std::pair<int, size_t>>{{2, 1000}, {2, 1}}));
  EXPECT_EQ(view.Added, std::vector<int>{2});
  ASSERT_EQ(view.Boxes.size(), 1u);
  // One caption for each of the three pieces, not one for each line; the last carries the full
  // count.
  EXPECT_EQ(view.Captions.size(), 3u);
  EXPECT_EQ(view.Captions.back(), std::make_pair(2, std::string("Extraction (1002)")));
}

TEST(Logs, CaptionsCountLinesAndResetOnClear) {
  THarvaneLogs logs;
  TRecordingView view;
  logs.View = &view;
  EXPECT_EQ(logs.PageCaption(0), "Sound Bank");
  EXPECT_EQ(logs.PageCaption(3), "Directory Listing");
  for (int i = 0; i < 3; ++i) logs.AddLogLine(logExtraction, "x", 0, 0, 0);
  EXPECT_EQ(logs.PageCaption(2), "Extraction (3)");
  ASSERT_FALSE(view.Captions.empty());
  EXPECT_EQ(view.Captions.back(), std::make_pair(2, std::string("Extraction (3)")));
  // The view hears of every line and every clearing; which log is on screen is its business.
  EXPECT_EQ(view.Added, (std::vector<int>{2, 2, 2}));
  // Adding lines goes through LogLineAdded alone and must not also ask for a full refresh.
  EXPECT_EQ(view.Refreshes, 0);

  logs.AddLogLine(logSoundBank, "a", 0, 0, 0);
  EXPECT_EQ(view.Added.back(), 0);
  logs.ClearLog(logSoundBank);
  EXPECT_EQ(view.Cleared, std::vector<int>{0});
  EXPECT_TRUE(logs.Lines(logSoundBank).empty());
  // An emptied log goes back to its bare name, without a "(0)", and the view is sent that caption
  // too.
  EXPECT_EQ(view.Captions.back(), std::make_pair(0, std::string("Sound Bank")));
  logs.ClearLog(logExtraction);
  EXPECT_EQ(view.Cleared, (std::vector<int>{0, 2}));
  EXPECT_EQ(logs.PageCaption(2), "Extraction");
}

TEST(Logs, MessageBoxRequests) {
  struct Case {
    uint32_t flags;
    bool console;
    std::vector<TMessageBoxKind> styles;
  };
  // One line raises at most one box: with several box flags set, information wins over warning and
  // warning over error. Bold alone raises none, and console mode holds back even an error box.
  const Case cases[] = {
      {logBold, false, {}},
      {logInfoBox | logWarningBox, false, {TMessageBoxKind::Information}},
      {logWarningBox | logErrorBox, false, {TMessageBoxKind::Warning}},
      {logErrorBox | logBold, false, {TMessageBoxKind::Error}},
      {logInfoBox, true, {}},
      {logErrorBox, true, {}},
  };
  for (const Case& c : cases) {
    // Fresh logs and a fresh view for each case, so boxes and lines from an earlier case cannot
    // add to the counts.
    THarvaneLogs logs;
    TRecordingView view;
    logs.View = &view;
    logs.ConsoleMode = c.console;
    logs.AddLogLine(logExtraction, "text", 0, 0, c.flags);
    std::vector<TMessageBoxKind> styles;
    for (const auto& box : view.Boxes) {
      EXPECT_EQ(box.first, "text");
      styles.push_back(box.second);
    }
    EXPECT_EQ(styles, c.styles) << "flags " << c.flags << " console " << c.console;
    // The line is kept in every case, also where console mode suppressed its box.
    EXPECT_EQ(logs.Lines(logExtraction).size(), 1u);
  }
}

TEST(Logs, RefreshSkippedWhenSuspendedOrConsole) {
  THarvaneLogs logs;
  TRecordingView view;
  logs.View = &view;
  logs.SuspendLogRefresh = true;
  logs.RefreshLogView();
  // Lifted before console mode is set, so that each condition has to block a refresh by itself.
  logs.SuspendLogRefresh = false;
  logs.ConsoleMode = true;
  logs.RefreshLogView();
  EXPECT_EQ(view.Refreshes, 0);
  logs.ConsoleMode = false;
  logs.RefreshLogView();
  // One, not three: the two skipped requests are dropped, not saved up for later.
  EXPECT_EQ(view.Refreshes, 1);
}

TEST(Logs, ReaderCallbacksWriteTheirLogs) {
  THarvaneLogs logs;
  // No view is attached in this test, so the callbacks also show that lines are stored without
  // one.
  TFsbLogProc bank = logs.BankLogProc();
  TFsbLogProc extract = logs.ExtractLogProc();
  bank("header", 1, TLogTone::Highlight, TLogSeverity::Notable);
  extract("written", 2, TLogTone::Success, TLogSeverity::Info);
  ASSERT_EQ(logs.Lines(logSoundBank).size(), 1u);
  ASSERT_EQ(logs.Lines(logExtraction).size(), 1u);
  const TLogEntry& line = logs.Lines(logSoundBank)[0];
  EXPECT_EQ(line.Text, "header");
  EXPECT_EQ(line.Indent, 1);
  // Highlight with Notable comes out as 0xFF0000 and bold; Success with Info comes out as 0x008000
  // and plain.
  EXPECT_EQ(line.Color, 0xFF0000u);
  EXPECT_EQ(line.Flags, logBold);
  EXPECT_EQ(logs.Lines(logExtraction)[0].Indent, 2);
  EXPECT_EQ(logs.Lines(logExtraction)[0].Color, 0x008000u);
  EXPECT_EQ(logs.Lines(logExtraction)[0].Flags, logPlain);
  EXPECT_TRUE(logs.Lines(logSample).empty());
}

TEST(Logs, AppendLogToFileFormat) {
  ScratchDir dir;
  const std::string path = dir.File("run.log");
  THarvaneLogs logs;
  EXPECT_TRUE(logs.AppendLogToFile(logSoundBank, path));  // empty log adds nothing
  EXPECT_EQ(ReadText(path), "");
  logs.AddLogLine(logSoundBank, "top", 0, 0, logBold);
  logs.AddLogLine(logSoundBank, "two tabs", 2, 0, 0);
  logs.AddLogLine(logExtraction, "x", 1, 0, 0);
  EXPECT_TRUE(logs.AppendLogToFile(logSoundBank, path));
  EXPECT_TRUE(logs.AppendLogToFile(logExtraction, path));
  // Each line is its indent in tabs, its text and CR LF, and each append ends with one blank line.
  // The second call adds after the first, and bold leaves no trace in the file.
  EXPECT_EQ(ReadText(path), "top\r\n\t\ttwo tabs\r\n\r\n\tx\r\n\r\n");

  // A line that carries a bank's name cannot forge another line or reach the terminal raw.
  logs.ClearLog(logSoundBank);
  logs.AddLogLine(logSoundBank, "name\r\nFile successfully extracted\x1B[2J", 0, 0, 0);
  // Escaping happens when the line is stored, so the file writer's own CR LF are the only real
  // line ends.
  EXPECT_EQ(logs.Lines(logSoundBank)[0].Text, "name\\r\\nFile successfully extracted\\x1B[2J");
  // A new file name, because run.log still holds the earlier text and would be appended to.
  ASSERT_TRUE(logs.AppendLogToFile(logSoundBank, dir.File("names.log")));
  EXPECT_EQ(ReadText(dir.File("names.log")),
            "name\\r\\nFile successfully extracted\\x1B[2J\r\n\r\n");
}

TEST(Logs, AppendLogToFileRefusesFolderAndReadOnlyFile) {
  ScratchDir dir;
  THarvaneLogs logs;
  logs.AddLogLine(logSoundBank, "line", 0, 0, 0);
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, dir.Path()));
  const std::string readOnly = dir.File("ro.log");
  WriteBytes(readOnly, {'o', 'l', 'd'});
  // The superuser can open a file for writing despite these mode bits, so under root the refusal
  // below depends on the mode itself being checked.
  chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, readOnly));
  EXPECT_EQ(ReadText(readOnly), "old");
  // Missing parent folders make the append fail; they are not created.
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, dir.File("no/such/folder.log")));
}
