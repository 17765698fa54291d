// The main window: construction, menus and options, settings applied and saved, the log view,
// drag and drop, the single-instance listener and closing.
#include "window/MainWindow.h"

#include "window/BankEditing.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>

#include "reader/TextFormat.h"
#include "shell/Support.h"
#include "window/BankView.h"
#include "window/DesktopServices.h"
#include "window/FolderBrowser.h"
#include "window/LogPages.h"
#include "window/SingleInstanceServer.h"
#include "window/SoundPanel.h"
#include "window/audio/AudioOutput.h"

namespace {

// Builds the window around a bank's sample list, the sound panel and the log pages, and passes
// what the user asks for on to the reader, the logs and the running work. The constructor makes
// only widgets and actions; createWindow must follow to load the settings, bind reader and logs,
// add the pages and start on a folder or on the command line. Requests to open from the folder
// list, a drop or another process meet in requestOpenBank, which holds one back while work runs.
// Closing ends the work, saves the settings and sets Closed, after which late requests and
// messages are ignored.
constexpr int kStatusFixedWidth = 690;
// Indexed by status panel. Panel 0 stretches and its 0 is not used; the other five add up to 130 +
// 130 + 130 + 150 + 150 = 690.
constexpr std::array<int, 6> kPanelWidths = {0, 130, 130, 130, 150, 150};

}  // namespace

// The order of the create calls matters: the menus take the actions, the layout puts the find
// action into the Entries menu and hands PlayAction to the sound panel, and the status bar asks
// that panel for a label. Without a desk the window uses its own DesktopDesk; a desk passed in is
// held by reference and must outlive the window.
TMainWindow::TMainWindow(THarvaneApp& app, IWindowDesk* desk, QWidget* parent)
    : QMainWindow(parent),
      App(app),
      Desk(desk != nullptr ? *desk : DesktopDesk) {
  setObjectName("TFormHarvane");
  InitWindowResources();
  const QIcon icon(":/icons/harvane.png");
  if (!icon.availableSizes().isEmpty()) setWindowIcon(icon);
  createActions();
  createMenus();
  createLayout();
  createStatusBar();
  createEditing();
  updatePlayEnabled();
  // Installed on the application, not on this window, so that Escape is seen whichever widget has
  // the focus.
  qApp->installEventFilter(this);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
  // The work ends here, while the members it may use still exist.
  stopJob();
  // Cleared only when it is still this window, so that a view set since then stays in place.
  if (App.Logs.View == this) App.Logs.View = nullptr;
}

// Makes an action that the window owns and enters it in Commands, so setCommandsEnabled switches
// it with the others. An empty key leaves it without a shortcut. The name becomes the object name
// by which the action can be looked up.
QAction* TMainWindow::newAction(const char* name, const QString& caption,
                                 const QKeySequence& key, bool checkable) {
  auto* action = new QAction(caption, this);
  action->setObjectName(name);
  if (!key.isEmpty()) action->setShortcut(key);
  action->setCheckable(checkable);
  // Shortcuts work wherever the window has the focus, also with the menu bar hidden.
  addAction(action);
  Commands.push_back(action);
  return action;
}

// Finds the action by comparing member pointers, for example &TSettings::PlayLooped, with those in
// kOptionRows. OptionActions runs parallel to that table, so the index found serves both. A
// setting without a row gives nullptr, which the caller has to expect.
QAction* TMainWindow::optionAction(bool TSettings::*setting) const {
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    if (kOptionRows[i].Setting == setting) return OptionActions[i];
  return nullptr;
}

