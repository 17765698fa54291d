// The main window: construction, menus and options, settings applied and saved, the log view,
// drag and drop, the single-instance listener and closing.
#include "MainWindow.h"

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
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "FolderBrowser.h"
#include "TextFormat.h"
#include "Support.h"
#include "DesktopServices.h"
#include "LogView.h"
#include "SingleInstanceServer.h"

namespace {

constexpr int kStatusFixedWidth = 690;
constexpr std::array<int, 6> kPanelWidths = {0, 130, 130, 130, 150, 150};

}  // namespace

TWindowHooks& WindowHooks() {
  static TWindowHooks hooks;
  return hooks;
}

TMainWindow::TMainWindow(THarvaneApp& app, QWidget* parent)
    : QMainWindow(parent), App(app), SampleColumns(DefaultSampleColumns()) {
  setObjectName("TFormHarvane");
  QStyle* style = QApplication::style();
  ImageList1 = {style->standardIcon(QStyle::SP_FileIcon),
                style->standardIcon(QStyle::SP_MediaVolume),
                style->standardIcon(QStyle::SP_DriveCDIcon),
                style->standardIcon(QStyle::SP_MediaPlay),
                style->standardIcon(QStyle::SP_FileDialogContentsView)};
  ImageList2 = {style->standardIcon(QStyle::SP_FileDialogDetailedView),
                style->standardIcon(QStyle::SP_FileDialogInfoView),
                style->standardIcon(QStyle::SP_DialogSaveButton),
                style->standardIcon(QStyle::SP_DirIcon)};
  InitWindowResources();
  const QIcon icon(":/icons/harvane.png");
  if (!icon.availableSizes().isEmpty()) setWindowIcon(icon);
  CreateActions();
  CreateMenus();
  CreateLayout();
  CreateStatusBar();
  qApp->installEventFilter(this);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
  if (App.Logs.View == this) App.Logs.View = nullptr;
  App.Reader.OnScanProgress = nullptr;
}

QAction* TMainWindow::NewAction(const char* name, const QString& caption,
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

QAction* TMainWindow::OptionAction(bool TSettings::*setting) const {
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    if (kOptionRows[i].Setting == setting) return OptionActions[i];
  return nullptr;
}

void TMainWindow::CreateActions() {
  OpenAction = NewAction("Open1", "&Open...", QKeySequence(Qt::CTRL | Qt::Key_O));
  connect(OpenAction, &QAction::triggered, this, [this] { Open_Click(); });
  ScanForOffsetAction = NewAction("ScanForOffset1", "Scan for Offset", QKeySequence(Qt::Key_F8));
  connect(ScanForOffsetAction, &QAction::triggered, this, [this] { FindOffset_Click(false); });
  SetOffsetAction =
      NewAction("SetOffset1", "Set Offset...", QKeySequence(Qt::CTRL | Qt::Key_F8));
  connect(SetOffsetAction, &QAction::triggered, this, [this] { FindOffset_Click(true); });
  CloseFileAction = NewAction("CloseFile1", "Close File", QKeySequence(Qt::CTRL | Qt::Key_W));
  connect(CloseFileAction, &QAction::triggered, this, [this] { CloseFile_Click(); });
  AboutAction = NewAction("About1", "&About...", QKeySequence(Qt::Key_F1));
  connect(AboutAction, &QAction::triggered, this, [this] { About_Click(); });
  QuitAction = NewAction("Quit1", "&Quit", QKeySequence(Qt::ALT | Qt::Key_Q));
  connect(QuitAction, &QAction::triggered, this, [this] { close(); });

  OpenExtractionFolderAction = NewAction("OpenExtractionFolder1", "&Open Extraction Folder...",
                                         QKeySequence(Qt::Key_F12));
  connect(OpenExtractionFolderAction, &QAction::triggered, this,
          [this] { ShowExtractionFolder_Click(); });
  DisplayLogTabsAction = NewAction("DisplayLogTabs1", "Display Log &Tabs",
                                   QKeySequence(Qt::CTRL | Qt::Key_T), true);
  connect(DisplayLogTabsAction, &QAction::triggered, this, [this] { ShowLogTabs_Click(); });
  ClearSoundBankLogAction =
      NewAction("ClearSoundBankLog1", "Clear Sound &Bank Log", QKeySequence(Qt::CTRL | Qt::Key_B));
  connect(ClearSoundBankLogAction, &QAction::triggered, this, [this] { ClearLog(logSoundBank); });
  ClearExtractionLogAction = NewAction("ClearExtractionLog1", "Clear &Extraction Log",
                                       QKeySequence(Qt::CTRL | Qt::Key_E));
  connect(ClearExtractionLogAction, &QAction::triggered, this,
          [this] { ClearLog(logExtraction); });

  ExtractAndRunAction = NewAction("ExtractAndRun1", "Extract && &Run...", QKeySequence(Qt::Key_F3));
  connect(ExtractAndRunAction, &QAction::triggered, this, [this] { ExtractRun_Click(); });
  ExtractSelectedAction =
      NewAction("ExtractSelected1", "&Extract Selected", QKeySequence(Qt::Key_F5));
  connect(ExtractSelectedAction, &QAction::triggered, this,
          [this] { ExtractSelected_Click(false); });
  ExtractToFolderAction =
      NewAction("ExtractToFolder1", "Extract to &Folder...", QKeySequence(Qt::Key_F6));
  connect(ExtractToFolderAction, &QAction::triggered, this,
          [this] { ExtractSelected_Click(true); });

  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    const TOptionRow& row = kOptionRows[i];
    QAction* action = NewAction(row.Key, row.Caption, QKeySequence(), true);
    connect(action, &QAction::triggered, this,
            [this, &row](bool on) { ToggleCheck_Click(row, on); });
    OptionActions[i] = action;
  }
  SelectPlayerAppAction = NewAction("SelectPlayerApp1", "Select &Player App...", QKeySequence());
  connect(SelectPlayerAppAction, &QAction::triggered, this, [this] { SelectPlayerApp_Click(); });
}

