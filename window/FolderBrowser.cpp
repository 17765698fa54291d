// The "Directory Listing" page: folders and bank files of one folder, probed and sorted.
#include "window/FolderBrowser.h"

#include <sys/stat.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QFile>
#include <QFileSystemWatcher>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "reader/BankReader.h"
#include "reader/FolderListing.h"
#include "window/DesktopServices.h"
#include "window/FileNameParts.h"
#include "window/WindowJob.h"

namespace {

// Shows one folder as a sortable list and fills in facts from the bank headers as they are read.
// BrowseFolder is the hub: it settles the path and the entry to select, stops the previous worker
// thread, replaces and sorts the rows, then starts a new worker. That worker never touches the
// rows; it posts batches to the window thread, where TakeFacts matches them by name. The path and
// the sort state live in the application's settings. The sort state is a column number counted
// from 1, negative for descending: 2 is Filesize ascending, -2 descending.
constexpr int kColumnCount = 7;
constexpr int kColFilesize = 1;
constexpr int kColSamples = 4;

struct TColumnInfo {
  const char* Caption;
  int Width;
  Qt::Alignment Alignment;
};

// The order is fixed by the code that fills the cells: ListFolder and TakeFacts use the plain
// indexes 0, 2, 3, 5 and 6 beside the two named constants. The saved sort state also counts these
// columns, so moving one changes what a stored number sorts by.
constexpr std::array<TColumnInfo, kColumnCount> kColumns = {{
    {"Filename", 300, Qt::AlignLeft | Qt::AlignVCenter},
    {"Filesize", 100, Qt::AlignRight | Qt::AlignVCenter},
    {"Type", 70, Qt::AlignHCenter | Qt::AlignVCenter},
    {"Version", 70, Qt::AlignRight | Qt::AlignVCenter},
    {"Samples", 70, Qt::AlignRight | Qt::AlignVCenter},
    {"Format", 80, Qt::AlignHCenter | Qt::AlignVCenter},
    {"Last Modified", 120, Qt::AlignHCenter | Qt::AlignVCenter},
}};

// What a listing saw of a file: the next listing that sees the same keeps what was read of it.
struct TFileStamp {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  int64_t Size = 0;
  int64_t Modified = 0;  // in nanoseconds
  int64_t Changed = 0;
  bool operator==(const TFileStamp&) const = default;
};

TFileStamp StampOf(const struct stat& st) {
  constexpr int64_t kNano = 1000000000;
  return TFileStamp{uint64_t(st.st_dev), uint64_t(st.st_ino), int64_t(st.st_size),
                    int64_t(st.st_mtim.tv_sec) * kNano + st.st_mtim.tv_nsec,
                    int64_t(st.st_ctim.tv_sec) * kNano + st.st_ctim.tv_nsec};
}

// A bank file's header facts as the prober read them; Read is false when it found no header.
struct TBankFacts {
  bool Read = false;
  QString Type, Version, Format;
  int64_t Samples = 0;
};

struct TDirRow {
  std::string Name;  // the entry's name as the file system holds it
  TDirEntryKind Kind = TDirEntryKind::Bank;
  bool Probe = false;  // a regular bank file, whose header facts are read on the prober
  std::optional<TFileStamp> Stamp;  // a bank file as it was listed
  std::array<QString, kColumnCount> Cells;  // Cells[0] is the caption
  // Columns "Filesize" and "Samples" as numbers; the text form only adds separators.
  int64_t SizeValue = 0;
  int64_t SamplesValue = 0;
};

// Letters A to Z without regard to case; every other character by its code.
int CompareText(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t ca = a[i].unicode();
    char16_t cb = b[i].unicode();
    if (ca >= u'a' && ca <= u'z') ca = char16_t(ca - 32);
    if (cb >= u'a' && cb <= u'z') cb = char16_t(cb - 32);
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Folds case for all letters Qt knows, not just A to Z as CompareText does. It serves to match
// names, while CompareText serves to order them.
bool SameTextNoCase(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Order of the kinds in the list: "..", folders, bank files (the open bank counts as a bank).
int KindRank(TDirEntryKind kind) {
  switch (kind) {
    case TDirEntryKind::Parent: return 0;
    case TDirEntryKind::Folder: return 1;
    default: return 2;
  }
}

// Reduces a 64-bit difference to -1, 0 or 1, since cutting it down to int could lose the sign or
// turn 4294967296 into 0.
int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// Kinds are compared first and are never reversed, so ".." and the folders stay on top in a
// descending list too. Only the order among bank files follows the sort state.
int CompareRows(const TDirRow& a, const TDirRow& b, int32_t sortMethod) {
  const int rankA = KindRank(a.Kind);
  const int rankB = KindRank(b.Kind);
  if (rankA != rankB) return rankA < rankB ? -1 : 1;
  // Folders always by name, ascending, whatever the sort state.
  if (a.Kind == TDirEntryKind::Folder) return CompareText(a.Cells[0], b.Cells[0]);
  // For -2 this gives column 1, Filesize; for 0 it gives -1, which falls into the name branch
  // below. The negation is done in 64 bits because the lowest 32-bit value has no positive
  // counterpart.
  const int32_t column = (sortMethod < 0 ? -int64_t(sortMethod) : sortMethod) - 1;
  int result;
  if (column <= 0 || column >= kColumnCount) {
    result = CompareText(a.Cells[0], b.Cells[0]);
  } else if (column == kColFilesize) {
    result = Sign(a.SizeValue - b.SizeValue);
  } else if (column == kColSamples) {
    result = Sign(a.SamplesValue - b.SamplesValue);
  } else {
    result = CompareText(a.Cells[size_t(column)], b.Cells[size_t(column)]);
  }
  return sortMethod < 0 ? -result : result;
}

// File names are shown like bank texts: UTF-8 when valid, else Latin-1; the bytes themselves
// are kept for every file operation.
QString NameText(const std::string& name) { return BankText(name); }

// A path without a slash is returned whole; one that ends in a slash gives an empty name.
std::string NamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Bank files by their names, in any case: the extensions games give their banks (NamedLikeBank:
// ".fsb", ".bank", ".xen", ...), and names that carry ".fsb" or ".bank" before another extension
// ("fastgh3.fsb.xen", "sfx.bank.bak"). A name's first character never starts its extensions.
bool HasBankExtension(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string extensions = SplitExtensions(lower).Extensions;
  if (extensions.empty()) return false;
  if (NamedLikeBank(lower)) return true;
  for (size_t dot = 0; dot != std::string::npos; dot = extensions.find('.', dot + 1)) {
    const size_t end = extensions.find('.', dot + 1);
    const std::string part =
        extensions.substr(dot + 1, end == std::string::npos ? end : end - dot - 1);
    if (part == "fsb" || part == "bank") return true;
  }
  return false;
}

QString ModifiedText(const struct stat& st, const QLocale& locale) {
  const QDateTime time = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec);
  return locale.toString(time.date(), QLocale::ShortFormat) + QStringLiteral(" - ") +
         locale.toString(time.time(), QLocale::ShortFormat);
}

}  // namespace

// ---- the list's model -------------------------------------------------------------------

class TDirListModel : public QAbstractTableModel {
 public:
  explicit TDirListModel(QObject* parent) : QAbstractTableModel(parent) {
    QStyle* style = QApplication::style();
    Icons[size_t(TDirEntryKind::Folder)] = style->standardIcon(QStyle::SP_DirIcon);
    Icons[size_t(TDirEntryKind::Parent)] = style->standardIcon(QStyle::SP_FileDialogToParent);
    Icons[size_t(TDirEntryKind::Bank)] = style->standardIcon(QStyle::SP_MediaVolume);
    Icons[size_t(TDirEntryKind::OpenBank)] = style->standardIcon(QStyle::SP_MediaPlay);
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : int(Rows.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : kColumnCount;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= int(Rows.size()) || index.column() >= kColumnCount)
      return {};
    const TDirRow& row = Rows[size_t(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        return row.Cells[size_t(index.column())];
      case Qt::DecorationRole:
        // The icon is looked up by the numeric value of the kind, so that value must stay below
        // the size of Icons.
        if (index.column() == 0) return Icons[size_t(row.Kind)];
        return {};
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(kColumns[size_t(index.column())].Alignment);
      // Gives the kind as a number to code that only has a model index.
      case Qt::UserRole:
        return int(row.Kind);
      default:
        return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(kColumns[size_t(section)].Caption);
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(kColumns[size_t(section)].Alignment);
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  // A model reset also drops the view's selection and current row, so whatever is to be selected
  // again must be noted before this call.
  void Reset(std::vector<TDirRow> rows) {
    beginResetModel();
    Rows = std::move(rows);
    endResetModel();
  }

  // Sorts once with the given state; persistent indexes (selection, current row) follow.
  void Sort(int32_t sortMethod) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<size_t> order(Rows.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indexes are sorted instead of rows, which leaves every row in place while comparisons still
    // read it. The sort is stable: rows that compare equal keep the order they had, in both
    // directions.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
      return CompareRows(Rows[a], Rows[b], sortMethod) < 0;
    });
    std::vector<int> newPosition(Rows.size());
    std::vector<TDirRow> sorted;
    sorted.reserve(Rows.size());
    for (size_t i = 0; i < order.size(); ++i) {
      // order maps new to old and newPosition maps old to new. With order {2, 0, 1}, old row 2
      // moves to 0, old row 0 to 1 and old row 1 to 2, so newPosition is {1, 2, 0}.
      newPosition[order[i]] = int(i);
      sorted.push_back(std::move(Rows[order[i]]));
    }
    Rows = std::move(sorted);
    // The view's selection and current row hold persistent indexes. Without this remapping they
    // would stay at the old row numbers and point to other files after the sort.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
      after << this->index(newPosition[size_t(index.row())], index.column());
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  }

  // For callers that have written to Rows directly: the view learns of new cell texts only through
  // this signal.
  void RowChanged(int row) {
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1), {Qt::DisplayRole});
  }

  // Needs no new sort when it switches between bank and open bank, because KindRank puts both in
  // the same group.
  void SetKind(int row, TDirEntryKind kind) {
    if (Rows[size_t(row)].Kind == kind) return;
    Rows[size_t(row)].Kind = kind;
    emit dataChanged(index(row, 0), index(row, 0), {Qt::DecorationRole, Qt::UserRole});
  }

  std::vector<TDirRow> Rows;
  std::array<QIcon, 4> Icons;
};

// ---- the widget -------------------------------------------------------------------------

struct TFolderBrowser::Private {
  TSettings& Settings;
  std::function<std::string()> OpenBankFile;
  QLabel* Panel = nullptr;
  QTreeView* List = nullptr;
  TDirListModel* Model = nullptr;
  // The folder listed is watched: files that come, go or change there show at once.
  QFileSystemWatcher* Watcher = nullptr;
  QTimer* WatchDelay = nullptr;
  QString Watched;
  bool ColumnsFitted = false;  // widened to their content once, on the first folder with rows