// Handlers hang on triggered, which setChecked does not emit. That lets applySettings set the
// check marks without running toggleOption or toggleLogTabs.
void TMainWindow::createActions() {
  OpenAction = newAction("Open1", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(OpenAction, &QAction::triggered, this, [this] { chooseAndOpenBank(); });
  ScanForOffsetAction = newAction("ScanForOffset1", "Scan for Offset", QKeySequence(Qt::Key_F8));
  connect(ScanForOffsetAction, &QAction::triggered, this, [this] { findBankOffset(false); });
  SetOffsetAction =
      newAction("SetOffset1", "Set Offset...", QKeySequence(Qt::CTRL | Qt::Key_F8));
  connect(SetOffsetAction, &QAction::triggered, this, [this] { findBankOffset(true); });
  CloseFileAction = newAction("CloseFile1", "Close File", QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(CloseFileAction, &QAction::triggered, this, [this] { closeBank(); });
  AboutAction = newAction("About1", "&About...", QKeySequence(Qt::Key_F1));
  connect(AboutAction, &QAction::triggered, this, [this] { showAbout(); });
  QuitAction = newAction("Quit1", "&Quit", QKeySequence(Qt::ALT | Qt::Key_Q));
  connect(QuitAction, &QAction::triggered, this, [this] { close(); });

  OpenExtractionFolderAction = newAction("OpenExtractionFolder1", "&Open Extraction Folder...",
                                         QKeySequence(Qt::Key_F12));
  connect(OpenExtractionFolderAction, &QAction::triggered, this,
          [this] { showExtractionFolder(); });
  DisplayLogTabsAction = newAction("DisplayLogTabs1", "Display Log &Tabs",
                                   QKeySequence(Qt::CTRL | Qt::Key_T), true);
  connect(DisplayLogTabsAction, &QAction::triggered, this, [this] { toggleLogTabs(); });
  ClearSoundBankLogAction =
      newAction("ClearSoundBankLog1", "Clear Sound &Bank Log", QKeySequence(Qt::CTRL | Qt::Key_B));
  connect(ClearSoundBankLogAction, &QAction::triggered, this, [this] { clearLog(logSoundBank); });
  ClearExtractionLogAction = newAction("ClearExtractionLog1", "Clear &Extraction Log",
                                       QKeySequence(Qt::CTRL | Qt::Key_E));
  connect(ClearExtractionLogAction, &QAction::triggered, this,
          [this] { clearLog(logExtraction); });

  PlayAction = newAction("Play1", "&Play", QKeySequence(Qt::Key_Space));
  connect(PlayAction, &QAction::triggered, this, [this] { togglePlay(); });
  // The doubled ampersand shows as one; the single one marks the R as the mnemonic.
  ExtractAndRunAction = newAction("ExtractAndRun1", "Extract && &Run...", QKeySequence(Qt::Key_F3));
  connect(ExtractAndRunAction, &QAction::triggered, this, [this] { extractAndRun(); });
  ExtractSelectedAction =
      newAction("ExtractSelected1", "&Extract Selected", QKeySequence(Qt::Key_F5));
  connect(ExtractSelectedAction, &QAction::triggered, this,
          [this] { extractSelected(false); });
  ExtractToFolderAction =
      newAction("ExtractToFolder1", "Extract to &Folder...", QKeySequence(Qt::Key_F6));
  connect(ExtractToFolderAction, &QAction::triggered, this,
          [this] { extractSelected(true); });
  ExtractFolderAction = newAction("ExtractFolder1", "Extract Folder...", QKeySequence());
  connect(ExtractFolderAction, &QAction::triggered, this, [this] { extractFolder(); });
  OpenFolderOutputAction =
      newAction("OpenFolderOutput1", "Open Folder Extraction &Output", QKeySequence());
  connect(OpenFolderOutputAction, &QAction::triggered, this, [this] { openFolderRunOutput(); });

  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    // A reference to the table's own element, not to a copy local to the loop: the handler below
    // captures it and uses it long after the loop has ended.
    const TOptionRow& row = kOptionRows[i];
    QAction* action = newAction(row.Key, row.Caption, QKeySequence(), true);
    connect(action, &QAction::triggered, this,
            [this, &row](bool on) { toggleOption(row, on); });
    OptionActions[i] = action;
  }
  ExtractionFolderAction = newAction("ExtractionFolder1", "E&xtraction Folder...", QKeySequence());
  connect(ExtractionFolderAction, &QAction::triggered, this, [this] { chooseExtractionFolder(); });
  SelectPlayerAppAction = newAction("SelectPlayerApp1", "Select &Player App...", QKeySequence());
  connect(SelectPlayerAppAction, &QAction::triggered, this, [this] { choosePlayerProgram(); });
}

void TMainWindow::createMenus() {
  MainMenu = menuBar()->addMenu("&Main");
  MainMenu->setObjectName("Main1");
  MainMenu->addAction(OpenAction);
  MainMenu->addSeparator();
  MainMenu->addAction(ScanForOffsetAction);
  MainMenu->addAction(SetOffsetAction);
  MainMenu->addSeparator();
  MainMenu->addAction(CloseFileAction);
  MainMenu->addSeparator();
  MainMenu->addAction(AboutAction);
  MainMenu->addSeparator();
  MainMenu->addAction(QuitAction);

  ShowMenu = menuBar()->addMenu("&Show");
  ShowMenu->setObjectName("Show1");
  ShowMenu->addAction(OpenExtractionFolderAction);
  ShowMenu->addSeparator();
  ShowMenu->addAction(DisplayLogTabsAction);
  ShowMenu->addAction(ClearSoundBankLogAction);
  ShowMenu->addAction(ClearExtractionLogAction);
  // Ends the menu for now; createPages appends one item for each page below this separator.
  ShowMenu->addSeparator();

  EntriesMenu = menuBar()->addMenu("&Entries");
  EntriesMenu->setObjectName("Entries1");
  EntriesMenu->addAction(PlayAction);
  EntriesMenu->addSeparator();
  EntriesMenu->addAction(ExtractAndRunAction);
  EntriesMenu->addAction(ExtractSelectedAction);
  EntriesMenu->addAction(ExtractToFolderAction);
  EntriesMenu->addAction(ExtractFolderAction);
  EntriesMenu->addAction(OpenFolderOutputAction);

  OptionsMenu = menuBar()->addMenu("&Options");
  OptionsMenu->setObjectName("Options1");
  // Walks the table in the order createActions used, so OptionActions[i] belongs to row i. The two
  // inserted actions have no row of their own and hang on a setting, so they move with it when the
  // table is reordered.
  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    if (kOptionRows[i].SeparatorBefore) OptionsMenu->addSeparator();
    OptionsMenu->addAction(OptionActions[i]);
    // The player program is chosen right below the option that uses it.
    if (kOptionRows[i].Setting == &TSettings::UsePlayerApp)
      OptionsMenu->addAction(SelectPlayerAppAction);
    // The extraction folder is chosen right below how it is used.
    if (kOptionRows[i].Setting == &TSettings::FolderPerBank)
      OptionsMenu->addAction(ExtractionFolderAction);
  }
}

