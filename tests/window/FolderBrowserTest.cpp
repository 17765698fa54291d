// Tests of the "Directory Listing" page: listing, probing, marks, sorting, keys and navigation.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "window/FolderBrowser.h"

namespace {

constexpr int kColType = 2, kColVersion = 3, kColSamples = 4, kColFormat = 5, kColSize = 1,
              kColTime = 6;

Bytes Fsb4Bank(int samples, size_t dataBytes) {
  Fsb4BankSpec spec;
  for (int i = 0; i < samples; ++i) {
    Fsb4SampleSpec sample;
    sample.Name = "s" + std::to_string(i);
    sample.SampleCount = uint32_t(dataBytes / 2);
    sample.Data = Bytes(dataBytes, 0);
    spec.Samples.push_back(sample);
  }
  return BuildFsb4(spec);
}

// The open bank as the window tells the browser: here the reader's file, read on this thread.
std::function<std::string()> OpenFileOf(const TBankReader& reader) {
  return [&reader] { return reader.FileName(); };
}

Bytes Fsb5Bank(int samples, size_t dataBytes) {
  Fsb5BankSpec spec;
  spec.Codec = 2;
  for (int i = 0; i < samples; ++i) {
    Fsb5SampleSpec sample;
    sample.Name = "t" + std::to_string(i);
    sample.SampleCount = uint32_t(dataBytes / 2);
    sample.Data = Bytes(dataBytes, 0);
    spec.Samples.push_back(sample);
  }
  return BuildFsb5(spec);
}

// A folder with sub-folders a and B, the banks x.fsb (FSB4, 2 samples, small) and y.FSB (FSB5,
// 3 samples, middle), bad.fsb (no bank header, largest) and z.txt (not listed).
struct BankFolder {
  ScratchDir Dir;
  std::string Path;  // ends in "/"
  BankFolder() : Path(Dir.Path() + "/") {
    std::filesystem::create_directory(Path + "a");
    std::filesystem::create_directory(Path + "B");
    WriteBytes(Path + "x.fsb", Fsb4Bank(2, 16));
    WriteBytes(Path + "y.FSB", Fsb5Bank(3, 400));
    WriteBytes(Path + "bad.fsb", Bytes(5000, 0x41));
    WriteBytes(Path + "z.txt", Bytes(10, 0));
  }
};

QStringList Column(const TFolderBrowser& browser, int column) {
  QStringList texts;
  const QAbstractItemModel* model = browser.FolderView()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    texts << model->index(row, column).data().toString();
  return texts;
}

using K = TDirEntryKind;

// Lists a folder and waits until the header facts of its banks are read.
void Browse(TFolderBrowser& browser, TBrowseMode mode, const std::string& text = {}) {
  browser.BrowseFolder(mode, text);
  QTRY_VERIFY(!browser.Probing());
}

QList<int> KindList(std::initializer_list<TDirEntryKind> kinds) {
  QList<int> list;
  for (TDirEntryKind kind : kinds) list << int(kind);
  return list;
}

QList<int> Kinds(const TFolderBrowser& browser) {
  QList<int> kinds;
  const QAbstractItemModel* model = browser.FolderView()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    kinds << model->index(row, 0).data(Qt::UserRole).toInt();
  return kinds;
}

int RowOf(const TFolderBrowser& browser, const QString& name) {
  return int(Column(browser, 0).indexOf(name));
}

QString SelectedName(const TFolderBrowser& browser) {
  const QModelIndexList rows = browser.FolderView()->selectionModel()->selectedRows();
  return rows.size() == 1 ? rows.first().data().toString() : QStringLiteral("<none>");
}

void Select(TFolderBrowser& browser, const QString& name) {
  QTreeView* view = browser.FolderView();
  view->selectionModel()->setCurrentIndex(
      view->model()->index(RowOf(browser, name), 0),
      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

}  // namespace

class TestFolderBrowser : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

  void Listing_HeaderFactsComeFromAWorker() {
    ScratchDir dir;
    const std::string many = dir.Path() + "/many/";
    std::filesystem::create_directories(many);
    const Bytes bank = Fsb5Bank(1, 64);
    for (int i = 0; i < 400; ++i) WriteBytes(many + "b" + std::to_string(i) + ".fsb", bank);
    BankFolder folder;
    THarvaneApp app;
    {
      TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
      // The rows are there at once; their header facts follow from the worker.
      browser.BrowseFolder(TBrowseMode::GoTo, many);
      QCOMPARE(browser.RowCount(), 401);
      QVERIFY(browser.Probing());
      QTRY_VERIFY(!browser.Probing());
      QVERIFY(!Column(browser, kColType).mid(1).contains(""));  // every bank has its type
      // A new listing drops the reading of the one before.
      browser.BrowseFolder(TBrowseMode::GoTo, many + "../");
      browser.BrowseFolder(TBrowseMode::GoTo, folder.Path);
      QTRY_VERIFY(!browser.Probing());
      QCOMPARE(Column(browser, kColType), QStringList({"", "", "", "", "FSB4", "FSB5"}));
      // Closing while the worker reads.
      browser.BrowseFolder(TBrowseMode::GoTo, many);
    }
  }

  void Listing_KindsCellsAndOpenBankMark() {
    BankFolder folder;
    THarvaneApp app;
    QVERIFY(app.Reader.OpenFile(folder.Path + "y.FSB"));
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    QSignalSpy captions(&browser, &TFolderBrowser::CaptionChanged);

    Browse(browser, TBrowseMode::GoTo, folder.Path);

    QCOMPARE(Column(browser, 0),
             QStringList({"..", "a", "B", "bad.fsb", "x.fsb", "y.FSB"}));
    QCOMPARE(Kinds(browser), KindList({K::Parent, K::Folder, K::Folder, K::Bank, K::Bank, K::OpenBank}));
    QCOMPARE(browser.BrowsePath(), folder.Path);
    QCOMPARE(browser.PathPanel()->text(), QString::fromStdString(folder.Path));
    QCOMPARE(browser.PathPanel()->frameShape(), QFrame::NoFrame);
    QCOMPARE(captions.size(), 1);
    QCOMPARE(captions.first().first().toString(), QStringLiteral("Directory Listing (6)"));
    // With no name to select, the open bank is selected.
    QCOMPARE(SelectedName(browser), QStringLiteral("y.FSB"));

    const QString fsb5Codec = QString::fromStdString(TBankReader::FormatName(fmtPcm));
    QCOMPARE(Column(browser, kColType), QStringList({"", "", "", "", "FSB4", "FSB5"}));
    QCOMPARE(Column(browser, kColVersion), QStringList({"", "", "", "", "4.0", "0.1"}));
    QCOMPARE(Column(browser, kColSamples), QStringList({"", "", "", "", "2", "3"}));
    QCOMPARE(Column(browser, kColFormat), QStringList({"", "", "", "", "", fsb5Codec}));
    // A failed probe keeps size and time; folders show no size.
    const QStringList sizes = Column(browser, kColSize);
    QCOMPARE(sizes.mid(0, 4), QStringList({"", "", "", "5,000"}));
    QCOMPARE(sizes[4], QLocale().toString(qlonglong(std::filesystem::file_size(folder.Path + "x.fsb"))));
    for (const QString& time : Column(browser, kColTime)) QVERIFY2(time.contains(" - "), qPrintable(time));
  }

  // Studio .bank files list beside .fsb banks, and banks encrypted with a key the window knows
  // show their header facts like plain ones (the key is tried in both variants).
  void Listing_StudioAndEncryptedBanks() {
    ScratchDir dir;
    const std::string path = dir.Path() + "/";
    const Bytes fsb5 = Fsb5Bank(3, 400);
    StudioBankSpec studio;
    studio.Fsb5 = fsb5;
    WriteBytes(path + "a.fsb", Fsb4Bank(2, 16));
    WriteBytes(path + "b.bank", BuildStudioBank(studio));
    WriteBytes(path + "c.fsb", Encrypted(Fsb4Bank(2, 16), "DFm3t", CipherVariant::Alternative));
    studio.Fsb5 = Encrypted(fsb5, "DFm3t", CipherVariant::Standard);
    WriteBytes(path + "d.BANK", BuildStudioBank(studio));
    WriteBytes(path + "e.banks", fsb5);
    THarvaneApp app;
    app.Reader.Options().Keys = {KeyFromText("other"), KeyFromText("DFm3t")};
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, path);
    QCOMPARE(Column(browser, 0), QStringList({"..", "a.fsb", "b.bank", "c.fsb", "d.BANK"}));
    QCOMPARE(Column(browser, kColType), QStringList({"", "FSB4", "FSB5", "FSB4", "FSB5"}));
    QCOMPARE(Column(browser, kColSamples), QStringList({"", "2", "3", "2", "3"}));

    // Without the key the encrypted ones are listed with no facts.
    app.Reader.Options().Keys.clear();
    Browse(browser, TBrowseMode::Refresh);
    QCOMPARE(Column(browser, kColType), QStringList({"", "FSB4", "FSB5", "", ""}));
  }

