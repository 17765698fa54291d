// The main window's bank view: opening and closing a bank, the sample list's columns, rows and
// sort order, the status summary, and the details of the selected sample.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <algorithm>

#include "format/FlagTables.h"
#include "reader/TextFormat.h"
#include "shell/BankOpen.h"
#include "shell/Support.h"
#include "window/BankView.h"
#include "window/DesktopServices.h"
#include "window/Dialogs.h"
#include "window/FolderBrowser.h"
#include "window/KeyDialog.h"
#include "window/LogPages.h"
#include "window/BankEditing.h"
#include "window/MainWindow.h"
#include "window/SoundPanel.h"

namespace {

// The folder of a bank path as a full path ending in "/". A name given relative to the working
// folder (a command-line argument) lies in that folder, not in the root.
std::string FolderOf(const std::string& path) {
  std::string full = path;
  if (full.empty() || full.front() != '/') {
    const QString name = QFile::decodeName(QByteArray::fromStdString(path));
    full = QFile::encodeName(QDir::cleanPath(QDir::current().absoluteFilePath(name)))
               .toStdString();
  }
  const size_t slash = full.rfind('/');
  return slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
}

}  // namespace

bool TMainWindow::OpenBank(const std::string& path) {
  if (Closed) return false;
  if (working()) {
    // The reader is busy with a scan or an extraction, or an open waits for a key: this bank
    // waits for its end (and the command line's other banks give way to it then). An open on
    // the worker is given up for it.
    PendingOpen = path;
    supersedeOpen();
    return false;
  }
  // The rest of the command line's banks give way to a bank asked for from elsewhere; its
  // options come into force now that no worker reads them.
  if (CommandLinePass != nullptr) CommandLinePass->GiveUpBanks();
  return openBankNow(path);
}

void TMainWindow::supersedeOpen() {
  if (!Opening || Job == nullptr) return;
  OpenSuperseded = true;
  Job->Cancel();
}

bool TMainWindow::dropSupersededOpen() {
  if (!OpenSuperseded) return false;
  // Nothing of the open given up is shown: the one asked for next starts at once.
  OpenSuperseded = false;
  Opening = false;
  Bank->setOpening(QString());
  FromCommandLine = false;
  App.Logs.SuspendLogRefresh = false;
  return true;
}

bool TMainWindow::openBankNow(const std::string& requested) {
  OpeningPath = requested;
  Opening = true;
  ShownBankFile.clear();
  StudioBeside = {};
  App.Logs.SuspendLogRefresh = true;
  setPanel(0, "Opening file...");
  setSummaryNotAvailable();
  if (!isVisible()) showFromSettings();
  Sound->stop();
  // The rows, the project's events and the replacements belong to the bank shown, which goes:
  // the worker replaces the reader's file and may read another project.
  Bank->clearRows();
  Bank->setOpening(QFileInfo(QFile::decodeName(QByteArray::fromStdString(requested))).fileName());
  clearBankEvents();
  Editing->clearBank();
  updateTitle();
  auto loaded = std::make_shared<bool>(false);
  auto work = [this, requested, loaded](TReaderWorker&) {
    *loaded = OpenBankFile(App.Reader, App.Logs, soundFileOf(requested));
    if (*loaded) readStudioProject();
  };
  runJob(work, 0, [this, loaded](bool cancelled) { bankFileOpened(*loaded, cancelled); });
  return true;
}

void TMainWindow::bankFileOpened(bool loaded, bool cancelled) {
  if (dropSupersededOpen()) return;
  if (loaded) {
    // A bank that loaded is shown, even when Escape came too late to stop it.
    showBank();
    finishOpen(true, 0, false);
    return;
  }
  const uint32_t fileId = App.Reader.FileId();
  const TBankReader& reader = App.Reader;
  if (reader.FileName().empty() || reader.FileSize() == 0) {
    finishOpen(false, fileId, false);
    return;
  }
  // Escape before the search for a bank inside the file began: it is not started.
  if (cancelled) {
    setPanel(0, "Scan Aborted");
    finishOpen(false, fileId, true);
    return;
  }
  // Containers such as FMOD Studio's .bank files: a bank inside is looked for as Scan for Offset
  // does, on a worker; the open ends when the scan does.
  scanForHeader(reader.Offset() + 1, -1, [this, fileId](int64_t found, bool cancelled) {
    if (dropSupersededOpen()) return;
    if (found >= 0) {
      // The start of the file was no bank: said without a box, since one was found. The bank
      // found loads on the worker, and the open ends when it has.
      LogNotABank(App.Logs, fileId, logBold);
      loadFoundBank(found, [this, fileId](bool) {
        if (dropSupersededOpen()) return;
        finishOpen(true, fileId, false);
      });
      return;
    } else if (!cancelled && ShouldAskForKey(App.Reader)) {
      // The key dialog comes after the scan's end has been handled, between jobs.
      AskingKey = true;
      QMetaObject::invokeMethod(this, [this, fileId] { askForKeyAndFinish(fileId); },
                                Qt::QueuedConnection);
      return;
    }
    finishOpen(found >= 0, fileId, cancelled);
  });
}