  // Each column as wide as its caption and its widest cell of the first rows, never narrower
  // than its default; the name column stops at kMaxNameWidth.
  void FitColumns() {
    // Limits the measuring in a huge folder. The rows are already sorted at this point, so these
    // are the first ones in the list as shown.
    constexpr int kRowsMeasured = 2000;
    constexpr int kMaxNameWidth = 480;
    const QFontMetrics cells(List->font());
    const QFontMetrics captions(List->header()->font());
    const int padding =
        2 * List->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, List) + 12;
    const int rows = std::min(Model->rowCount(), kRowsMeasured);
    for (int c = 0; c < kColumnCount; ++c) {
      // The caption leaves room for the sort arrow.
      int width =
          captions.horizontalAdvance(QString::fromLatin1(kColumns[size_t(c)].Caption)) + 24;
      for (int row = 0; row < rows; ++row)
        width =
            std::max(width, cells.horizontalAdvance(Model->Rows[size_t(row)].Cells[size_t(c)]));
      width += padding;
      // The cap applies before the default width does, so a name column wanting 600 pixels gets
      // 480 and one wanting 200 gets its default 300.
      if (c == 0) width = std::min(width + List->iconSize().width() + 8, kMaxNameWidth);
      List->setColumnWidth(c, std::max(width, kColumns[size_t(c)].Width));
    }
    ColumnsFitted = true;
  }

