// Tests of the sample list's texts, sort order and item model.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLocale>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "format/FsbLayout.h"
#include "reader/TextFormat.h"
#include "window/SampleModel.h"

namespace {

// An FSB4 sample with a full header: a name, a length, a rate and a data size. Its header bytes
// are kept for the whole run.
TBankSample Sample(const char* name, uint32_t count = 0, uint32_t frequency = 44100,
                   uint32_t dataSize = 100) {
  // A std::list leaves its elements where they are as it grows, so the header bytes of earlier
  // samples stay in place when later samples are added.
  static std::list<std::vector<uint8_t>> headers;
  std::vector<uint8_t>& header = headers.emplace_back(fsb4::kFullSampleHeaderSize, 0);
  // A name longer than its field is cut here, so the copy cannot run into the header bytes after
  // it. A name that fills the field has no closing zero, which is why the length is handed on in
  // NameLength.
  const size_t length = std::min(std::strlen(name), fsb4::kSampleNameLength);
  std::memcpy(header.data() + fsb4::kSampleName, name, length);
  TBankSample s;
  s.FixedHeader = header;
  s.NameStart = fsb4::kSampleName;
  s.NameLength = static_cast<uint32_t>(length);
  s.FrameCount = count;
  s.Frequency = frequency;
  s.DataSize = dataSize;
  return s;
}

// The distance fields of a sample hold the raw bits of a float. Copying the bytes keeps the bit
// pattern, 0x3F800000 for 1.0f, where a cast would convert the value to 1.
uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The rows of an FSB4 bank of these samples.
TSampleRows Rows(std::vector<TBankSample> samples) {
  auto bank = std::make_shared<TBankModel>();
  bank->Kind = TBankKind::Fsb4;
  bank->Samples = std::move(samples);
  return TSampleRows(std::move(bank));
}

}  // namespace

