// Sample list: column table, cell texts, the row order and the item model.
#include "window/SampleModel.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "reader/TextFormat.h"
#include "shell/IniFile.h"
#include "window/DesktopServices.h"

namespace {

// Shared by every number text that goes through ReplaceDecimalPoint. SetDecimalSeparator changes
// it without telling the model, so texts made earlier keep the old separator.
std::string DecimalSep = ".";

// One static object, so that SampleAt can return a reference that stays valid when a row has no
// sample behind it.
const TFsbSample& EmptySample() {
  static const TFsbSample empty;
  return empty;
}

// Letters A to Z without regard to case; every other byte compares by its code.
std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Only the first dot is replaced, which is enough for one printed number: with "," as separator
// "3.50" becomes "3,50".
std::string ReplaceDecimalPoint(std::string text) {
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, DecimalSep);
  return text;
}

}  // namespace

// Captions, alignments and kBuiltInColumnWidths run in parallel by column number. The same numbers
// are the cases of SampleCellText, SampleSortKey and CompareSortKeys, so a column that moves here
// has to move there too.
std::array<TColumnEntry, kSampleColumnCount> DefaultSampleColumns() {
  static const char* const captions[kSampleColumnCount] = {
      "Sample Name", "Index",    "hOffset", "hSize",  "dOffset",  "dSize",   "Flags",  "Freq",
      "Channels",    "Samples",  "Duration", "Format", "bit/sam", "LoopStart", "LoopEnd", "Vol",
      "Pan",         "defPri",   "minDist", "maxDist", "varFreq", "varVol",   "varPan"};
  using enum TColumnAlignment;
  static const TColumnAlignment alignments[kSampleColumnCount] = {
      Left,   Center, Right,  Right,  Right,  Right, Right,  Right,
      Center, Right,  Right,  Center, Right,  Right, Right,  Center,
      Center, Center, Right,  Right,  Right,  Center, Center};
  std::array<TColumnEntry, kSampleColumnCount> columns{};
  for (int i = 0; i < kSampleColumnCount; ++i)
    columns[static_cast<size_t>(i)] = {kBuiltInColumnWidths[static_cast<size_t>(i)],
                                       alignments[i], captions[i]};
  return columns;
}

// Version 5 shows the first 15 columns, up to LoopEnd. The count is also the number of the first
// column after the bank's own, which IsEventColumn relies on.
int SampleColumnCount(uint8_t version) {
  if (version == 3 || version == 4) return 23;
  if (version == 5) return 15;
  return 0;
}

std::string DurationText(const TFsbSample& sample) {
  if (sample.DataSize == 0 || sample.Frequency == 0) return {};
  // Seconds and cut milliseconds in whole numbers: in floating point 3.3 s would lose a
  // millisecond to rounding (3.2999...) and read 03.299.
  const uint64_t count = sample.SampleCount;
  const uint64_t rate = sample.Frequency;
  const uint64_t seconds = count / rate;
  // The remainder is multiplied before the division, else it would always give 0. It is smaller
  // than the rate, so the result stays within 0 to 999.
  const int ms = static_cast<int>(count % rate * 1000 / rate);
  // The larger units appear only when needed: 22050 samples at 44100 Hz read ".500", 3.3 s reads
  // "03.300" and 75.5 s reads "1:15.500". The point is fixed here and does not follow DecimalSep.
  if (seconds < 1) return Format(".%.3d", ms);
  if (seconds < 60) return Format("%.2d.%.3d", static_cast<int>(seconds), ms);
  return Format("%llu:%.2d.%.3d", static_cast<unsigned long long>(seconds / 60),
                static_cast<int>(seconds % 60), ms);
}

// The result is used unchecked as an index into the five Images, so it must stay within 0 to 4; an
// unlisted codec gets 0.
int FormatImageIndex(uint16_t format) {
  switch (format) {
    case fmtPcm: return 1;
    case fmtAdpcm:
    case fmtXma: return 2;
    case fmtMp3: return 3;
    case fmtCelt:
    case fmtVorbis: return 4;
    default: return 0;
  }
}

void SetDecimalSeparator(const std::string& separator) { DecimalSep = separator; }

