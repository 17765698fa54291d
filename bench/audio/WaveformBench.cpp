// Waveform of a 10-minute stereo 48 kHz sample made on the fly: time to the first painted columns,
// the longest stall of the event loop while the worker reads, and the peak memory growth; each
// beside its baseline from the same run (reading the source alone, the idle loop's stall, what
// holding the PCM would take).
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "bench/audio/WaveformMeasure.h"
#include "tests/support/SyntheticPcmSource.h"
#include "window/audio/WaveformView.h"

namespace {

using namespace waveformbench;

constexpr uint64_t kFrames = 48000ull * 600;
constexpr uint32_t kChannels = 2, kRate = 48000;

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // Baseline: the source read through alone, in the same pieces, on this thread.
  {
    TSinePcmSource source(kFrames, kChannels, kRate, 220, 20000);
    std::vector<int16_t> piece(8192 * kChannels);
    const auto start = std::chrono::steady_clock::now();
    while (source.Read(piece.data(), 8192) > 0) {
    }
    std::printf("baseline: reading the source alone        %8.0f ms\n",
                Ms(std::chrono::steady_clock::now() - start));
  }

  // Baseline: the idle loop's longest tick gap over half a second.
  TTickWatch ticks;
  ticks.Start();
  QTimer::singleShot(500, &app, &QCoreApplication::quit);
  app.exec();
  std::printf("baseline: longest tick gap, idle loop       %8.1f ms\n", ticks.longest);
  ticks.timer.stop();

  TWaveformView view;
  view.resize(1600, 200);
  view.show();
  TFirstPaint firstPaint(&view);
  view.installEventFilter(&firstPaint);
  QCoreApplication::processEvents();

  const long rssBefore = StatusKiB("VmRSS");
  const bool peakReset = ResetPeak();
  QObject::connect(&view, &TWaveformView::computed, &app, &QCoreApplication::quit);
  ticks.Start();
  const auto start = std::chrono::steady_clock::now();
  view.SetSource([](std::string&) -> std::unique_ptr<IPcmSource> {
    return std::make_unique<TSinePcmSource>(kFrames, kChannels, kRate, 220, 20000);
  });
  app.exec();
  const auto end = std::chrono::steady_clock::now();
  QCoreApplication::processEvents();
  const long peak = StatusKiB("VmHWM");

  const double first = firstPaint.seen ? Ms(firstPaint.at - start) : -1;
  const double growthMiB = (peak - rssBefore) / 1024.0;
  const double pcmMiB = kFrames * kChannels * sizeof(int16_t) / (1024.0 * 1024.0);
  std::printf("waveform: first painted columns             %8.1f ms   (limit 1000 ms)\n", first);
  std::printf("waveform: all %u columns                   %8.0f ms\n", view.Peaks().Columns,
              Ms(end - start));
  std::printf("waveform: longest tick gap while computing  %8.1f ms\n", ticks.longest);
  std::printf(
      "waveform: peak memory growth                %8.2f MiB (limit 32 MiB; the PCM "
      "alone would be %.1f MiB)%s\n",
      growthMiB, pcmMiB, peakReset ? "" : " [VmHWM not reset: figure is an upper bound]");
  const bool ok = first >= 0 && first < 1000 && growthMiB < 32 && ticks.longest < 100;
  std::printf("%s\n", ok ? "waveform: within limits" : "waveform: OUT OF LIMITS");
  return ok ? 0 : 1;
}
