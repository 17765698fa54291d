// The sample list of the main window: the rows of the bank's samples with their icons, the
// columns of the bank's version, the sort order, the selection, the list's own menu and the hint
// shown while the list is empty.
#pragma once

#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "window/SampleModel.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeView;

class TBankView : public QWidget {
  Q_OBJECT

 public:
  // sortMethod is the sort state of the settings (column + 1, negative for descending); the list
  // reads it at every load and a click on a column header changes it. It outlives the view.
  explicit TBankView(int32_t& sortMethod, QWidget* parent = nullptr);

  TSampleModel* model() const { return Model; }
  // "Find..." (Ctrl+F): puts the keyboard in the filter box above the list.
  QAction* findAction() const { return FindAction; }
  // Sample names for unnamed samples, by sample index (see TSampleModel::SetGeneratedNames).
  void setGeneratedNames(std::vector<QString> names);
  // Selects the rows of these samples (those that are shown), the first one current.
  void selectSamples(const std::vector<int32_t>& samples);

  // The list's own menu, opened on a row: the window puts its actions there.
  void addMenuAction(QAction* action);
  void addMenuSeparator();

  // Shows the samples of a bank of `version`, sorted by the sort state.
  void showSamples(const TSampleRows* samples, uint8_t version);
  // Empties the list; a selection there was goes with a selectionChanged.
  void clearRows();
  // While a bank opens, the empty list says so instead of how to open one (empty: no open).
  void setOpening(const QString& fileName);
  // Remembers the widths of the columns on screen and shows the columns of `version` (0: none).
  void setColumnsFor(uint8_t version);
  // The width remembered for a column, shown or not (kept in the settings).
  int rememberedWidth(int column) const;
  void setRememberedWidth(int column, int width);
  // Sorts by a column; the same column again turns the order round.
  void sortBy(int column);
  // Shows the sort state of the settings in the column header (the list is not re-sorted).
  void showSortIndicator();
  void setColours(const QColor& back, const QColor& text);
  QPalette listPalette() const;
  // Selects the first row, if any, and scrolls to it.
  void selectFirstRow();

  bool hasSelection() const;
  // The selected rows, top to bottom.
  std::vector<int> selectedRows() const;
  // The sample of the topmost selected row, -1 for none.
  int32_t firstSelectedSample() const;
  // Sample indexes of the rows in list order.
  std::vector<int32_t> rowSamples() const;

 signals:
  void selectionChanged();
  // A double click on a row, or Return with rows selected.
  void activated();
  // Ctrl+Tab (forward) or Ctrl+Shift+Tab (back) in the list.
  void pageStepRequested(bool back);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void updateEmptyHint();
  void applyFilter(const QString& text);
  void updateFilterCount();
  // Typing in the list: the typed letters so far go to the next row whose name matches.
  bool jumpToTyped(const QString& text);
  // The tooltip of a cell: its whole text when it is cut off, and what the model says of it.
  bool showCellTip(const QPoint& at, const QPoint& global);

  int32_t& SortMethod;
  std::array<TColumnEntry, kSampleColumnCount> Columns;
  std::array<QIcon, 5> Icons;
  TSampleModel* Model = nullptr;
  QTreeView* List = nullptr;
  // What to do, centred in the list while it has no rows.
  QLabel* EmptyHint = nullptr;
  QString OpeningFile;  // the bank being opened, while it is
  QMenu* Menu = nullptr;
  int EventWidth = 300;  // the "Event" column of a Studio project
  QLineEdit* FilterBox = nullptr;
  QLabel* FilterCount = nullptr;
  QAction* FindAction = nullptr;
  QString Typed;
  qint64 TypedAt = 0;  // ms of the last key typed into the list
};