  Private(TSettings& settings, std::function<std::string()> openBankFile)
      : Settings(settings), OpenBankFile(std::move(openBankFile)) {}

  std::string& Path() { return Settings.LastBrowsePath; }

  bool IsOpenBank(const std::string& name) const {
    const std::string open = NamePart(OpenBankFile());
    return !open.empty() && SameTextNoCase(NameText(name), NameText(open));
  }

  int SelectedRow() const {
    const QModelIndexList rows = List->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }

  std::vector<TDirRow> ListFolder(const std::string& folder) const;

  // Reading the header of every bank file of a listing, on a worker thread: a slow disk or a
  // folder of thousands of banks never holds the window up. A new listing or the browser's end
  // stops the job; the facts come to the window thread in batches.
  struct TFacts {
    std::string Name;
    TFileStamp Stamp;  // the file as the listing saw it
    TBankFacts Facts;
  };
  TWindowJob Prober;
  bool Probing = false;
  // What was read of the bank files of the folder listed, with the keys of the window then: a
  // file that lists the same again (a refresh, a change elsewhere in the folder) keeps its facts
  // and is not read again.
  struct TKnown {
    TFileStamp Stamp;
    TBankFacts Facts;
  };
  std::unordered_map<std::string, TKnown> Known;
  std::string KnownFolder;
  std::vector<TBankKey> KnownKeys;
  // The facts known for a row, or null when its file is to be read.
  const TBankFacts* KnownFacts(const TDirRow& row) const {
    if (!row.Stamp) return nullptr;
    const auto known = Known.find(row.Name);
    return known != Known.end() && known->second.Stamp == *row.Stamp ? &known->second.Facts
                                                                     : nullptr;
  }
  // Before a listing: forgets what was read when the folder or the keys are not those it was
  // read for. After it: forgets what no longer lists the same.
  void ForgetKnownOfOthers(const std::string& folder);
  void KeepKnown(const std::vector<TDirRow>& rows);

