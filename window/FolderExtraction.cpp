// "Extract Folder...": the folder run of the shell as a reader job of the window.
#include "window/FolderExtraction.h"

#include "shell/Support.h"
#include "window/DesktopServices.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "reader/TextFormat.h"
#include "shell/LogStyleTable.h"
#include "window/MainWindow.h"

namespace {

// How often the status text and the bar follow the run at most.
constexpr auto kReportInterval = std::chrono::milliseconds(66);

QString FileText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

}  // namespace

TFolderExtraction::TFolderExtraction(const TSettings& settings, const std::string& folder) {
  RunOptions.Folder = folder;
  RunOptions.OutputFolder = settings.ExtractionPath;
  // With the keys of this session (typed into the key dialog without being remembered) too.
  RunOptions.Settings = settings;
  // Banks inside other files are what a game folder is full of.
  RunOptions.ScanSubBanks = true;
}

std::string TFolderExtraction::OutputFolder() const {
  return RunOptions.OutputFolder.empty() ? RunOptions.Settings.PrivateExtractionPath
                                         : RunOptions.OutputFolder;
}

TReaderWorker::TWork TFolderExtraction::Work(THarvaneLogs& logs) {
  return [options = RunOptions, result = RunResult, &logs](TReaderWorker& worker) {
    auto nextReport = std::chrono::steady_clock::now();
    auto progress = [&](const TFolderRunProgress& done) {
      const auto now = std::chrono::steady_clock::now();
      if (now < nextReport && done.FilesDone < done.FilesTotal) return;
      nextReport = now + kReportInterval;
      const qint64 value =
          done.BytesTotal == 0
              ? kSteps
              : static_cast<qint64>(static_cast<double>(done.BytesDone) * kSteps /
                                    static_cast<double>(done.BytesTotal));
      worker.Report(value, QString("Extracting folder: %1 of %2 files  (%3)")
                               .arg(done.FilesDone)
                               .arg(done.FilesTotal)
                               .arg(QFileInfo(FileText(done.File)).fileName()));
    };
    // Lines that would raise a message box in the window do not: a folder of hundreds of
    // banks would raise hundreds. They stand in the log with their look.
    auto lines = [&logs](std::vector<TLogEntry> batch) {
      for (TLogEntry& line : batch) line.Flags &= ~(logInfoBox | logWarningBox | logErrorBox);
      logs.AddLogLines(logExtraction, std::move(batch));
    };
    *result = RunFolderExtraction(options, worker.CancelFlag(), progress, lines);
  };
}

void TFolderExtraction::Started(THarvaneLogs& logs) {
  Start = std::chrono::steady_clock::now();
  logs.AddLogLine(logExtraction,
                  Format("Extracting every file below the folder  ->  %s  into  ->  %s",
                         RunOptions.Folder.c_str(), RunOptions.OutputFolder.c_str()),
                  0, ToneColor(TLogTone::Highlight), logBold);
}

QString TFolderExtraction::Finished(THarvaneLogs& logs, bool cancelled) const {
  const TFolderRunResult& result = *RunResult;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  const std::string counts =
      Format("%zu banks found, %zu samples written, %zu failures, %s s", result.BanksFound,
             result.Written, result.FilesFailed, Format("%.1f", seconds).c_str());
  std::string text;
  if (cancelled || result.Cancelled)
    text = Format("Folder extraction stopped after %zu of %zu files: %s", result.FilesDone,
                  result.FilesTotal, counts.c_str());
  else
    text = Format("Folder extraction done: %zu files read, %s", result.FilesDone, counts.c_str());
  const bool trouble = cancelled || result.Cancelled || result.FilesFailed > 0;
  logs.AddLogLine(logExtraction, text, 0,
                  ToneColor(trouble ? TLogTone::Notice : TLogTone::Success), logBold);
  return QString::fromStdString(text);
}

void TMainWindow::extractFolder() {
  if (working()) return;
  QString chosen;
  if (!Desk.BrowseFolder(this, "Select Folder to Extract...", chosen)) return;
  auto extraction =
      std::make_shared<TFolderExtraction>(App.Settings, QFile::encodeName(chosen).toStdString());
  extraction->Started(App.Logs);
  FolderRunOutput = extraction->OutputFolder();
  runJob(extraction->Work(App.Logs), TFolderExtraction::kSteps,
         [this, extraction](bool cancelled) {
           setPanel(0, extraction->Finished(App.Logs, cancelled));
           showWaitingBoxes();
         });
}

void TMainWindow::openFolderRunOutput() {
  const std::string folder = FolderRunOutput.empty()
                                 ? TFolderExtraction(App.Settings, std::string()).OutputFolder()
                                 : FolderRunOutput;
  if (IsFolder(folder)) {
    Desk.ShellOpen(QFile::decodeName(QByteArray::fromStdString(folder)));
    return;
  }
  messageBox(BankText("Nothing has been extracted into the output folder yet.\r\n\r\n\"" + folder +
                      "\""),
             TMessageBoxKind::Information);
}