void TMainWindow::createLayout() {
  ViewSplitter = new QSplitter(Qt::Vertical, this);
  ViewSplitter->setObjectName("Splitter1");
  ViewSplitter->setChildrenCollapsible(false);
  ViewSplitter->setOpaqueResize(true);
  ViewSplitter->setHandleWidth(3);

  Bank = new TBankView(App.Settings.SortMethodSamples, ViewSplitter);
  connect(Bank, &TBankView::selectionChanged, this, [this] { sampleSelectionChanged(); });
  connect(Bank, &TBankView::activated, this, [this] { extractAndRun(); });
  // Pages is created further down; the handler reads the member only when the signal comes.
  connect(Bank, &TBankView::pageStepRequested, this, [this](bool back) { Pages->stepPage(back); });
  // Inserted before PlayAction, so that finding stands first in the Entries menu.
  EntriesMenu->insertAction(PlayAction, Bank->findAction());
  // The sample list's own menu: the same actions, so shortcuts and enabling are shared.
  Bank->addMenuAction(PlayAction);
  Bank->addMenuSeparator();
  Bank->addMenuAction(ExtractAndRunAction);
  Bank->addMenuAction(ExtractSelectedAction);
  Bank->addMenuAction(ExtractToFolderAction);
  // Play needs rows to play.
  TSampleModel* rows = Bank->model();
  // Rows can change by a reset, a new layout, insertion or removal, and each has its own signal.
  // Without one of these connections Play could stay enabled over an empty list.
  connect(rows, &QAbstractItemModel::modelReset, this, [this] { updatePlayEnabled(); });
  connect(rows, &QAbstractItemModel::layoutChanged, this, [this] { updatePlayEnabled(); });
  connect(rows, &QAbstractItemModel::rowsInserted, this, [this] { updatePlayEnabled(); });
  connect(rows, &QAbstractItemModel::rowsRemoved, this, [this] { updatePlayEnabled(); });

  // The "Sample" page: the waveform above the details; the log list joins below it when that
  // page shows.
  Sound = new TSoundPanel(App.Reader, Desk.AudioOutput(), PlayAction);
  connect(Sound, &TSoundPanel::playRequested, this,
          [this](qint64 frame) { playSelected(static_cast<uint64_t>(frame)); });

  // The open bank is passed as a function, so each call gets the present value of ShownBankFile
  // and not the one from construction.
  Pages = new TLogPages(App.Logs, App.Settings, [this] { return ShownBankFile; }, Sound,
                        ViewSplitter);
  connect(Pages, &TLogPages::pageChosen, this, [this] {
    // Choosing a page while the logs are hidden brings them up. It has to be trigger, which flips
    // the check mark and runs toggleLogTabs; setChecked would change only the mark.
    if (!DisplayLogTabsAction->isChecked()) DisplayLogTabsAction->trigger();
  });
  // Height gained by the window goes to the sample list; the log area keeps its own.
  ViewSplitter->setStretchFactor(0, 1);
  ViewSplitter->setStretchFactor(1, 0);
  connect(ViewSplitter, &QSplitter::splitterMoved, this, [this] {
    // Read only while the pages show, so that LogHeight stays the last height the user saw.
    if (Pages->isVisible()) LogHeight = Pages->height();
  });

  setCentralWidget(ViewSplitter);
}