std::string FormatThousandsOrEmpty(uint64_t value) {
  if (value == 0) return {};
  return FormatThousands(static_cast<int64_t>(value));
}

std::string FormatTwoDecimals(double value) { return ReplaceDecimalPoint(Format("%.2f", value)); }

// Blank for zero and also for what only prints as zero: 0.004 gives "0.00", the same text as 0.0,
// and so an empty cell.
std::string FormatTwoDecimalsOrEmpty(double value) {
  if (value == 0) return {};
  std::string text = FormatTwoDecimals(value);
  // A value that rounds to zero prints as zero's section would.
  if (text == FormatTwoDecimals(0.0)) return {};
  return text;
}

std::string FormatBlankNegative(int32_t value) {
  if (value < 0) return " ";
  return Format("%d", value);
}

// Prints with up to 15 significant digits, then rewrites the exponent if there is one: "1E+20"
// becomes "1E20" and "1E-05" becomes "1E-5". The decimal point is exchanged last, on the finished
// text.
std::string FormatGeneral(double value) {
  std::string text = Format("%.15G", value);
  // Exponents are written without "+" and without leading zeros: 1E20, 1E-5.
  const size_t e = text.find('E');
  if (e != std::string::npos) {
    std::string mantissa = text.substr(0, e);
    std::string exponent = text.substr(e + 1);
    std::string sign;
    if (!exponent.empty() && (exponent[0] == '+' || exponent[0] == '-')) {
      if (exponent[0] == '-') sign = "-";
      exponent.erase(0, 1);
    }
    // The limit of size - 1 keeps the last digit even if the exponent were all zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    text = mantissa + "E" + sign + exponent;
  }
  return ReplaceDecimalPoint(text);
}

// Columns 0 to 14 exist in every supported version, with fsb5 choosing the form of some. The later
// ones are reached only for the older versions.
std::string SampleCellText(const TFsbSample& s, int32_t index, int column, bool fsb5) {
  switch (column) {
    case 0: return EscapeControlCharacters(s.NameText());
    case 1: return Format("%d", index);
    case 2: return FormatThousandsOrEmpty(s.HeaderOffset);
    case 3: return Format("%u", s.HeaderSize);
    case 4: return FormatThousandsOrEmpty(s.DataOffset);
    case 5: return FormatThousandsOrEmpty(s.DataSize);
    case 6: return fsb5 ? Format("%s%.2X", HexPrefix, s.Flags) : Format("%s%.8X", HexPrefix, s.Flags);
    case 7: return Format("%u", s.Frequency);
    case 8: return Format("%u", static_cast<unsigned>(s.Channels));
    case 9: return FormatThousandsOrEmpty(s.SampleCount);
    case 10: return DurationText(s);
    case 11: return TBankReader::FormatName(s.Format);
    case 12: return FormatTwoDecimalsOrEmpty(s.BitsPerSample);
    case 13: return fsb5 ? FormatBlankNegative(s.LoopStart) : Format("%d", s.LoopStart);
    case 14: return fsb5 ? FormatBlankNegative(s.LoopEnd) : Format("%d", s.LoopEnd);
  }
  // The columns from 15 on do not belong to version 5, so they stay blank there instead of showing
  // fields as if they had been read.
  if (fsb5) return {};
  switch (column) {
    case 15: return Format("%u", static_cast<unsigned>(s.Volume));
    case 16: return Format("%d", static_cast<int>(s.Pan));
    case 17: return Format("%s%.4X", HexPrefix, static_cast<unsigned>(s.DefaultPriority));
    case 18: return FormatGeneral(s.MinDistance);
    case 19: return FormatGeneral(s.MaxDistance);
    case 20: return Format("%d", s.VariationFrequency);
    case 21: return Format("%u", static_cast<unsigned>(s.VariationVolume));
    case 22: return Format("%d", static_cast<int>(s.VariationPan));
  }
  return {};
}

