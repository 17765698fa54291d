// The windowed face, the module's entry: the application object, the main window and the event
// loop.
#include "window/WindowFace.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "reader/TextFormat.h"
#include "shell/HarvaneApp.h"
#include "shell/Settings.h"
#include "shell/SingleInstance.h"
#include "shell/Support.h"
#include "window/MainWindow.h"
#include "window/SampleModel.h"

namespace {

int SignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the window closes from the event loop.
  [[maybe_unused]] const ssize_t written = write(SignalPipe[0], &byte, 1);
}

// A polite end (SIGTERM from a session logout, SIGINT from a terminal) closes the window the
// usual way, so the settings are saved.
void CloseOnTerminate(TMainWindow& window) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(SignalPipe[1], &byte, 1);
    window.close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int HarvaneWindowMain(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Harvane");
  QGuiApplication::setDesktopFileName("Harvane");
  const QLocale locale;
  SetThousandsSeparator(QString(locale.groupSeparator()).toStdString());
  SetDecimalSeparator(QString(locale.decimalPoint()).toStdString());

  auto app = std::make_unique<THarvaneApp>();
  app->ProgramDir = ProgramFolder();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  auto window = std::make_unique<TMainWindow>(*app);
  CloseOnTerminate(*window);
  window->createWindow(arguments);
  if (SingleInstanceSettingOn(SettingsWritePath(app->ProgramDir)))
    window->startSingleInstanceServer();
  window->showFromSettings();
  const int result = application.exec();
  window.reset();
  return result;
}
