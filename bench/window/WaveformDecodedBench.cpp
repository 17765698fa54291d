// Waveform of a 10-minute stereo 48 kHz Vorbis sample decoded by the decoding library, as the
// window's Sample page draws it: time to the first painted columns, the longest stall of the event
// loop while the worker decodes, and the peak memory growth; each beside its baseline from the
// same run (decoding the sample alone, the idle loop's stall, what holding the PCM would take).
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "bench/audio/WaveformMeasure.h"
#include "tests/support/BankWriter.h"
#include "tests/support/TestEncoders.h"
#include "window/DecodedPcmSource.h"
#include "window/audio/AudioOutput.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

namespace {

using namespace waveformbench;

constexpr uint32_t kChannels = 2, kRate = 48000;
constexpr uint32_t kPieceFrames = kRate * 20;  // encoded once, its packets repeated
constexpr uint32_t kPieces = 30;               // 30 x 20 s = 10 minutes
constexpr uint64_t kFrames = uint64_t(kPieceFrames) * kPieces;

// A bank with one Vorbis sample: 20 s of music-like tones encoded by libvorbisenc (a stock
// setup the index knows), its audio packets repeated to 10 minutes.
std::string WriteBank(const std::string& path) {
  std::vector<float> pcm(size_t(kPieceFrames) * kChannels);
  for (uint32_t f = 0; f < kPieceFrames; ++f) {
    const double t = double(f) / kRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 0.25 * t);
    pcm[2 * f] = float(0.6 * envelope * std::sin(2 * M_PI * 220 * t) + 0.1 * std::sin(2 * M_PI * 1760 * t));
    pcm[2 * f + 1] = float(0.5 * (1 - envelope) * std::sin(2 * M_PI * 330 * t));
  }
  const testencoders::VorbisEncoded encoded = testencoders::EncodeVorbis(kChannels, kRate, 40, pcm);
  if (encoded.Packets.empty()) return {};
  std::vector<testencoders::Bytes> packets;
  for (uint32_t i = 0; i < kPieces; ++i)
    packets.insert(packets.end(), encoded.Packets.begin(), encoded.Packets.end());
  Fsb5BankSpec spec;
  spec.Codec = 15;
  Fsb5SampleSpec sample;
  sample.Name = "ten_minutes";
  sample.SampleCount = uint32_t(kFrames);
  sample.RateIndex = 9;    // 48000 Hz
  sample.ChannelCode = 1;  // stereo
  sample.Data = testencoders::PackVorbisPackets(packets);
  ByteWriter chunk;
  chunk.U32(encoded.SetupCrc);
  sample.Chunks = {Fsb5Chunk{11, chunk.Data, std::nullopt}};
  spec.Samples = {sample};
  WriteBytes(path, BuildFsb5(spec));
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);

  // The bank is kept between runs: encoding takes longer than what is measured.
  const std::string path =
      (std::filesystem::temp_directory_path() / "harvane-bench-vorbis-10min.fsb").string();
  if (!std::filesystem::exists(path) && WriteBank(path).empty()) {
    std::fprintf(stderr, "could not encode the Vorbis sample\n");
    return 2;
  }
  TSampleLocation where;
  where.Bank = TOpenedBank::Open(path);
  where.Index = 0;

  // Baseline: the sample decoded alone, in the same pieces, on this thread.
  {
    std::string error;
    std::unique_ptr<IPcmSource> source = OpenDecodedSample(where, error);
    if (!source) {
      std::fprintf(stderr, "cannot decode the sample: %s\n", error.c_str());
      return 2;
    }
    std::vector<int16_t> piece(8192 * kChannels);
    uint64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    while (const size_t n = source->Read(piece.data(), 8192)) frames += n;
    std::printf("baseline: decoding the sample alone         %8.0f ms (%llu frames%s)\n",
                Ms(std::chrono::steady_clock::now() - start),
                static_cast<unsigned long long>(frames),
                source->Error().empty() ? "" : (", " + source->Error()).c_str());
  }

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
  view.SetSource(DecodedSampleFactory(where));
  app.exec();
  const auto end = std::chrono::steady_clock::now();
  QCoreApplication::processEvents();
  const long peak = StatusKiB("VmHWM");
  const double waveGap = ticks.longest;

  const double first = firstPaint.seen ? Ms(firstPaint.at - start) : -1;
  const double growthMiB = (peak - rssBefore) / 1024.0;
  const double pcmMiB = kFrames * kChannels * sizeof(int16_t) / (1024.0 * 1024.0);
  if (!view.Message().isEmpty())
    std::printf("waveform: failed: %s\n", qPrintable(view.Message()));
  int peakValue = 0;
  const TWaveformPeaks& peaks = view.Peaks();
  for (uint32_t c = 0; c < peaks.Columns; ++c)
    for (uint32_t ch = 0; ch < peaks.Channels; ++ch)
      peakValue = std::max({peakValue, int(peaks.MaxAt(c, ch)), -int(peaks.MinAt(c, ch))});
  std::printf("waveform: loudest value drawn               %8d     (the sample peaks near 22900)\n",
              peakValue);
  std::printf("waveform: first painted columns             %8.1f ms   (limit 1000 ms)\n", first);
  std::printf("waveform: all %u columns                   %8.0f ms\n", view.Peaks().Columns,
              Ms(end - start));
  std::printf("waveform: longest tick gap while computing  %8.1f ms\n", waveGap);
  std::printf(
      "waveform: peak memory growth                %8.2f MiB (limit 32 MiB; the PCM "
      "alone would be %.1f MiB)%s\n",
      growthMiB, pcmMiB, peakReset ? "" : " [VmHWM not reset: figure is an upper bound]");
  // A click near the end of the waveform, as the window handles it: the sample is opened and
  // skipped forward on a worker (the decoders seek by decoding from the start) while the loop
  // runs; the player then starts on the window thread.
  double clickToPlay = -1, clickGap = -1, playCall = -1;
  {
    TSamplePlayer player(std::make_unique<TCaptureAudioOutput>());
    std::atomic<bool> cancel{false};
    std::unique_ptr<IPcmSource> prepared;
    std::string error;
    ticks.Start();
    const auto clickStart = std::chrono::steady_clock::now();
    std::thread worker([&] {
      prepared = OpenDecodedSampleAt(where, kFrames * 9 / 10, cancel, error);
      QMetaObject::invokeMethod(&app, [&app] { app.quit(); }, Qt::QueuedConnection);
    });
    app.exec();
    worker.join();
    clickGap = ticks.longest;
    const auto playStart = std::chrono::steady_clock::now();
    const bool played = prepared && player.Play(std::move(prepared), kFrames * 9 / 10);
    const auto playEnd = std::chrono::steady_clock::now();
    playCall = Ms(playEnd - playStart);
    clickToPlay = played ? Ms(playEnd - clickStart) : -1;
    ticks.timer.stop();
    std::printf("player:   click at 90 %% to playing          %8.0f ms%s\n", clickToPlay,
                played ? "" : (" FAILED: " + error).c_str());
    std::printf("player:   Play() on the window thread      %8.1f ms\n", playCall);
    std::printf("player:   longest tick gap meanwhile       %8.1f ms\n", clickGap);
  }

  const bool ok = view.Message().isEmpty() && first >= 0 && first < 1000 && growthMiB < 32 &&
                  waveGap < 100 && clickToPlay >= 0 && clickGap < 100;
  std::printf("%s\n", ok ? "waveform: within limits" : "waveform: OUT OF LIMITS");
  return ok ? 0 : 1;
}
