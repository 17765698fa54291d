// The main window's long commands: the header scan and offset search, the extraction commands,
// the player program and the extraction folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <chrono>

#include "CommandLine.h"
#include "AboutBox.h"
#include "Dialogs.h"
#include "TextFormat.h"
#include "IniFile.h"
#include "Support.h"
#include "DesktopServices.h"
#include "MainWindow.h"

namespace {

uint64_t TickCount() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

constexpr uint64_t kScanRefreshMs = 66;
constexpr int kProgressSteps = 1000;

}  // namespace

void TMainWindow::findBankOffset(bool askForOffset) {
  if (busy()) return;
  TBankReader& reader = App.Reader;
  if (reader.FileName().empty()) {
    ShowMessageBox("There is no FSB file open.", TMessageBoxKind::Warning);
    return;
  }
  searchBankOffset(askForOffset);
  finishBusy();
}

void TMainWindow::searchBankOffset(bool askForOffset) {
  TReaderUse use(ReaderDepth);
  TBankReader& reader = App.Reader;
  TWaitCursor wait;
  takeEscape();
  THarvaneLogs& logs = App.Logs;
  int64_t start = 0;
  int64_t length = -1;
  bool run = true;
  if (askForOffset) {
    QString value = QString::number(reader.Offset());
    const bool ok = WindowHooks().InputValue
                        ? WindowHooks().InputValue(value)
                        : InputValueDialog(this, "Enter file offset to look for FSB header at...",
                                           value);
    if (!ok) {
      run = false;
    } else {
      int32_t entered = 0;
      start = ParseIniInt(value.toStdString(), entered) ? entered : reader.Offset();
      length = 4;
    }
  } else {
    start = reader.Offset() + 1;
  }

  if (run) {
    const int64_t result = scanForHeader(start, length);
    if (ClosePending) {
      // The window is closing: nothing more is shown.
    } else if (result == -1) {
      logs.AddLogLine(logSoundBank,
                      Format("Could not find any valid FSB headers past offset %s%.8X", HexPrefix,
                             static_cast<uint32_t>(start)),
                      0, ToneColor(TLogTone::Heading), logBold | logWarningBox);
    } else {
      loadFoundBank(result);
    }
  }
  logs.SuspendLogRefresh = false;
  logs.RefreshLogView();
  RefreshLogView();
}

int64_t TMainWindow::scanForHeader(int64_t start, int64_t length) {
  SampleView->setEnabled(false);
  LogTabs->setEnabled(false);
  setCommandsEnabled(false);
  Progress->setRange(0, kProgressSteps);
  Progress->setValue(0);
  Progress->show();
  NextScanUpdate = 0;  // every scan shows its progress (and takes Escape) from the start
  Scanning = true;
  const int64_t result = App.Reader.FindHeader(start, length);
  Scanning = false;
  Progress->hide();
  SampleView->setEnabled(true);
  LogTabs->setEnabled(true);
  setCommandsEnabled(true);
  return result;
}

void TMainWindow::loadFoundBank(int64_t offset) {
  TBankReader& reader = App.Reader;
  THarvaneLogs& logs = App.Logs;
  reader.SetOffset(offset);
  setPanel(0, QString::fromStdString(
                  Format("Found FSB offset @ %s%.8X", HexPrefix, static_cast<uint32_t>(offset))));
  logs.AddLogLine(logSoundBank,
                  Format("Found Valid FSB Header @ Offset %s%.8X", HexPrefix,
                         static_cast<uint32_t>(offset)),
                  0, ToneColor(TLogTone::Heading), logBold);
  logs.SuspendLogRefresh = true;
  if (!reader.Load())
    logs.AddLogLine(logSoundBank, "Failed to load any samples from that offset", 1,
                    ToneColor(TLogTone::Problem), logPlain);
  showBank();
}

bool TMainWindow::openEmbeddedBank(uint32_t fileId) {
  TBankReader& reader = App.Reader;
  if (reader.FileName().empty() || reader.FileSize() == 0) return false;
  takeEscape();
  const int64_t result = scanForHeader(reader.Offset() + 1, -1);
  if (result < 0 || ClosePending) return false;
  // The bank at the start of the file was not one: said without a box, since one was found.
  App.Logs.AddLogLine(logSoundBank,
                      Format("Not a valid FSB file format (FileID: %s%.8X)", HexPrefix, fileId),
                      1, ToneColor(TLogTone::Problem), logBold);
  loadFoundBank(result);
  return true;
}

