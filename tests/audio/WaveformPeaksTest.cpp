// Column minimum and maximum from streamed PCM, as the waveform's worker gathers them.
#include <QTest>

#include "tests/support/SyntheticPcmSource.h"
#include "window/audio/WaveformPeaks.h"

class WaveformPeaksTest : public QObject {
  Q_OBJECT
 private slots:
  // Silence, a burst of full-scale sine, silence: only the burst's columns peak, and each of them
  // reaches the amplitude (a column spans more than one period).
  void burstPeaksInItsColumnsOnly() {
    const uint32_t rate = 8000, columns = 30, frames = 3000;  // 100 frames per column
    std::vector<int16_t> pcm(frames, 0);
    for (uint32_t f = 1000; f < 2000; ++f) pcm[f] = TSinePcmSource::Value(f, 0, rate, 400, 32767);
    TPeakAccumulator peaks(1, rate, frames, columns);
    peaks.Add(pcm.data(), frames);
    QCOMPARE(peaks.Peaks().Complete, columns);
    for (uint32_t c = 0; c < columns; ++c) {
      const bool burst = c >= 10 && c < 20;
      QVERIFY2(peaks.Peaks().MaxAt(c, 0) >= (burst ? 32700 : 0), qPrintable(QString::number(c)));
      QVERIFY2(peaks.Peaks().MaxAt(c, 0) <= (burst ? 32767 : 0), qPrintable(QString::number(c)));
      QCOMPARE(peaks.Peaks().MinAt(c, 0) <= -32700, burst);
    }
  }

  void piecesOfAnySizeGiveTheSameColumns() {
    const uint32_t frames = 10007;
    TSinePcmSource sine(frames, 2, 44100, 97, 20000);
    std::vector<int16_t> pcm(frames * 2);
    sine.Read(pcm.data(), frames);
    TPeakAccumulator whole(2, 44100, frames, 333), split(2, 44100, frames, 333);
    whole.Add(pcm.data(), frames);
    for (uint32_t at = 0, n = 1; at < frames; at += n, n = n * 3 % 517 + 1)
      split.Add(pcm.data() + at * 2, std::min(n, frames - at));
    QCOMPARE(split.Peaks().Min, whole.Peaks().Min);
    QCOMPARE(split.Peaks().Max, whole.Peaks().Max);
    QCOMPARE(split.Peaks().Complete, 333u);
  }

  void shortSampleGetsOneColumnPerFrame() {
    const std::vector<int16_t> pcm = {1, -1, 5, -5, 9, -9};  // stereo, 3 frames
    TPeakAccumulator peaks(2, 8000, 3, 100);
    peaks.Add(pcm.data(), 3);
    QCOMPARE(peaks.Peaks().Columns, 3u);
    QCOMPARE(peaks.Peaks().Complete, 3u);
    QCOMPARE(peaks.Peaks().MaxAt(2, 0), int16_t(9));
    QCOMPARE(peaks.Peaks().MinAt(2, 1), int16_t(-9));
  }

  // More frames than announced are ignored; fewer leave the rest flat once finished.
  void sourceLengthDifferentFromAnnounced() {
    std::vector<int16_t> pcm(200, 1000);
    TPeakAccumulator longer(1, 8000, 100, 10);
    longer.Add(pcm.data(), 200);
    QCOMPARE(longer.Peaks().Complete, 10u);

    TPeakAccumulator shorter(1, 8000, 400, 10);
    shorter.Add(pcm.data(), 200);
    QCOMPARE(shorter.Peaks().Complete, 5u);
    shorter.Finish();
    QCOMPARE(shorter.Peaks().Complete, 10u);
    QCOMPARE(shorter.Peaks().MaxAt(9, 0), int16_t(0));
  }
};

QTEST_GUILESS_MAIN(WaveformPeaksTest)
#include "WaveformPeaksTest.moc"
