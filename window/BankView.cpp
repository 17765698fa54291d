/*
 * Builds a sample list on a QTreeView and keeps its filter, sort order, column widths, selection
 * and empty-list hint in step with the sample model. A bank comes in through showSamples, which
 * clears the old rows, fits the columns, hands the samples to the model and sorts them. Text typed
 * in the filter box goes to the model through applyFilter. Rows are positions on screen and move
 * with every filter or sort, so what must survive such a change is held as sample indexes, with
 * Model->SampleIndex as the bridge. The sort state is the caller's own integer, held by reference,
 * and keys, tooltips and resizes are picked up in eventFilter.
 */
#include "window/BankView.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "reader/TextFormat.h"

namespace {

const char* const kNoBankHint =
    "Open a sound bank with Ctrl+O, drop one here,\nor browse a folder in the Directory Listing "
    "tab.";

}  // namespace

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

  // The filter box above the list, and how many rows pass it.
  auto* bar = new QHBoxLayout();
  bar->setContentsMargins(2, 2, 2, 2);
  FilterBox = new QLineEdit(this);
  FilterBox->setObjectName("SampleFilter");
  FilterBox->setPlaceholderText("Find samples by name, codec, rate or channels (Ctrl+F)");
  FilterBox->setClearButtonEnabled(true);
  // The filter sees the keys before the line edit does, so Down, Return and Escape can move to the
  // list.
  FilterBox->installEventFilter(this);
  FilterCount = new QLabel(this);
  FilterCount->setObjectName("FilterCount");
  FilterCount->setMinimumWidth(110);
  FilterCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bar->addWidget(FilterBox, 1);
  bar->addWidget(FilterCount);
  layout->addLayout(bar);
  FindAction = new QAction("Fi&nd...", this);
  FindAction->setObjectName("Find1");
  FindAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  FindAction->setShortcutContext(Qt::WindowShortcut);
  addAction(FindAction);
  connect(FindAction, &QAction::triggered, this, [this] {
    FilterBox->setFocus(Qt::ShortcutFocusReason);
    FilterBox->selectAll();
  });
  // textChanged also fires for changes made in code, so the clear() on Escape in eventFilter runs
  // the filter again too.
  connect(FilterBox, &QLineEdit::textChanged, this, [this](const QString& text) { applyFilter(text); });

  Model = new TSampleModel(this);
  Model->Images = &Icons;
  Model->SetColumnCaptions(&Columns);
  List = new QTreeView(this);
  List->setObjectName("Entry_ListView");
  List->setRootIsDecorated(false);
  // Spares the view from measuring each row, which holds only while the rows are equally high.
  List->setUniformRowHeights(true);
  List->setItemsExpandable(false);
  List->setAllColumnsShowFocus(true);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setSelectionMode(QAbstractItemView::ExtendedSelection);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->setIconSize(QSize(16, 16));
  List->setModel(Model);
  // The last column takes the room left at the right.
  List->header()->setStretchLastSection(true);
  List->header()->setSectionsMovable(false);
  List->header()->setSectionsClickable(true);
  List->header()->setSortIndicatorShown(true);
  List->installEventFilter(this);
  // Keys arrive at the list itself, but tooltips and resizes arrive at its viewport, so both are
  // watched.
  List->viewport()->installEventFilter(this);
  layout->addWidget(List);
  setFocusProxy(List);
  connect(List->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { sortBy(column); });
  // Must come after setModel, which gives the view a new selection model; a connection made
  // earlier would hang on the old one.
  connect(List->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { emit selectionChanged(); });
  connect(List, &QAbstractItemView::doubleClicked, this, [this] { emit activated(); });

  Menu = new QMenu(this);
  Menu->setObjectName("SampleMenu");
  List->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(List, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (Model->rowCount() > 0) Menu->popup(List->viewport()->mapToGlobal(at));
  });

  // A child of the viewport outside any layout, so updateEmptyHint has to place it by hand.
  EmptyHint = new QLabel(kNoBankHint, List->viewport());
  EmptyHint->setObjectName("EmptyHint");
  EmptyHint->setAlignment(Qt::AlignCenter);
  EmptyHint->setWordWrap(true);
  EmptyHint->setForegroundRole(QPalette::PlaceholderText);
  EmptyHint->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The count label is refreshed only here, so a change of the rows reaches it when the model
  // reports a reset.
  connect(Model, &QAbstractItemModel::modelReset, this, [this] {
    updateEmptyHint();
    updateFilterCount();
  });
  connect(Model, &QAbstractItemModel::layoutChanged, this, [this] { updateEmptyHint(); });
  connect(Model, &QAbstractItemModel::rowsInserted, this, [this] { updateEmptyHint(); });
  connect(Model, &QAbstractItemModel::rowsRemoved, this, [this] { updateEmptyHint(); });
  updateEmptyHint();
}

