// Speed of the bank view: OpenBank until the first rows are painted, a re-sort by name, the scan
// for an offset and an extraction run; the open, the scan and the extraction each with the
// longest time the window's event loop went without a turn meanwhile.
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#include "reader/TextFormat.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "window/BankView.h"
#include "window/FolderBrowser.h"
#include "window/MainWindow.h"
#include "window/SampleModel.h"
#include "window/audio/WaveformView.h"

namespace {

// A bank of `count` short PCM samples with names in no particular order.
std::string WriteBank(const ScratchDir& dir, int count) {
  const std::string path = dir.File("bank" + std::to_string(count) + ".fsb");
  Fsb4BankSpec bank;
  bank.Samples.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Fsb4SampleSpec sample;
    char name[32];
    const unsigned scrambled = (static_cast<unsigned>(i) * 2654435761u) % 1000003u;
    std::snprintf(name, sizeof(name), "%s_%07u", (i % 3) ? "Snd" : "amb", scrambled);
    sample.Name = name;
    sample.SampleCount = 16 + static_cast<uint32_t>(i % 97);
    sample.Data.assign(32, 0);
    bank.Samples.push_back(sample);
  }
  WriteBytes(path, BuildFsb4(bank));
  return path;
}

// The desktop without message boxes: a benchmark has nobody to close them.
struct TQuietDesk : TDesktopDesk {
  void MessageBox(QWidget*, const QString&, TMessageBoxKind) override {}
};

struct TWindow {
  ScratchDir Dir;
  THarvaneApp App;
  TQuietDesk Desk;
  std::unique_ptr<TMainWindow> Form;
  TBankView* Bank = nullptr;
  QTreeView* List = nullptr;

  TWindow() {
    App.ProgramDir = Dir.Path() + "/";
    Form = std::make_unique<TMainWindow>(App, &Desk);
    Form->createWindow({});
    Form->showFromSettings();
    QApplication::processEvents();
    Bank = Form->findChild<TBankView*>();
    List = Form->findChild<QTreeView*>("Entry_ListView");
  }
  void Paint() { List->viewport()->repaint(); }
  // Runs the event loop until the folder listing and the waveform are done.
  void Settle() {
    auto* browser = Form->findChild<TFolderBrowser*>();
    auto* waveform = Form->findChild<TWaveformView*>();
    do QApplication::processEvents(QEventLoop::AllEvents, 5);
    while ((browser != nullptr && browser->Probing()) ||
           (waveform != nullptr && waveform->Computing()));
    QApplication::processEvents();
  }
  // Runs the event loop until the work on the worker thread has ended; returns the longest
  // gap between two turns of a 1 ms timer meanwhile, in milliseconds. start (when given) runs
  // first, and the time it takes counts as a gap.
  double WaitIdle(const std::function<void()>& start = {}) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    qint64 longest = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longest = std::max(longest, now - last);
      last = now;
    });
    tick.start(1);
    if (start) start();
    while (Form->working()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return static_cast<double>(std::max(longest, clock.nsecsElapsed() - last)) / 1e6;
  }
};

void BM_OpenBankToFirstPaint(benchmark::State& state) {
  TWindow window;
  const std::string path = WriteBank(window.Dir, static_cast<int>(state.range(0)));
  double longestGap = 0;
  for (auto _ : state) {
    longestGap = std::max(longestGap, window.WaitIdle([&] { window.Form->OpenBank(path); }));
    window.Paint();
    state.PauseTiming();
    window.App.Logs.ClearLog(logSoundBank);
    // What the open started besides (the folder's listing, the first sample's waveform) ends
    // here, not in the next round's time.
    window.Settle();
    state.ResumeTiming();
  }
  state.counters["rows"] = window.Bank->model()->rowCount();
  state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_OpenBankToFirstPaint)->Arg(1000)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State& state) {
  TWindow window;
  window.Form->OpenBank(WriteBank(window.Dir, static_cast<int>(state.range(0))));
  window.WaitIdle();
  window.Paint();
  for (auto _ : state) {
    // Each click reverses the order of the last one, so every round sorts for real.
    window.Bank->sortBy(0);
    window.Paint();
  }
}
BENCHMARK(BM_SortByName)->Arg(65535)->Unit(benchmark::kMillisecond);

// One keystroke in the filter box above the list: the rows that pass the text typed so far,
// the selection kept and the list painted. The words go from broad to narrow and back.
void BM_FilterKeystroke(benchmark::State& state) {
  TWindow window;
  window.Form->OpenBank(WriteBank(window.Dir, static_cast<int>(state.range(0))));
  window.WaitIdle();
  window.Paint();
  auto* box = window.Form->findChild<QLineEdit*>("SampleFilter");
  const QStringList steps = {"s", "sn", "snd", "snd_", "snd_1", "snd_12", "snd_1", "snd_",
                             "snd", "snd 44.1k", "amb mono", "am", "a", ""};
  qsizetype step = 0;
  for (auto _ : state) {
    box->setText(steps[step]);
    window.Paint();
    step = (step + 1) % steps.size();
  }
  state.counters["rows"] = window.Bank->model()->TotalRows();
}
BENCHMARK(BM_FilterKeystroke)->Arg(65535)->Unit(benchmark::kMillisecond);

// "Scan for Offset" over a file without any bank header: the reader's scan with the window's
// progress texts and message processing every 66 ms.
void BM_ScanForOffset(benchmark::State& state) {
  TWindow window;
  const std::string path = window.Dir.File("big.dat");
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // Sparse: the size without the disk space.
    std::fseek(file, static_cast<long>(state.range(0) << 20) - 1, SEEK_SET);
    std::fputc(0, file);
    std::fclose(file);
  }
  window.Form->OpenBank(path);
  window.WaitIdle();
  QAction* scan = window.Form->findChild<QAction*>("ScanForOffset1");
  double longestGap = 0;
  for (auto _ : state) {
    scan->trigger();
    longestGap = std::max(longestGap, window.WaitIdle());
    state.PauseTiming();
    window.App.Reader.SetOffset(0);
    window.App.Logs.ClearLog(logSoundBank);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
  state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_ScanForOffset)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// Extract Selected of every sample of a bank into a scratch folder.
void BM_ExtractSelected(benchmark::State& state) {
  TWindow window;
  window.App.Settings.ExtractionPath = window.Dir.File("out") + "/";
  window.Form->OpenBank(WriteBank(window.Dir, static_cast<int>(state.range(0))));
  window.WaitIdle();
  window.List->selectAll();
  QAction* extract = window.Form->findChild<QAction*>("ExtractSelected1");
  double longestGap = 0;
  for (auto _ : state) {
    extract->trigger();
    longestGap = std::max(longestGap, window.WaitIdle());
    state.PauseTiming();
    window.App.Logs.ClearLog(logExtraction);
    state.ResumeTiming();
  }
  state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(BM_ExtractSelected)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  SetThousandsSeparator(",");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
