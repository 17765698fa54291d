// The program entry shared by the window and console faces.
#include "AppMain.h"

#include <clocale>
#include <string>
#include <vector>

#include <QLocale>

#include "CommandLine.h"
#include "HarvaneApp.h"
#include "TextFormat.h"
#include "Support.h"
#include "SingleInstance.h"
#include "WindowFace.h"

namespace {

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

int HarvaneMain(int argc, char** argv, TWindowFaceEntry runWindowFace) {
  std::setlocale(LC_ALL, "");
  SetThousandsSeparator(QLocale::system().groupSeparator().toStdString());

  const std::string programDir = ProgramFolder();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);

  if (CheckSingleInstance(SettingsWritePath(programDir),
                          arguments.empty() ? std::string() : arguments.front()))
    return 0;
  if (HasConsoleOption(arguments)) return RunConsoleFace(programDir, arguments);
  return runWindowFace(argc, argv);
}