// The sort state is a column number counted from 1 with the direction as its sign: 5 and -5 both
// give column 4.
int SortColumn(int32_t sortState, uint8_t version) {
  if (sortState == 0) return 1;
  // Widened to 64 bits first, because the absolute value of the smallest int32_t does not fit in
  // 32.
  const int64_t c = std::llabs(static_cast<int64_t>(sortState)) - 1;
  const int cells = std::max(0, SampleColumnCount(version) - 1);
  // For version 5 the last column is 14, so a state of 16 left over from a wider list falls back
  // to column 2.
  if (c > cells) return 2;
  return static_cast<int>(c);
}

// Fills only the field that CompareSortKeys reads for the same column; the two switches have to
// agree, or rows would compare by a default value.
TSampleSortKey SampleSortKey(const TFsbSample& s, int32_t index, int column, bool fsb5) {
  TSampleSortKey key;
  switch (column) {
    case 0: key.Text = UpperAscii(s.NameText()); break;
    case 1: key.Number = index; break;
    case 2: key.Number = static_cast<int64_t>(s.HeaderOffset); break;
    case 3: key.Number = s.HeaderSize; break;
    case 4: key.Number = static_cast<int64_t>(s.DataOffset); break;
    case 5: key.Number = s.DataSize; break;
    case 7: key.Number = s.Frequency; break;
    case 8: key.Number = s.Channels; break;
    case 9: key.Number = s.SampleCount; break;
    case 10:
      // A rate of 0 would divide by zero; such samples count as 0 ms long.
      key.Millis = s.Frequency == 0 ? 0.0
                                    : static_cast<double>(s.SampleCount) /
                                          static_cast<double>(s.Frequency) * 1000.0;
      break;
    case 6:
    case 11:
    // These columns sort by the text of the cell, so a change to how SampleCellText writes them
    // changes their order as well.
    case 12: key.Text = UpperAscii(SampleCellText(s, index, column, fsb5)); break;
    default: {
      int32_t value = 0;
      // The remaining columns are read back from their cell text. A cell ParseIniInt turns down
      // counts as 0, whatever it left in value.
      if (!ParseIniInt(SampleCellText(s, index, column, fsb5), value)) value = 0;
      key.Number = value;
    }
  }
  return key;
}

