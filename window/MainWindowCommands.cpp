// The main window's long commands: the header scan and offset search, the extraction commands,
// the player program and the extraction folder.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <algorithm>
#include <chrono>

#include "format/FileNames.h"
#include "reader/OutputTree.h"
#include "reader/TextFormat.h"
#include "shell/BankOpen.h"
#include "shell/CommandLine.h"
#include "shell/EventExtraction.h"
#include "shell/IniFile.h"
#include "shell/Support.h"
#include "window/AboutBox.h"
#include "window/BankView.h"
#include "window/DesktopServices.h"
#include "window/Dialogs.h"
#include "window/FileNameParts.h"
#include "window/LogPages.h"
#include "window/BankEditing.h"
#include "window/MainWindow.h"
#include "window/SoundPanel.h"

namespace {

// Runs the window's long reader tasks without blocking it: header scans and sample extraction. A
// command first returns if work is already running, then gathers what it needs from the window,
// packs the reader's part into a closure, and passes it to runJob with a second closure for the
// end. Results cross from worker to window through shared pointers, and progress through Report.
// While a job runs, the list, log pages and commands are disabled; runJob's Finished handler
// enables them again before the second closure acts on the result.
uint64_t TickCount() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Least gap between two progress reports, in milliseconds: about 15 a second, for scans and
// extraction alike.
constexpr uint64_t kScanRefreshMs = 66;
constexpr int kProgressSteps = 1000;

}  // namespace

// confirmDiscard is handed this same command with its argument. When it returns false, nothing
// more happens in this call.
void TMainWindow::findBankOffset(bool askForOffset) {
  if (working()) return;
  if (!Editing->confirmDiscard([this, askForOffset] { findBankOffset(askForOffset); })) return;
  TBankReader& reader = App.Reader;
  if (reader.FileName().empty()) {
    messageBox("There is no FSB file open.", TMessageBoxKind::Warning);
    return;
  }
  searchBankOffset(askForOffset);
}

void TMainWindow::searchBankOffset(bool askForOffset) {
  TBankReader& reader = App.Reader;
  int64_t start = reader.Offset() + 1;
  int64_t length = -1;
  if (askForOffset) {
    QString value = QString::number(reader.Offset());
    if (!Desk.InputValue(this, "Enter file offset to look for FSB header at...", value)) return;
    int32_t entered = 0;
    start = ParseIniInt(value.toStdString(), entered) ? entered : reader.Offset();
    length = 4;
  }
  scanForHeader(start, length, [this, start](int64_t found, bool) {
    THarvaneLogs& logs = App.Logs;
    auto shown = [this] {
      THarvaneLogs& logs = App.Logs;
      logs.SuspendLogRefresh = false;
      logs.RefreshLogView();
      RefreshLogView();
      showWaitingBoxes();
    };
    if (found != -1) {
      loadFoundBank(found, [shown](bool) { shown(); });
      return;
    }
    logs.AddLogLine(logSoundBank,
                    "Could not find any valid FSB headers past offset " + OffsetText(start), 0,
                    ToneColor(TLogTone::Heading), logBold | logWarningBox);
    shown();
  });
}

// Calls must come in pairs, because Qt stacks override cursors: each true pushes one and needs
// exactly one false to pop it.
void TMainWindow::setBusyLook(bool busy) {
  Bank->setEnabled(!busy);
  Pages->setEnabled(!busy);
  setCommandsEnabled(!busy);
  Progress->setVisible(busy);
  if (busy)
    QApplication::setOverrideCursor(Qt::BusyCursor);
  else
    QApplication::restoreOverrideCursor();
}

void TMainWindow::runJob(TReaderWorker::TWork work, int steps,
                         std::function<void(bool cancelled)> finished) {
  Job = new TReaderJob(App.Logs, std::move(work), this);
  // A log line that raises a box shows it at its turn; the worker does not wait for it.
  Job->OnBoxLine = [this] { showWaitingBoxes(); };
  connect(Job, &TReaderJob::Progressed, this, [this](qint64 value, const QString& text) {
    if (!text.isEmpty()) setPanel(0, text);
    if (value >= 0) Progress->setValue(static_cast<int>(value));
  });
  connect(Job, &TReaderJob::Finished, this, [this, finished = std::move(finished)] {
    const bool cancelled = Job->Cancelled();
    Job->deleteLater();
    Job = nullptr;
    Pages->showWaitingCaptions();
    setBusyLook(false);
    finished(cancelled);
    openPendingBank();
  });
  Progress->setRange(0, steps);
  Progress->setValue(0);
  setBusyLook(true);
  Job->Start();
}

