// Logs: captions, selection following, view refreshes, message-box requests, the log file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>
#include <vector>

#include "BankWriter.h"
#include "Logs.h"
#include "ScratchDir.h"

namespace {

// Records what the logs ask of the window.
class TRecordingView : public ILogView {
 public:
  void RefreshLogView() override { ++Refreshes; }
  void ClearLogView() override { ++Clears; }
  void SetPageCaption(int page, const std::string& caption) override {
    Captions.emplace_back(page, caption);
  }
  void ShowMessageBox(const std::string& text, TMessageBoxKind kind) override {
    Boxes.emplace_back(text, kind);
  }
  int Refreshes = 0;
  int Clears = 0;
  std::vector<std::pair<int, std::string>> Captions;
  std::vector<std::pair<std::string, TMessageBoxKind>> Boxes;
};

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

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
  // The page on screen is "Sound Bank": lines elsewhere leave the list box alone.
  EXPECT_EQ(view.Refreshes, 0);
  EXPECT_EQ(view.Clears, 0);

  logs.AddLogLine(logSoundBank, "a", 0, 0, 0);
  EXPECT_EQ(view.Refreshes, 1);
  logs.ClearLog(logSoundBank);
  EXPECT_EQ(view.Clears, 1);
  EXPECT_TRUE(logs.Lines(logSoundBank).empty());
  EXPECT_EQ(view.Captions.back(), std::make_pair(0, std::string("Sound Bank")));
  logs.ClearLog(logExtraction);  // not on screen: no list box work
  EXPECT_EQ(view.Clears, 1);
  EXPECT_EQ(logs.PageCaption(2), "Extraction");
}

TEST(Logs, SelectionFollowsNewestLine) {
  THarvaneLogs logs;
  for (int i = 0; i < 3; ++i) {
    logs.AddLogLine(logSoundBank, "l", 0, 0, 0);
    logs.AddLogLine(logSample, "l", 0, 0, 0);
    logs.AddLogLine(logExtraction, "l", 0, 0, 0);
  }
  logs.LogPages[0].Selected = 2;  // last line
  logs.LogPages[1].Selected = 2;  // last line, but the "Sample" log never follows
  logs.LogPages[2].Selected = 0;  // an earlier line stays
  for (int i = 0; i < 2; ++i) {
    logs.AddLogLine(logSoundBank, "n", 0, 0, 0);
    logs.AddLogLine(logSample, "n", 0, 0, 0);
    logs.AddLogLine(logExtraction, "n", 0, 0, 0);
  }
  EXPECT_EQ(logs.LogPages[0].Selected, 4);
  EXPECT_EQ(logs.LogPages[1].Selected, 2);
  EXPECT_EQ(logs.LogPages[2].Selected, 0);

  THarvaneLogs fresh;
  fresh.AddLogLine(logSoundBank, "n", 0, 0, 0);
  EXPECT_EQ(fresh.LogPages[0].Selected, -1);  // no selection: the view does not move
  fresh.LogPages[0].Selected = 0;
  fresh.ClearLog(logSoundBank);
  EXPECT_EQ(fresh.LogPages[0].Selected, 0);  // clearing keeps the remembered selection
}

TEST(Logs, MessageBoxRequests) {
  struct Case {
    uint32_t flags;
    bool console;
    std::vector<TMessageBoxKind> styles;
  };
  const Case cases[] = {
      {logBold, false, {}},
      {logInfoBox | logWarningBox, false, {TMessageBoxKind::Information}},
      {logWarningBox | logErrorBox, false, {TMessageBoxKind::Warning}},
      {logErrorBox | logBold, false, {TMessageBoxKind::Error}},
      {logInfoBox, true, {}},
      {logErrorBox, true, {}},
  };
  for (const Case& c : cases) {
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
    EXPECT_EQ(logs.Lines(logExtraction).size(), 1u);
  }
}

TEST(Logs, RefreshSkippedWhenSuspendedConsoleOrFolderPage) {
  THarvaneLogs logs;
  TRecordingView view;
  logs.View = &view;
  logs.SuspendLogRefresh = true;
  logs.AddLogLine(logSoundBank, "a", 0, 0, 0);
  logs.SuspendLogRefresh = false;
  logs.ConsoleMode = true;
  logs.AddLogLine(logSoundBank, "b", 0, 0, 0);
  logs.ConsoleMode = false;
  logs.CurrentPage = 3;
  logs.RefreshLogView();
  EXPECT_EQ(view.Refreshes, 0);
  logs.CurrentPage = 0;
  logs.RefreshLogView();
  EXPECT_EQ(view.Refreshes, 1);
}

TEST(Logs, ReaderCallbacksWriteTheirLogs) {
  THarvaneLogs logs;
  TFsbLogProc bank = logs.BankLogProc();
  TFsbLogProc extract = logs.ExtractLogProc();
  bank("header", 1, TLogTone::Highlight, TLogSeverity::Notable);
  extract("written", 2, TLogTone::Success, TLogSeverity::Info);
  ASSERT_EQ(logs.Lines(logSoundBank).size(), 1u);
  ASSERT_EQ(logs.Lines(logExtraction).size(), 1u);
  const TLogEntry& line = logs.Lines(logSoundBank)[0];
  EXPECT_EQ(line.Text, "header");
  EXPECT_EQ(line.Indent, 1);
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
  EXPECT_EQ(ReadText(path), "top\r\n\t\ttwo tabs\r\n\r\n\tx\r\n\r\n");
}

TEST(Logs, AppendLogToFileRefusesFolderAndReadOnlyFile) {
  ScratchDir dir;
  THarvaneLogs logs;
  logs.AddLogLine(logSoundBank, "line", 0, 0, 0);
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, dir.Path()));
  const std::string readOnly = dir.File("ro.log");
  WriteBytes(readOnly, {'o', 'l', 'd'});
  chmod(readOnly.c_str(), 0444);
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, readOnly));
  EXPECT_EQ(ReadText(readOnly), "old");
  EXPECT_FALSE(logs.AppendLogToFile(logSoundBank, dir.File("no/such/folder.log")));
}