int CompareSortKeys(const TSampleSortKey& a, const TSampleSortKey& b, int column) {
  switch (column) {
    case 0:
    case 6:
    case 11:
    case 12: {
      const int r = a.Text.compare(b.Text);
      // Brought down to -1, 0 or 1, so callers can reverse the order by negating the result
      // without overflow.
      return r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    case 10: {
      // The whole part of the difference: lengths less than a millisecond apart are equal.
      const double diff = a.Millis - b.Millis;
      // Lengths of 1000.0 and 1000.9 ms are equal, 1000.0 and 1001.0 are not. Equality does not
      // carry over: 0 equals 0.6 and 0.6 equals 1.2, yet 0 comes before 1.2.
      return diff >= 1.0 ? 1 : (diff <= -1.0 ? -1 : 0);
    }
    default: return a.Number < b.Number ? -1 : (a.Number > b.Number ? 1 : 0);
  }
}

// Makes both keys anew for each call, which suits comparing single pairs; TSampleModel::Sort makes
// one key per sample beforehand and compares those.
int CompareSampleRows(const TFsbSample& a, int32_t indexA, const TFsbSample& b,
                           int32_t indexB, int32_t sortState, uint8_t version) {
  const int column = SortColumn(sortState, version);
  const bool fsb5 = version == 5;
  const int r = CompareSortKeys(SampleSortKey(a, indexA, column, fsb5),
                                SampleSortKey(b, indexB, column, fsb5), column);
  return sortState < 0 ? -r : r;
}

// ---- Filter ------------------------------------------------------------------------------

namespace {

// Bytes outside A to Z stay as they are, so multi-byte UTF-8 characters in names survive, but
// their letters match only in the same case.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// False for an empty text. The callers test this before std::stoul and std::stoull, which throw
// when there is no number to read.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// "44.1k", "44khz", "22.05khz": true when the rate in kHz, cut to the decimals typed, is the
// number typed.
bool MatchesKiloHertz(const std::string& word, uint32_t rate) {
  std::string number = word;
  for (const char* unit : {"khz", "k"}) {
    const size_t n = std::strlen(unit);
    // At least one character must remain before the unit, so a bare "k" or "khz" is not taken for
    // a rate.
    if (number.size() > n && number.compare(number.size() - n, n, unit) == 0) {
      number.resize(number.size() - n);
      break;
    }
  }
  // No unit was cut off, so the word is no kHz rate; plain numbers such as "44100" are compared in
  // SampleMatchesFilter.
  if (number.size() == word.size()) return false;
  const size_t dot = number.find('.');
  const std::string whole = number.substr(0, dot);
  const std::string tenths = dot == std::string::npos ? std::string() : number.substr(dot + 1);
  // Digits are required on both sides of a dot, so ".5k" and "44.k" fail. The length limits keep
  // the numbers below well inside 64 bits.
  if (!AllDigits(whole) || (dot != std::string::npos && !AllDigits(tenths)) ||
      whole.size() > 4 || tenths.size() > 3)
    return false;
  uint64_t scale = 1;
  for (size_t i = 0; i < tenths.size(); ++i) scale *= 10;
  // Both sides are compared as whole numbers. "44.1k" gives scale 10 and typed 441, and 44100 * 10
  // / 1000 is 441. "22k" has scale 1 and also finds 22050, because the division cuts it to 22.
  const uint64_t typed = std::stoull(whole) * scale + (tenths.empty() ? 0 : std::stoull(tenths));
  return uint64_t{rate} * scale / 1000 == typed;
}

bool MatchesChannels(const std::string& word, uint16_t channels) {
  if (word == "mono") return channels == 1;
  if (word == "stereo") return channels == 2;
  if (word.size() > 2 && word.compare(word.size() - 2, 2, "ch") == 0) {
    const std::string count = word.substr(0, word.size() - 2);
    // Three digits at most, so std::stoul cannot overflow: "6ch" asks for exactly 6 channels, and
    // "ch" alone never gets here.
    return AllDigits(count) && count.size() <= 3 && std::stoul(count) == channels;
  }
  return false;
}

// The codec names in lower case, made once per codec number.
const std::string& LowerFormatName(uint16_t format) {
  // A std::map does not move its entries when others are added, so the references handed out stay
  // valid.
  static std::map<uint16_t, std::string> names;
  auto found = names.find(format);
  if (found == names.end())
    found = names.emplace(format, LowerAscii(TBankReader::FormatName(format))).first;
  return found->second;
}

}  // namespace

// Splits at spaces and tabs. Text with nothing else in it gives no words, and a filter without
// words lets every row pass.
TSampleFilter ParseSampleFilter(const std::string& text) {
  TSampleFilter filter;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string::npos) break;
    // The last word has no blank after it; the limit turns "not found" into the end of the text,
    // which also ends the loop.
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    filter.Words.push_back(LowerAscii(text.substr(start, end - start)));
    at = end;
  }
  return filter;
}

// Each word has to match in at least one way, and the first word that matches in none rejects the
// row. "kick 44k mono" therefore wants the name, the rate and the channels all at once.
bool SampleMatchesFilter(const TFsbSample& sample, const std::string& name,
                         const TSampleFilter& filter) {
  if (filter.Empty()) return true;
  const std::string lower = LowerAscii(name);
  for (const std::string& word : filter.Words) {
    if (lower.find(word) != std::string::npos) continue;
    // The start of a codec name is enough, so the list already narrows while "vorbis" is being
    // typed.
    if (LowerFormatName(sample.Format).starts_with(word)) continue;
    // A plain number has to be the whole rate. Six digits at most keep std::stoul in range; longer
    // numbers can still match in the name above.
    if (AllDigits(word) && word.size() <= 6 && std::stoul(word) == sample.Frequency) continue;
    if (MatchesKiloHertz(word, sample.Frequency) || MatchesChannels(word, sample.Channels))
      continue;
    return false;
  }
  return true;
}

// ---- TSampleModel ------------------------------------------------------------------------

TSampleModel::TSampleModel(QObject* parent) : QAbstractTableModel(parent) {}