// Takes back what runJob set up. Without a job it must do nothing, or the cursor would be restored
// once too often.
void TMainWindow::stopJob() {
  if (Job == nullptr) return;
  Job->Stop();
  Job->deleteLater();
  Job = nullptr;
  setBusyLook(false);
}

void TMainWindow::scanForHeader(int64_t start, int64_t length,
                                std::function<void(int64_t found, bool cancelled)> found) {
  auto result = std::make_shared<int64_t>(-1);
  TBankReader& reader = App.Reader;
  const QChar decimalPoint = QLocale().decimalPoint().at(0);
  auto work = [&app = App, &reader, result, start, length, decimalPoint](TReaderWorker& worker) {
    const uint64_t size = reader.FileSize();
    uint64_t nextUpdate = 0;  // every scan shows its progress from its first block
    reader.OnScanProgress = [&](int64_t position, const uint8_t*, int32_t count) {
      if (worker.Cancelled()) return false;
      const uint64_t now = TickCount();
      if (nextUpdate < now) {
        nextUpdate = now + kScanRefreshMs;
        const double percent =
            size == 0 ? 0.0 : static_cast<double>(position) / static_cast<double>(size) * 100.0;
        std::string tenths = Format("%.1f", percent);
        std::replace(tenths.begin(), tenths.end(), '.', decimalPoint.toLatin1());
        worker.Report(static_cast<qint64>(percent * kProgressSteps / 100.0),
                      QString::fromStdString("Scanning for FSB header: " +
                                             FormatThousands(position) + " / " +
                                             FormatThousands(static_cast<int64_t>(size)) + " (" +
                                             tenths + "%)"));
      } else if (static_cast<uint64_t>(position) + static_cast<uint64_t>(std::max(count, 0)) ==
                 size) {
        worker.Report(-1, "Scan Complete");
      }
      return true;
    };
    // A scan to the end goes past headers where no bank loads; an offset the user entered is
    // looked at as it is.
    *result = length < 0 ? FindLoadableHeader(app.Reader, app.Logs, start, length)
                         : reader.FindHeader(start, length);
    reader.OnScanProgress = nullptr;
  };
  runJob(work, kProgressSteps, [this, result, found = std::move(found)](bool cancelled) {
    if (cancelled) setPanel(0, "Scan Aborted");
    found(cancelled ? -1 : *result, cancelled);
  });
}

void TMainWindow::loadFoundBank(int64_t offset, std::function<void(bool loaded)> then) {
  setPanel(0, QString::fromStdString("Found FSB offset @ " + OffsetText(offset)));
  App.Logs.SuspendLogRefresh = true;
  auto loaded = std::make_shared<bool>(false);
  auto work = [this, offset, loaded](TReaderWorker&) {
    App.Reader.SetOffset(offset);
    *loaded = LoadBankAt(App.Reader, App.Logs, offset);
    if (!*loaded)
      App.Logs.AddLogLine(logSoundBank, "Failed to load any samples from that offset", 1,
                          ToneColor(TLogTone::Problem), logPlain);
    else
      readStudioProject();
  };
  runJob(work, 0, [this, loaded, then = std::move(then)](bool) {
    // An open given up meanwhile shows nothing of its bank.
    if (!OpenSuperseded) showBank();
    then(*loaded);
  });
}

void TMainWindow::extractAndRun() {
  if (working()) return;
  const int32_t sample = Bank->firstSelectedSample();
  if (sample < 0) return;
  auto path = std::make_shared<std::string>();
  auto work = [&app = App, sample, path, folder = bankExtractionFolder(),
               root = App.Settings.ExtractionPath](TReaderWorker&) {
    // Below the folder the user named, no level is reached through a link.
    TOutputScope scope;
    scope.AddRoot(root);
    *path = ExtractSampleToFolder(app, app.Settings, app.Logs, sample, folder);
  };
  runJob(work, 0, [this, path](bool) {
    showWaitingBoxes();
    if (!path->empty()) openExtracted(QFile::decodeName(QByteArray::fromStdString(*path)));
  });
}

