// The main window: menus and options, the status bar, the bank view, the log pages and the sound
// panel put together, the offset search and the extraction commands.
#pragma once

#include <QMainWindow>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/CommandLine.h"
#include "shell/EventExtraction.h"
#include "shell/HarvaneApp.h"
#include "shell/Logs.h"
#include "window/ReaderJob.h"
#include "window/WindowDesk.h"

class TBankEditing;
class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QSplitter;
class TBankView;
class TLogPages;
class TSingleInstanceServer;
class TSoundPanel;
class TEventsPage;

// One row per check item of the Options menu, in menu order: the action's object name, its
// caption, the setting it shows, and whether a separator comes before it. The rows create the
// actions, apply and gather the settings, and handle a toggle; a new option is one more row.
struct TOptionRow {
  const char* Key;
  const char* Caption;
  bool TSettings::*Setting;
  bool SeparatorBefore;
};
inline constexpr std::array<TOptionRow, 10> kOptionRows = {{
    {"AddWaveHeader1", "Add Wave &Header", &TSettings::AddWaveHeader, false},
    {"AddFileExtension1", "Add File &Extension", &TSettings::AddFileExtension, false},
    {"MP3FrameVerification1", "MP3 Frame Verification", &TSettings::MP3FrameVerification, true},
    {"DecodeToWav1", "&Decode to WAV", &TSettings::DecodeToWav, true},
    {"RebuildOggVorbis1", "Rebuild &Ogg Vorbis", &TSettings::RebuildOgg, false},
    {"FolderPerBank1", "One Folder per &Bank", &TSettings::FolderPerBank, true},
    {"UsePlayerApp1", "&Use Player App", &TSettings::UsePlayerApp, true},
    {"PlayLooped1", "Play &Looped", &TSettings::PlayLooped, false},
    {"OnlyAllowOneInstance1", "Only Allow One Instance", &TSettings::AllowOneInstanceOnly, true},
    {"VerboseMode1", "&Verbose Mode && Logging", &TSettings::VerboseMode, true},
}};

class TMainWindow : public QMainWindow, public ILogView, public ICommandLineHost {
  Q_OBJECT