void TMainWindow::askForKeyAndFinish(uint32_t fileId) {
  if (Closed) {
    AskingKey = false;
    return;
  }
  // What the reader said about the file stays in view while the dialog is up.
  setPanel(0, "Waiting for the bank's key...");
  App.Logs.SuspendLogRefresh = false;
  RefreshLogView();
  const bool keyFits = AskForBankKey(App.Reader, App.Settings, App.ProgramDir, Desk, this);
  AskingKey = false;
  if (Closed) return;
  App.Logs.SuspendLogRefresh = true;
  if (!keyFits) {
    // A cancelled key dialog ends the open: the log says what was found, no box follows.
    finishOpen(false, fileId, false, true);
    openPendingBank();
    return;
  }
  // The key decrypts the file: the bank loads on the worker (the next open waits for it).
  auto loaded = std::make_shared<bool>(false);
  auto work = [this, loaded](TReaderWorker&) {
    *loaded = App.Reader.Load();
    if (*loaded) readStudioProject();
  };
  runJob(work, 0, [this, loaded, fileId](bool) {
    if (dropSupersededOpen()) return;
    if (*loaded) showBank();
    finishOpen(*loaded, fileId, false);
  });
}

void TMainWindow::openPendingBank() {
  if (working() || Closed) return;
  if (PendingOpen) {
    // A bank asked for from outside comes before the rest of the command line's.
    if (CommandLinePass != nullptr) CommandLinePass->GiveUpBanks();
    const std::string path = *PendingOpen;
    PendingOpen.reset();
    QMetaObject::invokeMethod(this, [this, path] { requestOpenBank(path); }, Qt::QueuedConnection);
    return;
  }
  continueCommandLine();
}

void TMainWindow::continueCommandLine() {
  if (CommandLinePass == nullptr || CommandLinePass->Opening() || working() || Closed) return;
  if (const std::optional<std::string> path = CommandLinePass->NextBank()) {
    // Into the same log as the lines before it, replacing the bank before it.
    FromCommandLine = true;
    openBankNow(*path);
    return;
  }
  CommandLinePass.reset();
  // /V and /V0 change the option itself, so the menu shows (and closing saves) what is in force.
  optionAction(&TSettings::VerboseMode)->setChecked(App.Settings.VerboseMode);
  if (App.Reader.FileName().empty()) ShowIdleWindow();
}

void TMainWindow::finishOpen(bool loaded, uint32_t fileId, bool cancelled, bool quiet) {
  Opening = false;
  Bank->setOpening(QString());
  const bool fromCommandLine = FromCommandLine;
  FromCommandLine = false;
  // As the command line tells it: the file itself could not be opened, or held nothing.
  const bool fileFailed = !loaded && (App.Reader.FileName().empty() || App.Reader.FileSize() == 0);
  ShownBankFile = App.Reader.FileName();
  THarvaneLogs& logs = App.Logs;
  if (loaded) {
    const bool newKey = KeepKeyForSession(App.Reader);
    if (TFolderBrowser* browser = Pages->folderBrowser()) {
      browser->BrowseFolder(TBrowseMode::GoTo, FolderOf(App.Reader.FileName()));
      // The game's other banks in the listing read with the key now.
      if (newKey) browser->BrowseFolder(TBrowseMode::Refresh);
    }
    setPanel(0, QString::fromStdString(App.Reader.FileName()));
    Bank->selectFirstRow();
  } else {
    Bank->clearRows();
    clearBankEvents();
    Bank->setColumnsFor(0);
    Editing->clearBank();
    updateTitle();
    if (cancelled)
      logs.AddLogLine(logSoundBank, "The search for a sound bank inside the file was cancelled", 1,
                      ToneColor(TLogTone::Problem), logBold);
    else
      LogNotABank(App.Logs, fileId, logBold);
    setPanel(0, cancelled ? QString("Scan Aborted") : QString());
    if (TFolderBrowser* browser = Pages->folderBrowser())
      browser->BrowseFolder(TBrowseMode::GoTo, browser->BrowsePath());
  }
  logs.SuspendLogRefresh = false;
  logs.RefreshLogView();
  RefreshLogView();
  showWaitingBoxes();
  if (!loaded && !cancelled && !quiet) explainNoBank();
  // The command line's pass goes on once nothing runs any more (openPendingBank).
  if (fromCommandLine && CommandLinePass != nullptr) CommandLinePass->BankOpened(!fileFailed);
  emit bankOpened(loaded);
}