void TMainWindow::openExtracted(const QString& file) {
  const bool usePlayer = optionAction(&TSettings::UsePlayerApp)->isChecked();
  // The player program needs both the option checked and a program chosen; otherwise the desktop
  // picks one.
  if (usePlayer && !App.Settings.SoundApp.empty()) {
    const QString program = QFile::decodeName(QByteArray::fromStdString(App.Settings.SoundApp));
    // An argument list, never a shell command line: the path is one argument whatever it holds.
    Desk.StartProgram(program, file);
    return;
  }
  if (Desk.ShellOpen(file)) return;
  // No player program and nothing on the desktop that opens the file: say so, and offer to play
  // the sample here.
  App.Logs.AddLogLine(logExtraction,
                      "No program was found to open the file  ->  " + file.toStdString(), 0,
                      ToneColor(TLogTone::Problem), logBold);
  QString text = "No program was found to open the extracted file:\n" + file +
                 "\n\nChoose one with Options > Select Player App.";
  if (PlayAction->isEnabled()) {
    text += "\n\nPlay the sample in Harvane now?";
    if (Desk.Question(this, text)) playSelected(0);
  } else {
    messageBox(text, TMessageBoxKind::Warning);
  }
}

void TMainWindow::extractSelected(bool chooseFolder) {
  if (working()) return;
  const std::vector<int> selected = Bank->selectedRows();
  if (selected.empty()) return;
  std::string folder = bankExtractionFolder();
  std::string root = App.Settings.ExtractionPath;
  if (chooseFolder) {
    QString chosen;
    if (!Desk.BrowseFolder(this, "Select Output Directory...", chosen)) return;
    folder = QFile::encodeName(chosen).toStdString();
    root = folder;
    App.Logs.AddLogLine(logExtraction,
                        Format("Extracting %d selected files to folder  ->  %s",
                               static_cast<int>(selected.size()), folder.c_str()),
                        0, ToneColor(TLogTone::Highlight), logBold);
  }
  // The rows are taken before the work starts: a re-sort meanwhile changes nothing of it.
  std::vector<std::pair<int32_t, QString>> rows;
  rows.reserve(static_cast<size_t>(selected.size()));
  const TSampleModel* model = Bank->model();
  for (const int row : selected)
    rows.emplace_back(model->SampleIndex(row),
                      model->data(model->index(row, 0), Qt::DisplayRole).toString());
  extractRows(std::make_shared<const TExtractionRows>(std::move(rows)), 0, folder, root,
              std::make_shared<TExtractionRun>());
}

void TMainWindow::extractRows(std::shared_ptr<const TExtractionRows> rows, size_t first,
                              const std::string& folder, const std::string& root,
                              std::shared_ptr<TExtractionRun> run) {
  auto next = std::make_shared<size_t>(first);
  auto work = [&app = App, rows, folder, root, run, next](TReaderWorker& worker) {
    // Every level below the extraction folder (or the one chosen) is opened without links,
    // each folder once for the job.
    TOutputScope scope;
    scope.AddRoot(root);
    TOutputFolderCache folders;
    uint64_t nextReport = 0;
    for (size_t& at = *next; at < rows->size();) {
      if (worker.Cancelled()) break;
      const auto& [index, caption] = (*rows)[at];
      ExtractSampleToFolder(app, app.Settings, app.Logs, index, folder, run.get());
      ++at;
      // Small samples go by the thousand a second: the status text and the bar follow at most
      // every refresh interval (and at the last sample), not one queued report per sample.
      const uint64_t now = TickCount();
      if (now >= nextReport || at == rows->size()) {
        nextReport = now + kScanRefreshMs;
        worker.Report(static_cast<qint64>(at), "Extracting: " + caption);
      }
      // A sample that asked for a box ends this part of the run: the window shows the box and
      // goes on with the next sample once it is closed.
      if (worker.BoxRaised()) break;
    }
  };
  runJob(work, static_cast<int>(rows->size()),
         [this, rows, folder, root, run, next](bool cancelled) {
           if (!cancelled && *next < rows->size()) {
             showWaitingBoxes();
             extractRows(rows, *next, folder, root, run);
             return;
           }
           setPanel(0, QString::fromStdString(App.Reader.FileName()));
           showWaitingBoxes();
         });
  Progress->setValue(static_cast<int>(first));
}

void TMainWindow::extractEvent(int32_t event) {
  if (working()) return;
  const size_t count = EventSamplesInOpenFile(App, App.Logs, event);
  if (count == 0) return;
  extractEventPart(event, count, bankExtractionFolder(), App.Settings.ExtractionPath,
                   std::make_shared<TEventExtractionState>(), std::make_shared<TExtractionRun>());
}