// Keeps the pointer, not a copy: the list belongs to the caller and must outlive its use here.
// Rows start in bank order. The filter carries over to the new bank, while generated names are
// dropped because they go by sample index.
void TSampleModel::SetBank(const TFsbSampleList* samples, uint8_t version) {
  beginResetModel();
  Samples = samples;
  BankVersion = version;
  Sorted.clear();
  GeneratedNames.clear();
  if (samples != nullptr && SampleColumnCount(version) > 0) {
    Sorted.resize(samples->size());
    for (size_t i = 0; i < Sorted.size(); ++i) Sorted[i] = static_cast<int32_t>(i);
  }
  ApplyFilter();
  endResetModel();
}

// Takes away the rows but keeps the sample pointer, version, filter and columns. With Order empty,
// SampleAt gives the empty sample for every row.
void TSampleModel::Clear() {
  beginResetModel();
  Sorted.clear();
  Order.clear();
  GeneratedNames.clear();
  endResetModel();
}

void TSampleModel::SetFilter(const TSampleFilter& filter) {
  // The set of rows may change completely, so this is a reset rather than single row removals;
  // views lose their selection by it, unlike in Sort.
  beginResetModel();
  Filter = filter;
  ApplyFilter();
  endResetModel();
}

// Rebuilds Order from Sorted, so the rows let through are in sort order already. It emits nothing
// itself: callers must have a model reset open.
void TSampleModel::ApplyFilter() {
  if (Filter.Empty()) {
    Order = Sorted;
    return;
  }
  Order.clear();
  for (const int32_t index : Sorted)
    if (Passes(index)) Order.push_back(index);
}

bool TSampleModel::Passes(int32_t sampleIndex) const {
  // A negative index becomes a huge one in the cast, so this one comparison rejects both ends.
  if (Samples == nullptr || static_cast<size_t>(sampleIndex) >= Samples->size()) return false;
  const TFsbSample& stored = (*Samples)[static_cast<size_t>(sampleIndex)];
  const size_t at = static_cast<size_t>(sampleIndex);
  const bool generated = at < GeneratedNames.size() && !GeneratedNames[at].isEmpty();
  // The filter looks at the name the row shows, so a generated name takes the place of the stored
  // one.
  std::string name = generated ? GeneratedNames[at].toStdString() : stored.NameText();
  // The path of the event that plays it counts as part of its name.
  if (at < EventTexts.size() && !EventTexts[at].isEmpty()) {
    // The line break keeps a typed word from matching across the end of the name and the start of
    // the path.
    name += '\n';
    name += EventTexts[at].toStdString();
  }
  if (ReplacedRow) {
    // The callback writes into a copy, so the bank's sample stays as stored while the filter sees
    // the rate, codec and channels of the replacement.
    TFsbSample shown = stored;
    if (ReplacedRow(sampleIndex, shown)) return SampleMatchesFilter(shown, name, Filter);
  }
  return SampleMatchesFilter(stored, name, Filter);
}

