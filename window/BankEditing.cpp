// Replacing samples and saving the bank from the window: work on a worker thread, results back on
// the window's thread.
#include "window/BankEditing.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <algorithm>
#include <climits>
#include <cstdint>

#include "reader/BankReader.h"
#include "reader/TextFormat.h"
#include "shell/LogStyleTable.h"

namespace {

const char* const kAudioFilter =
    "Audio files (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3|"
    "WAV files (*.wav)|*.wav|FLAC files (*.flac)|*.flac|Ogg Vorbis files (*.ogg)|*.ogg|"
    "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*|";

QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

TBankEditing::TBankEditing(THarvaneApp& app, IWindowDesk& desk, QWidget* owner)
    : QObject(owner), App(app), Desk(desk), Owner(owner) {
  ReplaceAction = new QAction("Replace &Sample...", owner);
  ReplaceAction->setObjectName("ReplaceSample1");
  ReplaceAction->setStatusTip("Replace the selected sample with an audio file");
  RevertAction = new QAction("Re&vert Sample", owner);
  RevertAction->setObjectName("RevertSample1");
  RevertAction->setStatusTip("Give the selected sample its stored audio back");
  SaveAsAction = new QAction("Save &Bank As...", owner);
  SaveAsAction->setObjectName("SaveBankAs1");
  SaveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  SaveAsAction->setStatusTip("Write the bank, with its replaced samples, to a new file");
  // The shortcut works wherever the window has the focus.
  owner->addAction(SaveAsAction);
  updateActions(-1, false);
}

TBankEditing::~TBankEditing() {
  // The encode or write in progress ends before the session goes.
  if (Worker.joinable()) Worker.join();
}

void TBankEditing::setBank(std::shared_ptr<TOpenedBank> opened, uint64_t offset) {
  clearBank();
  Opened = std::move(opened);
  Offset = offset;
}

void TBankEditing::clearBank() {
  if (Worker.joinable()) {
    // Its result belongs to the bank that goes.
    Worker.join();
    Done = nullptr;
    emit busyChanged(false);
  }
  Edits.Close();
  Opened.reset();
  Offset = 0;
  AfterSave = nullptr;
  Done = nullptr;
  LastSavePath.clear();
}

bool TBankEditing::openSession() {
  if (Edits.IsOpen()) return true;
  if (Opened == nullptr) return false;
  const std::string why = Edits.Open(Opened, Offset);
  if (why.empty()) return true;
  App.Logs.AddLogLine(logExtraction,
                      Format("The bank at offset %llu cannot be read for writing  (%s)",
                             static_cast<unsigned long long>(Offset), why.c_str()),
                      0, ToneColor(TLogTone::Problem), logBold | logErrorBox);
  return false;
}

bool TBankEditing::isReplaced(int32_t index) const {
  return index >= 0 && Edits.IsReplaced(static_cast<size_t>(index));
}

QString TBankEditing::replacedTip(int32_t index) const {
  if (!isReplaced(index)) return QString();
  const QString file = FromPath(Edits.ReplacementFile(static_cast<size_t>(index)));
  return Edits.Unsaved() ? QString("Replaced by %1 (not saved yet)").arg(file)
                         : QString("Replaced by %1 (saved to %2)").arg(file, LastSavePath);
}

bool TBankEditing::replacedRow(int32_t index, TFsbSample& shown) const {
  const TBankSample* sample = index >= 0 ? Edits.ReplacedSample(static_cast<size_t>(index)) : nullptr;
  if (sample == nullptr) return false;
  const uint64_t size = Edits.WrittenDataSize(static_cast<size_t>(index));
  shown.DataSize = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  shown.SampleCount = sample->FrameCount;
  shown.Frequency = sample->Frequency;
  shown.Channels = static_cast<uint16_t>(std::min<uint32_t>(sample->Channels, UINT16_MAX));
  if (Edits.Kind() == TBankKind::Fsb5) {
    shown.LoopStart = sample->HasLoop ? static_cast<int32_t>(sample->LoopStart) : -1;
    shown.LoopEnd = sample->HasLoop ? static_cast<int32_t>(sample->LoopEnd) : -1;
  } else if (!sample->BasicHeader) {
    // Without a loop the header spans the whole sample, as FMOD writes it.
    shown.LoopStart = sample->HasLoop ? static_cast<int32_t>(sample->LoopStart) : 0;
    shown.LoopEnd = static_cast<int32_t>(sample->HasLoop ? sample->LoopEnd
                                                         : sample->FrameCount - 1);
    shown.Flags = sample->Mode;
  }
  shown.BitsPerSample =
      shown.Channels == 0 || shown.SampleCount == 0
          ? 0.0f
          : static_cast<float>(static_cast<long double>(shown.DataSize) / shown.Channels /
                               shown.SampleCount * 8);
  return true;
}

TReplacedAudio TBankEditing::replacedAudio(int32_t index) const {
  return index >= 0 ? Edits.ReplacedAudio(static_cast<size_t>(index)) : TReplacedAudio();
}

void TBankEditing::addDetails(int32_t index) {
  if (!isReplaced(index)) return;
  const TSampleReplaceResult* result = Edits.ReplacementResult(static_cast<size_t>(index));
  auto line = [this](const std::string& text, int32_t indent, TLogTone tone, uint32_t flags) {
    App.Logs.AddLogLine(logSample, text, indent, ToneColor(tone), flags);
  };
  line("Replaced by " + Edits.ReplacementFile(static_cast<size_t>(index)) +
           (Edits.Unsaved() ? "  (not saved yet)" : ""),
       0, TLogTone::Notice, logBold);
  if (result != nullptr) {
    line("Stored: " + result->Before, 1, TLogTone::Detail, logPlain);
    line("New: " + result->After, 1, TLogTone::Success, logPlain);
    for (const std::string& note : result->Notes) line(note, 1, TLogTone::Notice, logPlain);
  }
}

void TBankEditing::updateActions(int32_t selected, bool windowBusy) {
  const bool can = hasBank() && !busy() && !windowBusy;
  ReplaceAction->setEnabled(can && selected >= 0);
  RevertAction->setEnabled(can && isReplaced(selected));
  SaveAsAction->setEnabled(can);
}

void TBankEditing::startWork(std::function<void()> work, std::function<void()> done) {
  Done = std::move(done);
  Worker = std::thread([this, work = std::move(work)] {
    work();
    // The owner joins this thread before it goes, so the queued call finds it alive (or is
    // dropped with it).
    QMetaObject::invokeMethod(this, [this] { workDone(); }, Qt::QueuedConnection);
  });
  emit busyChanged(true);
}

void TBankEditing::workDone() {
  // Called twice when confirmDiscard waited for the work: the second call finds it done.
  if (!Worker.joinable()) return;
  Worker.join();
  std::function<void()> done = std::move(Done);
  Done = nullptr;
  emit busyChanged(false);
  if (done) done();
}

void TBankEditing::replaceSample(int32_t index) {
  if (busy() || index < 0 || !openSession()) return;
  const std::string why = Edits.WhyNotWritable();
  if (!why.empty()) {
    Desk.MessageBox(Owner, FromPath("This bank cannot be written back, so its samples cannot be "
                                    "replaced (" + why + ")."),
                    TMessageBoxKind::Error);
    return;
  }
  // The dialog starts where the last replacement came from, else in the bank's folder.
  QString fileName = LastAudioFile.isEmpty() ? QFileInfo(FromPath(Opened != nullptr ? Opened->Path() : std::string())).absolutePath()
                                             : LastAudioFile;
  if (!Desk.OpenFile(Owner, QString("Replace Sample %1").arg(index), kAudioFilter, fileName))
    return;
  LastAudioFile = fileName;
  auto prepared = std::make_shared<TPreparedReplacement>();
  const std::string file = ToPath(fileName);
  const size_t sample = static_cast<size_t>(index);
  startWork([this, prepared, file, sample] { *prepared = Edits.Prepare(sample, file); },
            [this, prepared] { replaced(std::move(*prepared)); });
}

bool TBankEditing::confirmLargeSample(const TPreparedReplacement& prepared) {
  return Desk.Question(Owner, FromPath("Sample " + std::to_string(prepared.Index) + ": " +
                                       prepared.Result.Reason +
                                       ".\n\nReplace the sample with it all the same?"));
}

void TBankEditing::replaced(TPreparedReplacement prepared) {
  if (prepared.Result.TooLarge && confirmLargeSample(prepared)) {
    auto again = std::make_shared<TPreparedReplacement>();
    const std::string file = prepared.AudioFile;
    const size_t sample = prepared.Index;
    TReplaceOptions force;
    force.Force = true;
    startWork([this, again, file, sample, force] { *again = Edits.Prepare(sample, file, force); },
              [this, again] { replaced(std::move(*again)); });
    return;
  }
  const size_t index = prepared.Index;
  const std::string file = prepared.AudioFile;
  const TSampleReplaceResult result = prepared.Result;
  const bool taken = Edits.Apply(std::move(prepared));
  LogReplacement(App.Logs, index, file, result);
  if (taken) emit sampleChanged(static_cast<int32_t>(index));
}

bool TBankEditing::revertSample(int32_t index) {
  if (busy() || !isReplaced(index) || !Edits.Revert(static_cast<size_t>(index))) return false;
  App.Logs.AddLogLine(logExtraction, Format("Sample %d reverted to its stored audio", index), 0,
                      ToneColor(TLogTone::Heading), logBold);
  emit sampleChanged(index);
  return true;
}

void TBankEditing::saveBankAs() {
  if (busy() || !openSession()) {
    AfterSave = nullptr;
    return;
  }
  QString fileName = LastSavePath;
  if (fileName.isEmpty()) {
    const QFileInfo bank(FromPath(Opened != nullptr ? Opened->Path() : std::string()));
    const QString suffix = bank.suffix().isEmpty() ? QString() : "." + bank.suffix();
    fileName = bank.dir().filePath(bank.completeBaseName() + " (edited)" + suffix);
  }
  if (!Desk.SaveFile(Owner, "Save Bank As",
                     "FMOD Sample Banks (*.fsb;*.bank)|*.fsb;*.bank|All files (*.*)|*.*|",
                     fileName)) {
    AfterSave = nullptr;
    return;
  }
  const std::string path = ToPath(fileName);
  auto result = std::make_shared<TBankWriteResult>();
  startWork([this, result, path] { *result = Edits.SaveAs(path); },
            [this, result, path] { saved(path, *result); });
}

void TBankEditing::saved(const std::string& path, const TBankWriteResult& result) {
  std::function<void()> then = std::move(AfterSave);
  AfterSave = nullptr;
  if (!result.Written) {
    App.Logs.AddLogLine(logExtraction,
                        Format("Failed to write the new bank  ->  %s  (%s)", path.c_str(),
                               result.Reason.c_str()),
                        0, ToneColor(TLogTone::Problem), logBold | logErrorBox);
    return;
  }
  Edits.MarkSaved();
  LastSavePath = FromPath(path);
  App.Logs.AddLogLine(logExtraction,
                      Format("New bank written  ->  %s  (%zu sample(s) replaced)", path.c_str(),
                             Edits.ReplacedSamples().size()),
                      0, ToneColor(TLogTone::Heading), logBold);
  emit bankSaved(LastSavePath);
  if (then) then();
}

bool TBankEditing::confirmDiscard(std::function<void()> then) {
  // An encode or a write in progress is waited for (seconds at most): its result may be a
  // replacement to ask about.
  workDone();
  if (!unsaved()) return true;
  switch (Desk.AskUnsaved(Owner, "The bank has replaced samples that have not been saved.\n"
                                 "Save them in a new bank first?")) {
    case TUnsavedAnswer::Discard:
      return true;
    case TUnsavedAnswer::Cancel:
      return false;
    case TUnsavedAnswer::Save:
      AfterSave = std::move(then);
      saveBankAs();
      return false;
  }
  return false;
}
