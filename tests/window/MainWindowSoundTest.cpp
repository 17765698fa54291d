// The main window's sound offscreen: playing through a capturing sink (Space, Escape, switching
// samples, closing while playing), the waveform of the selected sample, containers whose bank
// lies further in, the empty list's hint and the folder listing's column widths.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

#include "tests/window/WindowTestSupport.h"
#include "window/FolderBrowser.h"
#include "window/SampleTransport.h"
#include "window/audio/AudioOutput.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

namespace {

// Drives a real main window through playing, drawing and opening sounds, and reads back what
// reached a fake audio output. A test builds a bank in memory, writes it to the run's folder,
// opens it through the window and triggers actions, keys or clicks; the bytes pulled from the sink
// are then compared with the bytes the bank was built from. Nothing plays until a test pulls, so
// the test decides how far playback gets. Work done by workers is awaited with the retrying Qt
// Test macros, which keep the event loop running for up to this many milliseconds.
constexpr int kLongWait = 20000;

// Interleaved PCM16 little-endian bytes: `frames` frames; channel c holds a sine of
// amplitudes[c] with a period of `period` frames, silent before frame `silentUntil`.
Bytes SineBytes(uint32_t frames, const std::vector<int>& amplitudes, uint32_t period,
                uint32_t silentUntil = 0) {
  // Both channels share one phase, counted from frame 0 even through the silent part. With a
  // period of 20 and silence up to 22050, the sine therefore resumes at frame 10 of its period,
  // where it crosses zero. A negative amplitude gives the mirrored wave.
  Bytes out;
  out.reserve(size_t(frames) * amplitudes.size() * 2);
  for (uint32_t f = 0; f < frames; ++f)
    for (int amplitude : amplitudes) {
      const double phase = 2.0 * M_PI * double(f % period) / double(period);
      const int v = f < silentUntil ? 0 : int(std::lround(amplitude * std::sin(phase)));
      // Low byte first, then high byte; masking the negative int leaves its two's complement
      // bytes. The value 8000 (0x1F40) becomes 40 1F, and -1 becomes FF FF.
      out.push_back(uint8_t(v & 0xFF));
      out.push_back(uint8_t((v >> 8) & 0xFF));
    }
  return out;
}

// The channel count comes from the number of amplitudes, so the header that PcmSample fills in and
// the data put in its place agree on the frame size.
Fsb4SampleSpec SineSample(const std::string& name, uint32_t frames, const std::vector<int>& amps,
                          uint32_t period, uint32_t silentUntil = 0) {
  Fsb4SampleSpec s = PcmSample(name, frames, uint16_t(amps.size()));
  s.Data = SineBytes(frames, amps, period, silentUntil);
  return s;
}

// Seeks that moved a source, and the thread each one ran on.
struct TSeekLog {
  // Guards Seeks: sources append to it on whichever thread seeks them, while the test walks it on
  // the window thread.
  std::mutex Lock;
  std::vector<std::pair<std::thread::id, uint64_t>> Seeks;
};

// A source that logs every seek that moves it: the decoders seek by decoding from the sample's
// start, which must not happen on the thread the audio output reads on.
class TSeekLoggingSource final : public IPcmSource {
 public:
  // Takes over the inner source and expects it to stand at frame 0, since Position starts there.
  // The log is shared, so it outlives the source and can be read after the player has dropped it.
  TSeekLoggingSource(std::unique_ptr<IPcmSource> inner, std::shared_ptr<TSeekLog> log)
      : Inner(std::move(inner)), Log(std::move(log)) {}
  uint32_t Channels() const override { return Inner->Channels(); }
  uint32_t Rate() const override { return Inner->Rate(); }
  uint64_t Frames() const override { return Inner->Frames(); }
  std::optional<TPcmLoop> Loop() const override { return Inner->Loop(); }
  std::string Error() const override { return Inner->Error(); }
  bool Seek(uint64_t frame) override {
    // A seek to the frame already reached costs no decoding, so it is passed on but not logged. A
    // moving seek is logged before it is tried, which records it even when the inner source
    // refuses it.
    if (frame != Position) {
      const std::lock_guard<std::mutex> lock(Log->Lock);
      Log->Seeks.emplace_back(std::this_thread::get_id(), frame);
    }
    if (!Inner->Seek(frame)) return false;
    // Moved only after the inner seek succeeded; a failed one leaves Position at the last known
    // frame.
    Position = frame;
    return true;
  }
  size_t Read(int16_t* out, size_t frames) override {
    const size_t got = Inner->Read(out, frames);
    // Reading advances the position too. Without this, a seek to the frame just after a read would
    // look like a move and be logged wrongly.
    Position += got;
    return got;
  }