void TBankView::addMenuAction(QAction* action) { Menu->addAction(action); }

void TBankView::addMenuSeparator() { Menu->addSeparator(); }

// The order matters: the old rows go first, so that listeners hear of the lost selection, then the
// columns are set up for the version, and only then do the new samples come in. Sorting is last
// because it works on the rows just loaded.
void TBankView::showSamples(const TSampleRows* samples, uint8_t version) {
  List->setUpdatesEnabled(false);
  clearRows();
  setColumnsFor(version);
  Model->SetBank(samples, version);
  List->setUpdatesEnabled(true);
  Model->Sort(SortMethod);
}

void TBankView::setGeneratedNames(std::vector<QString> names) {
  Model->SetGeneratedNames(std::move(names));
  // A filter typed before applies to the names now shown.
  if (!FilterBox->text().isEmpty()) applyFilter(FilterBox->text());
}

// Carries the selection across the filter step by sample index, because the same row number may
// stand for another sample afterwards. selectionChanged is emitted once at the end, even when the
// same samples are still selected.
void TBankView::applyFilter(const QString& text) {
  std::vector<int32_t> selected;
  for (const int row : selectedRows()) selected.push_back(Model->SampleIndex(row));
  const QModelIndex current = List->selectionModel()->currentIndex();
  const int32_t currentSample = current.isValid() ? Model->SampleIndex(current.row()) : -1;
  if (currentSample >= 0) {
    // The current row first, so that it stays the current one.
    selected.erase(std::remove(selected.begin(), selected.end(), currentSample), selected.end());
    // With samples 3, 7 and 9 selected and 7 current, the list becomes 7, 3, 9, and selectSamples
    // makes the front one current.
    selected.insert(selected.begin(), currentSample);
  }
  List->setUpdatesEnabled(false);
  Model->SetFilter(ParseSampleFilter(text.toStdString()));
  {
    // One change of the selection for the whole filter step.
    const QSignalBlocker quiet(List->selectionModel());
    selectSamples(selected);
    // What was selected is filtered away: the first row that passes is taken instead, so Enter
    // and Space work on what is seen.
    if (!hasSelection() && Model->rowCount() > 0) selectFirstRow();
  }
  // The blocked signals did not reach the view either; turning updates on again repaints it with
  // the new selection.
  List->setUpdatesEnabled(true);
  emit selectionChanged();
}

// Samples without a row, such as those the filter hides, are skipped. When none has a row, the
// selection and the current row stay as they were.
void TBankView::selectSamples(const std::vector<int32_t>& samples) {
  if (samples.empty() || Model->rowCount() == 0) return;
  const std::set<int32_t> wanted(samples.begin(), samples.end());
  QItemSelection selection;
  int first = -1;  // the row of samples.front(), else the first row selected
  for (int row = 0; row < Model->rowCount(); ++row) {
    const int32_t sample = Model->SampleIndex(row);
    if (!wanted.contains(sample)) continue;
    // The range spans every column because selectedRows() reports only rows selected in full.
    selection.select(Model->index(row, 0), Model->index(row, Model->columnCount() - 1));
    // For samples 7, 3, 9 shown in the order 3, 9, 7, first is 0 at sample 3, stays 0 at 9 and
    // becomes 2 at 7.
    if (first < 0 || sample == samples.front()) first = row;
  }
  if (first < 0) return;
  QItemSelectionModel* model = List->selectionModel();
  // NoUpdate moves the current row without touching the selection, which the next call then
  // replaces in one change.
  model->setCurrentIndex(Model->index(first, 0), QItemSelectionModel::NoUpdate);
  model->select(selection, QItemSelectionModel::ClearAndSelect);
  List->scrollTo(Model->index(first, 0));
}

void TBankView::updateFilterCount() {
  const int total = Model->TotalRows();
  FilterCount->setText(total == 0 ? QString()
                                  : QString::fromStdString(FormatThousands(Model->rowCount()) +
                                                           " of " + FormatThousands(total)));
}

// The selection has to be looked up before Clear, since afterwards there is nothing left to tell
// that one was lost.
void TBankView::clearRows() {
  const bool hadSelection = List->selectionModel()->hasSelection();
  Model->Clear();
  // Emptying the model drops the selection without a change event; the details go with it.
  if (hadSelection) emit selectionChanged();
}

