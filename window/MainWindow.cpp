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
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "reader/TextFormat.h"
#include "shell/Support.h"
#include "window/DesktopServices.h"
#include "window/FolderBrowser.h"
#include "window/LogView.h"
#include "window/SampleTransport.h"
#include "window/SingleInstanceServer.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

namespace {

constexpr int kStatusFixedWidth = 690;
constexpr std::array<int, 6> kPanelWidths = {0, 130, 130, 130, 150, 150};

}  // namespace

TMainWindow::TMainWindow(THarvaneApp& app, IWindowDesk* desk, QWidget* parent)
    : QMainWindow(parent),
      App(app),
      SampleColumns(DefaultSampleColumns()),
      Desk(desk != nullptr ? *desk : DesktopDesk) {
  setObjectName("TFormHarvane");
  QStyle* style = QApplication::style();
  SampleIcons = {style->standardIcon(QStyle::SP_FileIcon),
                style->standardIcon(QStyle::SP_MediaVolume),
                style->standardIcon(QStyle::SP_DriveCDIcon),
                style->standardIcon(QStyle::SP_MediaPlay),
                style->standardIcon(QStyle::SP_FileDialogContentsView)};
  PageIcons = {style->standardIcon(QStyle::SP_FileDialogDetailedView),
                style->standardIcon(QStyle::SP_FileDialogInfoView),
                style->standardIcon(QStyle::SP_DialogSaveButton),
                style->standardIcon(QStyle::SP_DirIcon)};
  InitWindowResources();
  const QIcon icon(":/icons/harvane.png");
  if (!icon.availableSizes().isEmpty()) setWindowIcon(icon);
  createActions();
  createMenus();
  createLayout();
  createStatusBar();
  createPlayer();
  createEditing();
  qApp->installEventFilter(this);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
  stopJob();
  cancelPreparedStart();
  if (App.Logs.View == this) App.Logs.View = nullptr;
}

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

QAction* TMainWindow::optionAction(bool TSettings::*setting) const {
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    if (kOptionRows[i].Setting == setting) return OptionActions[i];
  return nullptr;
}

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

  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    const TOptionRow& row = kOptionRows[i];
    QAction* action = newAction(row.Key, row.Caption, QKeySequence(), true);
    connect(action, &QAction::triggered, this,
            [this, &row](bool on) { toggleOption(row, on); });
    OptionActions[i] = action;
  }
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
  ShowMenu->addSeparator();

  EntriesMenu = menuBar()->addMenu("&Entries");
  EntriesMenu->setObjectName("Entries1");
  EntriesMenu->addAction(PlayAction);
  EntriesMenu->addSeparator();
  EntriesMenu->addAction(ExtractAndRunAction);
  EntriesMenu->addAction(ExtractSelectedAction);
  EntriesMenu->addAction(ExtractToFolderAction);

  // The sample list's own menu: the same actions, so shortcuts and enabling are shared.
  SampleMenu = new QMenu(this);
  SampleMenu->setObjectName("SampleMenu");
  SampleMenu->addAction(PlayAction);
  SampleMenu->addSeparator();
  SampleMenu->addAction(ExtractAndRunAction);
  SampleMenu->addAction(ExtractSelectedAction);
  SampleMenu->addAction(ExtractToFolderAction);

  OptionsMenu = menuBar()->addMenu("&Options");
  OptionsMenu->setObjectName("Options1");
  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    if (kOptionRows[i].SeparatorBefore) OptionsMenu->addSeparator();
    OptionsMenu->addAction(OptionActions[i]);
    // The player program is chosen right below the option that uses it.
    if (kOptionRows[i].Setting == &TSettings::UsePlayerApp)
      OptionsMenu->addAction(SelectPlayerAppAction);
  }
}