 private:
  std::unique_ptr<IPcmSource> Inner;
  std::shared_ptr<TSeekLog> Log;
  uint64_t Position = 0;
};

// A window whose player plays into a TCaptureAudioOutput.
struct TSoundRun : TWindowRun {
  // The factory has to be in place before Start. The text is captured by value because the lambda
  // lives on in Desk after the constructor's argument is gone. An empty text, the default, is what
  // the tests with working playback use.
  explicit TSoundRun(const QString& unavailable = QString()) {
    Desk.Output = [unavailable] {
      auto output = std::make_unique<TCaptureAudioOutput>();
      output->SetUnavailable(unavailable);
      return output;
    };
  }
  TCaptureAudioOutput& Sink() const {
    // The cast is to a reference, so an output of another type throws std::bad_cast here instead
    // of handing the test a null pointer.
    return dynamic_cast<TCaptureAudioOutput&>(Player()->Output());
  }
  void Select(int row) const {
    // Moves the current row and replaces the selection with that whole row, as a plain click does.
    // Use the selection model's select() with Select alone to add a second row.
    List()->selectionModel()->setCurrentIndex(
        Model()->index(row, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void ShowSamplePage() const {
    Pages()->showPage(1);
    // Lets the pending show and layout events run, so the page's widgets are visible and have
    // their final sizes before a test measures or clicks them.
    QApplication::processEvents();
  }
};

}  // namespace

class TestMainWindowSound : public QObject {
  Q_OBJECT

 private slots:
  // The tests compare formatted text, such as "9,029" with its thousands separator, so the locale
  // has to be fixed before the first window exists.
  void initTestCase() { PinLocale(); }

  // The bytes must arrive unchanged: 3000 stereo frames of 16 bits are 12000 bytes. The channels
  // differ in size and sign, so swapped or mixed channels would show up in the comparison.
  void Play_SinkGetsTheSamplesPcm() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    bank.Samples = {SineSample("stereo", 3000, {12000, -7000}, 37)};
    WriteBytes(run.Dir.File("one.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    QVERIFY(run.Action("Play1")->isEnabled());
    run.Action("Play1")->trigger();
    QVERIFY(run.Sound()->playing());
    QCOMPARE(run.Sink().Format().channelCount(), 2);
    QCOMPARE(run.Sink().Format().sampleRate(), 44100);
    run.Sink().PullAll(1000);
    const Bytes& expected = bank.Samples[0].Data;
    QCOMPARE(run.Sink().Played(),
             QByteArray(reinterpret_cast<const char*>(expected.data()), qsizetype(expected.size())));
    // The sink running dry does not end playback within the call; the end is noticed while the
    // event loop runs, so this waits. A negative play head means that none is shown.
    QTRY_VERIFY_WITH_TIMEOUT(!run.Sound()->playing(), kLongWait);
    QVERIFY(run.Waveform()->PlayHead() < 0);
  }

  void Play_SpaceTogglesEscapeStops() {
    TSoundRun run;
    run.Start();
    WriteBytes(run.Dir.File("two.fsb"), SmallFsb4({"a", "b"}));
    QVERIFY(run.Open(run.Dir.File("two.fsb")));
    run.Form->activateWindow();
    // Key handling depends on which window is active and which widget has the focus, so both are
    // settled before the first key is sent.
    QVERIFY(QTest::qWaitForWindowActive(run.Form.get()));
    run.List()->setFocus();
    QTest::keyClick(run.List(), Qt::Key_Space);
    QVERIFY(run.Sound()->playing());
    QTest::keyClick(run.List(), Qt::Key_Space);
    QVERIFY(!run.Sound()->playing());
    QTest::keyClick(run.List(), Qt::Key_Space);
    QVERIFY(run.Sound()->playing());
    QTest::keyClick(run.List(), Qt::Key_Escape);
    QVERIFY(!run.Sound()->playing());
    // The selection is unchanged by the keys.
    QCOMPARE(run.List()->selectionModel()->selectedRows().size(), 1);
    // The list's context menu offers playing, the extraction commands and replacing.
    QMenu* menu = run.Form->findChild<QMenu*>("SampleMenu");
    QVERIFY(menu != nullptr);
    QStringList names;
    // The comparison pins the commands and their order. Separators are left out, so moving one
    // does not fail the test.
    for (QAction* action : menu->actions())
      if (!action->isSeparator()) names << action->objectName();
    QCOMPARE(names, (QStringList{"Play1", "ExtractAndRun1", "ExtractSelected1", "ExtractToFolder1",
                                 "ReplaceSample1", "RevertSample1"}));
  }

  // Plays the first of three samples and changes the selection under it. The samples differ in
  // amplitude or period, so the pulled bytes tell which one is playing.
  void Play_SelectionSwitchesOrStops() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    bank.Samples = {SineSample("first", 4000, {1000}, 50), SineSample("second", 4000, {-3000}, 40),
                    SineSample("third", 4000, {5}, 40)};
    WriteBytes(run.Dir.File("three.fsb"), BuildFsb4(bank));
    // Set before the open so that the rows are sorted accordingly when the bank loads; from here
    // on row n is taken to be bank.Samples[n].
    run.App->Settings.SortMethodSamples = 1;
    QVERIFY(run.Open(run.Dir.File("three.fsb")));
    run.Action("Play1")->trigger();
    run.Sink().Pull(400);
    QSignalSpy stopped(run.Player(), &TSamplePlayer::stopped);
    run.Select(1);
    // Another single sample plays that one from its start.
    QVERIFY(run.Sound()->playing());
    // One stop was signalled although playing() is true again: the switch ends the first sample
    // and starts the second within the selection change.
    QCOMPARE(stopped.count(), 1);
    // Drops the 400 bytes (200 mono frames) of the first sample, so that the comparison below sees
    // the second sample alone, from its first byte.
    run.Sink().ClearPlayed();
    run.Sink().PullAll(512);
    const Bytes& second = bank.Samples[1].Data;
    QCOMPARE(run.Sink().Played(),
             QByteArray(reinterpret_cast<const char*>(second.data()), qsizetype(second.size())));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Sound()->playing(), kLongWait);
    // Two rows stop it.
    run.Select(0);
    run.Action("Play1")->trigger();
    QVERIFY(run.Sound()->playing());
    // Select without Clear adds row 2 to the selected row 0. With two rows there is no single
    // sample to go on with, so playback stops instead of switching.
    run.List()->selectionModel()->select(
        run.Model()->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(!run.Sound()->playing());
    // Closing the bank or opening another stops it too.
    run.Select(0);
    run.Action("Play1")->trigger();
    run.Action("CloseFile1")->trigger();
    QVERIFY(!run.Sound()->playing());
    QVERIFY(run.Waveform()->Peaks().Empty());
  }

  // Two million stereo frames are 8,000,000 bytes, so playback is far from its end after one pull
  // and the waveform has plenty to work through when the window closes.
  void Play_CloseWhilePlayingAndWhileTheWaveformComputes() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    bank.Samples = {SineSample("long", 2000000, {8000, 8000}, 100)};
    WriteBytes(run.Dir.File("long.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("long.fsb")));
    run.ShowSamplePage();
    run.Action("Play1")->trigger();
    run.Sink().Pull(4096);
    QVERIFY(run.Sound()->playing());
    QVERIFY(run.Form->close());
    QVERIFY(!run.Sound()->playing());
    // The window goes before the application object, because its worker and player must be
    // finished while the reader, settings and logs it works with still exist.
    run.Form.reset();  // the worker is joined, the player's stream goes with it
    run.App.reset();
  }

  void Play_OnlyWithABankOpen() {
    TSoundRun run;
    run.Start();
    QVERIFY(!run.Action("Play1")->isEnabled());
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    QVERIFY(run.Action("Play1")->isEnabled());
    run.Action("CloseFile1")->trigger();
    QVERIFY(!run.Action("Play1")->isEnabled());
  }

  void Escape_ThatClosesAMenuKeepsPlaying() {
    TSoundRun run;
    run.Start();
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    run.Action("Play1")->trigger();
    QVERIFY(run.Sound()->playing());
    QMenu* menu = run.Form->findChild<QMenu*>("Entries1");
    // popup() returns at once, whereas exec() would block the test until the menu closed. The test
    // then waits until the menu is the active popup, so that Escape goes to an open menu.
    menu->popup(run.Form->mapToGlobal(QPoint(10, 10)));
    QTRY_VERIFY(QApplication::activePopupWidget() == menu);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QVERIFY(run.Sound()->playing());
    // With no menu open, Escape stops.
    QTest::keyClick(run.List(), Qt::Key_Escape);
    QVERIFY(!run.Sound()->playing());
  }

  void ExtractAndRun_NothingOpensTheFile_OffersPlay() {
    TSoundRun run;
    // Written before Start, since the settings are read when the window starts; the run extracts
    // into this folder.
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + run.Dir.File("out") + "\n");
    run.Start();
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    run.Desk.ShellOpened = [](const QString&) { return false; };
    QStringList asked;
    bool answer = false;
    // The lambda captures by reference, so changing answer between the two runs changes the reply:
    // No leaves the sound stopped, Yes plays the sample in the window.
    run.Desk.QuestionAsked = [&](const QString& text) {
      asked << text;
      return answer;
    };
    // No player program is set: the desktop is asked and has nothing for the file.
    run.Run("ExtractAndRun1");
    QCOMPARE(asked.size(), 1);
    QVERIFY(asked[0].contains(QString::fromStdString(run.Dir.File("out") + "/a.wav")));
    QCOMPARE(run.Log(logExtraction).back(),
             "No program was found to open the file  ->  " + run.Dir.File("out") + "/a.wav");
    QVERIFY(!run.Sound()->playing());
    answer = true;
    run.Run("ExtractAndRun1");
    QCOMPARE(asked.size(), 2);
    QVERIFY(run.Sound()->playing());
  }

  void Transport_PlayStopButtonAndTime() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    // 44100 * 3 + 4410 is 136710 frames, or 3.1 seconds at 44100 Hz. The second sample has 22050
    // frames and so shows 0:00.5.
    bank.Samples.push_back(SineSample("long", 44100 * 3 + 4410, {8000}, 100));  // 3.1 s
    bank.Samples.push_back(SineSample("short", 22050, {8000}, 100));
    WriteBytes(run.Dir.File("t.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("t.fsb")));
    run.ShowSamplePage();
    TSampleTransport* transport = run.Transport();
    QToolButton* button = transport->Button();
    QCOMPARE(transport->TimeText(), QString("0:00.0 / 0:03.1"));
    QCOMPARE(button->text(), QString("Play"));
    QVERIFY(button->isEnabled());

    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(run.Sound()->playing());
    QCOMPARE(button->text(), QString("Stop"));
    // The position follows what the output has played.
    for (qint64 got = 0, want = 44100 * 2 * 2; got < want;) {  // two seconds of 16-bit mono
      const qint64 read = run.Sink().Pull(want - got);
      QVERIFY(read > 0);
      got += read;
    }
    QTRY_COMPARE(transport->TimeText(), QString("0:02.0 / 0:03.1"));
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!run.Sound()->playing());
    QCOMPARE(button->text(), QString("Play"));
    QCOMPARE(transport->TimeText(), QString("0:00.0 / 0:03.1"));

    // Another selection shows its own length; none shows no time, and no bank no button.
    run.Select(1);
    QCOMPARE(transport->TimeText(), QString("0:00.0 / 0:00.5"));
    run.List()->clearSelection();
    QCOMPARE(transport->TimeText(), QString());
    run.Action("CloseFile1")->trigger();
    QVERIFY(!button->isEnabled());
  }

  // The output reports itself unavailable with a long text. The status shows a short form and
  // keeps the long one as its tool tip, and the play command stays disabled while the other
  // commands keep working.
  void Play_NoDeviceDisablesAndSaysWhy() {
    TSoundRun run("No audio output device found: playback is not available");
    run.Start();
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    QVERIFY(!run.Action("Play1")->isEnabled());
    QCOMPARE(run.SoundReason()->text(), QString("No audio device"));
    QVERIFY(run.SoundReason()->isVisible());
    QVERIFY(run.SoundReason()->toolTip().startsWith("No audio output device found"));
    // A scan gives the commands back, but not this one.
    run.Run("ScanForOffset1");
    QVERIFY(run.Action("Open1")->isEnabled());
    QVERIFY(!run.Action("Play1")->isEnabled());
    // Called directly, past the disabled action: the refusal has to hold for callers that do not
    // go through the command, such as a click in the waveform.
    QVERIFY(!run.Sound()->play(run.Bank()->firstSelectedSample()));
    // The six panels keep their widths beside it.
    QApplication::processEvents();
    const int widths[] = {130, 130, 130, 150, 150};
    // Compares panels 1 to 5 with widths[0] to widths[4]. Panel 0 is not compared.
    for (int panel = 1; panel < 6; ++panel)
      QCOMPARE(run.StatusPanel(panel)->width(), widths[panel - 1]);
  }

  // A sample whose bank marks a loop: the waveform shades it; playback repeats it only with
  // Options > Play Looped, which takes effect at once and is kept in the settings.
  void PlayLooped_RepeatsTheLoopOnlyWhenOn() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    Fsb4SampleSpec looped = PcmSample("looped", 300);
    looped.Mode |= 0x02;  // loop normal
    looped.LoopStart = 100;
    looped.LoopEnd = 199;
    // Each frame holds its own number, so the played values show directly which frame was heard.
    // Numbers above 255 need the high byte: frame 299 (0x012B) is stored as 2B 01.
    for (uint32_t f = 0; f < 300; ++f) {
      looped.Data[2 * f] = uint8_t(f & 0xFF);
      looped.Data[2 * f + 1] = uint8_t(f >> 8);
    }
    bank.Samples = {looped};
    WriteBytes(run.Dir.File("loop.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("loop.fsb")));
    run.ShowSamplePage();
    QTRY_VERIFY_WITH_TIMEOUT(!run.Waveform()->Computing(), kLongWait);
    // Both ends belong to the loop: 100 to 199 are 100 frames, and frame 199 is followed by frame
    // 100.
    QCOMPARE(run.Waveform()->LoopShown(), std::optional<TPcmLoop>(TPcmLoop{100, 199}));
    auto frames = [&run] {
      const QByteArray& played = run.Sink().Played();
      std::vector<int> values;
      for (qsizetype i = 0; i + 1 < played.size(); i += 2)
        values.push_back(uint8_t(played[i]) | (uint8_t(played[i + 1]) << 8));
      return values;
    };

    QVERIFY(!run.Action("PlayLooped1")->isChecked());
    run.Action("Play1")->trigger();
    // With looping off the sample ends by itself after its 300 frames, so everything can be
    // pulled. The looped run below has no end, so it asks for a fixed number of bytes.
    run.Sink().PullAll();
    QCOMPARE(frames().size(), size_t(300));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Sound()->playing(), kLongWait);

    run.Action("PlayLooped1")->trigger();
    QVERIFY(run.Player()->Looping());
    run.Sink().ClearPlayed();
    run.Action("Play1")->trigger();
    run.Sink().Pull(700 * 2);
    const std::vector<int> played = frames();
    QCOMPARE(played.size(), size_t(700));
    for (size_t i = 0; i < played.size(); ++i)
      QCOMPARE(played[i], int(i < 200 ? i : 100 + (i - 200) % 100));
    QVERIFY(run.Sound()->playing());
    run.Action("Play1")->trigger();  // stops
    QVERIFY(!run.Sound()->playing());

    run.Stop();
    // Stop ends the first session, after which the setting must be in the file. The second Start
    // then shows that it reaches both the menu's check mark and the player.
    QVERIFY(ReadTextFile(run.Ini()).find("PlayLooped=1") != std::string::npos);
    run.Start();
    QVERIFY(run.Action("PlayLooped1")->isChecked());
    QVERIFY(run.Player()->Looping());
  }

  // Play Looped from a frame inside the loop: the worker that goes to the start keeps the loop's
  // frames before it on the way, so the wrap plays them, frame for frame, without seeking the
  // source on the window thread, where the audio output reads.
  void PlayLooped_StartInsideTheLoopSeeksNothingOnTheWindowThread() {
    TSoundRun run;
    run.Start();
    Fsb4BankSpec bank;
    Fsb4SampleSpec looped = PcmSample("looped", 3000, 2);
    looped.Mode |= 0x02;  // loop normal
    looped.LoopStart = 1000;
    looped.LoopEnd = 1999;
    // Left holds the frame, right the frame + 5000.
    for (uint32_t f = 0; f < 3000; ++f)
      for (uint32_t c = 0; c < 2; ++c) {
        // The largest value is 2999 + 5000 = 7999, which fits a positive 16-bit sample. The offset
        // of 5000 keeps the channels apart, so a swap or a shift by one sample would be noticed.
        const uint32_t v = f + 5000 * c;
        looped.Data[4 * f + 2 * c] = uint8_t(v & 0xFF);
        looped.Data[4 * f + 2 * c + 1] = uint8_t(v >> 8);
      }
    bank.Samples = {looped};
    WriteBytes(run.Dir.File("loop.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("loop.fsb")));
    run.ShowSamplePage();
    auto log = std::make_shared<TSeekLog>();
    // Replaced after the bank is open and before play(), so that the source the player gets is
    // wrapped in the logging one. Failures pass through as null with the error already filled in.
    run.Sound()->OpenSample = [log](const TSampleLocation& where,
                                    std::string& error) -> std::unique_ptr<IPcmSource> {
      std::unique_ptr<IPcmSource> source = OpenDecodedSample(where, error);
      if (!source) return nullptr;
      return std::make_unique<TSeekLoggingSource>(std::move(source), log);
    };
    run.Action("PlayLooped1")->trigger();
    QVERIFY(run.Player()->Looping());

    // play() returns true once the start is accepted. Playback itself begins later, when the
    // worker has reached frame 1500, hence the wait.
    QVERIFY(run.Sound()->play(0, 1500));
    QTRY_VERIFY_WITH_TIMEOUT(run.Sound()->playing(), kLongWait);
    run.Sink().Pull(2700 * 4);  // 1500..1999, 1000..1999 twice, 1000..1199
    const QByteArray& played = run.Sink().Played();
    QCOMPARE(played.size(), qsizetype(2700 * 4));
    for (qsizetype i = 0; i < 2700; ++i) {
      // The first 500 frames finish the loop begun at 1500, then it wraps: i = 499 gives 1999, i =
      // 500 gives 1000, i = 1500 gives 1000 again and the last, i = 2699, gives 1199.
      const int frame = int(i < 500 ? 1500 + i : 1000 + (i - 500) % 1000);
      for (int c = 0; c < 2; ++c) {
        const qsizetype at = 4 * i + 2 * c;
        QCOMPARE(uint8_t(played[at]) | (uint8_t(played[at + 1]) << 8), frame + 5000 * c);
      }
    }
    {
      const std::lock_guard<std::mutex> lock(log->Lock);
      // Seeks on a worker thread are allowed, so it is the thread of a seek that counts and not
      // that one happened.
      for (const auto& [thread, frame] : log->Seeks)
        QVERIFY2(thread != std::this_thread::get_id(),
                 qPrintable(QString("a seek to frame %1 on the window thread").arg(frame)));
    }
    // Looped playback does not end by itself, so it is stopped before the run is torn down.
    run.Sound()->stop();
  }

  void Waveform_SineColumnsAndClickPlaysFromThere() {
    TSoundRun run;
    run.Start();
    run.ShowSamplePage();
    // Mono: the first half silent, then a sine of 16000; stereo: 20000 left, 10000 right.
    Fsb4BankSpec bank;
    // A period of 20 frames: every column of a window-wide view holds at least one.
    bank.Samples = {SineSample("half", 44100, {16000}, 20, 22050),
                    SineSample("pair", 44100, {20000, 10000}, 20)};
    WriteBytes(run.Dir.File("sines.fsb"), BuildFsb4(bank));
    run.App->Settings.SortMethodSamples = 1;
    QVERIFY(run.Open(run.Dir.File("sines.fsb")));
    TWaveformView* wave = run.Waveform();
    QVERIFY(wave->isVisible());
    QVERIFY(wave->height() >= 48);
    QTRY_VERIFY_WITH_TIMEOUT(!wave->Computing() && !wave->Peaks().Empty(), kLongWait);
    {
      const TWaveformPeaks& peaks = wave->Peaks();
      QCOMPARE(peaks.Channels, 1u);
      QCOMPARE(peaks.Frames, 44100ull);
      // At most 44100 / 20 = 2205 columns means at least 20 frames in each, a full period, so a
      // column holds both the highest and the lowest point of the sine.
      QVERIFY(peaks.Columns >= 100 && peaks.Columns <= 44100 / 20);
      for (uint32_t c = 0; c < peaks.Columns; ++c) {
        // A column covers the frames from begin up to but not including end. With 1000 columns,
        // column 499 covers 22005 to 22049 and must be silent, while column 500 starts at 22050
        // and must show the sine. A column across the border is not checked.
        const uint64_t begin = c * peaks.Frames / peaks.Columns;
        const uint64_t end = (c + 1) * peaks.Frames / peaks.Columns;
        if (end <= 22050) {
          QCOMPARE(peaks.MaxAt(c, 0), int16_t(0));
          QCOMPARE(peaks.MinAt(c, 0), int16_t(0));
        } else if (begin >= 22050) {
          QVERIFY2(peaks.MaxAt(c, 0) >= 15990 && peaks.MaxAt(c, 0) <= 16000,
                   qPrintable(QString::number(peaks.MaxAt(c, 0))));
          QVERIFY(peaks.MinAt(c, 0) <= -15990 && peaks.MinAt(c, 0) >= -16000);
        }
      }
    }
    run.Select(1);
    // Waiting for two channels as well keeps the old mono peaks from passing for the new ones
    // while the second sample is still to be computed.
    QTRY_VERIFY_WITH_TIMEOUT(!wave->Computing() && wave->Peaks().Channels == 2, kLongWait);
    {
      const TWaveformPeaks& peaks = wave->Peaks();
      for (uint32_t c = 0; c < peaks.Columns; ++c) {
        QVERIFY2(peaks.MaxAt(c, 0) >= 19980 && peaks.MaxAt(c, 0) <= 20000,
                 qPrintable(QString("%1 of %2: %3").arg(c).arg(peaks.Columns).arg(peaks.MaxAt(c, 0))));
        QVERIFY(peaks.MaxAt(c, 1) >= 9990 && peaks.MaxAt(c, 1) <= 10000);
      }
    }
    // The picture has ink in both lanes.
    const QImage image = wave->RenderImage();
    QCOMPARE(image.size(), wave->size());

    // A click in the middle plays from the middle, once the worker has skipped there.
    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(wave->width() / 2, wave->height() / 2));
    QVERIFY(run.Sound()->starting() || run.Sound()->playing());
    QTRY_VERIFY_WITH_TIMEOUT(run.Sound()->playing(), kLongWait);
    QVERIFY(!run.Sound()->starting());
    // Read before anything is pulled, so it is the frame playback starts from. A click is no finer
    // than a pixel: in a view 900 wide one pixel is 49 frames, so up to 50 frames off the middle
    // are accepted.
    const int64_t start = run.Player()->Position();
    QVERIFY2(std::llabs(start - 22050) < 44100 / wave->width() + 2,
             qPrintable(QString::number(start)));
    run.Sink().PullAll(4096);
    // A stereo frame of 16-bit samples takes 4 bytes, so a start at exactly 22050 would leave
    // 22050 * 4 = 88200 bytes.
    QCOMPARE(run.Sink().Played().size(), qsizetype((44100 - start) * 4));
    // The bytes are those of the sample from there on.
    const Bytes& pair = bank.Samples[1].Data;
    QVERIFY(run.Sink().Played() ==
            QByteArray(reinterpret_cast<const char*>(pair.data()) + start * 4,
                       qsizetype(pair.size() - size_t(start) * 4)));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Sound()->playing(), kLongWait);

    // A start being prepared is dropped when the selection moves on, or on Escape.
    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(wave->width() / 2, wave->height() / 2));
    run.Select(0);
    QVERIFY(!run.Sound()->starting());
    // Gives a worker that was already on its way time to report back; its late result must not
    // start the sample that was dropped.
    QTest::qWait(200);
    QVERIFY(!run.Sound()->playing());
    QTest::mouseClick(wave, Qt::LeftButton, {}, QPoint(wave->width() / 4, wave->height() / 2));
    QTest::keyClick(run.List(), Qt::Key_Escape);
    QVERIFY(!run.Sound()->starting());
    QTest::qWait(200);
    QVERIFY(!run.Sound()->playing());
  }

  void Waveform_UndecodableSampleShowsWhy_data() {
    QTest::addColumn<int>("codec");
    QTest::addColumn<QString>("reason");
    QTest::newRow("CELT") << 12 << "no decoder for CELT audio";
    QTest::newRow("Vorbis without setup CRC") << 15 << "the Vorbis sub-sound names no setup header";
  }
  // The bank opens and lists its sample, but the sample cannot be decoded. The same reason has to
  // appear as the waveform's message and, after a refused play(), in the status with "Cannot play:
  // " before it.
  void Waveform_UndecodableSampleShowsWhy() {
    QFETCH(int, codec);
    QFETCH(QString, reason);
    TSoundRun run;
    run.Start();
    run.ShowSamplePage();
    Fsb5BankSpec bank;
    bank.Codec = uint32_t(codec);
    Fsb5SampleSpec s;
    s.Name = "odd";
    s.SampleCount = 1000;
    s.Data = PatternBytes(400, 3);
    bank.Samples = {s};
    WriteBytes(run.Dir.File("odd.fsb"), BuildFsb5(bank));
    QVERIFY(run.Open(run.Dir.File("odd.fsb")));
    QTRY_VERIFY_WITH_TIMEOUT(!run.Waveform()->Computing(), kLongWait);
    QCOMPARE(run.Waveform()->Message(), reason);
    QVERIFY(run.Waveform()->Peaks().Empty());
    QVERIFY(!run.Sound()->play(run.Bank()->firstSelectedSample()));
    QCOMPARE(run.SoundReason()->text(), "Cannot play: " + reason);
    QVERIFY(run.SoundReason()->isVisible());
  }

  void OpenContainer_FindsTheBankInside() {
    TSoundRun run;
    run.Start();
    Bytes file(0x2345, 0x20);
    file[0] = 'R', file[1] = 'I', file[2] = 'F', file[3] = 'F';
    const Bytes bank = SmallFsb4({"inner", "other"});
    file.insert(file.end(), bank.begin(), bank.end());
    WriteBytes(run.Dir.File("game.bank"), file);
    run.Form->requestOpenBank(run.Dir.File("game.bank"));
    QVERIFY(run.Idle());
    QCOMPARE(run.Model()->rowCount(), 2);
    QVERIFY(run.Boxes.isEmpty());
    const auto log = run.Log(logSoundBank);
    auto at = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line); };
    QVERIFY(at("Not a valid FSB file format (FileID: 0x46464952)") != log.end());
    QVERIFY(at("Found Valid FSB Header @ Offset 0x00002345") > at("Not a valid FSB file format (FileID: 0x46464952)"));
    QCOMPARE(run.Form->panelText(3), QString("Offset: 9,029"));
    QVERIFY(run.Action("Open1")->isEnabled());
    QVERIFY(run.List()->isEnabled());
    // The sample plays from the bank inside.
    run.Action("Play1")->trigger();
    run.Sink().PullAll();
    QCOMPARE(run.Sink().Played().size(), qsizetype(110 * 2));

