// The main window: layout, menus and options, the logs on screen, the bank view, the offset
// search and the extraction commands.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HarvaneApp.h"
#include "Logs.h"
#include "SampleModel.h"

class QAction;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QSplitter;
class QTabWidget;
class QTreeView;
class QVBoxLayout;
class TFolderBrowser;
class TLogDelegate;
class TLogModel;
class TSingleInstanceServer;

// Replacements for the modal dialogs and for starting other programs, set by tests only. An
// empty function means the real dialog or program.
struct TWindowHooks {
  std::function<void(const QString& text, TMessageBoxKind kind)> MessageBox;
  std::function<bool(QString& value)> InputValue;   // "Set Offset..."
  std::function<bool(QString& folder)> BrowseFolder;  // "Extract to Folder..."
  std::function<bool(QString& fileName)> OpenFile;  // "Open..." and "Select Player App..."
  std::function<void(const QString& program, const QString& argument)> StartProgram;
  std::function<void(const QString& target)> ShellOpen;
};
TWindowHooks& WindowHooks();

// One row per check item of the Options menu, in menu order: the action's object name, its
// caption, the setting it shows, and whether a separator comes before it. The rows create the
// actions, apply and gather the settings, and handle a toggle; a new option is one more row.
struct TOptionRow {
  const char* Key;
  const char* Caption;
  bool TSettings::*Setting;
  bool SeparatorBefore;
};
inline constexpr std::array<TOptionRow, 6> kOptionRows = {{
    {"AddWaveHeader1", "Add Wave &Header", &TSettings::AddWaveHeader, false},
    {"AddFileExtension1", "Add File &Extension", &TSettings::AddFileExtension, false},
    {"MP3FrameVerification1", "MP3 Frame Verification", &TSettings::MP3FrameVerification, true},
    {"UsePlayerApp1", "&Use Player App", &TSettings::UsePlayerApp, true},
    {"OnlyAllowOneInstance1", "Only Allow One Instance", &TSettings::AllowOneInstanceOnly, true},
    {"VerboseMode1", "&Verbose Mode && Logging", &TSettings::VerboseMode, true},
}};

class TMainWindow : public QMainWindow, public ILogView, public ICommandLineHost {
  Q_OBJECT