void TSampleModel::SetGeneratedNames(std::vector<QString> names) {
  GeneratedNames = std::move(names);
  // Only the name column is announced, and only when it has cells, since index(0, 0) is invalid
  // otherwise. The filter is not run again here.
  if (!Order.empty() && ShownColumns > 0)
    emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

// The row must be one of those shown: SampleIndex reads Order without a check.
QString TSampleModel::RowName(int row) const {
  const size_t at = static_cast<size_t>(SampleIndex(row));
  if (at < GeneratedNames.size() && !GeneratedNames[at].isEmpty()) return GeneratedNames[at];
  // Bank names are bytes: UTF-8 when they are valid UTF-8, else Latin-1; control characters
  // are shown escaped, as in the logs.
  return BankText(EscapeControlCharacters(SampleAt(row).NameText()));
}

int TSampleModel::FindRow(const QString& typed, int from) const {
  const int rows = rowCount();
  if (typed.isEmpty() || rows == 0) return -1;
  // A start past the end wraps as well: with 5 rows, 7 begins at row 2 and the search visits 2, 3,
  // 4, 0, 1.
  from = from < 0 ? 0 : from % rows;
  // The first pass covers all rows for names that start with the text before the second accepts it
  // anywhere, so a match at the start wins even if it is further away.
  for (const bool anywhere : {false, true})
    for (int step = 0; step < rows; ++step) {
      const int row = (from + step) % rows;
      const QString name = RowName(row);
      if (anywhere ? name.contains(typed, Qt::CaseInsensitive)
                   : name.startsWith(typed, Qt::CaseInsensitive))
        return row;
    }
  return -1;
}

void TSampleModel::SetColumnCount(int count) {
  if (count == ShownColumns) return;
  // The old columns all go before the new ones come, so views never keep a column whose meaning
  // changed. ShownColumns changes between the begin and end calls, because views may ask for the
  // count on either side.
  if (ShownColumns > 0) {
    beginRemoveColumns(QModelIndex(), 0, ShownColumns - 1);
    ShownColumns = 0;
    endRemoveColumns();
  }
  if (count > 0) {
    beginInsertColumns(QModelIndex(), 0, count - 1);
    ShownColumns = count;
    endInsertColumns();
  }
}

// Only the pointer is kept, so the array has to outlive the model, and later changes in it are
// seen here. No signal goes out.
void TSampleModel::SetColumnCaptions(const std::array<TColumnEntry, kSampleColumnCount>* columns) {
  Columns = columns;
}

const TFsbSample& TSampleModel::SampleAt(int row) const {
  // Callers need no check of their own: a row out of range, or no bank at all, reads as an empty
  // sample.
  if (Samples == nullptr || row < 0 || static_cast<size_t>(row) >= Order.size())
    return EmptySample();
  const size_t index = static_cast<size_t>(Order[static_cast<size_t>(row)]);
  // The reader may have dropped its samples (a new offset) before the rows are rebuilt.
  if (index >= Samples->size()) return EmptySample();
  return (*Samples)[index];
}

// The texts go by sample index, not by row, so sorting leaves them alone. The column itself
// appears only once SetColumnCount counts it.
void TSampleModel::SetEventTexts(std::vector<QString> texts) {
  beginResetModel();
  EventTexts = std::move(texts);
  endResetModel();
}

// The event column sits directly after the bank's own: number 15 for version 5, number 23 for
// version 3 or 4.
bool TSampleModel::IsEventColumn(int column) const {
  return HasEventColumn() && column == SampleColumnCount(BankVersion) && column < ShownColumns;
}

QString TSampleModel::EventText(int row) const {
  const auto index = static_cast<size_t>(SampleIndex(row));
  return index < EventTexts.size() ? EventTexts[index] : QString();
}

void TSampleModel::Sort(int32_t sortState) {
  if (Sorted.size() < 2 || Samples == nullptr) return;
  // Handled before SortColumn, which knows only the bank's own columns and would turn the event
  // column into column 2.
  if (IsEventColumn(std::abs(sortState) - 1)) {
    // By event path (samples no event plays last), then by index.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // The sample behind each persistent index is noted before sorting, because SampleIndex reads
    // Order, which is about to change.
    std::vector<int32_t> samples(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
      samples[static_cast<size_t>(i)] = before[i].isValid() ? SampleIndex(before[i].row()) : -1;
    auto text = [&](int32_t sample) {
      return static_cast<size_t>(sample) < EventTexts.size() ? EventTexts[static_cast<size_t>(sample)]
                                                             : QString();
    };
    std::sort(Sorted.begin(), Sorted.end(), [&](int32_t a, int32_t b) {
      const QString ta = text(a);
      const QString tb = text(b);
      // Decided before the direction is looked at, so samples without an event stay last in a
      // descending sort too.
      if (ta.isEmpty() != tb.isEmpty()) return tb.isEmpty();
      const int r = ta.compare(tb, Qt::CaseInsensitive);
      if (r != 0) return sortState < 0 ? r > 0 : r < 0;
      // The index settles equal paths in both directions, so no two rows tie and std::sort, which
      // does not keep the order of ties, gives one definite result.
      return a < b;
    });
    KeepShownInSortedOrder();
    std::vector<int32_t> rowOf(Samples->size(), 0);
    for (size_t row = 0; row < Order.size(); ++row)
      rowOf[static_cast<size_t>(Order[row])] = static_cast<int32_t>(row);
    QModelIndexList after = before;
    for (qsizetype i = 0; i < before.size(); ++i) {
      const int32_t sample = samples[static_cast<size_t>(i)];
      if (sample >= 0 && static_cast<size_t>(sample) < rowOf.size())
        after[i] = index(rowOf[static_cast<size_t>(sample)], before[i].column());
    }
    // The persistent indexes must be moved before layoutChanged, after which views use them again.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return;
  }
  const int column = SortColumn(sortState, BankVersion);
  const bool fsb5 = BankVersion == 5;
  // One key per sample, made once and found by sample index, so a sort does not format cell texts
  // in every comparison.
  std::vector<TSampleSortKey> keys(Samples->size());
  for (size_t i = 0; i < keys.size(); ++i) {
    const auto index = static_cast<int32_t>(i);
    // A copy for the callback to change; if it reports no replacement, the stored sample supplies
    // the key.
    TFsbSample shown = (*Samples)[i];
    const bool replaced = ReplacedRow && ReplacedRow(index, shown);
    keys[i] = SampleSortKey(replaced ? shown : (*Samples)[i], index, column, fsb5);
  }
  // The reader's list may have shrunk since the rows were made. Leaving here, before any signal,
  // avoids reading keys out of range and leaves no view waiting for layoutChanged.
  for (int32_t index : Sorted)
    if (static_cast<size_t>(index) >= keys.size()) return;

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // The old rows can be traced to their samples only through the order they were shown in.
  const std::vector<int32_t> oldOrder = Order;
  // A merge sort: equal rows keep their order, and the duration comparison (not transitive
  // below a millisecond) cannot lead it outside the range.
  std::stable_sort(Sorted.begin(), Sorted.end(), [&](int32_t a, int32_t b) {
    const int r =
        CompareSortKeys(keys[static_cast<size_t>(a)], keys[static_cast<size_t>(b)], column);
    // The result is negated instead of reversing the list, so equal rows keep their previous order
    // in a descending sort as well.
    return (sortState < 0 ? -r : r) < 0;
  });
  KeepShownInSortedOrder();
  // Every persistent index (the selection, the current row) moves with its sample.
  std::vector<int32_t> newRowOf(keys.size(), 0);
  for (size_t row = 0; row < Order.size(); ++row)
    newRowOf[static_cast<size_t>(Order[row])] = static_cast<int32_t>(row);
  QModelIndexList after = before;
  for (qsizetype i = 0; i < before.size(); ++i) {
    const QModelIndex& old = before[i];
    // after began as a copy of before, so an index skipped here is passed on unchanged.
    if (!old.isValid() || static_cast<size_t>(old.row()) >= oldOrder.size()) continue;
    // If row 0 showed sample 7 and sample 7 is now in row 3, an index on row 0 moves to row 3 in
    // the same column.
    const int32_t sample = oldOrder[static_cast<size_t>(old.row())];
    after[i] = index(newRowOf[static_cast<size_t>(sample)], old.column());
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TSampleModel::KeepShownInSortedOrder() {
  // Order holds a selection of Sorted, so equal sizes mean nothing is hidden and the new order can
  // be taken whole.
  if (Order.size() == Sorted.size()) {
    Order = Sorted;
    return;
  }
  // Marks the shown samples by index, then picks them in the new order: with 0 and 2 shown and
  // Sorted now 2, 1, 0, Order becomes 2, 0. The filter is not run again.
  std::vector<bool> shown(Samples != nullptr ? Samples->size() : 0, false);
  for (const int32_t index : Order)
    if (static_cast<size_t>(index) < shown.size()) shown[static_cast<size_t>(index)] = true;
  Order.clear();
  for (const int32_t index : Sorted)
    if (static_cast<size_t>(index) < shown.size() && shown[static_cast<size_t>(index)])
      Order.push_back(index);
}

int TSampleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Order.size());
}

int TSampleModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ShownColumns;
}

QVariant TSampleModel::data(const QModelIndex& index, int role) const {
  // Everything below relies on this check, since SampleIndex and the column table are read without
  // one.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= ShownColumns) return {};
  const int column = index.column();
  if (IsEventColumn(column)) {
    if (role == Qt::DisplayRole) return EventText(index.row());
    // The tooltip puts each part of the event text on a line of its own.
    if (role == Qt::ToolTipRole) return EventText(index.row()).replace("  |  ", "\n");
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    if (role == Qt::UserRole) return SampleIndex(index.row());
    return {};
  }
  if (role == Qt::DisplayRole) {
    if (column == 0) {
      const QString name = RowName(index.row());
      // The mark is added here and not in RowName, so FindRow and the filter work on the name
      // without it.
      return Replaced(index.row()) ? "*" + name : name;
    }
    // Room for a replaced sample: ShownSample may return a reference to it, so it has to live
    // until the text is made.
    TFsbSample shown;
    return QString::fromStdString(SampleCellText(ShownSample(index.row(), shown),
                                                 SampleIndex(index.row()), column,
                                                 BankVersion == 5));
  }
  if (role == Qt::TextAlignmentRole) return ColumnAlignment(column);
  if (role == Qt::DecorationRole && column == 0 && Images != nullptr)
    return (*Images)[static_cast<size_t>(FormatImageIndex(SampleAt(index.row()).Format))];
  // Gives users of the view the sample index behind a row, whatever the sort and filter are.
  if (role == Qt::UserRole) return SampleIndex(index.row());
  if (role == Qt::ForegroundRole && column == 0) {
    // A name made up for a sample without one is greyed.
    const size_t at = static_cast<size_t>(SampleIndex(index.row()));
    if (at < GeneratedNames.size() && !GeneratedNames[at].isEmpty())
      return QColor(Qt::gray);
  }
  if (role == Qt::FontRole && Replaced(index.row())) {
    QFont font;
    font.setItalic(true);
    return font;
  }
  if (role == Qt::ToolTipRole && ReplacedTip) {
    const QString tip = ReplacedTip(SampleIndex(index.row()));
    if (!tip.isEmpty()) return tip;
  }
  return {};
}

// Returns either the stored sample or the caller's shown, so the result must not outlive shown.
// What the callback wrote is ignored when it returns false.
const TFsbSample& TSampleModel::ShownSample(int row, TFsbSample& shown) const {
  const TFsbSample& stored = SampleAt(row);
  if (!ReplacedRow) return stored;
  shown = stored;
  return ReplacedRow(SampleIndex(row), shown) ? shown : stored;
}

bool TSampleModel::Replaced(int row) const {
  // The tooltip decides, not ReplacedRow: a replaced sample gets its "*" and italics only if
  // ReplacedTip returns some text for it.
  return ReplacedTip && !ReplacedTip(SampleIndex(row)).isEmpty();
}

void TSampleModel::SampleChanged(int32_t sampleIndex) {
  if (rowCount() == 0 || ShownColumns == 0) return;
  for (int row = 0; row < rowCount(); ++row) {
    if (sampleIndex < 0 || SampleIndex(row) == sampleIndex) {
      // For a negative index the first pass announces the whole table in one signal and stops.
      // Otherwise only the sample's own row is announced; a sample hidden by the filter emits
      // nothing. Neither sort nor filter runs again.
      emit dataChanged(index(sampleIndex < 0 ? 0 : row, 0),
                       index(sampleIndex < 0 ? rowCount() - 1 : row, ShownColumns - 1));
      if (sampleIndex < 0) return;
    }
  }
}

QVariant TSampleModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ShownColumns) return {};
  // Must come before the column table is used: for version 3 or 4 the event column is number 23,
  // one past the table's last entry.
  if (IsEventColumn(section)) {
    if (role == Qt::DisplayRole) return QString("Event");
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
  }
  if (role == Qt::DisplayRole && Columns != nullptr)
    return QString::fromLatin1((*Columns)[static_cast<size_t>(section)].Caption);
  // A column's caption sits like its cells.
  if (role == Qt::TextAlignmentRole) return ColumnAlignment(section);
  return {};
}

// The column is not checked here; data and headerData have already dealt with the event column and
// with numbers out of range. Without a table the empty value leaves the alignment to the view.
QVariant TSampleModel::ColumnAlignment(int column) const {
  if (Columns == nullptr) return {};
  switch ((*Columns)[static_cast<size_t>(column)].Alignment) {
    case TColumnAlignment::Left: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    case TColumnAlignment::Right: return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case TColumnAlignment::Center: return QVariant::fromValue(Qt::AlignHCenter | Qt::AlignVCenter);
  }
  return {};
}
