// Finding a sound in the window: the filter box by name, codec, rate and channels with its
// "n of N", typing in the list to jump to a name, tooltips of cut-off cells, the stretched last
// column and the greyed names of unnamed samples.
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QToolTip>

#include "tests/window/WindowTestSupport.h"

namespace {

// door_open (mono 44100), door_close (stereo 22050), Music_Theme (stereo 48000), an unnamed one,
// drum_loop (mono 22050).
Bytes FindBank() {
  Fsb4BankSpec bank;
  bank.Samples = {PcmSample("door_open", 100), PcmSample("door_close", 110, 2),
                  PcmSample("Music_Theme", 120, 2), PcmSample("", 130),
                  PcmSample("drum_loop", 140)};
  bank.Samples[1].Frequency = 22050;
  bank.Samples[2].Frequency = 48000;
  bank.Samples[4].Frequency = 22050;
  return BuildFsb4(bank);
}

struct TFindRun : TWindowRun {
  void StartWithBank() {
    Start();
    WriteBytes(Dir.File("find.fsb"), FindBank());
    QVERIFY(Open(Dir.File("find.fsb")));
  }
  QLineEdit* FilterBox() const { return Part<QLineEdit>("SampleFilter"); }
  QString Count() const { return Part<QLabel>("FilterCount")->text(); }
  QStringList Names() const {
    QStringList names;
    for (int row = 0; row < Model()->rowCount(); ++row) names << Cell(row, 0);
    return names;
  }
  QString Current() const {
    const QModelIndex current = List()->selectionModel()->currentIndex();
    return current.isValid() ? Cell(current.row(), 0) : QString();
  }
};

}  // namespace

class TestSampleFind : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  void filterTable_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    const QString unnamed = "find_3.wav";
    QTest::newRow("empty") << "" << QStringList{"door_open", "door_close", "Music_Theme", unnamed, "drum_loop"};
    QTest::newRow("name part, any case") << "DOOR" << QStringList{"door_open", "door_close"};
    QTest::newRow("two words") << "door stereo" << QStringList{"door_close"};
    QTest::newRow("rate in Hz") << "22050" << QStringList{"door_close", "drum_loop"};
    QTest::newRow("rate in kHz") << "48k" << QStringList{"Music_Theme"};
    QTest::newRow("rate with decimals") << "22.05khz" << QStringList{"door_close", "drum_loop"};
    QTest::newRow("channels") << "mono" << QStringList{"door_open", unnamed, "drum_loop"};
    QTest::newRow("channel count") << "2ch" << QStringList{"door_close", "Music_Theme"};
    QTest::newRow("codec") << "pcm d" << QStringList{"door_open", "door_close", unnamed, "drum_loop"};
    QTest::newRow("generated name") << "find_" << QStringList{unnamed};
    QTest::newRow("nothing") << "xyz" << QStringList{};
  }
  void filterTable() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    TFindRun run;
    run.StartWithBank();
    // The unnamed sample shows the file name extraction gives it.
    QCOMPARE(run.Cell(3, 0), QString("find_3.wav"));
    run.FilterBox()->setText(typed);
    QCOMPARE(run.Names(), shown);
    QCOMPARE(run.Count(), QString("%1 of 5").arg(shown.size()));
  }

  void filterKeepsSelectionSortAndKeys() {
    TFindRun run;
    run.StartWithBank();
    // Ctrl+F puts the keyboard into the box; typing there filters at once.
    QTest::keyClick(run.List(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(run.FilterBox()->hasFocus());
    QTest::keyClicks(run.FilterBox(), "door");
    QCOMPARE(run.Names(), (QStringList{"door_open", "door_close"}));
    // A blank goes into the box, not to Play (Space).
    QTest::keyClicks(run.FilterBox(), " mono");
    QCOMPARE(run.FilterBox()->text(), QString("door mono"));
    QCOMPARE(run.Names(), QStringList{"door_open"});
    run.FilterBox()->setText("door");
    // The selection filtered away goes to the first row shown, whose details the page shows.
    QCOMPARE(run.Current(), QString("door_open"));
    QVERIFY(run.Log(logSample).front().find("door_open") != std::string::npos);
    // A sort works on the rows shown, and the filter stays.
    run.Bank()->sortBy(0);
    QCOMPARE(run.Names(), (QStringList{"door_close", "door_open"}));
    QCOMPARE(run.Current(), QString("door_open"));
    // Down goes to the list; Escape in the box empties it and the selection stays.
    QTest::keyClick(run.FilterBox(), Qt::Key_Down);
    QVERIFY(run.List()->hasFocus());
    run.FilterBox()->setFocus();
    QTest::keyClick(run.FilterBox(), Qt::Key_Escape);
    QCOMPARE(run.FilterBox()->text(), QString());
    QCOMPARE(run.Model()->rowCount(), 5);
    QCOMPARE(run.Current(), QString("door_open"));
  }

  void typingJumpsToName() {
    TFindRun run;
    run.StartWithBank();
    run.List()->setFocus();
    QCOMPARE(run.Current(), QString("door_open"));
    // Letters of one name: the first row from here that starts with them.
    QTest::keyClicks(run.List(), "dr");
    QCOMPARE(run.Current(), QString("drum_loop"));
    // Later, a new search; the same letter again steps on to the next such name (wrapping).
    QTest::qWait(1100);
    QTest::keyClicks(run.List(), "d");
    QCOMPARE(run.Current(), QString("door_open"));
    QTest::qWait(1100);
    QTest::keyClicks(run.List(), "d");
    QCOMPARE(run.Current(), QString("door_close"));
    // No name starts with it: a name that holds it.
    QTest::qWait(1100);
    QTest::keyClicks(run.List(), "theme");
    QCOMPARE(run.Current(), QString("Music_Theme"));
  }

  void cutOffCellsHaveTooltipsAndLastColumnStretches() {
    TFindRun run;
    run.StartWithBank();
    QHeaderView* header = run.List()->header();
    QVERIFY(header->stretchLastSection());
    const int last = header->count() - 1;
    QVERIFY(header->sectionSize(last) >= run.Bank()->rememberedWidth(last));
    // A narrow name column cuts "Music_Theme" off: its tooltip is the whole name.
    header->resizeSection(0, 40);
    const QRect cell = run.List()->visualRect(run.Model()->index(2, 0));
    QHelpEvent help(QEvent::ToolTip, cell.center(), run.List()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(run.List()->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), QString("Music_Theme"));
    QToolTip::hideText();
    // A cell with room shows no tooltip.
    const QRect index = run.List()->visualRect(run.Model()->index(2, 1));
    QHelpEvent quiet(QEvent::ToolTip, index.center(), run.List()->viewport()->mapToGlobal(index.center()));
    QApplication::sendEvent(run.List()->viewport(), &quiet);
    QTRY_VERIFY(!QToolTip::isVisible());
  }
};

QTEST_MAIN(TestSampleFind)
#include "SampleFindTest.moc"
