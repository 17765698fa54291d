// Speed of the bank view: OpenBank until the first rows are painted, and a re-sort by name.
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QTreeView>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

#include "BankWriter.h"
#include "HarvaneApp.h"
#include "TextFormat.h"
#include "MainWindow.h"
#include "SampleModel.h"
#include "ScratchDir.h"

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

struct TWindow {
  ScratchDir Dir;
  THarvaneApp App;
  std::unique_ptr<TMainWindow> Form;

  TWindow() {
    App.ProgramDir = Dir.Path() + "/";
    WindowHooks().MessageBox = [](const QString&, TMessageBoxKind) {};
    Form = std::make_unique<TMainWindow>(App);
    Form->createWindow({});
    Form->showFromSettings();
    QApplication::processEvents();
  }
  void Paint() { Form->SampleView->viewport()->repaint(); }
};

void BM_OpenBankToFirstPaint(benchmark::State& state) {
  TWindow window;
  const std::string path = WriteBank(window.Dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    window.Form->OpenBank(path);
    window.Paint();
    state.PauseTiming();
    window.App.Logs.ClearLog(logSoundBank);
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = window.Form->SampleModel->rowCount();
}
BENCHMARK(BM_OpenBankToFirstPaint)->Arg(1000)->Arg(65535)->Unit(benchmark::kMillisecond);

void BM_SortByName(benchmark::State& state) {
  TWindow window;
  window.Form->OpenBank(WriteBank(window.Dir, static_cast<int>(state.range(0))));
  window.Paint();
  for (auto _ : state) {
    // Each click reverses the order of the last one, so every round sorts for real.
    window.Form->sortByColumn(0);
    window.Paint();
  }
}
BENCHMARK(BM_SortByName)->Arg(65535)->Unit(benchmark::kMillisecond);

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
  QAction* scan = window.Form->findChild<QAction*>("ScanForOffset1");
  for (auto _ : state) {
    scan->trigger();
    state.PauseTiming();
    window.App.Reader.SetOffset(0);
    window.App.Logs.ClearLog(logSoundBank);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * (state.range(0) << 20));
}
BENCHMARK(BM_ScanForOffset)->Arg(256)->Unit(benchmark::kMillisecond);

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
