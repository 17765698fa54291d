// The waveform view offscreen: computed columns and the rendered image of known sines, failures
// shown as text, clicks, resizing, and replacing or destroying it while the worker runs.
#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "tests/support/SyntheticPcmSource.h"
#include "window/audio/WaveformView.h"

namespace {

TPcmSourceFactory Sine(uint64_t frames, uint32_t channels, uint32_t rate, double frequency,
                       double amplitude) {
  return [=](std::string&) -> std::unique_ptr<IPcmSource> {
    return std::make_unique<TSinePcmSource>(frames, channels, rate, frequency, amplitude);
  };
}

constexpr int kLongWait = 20000;

// Silence of `frames` mono frames whose bank states `loop`.
TPcmSourceFactory SilenceWithLoop(uint64_t frames, std::optional<TPcmLoop> loop) {
  return [=](std::string&) -> std::unique_ptr<IPcmSource> {
    auto source = std::make_unique<TMemoryPcmSource>(std::vector<int16_t>(frames, 0), 1, 22050);
    source->SetLoop(loop);
    return source;
  };
}

}  // namespace

class WaveformViewTest : public QObject {
  Q_OBJECT
 private slots:
  // A full-scale stereo sine: every column of both channels reaches the amplitude both ways.
  void fullScaleSineFillsEveryColumn() {
    TWaveformView view;
    view.resize(400, 120);
    QSignalSpy computed(&view, &TWaveformView::computed);
    view.SetSource(Sine(44100, 2, 44100, 441, 32767));  // 100 frames a period, 110 a column
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QCOMPARE(computed.count(), 1);
    const TWaveformPeaks& peaks = view.Peaks();
    QCOMPARE(peaks.Columns, 400u);
    QCOMPARE(peaks.Complete, 400u);
    QCOMPARE(peaks.Channels, 2u);
    QCOMPARE(peaks.Frames, 44100ull);
    for (uint32_t c = 0; c < 400; ++c)
      for (uint32_t ch = 0; ch < 2; ++ch) {
        QVERIFY2(peaks.MaxAt(c, ch) >= 32700, qPrintable(QString("column %1").arg(c)));
        QVERIFY2(peaks.MinAt(c, ch) <= -32700, qPrintable(QString("column %1").arg(c)));
      }
    QVERIFY(view.Message().isEmpty());
  }

  // Half-scale mono sine in a 200-pixel-high lane (3 pixels kept free at each edge): each pixel
  // column is painted from about 48 pixels above the centre to 48 below, and nothing beyond.
  void renderedImageShowsThePeakHeight() {
    TWaveformView view;
    view.resize(300, 200);
    view.SetSource(Sine(30000, 1, 48000, 480, 16384));
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    const QImage image = view.RenderImage();
    QCOMPARE(image.size(), QSize(300, 200));
    const QRgb wave = view.palette().color(QPalette::Highlight).rgba();
    const double expectedTop = 100 - 0.5 * 97, expectedBottom = 100 + 0.5 * 97;
    for (int x = 0; x < 300; x += 7) {
      int top = -1, bottom = -1;
      for (int y = 0; y < 200; ++y)
        if (image.pixel(x, y) == wave) {
          if (top < 0) top = y;
          bottom = y;
        }
      QVERIFY2(std::abs(top - expectedTop) <= 2,
               qPrintable(QString("x %1 top %2").arg(x).arg(top)));
      QVERIFY2(std::abs(bottom - expectedBottom) <= 2,
               qPrintable(QString("x %1 bottom %2").arg(x).arg(bottom)));
    }
  }