void TMainWindow::createLayout() {
  ViewSplitter = new QSplitter(Qt::Vertical, this);
  ViewSplitter->setObjectName("Splitter1");
  ViewSplitter->setChildrenCollapsible(false);
  ViewSplitter->setOpaqueResize(true);
  ViewSplitter->setHandleWidth(3);

  SampleModel = new TSampleModel(this);
  SampleModel->Images = &SampleIcons;
  SampleModel->SetColumnCaptions(&SampleColumns);
  SampleView = new QTreeView(ViewSplitter);
  SampleView->setObjectName("Entry_ListView");
  SampleView->setRootIsDecorated(false);
  SampleView->setUniformRowHeights(true);
  SampleView->setItemsExpandable(false);
  SampleView->setAllColumnsShowFocus(true);
  SampleView->setSelectionBehavior(QAbstractItemView::SelectRows);
  SampleView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SampleView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SampleView->setIconSize(QSize(16, 16));
  SampleView->setModel(SampleModel);
  SampleView->header()->setStretchLastSection(false);
  SampleView->header()->setSectionsMovable(false);
  SampleView->header()->setSectionsClickable(true);
  SampleView->header()->setSortIndicatorShown(true);
  SampleView->installEventFilter(this);
  connect(SampleView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { sortByColumn(column); });
  connect(SampleView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { sampleSelectionChanged(); });
  connect(SampleView, &QAbstractItemView::doubleClicked, this, [this] { extractAndRun(); });
  SampleView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(SampleView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (SampleModel->rowCount() > 0)
      SampleMenu->popup(SampleView->viewport()->mapToGlobal(at));
  });

  EmptyHint = new QLabel(
      "Open a sound bank with Ctrl+O, drop one here,\nor browse a folder in the Directory "
      "Listing tab.",
      SampleView->viewport());
  EmptyHint->setObjectName("EmptyHint");
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setForegroundRole(QPalette::PlaceholderText);
  EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(SampleModel, &QAbstractItemModel::modelReset, this, [this] { updateEmptyHint(); });
  connect(SampleModel, &QAbstractItemModel::layoutChanged, this, [this] { updateEmptyHint(); });
  connect(SampleModel, &QAbstractItemModel::rowsInserted, this, [this] { updateEmptyHint(); });
  connect(SampleModel, &QAbstractItemModel::rowsRemoved, this, [this] { updateEmptyHint(); });
  updateEmptyHint();

  LogTabs = new QTabWidget(ViewSplitter);
  LogTabs->setObjectName("Main_PageControl");
  LogTabs->setMinimumHeight(50);
  ViewSplitter->setStretchFactor(0, 1);
  ViewSplitter->setStretchFactor(1, 0);
  connect(ViewSplitter, &QSplitter::splitterMoved, this, [this] {
    if (LogTabs->isVisible()) LogHeight = LogTabs->height();
  });

  LogModel = new TLogModel(App.Logs, this);
  LogDelegate = new TLogDelegate(*LogModel, this);
  LogView = new QListView;
  LogView->setObjectName("Log_ListBox");
  LogView->setModel(LogModel);
  LogView->setItemDelegate(LogDelegate);
  LogView->setUniformItemSizes(true);
  LogView->setSelectionMode(QAbstractItemView::SingleSelection);
  LogView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(LogView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { logLineChosen(); });
  connect(LogView, &QAbstractItemView::clicked, this, [this] { logLineChosen(); });
  connect(LogView, &QAbstractItemView::doubleClicked, this, [this] { copyLogLine(); });

  // The "Sample" page: the waveform above the details; the log list joins below it when that
  // page shows.
  SampleSplitter = new QSplitter(Qt::Vertical);
  SampleSplitter->setObjectName("SampleSplitter");
  SampleSplitter->setChildrenCollapsible(false);
  SampleSplitter->setHandleWidth(3);
  // Above the details: the play/stop button with the time, and the waveform.
  auto* wavePane = new QWidget(SampleSplitter);
  wavePane->setObjectName("WavePane");
  auto* waveLayout = new QVBoxLayout(wavePane);
  waveLayout->setContentsMargins(0, 0, 0, 0);
  waveLayout->setSpacing(0);
  Transport = new TSampleTransport(PlayAction, wavePane);
  Transport->setObjectName("Transport");
  waveLayout->addWidget(Transport);
  Waveform = new TWaveformView(wavePane);
  Waveform->setObjectName("Waveform");
  waveLayout->addWidget(Waveform, 1);
  SampleSplitter->setStretchFactor(0, 0);
  connect(SampleSplitter, &QSplitter::splitterMoved, this, [this, wavePane] {
    if (SampleSplitter->count() > 1) WaveHeight = wavePane->height();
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
      bar->addWidget(label, 1);
      Progress = new QProgressBar(bar);
      Progress->setObjectName("Progress");
      Progress->setMaximumWidth(160);
      Progress->setTextVisible(false);
      Progress->hide();
      bar->addWidget(Progress);
      SoundPanel = new QLabel(bar);
      SoundPanel->setObjectName("SoundPanel");
      SoundPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
      SoundPanel->setMaximumWidth(260);
      SoundPanel->hide();
      bar->addWidget(SoundPanel);
    } else {
      label->setAlignment(Qt::AlignCenter);
      label->setFixedWidth(kPanelWidths[static_cast<size_t>(i)]);
      bar->addPermanentWidget(label);
    }
    Panels[static_cast<size_t>(i)] = label;
  }
  static_assert(kStatusFixedWidth == 130 + 130 + 130 + 150 + 150);
}