void TMainWindow::createStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar");
  bar->setSizeGripEnabled(false);
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString("StatusPanel%1").arg(i));
    label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (i == 0) {
      label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
      label->setMinimumWidth(0);
      // Panel 0 takes the free width. The progress bar and the sound panel's label come right
      // after it, while the other panels are permanent widgets at the right end, which temporary
      // status messages do not cover.
      bar->addWidget(label, 1);
      Progress = new QProgressBar(bar);
      Progress->setObjectName("Progress");
      Progress->setMaximumWidth(160);
      Progress->setTextVisible(false);
      Progress->hide();
      bar->addWidget(Progress);
      bar->addWidget(Sound->createReasonLabel(bar));
    } else {
      label->setAlignment(Qt::AlignCenter);
      label->setFixedWidth(kPanelWidths[static_cast<size_t>(i)]);
      bar->addPermanentWidget(label);
    }
    Panels[static_cast<size_t>(i)] = label;
  }
  // The sum is written out and does not read kPanelWidths, so a changed width has to be entered
  // here and in kStatusFixedWidth too.
  static_assert(kStatusFixedWidth == 130 + 130 + 130 + 150 + 150);
}

// Accepts 0 to 5; the index is not checked.
void TMainWindow::setPanel(int panel, const QString& text) {
  Panels[static_cast<size_t>(panel)]->setText(text);
  // A text longer than its panel can be read whole in the tooltip.
  Panels[static_cast<size_t>(panel)]->setToolTip(text);
}

QString TMainWindow::panelText(int panel) const {
  return Panels[static_cast<size_t>(panel)]->text();
}

void TMainWindow::setSummaryNotAvailable() {
  // Starts at 1: panel 0 holds the status text, which stays.
  for (int i = 1; i < 6; ++i) setPanel(i, "n/a");
}

void TMainWindow::createPages() {
  Pages->createPages();
  for (int i = 0; i < kPageCount; ++i) {
    auto* item = new QAction(QString::fromStdString(THarvaneLogs::BaseCaption(i)), this);
    item->setObjectName(QString("TabPage%1").arg(i));
    // The key codes of the digits follow one another, so page 0 gets Alt+1 and page 2 gets Alt+3.
    item->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
    addAction(item);
    Commands.push_back(item);
    connect(item, &QAction::triggered, this, [this, i] { Pages->showPage(i); });
    ShowMenu->addAction(item);
    PageActions[static_cast<size_t>(i)] = item;
  }
}

// ---- Settings ----------------------------------------------------------------------------

void TMainWindow::applySettings() {
  TSettings& s = App.Settings;
  // A saved index outside the pages is pulled into range: 7 becomes 3 and -1 becomes 0.
  Pages->setLogPage(ClampInt(s.TabIndex, 0, 3));
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    OptionActions[i]->setChecked(s.*kOptionRows[i].Setting);
  // Needed on its own, because setting the check marks above does not run toggleOption, which
  // otherwise passes this on.
  Sound->setLooping(s.PlayLooped);
  DisplayLogTabsAction->setChecked(s.LogVisible);
  // At least 50 pixels, so a saved height of 0 cannot make the log area vanish while its option is
  // on.
  LogHeight = std::max(50, s.LogHeight);
  Pages->setLogFont(s.LogFontMissing ? CreateSystemFont() : TextToFont(s.LogFont));
  for (int c = 0; c < kSampleColumnCount; ++c)
    Bank->setRememberedWidth(c, s.ColumnWidths[static_cast<size_t>(c)]);
  resize(s.Width, s.Height);
  move(s.Left, s.Top);
}