  void StopProbing() {
    Prober.Stop();
    Probing = false;
  }
  void StartProbing(const std::string& folder);
  void TakeFacts(const std::vector<TFacts>& facts, bool last);
};

void TFolderBrowser::Private::ForgetKnownOfOthers(const std::string& folder) {
  if (folder == KnownFolder && Settings.Keys == KnownKeys) return;
  Known.clear();
  KnownFolder = folder;
  KnownKeys = Settings.Keys;
}

void TFolderBrowser::Private::KeepKnown(const std::vector<TDirRow>& rows) {
  std::unordered_map<std::string, TKnown> kept;
  for (const TDirRow& row : rows)
    if (const TBankFacts* facts = KnownFacts(row)) kept.emplace(row.Name, TKnown{*row.Stamp, *facts});
  Known = std::move(kept);
}

void TFolderBrowser::Private::StartProbing(const std::string& folder) {
  StopProbing();
  std::vector<std::pair<std::string, std::optional<TFileStamp>>> names;
  for (const TDirRow& row : Model->Rows)
    if (row.Probe && KnownFacts(row) == nullptr) names.emplace_back(row.Name, row.Stamp);
  if (names.empty()) return;
  Probing = true;
  // Encrypted banks are read with the keys the window knows, as it would open them.
  std::vector<TBankKey> keys = Settings.Keys;
  Prober.Start([this, folder, names = std::move(names),
                keys = std::move(keys)](TWindowJob& job) -> TWindowJob::TResult {
    constexpr size_t kBatch = 64;
    TBankReader probe;  // no callbacks: probes write no log lines
    probe.Options().Keys = keys;
    std::vector<TFacts> batch;
    for (const auto& [name, stamp] : names) {
      if (job.Cancelled()) return nullptr;
      TBankFacts facts;
      if (probe.OpenFile(folder + name) && probe.ReadHeaderInfo()) {
        const TFsbBankHeader& header = probe.Header();
        const std::string id = header.IdText();
        facts.Read = true;
        facts.Type = QString::fromLatin1(id.data(), qsizetype(id.size()));
        facts.Version = QStringLiteral("%1.%2")
                            .arg(header.FormatVersion >> 16)
                            .arg(header.FormatVersion & 0xFFFF);
        facts.Samples = header.EntryCount;
        if (id == "FSB5")
          facts.Format =
              QString::fromStdString(TBankReader::FormatName(uint16_t(header.Mode & 0xFFFF)));
      }
      probe.CloseFile();
      // Of a file listed without its state nothing is kept: each listing reads it again.
      if (facts.Read || stamp) batch.push_back(TFacts{name, stamp.value_or(TFileStamp{}), facts});
      if (batch.size() >= kBatch) {
        job.Post([this, facts = std::move(batch)] { TakeFacts(facts, false); });
        batch.clear();
      }
    }
    return [this, facts = std::move(batch)] { TakeFacts(facts, true); };
  });
}