  // The shaded columns run from the play head's column of the loop's first frame to that of its
  // last; an end past the sample stops at its last frame, and what lies outside shades nothing.
  void loopShadeSpanCoversTheLoopsColumns_data() {
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<qulonglong>("end");
    QTest::addColumn<qulonglong>("frames");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("full length") << 0ull << 999ull << 1000ull << 200 << 0 << 200;
    QTest::newRow("middle half") << 250ull << 749ull << 1000ull << 200 << 50 << 150;
    QTest::newRow("one frame is one column") << 500ull << 500ull << 1000ull << 200 << 100 << 101;
    QTest::newRow("more columns than frames") << 1ull << 2ull << 4ull << 400 << 100 << 201;
    QTest::newRow("end past the sample") << 600ull << 5000ull << 1000ull << 100 << 60 << 100;
    QTest::newRow("start past the sample") << 1000ull << 1200ull << 1000ull << 100 << 0 << 0;
    QTest::newRow("start after end") << 700ull << 600ull << 1000ull << 100 << 0 << 0;
    QTest::newRow("no width") << 0ull << 999ull << 1000ull << 0 << 0 << 0;
    QTest::newRow("long sample, no overflow") << (1ull << 40) << (3ull << 40) - 1 << (4ull << 40)
                                              << 1000 << 250 << 750;
  }
  void loopShadeSpanCoversTheLoopsColumns() {
    QFETCH(qulonglong, start);
    QFETCH(qulonglong, end);
    QFETCH(qulonglong, frames);
    QFETCH(int, width);
    QFETCH(int, first);
    QFETCH(int, last);
    QCOMPARE(LoopShadeSpan(TPcmLoop{start, end}, frames, width), (TPixelSpan{first, last}));
  }

  // A silent sample with a loop over its second quarter: the tint lies over exactly those
  // columns, and a sample without a loop has none.
  void loopIsShadedBehindTheWave() {
    TWaveformView view;
    view.resize(400, 100);
    view.SetSource(SilenceWithLoop(8000, TPcmLoop{2000, 3999}));
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QCOMPARE(view.LoopShown(), std::optional<TPcmLoop>(TPcmLoop{2000, 3999}));
    const QImage image = view.RenderImage();
    const QRgb base = view.palette().color(QPalette::Base).rgba();
    for (int x = 0; x < 400; x += 3) {
      const bool inside = x >= 100 && x < 200;
      QVERIFY2((image.pixel(x, 20) != base) == inside, qPrintable(QString("x %1").arg(x)));
    }

    view.SetSource(SilenceWithLoop(8000, std::nullopt));
    QVERIFY(!view.LoopShown());
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QVERIFY(!view.LoopShown());
    QCOMPARE(view.RenderImage().pixel(150, 20), base);
  }