void TMainWindow::CreateMenus() {
  Main1 = menuBar()->addMenu("&Main");
  Main1->setObjectName("Main1");
  Main1->addAction(OpenAction);
  Main1->addSeparator();
  Main1->addAction(ScanForOffsetAction);
  Main1->addAction(SetOffsetAction);
  Main1->addSeparator();
  Main1->addAction(CloseFileAction);
  Main1->addSeparator();
  Main1->addAction(AboutAction);
  Main1->addSeparator();
  Main1->addAction(QuitAction);

  Show1 = menuBar()->addMenu("&Show");
  Show1->setObjectName("Show1");
  Show1->addAction(OpenExtractionFolderAction);
  Show1->addSeparator();
  Show1->addAction(DisplayLogTabsAction);
  Show1->addAction(ClearSoundBankLogAction);
  Show1->addAction(ClearExtractionLogAction);
  Show1->addSeparator();

  Entries1 = menuBar()->addMenu("&Entries");
  Entries1->setObjectName("Entries1");
  Entries1->addAction(ExtractAndRunAction);
  Entries1->addAction(ExtractSelectedAction);
  Entries1->addAction(ExtractToFolderAction);

  Options1 = menuBar()->addMenu("&Options");
  Options1->setObjectName("Options1");
  for (size_t i = 0; i < kOptionRows.size(); ++i) {
    if (kOptionRows[i].SeparatorBefore) Options1->addSeparator();
    Options1->addAction(OptionActions[i]);
    // The player program is chosen right below the option that uses it.
    if (kOptionRows[i].Setting == &TSettings::UsePlayerApp)
      Options1->addAction(SelectPlayerAppAction);
  }
}