  void Listing_MissingFolderIsEmpty() {
    ScratchDir dir;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    QSignalSpy captions(&browser, &TFolderBrowser::CaptionChanged);
    const std::string missing = dir.Path() + "/gone/";
    Browse(browser, TBrowseMode::GoTo, missing);
    QCOMPARE(browser.RowCount(), 0);
    QCOMPARE(captions.last().first().toString(), QStringLiteral("Directory Listing (0)"));
    QCOMPARE(browser.PathPanel()->text(), QString::fromStdString(missing));
  }

  // A pipe with a silent writer would block a read forever.
  void Listing_PipeNamedLikeBankIsNotRead() {
    ScratchDir dir;
    const std::string pipe = dir.File("stream.fsb");
    QCOMPARE(mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    QVERIFY(writer >= 0);
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, dir.Path() + "/");
    ::close(writer);
    QCOMPARE(Column(browser, 0), QStringList({"..", "stream.fsb"}));
    QCOMPARE(Column(browser, kColType), QStringList({"", ""}));
  }

  void Sorting_ByColumn_data() {
    QTest::addColumn<QList<int>>("clicks");  // header sections clicked in turn
    QTest::addColumn<int>("sortMethod");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("default: name ascending")
        << QList<int>{} << 1 << QStringList({"..", "a", "B", "bad.fsb", "x.fsb", "y.FSB"});
    QTest::newRow("name descending keeps folders ascending")
        << QList<int>{0} << -1 << QStringList({"..", "a", "B", "y.FSB", "x.fsb", "bad.fsb"});
    QTest::newRow("size ascending, separators read as numbers")
        << QList<int>{1} << 2 << QStringList({"..", "a", "B", "x.fsb", "y.FSB", "bad.fsb"});
    QTest::newRow("size descending")
        << QList<int>{1, 1} << -2 << QStringList({"..", "a", "B", "bad.fsb", "y.FSB", "x.fsb"});
    QTest::newRow("samples: empty counts as 0")
        << QList<int>{4} << 5 << QStringList({"..", "a", "B", "bad.fsb", "x.fsb", "y.FSB"});
    QTest::newRow("type descending, as text")
        << QList<int>{2, 2} << -3 << QStringList({"..", "a", "B", "y.FSB", "x.fsb", "bad.fsb"});
    QTest::newRow("another column starts ascending")
        << QList<int>{1, 1, 4} << 5 << QStringList({"..", "a", "B", "bad.fsb", "x.fsb", "y.FSB"});
  }