// The reverse of applySettings: a value added to one usually belongs in the other. It reads the
// live widgets, so it has to run before they are emptied or destroyed.
void TMainWindow::gatherSettings() {
  TSettings& s = App.Settings;
  s.TabIndex = Pages->logPage();
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    s.*kOptionRows[i].Setting = OptionActions[i]->isChecked();
  s.LogVisible = DisplayLogTabsAction->isChecked();
  // With the logs hidden, the height remembered when they were last seen is saved instead.
  if (Pages->isVisible()) LogHeight = Pages->height();
  s.LogHeight = LogHeight;
  s.LogFontMissing = false;
  s.LogFont = FontToText(Pages->logFont());
  if (TFolderBrowser* browser = Pages->folderBrowser()) s.LastBrowsePath = browser->BrowsePath();
  // 0 is normal, 1 minimised and 2 maximised, as showFromSettings reads them. Minimised is tested
  // first and wins when both hold.
  s.State = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
  // Size and place are taken only from a normal window. A maximised one keeps the earlier values,
  // so restoring it later does not give a window as large as the screen.
  if (s.State == 0) {
    s.Width = width();
    s.Height = height();
    s.Left = x();
    s.Top = y();
  }
  for (int c = 0; c < kSampleColumnCount; ++c)
    s.ColumnWidths[static_cast<size_t>(c)] = Bank->rememberedWidth(c);
}

// ---- Creation ----------------------------------------------------------------------------

void TMainWindow::createWindow(const std::vector<std::string>& arguments) {
  ProgramCaption = "Kovrin Harvane " + QString::fromStdString(DottedBuildDate(BuildVersion));
  updateTitle();
  setFont(CreateSystemFont());

  // Stands in when there is no primary screen to ask.
  QSize screen(1280, 720);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->size();
  const std::string settingsFile = SettingsReadPath(App.ProgramDir);
  LoadSettings(App.Settings, settingsFile, screen.width(), screen.height());
  applySettings();
  setAcceptDrops(true);

  // From here on log calls reach this window. Pages has existed since the constructor, so lines
  // written by the steps below have somewhere to go.
  App.Logs.View = this;
  BindReader(App, App.Logs);
  CompleteExtractionPath(App.Settings);
  ReportSettingsFile(App.Logs, App.Settings, App.ProgramDir, settingsFile);

  // A reference, so the fallbacks are written into the settings the folder browser works on: the
  // saved folder, then the current one, then the program's.
  std::string& browse = App.Settings.LastBrowsePath;
  if (browse.empty()) browse = QDir::currentPath().toStdString();
  if (browse.empty()) browse = App.ProgramDir;
  // The browser joins folder and file name without adding a slash, so "/banks" has to become
  // "/banks/" here.
  if (!browse.empty() && browse.back() != '/') browse += '/';

  createPages();
  showLogTabs(DisplayLogTabsAction->isChecked());

  TFolderBrowser* browser = Pages->addFolderBrowser();
  connect(browser, &TFolderBrowser::OpenBankRequested, this,
          [this](const QByteArray& path) { requestOpenBank(path.toStdString()); });
  createEventsPage();
  Pages->startOnPage();

  const QPalette palette = Bank->listPalette();
  const QColor back = ColorFromSetting(App.Settings.BackColor, palette);
  const QColor text = ColorFromSetting(App.Settings.TextColor, palette);
  Bank->setColours(back, text);
  Pages->setColours(back, text);
  Bank->showSortIndicator();
  ViewSplitter->setSizes({std::max(1, height() - LogHeight), LogHeight});

  if (arguments.empty()) {
    setPanel(0, "Ready");
    // This is the path the browser already holds, and GoTo returns early for an unchanged path
    // only when rows are listed. With the list still empty, the folder is read.
    browser->BrowseFolder(TBrowseMode::GoTo, App.Settings.LastBrowsePath);
  } else {
    // Each bank the command line names opens on the worker, with the options named before it
    // in force; the pass goes on at the next argument when that open has ended.
    CommandLinePass = std::make_unique<TWindowedCommandLine>(App.Settings, App.Logs, arguments);
    continueCommandLine();
  }
}