namespace {

void ShowFacts(TDirRow& row, const TBankFacts& facts) {
  row.Cells[2] = facts.Type;
  row.Cells[3] = facts.Version;
  row.SamplesValue = facts.Samples;
  row.Cells[kColSamples] = QString::number(facts.Samples);
  row.Cells[5] = facts.Format;
}

}  // namespace

void TFolderBrowser::Private::TakeFacts(const std::vector<TFacts>& facts, bool last) {
  if (!facts.empty()) {
    std::unordered_map<std::string, int> rowOf;
    for (int row = 0; row < Model->rowCount(); ++row) rowOf.emplace(Model->Rows[size_t(row)].Name, row);
    for (const TFacts& f : facts) {
      const auto found = rowOf.find(f.Name);
      if (found == rowOf.end()) continue;
      TDirRow& row = Model->Rows[size_t(found->second)];
      if (row.Stamp == f.Stamp) Known[f.Name] = TKnown{f.Stamp, f.Facts};
      if (!f.Facts.Read) continue;
      ShowFacts(row, f.Facts);
      Model->RowChanged(found->second);
    }
  }
  if (!last) return;
  Probing = false;
  // A listing sorted by a column of header facts takes its order now that they are all known.
  const int32_t sortMethod = Settings.SortMethodBrowse;
  const int32_t column = (sortMethod < 0 ? -sortMethod : sortMethod) - 1;
  if (column >= 2 && column <= 5) Model->Sort(sortMethod);
}