void TMainWindow::CreateLayout() {
  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setChildrenCollapsible(false);
  Splitter1->setOpaqueResize(true);
  Splitter1->setHandleWidth(3);

  SampleModel = new TSampleModel(this);
  SampleModel->Images = &ImageList1;
  SampleModel->SetColumnCaptions(&SampleColumns);
  Entry_ListView = new QTreeView(Splitter1);
  Entry_ListView->setObjectName("Entry_ListView");
  Entry_ListView->setRootIsDecorated(false);
  Entry_ListView->setUniformRowHeights(true);
  Entry_ListView->setItemsExpandable(false);
  Entry_ListView->setAllColumnsShowFocus(true);
  Entry_ListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  Entry_ListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  Entry_ListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Entry_ListView->setIconSize(QSize(16, 16));
  Entry_ListView->setModel(SampleModel);
  Entry_ListView->header()->setStretchLastSection(false);
  Entry_ListView->header()->setSectionsMovable(false);
  Entry_ListView->header()->setSectionsClickable(true);
  Entry_ListView->header()->setSortIndicatorShown(true);
  Entry_ListView->installEventFilter(this);
  connect(Entry_ListView->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { Entry_ListView_ColumnClick(column); });
  connect(Entry_ListView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { Entry_ListView_SelectItem(); });
  connect(Entry_ListView, &QAbstractItemView::doubleClicked, this, [this] { ExtractRun_Click(); });

  Main_PageControl = new QTabWidget(Splitter1);
  Main_PageControl->setObjectName("Main_PageControl");
  Main_PageControl->setMinimumHeight(50);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
    if (Main_PageControl->isVisible()) LogHeight = Main_PageControl->height();
  });

  LogModel = new TLogModel(App.Logs, this);
  LogDelegate = new TLogDelegate(*LogModel, this);
  Log_ListBox = new QListView;
  Log_ListBox->setObjectName("Log_ListBox");
  Log_ListBox->setModel(LogModel);
  Log_ListBox->setItemDelegate(LogDelegate);
  Log_ListBox->setUniformItemSizes(true);
  Log_ListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  Log_ListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(Log_ListBox->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { Log_ListBox_Click(); });
  connect(Log_ListBox, &QAbstractItemView::clicked, this, [this] { Log_ListBox_Click(); });
  connect(Log_ListBox, &QAbstractItemView::doubleClicked, this, [this] { Log_ListBox_DblClick(); });

  setCentralWidget(Splitter1);
}

void TMainWindow::CreateStatusBar() {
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
    } else {
      label->setAlignment(Qt::AlignCenter);
      label->setFixedWidth(kPanelWidths[static_cast<size_t>(i)]);
      bar->addPermanentWidget(label);
    }
    Panels[static_cast<size_t>(i)] = label;
  }
  static_assert(kStatusFixedWidth == 130 + 130 + 130 + 150 + 150);
}

void TMainWindow::SetPanel(int panel, const QString& text) {
  Panels[static_cast<size_t>(panel)]->setText(text);
}

QString TMainWindow::PanelText(int panel) const {
  return Panels[static_cast<size_t>(panel)]->text();
}

void TMainWindow::SetSummaryNA() {
  for (int i = 1; i < 6; ++i) SetPanel(i, "n/a");
}

void TMainWindow::CreatePages() {
  for (int i = 0; i < kPageCount; ++i) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageLayouts[static_cast<size_t>(i)] = layout;
    const std::string& caption = App.Logs.LogPages[static_cast<size_t>(i)].Caption;
    Main_PageControl->addTab(page, ImageList2[static_cast<size_t>(i)],
                             QString::fromStdString(caption));
    auto* item = new QAction(QString::fromStdString(caption), this);
    item->setObjectName(QString("TabPage%1").arg(i));
    item->setShortcut(QKeySequence(Qt::ALT | static_cast<Qt::Key>(Qt::Key_1 + i)));
    addAction(item);
    Commands.push_back(item);
    connect(item, &QAction::triggered, this, [this, i] { TabPageMenuItem_OnClick(i); });
    Show1->addAction(item);
    TabPageItems[static_cast<size_t>(i)] = item;
  }
}

// ---- Settings ----------------------------------------------------------------------------

void TMainWindow::ApplySettings() {
  TSettings& s = App.Settings;
  App.Logs.CurrentPage = ClampInt(s.TabIndex, 0, 3);
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    OptionActions[i]->setChecked(s.*kOptionRows[i].Setting);
  DisplayLogTabsAction->setChecked(s.LogVisible);
  LogHeight = std::max(50, s.LogHeight);
  LogFont = s.LogFontMissing ? CreateSystemFont() : TextToFont(s.LogFont);
  Log_ListBox->setFont(LogFont);
  LogDelegate->SetLogFont(LogFont);
  for (int c = 0; c < kSampleColumnCount; ++c)
    SampleColumns[static_cast<size_t>(c)].Width = s.ColumnWidths[static_cast<size_t>(c)];
  resize(s.Width, s.Height);
  move(s.Left, s.Top);
}