void TMainWindow::explainNoBank() {
  const TBankReader& reader = App.Reader;
  const std::string& file = reader.FileName().empty() ? OpeningPath : reader.FileName();
  const QString path = QFile::decodeName(QByteArray::fromStdString(file));
  const QString name = QFileInfo(path).fileName();
  if (reader.FileName().empty()) {
    messageBox(QString("%1 could not be opened.\n\n%2").arg(name, path), TMessageBoxKind::Warning);
    return;
  }
  if (reader.FileSize() == 0) {
    messageBox(QString("%1 is empty: the file holds no bytes at all.\n\n%2").arg(name, path),
               TMessageBoxKind::Warning);
    return;
  }
  if (reader.StudioSound().Status == TStudioBankStatus::NoSoundData) {
    const std::string sound = reader.StudioSoundFile();
    QString text = QString("%1\n\nThis bank holds no sound data: it is an FMOD Studio bank of "
                           "events and names only.")
                       .arg(name);
    if (sound.empty()) {
      messageBox(text + "\n\nIts audio lies in the \".assets.bank\" (or \".streams.bank\") built "
                        "with it, which is not in this folder.",
                 TMessageBoxKind::Warning);
      return;
    }
    const QString soundName =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(sound))).fileName();
    text += QString("\n\nIts audio is in %1 beside it.").arg(soundName);
    if (!Closed && Desk.MessageBoxWithAction(this, text, TMessageBoxKind::Warning,
                                             "Open " + soundName))
      QMetaObject::invokeMethod(this, [this, sound] { requestOpenBank(sound); },
                                Qt::QueuedConnection);
    return;
  }
  messageBox(QString("%1 holds no sound bank that Harvane can read: there is none at its start, "
                     "and none was found inside it.\n\n%2")
                 .arg(name, path),
             TMessageBoxKind::Warning);
}

void TMainWindow::showBank() {
  showBankEvents();
  Bank->showSamples(&App.Reader.Samples(), App.Reader.Version());
  // Samples without a name show the file name extraction gives them.
  const auto& samples = App.Reader.Samples();
  std::vector<QString> generated;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (samples[i].Named()) continue;
    if (generated.empty()) generated.resize(samples.size());
    generated[i] = BankText(App.Reader.SampleFileName(static_cast<int32_t>(i),
                                                      App.Settings.AddFileExtension));
  }
  Bank->setGeneratedNames(std::move(generated));
  // Replacements belong to the bank shown: a bank shown anew starts without any.
  const TBankReader& reader = App.Reader;
  Editing->setBank(reader.OpenedBank(),
                   static_cast<uint64_t>(std::max<int64_t>(reader.Offset(), 0)));
  const TFsbBankHeader& header = App.Reader.Header();
  setPanel(1, QString::fromStdString(Format("%s, v%d.%d", header.IdText().c_str(),
                                            static_cast<int>(header.FormatVersion >> 16),
                                            static_cast<int>(header.FormatVersion & 0xFFFF))));
  setPanel(2, QString::fromStdString(
                  Format("Entries: %d", static_cast<int>(App.Reader.Samples().size()))));
  setPanel(3, QString::fromStdString("Offset: " + FormatThousands(App.Reader.Offset())));
  setPanel(4, QString::fromStdString("Header Size: " + FormatThousands(header.SampleHeaderSize)));
  setPanel(5, QString::fromStdString("Data Size: " + FormatThousands(header.DataSize)));
  updateTitle();
}

void TMainWindow::sampleSelectionChanged() {
  const std::vector<int> rows = Bank->selectedRows();
  const int count = static_cast<int>(rows.size());
  // One sample shows its waveform; playing follows a single selection to its new sample and
  // stops when the selection holds none or several.
  const int32_t single = count == 1 ? Bank->model()->SampleIndex(rows.front()) : -1;
  if (Sound->followSelection(single)) playSelected(0);
  // With more than two rows the log keeps what it held when the selection reached two rows:
  // nothing. A selection that jumps past two rows at once empties it here.
  if (count > 2) {
    if (!App.Logs.Lines(logSample).empty()) clearLog(logSample);
    return;
  }
  clearLog(logSample);
  if (count == 1) {
    addSampleDetails(single);
    Editing->addDetails(single);
  }
  updateEditActions();
}