std::vector<TDirRow> TFolderBrowser::Private::ListFolder(const std::string& folder) const {
  std::vector<TDirRow> rows;
  const QLocale locale;
  // The root has no ".." entry, like a drive root.
  const bool isRoot = folder == "/";
  TFolderListing listing;
  listing.Kinds = TFolderEntryKind::File | TFolderEntryKind::Folder |
                  TFolderEntryKind::FolderLink | TFolderEntryKind::Other |
                  TFolderEntryKind::Unreached;
  listing.SortByName = false;  // the model sorts
  listing.WithParent = !isRoot;
  for (const TFolderEntry& entry : ::ListFolder(folder, listing)) {
    const std::string& name = entry.Name;
    TDirRow row;
    row.Name = name;
    const struct stat& st = entry.Info;
    const bool haveStat = entry.HasInfo;
    if (name == "..") {
      row.Kind = TDirEntryKind::Parent;
    } else if (entry.Kind == TFolderEntryKind::Folder ||
               entry.Kind == TFolderEntryKind::FolderLink) {
      row.Kind = TDirEntryKind::Folder;
    } else if (!HasBankExtension(name)) {
      continue;
    } else {
      row.Kind = IsOpenBank(name) ? TDirEntryKind::OpenBank : TDirEntryKind::Bank;
    }
    row.Cells[0] = NameText(name);
    if (haveStat) row.Cells[6] = ModifiedText(st, locale);
    if (row.Kind == TDirEntryKind::Bank || row.Kind == TDirEntryKind::OpenBank) {
      // Files of 4 GiB or more show the low 32 bits of their size.
      row.SizeValue = haveStat ? int64_t(uint64_t(st.st_size) & 0xFFFFFFFFu) : 0;
      if (row.SizeValue != 0) row.Cells[kColFilesize] = locale.toString(qlonglong(row.SizeValue));
      // Only regular files are probed: a pipe or device named like a bank could block the read.
      row.Probe = entry.Kind == TFolderEntryKind::File;
      if (row.Probe && haveStat) row.Stamp = StampOf(st);
      if (const TBankFacts* facts = KnownFacts(row); facts != nullptr && facts->Read)
        ShowFacts(row, *facts);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Enter, Backspace and Ctrl+R on the list; every other key keeps its usual list behaviour.
class TDirListKeys : public QObject {
 public:
  TDirListKeys(QObject* parent, std::function<bool(QKeyEvent*)> handler)
      : QObject(parent), Handler(std::move(handler)) {}
  // Returning true keeps the key from the list; other events and keys go on as usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && Handler(static_cast<QKeyEvent*>(event))) return true;
    return QObject::eventFilter(watched, event);
  }
  std::function<bool(QKeyEvent*)> Handler;
};

}  // namespace

TFolderBrowser::TFolderBrowser(TSettings& settings, std::function<std::string()> openBankFile,
                               QWidget* parent)
    : QWidget(parent), d(new Private(settings, std::move(openBankFile))) {
  InitWindowResources();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  d->Watcher = new QFileSystemWatcher(this);
  d->WatchDelay = new QTimer(this);
  d->WatchDelay->setSingleShot(true);
  // A burst of changes (an extraction writing into the folder) lists the folder once, after it.
  d->WatchDelay->setInterval(300);
  connect(d->Watcher, &QFileSystemWatcher::directoryChanged, d->WatchDelay,
          qOverload<>(&QTimer::start));
  connect(d->WatchDelay, &QTimer::timeout, this, [this] { BrowseFolder(TBrowseMode::Refresh); });

  d->Panel = new QLabel(this);
  d->Panel->setObjectName(QStringLiteral("BrowsePath_Panel"));
  d->Panel->setTextFormat(Qt::PlainText);
  // No bevel; a border of 3 pixels around the text.
  d->Panel->setFrameShape(QFrame::NoFrame);
  d->Panel->setMargin(3);
  QFont bold = d->Panel->font();
  bold.setBold(true);
  d->Panel->setFont(bold);
  d->Panel->setText(NameText(d->Path()));

  d->List = new QTreeView(this);
  d->List->setObjectName(QStringLiteral("DirList_ListView"));
  d->Model = new TDirListModel(d->List);
  d->List->setModel(d->Model);
  d->List->setRootIsDecorated(false);
  d->List->setItemsExpandable(false);
  d->List->setUniformRowHeights(true);
  d->List->setAllColumnsShowFocus(true);
  d->List->setSelectionMode(QAbstractItemView::SingleSelection);
  d->List->setSelectionBehavior(QAbstractItemView::SelectRows);
  d->List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  d->List->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  d->List->setSortingEnabled(false);
  QHeaderView* header = d->List->header();
  header->setSectionsClickable(true);
  header->setSectionsMovable(false);
  header->setStretchLastSection(false);
  for (int c = 0; c < kColumnCount; ++c) d->List->setColumnWidth(c, kColumns[size_t(c)].Width);

  layout->addWidget(d->Panel);
  layout->addWidget(d->List, 1);

  connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
    int32_t& sort = d->Settings.SortMethodBrowse;
    const int32_t k = column + 1;
    sort = sort == k ? -sort : k;
    d->Model->Sort(sort);
  });
  connect(d->List, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) {
    OpenSelected();
  });
  d->List->installEventFilter(new TDirListKeys(this, [this](QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
      OpenSelected();
      return true;
    }
    if (key->key() == Qt::Key_Backspace && mods == Qt::NoModifier) {
      BrowseFolder(TBrowseMode::Parent);
      return true;
    }
    if (key->key() == Qt::Key_R && mods == Qt::ControlModifier) {
      BrowseFolder(TBrowseMode::Refresh);
      return true;
    }
    return false;
  }));
}

TFolderBrowser::~TFolderBrowser() {
  // The worker posts to this widget and its thread object lives in d, so it must be joined before
  // either goes. Destroying a joinable thread would end the program.
  d->StopProbing();
  delete d;
}

bool TFolderBrowser::Probing() const { return d->Probing; }

void TFolderBrowser::OpenSelected() {
  const int row = d->SelectedRow();
  if (row < 0) return;
  const TDirRow& entry = d->Model->Rows[size_t(row)];
  switch (entry.Kind) {
    case TDirEntryKind::Folder:
      // The argument is a new string built before the call, so it survives when BrowseFolder
      // replaces the rows that entry refers to.
      BrowseFolder(TBrowseMode::GoTo, d->Path() + entry.Name + "/");
      break;
    case TDirEntryKind::Parent:
      BrowseFolder(TBrowseMode::Parent);
      break;
    case TDirEntryKind::Bank:
    case TDirEntryKind::OpenBank: {
      const std::string path = d->Path() + entry.Name;
      // Sent as bytes, because a name that is not valid UTF-8 would not survive a round trip
      // through its displayed text.
      emit OpenBankRequested(QByteArray(path.data(), qsizetype(path.size())));
      break;
    }
  }
}