 public:
  explicit TMainWindow(THarvaneApp& app, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // The creation steps: settings, reader callbacks, folders, pages, then "Ready" or the
  // command line (arguments without the program path).
  void FormCreate(const std::vector<std::string>& arguments);
  // Listens for file names handed over by a second instance.
  void StartSingleInstanceServer();
  // Shows the window with the state of the settings, once.
  void ShowFromSettings();

  // ILogView
  void RefreshLogView() override;
  void ClearLogView() override;
  void SetPageCaption(int page, const std::string& caption) override;
  void ShowMessageBox(const std::string& text, TMessageBoxKind kind) override;

  // ICommandLineHost
  bool OpenBank(const std::string& path) override;
  void ShowIdleWindow() override;

  void ShowBank();
  void SetSampleColumns(uint8_t version);
  void ClearLog(uint8_t logIndex);
  void ShowLogTabs(bool show);
  // Opens a bank from outside (drop, hand-off, folder browser): clears the "Sound Bank" log
  // first. While a scan or an extraction runs, the last such request waits for its end.
  void RequestOpenBank(const std::string& path);
  // The Open dialog (or the test hook standing in for it); fileName is the preset and the choice.
  bool ChooseFile(const QString& title, const QString& filter, QString& fileName);
  // A file name from a second instance.
  void HandOver(const std::string& fileName);

  // Commands.
  void Open_Click();
  void CloseFile_Click();
  void FindOffset_Click(bool askForOffset);
  void ExtractRun_Click();
  void ExtractSelected_Click(bool chooseFolder);
  void SelectPlayerApp_Click();
  void ShowExtractionFolder_Click();
  void About_Click();
  void ToggleCheck_Click(const TOptionRow& row, bool on);
  void ShowLogTabs_Click();
  void TabPageMenuItem_OnClick(int page);
  void Main_PageControl_Change();
  void Entry_ListView_ColumnClick(int column);
  void Entry_ListView_SelectItem();
  void Log_ListBox_Click();
  void Log_ListBox_DblClick();
  bool ScanProgress(int64_t position, int32_t count);

  // True while the reader is in use: a scan or an Extract Selected run processing window
  // messages, or any reader call whose log line waits in a message box. Banks that arrive
  // meanwhile (hand-off, drop, folder browser) wait for the end; a close stops and follows.
  bool Busy() const { return Scanning || Extracting || ReaderDepth > 0; }
  // As if Escape had been pressed while the program was active.
  void PressEscape() { EscapePressed = true; }
  // Sample indexes of the rows in list order.
  std::vector<int32_t> RowSamples() const;
  QString PanelText(int panel) const;

  THarvaneApp& App;
  std::array<TColumnEntry, kSampleColumnCount> SampleColumns;

  QTreeView* Entry_ListView = nullptr;
  QListView* Log_ListBox = nullptr;
  QTabWidget* Main_PageControl = nullptr;
  QSplitter* Splitter1 = nullptr;
  TFolderBrowser* FolderBrowser = nullptr;
  TSampleModel* SampleModel = nullptr;
  TLogModel* LogModel = nullptr;
  std::array<QLabel*, 6> Panels{};
  QProgressBar* Progress = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateActions();
  void CreateMenus();
  void CreateStatusBar();
  void CreateLayout();
  void CreatePages();
  void ApplySettings();
  void GatherSettings();
  void ClearSampleRows();
  bool OpenBankNow(const std::string& path);
  void FindOffset(bool askForOffset);
  void SetPanel(int panel, const QString& text);
  void SetSummaryNA();
  void SetCommandsEnabled(bool enabled);
  void MoveLogListBox(int page);
  void SelectLogItem(int item);
  void FinishBusy();
  void AddSampleDetails(int32_t index);
  bool TakeEscape();
  QAction* NewAction(const char* name, const QString& caption, const QKeySequence& key,
                     bool checkable = false);
  // The check item of the option that shows the setting.
  QAction* OptionAction(bool TSettings::*setting) const;

  class TReaderUse {
   public:
    explicit TReaderUse(int& depth) : Depth(depth) { ++Depth; }
    ~TReaderUse() { --Depth; }
    TReaderUse(const TReaderUse&) = delete;
    TReaderUse& operator=(const TReaderUse&) = delete;

   private:
    int& Depth;
  };

  QMenu* Main1 = nullptr;
  QMenu* Show1 = nullptr;
  QMenu* Entries1 = nullptr;
  QMenu* Options1 = nullptr;
  // Main
  QAction* OpenAction = nullptr;
  QAction* ScanForOffsetAction = nullptr;
  QAction* SetOffsetAction = nullptr;
  QAction* CloseFileAction = nullptr;
  QAction* AboutAction = nullptr;
  QAction* QuitAction = nullptr;
  // Show
  QAction* OpenExtractionFolderAction = nullptr;
  QAction* DisplayLogTabsAction = nullptr;
  QAction* ClearSoundBankLogAction = nullptr;
  QAction* ClearExtractionLogAction = nullptr;
  std::array<QAction*, kPageCount> TabPageItems{};
  // Entries
  QAction* ExtractAndRunAction = nullptr;
  QAction* ExtractSelectedAction = nullptr;
  QAction* ExtractToFolderAction = nullptr;
  // Options: one check item per row of kOptionRows, and the player program
  std::array<QAction*, kOptionRows.size()> OptionActions{};
  QAction* SelectPlayerAppAction = nullptr;
  // Every command, for enabling and disabling them together.
  std::vector<QAction*> Commands;
  std::array<QVBoxLayout*, kPageCount> PageLayouts{};
  std::array<QIcon, 5> ImageList1;
  std::array<QIcon, 4> ImageList2;
  TLogDelegate* LogDelegate = nullptr;
  std::unique_ptr<TSingleInstanceServer> InstanceServer;

  QFont LogFont;
  int LogHeight = 210;
  int ReaderDepth = 0;
  bool Scanning = false;
  bool Extracting = false;
  bool ClosePending = false;
  bool Closed = false;
  bool EscapePressed = false;
  bool ShownOnce = false;
  bool UpdatingLogView = false;
  bool HasPendingOpen = false;
  std::string PendingOpen;
  uint64_t NextScanUpdate = 0;
  int SampleSelectionCount = 0;
};