void TMainWindow::addSampleDetails(int32_t index) {
  const auto& samples = App.Reader.Samples();
  if (index < 0 || static_cast<size_t>(index) >= samples.size()) return;
  // A replaced sample is described as its new audio will be saved.
  TSampleRow s = samples[static_cast<size_t>(index)];
  Editing->replacedRow(index, s);
  THarvaneLogs& logs = App.Logs;
  constexpr uint32_t highlight = ToneColor(TLogTone::Highlight);
  auto line = [&logs](const std::string& text, int32_t indent, uint32_t color, uint32_t flags) {
    logs.AddLogLine(logSample, text, indent, color, flags);
  };
  line(Format("Sample[%.2d]:  \"%s\"", index, s.NameText().c_str()), 0, highlight, logBold);
  line(Format("Format: %s (%d)", TBankReader::FormatName(s.Format()).c_str(),
              static_cast<int>(s.Format())),
       1, highlight, logPlain);
  line(Format("Sample rate: %u Hz", s.Frequency()), 1, highlight, logPlain);
  const std::string channels = s.Channels() == 1   ? std::string("Mono")
                               : s.Channels() == 2 ? std::string("Stereo")
                                                 : Format("%u", static_cast<unsigned>(s.Channels()));
  line("Channels: " + channels, 1, highlight, logPlain);
  line("Duration: " + DurationText(s), 1, highlight, logPlain);
  if (s.SampleCount() != 0 && s.Frequency() != 0) {
    const double seconds = static_cast<double>(s.SampleCount()) / static_cast<double>(s.Frequency());
    const double bitrate = static_cast<double>(s.DataSize()) * 8.0 / seconds / 1000.0;
    line("Bitrate: " + FormatTwoDecimals(bitrate) + " kbit/s", 1, highlight, logPlain);
  }
  line("Bits/Sample: " + FormatTwoDecimals(s.BitsPerSample()), 1, highlight, logPlain);
  // A Vorbis sample comes out playable when extraction rebuilds its Ogg stream or decodes it.
  const bool vorbisPlayable =
      s.Format() == fmtVorbis && (App.Settings.RebuildOgg || App.Settings.DecodeToWav);
  if (s.Format() == fmtCelt || (s.Format() == fmtVorbis && !vorbisPlayable))
    line("The extracted Celt/Ogg sample will not have a header, and cannot be played", 0,
         ToneColor(TLogTone::Problem), logBold);
  if (s.Flags() == 0) return;
  const bool fsb5 = App.Reader.Version() == 5;
  if (fsb5 && (s.Flags() & 0x20) != 0 && s.Channels() != 2)
    line("Debug Warning -> flag did not match (FSB5_SAMPLE_STEREO)", 0, ToneColor(TLogTone::Debug),
         logBold);
  line(Format("Sample Mode Flags [%s%.8X]", HexPrefix, s.Flags()), 0,
       ToneColor(TLogTone::Heading), logBold);
  for (const TFsbFlagInfo& flag : SampleFlagRows(fsb5, s.Flags()))
    line(Format("0x%.2X  |  %s  |  %s", flag.Value, flag.Name, flag.Description), 1,
         ToneColor(TLogTone::Fact), logPlain);
}

bool TMainWindow::chooseFile(const QString& title, const QString& filter, QString& fileName) {
  return Desk.OpenFile(this, title, filter, fileName);
}

void TMainWindow::chooseAndOpenBank() {
  QString fileName = QString::fromStdString(App.Reader.FileName());
  if (!chooseFile("Open FMOD Sample Bank", kBankFileFilter, fileName))
    return;
  requestOpenBank(QFile::encodeName(fileName).toStdString());
}

void TMainWindow::closeBank() {
  if (working()) return;
  if (!Editing->confirmDiscard([this] { closeBank(); })) return;
  Editing->clearBank();
  Sound->stop();
  Sound->showSample(-1);
  TWaitCursor wait;
  Bank->setUpdatesEnabled(false);
  Bank->clearRows();
  App.Reader.CloseFile();
  ShownBankFile.clear();
  clearBankEvents();
  Bank->setColumnsFor(0);
  Bank->setUpdatesEnabled(true);
  if (TFolderBrowser* browser = Pages->folderBrowser())
    browser->BrowseFolder(TBrowseMode::Refresh);
  setPanel(0, "File Closed");
  setSummaryNotAvailable();
  updateTitle();
}