 public:
  // The dialogs, programs and sound output come from desk (the desktop's own when null); it
  // outlives the window.
  explicit TMainWindow(THarvaneApp& app, IWindowDesk* desk = nullptr, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // The creation steps: settings, reader callbacks, folders, pages, then "Ready" or the
  // command line (arguments without the program path).
  void createWindow(const std::vector<std::string>& arguments);
  // Listens for file names handed over by a second instance.
  void startSingleInstanceServer();
  // Shows the window with the state of the settings, once.
  void showFromSettings();

  // ILogView
  void RefreshLogView() override;
  void LogLineAdded(uint8_t logIndex) override;
  void LogLinesAdded(uint8_t logIndex, size_t count) override;
  void LogCleared(uint8_t logIndex) override;
  void SetPageCaption(int page, const std::string& caption) override;
  void ShowMessageBox(const std::string& text, TMessageBoxKind kind) override;

  // ICommandLineHost. Starts opening path on the worker (true; bankOpened tells the end), or
  // keeps it for the end of the work running (false). During the command line's pass the bank
  // opens once the pass is over.
  bool OpenBank(const std::string& path) override;
  void ShowIdleWindow() override;

  // Opens a bank from outside (drop, hand-off, folder browser): clears the "Sound Bank" log
  // first. While work runs on the reader, the last such request waits for its end; an open
  // running is given up for it (nothing of it is shown).
  void requestOpenBank(const std::string& path);
  // A file name from a second instance.
  void handOver(const std::string& fileName);

  // True while an open, a scan or an extraction runs on a worker thread, a replacement is busy,
  // or an open waits for the key of an encrypted bank. Banks that arrive meanwhile (hand-off,
  // drop, folder browser) wait for its end; Escape or a close stops an open, a scan or an
  // extraction.
  bool working() const;
  QString panelText(int panel) const;

 signals:
  // The end of opening a bank (after its load, or after the search for a bank inside the file);
  // an open given up for another has none.
  void bankOpened(bool loaded);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createActions();
  void createMenus();
  void createStatusBar();
  void createLayout();
  void createPages();
  void applySettings();
  void gatherSettings();
  // Starts opening a bank on the worker; the rest follows when its result arrives.
  bool openBankNow(const std::string& path);
  // The end of the worker's open and load: shows the bank, or looks for one inside the file.
  void bankFileOpened(bool loaded, bool cancelled);
  // An open running on the worker is given up for the one that waits in PendingOpen: its
  // result is dropped when it arrives, and the waiting one starts.
  void supersedeOpen();
  // True (and the open given up ended) when the result that arrived is one of a given-up open.
  bool dropSupersededOpen();
  // Once nothing runs any more: the bank asked for while work ran (at the next turn of the
  // event loop), else the next bank the command line names.
  void openPendingBank();
  // The command line's pass on to its next bank, or to its end: the menu then shows the options
  // in force, and the window comes up idle when no bank is open.
  void continueCommandLine();
  void showBank();
  void clearLog(uint8_t logIndex);
  void showLogTabs(bool show);
  // The Open dialog (or the desk standing in for it); fileName is the preset and the choice.
  bool chooseFile(const QString& title, const QString& filter, QString& fileName);

  // Commands.
  void chooseAndOpenBank();
  void closeBank();
  void findBankOffset(bool askForOffset);
  void extractAndRun();
  void extractSelected(bool chooseFolder);
  // The sample index and caption of each row to extract, taken when the run starts.
  using TExtractionRows = std::vector<std::pair<int32_t, QString>>;
  // Extracts rows from first on, on a worker; a sample that asks for a box ends the job there,
  // and the run goes on in a new job once the box is closed.
  // root is the folder below which every level is opened without following links.
  void extractRows(std::shared_ptr<const TExtractionRows> rows, size_t first,
                   const std::string& folder, const std::string& root,
                   std::shared_ptr<TExtractionRun> run);
  // An event's samples, in parts in the same way.
  void extractEventPart(int32_t event, size_t count, const std::string& folder,
                        const std::string& root, std::shared_ptr<TEventExtractionState> state,
                        std::shared_ptr<TExtractionRun> run);
  // "Extract Folder...": every file below a chosen folder, as the console's /R run.
  void extractFolder();
  // Shows the folder the last "Extract Folder..." wrote into (or the next one would).
  void openFolderRunOutput();
  void choosePlayerProgram();
  // "Extraction Folder...": the folder F5 and F3 extract into.
  void chooseExtractionFolder();
  // Where F5 and F3 put the samples of the open bank: the extraction folder, or with "One
  // Folder per Bank" the folder of the bank's name in it.
  std::string bankExtractionFolder() const;
  void showExtractionFolder();
  void showAbout();
  void toggleOption(const TOptionRow& row, bool on);
  void toggleLogTabs();
  void sampleSelectionChanged();
  // Space: plays the first selected sample, or stops what plays.
  void togglePlay();
  // Plays the first selected sample from `startFrame`; false when it cannot.
  bool playSelected(uint64_t startFrame = 0);

  void searchBankOffset(bool askForOffset);
  void setPanel(int panel, const QString& text);
  void setSummaryNotAvailable();
  void setCommandsEnabled(bool enabled);
  // Hands an extracted file to the player program or the desktop (Extract & Run).
  void openExtracted(const QString& file);
  void updatePlayEnabled();
  // Runs work on the reader on a worker thread, with commands and lists disabled and the
  // progress bar over 0..steps; finished runs on the window thread afterwards (not after a
  // close), told whether Escape stopped the work.
  void runJob(TReaderWorker::TWork work, int steps, std::function<void(bool cancelled)> finished);
  // Cancels the running work and waits for its thread.
  void stopJob();
  void setBusyLook(bool busy);
  // Ends an open that a bank was loaded for (true) or not; quiet when the user ended it (no box).
  void finishOpen(bool loaded, uint32_t fileId, bool cancelled, bool quiet = false);
  // Says in a box why the file being opened shows no bank, and what to do next.
  void explainNoBank();
  // Message boxes asked for by log lines wait here until the reader call that wrote them is
  // over, so that no box runs window messages while the reader is in use.
  void showWaitingBoxes();
  void messageBox(const QString& text, TMessageBoxKind kind);
  void addSampleDetails(int32_t index);
  // The header scan on a worker thread with its progress text and bar; found gets the offset
  // found or -1.
  void scanForHeader(int64_t start, int64_t length,
                     std::function<void(int64_t found, bool cancelled)> found);
  // Takes the bank found at offset: loads it on the worker, logs it and shows its samples, then
  // calls then.
  void loadFoundBank(int64_t offset, std::function<void(bool loaded)> then);
  // Sample replacement: the controller, its actions in the menus, its signals.
  void createEditing();
  void updateEditActions();
  // "Replace from Folder...": the files of a chosen folder named like the samples' extracted
  // files replace those samples.
  void replaceFromFolder();
  // The caption: the bank's file name, "*" while replacements are unsaved, and the program's.
  void updateTitle();
  // After a save: shows the bank at offset of the file written (loaded on the worker) with
  // sample selected and what in the status bar; then what waited for the save.
  void reopenSavedBank(const std::string& path, int64_t offset, int32_t sample,
                       const QString& what);
  // An open that found no bank in a file that may be an encrypted bank: asks for its key, then
  // ends the open. Opens asked for meanwhile wait for its end.
  void askForKeyAndFinish(uint32_t fileId);
  // The Studio project of the open bank: the "Events" page, the "Event" column, and the file
  // that holds the sound of a metadata bank (path itself for any other, logged when it differs).
  void createEventsPage();
  // Shows FSB fsb of the open bank file (loaded on the worker, after the question about unsaved
  // replacements), then the event's samples in it selected, the first played when play.
  void showEventFsb(int32_t event, uint32_t fsb, bool play);
  // "Extract Event": the event's samples from every FSB of the open bank file.
  void extractEvent(int32_t event);
  void showBankEvents();
  void clearBankEvents();
  // The file that holds the sound of path (path itself, or the assets bank of a metadata
  // bank, logged). On the worker of an open.
  std::string soundFileOf(const std::string& path);
  // Reads the Studio project of the bank the reader loaded into the cache of project names, on
  // the worker of an open, so that showing the bank's events does not read it.
  void readStudioProject();
  // Whether a Studio project's strings bank lies beside file: the folder is listed once for
  // each file asked about (again after each open).
  bool studioProjectBeside(const std::string& file);
  QAction* newAction(const char* name, const QString& caption, const QKeySequence& key,
                     bool checkable = false);
  // The check item of the option that shows the setting.
  QAction* optionAction(bool TSettings::*setting) const;

  THarvaneApp& App;
  TDesktopDesk DesktopDesk;
  IWindowDesk& Desk;

  QSplitter* ViewSplitter = nullptr;
  TBankView* Bank = nullptr;
  TLogPages* Pages = nullptr;
  TSoundPanel* Sound = nullptr;
  TEventsPage* Events = nullptr;
  // Replacing samples and saving the bank anew ("Replace Sample...", "Revert Sample",
  // "Save Bank As...").
  TBankEditing* Editing = nullptr;
  std::array<QLabel*, 6> Panels{};
  QProgressBar* Progress = nullptr;

  QMenu* MainMenu = nullptr;
  QMenu* ShowMenu = nullptr;
  QMenu* EntriesMenu = nullptr;
  QMenu* OptionsMenu = nullptr;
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
  std::array<QAction*, kPageCount> PageActions{};
  // Entries
  QAction* PlayAction = nullptr;
  QAction* ExtractAndRunAction = nullptr;
  QAction* ExtractSelectedAction = nullptr;
  QAction* ExtractToFolderAction = nullptr;
  QAction* ExtractFolderAction = nullptr;
  QAction* OpenFolderOutputAction = nullptr;
  // Options: one check item per row of kOptionRows, and the player program
  std::array<QAction*, kOptionRows.size()> OptionActions{};
  QAction* SelectPlayerAppAction = nullptr;
  QAction* ExtractionFolderAction = nullptr;
  // Every command, for enabling and disabling them together.
  std::vector<QAction*> Commands;
  std::unique_ptr<TSingleInstanceServer> InstanceServer;

  QString ProgramCaption;
  QString ReplaceFolder;  // the folder Replace from Folder used last
  std::string OpeningPath;  // the file of the open in progress, as given
  int LogHeight = 210;
  bool Closed = false;
  bool ShownOnce = false;
  // The running work, owned through the window's children; null when none runs.
  TReaderJob* Job = nullptr;
  std::optional<std::string> PendingOpen;
  // From the start of an open until its end is shown (or it was given up).
  bool Opening = false;
  bool OpenSuperseded = false;  // the running open was given up for PendingOpen
  bool FromCommandLine = false;  // the running open is the command line's
  // The file of the bank shown, as the folder browser marks it: the reader's, taken on this
  // thread when an open ends, since a worker may be opening another meanwhile.
  std::string ShownBankFile;
  std::pair<std::string, bool> StudioBeside;  // the last answer of studioProjectBeside
  // The command line's pass while it runs: it stops at each bank it names until the bank's open
  // has ended.
  std::unique_ptr<TWindowedCommandLine> CommandLinePass;
  bool AskingKey = false;  // the key dialog of an open is up
  std::string FolderRunOutput;  // where the last "Extract Folder..." wrote
  std::vector<std::pair<QString, TMessageBoxKind>> WaitingBoxes;
};
