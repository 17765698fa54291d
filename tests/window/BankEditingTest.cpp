// Replacing samples in the window offscreen, the dialogs answered by the test: the replaced row's
// mark, its new audio in the sample sources and the player, reverting, Save Bank As and the saved
// bank reopened, a replacement that fails, and the question before unsaved replacements go.
#include <sys/stat.h>
#include <unistd.h>

#include <QFont>
#include <QItemSelectionModel>
#include <QTreeView>
#include <algorithm>
#include <filesystem>

#include "decode/Decode.h"
#include "tests/support/BankWriter.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/WaveFile.h"
#include "tests/window/WindowTestSupport.h"
#include "window/BankEditing.h"
#include "window/DecodedPcmSource.h"
#include "window/audio/AudioOutput.h"
#include "window/audio/SamplePlayer.h"

namespace {

constexpr int kLongWait = 20000;

// Every frame a sample source gives, as 16-bit PCM bytes.
Bytes SourceBytes(const TSampleLocation& where) {
  std::string error;
  std::unique_ptr<IPcmSource> source = OpenDecodedSample(where, error);
  if (source == nullptr) return {};
  std::vector<int16_t> all;
  std::vector<int16_t> piece(1000 * source->Channels());
  while (const size_t n = source->Read(piece.data(), 1000)) {
    const auto values = static_cast<ptrdiff_t>(n * source->Channels());
    all.insert(all.end(), piece.begin(), piece.begin() + values);
  }
  return Pcm16Bytes(all);
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

// A window over a two-sample PCM bank, playing into a capturing sink, with a replacement WAV.
struct TEditRun : TWindowRun {
  TEditRun() {
    Desk.Output = [] { return std::make_unique<TCaptureAudioOutput>(); };
    Bank.Samples = {PcmSample("first", 100), PcmSample("second", 120)};
    Bank.Samples[0].Data = Pcm16Bytes(RampPcm(100, 1, 11));
    Bank.Samples[1].Data = Pcm16Bytes(RampPcm(120, 1, 13));
    Replacement = RampPcm(700, 1);
  }
  void StartWithBank() {
    Start();
    WriteBytes(BankPath(), BuildFsb4(Bank));
    WriteBytes(WavePath(), Pcm16Wave(Replacement, 1, 44100));
    QVERIFY(Open(BankPath()));
    Desk.OpenFileAsked = [this](QString& fileName) {
      fileName = QString::fromStdString(ChosenAudio.empty() ? WavePath() : ChosenAudio);
      return true;
    };
  }
  std::string BankPath() const { return Dir.File("game.fsb"); }
  std::string WavePath() const { return Dir.File("voice.wav"); }
  void Select(int row) const {
    List()->selectionModel()->setCurrentIndex(
        Model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // The row of sample index.
  int RowOf(int32_t index) const {
    for (int row = 0; row < Model()->rowCount(); ++row)
      if (Model()->SampleIndex(row) == index) return row;
    return -1;
  }
  QVariant Data(int32_t index, int role) const {
    return Model()->data(Model()->index(RowOf(index), 0), role);
  }
  // The row's length and size cells: "dSize", "Samples", "Duration", "bit/sam", "LoopEnd".
  QStringList Sizes(int32_t index) const {
    QStringList cells;
    for (const int column : {5, 9, 10, 12, 14})
      cells << Model()->data(Model()->index(RowOf(index), column), Qt::DisplayRole).toString();
    return cells;
  }
  bool Marked(int32_t index) const {
    return Data(index, Qt::DisplayRole).toString().startsWith("*") &&
           Data(index, Qt::FontRole).value<QFont>().italic() &&
           Data(index, Qt::ToolTipRole).toString().startsWith("Replaced by");
  }
  // What the sound panel plays and draws for sample index.
  Bytes SourceOf(int32_t index) const { return SourceBytes(Sound()->sampleLocation(index)); }
  void Replace(int32_t index) {
    Select(RowOf(index));
    QVERIFY(Action("ReplaceSample1")->isEnabled());
    Action("ReplaceSample1")->trigger();
    QVERIFY(Idle());
  }

  Fsb4BankSpec Bank;
  std::vector<int16_t> Replacement;
  std::string ChosenAudio;
};

}  // namespace

class TestBankEditing : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  void Replace_MarksHearsRevertsAndSaves() {
    TEditRun run;
    run.StartWithBank();
    run.Select(run.RowOf(0));
    QVERIFY(run.Action("ReplaceSample1")->isEnabled());
    QVERIFY(!run.Action("RevertSample1")->isEnabled());
    QVERIFY(run.Action("SaveBankAs1")->isEnabled());

    const QStringList stored = run.Sizes(0);
    QCOMPARE(stored, (QStringList{"200", "100", ".002", "16.00", "0"}));
    const QStringList other = run.Sizes(1);
    run.Replace(0);
    QVERIFY(run.Marked(0));
    QVERIFY(!run.Marked(1));
    // The row shows the new audio's length and size; sorting by size goes by them too.
    QCOMPARE(run.Sizes(0), (QStringList{"1,400", "700", ".015", "16.00", "699"}));
    QCOMPARE(run.Sizes(1), other);
    run.Model()->Sort(6);
    QCOMPARE(run.Model()->SampleIndex(0), 1);
    QVERIFY(run.Action("RevertSample1")->isEnabled());
    QVERIFY(Contains(run.Log(logExtraction), "Sample 0 replaced  <-  " + run.WavePath()));
    QVERIFY(Contains(run.Log(logExtraction), "100 frames"));
    QVERIFY(Contains(run.Log(logExtraction), "700 frames"));
    QVERIFY(Contains(run.Log(logSample), "Replaced by " + run.WavePath()));

    // The waveform's and the player's source give the new audio before saving.
    QCOMPARE(run.SourceOf(0), Pcm16Bytes(run.Replacement));
    QCOMPARE(run.SourceOf(1), run.Bank.Samples[1].Data);
    run.Action("Play1")->trigger();
    QVERIFY(run.Sound()->playing());
    auto& sink = dynamic_cast<TCaptureAudioOutput&>(run.Player()->Output());
    sink.PullAll(1000);
    const Bytes expected = Pcm16Bytes(run.Replacement);
    QCOMPARE(sink.Played(), QByteArray(reinterpret_cast<const char*>(expected.data()),
                                       qsizetype(expected.size())));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Sound()->playing(), kLongWait);

    // Save Bank As: the new bank holds the new audio; the bank read stays as it was.
    const std::string saved = run.Dir.File("saved.fsb");
    run.Desk.SaveFileAsked = [&saved](QString& fileName) {
      fileName = QString::fromStdString(saved);
      return true;
    };
    run.Action("SaveBankAs1")->trigger();
    QVERIFY(run.Idle());
    QVERIFY(Contains(run.Log(logExtraction), "New bank written  ->  " + saved));
    QCOMPARE(ReadBytes(run.BankPath()), BuildFsb4(run.Bank));
    TDecodeError error = TDecodeError::None;
    std::unique_ptr<TSoundBank> written = TSoundBank::OpenFile(saved, 0, error);
    QVERIFY(written != nullptr);
    QCOMPARE(written->SubSounds()[0].FrameCount, uint64_t{700});

    // Saved: the bank goes without a question, and the saved bank opens with the new sample.
    int asked = 0;
    run.Desk.UnsavedAsked = [&asked](const QString&) {
      ++asked;
      return TUnsavedAnswer::Cancel;
    };
    QVERIFY(run.Open(saved));
    QCOMPARE(asked, 0);
    QVERIFY(!run.Marked(0));
    // The replaced row showed what the saved bank holds.
    QCOMPARE(run.Sizes(0), (QStringList{"1,400", "700", ".015", "16.00", "699"}));
    QCOMPARE(run.SourceOf(0), Pcm16Bytes(run.Replacement));
    QCOMPARE(run.SourceOf(1), run.Bank.Samples[1].Data);
  }

  void Revert_GivesTheStoredAudioBack() {
    TEditRun run;
    run.StartWithBank();
    const QStringList stored = run.Sizes(1);
    run.Replace(1);
    QVERIFY(run.Marked(1));
    QVERIFY(run.Sizes(1) != stored);
    run.Select(run.RowOf(1));
    QVERIFY(run.Action("RevertSample1")->isEnabled());
    run.Action("RevertSample1")->trigger();
    QVERIFY(!run.Marked(1));
    QCOMPARE(run.Sizes(1), stored);
    QVERIFY(!run.Action("RevertSample1")->isEnabled());
    QCOMPARE(run.SourceOf(1), run.Bank.Samples[1].Data);
    QVERIFY(!Contains(run.Log(logSample), "Replaced by"));
    // Nothing left to save: closing asks nothing.
    int asked = 0;
    run.Desk.UnsavedAsked = [&asked](const QString&) {
      ++asked;
      return TUnsavedAnswer::Cancel;
    };
    run.Action("CloseFile1")->trigger();
    QCOMPARE(asked, 0);
    QCOMPARE(run.Model()->rowCount(), 0);
  }

  void Replace_EncryptedBankIsSavedEncrypted() {
    // The reader recovers the key; the saved bank is encrypted again with it.
    TEditRun run;
    run.Start();
    const std::string key = "Ostrakon-3";
    const std::string bank = run.Dir.File("secret.fsb");
    WriteBytes(bank, Encrypted(EffectsFsb5(), key, CipherVariant::Alternative));
    WriteBytes(run.WavePath(), Pcm16Wave(run.Replacement, 1, 44100));
    run.Desk.OpenFileAsked = [&run](QString& fileName) {
      fileName = QString::fromStdString(run.WavePath());
      return true;
    };
    QVERIFY(run.Open(bank));
    QVERIFY(run.App->Reader.Encrypted());
    const QStringList stored = run.Sizes(2);
    run.Replace(2);
    QVERIFY(run.Marked(2));
    QCOMPARE(run.SourceOf(2), Pcm16Bytes(run.Replacement));
    const QStringList replaced = run.Sizes(2);
    QVERIFY(replaced != stored);
    const std::string saved = run.Dir.File("saved.fsb");
    run.Desk.SaveFileAsked = [&saved](QString& fileName) {
      fileName = QString::fromStdString(saved);
      return true;
    };
    run.Action("SaveBankAs1")->trigger();
    QVERIFY(run.Idle());
    const Bytes written = ReadBytes(saved);
    QVERIFY(std::search(written.begin(), written.end(), "FSB5", "FSB5" + 4) == written.end());
    TDecodeError error = TDecodeError::None;
    std::unique_ptr<TSoundBank> reopened = TSoundBank::OpenFile(
        saved, kFirstBankInFile, error, {std::vector<uint8_t>(key.begin(), key.end())});
    QVERIFY(reopened != nullptr);
    QCOMPARE(reopened->SubSounds()[2].FrameCount, uint64_t{700});
    // The row showed what the saved bank holds.
    QVERIFY(run.Open(saved));
    QCOMPARE(run.Sizes(2), replaced);
  }

  void Replace_FailureSaysWhy() {
    TEditRun run;
    run.StartWithBank();
    run.ChosenAudio = run.Dir.File("notes.txt");
    WriteTextFile(run.ChosenAudio, "not audio at all");
    run.Replace(0);
    QVERIFY(!run.Marked(0));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Boxes.isEmpty(), kLongWait);
    QVERIFY2(run.Boxes.last().contains("Failed to replace sample 0"), qPrintable(run.Boxes.last()));
    QVERIFY(!run.Action("RevertSample1")->isEnabled());
  }

