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
#include "reader/BinaryFile.h"
#include "reader/TextFormat.h"
#include "shell/LogStyleTable.h"
#include "window/DesktopServices.h"
#include "window/FileNameParts.h"

namespace {

// Keeps the audio edits of one open bank in the session Edits, which opens at the first replace or
// save and closes when the bank is cleared or changed. A replacement runs in stages: a plan read
// from the file and confirmed, an encoding by Prepare, then Apply, which puts the result into the
// session. Reading, encoding and writing run in Job through startWork; Apply, dialogs, log lines
// and signals belong to the completions. Both kinds of save meet in startSave and end in saved. An
// action that waits for a save stays in AfterSave until the receiver of bankSaved collects it with
// takeAfterSave.
const char* const kAudioFilter =
    "Audio files (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3|"
    "WAV files (*.wav)|*.wav|FLAC files (*.flac)|*.flac|Ogg Vorbis files (*.ogg)|*.ogg|"
    "MP3 files (*.mp3)|*.mp3|All files (*.*)|*.*|";

// The session and the log hold paths as std::string, the dialogs as QString. decodeName here and
// encodeName in ToPath use the same file name encoding, so a path must cross over through this
// pair.
QString FromPath(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string ToPath(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace

TBankEditing::TBankEditing(THarvaneLogs& logs, const TBankReader& reader, IWindowDesk& desk,
                           QWidget* owner)
    : QObject(owner), Logs(logs), Reader(reader), Desk(desk), Owner(owner) {
  // The owner widget is the Qt parent of the actions and of this object, so it deletes them and no
  // destructor here has to.
  ReplaceAction = new QAction("Replace &Sample...", owner);
  ReplaceAction->setObjectName("ReplaceSample1");
  ReplaceAction->setStatusTip("Replace the selected sample with an audio file");
  ReplaceFolderAction = new QAction("Replace from F&older...", owner);
  ReplaceFolderAction->setObjectName("ReplaceFromFolder1");
  ReplaceFolderAction->setStatusTip(
      "Replace every sample whose extracted file name stands in a folder with that file");
  RevertAction = new QAction("Re&vert Sample", owner);
  RevertAction->setObjectName("RevertSample1");
  RevertAction->setStatusTip("Give the selected sample its stored audio back");
  SaveAction = new QAction("&Save Bank", owner);
  SaveAction->setObjectName("SaveBank1");
  SaveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  SaveAction->setStatusTip("Write the replaced samples into the open bank, keeping the old one as .bak");
  owner->addAction(SaveAction);
  SaveAsAction = new QAction("Save &Bank As...", owner);
  SaveAsAction->setObjectName("SaveBankAs1");
  SaveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  SaveAsAction->setStatusTip("Write the bank, with its replaced samples, to a new file");
  // The shortcut works wherever the window has the focus.
  owner->addAction(SaveAsAction);
  // With no bank and no selection yet, this puts the actions in their starting state.
  updateActions(-1, false);
}

// The job's closures hold a bare this and work through Edits, so the job has to be over before any
// member is destroyed. Stopping it in the body ensures that, whatever order the members are
// declared in.
TBankEditing::~TBankEditing() {
  // The encode or write in progress ends before the session goes.
  Job.Stop();
}

// clearBank must come first, because it resets Opened and Offset as well as ending the old bank's
// job and session. The new session is not opened here: openSession does that when an edit or a
// save needs it.
void TBankEditing::setBank(std::shared_ptr<TOpenedBank> opened, uint64_t offset) {
  clearBank();
  Opened = std::move(opened);
  Offset = offset;
}

void TBankEditing::clearBank() {
  if (Job.Running()) {
    // Its result belongs to the bank that goes.
    Job.Stop();
    // startWork sends this signal only from a job's completion, so the end of a stopped job is
    // announced here.
    emit busyChanged(false);
  }
  // Closed only after the job has stopped, since the worker reads and writes through this session.
  Edits.Close();
  Opened.reset();
  Offset = 0;
  AfterSave = nullptr;
  LastSavePath.clear();
}

// Does nothing when the session is already open, so each edit or save can call it first. False
// without a log line means that there is no bank; a bank that cannot be opened for writing is
// logged with the reason.
bool TBankEditing::openSession() {
  if (Edits.IsOpen()) return true;
  if (Opened == nullptr) return false;
  const std::string why = Edits.Open(Opened, Offset);
  if (why.empty()) return true;
  Logs.AddLogLine(logExtraction,
                  Format("The bank at offset %llu cannot be read for writing  (%s)",
                         static_cast<unsigned long long>(Offset), why.c_str()),
                  0, ToneColor(TLogTone::Problem), logBold | logErrorBox);
  return false;
}

// A negative index stands for no selection. It is tested before the cast, which would turn -1 into
// the largest size_t.
bool TBankEditing::isReplaced(int32_t index) const {
  return index >= 0 && Edits.IsReplaced(static_cast<size_t>(index));
}

// Unsaved is asked of the whole session, not of this sample, so the replaced samples all get the
// same wording. File and save path go into one arg call, which fills both places in a single pass:
// a "%2" inside the file's name stays text.
QString TBankEditing::replacedTip(int32_t index) const {
  if (!isReplaced(index)) return QString();
  const QString file = FromPath(Edits.ReplacementFile(static_cast<size_t>(index)));
  return Edits.Unsaved() ? QString("Replaced by %1 (not saved yet)").arg(file)
                         : QString("Replaced by %1 (saved to %2)").arg(file, LastSavePath);
}

// Overlays the replacement's values on a row the caller has already filled. On false the row is
// left untouched and keeps showing the stored sample.
bool TBankEditing::replacedRow(int32_t index, TSampleRow& shown) const {
  const TBankSample* sample = index >= 0 ? Edits.ReplacedSample(static_cast<size_t>(index)) : nullptr;
  if (sample == nullptr) return false;
  shown.ShowReplacement(*sample, Edits.WrittenDataSize(static_cast<size_t>(index)));
  return true;
}

TReplacedAudio TBankEditing::replacedAudio(int32_t index) const {
  return index >= 0 ? Edits.ReplacedAudio(static_cast<size_t>(index)) : TReplacedAudio();
}

void TBankEditing::addDetails(int32_t index) {
  if (!isReplaced(index)) return;
  const TSampleReplaceResult* result = Edits.ReplacementResult(static_cast<size_t>(index));
  auto line = [this](const std::string& text, int32_t indent, TLogTone tone, uint32_t flags) {
    Logs.AddLogLine(logSample, text, indent, ToneColor(tone), flags);
  };
  line("Replaced by " + Edits.ReplacementFile(static_cast<size_t>(index)) +
           (Edits.Unsaved() ? "  (not saved yet)" : ""),
       0, TLogTone::Notice, logBold);
  // The result can be null; the details then end with the line that names the file.
  if (result != nullptr) {
    line("Stored: " + result->Before, 1, TLogTone::Detail, logPlain);
    line("New: " + result->After, 1, TLogTone::Success, logPlain);
    for (const std::string& note : result->Notes) line(note, 1, TLogTone::Notice, logPlain);
  }
}

void TBankEditing::updateActions(int32_t selected, bool windowBusy) {
  // Either kind of work blocks every action: a job of this object, or other work the window
  // reports through windowBusy. The caller has to call again when the selection, the busy state or
  // the edits change.
  const bool can = hasBank() && !busy() && !windowBusy;
  ReplaceAction->setEnabled(can && selected >= 0);
  ReplaceFolderAction->setEnabled(can);
  RevertAction->setEnabled(can && isReplaced(selected));
  SaveAction->setEnabled(can && unsaved());
  SaveAsAction->setEnabled(can);
}

// Runs work on the worker, then done on the window's thread. The two never overlap, so they can
// share a result without a lock. Callers keep that result in a shared_ptr, because their own
// locals are gone before either closure runs.
void TBankEditing::startWork(std::function<void()> work, std::function<void()> done) {
  Job.Start([this, work = std::move(work), done = std::move(done)](TWindowJob&) {
    work();
    return [this, done] {
      // Sent before done, because done may start the next job, as a confirmed plan starts its
      // encoding. In the other order the window would hear true and then false, and look idle
      // while the second job runs.
      emit busyChanged(false);
      if (done) done();
    };
  });
  emit busyChanged(true);
}

bool TBankEditing::readyToReplace() {
  // busy comes first so that the session is not touched while a job uses it, and WhyNotWritable is
  // asked only once the session is open.
  if (busy() || !openSession()) return false;
  const std::string why = Edits.WhyNotWritable();
  if (!why.empty()) {
    Desk.MessageBox(Owner, FromPath("This bank cannot be written back, so its samples cannot be "
                                    "replaced (" + why + ")."),
                    TMessageBoxKind::Error);
    return false;
  }
  return true;
}

void TBankEditing::replaceSample(int32_t index) {
  if (index < 0 || !readyToReplace()) return;
  // The dialog starts where the last replacement came from, else in the bank's folder.
  QString fileName = LastAudioFile.isEmpty() ? QFileInfo(FromPath(bankPath())).absolutePath()
                                             : LastAudioFile;
  // fileName goes in as the starting place and comes back as the file chosen. A cancelled dialog
  // returns before LastAudioFile changes.
  if (!Desk.OpenFile(Owner, QString("Replace Sample %1").arg(index), kAudioFilter, fileName))
    return;
  LastAudioFile = fileName;
  const std::string file = ToPath(fileName);
  const size_t sample = static_cast<size_t>(index);
  if (SkipReplacementPreview) {
    startReplacement(sample, file);
    return;
  }
  // What the replacement will do is read from the file first (on the worker: the file may be
  // long), shown, and only then encoded.
  auto plan = std::make_shared<TReplacementPlan>();
  // A plan that is not Ok goes to the encoding with no question and no force. An Ok plan that the
  // user declines ends here. An Ok plan marked TooLarge and accepted is encoded with force, as the
  // user has already agreed.
  startWork([this, plan, file, sample] { *plan = Edits.Plan(sample, file); },
            [this, plan, file, sample] {
              // A plan that cannot be made fails the same way in the encoding, which says why.
              // Replace, knowing the new sample's size, takes it whatever its size.
              if (!plan->Ok || confirmReplacement(sample, file, *plan))
                startReplacement(sample, file, plan->Ok && plan->TooLarge);
            });
}

void TBankEditing::replaceFromFolder(const std::string& folder, const TFolderReplacements& match) {
  auto line = [this](const std::string& text, int32_t indent, TLogTone tone, uint32_t flags) {
    Logs.AddLogLine(logExtraction, text, indent, ToneColor(tone), flags);
  };
  // Tested before readyToReplace, so a folder that could not be matched neither opens a session
  // nor shows a box about the bank.
  if (!match.Error.empty()) {
    line("Replace from Folder: " + match.Error, 0, TLogTone::Problem, logBold | logErrorBox);
    return;
  }
  if (!readyToReplace()) return;
  line("Replacing samples from the files of the folder  ->  " + folder, 0, TLogTone::Heading,
       logBold);
  for (const std::string& name : match.Unedited)
    line("Unchanged  ->  " + name + "  (the same as the sample extracted)", 0, TLogTone::Detail,
         logPlain);
  for (const std::string& path : match.Unusable)
    line("Not replaced  ->  " + path + "  (it is not a regular file)", 0, TLogTone::Problem,
         logBold);
  for (const std::string& path : match.Ignored)
    line("Ignored  ->  " + path + "  (no sample of the bank has this name)", 0, TLogTone::Notice,
         logPlain);
  const size_t unchanged = match.Unedited.size();
  const size_t ignored = match.Ignored.size();
  if (match.Edited.empty()) {
    // The folder is filled in last: a "%1" or "%2" in its name would otherwise be taken for the
    // place of a later argument.
    Desk.MessageBox(Owner,
                    QString("No file of the folder replaces a sample: %1 file(s) are the samples "
                            "as extracted, %2 file(s) have no sample's name.\n\n%3")
                        .arg(unchanged)
                        .arg(ignored)
                        .arg(FromPath(folder)),
                    TMessageBoxKind::Information);
    return;
  }
  // Every file is encoded on the worker, one after the other; the bank takes them afterwards.
  auto prepared = std::make_shared<std::vector<TPreparedReplacement>>();
  // A copy, because match belongs to the caller and this function returns before the worker reads
  // the list.
  const auto edited = match.Edited;
  startWork(
      [this, prepared, edited] {
        // No options are passed, so nothing is forced in a folder run, and the completion asks no
        // question about a large sample either.
        for (const auto& [index, file] : edited) prepared->push_back(Edits.Prepare(index, file));
      },
      [this, prepared, unchanged, ignored] {
        size_t taken = 0;
        QStringList failed;
        for (TPreparedReplacement& one : *prepared) {
          // Index, file and result are copied out first, because Apply receives the entry by move
          // and the log line and the signal still need them.
          const size_t index = one.Index;
          const std::string file = one.AudioFile;
          const TSampleReplaceResult result = one.Result;
          const bool ok = Edits.Apply(std::move(one));
          LogReplacement(Logs, index, file, result);
          if (ok) {
            ++taken;
            emit sampleChanged(static_cast<int32_t>(index));
          } else {
            failed << QFileInfo(FromPath(file)).fileName();
          }
        }
        // With five files encoded and one not taken, the text reports 4 replaced, names the one
        // that failed, and the box is a warning instead of information.
        QString text = QString("%1 sample(s) replaced from the folder.").arg(taken);
        if (!failed.isEmpty())
          text += QString("\n%1 file(s) could not replace their sample: %2.")
                      .arg(failed.size())
                      .arg(failed.join(", "));
        if (unchanged > 0)
          text += QString("\n%1 file(s) are the samples as extracted and were left out.").arg(unchanged);
        if (ignored > 0)
          text += QString("\n%1 file(s) were ignored: no sample of the bank has their name.")
                      .arg(ignored);
        text += "\n\nThe Extraction log lists each file.";
        Desk.MessageBox(Owner, text,
                        failed.isEmpty() ? TMessageBoxKind::Information : TMessageBoxKind::Warning);
      });
}

// The single-sample path to the encoding, with or without a preview before it. A forced run
// encodes the file from the start again, as nothing is kept from an earlier attempt.
void TBankEditing::startReplacement(size_t index, const std::string& file, bool force) {
  auto prepared = std::make_shared<TPreparedReplacement>();
  TReplaceOptions options;
  options.Force = force;
  startWork([this, prepared, file, index, options] { *prepared = Edits.Prepare(index, file, options); },
            [this, prepared] { replaced(std::move(*prepared)); });
}

namespace {

QString ChannelText(uint32_t channels) {
  return channels == 1   ? QString("mono")
         : channels == 2 ? QString("stereo")
                         : QString("%1 channels").arg(channels);
}

// Seconds with the milliseconds cut, as the sample list shows lengths.
QString LengthText(uint64_t frames, uint32_t rate) {
  // The product is formed in 64 bits before the division. In 32 bits it would overflow beyond
  // 4,294,967 frames, about 97 seconds at 44100 Hz. A rate of 0 gives a length of 0 instead of a
  // division by zero.
  const uint64_t ms = rate == 0 ? 0 : frames * 1000 / rate;
  // The remainder is padded to three digits: 44321 frames at 44100 Hz are 1005 ms and read "1.005
  // s", not "1.5 s".
  return QString("%1.%2 s").arg(ms / 1000).arg(ms % 1000, 3, 10, QChar('0'));
}

}  // namespace

QString ReplacementPlanText(int32_t index, const QString& sampleName, const QString& file,
                            const TReplacementPlan& plan) {
  QStringList lines;
  // The index goes in alone first, being a number that cannot contain a place marker; name and
  // file then share one pass, so a "%3" in the sample's name stays as it is. The empty string
  // becomes a blank line in the joined text.
  lines << QString("Replace sample %1 \"%2\" with %3?").arg(index).arg(sampleName, file) << "";
  lines << QString("The file:  %1, %2 Hz, %3, %4")
               .arg(FromPath(plan.SourceFormat))
               .arg(plan.SourceRate)
               .arg(ChannelText(plan.SourceChannels), LengthText(plan.SourceFrames, plan.SourceRate));
  lines << QString("The sample now:  %1, %2 Hz, %3, %4")
               .arg(FromPath(plan.CodecName))
               .arg(plan.StoredRate)
               .arg(ChannelText(plan.StoredChannels), LengthText(plan.StoredFrames, plan.StoredRate));
  // Shows the same CodecName as the line before: a replacement keeps the sample's codec, and only
  // rate, channels and length can differ.
  lines << QString("The sample becomes:  %1, %2 Hz, %3, %4")
               .arg(FromPath(plan.CodecName))
               .arg(plan.Rate)
               .arg(ChannelText(plan.Channels), LengthText(plan.Frames, plan.Rate));
  lines << "";
  if (plan.Changes.empty()) {
    lines << "Nothing needs to change: the file fits the sample as it is.";
  } else {
    lines << "Changes made to fit:";
    for (const std::string& change : plan.Changes) lines << QString::fromUtf8("  \u2022 ") + FromPath(change);
  }
  return lines.join('\n');
}

bool TBankEditing::confirmReplacement(size_t index, const std::string& file,
                                      const TReplacementPlan& plan) {
  const auto& samples = Reader.Samples();
  // An index outside the reader's list gives an empty name, and the question is asked all the
  // same.
  const QString name = index < samples.size() ? BankText(samples[index].NameText()) : QString();
  bool dontAskAgain = false;
  const bool go = Desk.ConfirmReplacement(
      Owner, ReplacementPlanText(static_cast<int32_t>(index), name, QFileInfo(FromPath(file)).fileName(), plan),
      dontAskAgain);
  // The tick counts only together with a yes. If a cancel also set it, the next replacement would
  // start encoding without ever having been agreed to.
  if (go && dontAskAgain) SkipReplacementPreview = true;
  return go;
}

bool TBankEditing::confirmLargeSample(const TPreparedReplacement& prepared) {
  return Desk.Question(Owner, FromPath("Sample " + std::to_string(prepared.Index) + ": " +
                                       prepared.Result.Reason +
                                       ".\n\nReplace the sample with it all the same?"));
}

void TBankEditing::replaced(TPreparedReplacement prepared) {
  // A yes encodes the file again with force and ends this round. A no falls through: the result
  // still goes to Apply and into the log, and Apply's answer decides whether the sample is
  // announced as changed.
  if (prepared.Result.TooLarge && confirmLargeSample(prepared)) {
    startReplacement(prepared.Index, prepared.AudioFile, true);
    return;
  }
  // Copied before prepared is moved into Apply, since the log and the signal come after it.
  const size_t index = prepared.Index;
  const std::string file = prepared.AudioFile;
  const TSampleReplaceResult result = prepared.Result;
  const bool taken = Edits.Apply(std::move(prepared));
  LogReplacement(Logs, index, file, result);
  if (taken) emit sampleChanged(static_cast<int32_t>(index));
}

bool TBankEditing::revertSample(int32_t index) {
  // The order matters: while a job runs the session is left alone, and isReplaced turns away a
  // negative index before the cast.
  if (busy() || !isReplaced(index) || !Edits.Revert(static_cast<size_t>(index))) return false;
  Logs.AddLogLine(logExtraction, Format("Sample %d reverted to its stored audio", index), 0,
                  ToneColor(TLogTone::Heading), logBold);
  emit sampleChanged(index);
  return true;
}

// Puts the mark between stem and extensions and keeps the folder: the stem "music" with the
// extensions ".bank" gives "music (edited).bank" beside the bank. The ending stays last, so the
// save dialog's filters still match it.
QString TBankEditing::suggestedSaveName(const QString& bankPath) {
  const QFileInfo bank(bankPath);
  const TFileNameParts name = SplitExtensions(bank.fileName().toStdString());
  return bank.dir().filePath(QString::fromStdString(name.Stem) + " (edited)" +
                             QString::fromStdString(name.Extensions));
}

void TBankEditing::saveBank() {
  if (busy() || !openSession() || !unsaved()) {
    // Wherever no save starts, the waiting action is dropped. Left in place, it would run after
    // some later save that has nothing to do with it.
    AfterSave = nullptr;
    return;
  }
  startSave(bankPath(), true);
}

// Unlike saveBank this does not ask for unsaved changes, so a bank without any can be written to a
// new file too.
void TBankEditing::saveBankAs() {
  if (busy() || !openSession()) {
    AfterSave = nullptr;
    return;
  }
  QString fileName =
      LastSavePath.isEmpty() ? suggestedSaveName(FromPath(bankPath())) : LastSavePath;
  if (!Desk.SaveFile(Owner, "Save Bank As",
                     "FMOD Sample Banks (*.fsb;*.bank)|*.fsb;*.bank|All files (*.*)|*.*|",
                     fileName)) {
    // Cancelling the dialog also cancels what waited for the save, such as an action held back by
    // confirmDiscard.
    AfterSave = nullptr;
    return;
  }
  const std::string path = ToPath(fileName);
  // The open bank chosen by any name: saved over it, as "Save Bank" does.
  const std::optional<TFileIdentity> chosen = IdentityOfPath(path);
  // Two empty optionals compare equal, so without the first test two paths that both have no
  // identity would count as the open bank.
  const bool openBank = chosen && chosen == IdentityOfPath(bankPath());
  // The bank's own path is passed on, not the name chosen, so the backup gets the name it would
  // get from "Save Bank".
  startSave(openBank ? bankPath() : path, openBank);
}

void TBankEditing::startSave(const std::string& path, bool inPlace) {
  auto result = std::make_shared<TBankWriteResult>();
  // Stays false for SaveAs, which has no part in backups; saved then reports none.
  auto backupMade = std::make_shared<bool>(false);
  const std::string backup = path + ".bak";
  startWork(
      [this, result, backupMade, path, backup, inPlace] {
        *result = inPlace ? Edits.SaveInPlace(backup, *backupMade) : Edits.SaveAs(path);
      },
      [this, result, backupMade, path, inPlace] { saved(path, inPlace, *backupMade, *result); });
}

void TBankEditing::saved(const std::string& path, bool inPlace, bool backupMade,
                         const TBankWriteResult& result) {
  // Taken out before the outcome is looked at, so a failed save drops the waiting action and the
  // window does not go on to discard the replacements. The member is then set to null, because a
  // moved-from std::function has no defined content.
  std::function<void()> then = std::move(AfterSave);
  AfterSave = nullptr;
  if (!result.Written) {
    // When saving in place the message box below tells the user, so the line is logged without
    // logErrorBox. The casts give both arms of the choice one type.
    Logs.AddLogLine(
        logExtraction,
        Format("Failed to write the new bank  ->  %s  (%s)", path.c_str(), result.Reason.c_str()),
        0, ToneColor(TLogTone::Problem),
        inPlace ? uint32_t{logBold} : uint32_t{logBold | logErrorBox});
    // Nothing is lost: the replacements wait, and another name may work where this one does not.
    if (inPlace)
      Desk.MessageBox(Owner,
                      QString("The bank could not be saved over %1 (%2).\n\nThe replaced samples "
                              "are kept: Save Bank As... writes them under another name.")
                          .arg(FromPath(path), FromPath(result.Reason)),
                      TMessageBoxKind::Error);
    return;
  }
  // Session state and LastSavePath are both updated before bankSaved goes out, because replacedTip
  // reads them when the window refreshes.
  Edits.MarkSaved();
  LastSavePath = FromPath(path);
  const size_t count = Edits.ReplacedSamples().size();
  Logs.AddLogLine(logExtraction,
                  Format("New bank written  ->  %s  (%zu sample(s) replaced)", path.c_str(), count),
                  0, ToneColor(TLogTone::Heading), logBold);
  if (backupMade)
    Logs.AddLogLine(logExtraction, "The old bank is kept  ->  " + path + ".bak", 1,
                    ToneColor(TLogTone::Detail), logPlain);
  QString what = QString("Saved %1 (%2 sample(s) replaced)")
                     .arg(QFileInfo(LastSavePath).fileName())
                     .arg(count);
  // An in-place save that made no backup says that the earlier one stays, so the user does not
  // expect the .bak to hold the bank as it was just before this save.
  if (inPlace)
    what += backupMade ? QString("; the old bank is kept as %1.bak").arg(QFileInfo(LastSavePath).fileName())
                       : QString("; the backup made before stays as it was");
  // What waited for the save goes on once the window shows the bank saved.
  AfterSave = std::move(then);
  // AfterSave is back in place by now, since a directly connected slot runs inside this emit and
  // may call takeAfterSave.
  emit bankSaved(LastSavePath, inPlace, what);
}

// Hands the waiting action over once: a second call returns an empty function. The caller has to
// test the result before calling it.
std::function<void()> TBankEditing::takeAfterSave() {
  std::function<void()> then = std::move(AfterSave);
  AfterSave = nullptr;
  return then;
}

// True lets the caller go on at once. False means that it must stop: either the user cancelled, or
// a save was begun and then is kept to run after it succeeds.
bool TBankEditing::confirmDiscard(std::function<void()> then) {
  // An encode or a write in progress is waited for (seconds at most): its result may be a
  // replacement to ask about. A replacement read for its dialog goes on to its encoding.
  while (busy()) Job.Finish();
  // Asked only after the loop, because a job that has just finished may have added a replacement
  // or saved the bank.
  if (!unsaved()) return true;
  switch (Desk.AskUnsaved(Owner, "The bank has replaced samples that have not been saved.\n"
                                 "Save them in a new bank first?")) {
    case TUnsavedAnswer::Discard:
      return true;
    case TUnsavedAnswer::Cancel:
      return false;
    case TUnsavedAnswer::Save:
      // Set before saveBankAs, which clears it again when no save starts. The answer is false even
      // when the save starts, as it is still running when this returns.
      AfterSave = std::move(then);
      saveBankAs();
      return false;
  }
  // Reached only by a value outside the three answers, which counts as a cancel, so nothing is
  // discarded.
  return false;
}