void TMainWindow::setPanel(int panel, const QString& text) {
  Panels[static_cast<size_t>(panel)]->setText(text);
}

QString TMainWindow::panelText(int panel) const {
  return Panels[static_cast<size_t>(panel)]->text();
}

void TMainWindow::setSummaryNotAvailable() {
  for (int i = 1; i < 6; ++i) setPanel(i, "n/a");
}

void TMainWindow::createPages() {
  for (int i = 0; i < kPageCount; ++i) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageLayouts[static_cast<size_t>(i)] = layout;
    if (i == 1) layout->addWidget(SampleSplitter);
    const std::string caption = THarvaneLogs::BaseCaption(i);
    LogTabs->addTab(page, PageIcons[static_cast<size_t>(i)],
                             QString::fromStdString(caption));
    auto* item = new QAction(QString::fromStdString(caption), this);
    item->setObjectName(QString("TabPage%1").arg(i));
    item->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
    addAction(item);
    Commands.push_back(item);
    connect(item, &QAction::triggered, this, [this, i] { showPage(i); });
    ShowMenu->addAction(item);
    PageActions[static_cast<size_t>(i)] = item;
  }
}

// ---- Settings ----------------------------------------------------------------------------

void TMainWindow::applySettings() {
  TSettings& s = App.Settings;
  setLogPage(ClampInt(s.TabIndex, 0, 3));
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    OptionActions[i]->setChecked(s.*kOptionRows[i].Setting);
  DisplayLogTabsAction->setChecked(s.LogVisible);
  LogHeight = std::max(50, s.LogHeight);
  LogFont = s.LogFontMissing ? CreateSystemFont() : TextToFont(s.LogFont);
  LogView->setFont(LogFont);
  LogDelegate->SetLogFont(LogFont);
  for (int c = 0; c < kSampleColumnCount; ++c)
    SampleColumns[static_cast<size_t>(c)].Width = s.ColumnWidths[static_cast<size_t>(c)];
  resize(s.Width, s.Height);
  move(s.Left, s.Top);
}

void TMainWindow::gatherSettings() {
  TSettings& s = App.Settings;
  s.TabIndex = LogPage;
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    s.*kOptionRows[i].Setting = OptionActions[i]->isChecked();
  s.LogVisible = DisplayLogTabsAction->isChecked();
  if (LogTabs->isVisible()) LogHeight = LogTabs->height();
  s.LogHeight = LogHeight;
  s.LogFontMissing = false;
  s.LogFont = FontToText(LogFont);
  if (FolderBrowser != nullptr) s.LastBrowsePath = FolderBrowser->BrowsePath();
  s.State = isMinimized() ? 1 : (isMaximized() ? 2 : 0);
  if (s.State == 0) {
    s.Width = width();
    s.Height = height();
    s.Left = x();
    s.Top = y();
  }
  for (int c = 0; c < kSampleColumnCount; ++c)
    s.ColumnWidths[static_cast<size_t>(c)] = SampleColumns[static_cast<size_t>(c)].Width;
}

// ---- Creation ----------------------------------------------------------------------------

