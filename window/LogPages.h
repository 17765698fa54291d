// The log tabs of the main window: the pages "Sound Bank", "Sample", "Extraction" and the
// folder browser; one log list box that moves to the log page on screen, the page remembered and
// the line remembered as selected in each log, and the page captions.
#pragma once

#include <QFont>
#include <QTabWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "shell/Logs.h"
#include "shell/Settings.h"

class QListView;
class QVBoxLayout;
class TFolderBrowser;
class TLogDelegate;
class TLogModel;
class TSoundPanel;

class TLogPages : public QTabWidget {
  Q_OBJECT

 public:
  // The "Sample" page shows samplePage with the log list below it. The logs and the settings
  // outlive the pages; openBankFile tells the folder browser the file of the bank shown.
  TLogPages(THarvaneLogs& logs, TSettings& settings, std::function<std::string()> openBankFile,
            TSoundPanel* samplePage, QWidget* parent = nullptr);

  // Adds the pages with their captions; the folder browser comes with addFolderBrowser.
  void createPages();
  // Puts the folder browser on its page, starting from the settings' last folder.
  TFolderBrowser* addFolderBrowser();
  TFolderBrowser* folderBrowser() const { return FolderBrowser; }
  // Shows the remembered page and starts following page changes.
  void startOnPage();

  // The page of the log tabs on screen (3: the folder browser), and the line remembered as
  // selected in a log (-1 for none).
  int logPage() const { return LogPage; }
  void setLogPage(int page);
  int32_t logSelection(int logIndex) const;
  void showPage(int page);
  // Ctrl+Tab: the next page (or the one before), round the end.
  void stepPage(bool back);

  void setLogFont(const QFont& font);
  QFont logFont() const { return LogFont; }
  void setColours(const QColor& back, const QColor& text);

  // Brings the list box in line with the log on screen.
  void refresh();
  // Empties the list box of the log on screen.
  void clearView();
  // count lines were added at the end of a log: a selection on the line before them follows
  // to the last, and the list box of the log on screen grows by them in one step.
  void linesAdded(uint8_t logIndex, size_t count);
  void logCleared(uint8_t logIndex);
  // A page caption; while work runs (`deferred`) the captions change a few times a second.
  void setCaption(int page, const std::string& caption, bool deferred);
  // Shows the captions held back during work.
  void showWaitingCaptions();
  // Copies the selected log line to the clipboard (a double click).
  void copyLogLine();

 signals:
  // The user chose a page; sent before it shows, so that the window can show the tabs first.
  void pageChosen();

 private:
  void pageChanged();
  void logLineChosen();
  void moveLogView(int page);
  void selectLogLine(int item);

  THarvaneLogs& Logs;
  TSettings& Settings;
  std::function<std::string()> OpenBankFile;
  TSoundPanel* SamplePage;
  TLogModel* LogModel = nullptr;
  TLogDelegate* LogDelegate = nullptr;
  QListView* LogView = nullptr;
  TFolderBrowser* FolderBrowser = nullptr;
  std::array<QVBoxLayout*, kPageCount> PageLayouts{};
  std::array<QIcon, 4> PageIcons;
  QFont LogFont;
  bool UpdatingLogView = false;
  int LogPage = 0;
  std::array<int32_t, kLogCount> LogSelection{-1, -1, -1};
  std::array<std::optional<std::string>, kPageCount> WaitingCaptions;
  bool CaptionsPosted = false;
};