void TMainWindow::startSingleInstanceServer() {
  InstanceServer = std::make_unique<TSingleInstanceServer>();
  // Set before Listen, so that no message can arrive without a receiver.
  InstanceServer->OnMessage = [this](const std::string& fileName) { handOver(fileName); };
  InstanceServer->Listen();
}

void TMainWindow::showFromSettings() {
  // Once shown and still visible, the window keeps the state the user has given it since, and the
  // saved one is not applied again.
  if (ShownOnce && isVisible()) return;
  switch (App.Settings.State) {
    case 1: showMinimized(); break;
    case 2: showMaximized(); break;
    default: show();
  }
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!ShownOnce) {
    ShownOnce = true;
    // Only now does the splitter have its real height, so the split made in createWindow is
    // repeated. With 600 pixels and a LogHeight of 150, the list gets 450. ShownOnce keeps later
    // shows from undoing what the user dragged.
    ViewSplitter->setSizes({std::max(1, ViewSplitter->height() - LogHeight), LogHeight});
    RefreshLogView();
  }
}

void TMainWindow::ShowIdleWindow() {
  showFromSettings();
  if (TFolderBrowser* browser = Pages->folderBrowser())
    browser->BrowseFolder(TBrowseMode::Refresh);
  RefreshLogView();
}

// ---- Options -----------------------------------------------------------------------------

void TMainWindow::toggleOption(const TOptionRow& row, bool on) {
  // The action has already inverted its own check mark; on is the new state.
  App.Settings.*row.Setting = on;
  // Runs for every option, not just looping; for the others it passes the unchanged value again.
  Sound->setLooping(App.Settings.PlayLooped);
}

// ---- Logs on screen ----------------------------------------------------------------------

void TMainWindow::RefreshLogView() { Pages->refresh(); }

void TMainWindow::LogLineAdded(uint8_t logIndex) { Pages->linesAdded(logIndex, 1); }

void TMainWindow::LogLinesAdded(uint8_t logIndex, size_t count) {
  Pages->linesAdded(logIndex, count);
}

void TMainWindow::LogCleared(uint8_t logIndex) { Pages->logCleared(logIndex); }

void TMainWindow::SetPageCaption(int page, const std::string& caption) {
  Pages->setCaption(page, caption, working());
}

void TMainWindow::ShowMessageBox(const std::string& text, TMessageBoxKind kind) {
  if (Closed) return;
  // Converted and queued, not shown at once. Each call also posts one round of showWaitingBoxes;
  // the first round empties the queue and later ones find nothing to do.
  WaitingBoxes.emplace_back(BankText(text), kind);
  // Shown once the reader call that wrote the line is over: at the end of the command, or by
  // the next round of the event loop.
  QMetaObject::invokeMethod(this, [this] { showWaitingBoxes(); }, Qt::QueuedConnection);
}

void TMainWindow::showWaitingBoxes() {
  while (!WaitingBoxes.empty() && !Closed) {
    // Copied and removed before the box opens. Should the box run an event loop, a nested call
    // then goes on with the next entry and does not show this one twice. Closed is tested again
    // before each box for the same reason.
    const auto [text, kind] = WaitingBoxes.front();
    WaitingBoxes.erase(WaitingBoxes.begin());
    messageBox(text, kind);
  }
}

void TMainWindow::messageBox(const QString& text, TMessageBoxKind kind) {
  if (Closed) return;
  Desk.MessageBox(this, text, kind);
}

void TMainWindow::clearLog(uint8_t logIndex) { App.Logs.ClearLog(logIndex); }

void TMainWindow::showLogTabs(bool show) {
  Pages->setVisible(show);
  if (show) {
    // Follows setVisible, as a splitter gives no room to a hidden child. The list keeps at least 1
    // pixel even when LogHeight exceeds the splitter's height.
    ViewSplitter->setSizes({std::max(1, ViewSplitter->height() - LogHeight), LogHeight});
    RefreshLogView();
  } else {
    Pages->clearView();
  }
}

