// The program entry: the start-up steps, the console run, the single-instance check, and the
// window loaded on demand. Nothing here needs Qt.
#include "app/AppMain.h"

#include <signal.h>

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/WindowModule.h"
#include "reader/TextFormat.h"
#include "shell/BankListing.h"
#include "shell/CommandLine.h"
#include "shell/HarvaneApp.h"
#include "shell/Settings.h"
#include "shell/SingleInstance.h"
#include "shell/Support.h"

namespace {

// The C library's separator, except in the C locale, whose numbers have always been grouped
// with ",". Pinned once at the start, before any thread: worker threads format numbers too, and
// looking the separator up is not safe on several threads at once.
void UseLocaleThousandsSeparator() {
  const char* name = std::setlocale(LC_NUMERIC, nullptr);
  const bool plainC = name == nullptr || std::strcmp(name, "C") == 0 ||
                      std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
  SetThousandsSeparator(plainC ? std::string(",") : std::string(ThousandsSeparator()));
}

// Ctrl+C, a hang-up or a polite kill stops a console run between samples: the files under way
// are finished or removed, workers' private folders go, and then the process ends by the same
// signal, as the shell expects. A second signal ends it at once.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void OnStopSignal(int signal) {
  stopSignal = signal;
  stopRequested.store(true);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND | SA_RESTART;  // the next one takes its default course
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction before {};
    // A signal the caller set to be ignored (a run under nohup, say) stays ignored.
    if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
}

// A console run does what the window's creation would do, without any window: read the
// settings, bind the reader, run the command line. Nothing is saved and nothing is printed.
int RunConsoleFace(const std::string& programDir, const std::vector<std::string>& arguments) {
  THarvaneApp app;
  app.ProgramDir = programDir;
  const std::string settingsFile = SettingsReadPath(programDir);
  LoadSettings(app.Settings, settingsFile, 0, 0);
  CompleteExtractionPath(app.Settings);
  BindReader(app, app.Logs);
  ReportSettingsFile(app.Logs, app.Settings, programDir, settingsFile);
  THeadlessHost host(app.Reader, app.Logs);
  CatchStopSignals();
  const int status =
      ProcessCommandLine(app, app.Settings, app.Logs, arguments, host, &stopRequested);
  if (stopSignal != 0) {
    std::fflush(nullptr);
    std::signal(stopSignal, SIG_DFL);
    std::raise(stopSignal);
  }
  return status;
}

// --list: the rows of every sample on standard output, with the keys the settings name.
int RunListingFace(const std::string& programDir, const std::vector<std::string>& arguments) {
  THarvaneApp app;
  app.ProgramDir = programDir;
  LoadSettings(app.Settings, SettingsReadPath(programDir), 0, 0);
  BindReader(app, app.Logs);
  return ListBanks(app, app.Settings, app.Logs, arguments, stdout, stderr);
}

bool HasArgument(const std::vector<std::string>& arguments, std::initializer_list<const char*> names) {
  for (const std::string& argument : arguments)
    for (const char* name : names)
      if (argument == name) return true;
  return false;
}

void PrintUsage() {
  for (const char* line : kUsageLines) std::printf("%s\n", line);
  std::printf("%s\n", kListUsageLine);
  std::printf("\n");
  for (const char* line : kExitCodeLines) std::printf("%s\n", line);
}

// True when a window can be shown: an X11 or Wayland display, or a Qt platform chosen that
// needs none (offscreen, vnc, ...).
bool DisplayAvailable() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') return false;
  const std::string name = platform;
  return name.rfind("xcb", 0) != 0 && name.rfind("wayland", 0) != 0;
}

}  // namespace

int HarvaneMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  UseLocaleThousandsSeparator();

  const std::string programDir = ProgramFolder();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  // A console run never takes part in the hand-off: it writes its own files and reports its
  // own exit code. Its /? and -h go into its log as ever.
  if (HasListOption(arguments)) return RunListingFace(programDir, arguments);
  if (HasConsoleOption(arguments)) return RunConsoleFace(programDir, arguments);
  // The first minute on a terminal: answered without Qt and without a window.
  if (HasArgument(arguments, {"--help", "-h"})) {
    PrintUsage();
    return exitAllWritten;
  }
  if (HasArgument(arguments, {"--version"})) {
    std::printf("Harvane %s\n", DottedBuildDate(BuildVersion).c_str());
    return exitAllWritten;
  }
  if (CheckSingleInstance(SettingsWritePath(programDir),
                          arguments.empty() ? std::string() : arguments.front()))
    return exitAllWritten;
  if (!DisplayAvailable()) {
    std::fprintf(stderr,
                 "Harvane: no display was found ($DISPLAY and $WAYLAND_DISPLAY are not set); "
                 "console mode (Harvane /C ...) runs without one, see Harvane --help.\n");
    return exitWindowUnavailable;
  }
  return RunWindowModule(programDir, argc, argv);
}