bool TMainWindow::scanProgress(int64_t position, int32_t count) {
  if (takeEscape() || ClosePending) {
    setPanel(0, "Scan Aborted");
    QCoreApplication::processEvents();
    return false;
  }
  const uint64_t now = TickCount();
  const uint64_t size = App.Reader.FileSize();
  if (NextScanUpdate < now) {
    NextScanUpdate = now + kScanRefreshMs;
    const double percent =
        size == 0 ? 0.0 : static_cast<double>(position) / static_cast<double>(size) * 100.0;
    std::string tenths = Format("%.1f", percent);
    std::replace(tenths.begin(), tenths.end(), '.', QLocale().decimalPoint().at(0).toLatin1());
    setPanel(0, QString::fromStdString("Scanning for FSB header: " + FormatThousands(position) +
                                       " / " + FormatThousands(static_cast<int64_t>(size)) +
                                       " (" + tenths + "%)"));
    Progress->setValue(static_cast<int>(percent * kProgressSteps / 100.0));
    QCoreApplication::processEvents();
    // Escape or a close seen while the messages were processed stops the scan at once.
    if (ClosePending) return false;
    return true;
  }
  if (static_cast<uint64_t>(position) + static_cast<uint64_t>(std::max(count, 0)) == size)
    setPanel(0, "Scan Complete");
  return true;
}

void TMainWindow::extractAndRun() {
  const QModelIndexList selected = SampleView->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  int first = selected.first().row();
  for (const QModelIndex& index : selected) first = std::min(first, index.row());
  std::string path;
  {
    TReaderUse use(ReaderDepth);
    path = ExtractSampleToFolder(App, SampleModel->SampleIndex(first), App.Settings.ExtractionPath);
  }
  finishBusy();
  if (path.empty() || ClosePending) return;
  const QString file = QFile::decodeName(QByteArray::fromStdString(path));
  const bool usePlayer = optionAction(&TSettings::UsePlayerApp)->isChecked();
  if (usePlayer && !App.Settings.SoundApp.empty()) {
    const QString program = QFile::decodeName(QByteArray::fromStdString(App.Settings.SoundApp));
    // An argument list, never a shell command line: the path is one argument whatever it holds.
    if (WindowHooks().StartProgram)
      WindowHooks().StartProgram(program, file);
    else
      QProcess::startDetached(program, {file});
  } else if (WindowHooks().ShellOpen) {
    WindowHooks().ShellOpen(file);
  } else {
    ShellOpen(file);
  }
}

void TMainWindow::extractSelected(bool chooseFolder) {
  if (busy()) return;
  QModelIndexList selected = SampleView->selectionModel()->selectedRows();
  if (selected.isEmpty()) return;
  std::sort(selected.begin(), selected.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::string folder = App.Settings.ExtractionPath;
  if (chooseFolder) {
    QString chosen;
    const bool ok = WindowHooks().BrowseFolder
                        ? WindowHooks().BrowseFolder(chosen)
                        : BrowseFolderDialog(this, "Select Output Directory...", chosen);
    if (!ok) return;
    folder = QFile::encodeName(chosen).toStdString();
    App.Logs.AddLogLine(logExtraction,
                        Format("Extracting %d selected files to folder  ->  %s",
                               static_cast<int>(selected.size()), folder.c_str()),
                        0, ToneColor(TLogTone::Highlight), logBold);
  }
  // The rows are taken before messages are processed: a re-sort or a new selection during the
  // run changes nothing of it.
  std::vector<std::pair<int32_t, QString>> work;
  work.reserve(static_cast<size_t>(selected.size()));
  for (const QModelIndex& index : selected)
    work.emplace_back(SampleModel->SampleIndex(index.row()),
                      SampleModel->data(SampleModel->index(index.row(), 0), Qt::DisplayRole)
                          .toString());
  TWaitCursor wait;
  Extracting = true;
  setCommandsEnabled(false);
  Progress->setRange(0, static_cast<int>(work.size()));
  Progress->setValue(0);
  Progress->show();
  int done = 0;
  TExtractionRun run;
  for (const auto& [index, caption] : work) {
    ExtractSampleToFolder(App, index, folder, &run);
    QCoreApplication::processEvents();
    setPanel(0, "Extracting: " + caption);
    Progress->setValue(++done);
    if (ClosePending) break;
  }
  Progress->hide();
  Extracting = false;
  setCommandsEnabled(true);
  setPanel(0, QString::fromStdString(App.Reader.FileName()));
  finishBusy();
}

void TMainWindow::choosePlayerProgram() {
  QString fileName = QString::fromStdString(App.Settings.SoundApp);
  // Programs here carry no ".exe": the filter shows every file.
  if (chooseFile("Select Sound Player Program", "Program Files (*)|*|", fileName))
    App.Settings.SoundApp = QFile::encodeName(fileName).toStdString();
}

void TMainWindow::showExtractionFolder() {
  const std::string& folder = App.Settings.ExtractionPath;
  if (IsFolder(folder)) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    if (WindowHooks().ShellOpen)
      WindowHooks().ShellOpen(path);
    else
      ShellOpen(path);
    return;
  }
  ShowMessageBox(
      "The extraction folder does not yet exist. An attempt to create it will not be done until "
      "extracting samples.\r\n\r\n\"" +
          folder + "\"",
      TMessageBoxKind::Warning);
}

void TMainWindow::showAbout() { ShowAboutBox(this, BuildVersion, "Harvane"); }