void TMainWindow::createWindow(const std::vector<std::string>& arguments) {
  const QString caption =
      "Kovrin Harvane " + QString::fromStdString(DottedBuildDate(BuildVersion));
  setWindowTitle(caption);
  setFont(CreateSystemFont());

  QSize screen(1280, 720);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->size();
  LoadSettings(App.Settings, SettingsReadPath(App.ProgramDir), screen.width(), screen.height());
  applySettings();
  setAcceptDrops(true);

  App.Logs.View = this;
  App.BindReader();
  App.CompleteExtractionPath();

  std::string& browse = App.Settings.LastBrowsePath;
  if (browse.empty()) browse = QDir::currentPath().toStdString();
  if (browse.empty()) browse = App.ProgramDir;
  if (!browse.empty() && browse.back() != '/') browse += '/';

  createPages();
  showLogTabs(DisplayLogTabsAction->isChecked());

  FolderBrowser = new TFolderBrowser(App);
  FolderBrowser->setObjectName("FolderBrowser");
  PageLayouts[3]->addWidget(FolderBrowser);
  connect(FolderBrowser, &TFolderBrowser::OpenBankRequested, this,
          [this](const QByteArray& path) { requestOpenBank(path.toStdString()); });
  connect(FolderBrowser, &TFolderBrowser::CaptionChanged, this,
          [this](const QString& text) { LogTabs->setTabText(3, text); });
  if (QLabel* panel = FolderBrowser->PathPanel()) {
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, ColorFromSetting(0x80000002, palette));
    palette.setColor(QPalette::WindowText, ColorFromSetting(0x80000009, palette));
    panel->setAutoFillBackground(true);
    panel->setPalette(palette);
    QFont bold = panel->font();
    bold.setBold(true);
    panel->setFont(bold);
  }
  {
    const QSignalBlocker blocker(LogTabs);
    LogTabs->setCurrentIndex(LogPage);
  }
  connect(LogTabs, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
  moveLogView(ClampInt(LogPage, 0, 2));

  QPalette palette = SampleView->palette();
  const QColor back = ColorFromSetting(App.Settings.BackColor, palette);
  const QColor text = ColorFromSetting(App.Settings.TextColor, palette);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(SampleView),
                                  static_cast<QAbstractItemView*>(LogView)}) {
    QPalette p = view->palette();
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Text, text);
    view->setPalette(p);
  }
  LogDelegate->Back = back;
  FolderBrowser->SetListColors(back, text);
  SampleView->header()->setSortIndicator(
      SortColumn(App.Settings.SortMethodSamples, 4),
      App.Settings.SortMethodSamples < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  ViewSplitter->setSizes({std::max(1, height() - LogHeight), LogHeight});

  if (arguments.empty()) {
    setPanel(0, "Ready");
    FolderBrowser->BrowseFolder(TBrowseMode::GoTo, App.Settings.LastBrowsePath);
  } else {
    ProcessCommandLine(App, arguments, *this);
    // /V and /V0 change the option itself, so the menu shows (and closing saves) what is in force.
    optionAction(&TSettings::VerboseMode)->setChecked(App.Settings.VerboseMode);
  }
}

void TMainWindow::startSingleInstanceServer() {
  InstanceServer = std::make_unique<TSingleInstanceServer>();
  InstanceServer->OnMessage = [this](const std::string& fileName) { handOver(fileName); };
  InstanceServer->Listen();
}

void TMainWindow::showFromSettings() {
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
    ViewSplitter->setSizes({std::max(1, ViewSplitter->height() - LogHeight), LogHeight});
    RefreshLogView();
  }
}

void TMainWindow::ShowIdleWindow() {
  showFromSettings();
  if (FolderBrowser != nullptr) FolderBrowser->BrowseFolder(TBrowseMode::Refresh);
  RefreshLogView();
}

// ---- Options -----------------------------------------------------------------------------

void TMainWindow::toggleOption(const TOptionRow& row, bool on) {
  // The action has already inverted its own check mark; on is the new state.
  App.Settings.*row.Setting = on;
  App.Reader.Verbose = App.Settings.VerboseMode;
}

// ---- Logs on screen ----------------------------------------------------------------------

void TMainWindow::setLogPage(int page) {
  LogPage = page;
  LogModel->SetPage(page);
}

int32_t TMainWindow::logSelection(int logIndex) const {
  return logIndex >= 0 && logIndex < kLogCount ? LogSelection[static_cast<size_t>(logIndex)] : -1;
}