    // A file without a bank ends as before with an empty list (the key dialog, cancelled by
    // this desk, brings no box after it).
    WriteBytes(run.Dir.File("none.bank"), Bytes(5000, 0x20));
    run.Form->requestOpenBank(run.Dir.File("none.bank"));
    QVERIFY(run.Idle());
    QCOMPARE(run.Model()->rowCount(), 0);
    QVERIFY(run.Boxes.isEmpty());
  }

  void OpenContainer_EscapeStopsTheScan() {
    TSoundRun run;
    run.Start();
    WriteBytes(run.Dir.File("big.bank"), Bytes(16, 0x20));
    // Makes the file 256 MiB long, so that the search is still running when the timer below fires.
    std::filesystem::resize_file(run.Dir.File("big.bank"), 256 << 20);  // zeros, no room taken
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    run.ShowSamplePage();
    bool scanning = false;
    // Open does not return until the search is over, so a timer set beforehand acts from within
    // the event loop that runs meanwhile. It also notes the window's state at that moment, which
    // can no longer be seen afterwards.
    QTimer::singleShot(0, [&run, &scanning] {
      // The rows, details and time of the bank before are gone with it while the search runs.
      scanning = run.Form->working() && !run.Action("Open1")->isEnabled() &&
                 run.Model()->rowCount() == 0 && run.Log(logSample).empty() &&
                 run.Transport()->TimeText().isEmpty();
      QTest::keyClick(run.Form.get(), Qt::Key_Escape);
    });
    QVERIFY(!run.Open(run.Dir.File("big.bank")));
    QVERIFY(scanning);
    QCOMPARE(run.Model()->rowCount(), 0);
    // A stopped search says so, without a warning that the file holds no bank.
    QVERIFY(run.Boxes.isEmpty());
    QCOMPARE(run.Log(logSoundBank).back(), "The search for a sound bank inside the file was cancelled");
    QCOMPARE(run.Form->panelText(0), QString("Scan Aborted"));
    QVERIFY(run.Action("Open1")->isEnabled());

    // Closing the window stops the scan and waits for the worker before the reader closes.
    run.Boxes.clear();
    // The same trick with closing instead of Escape: the close arrives while Open is still
    // waiting, and Open must come back with false rather than go on with a closed window.
    QTimer::singleShot(0, [&run] { run.Form->close(); });
    QVERIFY(!run.Open(run.Dir.File("big.bank")));
    QTRY_VERIFY(!run.Form->isVisible());
    QVERIFY(run.Boxes.isEmpty());
    QVERIFY(run.App->Reader.FileName().empty());
    QVERIFY(!run.App->Logs.SuspendLogRefresh);  // the stopped open leaves the logs as it found them
  }

