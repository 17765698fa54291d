// The sample list of the main window: column table, cell texts, sort order and the item model
// over the reader's samples (one row per sample, cells made when asked for).
#pragma once

#include <QAbstractTableModel>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "reader/BankReader.h"
#include "shell/Settings.h"

enum class TColumnAlignment { Left, Right, Center };

struct TColumnEntry {
  int32_t Width;
  TColumnAlignment Alignment;
  const char* Caption;
};

// The 23 column definitions with their built-in widths; widths are live values of the window.
std::array<TColumnEntry, kSampleColumnCount> DefaultSampleColumns();

// 23 for version 3 or 4, 15 for version 5, else 0.
int SampleColumnCount(uint8_t version);
std::string DurationText(const TSampleRow& sample);
int FormatImageIndex(uint16_t format);

// The number patterns of the list with the locale's separators.
std::string FormatThousandsOrEmpty(uint64_t value);  // ",0;;#"
std::string FormatTwoDecimalsOrEmpty(double value);  // "0.00;;#"
std::string FormatBlankNegative(int32_t value);      // "0; ;0"
std::string FormatGeneral(double value);             // up to 15 significant digits
// "%.2f" with the locale's decimal separator.
std::string FormatTwoDecimals(double value);
void SetDecimalSeparator(const std::string& separator);

// Cell text of column 1..22 (column 0 is the caption: the raw name bytes).
std::string SampleCellText(const TSampleRow& sample, int32_t index, int column, bool fsb5);

// Sort key of one row for the column the sort state names.
struct TSampleSortKey {
  std::string Text;   // columns 0, 6, 11, 12: upper-cased A..Z, other bytes as they are
  int64_t Number = 0;
  double Millis = 0;  // column 10
};
// The column the sort state sorts by: |state| - 1, or 2 when the row has fewer cells; a state
// of 0 sorts by "Index".
int SortColumn(int32_t sortState, uint8_t version);
TSampleSortKey SampleSortKey(const TSampleRow& sample, int32_t index, int column, bool fsb5);
int CompareSortKeys(const TSampleSortKey& a, const TSampleSortKey& b, int column);
// The order of two rows: negative, 0 or positive; a negative sort state reverses it.
int CompareSampleRows(const TSampleRow& a, int32_t indexA, const TSampleRow& b,
                           int32_t indexB, int32_t sortState, uint8_t version);

// The words typed into the list's filter box, lower-cased. A row passes when every word is part
// of its name, or names its codec ("vorbis", "pcm"), its rate ("44100", "44.1k", "22khz") or its
// channels ("mono", "stereo", "6ch").
struct TSampleFilter {
  std::vector<std::string> Words;
  bool Empty() const { return Words.empty(); }
};
TSampleFilter ParseSampleFilter(const std::string& text);
// name is the row's name as shown (lower-case not needed).
bool SampleMatchesFilter(const TSampleRow& sample, const std::string& name,
                         const TSampleFilter& filter);

class TSampleModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TSampleModel(QObject* parent = nullptr);

  // Rows for every sample (bank order), columns for version; nothing for other versions.
  void SetBank(const TSampleRows* samples, uint8_t version);
  void Clear();
  // Columns shown: 0, 15 or 23. Rows stay.
  void SetColumnCount(int count);
  void SetColumnCaptions(const std::array<TColumnEntry, kSampleColumnCount>* columns);
  // Sorts all rows once by the sort state, keeping selections on their samples.
  void Sort(int32_t sortState);
  // Shows only the rows that pass the filter (all for an empty one), in the sort order.
  void SetFilter(const TSampleFilter& filter);
  // Rows of the bank, shown or not.
  int TotalRows() const { return static_cast<int>(Sorted.size()); }
  // The names shown for samples without one (by sample index; empty for named samples), greyed.
  void SetGeneratedNames(std::vector<QString> names);
  // The name a row shows, without the mark of a replaced sample.
  QString RowName(int row) const;
  // The first row from `from` on (wrapping round) whose name starts with typed, else the first
  // whose name holds it, letters compared without regard to case; -1 for none.
  int FindRow(const QString& typed, int from) const;

  // The sample index (its place in the reader's Samples) of a row.
  int32_t SampleIndex(int row) const { return Order[static_cast<size_t>(row)]; }
  TSampleRow SampleAt(int row) const;
  uint8_t Version() const { return BankVersion; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Rows of replaced samples: the tooltip for a sample index, empty for samples that are not
  // replaced. Their rows show in italics, the name after a "*".
  std::function<QString(int32_t sampleIndex)> ReplacedTip;
  // For a replaced sample: shows in shown, the stored sample's row, what its new audio changes
  // (length, size, rate, loop) and returns true; the row's cells and its place in a sort follow
  // them.
  std::function<bool(int32_t sampleIndex, TSampleRow& shown)> ReplacedRow;
  // The rows of sample index (every row for -1) show anew.
  void SampleChanged(int32_t sampleIndex);

  // The "Event" column after the bank's own columns (the view counts it among the columns it
  // shows): the event paths of each sample, by sample index. Empty: no such column.
  void SetEventTexts(std::vector<QString> texts);
  bool HasEventColumn() const { return !EventTexts.empty(); }

  // Row images of SampleIcons, indexed by FormatImageIndex.
  std::array<QIcon, 5>* Images = nullptr;

 private:
  QVariant ColumnAlignment(int column) const;
  // The sample as its row shows it: the stored one, or as it is replaced.
  TSampleRow ShownSample(int row) const;
  bool Replaced(int row) const;
  bool IsEventColumn(int column) const;
  QString EventText(int row) const;

  const TSampleRows* Samples = nullptr;
  bool Passes(int32_t sampleIndex) const;
  void ApplyFilter();
  // After Sorted was sorted anew: the rows shown are the same ones, in the new order.
  void KeepShownInSortedOrder();

  const std::array<TColumnEntry, kSampleColumnCount>* Columns = nullptr;
  // Every row in sort order, and the ones shown (those that pass the filter).
  std::vector<int32_t> Sorted;
  std::vector<int32_t> Order;
  TSampleFilter Filter;
  std::vector<QString> GeneratedNames;
  uint8_t BankVersion = 0;
  int ShownColumns = 0;
  std::vector<QString> EventTexts;
};