void TMainWindow::RefreshLogView() {
  const THarvaneLogs& logs = App.Logs;
  if (logs.SuspendLogRefresh || !isVisible() || !LogTabs->isVisibleTo(this) || LogPage == 3 ||
      LogPage < 0)
    return;
  const int count = static_cast<int>(logs.Logs[static_cast<size_t>(LogPage)].size());
  if (count == LogModel->rowCount()) return;
  UpdatingLogView = true;
  LogModel->SetRowCount(count);
  UpdatingLogView = false;
  LogView->viewport()->update();
  const int selected = LogSelection[static_cast<size_t>(LogPage)];
  if (selected != -1) selectLogLine(selected);
}

void TMainWindow::LogLineAdded(uint8_t logIndex) {
  if (logIndex >= kLogCount) return;
  // A selection on the line before the new one follows the log; the "Sample" log never moves.
  const int32_t added = static_cast<int32_t>(App.Logs.Lines(logIndex).size()) - 1;
  int32_t& selected = LogSelection[logIndex];
  if (logIndex != logSample && selected != -1 && selected == added - 1) selected = added;
  if (logIndex == LogPage) App.Logs.RefreshLogView();
}

void TMainWindow::LogCleared(uint8_t logIndex) {
  if (logIndex == LogPage) ClearLogView();
}

void TMainWindow::selectLogLine(int item) {
  UpdatingLogView = true;
  if (item >= 0 && item < LogModel->rowCount()) {
    const QModelIndex index = LogModel->index(item);
    LogView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    LogView->scrollTo(index);
  } else {
    LogView->selectionModel()->clear();
  }
  UpdatingLogView = false;
}

void TMainWindow::ClearLogView() {
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  LogView->viewport()->update();
}

void TMainWindow::SetPageCaption(int page, const std::string& caption) {
  if (page < 0 || page >= LogTabs->count()) return;
  if (Job == nullptr) {
    LogTabs->setTabText(page, QString::fromStdString(caption));
    return;
  }
  // During a run the count changes with every line: the tab bar is laid out again a few times
  // a second, not for each line.
  WaitingCaptions[static_cast<size_t>(page)] = caption;
  if (CaptionsPosted) return;
  CaptionsPosted = true;
  QTimer::singleShot(100, this, [this] { showWaitingCaptions(); });
}

void TMainWindow::showWaitingCaptions() {
  CaptionsPosted = false;
  for (int page = 0; page < kPageCount; ++page) {
    auto& caption = WaitingCaptions[static_cast<size_t>(page)];
    if (caption) LogTabs->setTabText(page, QString::fromStdString(*caption));
    caption.reset();
  }
}

void TMainWindow::ShowMessageBox(const std::string& text, TMessageBoxKind kind) {
  if (Closed) return;
  WaitingBoxes.emplace_back(BankText(text), kind);
  // Shown once the reader call that wrote the line is over: at the end of the command, or by
  // the next round of the event loop.
  QMetaObject::invokeMethod(this, [this] { showWaitingBoxes(); }, Qt::QueuedConnection);
}