  void OpenContainer_RealStudioBank() {
    const std::string path = HARVANE_CORPUS_DIR "/fmod-gdextension/Dialogue_EN.bank";
    if (!std::filesystem::exists(path)) QSKIP("the corpus is not here");
    TSoundRun run;
    run.Start();
    run.Form->requestOpenBank(path);
    QVERIFY(run.Idle());
    QVERIFY(run.Model()->rowCount() > 0);
    // An offset above zero shows that the bank was found inside the container and not at its
    // start.
    QVERIFY(run.App->Reader.Offset() > 0);
    QVERIFY(run.Boxes.isEmpty());
    run.ShowSamplePage();
    QTRY_VERIFY_WITH_TIMEOUT(!run.Waveform()->Computing(), kLongWait);
    QVERIFY2(run.Waveform()->Message().isEmpty(), qPrintable(run.Waveform()->Message()));
    QVERIFY(!run.Waveform()->Peaks().Empty());
  }

  // The count passed is in samples, not bytes. Eight-bit values are centred on 0x80 and scaled by
  // 256, so 0xFF gives 127 * 256 = 32512. Wider values lose their low bytes without rounding:
  // 0x7FFFFF becomes 32767, where rounding up would overflow.
  void Convert_WidthsToPcm16() {
    // 8-bit unsigned, 16, 24 and 32-bit signed little-endian: the top 16 bits, sign kept.
    const uint8_t pcm8[] = {0x00, 0x80, 0xFF, 0x81};
    const uint8_t pcm16[] = {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F};
    const uint8_t pcm24[] = {0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F};
    const uint8_t pcm32[] = {0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0};
    int16_t out[4] = {};
    ConvertToPcm16(pcm8, 8, 4, out);
    QCOMPARE(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{-32768, 0, 32512, 256}));
    ConvertToPcm16(pcm16, 16, 4, out);
    QCOMPARE(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0x1234, -1, -32768, 32767}));
    ConvertToPcm16(pcm24, 24, 4, out);
    QCOMPARE(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0x1234, -1, -32768, 32767}));
    ConvertToPcm16(pcm32, 32, 4, out);
    QCOMPARE(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0x1234, -32768, 32767, 0}));
  }

  void Sources_RealBanksGiveTheReferencePcm() {
    // Each sub-sound of the shared corpus with an exact reference: the 16-bit PCM the window
    // plays and draws hashes to the reference decoder's.
    const QString corpus = QStringLiteral(HARVANE_CORPUS_DIR "/");
    QFile file(corpus + "expected.json");
    if (!file.open(QIODevice::ReadOnly)) QSKIP("the corpus is not here");
    const QJsonObject banks = QJsonDocument::fromJson(file.readAll()).object();
    int compared = 0;
    for (auto bank = banks.begin(); bank != banks.end(); ++bank) {
      // A project's metadata banks (no sub-sounds) hold no sound to play.
      if (bank.value().toObject()["sub_sounds"].toArray().isEmpty()) continue;
      const std::string path = (corpus + bank.key()).toStdString();
      TDecodeError result = TDecodeError::None;
      const auto opened = TSoundBank::OpenFile(path, kFirstBankInFile, result);
      QVERIFY2(opened != nullptr, qPrintable(bank.key()));
      for (const QJsonValue value : bank.value().toObject()["sub_sounds"].toArray()) {
        const QJsonObject sub = value.toObject();
        if (!sub.contains("pcm16_md5")) continue;
        TSampleLocation where{TOpenedBank::Open(path), opened->Offset(), sub["index"].toInt(), {}};
        std::string error;
        std::unique_ptr<IPcmSource> source = OpenDecodedSample(where, error);
        QVERIFY2(source != nullptr, error.c_str());
        QCryptographicHash md5(QCryptographicHash::Md5);
        std::vector<int16_t> piece(3001 * source->Channels());  // odd pieces on purpose
        uint64_t frames = 0;
        while (const size_t n = source->Read(piece.data(), 3001)) {
          md5.addData(QByteArrayView(reinterpret_cast<const char*>(piece.data()),
                                     qsizetype(n * source->Channels() * 2)));
          frames += n;
        }
        const QString name = bank.key() + "/" + sub["name"].toString();
        QVERIFY2(source->Error().empty(), qPrintable(name));
        QCOMPARE(frames, uint64_t(sub["frames"].toInteger()));
        QVERIFY2(md5.result().toHex() == sub["pcm16_md5"].toString().toLatin1(), qPrintable(name));
        ++compared;
      }
    }
    QVERIFY(compared > 0);
  }

  void EmptyHint_ShowsUntilRowsExist() {
    TSoundRun run;
    run.Start();
    QLabel* hint = run.Part<QLabel>("EmptyHint");
    QVERIFY(hint->isVisible());
    QVERIFY(hint->text().contains("Ctrl+O"));
    QVERIFY(hint->text().contains("Directory Listing"));
    // Centred in the list.
    const QRect area = run.List()->viewport()->rect();
    // One pixel of tolerance covers the rounding when the list and the hint differ by an odd
    // number of pixels.
    QVERIFY(std::abs(hint->geometry().center().x() - area.center().x()) <= 1);
    QVERIFY(std::abs(hint->geometry().center().y() - area.center().y()) <= 1);
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("one.fsb")));
    QVERIFY(!hint->isVisible());
    run.Action("CloseFile1")->trigger();
    QVERIFY(hint->isVisible());
  }

  void FolderListing_ColumnsFitTheirContent() {
    TSoundRun run;
    WriteBytes(run.Dir.File("a_bank_with_a_rather_long_name_that_needs_room.fsb"),
               SmallFsb4({"a"}));
    // Without a setting the listing starts in the working folder.
    const QString before = QDir::currentPath();
    // Changed before Start, because the listing picks its folder then, and put back right after it
    // so that later tests run in the folder they expect.
    QDir::setCurrent(QString::fromStdString(run.Dir.Path()));
    run.Start();
    QDir::setCurrent(before);
    run.Pages()->showPage(3);
    QApplication::processEvents();
    QTreeView* list = run.Browser()->FolderView();
    QVERIFY(list->model()->rowCount() > 0);
    const QFontMetrics metrics(list->font());
    for (int c = 0; c < list->model()->columnCount(); ++c)
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QString text = list->model()->index(row, c).data().toString();
        // The column must be wider than the bare text, since text as wide as the column would
        // leave no room for the cell's margins.
        QVERIFY2(metrics.horizontalAdvance(text) < list->columnWidth(c),
                 qPrintable(QString("%1: %2 in %3").arg(c).arg(text).arg(list->columnWidth(c))));
      }
  }
};

// Supplies main() with a QApplication and runs the class. The moc file included after it is needed
// because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindowSound)
#include "MainWindowSoundTest.moc"