void TFolderBrowser::BrowseFolder(TBrowseMode mode, const std::string& text) {
  std::string folder = text;
  std::string selectName;
  bool haveSelectName = false;

  if (mode == TBrowseMode::Parent) {
    // The slash that ends the parent folder, searched from the second-to-last character back.
    const std::string& path = d->Path();
    if (path.size() < 2) return;
    size_t found = std::string::npos;
    for (size_t i = path.size() - 1; i-- > 0;) {
      if (path[i] == '/') {
        found = i;
        break;
      }
    }
    if (found == std::string::npos) return;  // a root: nothing above it
    folder = path.substr(0, found + 1);
    selectName = path.substr(found + 1, path.size() - 1 - (found + 1));
    haveSelectName = true;
    mode = TBrowseMode::GoTo;
  }

  if (mode == TBrowseMode::GoTo) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    if (SameTextNoCase(NameText(folder), NameText(d->Path())) && d->Model->rowCount() > 0) {
      for (int row = 0; row < d->Model->rowCount(); ++row) {
        const TDirRow& entry = d->Model->Rows[size_t(row)];
        if (entry.Kind == TDirEntryKind::Bank || entry.Kind == TDirEntryKind::OpenBank)
          d->Model->SetKind(row, d->IsOpenBank(entry.Name) ? TDirEntryKind::OpenBank : TDirEntryKind::Bank);
      }
      return;
    }
    d->Path() = folder;
  } else {  // TBrowseMode::Refresh
    if (!text.empty()) {
      selectName = text;
      haveSelectName = true;
    } else if (const int row = d->SelectedRow(); row >= 0) {
      selectName = d->Model->Rows[size_t(row)].Name;
      haveSelectName = true;
    }
  }

  d->Panel->setText(NameText(d->Path()));

  d->StopProbing();
  d->List->setUpdatesEnabled(false);
  d->ForgetKnownOfOthers(d->Path());
  std::vector<TDirRow> rows = d->ListFolder(d->Path());
  d->KeepKnown(rows);
  d->Model->Reset(std::move(rows));
  d->List->setUpdatesEnabled(true);
  d->Model->Sort(d->Settings.SortMethodBrowse);
  d->StartProbing(d->Path());
  const QString watched = QFile::decodeName(QByteArray::fromStdString(d->Path()));
  if (watched != d->Watched) {
    if (!d->Watched.isEmpty()) d->Watcher->removePath(d->Watched);
    d->Watched = d->Watcher->addPath(watched) ? watched : QString();
  }

  const int count = d->Model->rowCount();
  if (!d->ColumnsFitted && count > 0) d->FitColumns();
  emit CaptionChanged(QStringLiteral("%1 (%2)").arg(QStringLiteral("Directory Listing")).arg(count));

  const QString wanted = NameText(selectName);
  int selected = -1;
  for (int row = 0; row < count; ++row) {
    const TDirRow& entry = d->Model->Rows[size_t(row)];
    if ((!haveSelectName && entry.Kind == TDirEntryKind::OpenBank) ||
        (haveSelectName && SameTextNoCase(entry.Cells[0], wanted))) {
      selected = row;
      break;
    }
  }

  QItemSelectionModel* selection = d->List->selectionModel();
  if (selected >= 0) {
    const QModelIndex index = d->Model->index(selected, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (d->List->isVisible()) {
      // The row's top to the middle of the list.
      const int top = d->List->visualRect(index).top();
      QScrollBar* bar = d->List->verticalScrollBar();
      bar->setValue(bar->value() + top - d->List->viewport()->height() / 2);
    } else {
      d->List->scrollTo(index, QAbstractItemView::EnsureVisible);
    }
  } else if (count > 0) {
    selection->setCurrentIndex(d->Model->index(0, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else {
    selection->clear();
  }
}

const std::string& TFolderBrowser::BrowsePath() const { return d->Settings.LastBrowsePath; }

int TFolderBrowser::RowCount() const { return d->Model->rowCount(); }

void TFolderBrowser::SetListColors(const QColor& back, const QColor& text) {
  // Starts from the list's present palette, so the selection colours and other roles are kept.
  QPalette palette = d->List->palette();
  palette.setColor(QPalette::Base, back);
  palette.setColor(QPalette::Text, text);
  d->List->setPalette(palette);
}

QTreeView* TFolderBrowser::FolderView() const { return d->List; }

QLabel* TFolderBrowser::PathPanel() const { return d->Panel; }
