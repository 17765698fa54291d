// Lines into the window's logs: 200,000 "Extraction" lines appended while the page shows them,
// one line at a time (the view told of each) against the batches a worker's lines come in
// through a reader job, the way an extraction run writes them, with and without a selected line
// that follows the log. Prints lines per second (for the run one line at a time also over its
// last 100,000 lines: a log that slows as it grows shows there).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <QListView>

#include "shell/HarvaneApp.h"
#include "tests/support/ScratchDir.h"
#include "window/LogPages.h"
#include "window/MainWindow.h"
#include "window/ReaderJob.h"

namespace {

// The lines of a run: 200,000, or the number given on the command line.
int kLines = 200000;

struct TQuietDesk : TDesktopDesk {
  void MessageBox(QWidget*, const QString&, TMessageBoxKind) override {}
};

struct TRate {
  double Whole = 0;     // lines per second
  double LastHalf = 0;  // over the last 100,000 lines
};

std::string LineText(int i) {
  return "File successfully extracted  ->  /home/user/out/game/sound/bank_" + std::to_string(i) +
         "/sample_" + std::to_string(i * 7) + ".wav  (123,456 bytes)";
}

struct TWindow {
  ScratchDir Dir;
  THarvaneApp App;
  TQuietDesk Desk;
  std::unique_ptr<TMainWindow> Form;
  TWindow() {
    App.ProgramDir = Dir.Path() + "/";
    Form = std::make_unique<TMainWindow>(App, &Desk);
    Form->createWindow({});
    Form->showFromSettings();
    Form->findChild<TLogPages*>()->showPage(logExtraction);
    QApplication::processEvents();
  }
  // The list box on screen holds a row for every line.
  void Check() const {
    const auto* list = Form->findChild<QListView*>("Log_ListBox");
    const int rows = list != nullptr ? list->model()->rowCount() : -1;
    if (rows != kLines) std::printf("the list box shows %d rows, not %d\n", rows, kLines);
  }
};

// Each line added on its own from the window thread, the event loop turning every 100 lines.
TRate OneAtATime() {
  TWindow w;
  QElapsedTimer clock;
  clock.start();
  qint64 half = 0;
  for (int i = 0; i < kLines; ++i) {
    if (i == kLines / 2) half = clock.nsecsElapsed();
    w.App.Logs.AddLogLine(logExtraction, LineText(i), 1, 0x008000, 0);
    if (i % 100 == 99) QApplication::processEvents();
  }
  QApplication::processEvents();
  const double end = static_cast<double>(clock.nsecsElapsed());
  w.Check();
  return {kLines / (end / 1e9), (kLines / 2) / ((end - static_cast<double>(half)) / 1e9)};
}

// The lines written by a worker, as an extraction run writes them, until the job has put the
// last one in the log and says it is finished. With follow, the log's last line is selected
// first, so that the selection follows every new line to the end of the log. (How fast the
// rate holds up as the log grows shows in the run one line at a time: a worker's lines come in
// batches too large to time halves of.)
TRate FromWorker(bool follow) {
  TWindow w;
  THarvaneLogs& logs = w.App.Logs;
  if (follow) {
    logs.AddLogLine(logExtraction, LineText(-1), 0, 0, 0);
    QApplication::processEvents();
    auto* list = w.Form->findChild<QListView*>("Log_ListBox");
    list->selectionModel()->setCurrentIndex(list->model()->index(0, 0),
                                            QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
  }
  QElapsedTimer clock;
  auto* job = new TReaderJob(logs, [&logs](TReaderWorker&) {
    for (int i = 0; i < kLines; ++i) logs.AddLogLine(logExtraction, LineText(i), 1, 0x008000, 0);
  });
  QEventLoop loop;
  QObject::connect(job, &TReaderJob::Finished, &loop, &QEventLoop::quit);
  clock.start();
  job->Start();
  loop.exec();
  const double end = static_cast<double>(clock.nsecsElapsed());
  delete job;
  if (!follow) w.Check();
  return {kLines / (end / 1e9), 0};
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 1) kLines = std::max(2, std::atoi(argv[1]));
  constexpr int kRounds = 3;
  TRate one, worker, following;
  auto better = [](TRate best, TRate now) {
    return TRate{std::max(best.Whole, now.Whole), std::max(best.LastHalf, now.LastHalf)};
  };
  for (int round = 0; round < kRounds; ++round) {
    const TRate a = OneAtATime();
    const TRate b = FromWorker(false);
    const TRate c = FromWorker(true);
    one = better(one, a);
    worker = better(worker, b);
    following = better(following, c);
    std::printf("round %d: one at a time %.0f lines/s (last half %.0f) | from a worker %.0f "
                "lines/s | selection following %.0f lines/s\n",
                round + 1, a.Whole, a.LastHalf, b.Whole, c.Whole);
  }
  std::printf("best of %d, %d lines: one at a time %.0f lines/s (last half %.0f) | from a worker "
              "%.0f lines/s | selection following %.0f lines/s; target >= 50000\n",
              kRounds, kLines, one.Whole, one.LastHalf, worker.Whole, following.Whole);
  return 0;
}
