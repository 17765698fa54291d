// The windowed face: the application object, the main window and the event loop.
#include "WindowFace.h"

#include <QApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include "HarvaneApp.h"
#include "TextFormat.h"
#include "Support.h"
#include "MainWindow.h"
#include "SampleModel.h"
#include "Settings.h"
#include "SingleInstance.h"

namespace {

int SignalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the window closes from the event loop.
  [[maybe_unused]] const ssize_t written = write(SignalPipe[0], &byte, 1);
}

// A polite end (SIGTERM from a session logout, SIGINT from a terminal) closes the window the
// usual way, so the settings are saved.
void CloseOnTerminate(TMainWindow& form) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(SignalPipe[1], QSocketNotifier::Read, &form);
  QObject::connect(notifier, &QSocketNotifier::activated, &form, [&form] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(SignalPipe[1], &byte, 1);
    form.close();
  });
  struct sigaction action {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int RunWindowFace(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName("Harvane");
  QGuiApplication::setDesktopFileName("Harvane");
  const QLocale locale;
  SetThousandsSeparator(QString(locale.groupSeparator()).toStdString());
  SetDecimalSeparator(QString(locale.decimalPoint()).toStdString());

  auto app = std::make_unique<THarvaneApp>();
  app->ProgramDir = QApplication::applicationDirPath().toStdString();
  if (app->ProgramDir.empty() || app->ProgramDir.back() != '/') app->ProgramDir += '/';

  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  const std::string settingsFile = SettingsWritePath(app->ProgramDir);
  // The program entry normally runs the check before any window; a face started on its own
  // does it here.
  if (!SingleInstanceChecked() &&
      CheckSingleInstance(settingsFile, arguments.empty() ? std::string() : arguments.front()))
    return 0;

  auto form = std::make_unique<TMainWindow>(*app);
  CloseOnTerminate(*form);
  form->FormCreate(arguments);
  if (SingleInstanceSettingOn(settingsFile)) form->StartSingleInstanceServer();
  form->ShowFromSettings();
  const int result = application.exec();
  form.reset();
  return result;
}
