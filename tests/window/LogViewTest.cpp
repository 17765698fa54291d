// Tests of the log list box's placeholder model and its line painter.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTest>

#include "window/LogView.h"

namespace {

// The leftmost column of `image` that holds a pixel of `color`, or -1.
int LeftmostPixel(const QImage& image, QRgb color) {
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == color) return x;
  return -1;
}

}  // namespace

class TestLogView : public QObject {
  Q_OBJECT

 private slots:
  void Model_PlaceholderRowsFollowTheLog() {
    THarvaneLogs logs;
    TLogModel model(logs);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    logs.AddLogLine(logSoundBank, "one", 0, 0, 0);
    model.SetRowCount(1);
    QCOMPARE(model.data(model.index(0), Qt::DisplayRole).toString(), QString("one"));
    logs.AddLogLine(logSoundBank, "two", 0, 0, 0);
    model.SetRowCount(2);
    model.SetRowCount(0);
    QCOMPARE(model.rowCount(), 0);
    model.SetRowCount(2);
    model.SetPage(2);  // the rows now stand for lines the "Extraction" log does not have
    QVERIFY(model.Line(0) == nullptr);
    QCOMPARE(model.data(model.index(1), Qt::DisplayRole), QVariant());
  }

  void Delegate_DrawsIndentColourAndSelection() {
    THarvaneLogs logs;
    logs.AddLogLine(logSoundBank, "MMMM", 2, 0x0000FF, logBold);  // red, 0x00BBGGRR
    TLogModel model(logs);
    model.SetRowCount(1);
    TLogDelegate delegate(model);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    delegate.SetLogFont(font);
    QCOMPARE(delegate.ItemHeight(), 17);
    delegate.Back = Qt::white;

    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 200, delegate.ItemHeight());
    option.palette.setColor(QPalette::Highlight, Qt::blue);
    option.palette.setColor(QPalette::HighlightedText, Qt::green);
    QImage image(200, delegate.ItemHeight(), QImage::Format_RGB32);
    {
      QPainter painter(&image);
      delegate.paint(&painter, option, model.index(0));
    }
    QCOMPARE(image.pixel(199, 0), qRgb(255, 255, 255));
    // Indent 2: the text starts 4 + 2 * 16 = 36 pixels from the left edge.
    const int left = LeftmostPixel(image, qRgb(255, 0, 0));
    QVERIFY2(left >= 36 && left < 40, QByteArray::number(left));

    option.state |= QStyle::State_Selected;
    {
      QPainter painter(&image);
      delegate.paint(&painter, option, model.index(0));
    }
    QCOMPARE(image.pixel(199, 0), qRgb(0, 0, 255));
    QVERIFY(LeftmostPixel(image, qRgb(0, 255, 0)) >= 36);
  }
};

QTEST_MAIN(TestLogView)
#include "LogViewTest.moc"
