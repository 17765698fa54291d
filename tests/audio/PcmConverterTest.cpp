// Channel mapping and linear resampling of the player's format fall-back.
#include <QTest>
#include <random>

#include "window/audio/PcmConverter.h"

Q_DECLARE_METATYPE(std::vector<int16_t>)

class PcmConverterTest : public QObject {
  Q_OBJECT
 private slots:
  void converts_data() {
    QTest::addColumn<int>("inChannels");
    QTest::addColumn<int>("inRate");
    QTest::addColumn<int>("outChannels");
    QTest::addColumn<int>("outRate");
    QTest::addColumn<std::vector<int16_t>>("in");
    QTest::addColumn<std::vector<int16_t>>("expected");
    QTest::newRow("same format passes through")
        << 2 << 44100 << 2 << 44100 << std::vector<int16_t>{1, -2, 3, -4}
        << std::vector<int16_t>{1, -2, 3, -4};
    QTest::newRow("mono to stereo copies") << 1 << 8000 << 2 << 8000 << std::vector<int16_t>{5, -7}
                                           << std::vector<int16_t>{5, 5, -7, -7};
    QTest::newRow("stereo to mono averages")
        << 2 << 8000 << 1 << 8000 << std::vector<int16_t>{32767, 32767, -32768, 0, 10, -20}
        << std::vector<int16_t>{32767, -16384, -5};
    QTest::newRow("twice the rate interpolates halfway")
        << 1 << 1000 << 1 << 2000 << std::vector<int16_t>{0, 100, 200}
        << std::vector<int16_t>{0, 50, 100, 150};
    QTest::newRow("half the rate takes every other frame")
        << 1 << 2000 << 1 << 1000 << std::vector<int16_t>{0, 10, 20, 30, 40, 50}
        << std::vector<int16_t>{0, 20, 40};
    QTest::newRow("full-scale swing does not overflow")
        << 1 << 1000 << 1 << 4000 << std::vector<int16_t>{-32768, 32767}
        << std::vector<int16_t>{-32768, -16385, -1, 16383};
  }
  void converts() {
    QFETCH(int, inChannels);
    QFETCH(int, inRate);
    QFETCH(int, outChannels);
    QFETCH(int, outRate);
    QFETCH(std::vector<int16_t>, in);
    QFETCH(std::vector<int16_t>, expected);
    TPcmConverter converter(inChannels, inRate, outChannels, outRate);
    std::vector<int16_t> out;
    converter.Push(in.data(), in.size() / inChannels, out);
    QCOMPARE(out, expected);
  }

  // The player converts piece by piece: the cut points must not show in the output.
  void piecesGiveTheSameOutputAsOneBlock() {
    std::mt19937 random(8);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> in(2 * 10000);
    for (auto& v : in) v = static_cast<int16_t>(value(random));

    TPcmConverter whole(2, 44100, 1, 48000), split(2, 44100, 1, 48000);
    std::vector<int16_t> expected, out;
    whole.Push(in.data(), 10000, expected);
    std::uniform_int_distribution<int> pieceSize(1, 700);
    for (size_t at = 0; at < 10000;) {
      const size_t n = std::min<size_t>(pieceSize(random), 10000 - at);
      split.Push(in.data() + at * 2, n, out);
      at += n;
    }
    QCOMPARE(out, expected);
    // 10000 frames at 44100 Hz last as long as about 10884 frames at 48000 Hz.
    QVERIFY(std::abs(static_cast<long>(out.size()) - 10884) <= 2);
  }
};

QTEST_GUILESS_MAIN(PcmConverterTest)
#include "PcmConverterTest.moc"
