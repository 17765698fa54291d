// Tests of the desktop support routines: font text form, setting colours, bank texts, clipboard.
#include <QApplication>
#include <QClipboard>
#include <QPalette>
#include <QTest>
#include <cmath>

#include "window/DesktopServices.h"

class TestDesktopServices : public QObject {
  Q_OBJECT

  // The pixel height TextToFont gives a size in points on this screen.
  static int Pixels(int points) { return int(std::nearbyint(points * ScreenDpi() / 72.0)); }

 private slots:
  void TextToFont_Parses_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QString>("face");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("styles");  // the letters of bold, italic, underline, strike out

    QTest::newRow("empty text: the defaults") << QByteArray("") << "Tahoma" << 8 << "";
    QTest::newRow("quoted face, comma, size, semicolon, styles")
        << QByteArray("\"Lucida Console\",9;bu") << "Lucida Console" << 9 << "bu";
    QTest::newRow("bold is a style token") << QByteArray("bold") << "Tahoma" << 8 << "b";
    QTest::newRow("italic is too long for a style token")
        << QByteArray("italic") << "italic" << 8 << "";
    QTest::newRow("only control characters") << QByteArray("\x01\x02\t\x1f") << "Tahoma" << 8 << "";
    QTest::newRow("short word starting with s strikes out")
        << QByteArray("sans") << "Tahoma" << 8 << "s";
    QTest::newRow("capital style letters are a face") << QByteArray("BI") << "BI" << 8 << "";
    QTest::newRow("size that is no integer is 8 points")
        << QByteArray("Courier 12x") << "Courier" << 8 << "";
    QTest::newRow("size too large for an integer is 8 points")
        << QByteArray("99999999999 Arial") << "Arial" << 8 << "";
    QTest::newRow("later tokens override earlier ones")
        << QByteArray("10 \"Arial\" 12 Verdana") << "Verdana" << 12 << "";
    QTest::newRow("unclosed quote runs to the end")
        << QByteArray("14 \"Courier New, 10") << "Courier New, 10" << 14 << "";
    QTest::newRow("tokens are trimmed of control characters inside quotes")
        << QByteArray("\"\x02 Georgia \x03\" 11 \"\" ,; iu") << "Georgia" << 11 << "iu";
    QTest::newRow("every style letter counts")
        << QByteArray("usib Courier") << "Courier" << 8 << "biu" "s";
    QTest::newRow("face cut to 31 characters")
        << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"
        << 8 << "";
  }

  void TextToFont_Parses() {
    QFETCH(QByteArray, description);
    QFETCH(QString, face);
    QFETCH(int, points);
    QFETCH(QString, styles);

    const QFont font = TextToFont(description.toStdString());
    QCOMPARE(font.family(), face);
    QCOMPARE(font.pixelSize(), Pixels(points));
    QCOMPARE(font.weight(), styles.contains(u'b') ? QFont::Bold : QFont::Normal);
    QCOMPARE(font.italic(), styles.contains(u'i'));
    QCOMPARE(font.underline(), styles.contains(u'u'));
    QCOMPARE(font.strikeOut(), styles.contains(u's'));
  }

  void FontToText_WritesFaceSizeAndStyles() {
    QFont font(QStringLiteral("Courier New"));
    font.setPointSize(10);
    font.setBold(true);
    font.setItalic(true);
    QCOMPARE(QString::fromStdString(FontToText(font)), QStringLiteral("\"Courier New\" 10 bi"));

    QFont plain(QStringLiteral("Arial"));
    plain.setPixelSize(Pixels(9));
    QCOMPARE(QString::fromStdString(FontToText(plain)), QStringLiteral("\"Arial\" 9"));

    QFont all(QStringLiteral("Arial"));
    all.setPointSize(12);
    all.setWeight(QFont::Black);
    all.setItalic(true);
    all.setUnderline(true);
    all.setStrikeOut(true);
    QCOMPARE(QString::fromStdString(FontToText(all)), QStringLiteral("\"Arial\" 12 bius"));
  }

  // Point sizes survive the trip through the pixel height at this screen's dpi.
  void FontText_RoundTrip() {
    for (int points = 5; points <= 40; ++points) {
      const std::string text = "\"DejaVu Sans\" " + std::to_string(points) + " iu";
      const QFont font = TextToFont(text);
      QCOMPARE(QString::fromStdString(FontToText(font)), QString::fromStdString(text));
    }
  }

  void ColorFromSetting_Resolves_data() {
    QTest::addColumn<uint>("value");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("rgb is 0x00BBGGRR") << 0x00336699u << QColor(0x99, 0x66, 0x33);
    QTest::newRow("black") << 0x0u << QColor(0, 0, 0);
    QTest::newRow("2 highlight") << 0x80000002u << QColor(1, 0, 0);
    QTest::newRow("13 highlight") << 0x8000000Du << QColor(1, 0, 0);
    QTest::newRow("9 highlighted text") << 0x80000009u << QColor(2, 0, 0);
    QTest::newRow("14 highlighted text") << 0x8000000Eu << QColor(2, 0, 0);
    QTest::newRow("5 base") << 0x80000005u << QColor(3, 0, 0);
    QTest::newRow("8 text") << 0x80000008u << QColor(4, 0, 0);
    QTest::newRow("15 button face: window") << 0x8000000Fu << QColor(5, 0, 0);
    QTest::newRow("18 button text: window text") << 0x80000012u << QColor(6, 0, 0);
    QTest::newRow("out of range: window") << 0xFFFFFFFFu << QColor(5, 0, 0);
  }

  void ColorFromSetting_Resolves() {
    QFETCH(uint, value);
    QFETCH(QColor, expected);
    QPalette palette;
    palette.setColor(QPalette::Highlight, QColor(1, 0, 0));
    palette.setColor(QPalette::HighlightedText, QColor(2, 0, 0));
    palette.setColor(QPalette::Base, QColor(3, 0, 0));
    palette.setColor(QPalette::Text, QColor(4, 0, 0));
    palette.setColor(QPalette::Window, QColor(5, 0, 0));
    palette.setColor(QPalette::WindowText, QColor(6, 0, 0));
    QCOMPARE(ColorFromSetting(value, palette), expected);
  }

  void LongBuildDate_OrUnknown() {
    QCOMPARE(LongBuildDate(0x0E0D01), std::string("Unknown Date"));
    QCOMPARE(LongBuildDate(0x0E021E), std::string("Unknown Date"));  // 30 February
    const std::string longDate = LongBuildDate(0x0E030A);
    QVERIFY(longDate != "Unknown Date");
    QVERIFY2(longDate.find("2014") != std::string::npos, longDate.c_str());
  }

  void BankText_Utf8ElseLatin1() {
    QCOMPARE(BankText("Gr\xC3\xBC\xC3\x9F" "e"), QStringLiteral("Gr\u00FC\u00DFe"));
    QCOMPARE(BankText("\xE9t\xE9"), QStringLiteral("\u00E9t\u00E9"));
    // A sequence cut short at the end is not valid UTF-8 either.
    QCOMPARE(BankText("ab\xC3"), QStringLiteral("ab\u00C3"));
    QCOMPARE(BankText(""), QString());
  }

  void CopyTextToClipboard_PutsPlainText() {
    QVERIFY(CopyTextToClipboard(QStringLiteral("Sound Bank line")));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Sound Bank line"));
  }
};

QTEST_MAIN(TestDesktopServices)
#include "DesktopServicesTest.moc"
