// "Extract Folder..." end to end, from the command to a window free again, against the console's
// `Harvane /C /R /S` over the same folder with the same options (the window's defaults), side by
// side in each round; the best round of each counts (target: the window at most 1.2 x).
// Usage: bench_window_folder <folder> <Harvane program> <work dir> [rounds]
// (bench/shell/console_install.sh runs it on the install tree it makes).
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "shell/HarvaneApp.h"
#include "window/MainWindow.h"

namespace {

// The desktop of a benchmark: no boxes, and the folder chosen is the one given.
struct TBenchDesk : TDesktopDesk {
  QString Folder;
  void MessageBox(QWidget*, const QString&, TMessageBoxKind) override {}
  bool BrowseFolder(QWidget*, const QString&, QString& folder) override {
    folder = Folder;
    return true;
  }
};

// A window over a program folder of its own whose settings extract into out, the folder choice
// answered with folder; started by Extract(), then waited for until it is free again.
struct TBenchWindow {
  THarvaneApp App;
  TBenchDesk Desk;
  std::unique_ptr<TMainWindow> Form;
  QAction* ExtractFolder = nullptr;

  TBenchWindow(const std::string& work, const std::string& folder) {
    const std::string programDir = work + "/window-program";
    const std::string out = work + "/window-out";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(programDir);
    std::ofstream(programDir + "/Harvane.ini") << "[General]\nExtractionPath=" << out << "\n";
    App.ProgramDir = programDir + "/";
    Desk.Folder = QString::fromStdString(folder);
    Form = std::make_unique<TMainWindow>(App, &Desk);
    Form->createWindow({});
    Form->showFromSettings();
    QApplication::processEvents();
    ExtractFolder = Form->findChild<QAction*>("ExtractFolder1");
  }
  ~TBenchWindow() { Form->close(); }
  // Free again: no work running and the command enabled, looked at as events come.
  void WaitFree() {
    while (Form->working() || !ExtractFolder->isEnabled())
      QApplication::processEvents(QEventLoop::WaitForMoreEvents, 1);
  }
};

double WindowRun(const std::string& folder, const std::string& work) {
  TBenchWindow window(work, folder);
  QElapsedTimer clock;
  clock.start();
  window.ExtractFolder->trigger();
  window.WaitFree();
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Escape during a run over large files (sparse, so that they cost no disk): the time from the
// key to a window free again.
double EscapeRun(const std::string& work) {
  const std::string tree = work + "/large";
  for (int i = 0; i < 64; ++i) {
    const std::string folder = tree + "/part" + std::to_string(i);
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/archive.pak").put('x');
    std::filesystem::resize_file(folder + "/archive.pak", uintmax_t{1} << 30);
  }
  double seconds = 0;
  {
    TBenchWindow window(work, tree);
    window.ExtractFolder->trigger();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    clock.restart();
    QApplication::sendEvent(window.Form.get(), &escape);
    window.WaitFree();
    seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  }
  std::filesystem::remove_all(tree);
  return seconds;
}

// The console run; withLog keeps its lines in a log file, as the window keeps them in its log.
double ConsoleRun(const std::string& folder, const std::string& harvane, const std::string& work,
                  bool withLog) {
  const std::string out = work + "/console-out";
  const std::string log = work + "/console.log";
  std::filesystem::remove_all(out);
  std::filesystem::remove(log);
  QProcess process;
  process.setProgram(QString::fromStdString(harvane));
  QStringList arguments = {"/C", "/R", "/S", QString::fromStdString("/O:" + out)};
  if (withLog) arguments << QString::fromStdString("/L:" + log);
  process.setArguments(arguments << QString::fromStdString(folder));
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  QElapsedTimer clock;
  clock.start();
  process.start();
  process.waitForFinished(-1);
  return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <folder> <Harvane program> <work dir> [rounds]\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  const std::string folder = argv[1];
  const std::string harvane = argv[2];
  const std::string work = argv[3];
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  double bestWindow = 1e9;
  double bestConsole = 1e9;
  double bestLogged = 1e9;
  for (int round = 1; round <= rounds; ++round) {
    // The order alternates between rounds.
    double window = 0;
    double console = 0;
    double logged = 0;
    if (round % 2) {
      console = ConsoleRun(folder, harvane, work, false);
      logged = ConsoleRun(folder, harvane, work, true);
      window = WindowRun(folder, work);
    } else {
      window = WindowRun(folder, work);
      logged = ConsoleRun(folder, harvane, work, true);
      console = ConsoleRun(folder, harvane, work, false);
    }
    std::printf("round %d: Harvane /C /R /S %.3f s | with /L %.3f s | Extract Folder %.3f s\n",
                round, console, logged, window);
    bestConsole = std::min(bestConsole, console);
    bestLogged = std::min(bestLogged, logged);
    bestWindow = std::min(bestWindow, window);
  }
  std::printf("Extract Folder best of %d: console /R /S %.3f s, with /L %.3f s | window %.3f s "
              "(ratio %.2f, %.2f against /L; target <= 1.2)\n",
              rounds, bestConsole, bestLogged, bestWindow, bestWindow / bestConsole,
              bestWindow / bestLogged);
  double escape = 1e9;
  for (int round = 0; round < rounds; ++round) escape = std::min(escape, EscapeRun(work));
  std::printf("Escape during Extract Folder over 64 files of 1 GiB, best of %d: window free "
              "%.0f ms after the key (target <= 100)\n",
              rounds, escape * 1000);
  std::filesystem::remove_all(work + "/window-out");
  std::filesystem::remove_all(work + "/console-out");
  std::filesystem::remove(work + "/console.log");
  std::filesystem::remove_all(work + "/window-program");
  return 0;
}