  void showsWhyASampleCannotBeDecoded_data() {
    QTest::addColumn<bool>("failsToOpen");
    QTest::addColumn<QString>("reason");
    QTest::newRow("factory refuses") << true << "Vorbis setup header cannot be rebuilt";
    QTest::newRow("decoding breaks off") << false << "corrupt packet at frame 2000";
  }
  void showsWhyASampleCannotBeDecoded() {
    QFETCH(bool, failsToOpen);
    QFETCH(QString, reason);
    TWaveformView view;
    view.resize(200, 100);
    const std::string text = reason.toStdString();
    view.SetSource([=](std::string& error) -> std::unique_ptr<IPcmSource> {
      if (failsToOpen) {
        error = text;
        return nullptr;
      }
      auto source = std::make_unique<TMemoryPcmSource>(std::vector<int16_t>(8000, 100), 1, 8000);
      source->FailAfter(2000, text);
      return source;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QCOMPARE(view.Message(), reason);
    QVERIFY(view.Peaks().Empty());
    // The reason is painted: some pixels differ from the background.
    const QImage image = view.RenderImage();
    const QRgb base = view.palette().color(QPalette::Base).rgba();
    bool text_drawn = false;
    for (int y = 0; y < image.height() && !text_drawn; ++y)
      for (int x = 0; x < image.width() && !text_drawn; ++x) text_drawn = image.pixel(x, y) != base;
    QVERIFY(text_drawn);
    // And a click asks for nothing.
    QSignalSpy requested(&view, &TWaveformView::playRequested);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(requested.count(), 0);
  }

  void clickAsksToPlayFromThatFrame() {
    TWaveformView view;
    view.resize(400, 100);
    view.SetSource(Sine(80000, 1, 8000, 100, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QSignalSpy requested(&view, &TWaveformView::playRequested);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 50));
    QCOMPARE(requested.count(), 1);
    QCOMPARE(requested.at(0).at(0).toLongLong(), 20000);

    view.SetPlayHead(40000);  // drawn at x 200 in the text colour
    const QImage image = view.RenderImage();
    QCOMPARE(QColor(image.pixel(200, 5)), view.palette().color(QPalette::Text));
  }

  void newWidthRecomputesTheColumns() {
    TWaveformView view;
    view.resize(400, 100);
    view.SetSource(Sine(100000, 1, 8000, 100, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QCOMPARE(view.Peaks().Columns, 400u);
    view.show();  // a hidden widget gets its resize events only when shown
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    view.resize(250, 100);
    QTRY_VERIFY_WITH_TIMEOUT(view.Peaks().Columns == 250 && !view.Computing(), kLongWait);
  }

  // Switching samples while the first is still being read: only the second one's columns arrive,
  // and the first worker is stopped (its source is no longer read from).
  void newSampleWhileComputingCancelsTheOldOne() {
    std::atomic<int> longReads{0};
    struct TCounting : TSinePcmSource {
      std::atomic<int>* reads;
      TCounting(std::atomic<int>* r)
          : TSinePcmSource(48000ull * 600, 2, 48000, 50, 20000), reads(r) {}
      size_t Read(int16_t* out, size_t frames) override {
        ++*reads;
        return TSinePcmSource::Read(out, frames);
      }
    };
    TWaveformView view;
    view.resize(300, 100);
    view.SetSource([&](std::string&) -> std::unique_ptr<IPcmSource> {
      return std::make_unique<TCounting>(&longReads);
    });
    QTRY_VERIFY_WITH_TIMEOUT(longReads.load() > 0, kLongWait);
    view.SetSource(Sine(5000, 1, 8000, 100, 1234));
    const int readsAtSwitch = longReads.load();
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    QCOMPARE(longReads.load(), readsAtSwitch);
    QCOMPARE(view.Peaks().Frames, 5000ull);
    QCOMPARE(view.Peaks().Channels, 1u);
    QVERIFY(view.Peaks().MaxAt(10, 0) <= 1234);
  }

  void destroyWhileComputing() {
    // A 10-minute source that counts its reads and says when it is gone.
    struct TWatched : TSinePcmSource {
      std::shared_ptr<std::atomic<int>> reads;
      std::shared_ptr<std::atomic<bool>> gone;
      TWatched(std::shared_ptr<std::atomic<int>> r, std::shared_ptr<std::atomic<bool>> g)
          : TSinePcmSource(48000ull * 600, 2, 48000, 50, 20000), reads(r), gone(g) {}
      ~TWatched() override { *gone = true; }
      size_t Read(int16_t* out, size_t frames) override {
        ++*reads;
        return TSinePcmSource::Read(out, frames);
      }
    };
    auto reads = std::make_shared<std::atomic<int>>(0);
    auto gone = std::make_shared<std::atomic<bool>>(false);
    auto view = std::make_unique<TWaveformView>();
    view->resize(300, 100);
    view->SetSource([reads, gone](std::string&) -> std::unique_ptr<IPcmSource> {
      return std::make_unique<TWatched>(reads, gone);
    });
    QTRY_VERIFY_WITH_TIMEOUT(reads->load() > 0, kLongWait);
    view.reset();
    // The worker has stopped reading and has let go of the source.
    QTRY_VERIFY_WITH_TIMEOUT(gone->load(), kLongWait);
    const int readsAtEnd = reads->load();
    QTest::qWait(50);  // queued columns of the dead view must go nowhere
    QCOMPARE(reads->load(), readsAtEnd);
  }

  void emptyFactoryClears() {
    TWaveformView view;
    view.resize(100, 50);
    view.SetSource(Sine(1000, 1, 8000, 100, 1000));
    QTRY_VERIFY_WITH_TIMEOUT(!view.Computing(), kLongWait);
    view.Clear();
    QVERIFY(view.Peaks().Empty());
    QVERIFY(view.Message().isEmpty());
    QVERIFY(!view.Computing());
  }
};

QTEST_MAIN(WaveformViewTest)
#include "WaveformViewTest.moc"
