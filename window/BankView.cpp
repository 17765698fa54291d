#include "window/BankView.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>

TBankView::TBankView(int32_t& sortMethod, QWidget* parent)
    : QWidget(parent), SortMethod(sortMethod), Columns(DefaultSampleColumns()) {
  QStyle* style = QApplication::style();
  Icons = {style->standardIcon(QStyle::SP_FileIcon), style->standardIcon(QStyle::SP_MediaVolume),
           style->standardIcon(QStyle::SP_DriveCDIcon), style->standardIcon(QStyle::SP_MediaPlay),
           style->standardIcon(QStyle::SP_FileDialogContentsView)};
  setObjectName("BankView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  Model = new TSampleModel(this);
  Model->Images = &Icons;
  Model->SetColumnCaptions(&Columns);
  List = new QTreeView(this);
  List->setObjectName("Entry_ListView");
  List->setRootIsDecorated(false);
  List->setUniformRowHeights(true);
  List->setItemsExpandable(false);
  List->setAllColumnsShowFocus(true);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setIconSize(QSize(16, 16));
  List->setModel(Model);
  List->header()->setStretchLastSection(false);
  List->header()->setSectionsMovable(false);
  List->header()->setSectionsClickable(true);
  List->header()->setSortIndicatorShown(true);
  List->installEventFilter(this);
  List->viewport()->installEventFilter(this);
  layout->addWidget(List);
  setFocusProxy(List);
  connect(List->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { sortBy(column); });
  connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { emit selectionChanged(); });
  connect(List, &QAbstractItemView::doubleClicked, this, [this] { emit activated(); });

  Menu = new QMenu(this);
  Menu->setObjectName("SampleMenu");
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Model->rowCount() > 0) Menu->popup(List->viewport()->mapToGlobal(at));
  });

  EmptyHint = new QLabel(
      "Open a sound bank with Ctrl+O, drop one here,\nor browse a folder in the Directory "
      "Listing tab.",
      List->viewport());
  EmptyHint->setObjectName("EmptyHint");
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setForegroundRole(QPalette::PlaceholderText);
  EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(Model, &QAbstractItemModel::modelReset, this, [this] { updateEmptyHint(); });
  connect(Model, &QAbstractItemModel::layoutChanged, this, [this] { updateEmptyHint(); });
  connect(Model, &QAbstractItemModel::rowsInserted, this, [this] { updateEmptyHint(); });
  connect(Model, &QAbstractItemModel::rowsRemoved, this, [this] { updateEmptyHint(); });
  updateEmptyHint();
}

void TBankView::addMenuAction(QAction* action) { Menu->addAction(action); }

void TBankView::addMenuSeparator() { Menu->addSeparator(); }

void TBankView::showSamples(const TFsbSampleList* samples, uint8_t version) {
  List->setUpdatesEnabled(false);
  clearRows();
  setColumnsFor(version);
  Model->SetBank(samples, version);
  List->setUpdatesEnabled(true);
  Model->Sort(SortMethod);
}

void TBankView::clearRows() {
  const bool hadSelection = List->selectionModel()->hasSelection();
  Model->Clear();
  // Emptying the model drops the selection without a change event; the details go with it.
  if (hadSelection) emit selectionChanged();
}

void TBankView::setColumnsFor(uint8_t version) {
  QHeaderView* header = List->header();
  const int present = Model->columnCount();
  // The bank's own columns, then the "Event" column of a Studio project when there is one.
  const int own = SampleColumnCount(Model->Version());
  for (int i = 0; i < present && i < kSampleColumnCount; ++i) {
    if (i < own)
      Columns[static_cast<size_t>(i)].Width = header->sectionSize(i);
    else
      EventWidth = header->sectionSize(i);
  }
  const int bankColumns = SampleColumnCount(version);
  const int wanted = bankColumns + (bankColumns > 0 && Model->HasEventColumn() ? 1 : 0);
  if (present == wanted) return;
  List->setUpdatesEnabled(false);
  Model->SetColumnCount(0);
  Model->SetColumnCount(wanted);
  for (int i = 0; i < wanted; ++i)
    header->resizeSection(i, i < bankColumns ? Columns[static_cast<size_t>(i)].Width : EventWidth);
  List->setUpdatesEnabled(true);
}

int TBankView::rememberedWidth(int column) const {
  return column >= 0 && column < kSampleColumnCount ? Columns[static_cast<size_t>(column)].Width
                                                    : 0;
}

void TBankView::setRememberedWidth(int column, int width) {
  if (column >= 0 && column < kSampleColumnCount) Columns[static_cast<size_t>(column)].Width = width;
}

void TBankView::sortBy(int column) {
  const int32_t k = column + 1;
  SortMethod = SortMethod == k ? -SortMethod : k;
  Model->Sort(SortMethod);
  List->header()->setSortIndicator(column,
                                   SortMethod < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TBankView::showSortIndicator() {
  List->header()->setSortIndicator(SortColumn(SortMethod, 4),
                                   SortMethod < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TBankView::setColours(const QColor& back, const QColor& text) {
  QPalette p = List->palette();
  p.setColor(QPalette::Base, back);
  p.setColor(QPalette::Text, text);
  List->setPalette(p);
}

QPalette TBankView::listPalette() const { return List->palette(); }

void TBankView::selectFirstRow() {
  if (Model->rowCount() == 0) return;
  const QModelIndex first = Model->index(0, 0);
  List->selectionModel()->setCurrentIndex(
      first, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  List->scrollTo(first);
}

bool TBankView::hasSelection() const { return List->selectionModel()->hasSelection(); }

std::vector<int> TBankView::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : List->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int32_t TBankView::firstSelectedSample() const {
  const QModelIndexList rows = List->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.first().row();
  for (const QModelIndex& row : rows) first = std::min(first, row.row());
  return Model->SampleIndex(first);
}

std::vector<int32_t> TBankView::rowSamples() const {
  std::vector<int32_t> rows(static_cast<size_t>(Model->rowCount()));
  for (size_t row = 0; row < rows.size(); ++row)
    rows[row] = Model->SampleIndex(static_cast<int>(row));
  return rows;
}

bool TBankView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == List && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      if (hasSelection()) emit activated();
      return true;
    }
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (mods & Qt::ControlModifier)) {
      emit pageStepRequested(key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
      return true;
    }
  }
  if (watched == List->viewport() && event->type() == QEvent::Resize) updateEmptyHint();
  return QWidget::eventFilter(watched, event);
}

void TBankView::updateEmptyHint() {
  const bool empty = Model->rowCount() == 0;
  if (empty) EmptyHint->setGeometry(List->viewport()->rect().adjusted(16, 16, -16, -16));
  EmptyHint->setVisible(empty);
}

void TBankView::selectSamples(const std::vector<int32_t>& samples) {
  QItemSelection selection;
  int first = -1;
  for (int row = 0; row < Model->rowCount(); ++row) {
    if (std::find(samples.begin(), samples.end(), Model->SampleIndex(row)) == samples.end())
      continue;
    if (first < 0) first = row;
    selection.select(Model->index(row, 0), Model->index(row, 0));
  }
  if (first < 0) return;
  QItemSelectionModel* selected = List->selectionModel();
  selected->setCurrentIndex(Model->index(first, 0), QItemSelectionModel::NoUpdate);
  selected->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  List->scrollTo(Model->index(first, 0));
}
