#include "window/LogPages.h"

#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "reader/TextFormat.h"
#include "shell/Support.h"
#include "window/DesktopServices.h"
#include "window/FolderBrowser.h"
#include "window/LogView.h"
#include "window/SoundPanel.h"

TLogPages::TLogPages(THarvaneLogs& logs, TSettings& settings,
                     std::function<std::string()> openBankFile, TSoundPanel* samplePage,
                     QWidget* parent)
    : QTabWidget(parent),
      Logs(logs),
      Settings(settings),
      OpenBankFile(std::move(openBankFile)),
      SamplePage(samplePage) {
  setObjectName("Main_PageControl");
  setMinimumHeight(50);
  QStyle* style = QApplication::style();
  PageIcons = {style->standardIcon(QStyle::SP_FileDialogDetailedView),
               style->standardIcon(QStyle::SP_FileDialogInfoView),
               style->standardIcon(QStyle::SP_DialogSaveButton),
               style->standardIcon(QStyle::SP_DirIcon)};

  LogModel = new TLogModel(Logs, this);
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
}

void TLogPages::createPages() {
  for (int i = 0; i < kPageCount; ++i) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    PageLayouts[static_cast<size_t>(i)] = layout;
    if (i == 1) layout->addWidget(SamplePage);
    addTab(page, PageIcons[static_cast<size_t>(i)],
           QString::fromStdString(THarvaneLogs::BaseCaption(i)));
  }
}

TFolderBrowser* TLogPages::addFolderBrowser() {
  FolderBrowser = new TFolderBrowser(Settings, OpenBankFile);
  FolderBrowser->setObjectName("FolderBrowser");
  PageLayouts[3]->addWidget(FolderBrowser);
  connect(FolderBrowser, &TFolderBrowser::CaptionChanged, this,
          [this](const QString& text) { setTabText(3, text); });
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
  return FolderBrowser;
}

void TLogPages::startOnPage() {
  {
    const QSignalBlocker blocker(this);
    setCurrentIndex(LogPage);
  }
  connect(this, &QTabWidget::currentChanged, this, [this] { pageChanged(); });
  moveLogView(ClampInt(LogPage, 0, 2));
}

void TLogPages::setLogPage(int page) {
  LogPage = page;
  LogModel->SetPage(page);
}

int32_t TLogPages::logSelection(int logIndex) const {
  return logIndex >= 0 && logIndex < kLogCount ? LogSelection[static_cast<size_t>(logIndex)] : -1;
}

void TLogPages::showPage(int page) {
  {
    const QSignalBlocker blocker(this);
    setCurrentIndex(page);
  }
  pageChanged();
}

void TLogPages::stepPage(bool back) {
  showPage(WrapInt(currentIndex() + (back ? -1 : 1), 0, kPageCount - 1));
}

void TLogPages::setLogFont(const QFont& font) {
  LogFont = font;
  LogView->setFont(LogFont);
  LogDelegate->SetLogFont(LogFont);
}

void TLogPages::setColours(const QColor& back, const QColor& text) {
  QPalette p = LogView->palette();
  p.setColor(QPalette::Base, back);
  p.setColor(QPalette::Text, text);
  LogView->setPalette(p);
  LogDelegate->Back = back;
  if (FolderBrowser != nullptr) FolderBrowser->SetListColors(back, text);
}

void TLogPages::refresh() {
  const THarvaneLogs& logs = Logs;
  QWidget* form = window();
  if (logs.SuspendLogRefresh || !form->isVisible() || !isVisibleTo(form) || LogPage == 3 ||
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

void TLogPages::linesAdded(uint8_t logIndex, size_t count) {
  if (logIndex >= kLogCount || count == 0) return;
  // A selection on the line before the new ones follows the log; the "Sample" log never moves.
  const int32_t last = static_cast<int32_t>(Logs.Lines(logIndex).size()) - 1;
  const int32_t first = last - static_cast<int32_t>(count) + 1;
  int32_t& selected = LogSelection[logIndex];
  if (logIndex != logSample && selected != -1 && selected == first - 1) selected = last;
  if (logIndex == LogPage) Logs.RefreshLogView();
}

void TLogPages::logCleared(uint8_t logIndex) {
  if (logIndex == LogPage) clearView();
}

void TLogPages::selectLogLine(int item) {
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

void TLogPages::clearView() {
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  LogView->viewport()->update();
}

void TLogPages::setCaption(int page, const std::string& caption, bool deferred) {
  if (page < 0 || page >= count()) return;
  if (!deferred) {
    setTabText(page, QString::fromStdString(caption));
    return;
  }
  // During a run the count changes with every line: the tab bar is laid out again a few times
  // a second, not for each line.
  WaitingCaptions[static_cast<size_t>(page)] = caption;
  if (CaptionsPosted) return;
  CaptionsPosted = true;
  QTimer::singleShot(100, this, [this] { showWaitingCaptions(); });
}

void TLogPages::showWaitingCaptions() {
  CaptionsPosted = false;
  for (int page = 0; page < kPageCount; ++page) {
    auto& caption = WaitingCaptions[static_cast<size_t>(page)];
    if (caption) setTabText(page, QString::fromStdString(*caption));
    caption.reset();
  }
}

void TLogPages::moveLogView(int page) {
  if (page == 1) {
    SamplePage->showBelow(LogView);
    return;
  }
  QVBoxLayout* layout = PageLayouts[static_cast<size_t>(page)];
  if (LogView->parentWidget() != layout->parentWidget()) {
    layout->addWidget(LogView);
    LogView->show();
  }
}

void TLogPages::pageChanged() {
  emit pageChosen();
  // Pages added after the log pages (the Studio "Events" page) hold no log.
  if (currentIndex() >= kPageCount) return;
  setLogPage(currentIndex());
  if (LogPage == 3) {
    if (FolderBrowser != nullptr && FolderBrowser->FolderView() != nullptr)
      FolderBrowser->FolderView()->setFocus();
    return;
  }
  // Bring the placeholder rows in line with the new log, then move the list box there.
  UpdatingLogView = true;
  LogModel->SetRowCount(0);
  UpdatingLogView = false;
  refresh();
  moveLogView(LogPage);
  selectLogLine(LogSelection[static_cast<size_t>(LogPage)]);
  LogView->setFocus();
}

void TLogPages::logLineChosen() {
  if (UpdatingLogView) return;
  if (LogPage < 0 || LogPage > 2) return;
  const QModelIndex current = LogView->currentIndex();
  const bool selected = current.isValid() && LogView->selectionModel()->isSelected(current);
  LogSelection[static_cast<size_t>(LogPage)] = selected ? current.row() : -1;
}

void TLogPages::copyLogLine() {
  const QModelIndex current = LogView->currentIndex();
  if (!current.isValid() || !LogView->selectionModel()->isSelected(current)) return;
  if (const TLogEntry* line = LogModel->Line(current.row()))
    CopyTextToClipboard(BankText(line->Text));
}