void TMainWindow::toggleLogTabs() {
  // The action has already inverted its own check mark.
  const bool show = DisplayLogTabsAction->isChecked();
  // Read before showLogTabs hides the pages, so that showing them again restores this height.
  if (!show && Pages->isVisible()) LogHeight = Pages->height();
  App.Settings.LogVisible = show;
  showLogTabs(show);
}

// ---- Keys, drops, hand-off, closing ------------------------------------------------------

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key events reach the program only while it is the active one.
    // A key that closes an open menu does nothing else.
    if (key->key() == Qt::Key_Escape && QApplication::activePopupWidget() == nullptr) {
      // Escape stops the running open, scan or extraction, else what plays.
      if (Job != nullptr)
        Job->Cancel();
      else if (Sound->playing() || Sound->starting())
        Sound->stop();
    }
  }
  // Escape is not consumed: the focused widget still gets it after the work or the sound was told
  // to stop.
  return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
  // One local file among the URLs is enough. Without acceptance here, Qt sends no drop event for
  // the drag.
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void TMainWindow::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    event->acceptProposedAction();
    // Only the first local file is opened; the rest of the drop is ignored. encodeName gives the
    // name in the file system's own bytes, the form the reader's paths have.
    requestOpenBank(QFile::encodeName(url.toLocalFile()).toStdString());
    return;
  }
}

void TMainWindow::handOver(const std::string& fileName) {
  if (Closed) return;
  // Another process cannot raise this window on every desktop, so it raises itself.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  // An empty name, or one that is not a file, only brings the window to the front.
  if (!fileName.empty() && IsFile(fileName)) requestOpenBank(fileName);
}

void TMainWindow::requestOpenBank(const std::string& path) {
  if (Closed) return;
  if (working()) {
    // Holds a single path, so the latest request wins: when A and then B are asked for during one
    // job, only B is kept. The log is not cleared yet and nothing is asked at this point.
    PendingOpen = path;
    supersedeOpen();
    return;
  }
  // When this returns false the request ends here. The callback holds its own copy of the path and
  // enters this method from the top, so the test for running work is made again.
  if (!Editing->confirmDiscard([this, path] { requestOpenBank(path); })) return;
  clearLog(logSoundBank);
  OpenBank(path);
}

void TMainWindow::setCommandsEnabled(bool enabled) {
  for (QAction* action : Commands) action->setEnabled(enabled);
  // The loop above sets every command alike, Play included. This call and updateEditActions come
  // after it to apply their own conditions again; placed earlier, they would be overwritten.
  updatePlayEnabled();
  for (QMenu* menu : {MainMenu, ShowMenu, EntriesMenu, OptionsMenu}) menu->menuAction()->setEnabled(enabled);
  updateEditActions();
}

void TMainWindow::updatePlayEnabled() {
  // Play needs a sound device, a bank with samples and no work running.
  PlayAction->setEnabled(Job == nullptr && Sound->available() && Bank->model()->rowCount() > 0);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Replaced samples that were not saved: asked first (a save closes the window when it is done).
  if (!Closed && Editing != nullptr && !Editing->confirmDiscard([this] { close(); })) {
    event->ignore();
    return;
  }
  // Running work stops and its thread ends before anything it uses goes away.
  stopJob();
  // The waiting open and the rest of the command line are dropped, so that neither starts new work
  // on a closing window.
  PendingOpen.reset();
  CommandLinePass.reset();
  // A stopped open or scan does not reach its end, which would let the logs refresh again.
  App.Logs.SuspendLogRefresh = false;
  // A second close event stops here, so the settings are not gathered from the emptied window and
  // saved over the good ones.
  if (Closed) {
    event->accept();
    return;
  }
  Bank->setColumnsFor(0);
  gatherSettings();
  SaveSettings(App.Settings, SettingsWritePath(App.ProgramDir));
  // Emptying the list below can change its selection; without this, sampleSelectionChanged would
  // run in the middle of closing. The model's own signals are a different sender and stay
  // connected.
  disconnect(Bank, nullptr, this, nullptr);
  Sound->stop();
  Sound->showSample(-1);
  InstanceServer.reset();
  // The rows and the edits go before the reader closes the file they were made from.
  Bank->model()->Clear();
  Editing->clearBank();
  App.Reader.CloseFile();
  // From here on requestOpenBank, handOver and the message boxes return at once, which covers
  // calls still waiting in the event loop.
  Closed = true;
  event->accept();
}