// Takes the widths on screen before the sections are rebuilt, as dropping the columns loses them.
// The model's version tells which of those columns are the bank's own, so this runs before
// showSamples hands over the new version.
void TBankView::setColumnsFor(uint8_t version) {
  QHeaderView* header = List->header();
  const int present = Model->columnCount();
  // The bank's own columns, then the "Event" column of a Studio project when there is one. The
  // last column stretches to the list's edge: its width on screen is not one the user set.
  const int own = SampleColumnCount(Model->Version());
  for (int i = 0; i + 1 < present && i < kSampleColumnCount; ++i) {
    if (i < own)
      Columns[static_cast<size_t>(i)].Width = header->sectionSize(i);
    else
      EventWidth = header->sectionSize(i);
  }
  const int bankColumns = SampleColumnCount(version);
  // A version with 8 columns gives 9 when there is an event column; one with none gives 0 even
  // then, so the header is left empty.
  const int wanted = bankColumns + (bankColumns > 0 && Model->HasEventColumn() ? 1 : 0);
  // With the same number of columns the sections are kept, and with them the widths on screen.
  if (present == wanted) return;
  List->setUpdatesEnabled(false);
  // Going through zero makes the header build its sections anew, and the loop below then gives
  // each its remembered width.
  Model->SetColumnCount(0);
  Model->SetColumnCount(wanted);
  for (int i = 0; i < wanted; ++i)
    header->resizeSection(i, i < bankColumns ? Columns[static_cast<size_t>(i)].Width : EventWidth);
  List->setUpdatesEnabled(true);
}

// Answers from the stored widths, so a column the user has dragged shows its new width here once
// setColumnsFor has run. A column out of range gives 0.
int TBankView::rememberedWidth(int column) const {
  return column >= 0 && column < kSampleColumnCount ? Columns[static_cast<size_t>(column)].Width
                                                    : 0;
}

// Changes the stored width only; the header takes it up when setColumnsFor next rebuilds the
// columns. A column out of range is ignored.
void TBankView::setRememberedWidth(int column, int width) {
  if (column >= 0 && column < kSampleColumnCount) Columns[static_cast<size_t>(column)].Width = width;
}

// Writes through the reference into the caller's sort state. For column 2, k is 3: a state of 5
// becomes 3, a second click makes it -3, and a third makes it 3 again. Counting from 1 lets the
// first column carry a sign too.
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

// Works on a copy of the list's palette, so its other roles stay as they are; the filter box is a
// sibling of the list and keeps its own colours.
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

// The selection model returns rows in no promised order, hence the sort.
std::vector<int> TBankView::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& index : List->selectionModel()->selectedRows())
    rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Takes the smallest row number, not the first one reported: rows 5, 2 and 9 give the sample of
// row 2.
int32_t TBankView::firstSelectedSample() const {
  const QModelIndexList rows = List->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.first().row();
  for (const QModelIndex& row : rows) first = std::min(first, row.row());
  return Model->SampleIndex(first);
}

// Covers the rows the model now shows, so samples hidden by the filter are not in the result.
std::vector<int32_t> TBankView::rowSamples() const {
  std::vector<int32_t> rows(static_cast<size_t>(Model->rowCount()));
  for (size_t row = 0; row < rows.size(); ++row)
    rows[row] = Model->SampleIndex(static_cast<int>(row));
  return rows;
}

// Returning true uses the event up; whatever is not handled goes on to the widget it was meant
// for.
bool TBankView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FilterBox && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Down, Return or Escape leave the box for the list (Escape emptying it first).
    if (key->key() == Qt::Key_Escape && !FilterBox->text().isEmpty()) {
      FilterBox->clear();
      return true;
    }
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Return ||
        key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) {
      List->setFocus(Qt::OtherFocusReason);
      // A selection already there is kept; the first row is taken only when there is none.
      if (!hasSelection()) selectFirstRow();
      return true;
    }
  }
  if (watched == List->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    return showCellTip(help->pos(), help->globalPos());
  }
  if (watched == List && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Dropping the keypad flag lets digits and Enter from the number pad count as plain keys.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    // Shift is allowed for capitals. Return and Tab also carry text, but not printable text, so
    // jumpToTyped declines them and the tests below get their turn.
    if ((mods & ~Qt::ShiftModifier) == Qt::NoModifier && jumpToTyped(key->text())) return true;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      if (hasSelection()) emit activated();
      return true;
    }
    const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
    if (tab && (mods & Qt::ControlModifier)) {
      // Shift with Tab may arrive as Backtab or as Tab with the Shift modifier; both mean back.
      emit pageStepRequested(key->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier));
      return true;
    }
  }
  // The viewport already has its new size here, so the hint is placed by the new rectangle. The
  // event is not used up, as the list needs it too.
  if (watched == List->viewport() && event->type() == QEvent::Resize) updateEmptyHint();
  return QWidget::eventFilter(watched, event);
}