void TMainWindow::GatherSettings() {
  TSettings& s = App.Settings;
  s.TabIndex = App.Logs.CurrentPage;
  for (size_t i = 0; i < kOptionRows.size(); ++i)
    s.*kOptionRows[i].Setting = OptionActions[i]->isChecked();
  s.LogVisible = DisplayLogTabsAction->isChecked();
  if (Main_PageControl->isVisible()) LogHeight = Main_PageControl->height();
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

void TMainWindow::FormCreate(const std::vector<std::string>& arguments) {
  const QString caption =
      "Kovrin Harvane " + QString::fromStdString(DottedBuildDate(BuildVersion));
  setWindowTitle(caption);
  setFont(CreateSystemFont());

  QSize screen(1280, 720);
  if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->size();
  LoadSettings(App.Settings, SettingsReadPath(App.ProgramDir), screen.width(), screen.height());
  ApplySettings();
  setAcceptDrops(true);

  App.Logs.View = this;
  App.BindReader();
  App.Reader.OnScanProgress = [this](int64_t position, const uint8_t*, int32_t count) {
    return ScanProgress(position, count);
  };
  App.CompleteExtractionPath();

  std::string& browse = App.Settings.LastBrowsePath;
  if (browse.empty()) browse = QDir::currentPath().toStdString();
  if (browse.empty()) browse = App.ProgramDir;
  if (!browse.empty() && browse.back() != '/') browse += '/';

  CreatePages();
  ShowLogTabs(DisplayLogTabsAction->isChecked());

  FolderBrowser = new TFolderBrowser(App);
  FolderBrowser->setObjectName("FolderBrowser");
  PageLayouts[3]->addWidget(FolderBrowser);
  connect(FolderBrowser, &TFolderBrowser::OpenBankRequested, this,
          [this](const QByteArray& path) { RequestOpenBank(path.toStdString()); });
  connect(FolderBrowser, &TFolderBrowser::CaptionChanged, this,
          [this](const QString& text) { Main_PageControl->setTabText(3, text); });
  if (QLabel* panel = FolderBrowser->BrowsePath_Panel()) {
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
    const QSignalBlocker blocker(Main_PageControl);
    Main_PageControl->setCurrentIndex(App.Logs.CurrentPage);
  }
  connect(Main_PageControl, &QTabWidget::currentChanged, this, [this] { Main_PageControl_Change(); });
  MoveLogListBox(ClampInt(App.Logs.CurrentPage, 0, 2));

  QPalette palette = Entry_ListView->palette();
  const QColor back = ColorFromSetting(App.Settings.BackColor, palette);
  const QColor text = ColorFromSetting(App.Settings.TextColor, palette);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(Entry_ListView),
                                  static_cast<QAbstractItemView*>(Log_ListBox)}) {
    QPalette p = view->palette();
    p.setColor(QPalette::Base, back);
    p.setColor(QPalette::Text, text);
    view->setPalette(p);
  }
  LogDelegate->Back = back;
  FolderBrowser->SetListColors(back, text);
  Entry_ListView->header()->setSortIndicator(
      SortColumn(App.Settings.SortMethodSamples, 4),
      App.Settings.SortMethodSamples < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
  Splitter1->setSizes({std::max(1, height() - LogHeight), LogHeight});

  if (arguments.empty()) {
    SetPanel(0, "Ready");
    FolderBrowser->BrowseFolder(bmGoTo, App.Settings.LastBrowsePath);
  } else {
    ProcessCommandLine(App, arguments, *this);
    // /V and /V0 change the option itself, so the menu shows (and closing saves) what is in force.
    OptionAction(&TSettings::VerboseMode)->setChecked(App.Settings.VerboseMode);
  }
}

void TMainWindow::StartSingleInstanceServer() {
  InstanceServer = std::make_unique<TSingleInstanceServer>();
  InstanceServer->OnMessage = [this](const std::string& fileName) { HandOver(fileName); };
  InstanceServer->Listen();
}