class TestSampleModel : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the other tests. The expected texts hold a comma and a point, as in 1,234,567
  // and 16.00, so the separators are set here and not left to the machine's locale.
  void initTestCase() {
    QLocale::setDefault(QLocale::c());
    SetThousandsSeparator(",");
    SetDecimalSeparator(".");
  }

  void DurationText_data() {
    QTest::addColumn<uint>("count");
    QTest::addColumn<uint>("frequency");
    QTest::addColumn<uint>("dataSize");
    QTest::addColumn<QString>("expected");
    // Each duration is count / frequency, and empty leading fields are left out: 1 s has no
    // minutes, half a second has no digits before the point.
    QTest::newRow("one second") << 44100u << 44100u << 1u << "01.000";
    QTest::newRow("one minute") << 2646000u << 44100u << 1u << "1:00.000";
    QTest::newRow("half second") << 22050u << 44100u << 1u << ".500";
    // 44099 / 44100 s is 999.98 ms, which rounding would turn into a full second.
    QTest::newRow("milliseconds cut, not rounded") << 44099u << 44100u << 1u << ".999";
    // 145530 / 44100 is 3.3 s, which has no exact binary value. A product just below 3300 ms, once
    // cut, would read 03.299.
    QTest::newRow("whole milliseconds stay whole") << 145530u << 44100u << 1u << "03.300";
    QTest::newRow("75 minutes have no hour field") << 198450000u << 44100u << 1u << "75:00.000";
    // Without data the text is empty, although count and rate alone would give one second. A rate
    // of 0 also gives an empty text, as there is nothing to divide by.
    QTest::newRow("no data") << 44100u << 44100u << 0u << "";
    QTest::newRow("no rate") << 44100u << 0u << 1u << "";
  }
  void DurationText() {
    QFETCH(uint, count);
    QFETCH(uint, frequency);
    QFETCH(uint, dataSize);
    QFETCH(QString, expected);
    // The leading :: is needed because this method has the same name as the function under test
    // and hides it. The temporary rows live until the end of the whole expression, so the row is
    // still valid while its text is made.
    QCOMPARE(QString::fromStdString(::DurationText(Rows({Sample("a", count, frequency, dataSize)})[0])),
             expected);
  }

  void FormatImageIndex_ByCodec() {
    // Pairs of format and expected image. Formats without an image of their own give 0, up to
    // 65535, the largest value the type holds.
    const std::pair<uint16_t, int> cases[] = {{2, 1}, {7, 2}, {10, 2}, {11, 3}, {12, 4},
                                              {15, 4}, {0, 0}, {3, 0}, {65535, 0}};
    for (const auto& [format, image] : cases) QCOMPARE(::FormatImageIndex(format), image);
  }

  void CellTexts_FollowNumberPatterns() {
    TBankSample x = Sample("x", 1234567, 48000, 40960);
    x.HeaderOffset = 0;
    x.Mode = 40960;
    x.LoopStart = static_cast<uint32_t>(-1);
    x.LoopEnd = 0;
    x.Priority = 0x80;
    x.MinDistance = FloatBits(0.1f);
    x.MaxDistance = FloatBits(1.0f);
    // 16 bits a frame: 2,000 bytes of one channel over 1,000 frames.
    TBankSample sixteen = x;
    sixteen.Channels = 1;
    sixteen.FrameCount = 1000;
    sixteen.DataSize = 2000;
    TBankSample none = x;  // no channels: no bits per frame
    const TSampleRows rows = Rows({x, sixteen, none});
    const TSampleRow s = rows[0];
    // The second argument is the row's position in the bank, which column 1 prints; the third is
    // the column. The last one picks a second pattern for some columns, as with 0x0000A000 and
    // 0xA000 below.
    QCOMPARE(SampleCellText(s, 7, 1, false), std::string("7"));
    QCOMPARE(SampleCellText(s, 0, 2, false), std::string(""));  // ",0;;#" prints nothing for 0
    QCOMPARE(SampleCellText(s, 0, 5, false), std::string("40,960"));
    QCOMPARE(SampleCellText(s, 0, 6, false), std::string("0x0000A000"));
    QCOMPARE(SampleCellText(s, 0, 6, true), std::string("0xA000"));
    QCOMPARE(SampleCellText(s, 0, 9, false), std::string("1,234,567"));
    QCOMPARE(SampleCellText(rows[1], 0, 12, false), std::string("16.00"));
    // LoopStart is stored as 0xFFFFFFFF and shown as a signed number. The second pattern has a
    // lone blank as its section for negative numbers.
    QCOMPARE(SampleCellText(s, 0, 13, false), std::string("-1"));
    QCOMPARE(SampleCellText(s, 0, 13, true), std::string(" "));  // "0; ;0"
    QCOMPARE(SampleCellText(s, 0, 14, true), std::string("0"));
    QCOMPARE(SampleCellText(s, 0, 17, false), std::string("0x0080"));
    // 0.1f is not exactly 0.1; 15 significant digits make the difference visible.
    QCOMPARE(SampleCellText(s, 0, 18, false), std::string("0.100000001490116"));
    QCOMPARE(SampleCellText(s, 0, 19, false), std::string("1"));
    // The exponent has neither a plus sign nor leading zeros, unlike printf's 1e+20 and 1.5e-05.
    QCOMPARE(FormatGeneral(1e20), std::string("1E20"));
    QCOMPARE(FormatGeneral(1.5e-5), std::string("1.5E-5"));
    QCOMPARE(SampleCellText(rows[2], 0, 12, false), std::string(""));
  }

  void Compare_data() {
    // The sort state is the column number plus one, negative for descending: 11 is column 10,
    // Duration, and -3 is column 2 downwards.
    QTest::addColumn<int>("sortState");
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("expected");  // sign of compare(a, b)
    QTest::addColumn<int>("field");     // which pair of samples (see Compare())
    QTest::newRow("name ignores case of A..Z") << 1 << 4 << 0 << 0;
    QTest::newRow("name descending") << -1 << 4 << 0 << 0;
    // The result 1 holds only if letters are compared as capitals. As a small letter, 'a' is 0x61
    // and would come after the underscore.
    QTest::newRow("underscore after letters by code") << 1 << 4 << 1 << 1;
    QTest::newRow("bit/sam orders as text: 16.00 before 8.00") << 13 << 4 << -1 << 2;
    QTest::newRow("duration less than 1 ms apart is equal") << 11 << 4 << 0 << 3;
    // 44145 / 44100 s is 1001.02 ms against 1000 ms. In the row above, 1000.02 ms falls into the
    // same millisecond.
    QTest::newRow("duration 1 ms apart") << 11 << 4 << -1 << 4;
    QTest::newRow("defPri reads its hex text") << 18 << 4 << 1 << 5;
    // In version 5 a's VariationPan of 5 does not count, and offset 0x60 comes before 0xFFFFFFF0.
    // The next row would give -1 if offsets were signed, since 0xFFFFFFF0 would then be -16.
    QTest::newRow("varPan missing in FSB5 sorts by hOffset") << 23 << 5 << -1 << 6;
    QTest::newRow("hOffset unsigned, descending") << -3 << 4 << 1 << 6;
    QTest::newRow("rate 0 does not fail") << 11 << 4 << -1 << 7;
  }
  void Compare() {
    QFETCH(int, sortState);
    QFETCH(int, version);
    QFETCH(int, expected);
    QFETCH(int, field);
    TBankSample a = Sample("door_Open"), b = Sample("DOOR_open");
    switch (field) {
      case 1: a = Sample("door_"); b = Sample("doorA"); break;  // '_' 0x5F > 'A' 0x41
      case 2:  // 16 and 8 bits a frame
        a = Sample("a", 100, 44100, 200);
        b = Sample("b", 100, 44100, 100);
        a.Channels = b.Channels = 1;
        break;
      case 3: a = Sample("a", 44100, 44100); b = Sample("b", 44101, 44100); break;
      case 4: a = Sample("a", 44100, 44100); b = Sample("b", 44145, 44100); break;
      case 5: a.Priority = 0x80; b.Priority = 0x7F; break;
      case 6: a.HeaderOffset = 0x60; b.HeaderOffset = 0xFFFFFFF0u; a.VariationPan = 5; break;
      case 7: a = Sample("a", 100, 0); b = Sample("b", 44100, 44100); break;
      default: break;
    }
    const TSampleRows rows = Rows({a, b});
    // The rows get different positions, 0 and 1, so an expected 0 also shows that equal keys are
    // not settled by position here.
    const int r = CompareSampleRows(rows[0], 0, rows[1], 1, sortState, static_cast<uint8_t>(version));
    QCOMPARE((r > 0) - (r < 0), expected);
  }

  void Model_SortsAndKeepsSelection() {
    const TSampleRows samples = Rows({Sample("b"), Sample("C"), Sample("a")});
    const auto columns = DefaultSampleColumns();
    // Declared after the rows and captions whose addresses it is given, so it is destroyed before
    // them.
    TSampleModel model;
    // Attached while the model is still empty, so that it checks the model's signals and indexes
    // through the filling, sorting, column changes and clearing below.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.SetColumnCaptions(&columns);
    model.SetColumnCount(23);
    model.SetBank(&samples, 4);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.headerData(10, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Duration"));
    // Captions sit like their cells: "Index" centred, "dSize" right.
    for (int column : {1, 5})
      QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole),
               model.data(model.index(0, column), Qt::TextAlignmentRole));
    QCOMPARE(model.headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>(),
             Qt::AlignRight | Qt::AlignVCenter);
    QItemSelectionModel selection(&model);
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);

    // Bank order b, C, a becomes a, b, C. SampleIndex leads from a shown row back to the bank: row
    // 0 is sample 2.
    model.Sort(1);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("a"));
    QCOMPARE(model.data(model.index(2, 0), Qt::DisplayRole).toString(), QString("C"));
    QCOMPARE(model.SampleIndex(0), 2);
    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), QString("2"));
    // "C" was selected in bank order and stays selected where it went.
    QVERIFY(selection.isRowSelected(2, QModelIndex()));
    QVERIFY(!selection.isRowSelected(1, QModelIndex()));

    model.Sort(-1);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QString("C"));
    // Sort state 2 is the index column, so this brings back bank order.
    model.Sort(2);
    QCOMPARE(model.SampleIndex(0), 0);

    model.SetColumnCount(15);
    QCOMPARE(model.columnCount(), 15);
    model.Clear();
    QCOMPARE(model.rowCount(), 0);
  }

  void Model_SamplesDroppedByReaderShowEmpty() {
    TSampleRows samples = Rows({Sample("a"), Sample("b")});
    const auto columns = DefaultSampleColumns();
    TSampleModel model;
    model.SetColumnCaptions(&columns);
    model.SetColumnCount(23);
    model.SetBank(&samples, 4);
    // The model was given the address of these rows, so it now meets an empty set while its own
    // row order still dates from two samples. Asking for row 1 must give an empty text and not
    // read past the end.
    samples = TSampleRows();  // as when the reader moves to another offset before the rows are rebuilt
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), QString());
  }

  void Model_ControlCharactersInNamesShowEscaped() {
    // The newline and the escape character 0x1B each become visible text, while the printable
    // "[2J" after them stays as it is.
    const TSampleRows samples = Rows({Sample("a\nb\x1B[2J")});
    const auto columns = DefaultSampleColumns();
    TSampleModel model;
    model.SetColumnCaptions(&columns);
    model.SetColumnCount(23);
    model.SetBank(&samples, 4);
    QCOMPARE(model.data(model.index(0, 0), Qt::DisplayRole).toString(),
             QString("a\\nb\\x1B[2J"));
  }
};

QTEST_MAIN(TestSampleModel)
#include "SampleModelTest.moc"