  void Sorting_ByColumn() {
    QFETCH(QList<int>, clicks);
    QFETCH(int, sortMethod);
    QFETCH(QStringList, order);
    BankFolder folder;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    QAbstractItemModelTester tester(browser.FolderView()->model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    Select(browser, QStringLiteral("x.fsb"));
    for (int section : clicks) emit browser.FolderView()->header()->sectionClicked(section);
    QCOMPARE(app.Settings.SortMethodBrowse, sortMethod);
    QCOMPARE(Column(browser, 0), order);
    // The selection stays on its row through a sort.
    QCOMPARE(SelectedName(browser), QStringLiteral("x.fsb"));
  }

  void Sorting_SavedStateAppliesToListing() {
    BankFolder folder;
    THarvaneApp app;
    app.Settings.SortMethodBrowse = -5;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    QCOMPARE(Column(browser, 0), QStringList({"..", "a", "B", "y.FSB", "x.fsb", "bad.fsb"}));
  }

  void Keys_BackspaceGoesUpAndSelectsFolderLeft() {
    BankFolder folder;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path + "B/");
    QCOMPARE(Column(browser, 0), QStringList({".."}));

    QTest::keyClick(browser.FolderView(), Qt::Key_Backspace);
    QCOMPARE(browser.BrowsePath(), folder.Path);
    QCOMPARE(SelectedName(browser), QStringLiteral("B"));
    QCOMPARE(browser.FolderView()->currentIndex().row(), RowOf(browser, "B"));
  }

