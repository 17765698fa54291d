// The program entry: the start-up steps, the console run, the single-instance check, and the
// window loaded on demand. Nothing here needs Qt.
#include "AppMain.h"

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "HarvaneApp.h"
#include "Settings.h"
#include "SingleInstance.h"
#include "Support.h"
#include "TextFormat.h"
#include "WindowModule.h"

namespace {

// The C library's separator, except in the C locale, whose numbers have always been grouped
// with ",".
void UseLocaleThousandsSeparator() {
  const char* name = std::setlocale(LC_NUMERIC, nullptr);
  const bool plainC = name == nullptr || std::strcmp(name, "C") == 0 ||
                      std::strcmp(name, "POSIX") == 0 || std::strncmp(name, "C.", 2) == 0;
  if (plainC) SetThousandsSeparator(",");
}

// A console run does what the window's creation would do, without any window: read the
// settings, bind the reader, run the command line. Nothing is saved and nothing is printed.
int RunConsoleFace(const std::string& programDir, const std::vector<std::string>& arguments) {
  THarvaneApp app;
  app.ProgramDir = programDir;
  LoadSettings(app.Settings, SettingsReadPath(programDir), 0, 0);
  app.CompleteExtractionPath();
  app.BindReader();
  THeadlessHost host(app);
  return ProcessCommandLine(app, arguments, host);
}

}  // namespace

int HarvaneMain(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  UseLocaleThousandsSeparator();

  const std::string programDir = ProgramFolder();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  // A console run never takes part in the hand-off: it writes its own files and reports its
  // own exit code.
  if (HasConsoleOption(arguments)) return RunConsoleFace(programDir, arguments);
  if (CheckSingleInstance(SettingsWritePath(programDir),
                          arguments.empty() ? std::string() : arguments.front()))
    return exitAllWritten;
  return RunWindowModule(programDir, argc, argv);
}