  // 2,000 frames for a sample of 100 pass 16 times its size: the replacement dialog says so
  // (Replace takes it); with the dialog turned off the question does: No leaves the sample, Yes
  // replaces it.
  void Replace_LargeSampleAskedFirst() {
    TEditRun run;
    run.StartWithBank();
    run.ChosenAudio = run.Dir.File("long.wav");
    WriteBytes(run.ChosenAudio, Pcm16Wave(RampPcm(2000, 1), 1, 44100));
    QStringList asked;
    bool answer = false;
    run.Desk.QuestionAsked = [&](const QString& text) {
      asked << text;
      return answer;
    };
    QStringList told;
    bool go = false;
    run.Desk.ReplacementAsked = [&](const QString& text, bool& again) {
      told << text;
      again = true;
      return go;
    };
    run.Replace(0);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains("Much larger: 4000 bytes"), qPrintable(told[0]));
    QVERIFY(!run.Marked(0));
    go = true;
    run.Replace(0);
    QVERIFY(run.Marked(0));
    QVERIFY(asked.isEmpty());
    QVERIFY(run.Action("RevertSample1")->isEnabled());
    run.Action("RevertSample1")->trigger();
    QVERIFY(!run.Marked(0));

    run.Replace(0);
    QCOMPARE(told.size(), 2);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains("4000 bytes") && asked[0].contains("16 times"), qPrintable(asked[0]));
    QVERIFY(!run.Marked(0));
    answer = true;
    run.Replace(0);
    QCOMPARE(asked.size(), 2);
    QVERIFY(run.Marked(0));
    QCOMPARE(run.Sizes(0)[1], QString("2,000"));
  }

  // Before encoding, the dialog says what the bank sample will become and what changes to fit;
  // Cancel leaves the sample alone, "Don't ask again" holds for the session.
  void Replace_DialogSaysWhatWillChange() {
    TEditRun run;
    run.Bank.Samples[0].LoopStart = 10;
    run.Bank.Samples[0].LoopEnd = 90;
    run.Bank.Samples[0].Mode |= 0x02;  // FSOUND_LOOP_NORMAL
    run.StartWithBank();
    // Stereo at 22050 Hz, 0.1 s: resampled, mixed down, longer, the loop kept inside.
    WriteBytes(run.WavePath(), Pcm16Wave(RampPcm(2205, 2), 2, 22050));
    QStringList asked;
    bool answer = false;
    bool dontAsk = false;
    run.Desk.ReplacementAsked = [&](const QString& text, bool& again) {
      asked << text;
      again = dontAsk;
      return answer;
    };
    run.Replace(0);
    QCOMPARE(asked.size(), 1);
    const QStringList lines = asked.front().split('\n');
    QCOMPARE(lines.mid(0, 10),
             (QStringList{"Replace sample 0 \"first\" with voice.wav?", "",
                          "The file:  WAV (Microsoft), 22050 Hz, stereo, 0.100 s",
                          "The sample now:  PCM, 44100 Hz, mono, 0.002 s",
                          "The sample becomes:  PCM, 44100 Hz, mono, 0.100 s", "",
                          "Changes made to fit:",
                          QString::fromUtf8("  \u2022 Resampled from 22050 Hz to 44100 Hz"),
                          QString::fromUtf8("  \u2022 Mixed down from 2 channels (stereo) to 1 "
                                            "channel (mono)"),
                          QString::fromUtf8("  \u2022 Length changed from 0.002 s to 0.100 s")}));
    QCOMPARE(lines.mid(10),
             (QStringList{QString::fromUtf8("  \u2022 Loop kept: 10 - 90"),
                          QString::fromUtf8("  \u2022 Much larger: 8820 bytes as 16-bit audio, "
                                            "against 200 of the sample it replaces")}));
    // Cancelled: nothing replaced.
    QVERIFY(!run.Marked(0));
    QVERIFY(!Contains(run.Log(logExtraction), "Sample 0 replaced"));

    // Replace, told the size, takes the large sample without another question; with no more
    // dialogs this session, the question about a large sample comes back.
    int large = 0;
    run.Desk.QuestionAsked = [&large](const QString&) { return ++large, true; };
    answer = true;
    dontAsk = true;
    run.Replace(0);
    QVERIFY(run.Marked(0));
    QCOMPARE(large, 0);
    run.Replace(1);
    QCOMPARE(asked.size(), 2);
    QCOMPARE(large, 1);
    QVERIFY(run.Marked(1));
    // The list, the details and the transport show the new audio.
    run.Select(run.RowOf(0));
    QCOMPARE(run.Sizes(0), (QStringList{"8,820", "4,410", ".100", "16.00", "90"}));
    QVERIFY(Contains(run.Log(logSample), "Duration: .100"));
    QVERIFY(Contains(run.Log(logSample), "Bitrate: 705.60 kbit/s"));
    QVERIFY(run.Transport()->TimeText().endsWith(" / 0:00.1"));
  }

  // The files of a folder named as the samples are extracted replace them; a file that is the
  // sample as extracted is left out, and one without a sample's name is ignored, said in the log
  // and the summary.
  void ReplaceFromFolder_MatchesExtractedNames() {
    TEditRun run;
    run.StartWithBank();
    const std::string edits = run.Dir.File("edits") + "/";
    std::filesystem::create_directory(edits);
    run.App->Settings.ExtractionPath = edits;
    run.List()->selectAll();
    run.Run("ExtractSelected1");
    QVERIFY(std::filesystem::exists(edits + "first.wav"));
    QVERIFY(std::filesystem::exists(edits + "second.wav"));
    WriteBytes(edits + "first.wav", Pcm16Wave(run.Replacement, 1, 44100));
    WriteBytes(edits + "extra.wav", Pcm16Wave(run.Replacement, 1, 44100));
    run.Desk.BrowseFolderAsked = [&edits](QString& folder) {
      folder = QString::fromStdString(edits);
      return true;
    };
    int asked = 0;
    run.Desk.ReplacementAsked = [&asked](const QString&, bool&) { return ++asked, false; };
    run.Boxes.clear();
    run.Run("ReplaceFromFolder1");
    QTRY_COMPARE(run.Boxes.size(), 1);
    QVERIFY(run.Marked(0));
    QVERIFY(!run.Marked(1));
    QCOMPARE(run.Sizes(0), (QStringList{"1,400", "700", ".015", "16.00", "699"}));
    // A batch asks nothing per file: the summary says it all.
    QCOMPARE(asked, 0);
    const QString box = run.Boxes.front();
    QVERIFY2(box.contains("1 sample(s) replaced from the folder."), qPrintable(box));
    QVERIFY(box.contains("1 file(s) are the samples as extracted"));
    QVERIFY(box.contains("1 file(s) were ignored"));
    const auto log = run.Log(logExtraction);
    QVERIFY(Contains(log, "Sample 0 replaced  <-  " + edits + "first.wav"));
    QVERIFY(Contains(log, "Unchanged  ->  second.wav"));
    QVERIFY(Contains(log, "Ignored  ->  " + edits + "extra.wav  (no sample of the bank has this name)"));
    QVERIFY(run.Form->isWindowModified());
  }

  void SaveBank_InPlaceKeepsTheOldBankOnce() {
    TEditRun run;
    run.StartWithBank();
    const Bytes original = BuildFsb4(run.Bank);
    QVERIFY(run.Form->windowTitle().startsWith("game.fsb[*] - Kovrin Harvane "));
    QVERIFY(!run.Form->isWindowModified());
    QVERIFY(!run.Action("SaveBank1")->isEnabled());
    run.Replace(0);
    QVERIFY(run.Form->isWindowModified());
    QVERIFY(run.Action("SaveBank1")->isEnabled());

    run.Action("SaveBank1")->trigger();
    QVERIFY(run.Idle());
    // The old bank as it was, the new one at its name, shown again with nothing pending.
    QCOMPARE(ReadBytes(run.BankPath() + ".bak"), original);
    TDecodeError error = TDecodeError::None;
    std::unique_ptr<TSoundBank> written = TSoundBank::OpenFile(run.BankPath(), 0, error);
    QVERIFY(written != nullptr);
    QCOMPARE(written->SubSounds()[0].FrameCount, uint64_t{700});
    QVERIFY(!run.Form->isWindowModified());
    QVERIFY(!run.Marked(0));
    QCOMPARE(run.Sizes(0), (QStringList{"1,400", "700", ".015", "16.00", "699"}));
    QCOMPARE(run.Form->panelText(0),
             QString("Saved game.fsb (1 sample(s) replaced); the old bank is kept as game.fsb.bak"));
    // The selected sample stays selected, its page showing the saved bank.
    QCOMPARE(run.TWindowRun::Bank()->firstSelectedSample(), 0);
    QVERIFY(!Contains(run.Log(logSample), "not saved yet"));
    QVERIFY(Contains(run.Log(logSample), "Duration: .015"));
    QVERIFY(!run.Action("SaveBank1")->isEnabled());

    // A second save leaves the backup that stands there alone.
    run.Replace(1);
    run.Action("SaveBank1")->trigger();
    QVERIFY(run.Idle());
    QCOMPARE(ReadBytes(run.BankPath() + ".bak"), original);
    written = TSoundBank::OpenFile(run.BankPath(), 0, error);
    QVERIFY(written != nullptr);
    QCOMPARE(written->SubSounds()[1].FrameCount, uint64_t{700});
    QCOMPARE(written->SubSounds()[0].FrameCount, uint64_t{700});
    QVERIFY(run.Form->panelText(0).endsWith("the backup made before stays as it was"));
    QVERIFY(run.Boxes.isEmpty());
  }

  // A bank the user may not write is left as it is, and so are the replacements, with a box that
  // says what to do instead.
  void SaveBank_ReadOnlyBankKeepsTheReplacements() {
    TEditRun run;
    run.StartWithBank();
    run.Replace(0);
    std::filesystem::permissions(run.BankPath(), std::filesystem::perms::owner_read |
                                                     std::filesystem::perms::group_read |
                                                     std::filesystem::perms::others_read);
    run.Boxes.clear();
    run.Action("SaveBank1")->trigger();
    QVERIFY(run.Idle());
    QCOMPARE(run.Boxes.size(), 1);
    QVERIFY2(run.Boxes.front().contains("could not be saved over") &&
                 run.Boxes.front().contains("Save Bank As..."),
             qPrintable(run.Boxes.front()));
    QCOMPARE(ReadBytes(run.BankPath()), BuildFsb4(run.Bank));
    QVERIFY(!std::filesystem::exists(run.BankPath() + ".bak"));
    QVERIFY(run.Marked(0));
    QVERIFY(run.Form->isWindowModified());
  }

  // A link, folder, pipe or another user's file at "<name>.bak" is no backup: the bank is not
  // saved over, and stays as it was with its replacements pending; what stands at the backup
  // name is left alone.
  void SaveBank_BackupNameThatIsNoFileKeepsTheBank() {
    for (const char* kind : {"link", "folder", "pipe", "foreign"}) {
      TEditRun run;
      run.StartWithBank();
      const std::string backup = run.BankPath() + ".bak";
      const std::string target = run.Dir.File("target");
      WriteBytes(target, Bytes{1, 2, 3});
      if (std::string(kind) == "link") std::filesystem::create_symlink(target, backup);
      if (std::string(kind) == "folder") std::filesystem::create_directory(backup);
      if (std::string(kind) == "pipe") QCOMPARE(::mkfifo(backup.c_str(), 0600), 0);
      if (std::string(kind) == "foreign") {
        std::filesystem::copy_file(target, backup);
        if (::chown(backup.c_str(), 65534, 65534) != 0) continue;  // not the superuser
      }
      run.Replace(0);
      run.Boxes.clear();
      run.Action("SaveBank1")->trigger();
      QVERIFY(run.Idle());
      QCOMPARE(ReadBytes(run.BankPath()), BuildFsb4(run.Bank));
      QCOMPARE(ReadBytes(target), (Bytes{1, 2, 3}));
      if (std::string(kind) == "foreign") QCOMPARE(ReadBytes(backup), (Bytes{1, 2, 3}));
      QCOMPARE(run.Boxes.size(), 1);
      QVERIFY2(run.Boxes.front().contains(QString::fromStdString(backup)), kind);
      QVERIFY(run.Marked(0));
    }
  }

  // A bank opened by a link: the new bank takes the link's name, the file it led to stays as it
  // was and is the backup, and a second save finds that backup in place.
  void SaveBank_ThroughALinkKeepsTheFileItLeadsTo() {
    TEditRun run;
    run.Start();
    const std::string real = run.Dir.File("real.fsb");
    const Bytes original = BuildFsb4(run.Bank);
    WriteBytes(real, original);
    std::filesystem::create_symlink(real, run.BankPath());
    WriteBytes(run.WavePath(), Pcm16Wave(run.Replacement, 1, 44100));
    QVERIFY(run.Open(run.BankPath()));
    run.Desk.OpenFileAsked = [&run](QString& fileName) {
      fileName = QString::fromStdString(run.WavePath());
      return true;
    };
    for (int32_t index : {0, 1}) {
      run.Replace(index);
      run.Action("SaveBank1")->trigger();
      QVERIFY(run.Idle());
      QVERIFY(run.Boxes.isEmpty());
      QVERIFY(!run.Marked(index));
      QCOMPARE(ReadBytes(real), original);
      QCOMPARE(ReadBytes(run.BankPath() + ".bak"), original);
      QVERIFY(!std::filesystem::is_symlink(run.BankPath()));
      QVERIFY(ReadBytes(run.BankPath()) != original);
    }
  }

  // Save As onto the audio file a sample was replaced with is refused: the edit stays.
  void SaveBankAs_OntoAnEditIsRefused() {
    TEditRun run;
    run.StartWithBank();
    run.Replace(0);
    const Bytes wave = ReadBytes(run.WavePath());
    run.Desk.SaveFileAsked = [&run](QString& fileName) {
      fileName = QString::fromStdString(run.WavePath());
      return true;
    };
    run.Boxes.clear();
    run.Action("SaveBankAs1")->trigger();
    QVERIFY(run.Idle());
    QCOMPARE(ReadBytes(run.WavePath()), wave);
    QVERIFY(Contains(run.Log(logExtraction), "the audio sample 0 was replaced with"));
    QVERIFY(run.Marked(0));
  }

  void SaveBankAs_OntoTheOpenFileSavesInPlace() {
    TEditRun run;
    run.StartWithBank();
    const Bytes original = BuildFsb4(run.Bank);
    run.Replace(0);
    QString suggested;
    run.Desk.SaveFileAsked = [&](QString& fileName) {
      suggested = fileName;
      fileName = QString::fromStdString(run.BankPath());
      return true;
    };
    run.Action("SaveBankAs1")->trigger();
    QVERIFY(run.Idle());
    QCOMPARE(suggested, QString::fromStdString(run.Dir.File("game (edited).fsb")));
    QVERIFY(run.Boxes.isEmpty());
    QCOMPARE(ReadBytes(run.BankPath() + ".bak"), original);
    QVERIFY(!run.Marked(0));
    QCOMPARE(run.Sizes(0), (QStringList{"1,400", "700", ".015", "16.00", "699"}));
    // The whole chain of extensions stays after the name.
    QCOMPARE(TBankEditing::suggestedSaveName("/games/fastgh3.fsb.xen"),
             QString("/games/fastgh3 (edited).fsb.xen"));
    QCOMPARE(TBankEditing::suggestedSaveName("/games/.hidden.fsb"),
             QString("/games/.hidden (edited).fsb"));
  }

  void SaveBankAs_ShowsTheNewFile() {
    TEditRun run;
    run.StartWithBank();
    run.Replace(0);
    const std::string saved = run.Dir.File("new.fsb");
    run.Desk.SaveFileAsked = [&saved](QString& fileName) {
      fileName = QString::fromStdString(saved);
      return true;
    };
    run.Action("SaveBankAs1")->trigger();
    QVERIFY(run.Idle());
    // The window goes on with the bank written, nothing pending, the bank read untouched.
    QCOMPARE(QString::fromStdString(run.App->Reader.FileName()), QString::fromStdString(saved));
    QVERIFY(run.Form->windowTitle().startsWith("new.fsb[*]"));
    QVERIFY(!run.Form->isWindowModified());
    QVERIFY(!run.Marked(0));
    QCOMPARE(ReadBytes(run.BankPath()), BuildFsb4(run.Bank));
    QVERIFY(!std::filesystem::exists(run.BankPath() + ".bak"));
    QCOMPARE(run.Form->panelText(0), QString("Saved new.fsb (1 sample(s) replaced)"));
  }

  // Save before Close File: the bank written is shown first, then closed.
  void SaveBeforeCloseFile_ClosesTheBankWritten() {
    TEditRun run;
    run.StartWithBank();
    run.Replace(0);
    const std::string saved = run.Dir.File("kept.fsb");
    run.Desk.SaveFileAsked = [&saved](QString& fileName) {
      fileName = QString::fromStdString(saved);
      return true;
    };
    run.Desk.UnsavedAsked = [](const QString&) { return TUnsavedAnswer::Save; };
    run.Action("CloseFile1")->trigger();
    QVERIFY(run.Idle());
    QVERIFY(std::filesystem::exists(saved));
    QCOMPARE(run.Model()->rowCount(), 0);
    QVERIFY(run.App->Reader.FileName().empty());
    QCOMPARE(run.Form->panelText(0), QString("File Closed"));
  }

  void Unsaved_AskedBeforeTheBankGoes() {
    TEditRun run;
    run.StartWithBank();
    run.Replace(0);
    QStringList asked;
    TUnsavedAnswer answer = TUnsavedAnswer::Cancel;
    run.Desk.UnsavedAsked = [&](const QString& text) {
      asked << text;
      return answer;
    };
    // Cancel keeps the bank, the window and the replacement.
    run.Action("CloseFile1")->trigger();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(run.Model()->rowCount(), 2);
    run.Form->requestOpenBank(run.BankPath());
    QVERIFY(run.Idle());
    QCOMPARE(asked.size(), 2);
    QVERIFY(run.Marked(0));
    run.Form->close();
    QCOMPARE(asked.size(), 3);
    QVERIFY(run.Form->isVisible());

    // Save: the window closes once the bank is written.
    const std::string saved = run.Dir.File("kept.fsb");
    run.Desk.SaveFileAsked = [&saved](QString& fileName) {
      fileName = QString::fromStdString(saved);
      return true;
    };
    answer = TUnsavedAnswer::Save;
    run.Form->close();
    QTRY_VERIFY_WITH_TIMEOUT(!run.Form->isVisible(), kLongWait);
    QVERIFY(std::filesystem::exists(saved));

    // Closing while a replacement is encoded waits for it, then asks about it.
    TEditRun busy;
    busy.StartWithBank();
    int busyAsked = 0;
    busy.Desk.UnsavedAsked = [&busyAsked](const QString&) {
      ++busyAsked;
      return TUnsavedAnswer::Discard;
    };
    busy.Select(busy.RowOf(0));
    busy.Action("ReplaceSample1")->trigger();
    busy.Form->close();
    QCOMPARE(busyAsked, 1);
    QVERIFY(!busy.Form->isVisible());

    // Discard: the bank goes as asked.
    TEditRun other;
    other.StartWithBank();
    other.Replace(1);
    int discarded = 0;
    other.Desk.UnsavedAsked = [&discarded](const QString&) {
      ++discarded;
      return TUnsavedAnswer::Discard;
    };
    other.Action("CloseFile1")->trigger();
    QCOMPARE(discarded, 1);
    QCOMPARE(other.Model()->rowCount(), 0);
    QVERIFY(!other.Action("SaveBankAs1")->isEnabled());
  }
};

QTEST_MAIN(TestBankEditing)
#include "BankEditingTest.moc"