  void Parent_CentresTheFolderLeftOnScreen() {
    ScratchDir dir;
    const std::string path = dir.Path() + "/";
    for (int i = 10; i < 90; ++i) std::filesystem::create_directory(path + "f" + std::to_string(i));
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    browser.resize(700, 300);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    Browse(browser, TBrowseMode::GoTo, path + "f60/");
    QTest::keyClick(browser.FolderView(), Qt::Key_Backspace);

    QTreeView* view = browser.FolderView();
    QCOMPARE(SelectedName(browser), QStringLiteral("f60"));
    const QRect rect = view->visualRect(view->model()->index(RowOf(browser, "f60"), 0));
    QCOMPARE(rect.top(), view->viewport()->height() / 2);
  }

  void Keys_EnterOpensFolderParentAndBank() {
    BankFolder folder;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    QSignalSpy opened(&browser, &TFolderBrowser::OpenBankRequested);
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    QTreeView* view = browser.FolderView();

    Select(browser, "a");
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(browser.BrowsePath(), folder.Path + "a/");

    Select(browser, "..");
    QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(browser.BrowsePath(), folder.Path);
    QCOMPARE(SelectedName(browser), QStringLiteral("a"));

    Select(browser, "x.fsb");
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toByteArray(), QByteArray::fromStdString(folder.Path + "x.fsb"));
    QCOMPARE(browser.BrowsePath(), folder.Path);

    // With a modifier Enter is the list's own key again.
    QTest::keyClick(view, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(opened.size(), 1);
  }