void TMainWindow::ShowFromSettings() {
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
    Splitter1->setSizes({std::max(1, Splitter1->height() - LogHeight), LogHeight});
    RefreshLogView();
  }
}

void TMainWindow::ShowIdleWindow() {
  ShowFromSettings();
  if (FolderBrowser != nullptr) FolderBrowser->BrowseFolder(bmRefresh);
  RefreshLogView();
}

// ---- Options -----------------------------------------------------------------------------

void TMainWindow::ToggleCheck_Click(const TOptionRow& row, bool on) {
  // The action has already inverted its own check mark; on is the new state.
  App.Settings.*row.Setting = on;
  App.Reader.Verbose = App.Settings.VerboseMode;
}

// ---- Logs on screen ----------------------------------------------------------------------

void TMainWindow::RefreshLogView() {
  const THarvaneLogs& logs = App.Logs;
  if (logs.ConsoleMode || logs.SuspendLogRefresh || !isVisible() ||
      !Main_PageControl->isVisibleTo(this) || logs.CurrentPage == 3 || logs.CurrentPage < 0)
    return;
  const int count = static_cast<int>(logs.Logs[static_cast<size_t>(logs.CurrentPage)].size());
  if (count == LogModel->rowCount()) return;
  UpdatingLogView = true;
  LogModel->SetRowCount(count);
  UpdatingLogView = false;
  Log_ListBox->viewport()->update();
  const int selected = logs.LogPages[static_cast<size_t>(logs.CurrentPage)].Selected;
  if (selected != -1) SelectLogItem(selected);
}

void TMainWindow::SelectLogItem(int item) {
  UpdatingLogView = true;
  if (item >= 0 && item < LogModel->rowCount()) {
    const QModelIndex index = LogModel->index(item);
    Log_ListBox->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    Log_ListBox->scrollTo(index);
  } else {
    Log_ListBox->selectionModel()->clear();
  }
  UpdatingLogView = false;
}

void TMainWindow::ClearLogView() {
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  Log_ListBox->viewport()->update();
}

void TMainWindow::SetPageCaption(int page, const std::string& caption) {
  if (page >= 0 && page < Main_PageControl->count())
    Main_PageControl->setTabText(page, QString::fromStdString(caption));
}

void TMainWindow::ShowMessageBox(const std::string& text, TMessageBoxKind kind) {
  // A close that waits for a scan to stop raises no more boxes.
  if (ClosePending || Closed) return;
  const QString message = BankText(text);
  if (WindowHooks().MessageBox) {
    WindowHooks().MessageBox(message, kind);
    return;
  }
  MsgBox(message, "Harvane", kind, this);
}

void TMainWindow::ClearLog(uint8_t logIndex) { App.Logs.ClearLog(logIndex); }

void TMainWindow::MoveLogListBox(int page) {
  QVBoxLayout* layout = PageLayouts[static_cast<size_t>(page)];
  if (Log_ListBox->parentWidget() != layout->parentWidget()) {
    layout->addWidget(Log_ListBox);
    Log_ListBox->show();
  }
}

void TMainWindow::ShowLogTabs(bool show) {
  Main_PageControl->setVisible(show);
  if (show) {
    Splitter1->setSizes({std::max(1, Splitter1->height() - LogHeight), LogHeight});
    RefreshLogView();
  } else {
    ClearLogView();
  }
}

void TMainWindow::ShowLogTabs_Click() {
  // The action has already inverted its own check mark.
  const bool show = DisplayLogTabsAction->isChecked();
  if (!show && Main_PageControl->isVisible()) LogHeight = Main_PageControl->height();
  App.Settings.LogVisible = show;
  ShowLogTabs(show);
}

void TMainWindow::TabPageMenuItem_OnClick(int page) {
  const QSignalBlocker blocker(Main_PageControl);
  Main_PageControl->setCurrentIndex(page);
  Main_PageControl_Change();
}

void TMainWindow::Main_PageControl_Change() {
  if (!DisplayLogTabsAction->isChecked()) DisplayLogTabsAction->trigger();
  THarvaneLogs& logs = App.Logs;
  logs.CurrentPage = Main_PageControl->currentIndex();
  if (logs.CurrentPage == 3) {
    if (FolderBrowser != nullptr && FolderBrowser->DirList_ListView() != nullptr)
      FolderBrowser->DirList_ListView()->setFocus();
    return;
  }
  // Bring the placeholder rows in line with the new log, then move the list box there.
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  RefreshLogView();
  MoveLogListBox(logs.CurrentPage);
  SelectLogItem(logs.LogPages[static_cast<size_t>(logs.CurrentPage)].Selected);
  Log_ListBox->setFocus();
}