void TMainWindow::showWaitingBoxes() {
  while (!WaitingBoxes.empty() && !Closed) {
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

void TMainWindow::moveLogView(int page) {
  if (page == 1) {
    if (LogView->parentWidget() != SampleSplitter) {
      SampleSplitter->addWidget(LogView);
      SampleSplitter->setStretchFactor(1, 1);
      LogView->show();
      SampleSplitter->setSizes({WaveHeight, std::max(1, SampleSplitter->height() - WaveHeight)});
    }
    return;
  }
  QVBoxLayout* layout = PageLayouts[static_cast<size_t>(page)];
  if (LogView->parentWidget() != layout->parentWidget()) {
    layout->addWidget(LogView);
    LogView->show();
  }
}

void TMainWindow::showLogTabs(bool show) {
  LogTabs->setVisible(show);
  if (show) {
    ViewSplitter->setSizes({std::max(1, ViewSplitter->height() - LogHeight), LogHeight});
    RefreshLogView();
  } else {
    ClearLogView();
  }
}

void TMainWindow::toggleLogTabs() {
  // The action has already inverted its own check mark.
  const bool show = DisplayLogTabsAction->isChecked();
  if (!show && LogTabs->isVisible()) LogHeight = LogTabs->height();
  App.Settings.LogVisible = show;
  showLogTabs(show);
}

void TMainWindow::showPage(int page) {
  const QSignalBlocker blocker(LogTabs);
  LogTabs->setCurrentIndex(page);
  pageChanged();
}

void TMainWindow::pageChanged() {
  if (!DisplayLogTabsAction->isChecked()) DisplayLogTabsAction->trigger();
  setLogPage(LogTabs->currentIndex());
  if (LogPage == 3) {
    if (FolderBrowser != nullptr && FolderBrowser->FolderView() != nullptr)
      FolderBrowser->FolderView()->setFocus();
    return;
  }
  // Bring the placeholder rows in line with the new log, then move the list box there.
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  RefreshLogView();
  moveLogView(LogPage);
  selectLogLine(LogSelection[static_cast<size_t>(LogPage)]);
  LogView->setFocus();
}

void TMainWindow::logLineChosen() {
  if (UpdatingLogView) return;
  if (LogPage < 0 || LogPage > 2) return;
  const QModelIndex current = LogView->currentIndex();
  const bool selected = current.isValid() && LogView->selectionModel()->isSelected(current);
  LogSelection[static_cast<size_t>(LogPage)] = selected ? current.row() : -1;
}

void TMainWindow::copyLogLine() {
  const QModelIndex current = LogView->currentIndex();
  if (!current.isValid() || !LogView->selectionModel()->isSelected(current)) return;
  if (const TLogEntry* line = LogModel->Line(current.row()))
    CopyTextToClipboard(BankText(line->Text));
}

// ---- Keys, drops, hand-off, closing ------------------------------------------------------

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key events reach the program only while it is the active one.
    // A key that closes an open menu does nothing else.
    if (key->key() == Qt::Key_Escape && QApplication::activePopupWidget() == nullptr) {
      // Escape stops the running scan or extraction, else what plays.
      if (Job != nullptr)
        Job->Cancel();
      else if (Player != nullptr && (Player->Playing() || StartPending))
        stopPlaying();
    }
    if (watched == SampleView) {
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (SampleView->selectionModel()->hasSelection()) extractAndRun();
        return true;
      }
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (tab && (mods & Qt::ControlModifier)) {
        const bool back = key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        const int page = WrapInt(LogTabs->currentIndex() + (back ? -1 : 1), 0,
                                 kPageCount - 1);
        const QSignalBlocker blocker(LogTabs);
        LogTabs->setCurrentIndex(page);
        pageChanged();
        return true;
      }
    }
  }
  if (event->type() == QEvent::Resize && SampleView != nullptr &&
      watched == SampleView->viewport())
    updateEmptyHint();
  return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::dragEnterEvent(QDragEnterEvent* event) {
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
  if (!fileName.empty() && IsFile(fileName)) requestOpenBank(fileName);
}

void TMainWindow::requestOpenBank(const std::string& path) {
  if (Closed) return;
  if (working()) {
    PendingOpen = path;
    return;
  }
  if (!Editing->confirmDiscard([this, path] { requestOpenBank(path); })) return;
  clearLog(logSoundBank);
  OpenBank(path);
}

void TMainWindow::setCommandsEnabled(bool enabled) {
  for (QAction* action : Commands) action->setEnabled(enabled);
  updatePlayEnabled();
  for (QMenu* menu : {MainMenu, ShowMenu, EntriesMenu, OptionsMenu}) menu->menuAction()->setEnabled(enabled);
  updateEditActions();
}

void TMainWindow::updatePlayEnabled() {
  // Play needs a sound device, a bank with samples and no work running.
  PlayAction->setEnabled(Job == nullptr && Player->Available() && SampleModel->rowCount() > 0);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // Replaced samples that were not saved: asked first (a save closes the window when it is done).
  if (!Closed && Editing != nullptr && !Editing->confirmDiscard([this] { close(); })) {
    event->ignore();
    return;
  }
  // Running work stops and its thread ends before anything it uses goes away.
  stopJob();
  PendingOpen.reset();
  // A stopped open or scan does not reach its end, which would let the logs refresh again.
  App.Logs.SuspendLogRefresh = false;
  if (Closed) {
    event->accept();
    return;
  }
  setSampleColumns(0);
  gatherSettings();
  SaveSettings(App.Settings, SettingsWritePath(App.ProgramDir));
  disconnect(SampleView->selectionModel(), nullptr, this, nullptr);
  stopPlaying();
  Waveform->Clear();
  InstanceServer.reset();
  SampleModel->Clear();
  Editing->clearBank();
  App.Reader.CloseFile();
  Closed = true;
  event->accept();
}
