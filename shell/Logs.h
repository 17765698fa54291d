// The three logs ("Sound Bank", "Sample", "Extraction") as data: lines, page captions,
// message-box requests and the /L log file. Which page shows and what is selected in it, and
// all drawing, are the window's.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "reader/BankReader.h"
#include "shell/LogStyleTable.h"

enum : uint8_t { logSoundBank = 0, logSample = 1, logExtraction = 2 };
inline constexpr int kLogCount = 3;
inline constexpr int kPageCount = 4;  // page 3 is the folder browser

struct TLogEntry {
  std::string Text;
  int32_t Indent = 0;
  uint32_t Color = 0;
  uint32_t Flags = 0;
};

// What the logs need from whoever shows them. The window implements it; without one (console
// runs, tests) the logs are data only.
class ILogView {
 public:
  virtual ~ILogView() = default;
  // Bring the list box in line with the log it shows (hidden pages, a window not yet visible and
  // page 3 are the view's business).
  virtual void RefreshLogView() = 0;
  // A line was added to the log: a selection on its line before moves on to the new one, and a
  // view showing that log refreshes (unless refreshes are suspended).
  virtual void LogLineAdded(uint8_t logIndex) = 0;
  // count lines were added to the log in one go: as LogLineAdded for all of them at once (a
  // selection on the line before the first moves on to the last).
  virtual void LogLinesAdded(uint8_t logIndex, size_t count) {
    if (count > 0) LogLineAdded(logIndex);
  }
  // The log is about to be emptied: a view showing it empties its list box.
  virtual void LogCleared(uint8_t logIndex) = 0;
  virtual void SetPageCaption(int page, const std::string& caption) = 0;
  // A modal box with caption "Harvane".
  virtual void ShowMessageBox(const std::string& text, TMessageBoxKind kind) = 0;
};

class THarvaneLogs {
 public:
  THarvaneLogs();

  void AddLogLine(uint8_t logIndex, const std::string& text, int32_t indent, uint32_t color,
                  uint32_t flags);
  // Adds lines to one log in one go: the view refreshes and the caption changes once for all
  // of them, so that a run of thousands of lines costs what appending them costs. A line that
  // asks for a message box is added on its own, as by AddLogLine.
  void AddLogLines(uint8_t logIndex, std::vector<TLogEntry> lines);
  void ClearLog(uint8_t logIndex);
  void RefreshLogView();
  bool AppendLogToFile(uint8_t logIndex, const std::string& fileName) const;

  // "Sound Bank (12)", or the base caption when the log is empty (and for page 3).
  std::string PageCaption(int page) const;
  // "Sound Bank", "Sample", "Extraction", "Directory Listing".
  static std::string BaseCaption(int page);

  // Reader callbacks: OnBankLog writes to log 0, OnExtractLog to log 2.
  TFsbLogProc BankLogProc();
  TFsbLogProc ExtractLogProc();

  const std::vector<TLogEntry>& Lines(uint8_t logIndex) const { return Logs[logIndex]; }

  std::array<std::vector<TLogEntry>, kLogCount> Logs;
  bool SuspendLogRefresh = false;
  // Console runs: no message boxes, no view refresh, no settings written.
  bool ConsoleMode = false;
  // A console run without a log file: nobody can see a line, so none is kept.
  bool KeepNoLines = false;
  ILogView* View = nullptr;
  // A line written on another thread than the one that made the logs (a worker of the window)
  // goes here instead, to be added on the logs' own thread; without it, it is added at once.
  std::function<void(uint8_t logIndex, const TLogEntry& line)> OtherThreadLine;
  // When set, every kept line goes here as written (not yet escaped) instead of into the logs:
  // a worker of a console run keeps its lines this way until they are put in order.
  std::function<void(uint8_t logIndex, TLogEntry line)> LineSink;

 private:
  std::thread::id OwnerThread = std::this_thread::get_id();
};