void TMainWindow::extractEventPart(int32_t event, size_t count, const std::string& folder,
                                   const std::string& root,
                                   std::shared_ptr<TEventExtractionState> state,
                                   std::shared_ptr<TExtractionRun> run) {
  auto over = std::make_shared<bool>(false);
  auto work = [&app = App, event, count, folder, root, state, run, over](TReaderWorker& worker) {
    TOutputScope scope;
    scope.AddRoot(root);
    TOutputFolderCache folders;
    uint64_t nextReport = 0;
    // A sample that asked for a box ends this part: the window shows the box and goes on with
    // the next sample once it is closed.
    *over = ContinueEventExtraction(
        app, app.Settings, app.Logs, event, folder, *run, worker.CancelFlag(),
        [&worker, &nextReport, count](size_t done, const std::string& name) {
          const uint64_t now = TickCount();
          if (now < nextReport && done != count) return;
          nextReport = now + kScanRefreshMs;
          worker.Report(static_cast<qint64>(done), "Extracting: " + QString::fromStdString(name));
        },
        *state, [&worker] { return worker.BoxRaised(); });
  };
  runJob(work, static_cast<int>(count),
         [this, event, count, folder, root, state, run, over](bool cancelled) {
           if (!cancelled && !*over) {
             showWaitingBoxes();
             extractEventPart(event, count, folder, root, state, run);
             return;
           }
           setPanel(0, QString::fromStdString(App.Reader.FileName()));
           showWaitingBoxes();
         });
  Progress->setValue(static_cast<int>(state->Done));
}

void TMainWindow::choosePlayerProgram() {
  QString fileName = QString::fromStdString(App.Settings.SoundApp);
  // Programs here carry no ".exe": the filter shows every file.
  if (chooseFile("Select Sound Player Program", "Program Files (*)|*|", fileName))
    App.Settings.SoundApp = QFile::encodeName(fileName).toStdString();
}

std::string TMainWindow::bankExtractionFolder() const {
  std::string folder = App.Settings.ExtractionPath;
  const std::string& bank = App.Reader.FileName();
  if (!App.Settings.FolderPerBank || bank.empty() || folder.empty()) return folder;
  // The bank's name without its extensions: "fastgh3.fsb.xen" extracts into "fastgh3/".
  const std::string name = SplitExtensions(bank.substr(bank.rfind('/') + 1)).Stem;
  if (folder.back() != '/') folder += '/';
  // "..fsb" leaves ".": a folder of its own all the same.
  return folder + SafeFileName(name) + "/";
}

void TMainWindow::chooseExtractionFolder() {
  QString chosen = QFile::decodeName(QByteArray::fromStdString(App.Settings.ExtractionPath));
  if (!Desk.BrowseFolder(this, "Select Extraction Folder...", chosen) || chosen.isEmpty()) return;
  std::string folder = QFile::encodeName(chosen).toStdString();
  if (folder.back() != '/') folder += '/';
  App.Settings.ExtractionPath = folder;
  setPanel(0, "Extraction folder: " + chosen);
}

void TMainWindow::showExtractionFolder() {
  // With a folder per bank, the open bank's folder once it holds something.
  const std::string own = bankExtractionFolder();
  const std::string& folder = IsFolder(own) ? own : App.Settings.ExtractionPath;
  if (IsFolder(folder)) {
    const QString path = QFile::decodeName(QByteArray::fromStdString(folder));
    // Without a file manager: where the folder is, and its path for the clipboard.
    if (!Desk.ShellOpen(path) &&
        Desk.Question(this, "No file manager could be started to show the extraction folder. "
                            "It is:\n\n" + path + "\n\nCopy its path to the clipboard?"))
      CopyTextToClipboard(path);
    return;
  }
  messageBox(BankText(
                 "The extraction folder does not yet exist. An attempt to create it will not be "
                 "done until extracting samples.\r\n\r\n\"" +
                 folder + "\""),
             TMessageBoxKind::Warning);
}

void TMainWindow::showAbout() { ShowAboutBox(this, BuildVersion, "Harvane"); }

void TMainWindow::togglePlay() {
  // Nothing starts to play while work runs on the reader.
  Sound->toggle(working() ? -1 : Bank->firstSelectedSample());
}

// Returns false while other work holds the reader, so playback does not start beside it.
bool TMainWindow::playSelected(uint64_t startFrame) {
  if (working()) return false;
  return Sound->play(Bank->firstSelectedSample(), startFrame);
}