// False leaves the key to the list, as for a space, which the list uses for selecting. True means
// the key was used, whether or not a name was found.
bool TBankView::jumpToTyped(const QString& text) {
  if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) return false;
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // The pause allowed is the longer of the system's interval and one second: 400 ms gives 1000,
  // 1500 ms gives 1500. It runs from the last key, not from the first letter of the name.
  const bool goesOn = now - TypedAt <= std::max(QApplication::keyboardInputInterval(), 1000);
  TypedAt = now;
  const QModelIndex current = List->selectionModel()->currentIndex();
  const int here = current.isValid() ? current.row() : 0;
  int row = -1;
  if (goesOn && !Typed.isEmpty()) {
    // More letters of the same name: the current row may still be the one.
    Typed += text;
    // Typing "k" and soon after "i" searches for "ki" from the current row on, so a row that
    // already fits is not left.
    row = Model->FindRow(Typed, here);
  } else {
    // A new name: the search starts at the row after the current one, so the same letter
    // typed again steps through the names that start with it.
    Typed = text;
    // With row 4 current the search starts at row 5; with no current row it starts at the top.
    row = Model->FindRow(Typed, current.isValid() ? here + 1 : 0);
  }
  // Nothing found leaves the selection alone, but the key is still used up, or the tree view would
  // start its own keyboard search with it.
  if (row < 0) return true;
  const QModelIndex target = Model->index(row, 0);
  List->selectionModel()->setCurrentIndex(
      target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  List->scrollTo(target);
  return true;
}

// The position is in viewport coordinates, as indexAt expects. The result is true on every path,
// so the view does not show a tooltip of its own as well.
bool TBankView::showCellTip(const QPoint& at, const QPoint& global) {
  const QModelIndex index = List->indexAt(at);
  if (!index.isValid()) {
    QToolTip::hideText();
    return true;
  }
  const QString text = Model->data(index, Qt::DisplayRole).toString();
  const QString said = Model->data(index, Qt::ToolTipRole).toString();
  const QRect cell = List->visualRect(index);
  // The room of the text: the cell less its margins and, in the first column, the icon.
  const int margins = List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) * 2 + 4;
  // With margins of 8 and 16-pixel icons, a cell 100 wide leaves 72 for text in the first column
  // and 92 in the others, so a text 80 wide is cut only in the first.
  const int room = cell.width() - margins - (index.column() == 0 ? List->iconSize().width() + 4 : 0);
  const bool cut = List->fontMetrics().horizontalAdvance(text) > room;
  QStringList tip;
  if (cut) tip << text;
  if (!said.isEmpty()) tip << said;
  // An empty tip also takes down the one left from a neighbouring cell. The cell's rectangle
  // passed to showText makes the tip vanish when the mouse leaves the cell.
  if (tip.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(global, tip.join('\n'), List->viewport(), cell);
  return true;
}

// The name stays until this is called again; an empty one ends the opening state.
void TBankView::setOpening(const QString& fileName) {
  OpeningFile = fileName;
  updateEmptyHint();
}

void TBankView::updateEmptyHint() {
  const bool empty = Model->rowCount() == 0;
  // The order of the cases matters: hidden rows come first, then a bank being opened, and the
  // general hint is left for when neither holds.
  if (empty) {
    // Rows that the filter hides are there still: say so, not how to open a bank.
    EmptyHint->setText(Model->TotalRows() > 0
                           ? "No sample matches \"" + FilterBox->text().trimmed() +
                                 "\".\nEmpty the filter box to see every sample."
                       : !OpeningFile.isEmpty() ? "Opening " + OpeningFile + "..."
                                                : kNoBankHint);
    // Leaves 16 pixels free on each side. The place is worked out only while the hint is needed,
    // so it is done afresh each time the list is found empty.
    EmptyHint->setGeometry(List->viewport()->rect().adjusted(16, 16, -16, -16));
  }
  EmptyHint->setVisible(empty);
}