void TMainWindow::Log_ListBox_Click() {
  if (UpdatingLogView) return;
  THarvaneLogs& logs = App.Logs;
  if (logs.CurrentPage < 0 || logs.CurrentPage > 2) return;
  const QModelIndex current = Log_ListBox->currentIndex();
  const bool selected = current.isValid() && Log_ListBox->selectionModel()->isSelected(current);
  logs.LogPages[static_cast<size_t>(logs.CurrentPage)].Selected = selected ? current.row() : -1;
}

void TMainWindow::Log_ListBox_DblClick() {
  const QModelIndex current = Log_ListBox->currentIndex();
  if (!current.isValid() || !Log_ListBox->selectionModel()->isSelected(current)) return;
  if (const TLogEntry* line = LogModel->Line(current.row()))
    CopyTextToClipboard(BankText(line->Text));
}

// ---- Keys, drops, hand-off, closing ------------------------------------------------------

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key events reach the program only while it is the active one.
    if (key->key() == Qt::Key_Escape) EscapePressed = true;
    if (watched == Entry_ListView) {
      const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (Entry_ListView->selectionModel()->hasSelection()) ExtractRun_Click();
        return true;
      }
      const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
      if (tab && (mods & Qt::ControlModifier)) {
        const bool back = key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
        const int page = WrapInt(Main_PageControl->currentIndex() + (back ? -1 : 1), 0,
                                 kPageCount - 1);
        const QSignalBlocker blocker(Main_PageControl);
        Main_PageControl->setCurrentIndex(page);
        Main_PageControl_Change();
        return true;
      }
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool TMainWindow::TakeEscape() {
  const bool pressed = EscapePressed;
  EscapePressed = false;
  return pressed;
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
    RequestOpenBank(QFile::encodeName(url.toLocalFile()).toStdString());
    return;
  }
}

void TMainWindow::HandOver(const std::string& fileName) {
  if (App.ConsoleMode() || Closed) return;
  // Another process cannot raise this window on every desktop, so it raises itself.
  if (isMinimized()) showNormal();
  raise();
  activateWindow();
  if (!fileName.empty() && IsFile(fileName)) RequestOpenBank(fileName);
}

void TMainWindow::RequestOpenBank(const std::string& path) {
  if (Closed || ClosePending) return;
  if (Busy()) {
    PendingOpen = path;
    HasPendingOpen = true;
    return;
  }
  ClearLog(logSoundBank);
  OpenBank(path);
}

void TMainWindow::FinishBusy() {
  // Only the outermost use of the reader lets waiting work go on.
  if (Busy()) return;
  if (ClosePending) {
    QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
    return;
  }
  if (HasPendingOpen) {
    HasPendingOpen = false;
    QMetaObject::invokeMethod(
        this, [this, path = PendingOpen] { RequestOpenBank(path); }, Qt::QueuedConnection);
  }
}

void TMainWindow::SetCommandsEnabled(bool enabled) {
  for (QAction* action : Commands) action->setEnabled(enabled);
  for (QMenu* menu : {Main1, Show1, Entries1, Options1}) menu->menuAction()->setEnabled(enabled);
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (Busy()) {
    // The running scan or extraction stops at its next step; the close follows then.
    ClosePending = true;
    EscapePressed = true;
    event->ignore();
    return;
  }
  if (Closed) {
    event->accept();
    return;
  }
  if (!App.ConsoleMode()) {
    SetSampleColumns(0);
    GatherSettings();
    SaveSettings(App.Settings, SettingsWritePath(App.ProgramDir));
  }
  disconnect(Entry_ListView->selectionModel(), nullptr, this, nullptr);
  InstanceServer.reset();
  SampleModel->Clear();
  App.Reader.OnScanProgress = nullptr;
  App.Reader.CloseFile();
  Closed = true;
  event->accept();
}