  void Keys_EnterOpensBankWhoseNameIsNotUtf8() {
    ScratchDir dir;
    const std::string name = "caf\xE9.fsb";  // Latin-1 bytes, not valid UTF-8
    WriteBytes(dir.File(name), Bytes{'F', 'S', 'B', '4'});
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    QSignalSpy opened(&browser, &TFolderBrowser::OpenBankRequested);
    Browse(browser, TBrowseMode::GoTo, dir.Path() + "/");
    Select(browser, QString::fromLatin1("caf\xE9.fsb"));  // shown as Latin-1
    QTest::keyClick(browser.FolderView(), Qt::Key_Return);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toByteArray(), QByteArray::fromStdString(dir.File(name)));
  }

  void DoubleClick_OpensBankEvenWhenOpen() {
    BankFolder folder;
    THarvaneApp app;
    QVERIFY(app.Reader.OpenFile(folder.Path + "y.FSB"));
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    browser.resize(900, 400);
    browser.show();
    QVERIFY(QTest::qWaitForWindowExposed(&browser));
    QSignalSpy opened(&browser, &TFolderBrowser::OpenBankRequested);
    Browse(browser, TBrowseMode::GoTo, folder.Path);

    QTreeView* view = browser.FolderView();
    const QRect rect = view->visualRect(view->model()->index(RowOf(browser, "y.FSB"), 0));
    // A real double click: press, release, then the double-click press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().first().toByteArray(), QByteArray::fromStdString(folder.Path + "y.FSB"));
  }

  void Refresh_RelistsAndKeepsSelectionByName() {
    BankFolder folder;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    Select(browser, "x.fsb");
    WriteBytes(folder.Path + "w.fsb", Fsb4Bank(1, 8));

    QTest::keyClick(browser.FolderView(), Qt::Key_R, Qt::ControlModifier);
    QCOMPARE(browser.RowCount(), 7);
    QCOMPARE(SelectedName(browser), QStringLiteral("x.fsb"));

    // A refresh with a name selects that one.
    Browse(browser, TBrowseMode::Refresh, "W.FSB");
    QCOMPARE(SelectedName(browser), QStringLiteral("w.fsb"));
  }

  // A refresh reads again only the banks that came or changed: the others, and a file in which
  // no bank header was found, keep what was read of them and show it at once.
  void Refresh_ReadsOnlyBanksThatCameOrChanged() {
    BankFolder folder;
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    const uint64_t opened = FilesOpenedForReading();
    WriteBytes(folder.Path + "x.fsb", Fsb5Bank(4, 16));
    WriteBytes(folder.Path + "w.fsb", Fsb4Bank(1, 8));
    browser.BrowseFolder(TBrowseMode::Refresh);
    QCOMPARE(Column(browser, 0), QStringList({"..", "a", "B", "bad.fsb", "w.fsb", "x.fsb", "y.FSB"}));
    QCOMPARE(Column(browser, kColType), QStringList({"", "", "", "", "", "", "FSB5"}));
    QTRY_VERIFY(!browser.Probing());
    QCOMPARE(Column(browser, kColType),
             QStringList({"", "", "", "", "FSB4", "FSB5", "FSB5"}));
    QCOMPARE(Column(browser, kColSamples), QStringList({"", "", "", "", "1", "4", "3"}));
    QCOMPARE(FilesOpenedForReading() - opened, uint64_t{2});
  }

  // Bank-like names list as banks; a file that comes or goes in the folder shows without a
  // refresh asked for, the selection kept.
  void Listing_BankLikeNamesAndFolderChanges() {
    BankFolder folder;
    for (const char* name : {"fastgh3.fsb.xen", "music.FSB.bytes", "sfx.bank.bak", "intro.xen",
                             "fsb", ".fsb", "notes.fsbx", "xen.txt"})
      WriteBytes(folder.Path + name, Fsb4Bank(1, 16));
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    const QStringList names = Column(browser, 0);
    for (const char* name : {"fastgh3.fsb.xen", "music.FSB.bytes", "sfx.bank.bak", "intro.xen"})
      QVERIFY2(names.contains(name), name);
    for (const char* name : {"fsb", ".fsb", "notes.fsbx", "xen.txt", "z.txt"})
      QVERIFY2(!names.contains(name), name);
    QCOMPARE(Column(browser, kColType).at(RowOf(browser, "fastgh3.fsb.xen")), QString("FSB4"));

    Select(browser, "x.fsb");
    WriteBytes(folder.Path + "new.fsb", Fsb4Bank(1, 16));
    QTRY_VERIFY_WITH_TIMEOUT(Column(browser, 0).contains("new.fsb"), 5000);
    QCOMPARE(SelectedName(browser), QString("x.fsb"));
    std::filesystem::remove(folder.Path + "new.fsb");
    QTRY_VERIFY_WITH_TIMEOUT(!Column(browser, 0).contains("new.fsb"), 5000);
  }

  void GoToSameFolder_OnlyMovesOpenBankMark() {
    BankFolder folder;
    THarvaneApp app;
    QVERIFY(app.Reader.OpenFile(folder.Path + "y.FSB"));
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    WriteBytes(folder.Path + "w.fsb", Fsb4Bank(1, 8));

    app.Reader.CloseFile();
    QVERIFY(app.Reader.OpenFile(folder.Path + "x.fsb"));
    Browse(browser, TBrowseMode::GoTo, folder.Path);
    QCOMPARE(browser.RowCount(), 6);  // not listed again: w.fsb is not there
    QCOMPARE(Kinds(browser), KindList({K::Parent, K::Folder, K::Folder, K::Bank, K::OpenBank, K::Bank}));
  }

  void Parent_OfRootDoesNothing() {
    THarvaneApp app;
    TFolderBrowser browser(app.Settings, OpenFileOf(app.Reader));
    Browse(browser, TBrowseMode::GoTo, "/");
    QVERIFY(!Column(browser, 0).contains(".."));
    const int rows = browser.RowCount();
    Browse(browser, TBrowseMode::Parent);
    QCOMPARE(browser.BrowsePath(), std::string("/"));
    QCOMPARE(browser.RowCount(), rows);

    // One level below the root goes up to the root.
    Browse(browser, TBrowseMode::GoTo, "/tmp/");
    Browse(browser, TBrowseMode::Parent);
    QCOMPARE(browser.BrowsePath(), std::string("/"));
    QCOMPARE(SelectedName(browser), QStringLiteral("tmp"));
  }
};

QTEST_MAIN(TestFolderBrowser)
#include "FolderBrowserTest.moc"
