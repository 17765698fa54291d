// The sample player through a sink the test reads: the bytes played, stopping, switching samples,
// destroying while playing, format fall-back and failures.
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <cstring>

#include "tests/support/SyntheticPcmSource.h"
#include "window/audio/LoopedPcmSource.h"
#include "window/audio/SamplePlayer.h"

namespace {

std::vector<int16_t> SinePcm(uint64_t frames, uint32_t channels, uint32_t rate) {
  std::vector<int16_t> pcm(frames * channels);
  TSinePcmSource(frames, channels, rate, 440, 30000).Read(pcm.data(), frames);
  return pcm;
}

std::unique_ptr<TMemoryPcmSource> Constant(int16_t value, uint64_t frames) {
  return std::make_unique<TMemoryPcmSource>(std::vector<int16_t>(frames * 2, value), 2, 22050);
}

// Mono frames whose value is their own index, so that what was played shows where it came from.
std::unique_ptr<TMemoryPcmSource> Ramp(uint64_t frames, std::optional<TPcmLoop> loop) {
  std::vector<int16_t> pcm(frames);
  for (uint64_t f = 0; f < frames; ++f) pcm[f] = static_cast<int16_t>(f);
  auto source = std::make_unique<TMemoryPcmSource>(std::move(pcm), 1, 22050);
  source->SetLoop(loop);
  return source;
}

std::vector<int16_t> Values(const QByteArray& bytes) {
  std::vector<int16_t> values(static_cast<size_t>(bytes.size()) / 2);
  std::memcpy(values.data(), bytes.data(), values.size() * 2);
  return values;
}

// The frames a looping read gives: on from start, back to the loop's start after its end.
std::vector<int16_t> LoopedFrames(uint64_t start, TPcmLoop loop, size_t count) {
  std::vector<int16_t> frames;
  for (uint64_t f = start; frames.size() < count; f = f == loop.End ? loop.Start : f + 1)
    frames.push_back(static_cast<int16_t>(f));
  return frames;
}

struct TPlayerRig {
  TCaptureAudioOutput* sink = new TCaptureAudioOutput;
  TSamplePlayer player{std::unique_ptr<IAudioOutput>(sink)};
  QSignalSpy playing{&player, &TSamplePlayer::playing};
  QSignalSpy stopped{&player, &TSamplePlayer::stopped};
};

// A decoder that reports a layout no device can take.
struct TNoChannels : TMemoryPcmSource {
  using TMemoryPcmSource::TMemoryPcmSource;
  uint32_t Channels() const override { return 0; }
};

}  // namespace

class SamplePlayerTest : public QObject {
  Q_OBJECT
 private slots:
  void playsTheSourcePcm_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<qulonglong>("start");
    QTest::newRow("stereo from the start") << 2 << 0ull;
    QTest::newRow("stereo from a frame inside a piece") << 2 << 12345ull;
    QTest::newRow("mono from the last frame") << 1 << 66149ull;
  }
  void playsTheSourcePcm() {
    QFETCH(int, channels);
    QFETCH(qulonglong, start);
    const uint64_t frames = 66150;  // 1.5 s at 44100 Hz: many pieces
    const std::vector<int16_t> pcm = SinePcm(frames, channels, 44100);
    TPlayerRig rig;
    QVERIFY(rig.player.Play(std::make_unique<TMemoryPcmSource>(pcm, channels, 44100), start));
    QCOMPARE(rig.playing.count(), 1);
    QVERIFY(rig.player.Playing());
    QCOMPARE(rig.sink->Format().sampleRate(), 44100);
    QCOMPARE(rig.sink->Format().channelCount(), channels);
    QCOMPARE(rig.sink->Format().sampleFormat(), QAudioFormat::Int16);

    rig.sink->PullAll(3000);  // periods that cut frames in half
    const QByteArray expected(reinterpret_cast<const char*>(pcm.data() + start * channels),
                              static_cast<qsizetype>((frames - start) * channels * 2));
    QCOMPARE(rig.sink->Played().size(), expected.size());
    QVERIFY(rig.sink->Played() == expected);
    QTRY_COMPARE(rig.stopped.count(), 1);  // the end of the sample stops the player
    QVERIFY(!rig.player.Playing());
    QCOMPARE(rig.player.Position(), -1);
    QVERIFY(rig.player.LastError().isEmpty());
  }

  void positionFollowsWhatWasPlayed() {
    TPlayerRig rig;
    QVERIFY(rig.player.Play(Constant(1, 44100), 1000));
    QCOMPARE(rig.player.Position(), 1000);
    rig.sink->Pull(22050 * 4);  // one second of 22050 Hz stereo
    QCOMPARE(rig.player.Position(), 1000 + 22050);
  }

  // A back end that never reports the end: the player still stops once the output has made no
  // progress for a while after the sample's end.
  void endIsNoticedWithoutADrainedReport() {
    TPlayerRig rig;
    rig.sink->SetSignalsDrained(false);
    QVERIFY(rig.player.Play(Constant(9, 5000)));
    rig.sink->PullAll();
    QTRY_COMPARE(rig.stopped.count(), 1);
    QVERIFY(rig.player.LastError().isEmpty());
  }

  void stopTwiceEmitsStoppedOnce() {
    TPlayerRig rig;
    rig.player.Stop();  // nothing playing: nothing to say
    QVERIFY(rig.player.Play(Constant(7, 50000)));
    rig.sink->Pull(4096);
    rig.player.Stop();
    rig.player.Stop();
    QCOMPARE(rig.stopped.count(), 1);
    QVERIFY(!rig.sink->Started());
    QCOMPARE(rig.sink->Pull(4096), 0);  // the sink reads nothing more
  }

  // The second sample replaces the first: what the sink reads afterwards is the second sample
  // from its start, and a late end report of the first does not stop the second.
  void switchWhilePlaying() {
    TPlayerRig rig;
    QVERIFY(rig.player.Play(Constant(1000, 30000)));
    rig.sink->Pull(8192);
    QVERIFY(rig.player.Play(Constant(-2000, 20000)));
    QCOMPARE(rig.stopped.count(), 1);
    QCOMPARE(rig.playing.count(), 2);
    rig.sink->ClearPlayed();
    rig.sink->PullAll();
    const QByteArray played = rig.sink->Played();
    QCOMPARE(played.size(), 20000 * 2 * 2);
    std::vector<int16_t> values(played.size() / 2);
    std::memcpy(values.data(), played.data(), played.size());
    QVERIFY(std::all_of(values.begin(), values.end(), [](int16_t v) { return v == -2000; }));
    QTRY_COMPARE(rig.stopped.count(), 2);
  }

  void switchRightAfterTheEndIsNotStoppedByTheOldReport() {
    TPlayerRig rig;
    QVERIFY(rig.player.Play(Constant(1, 100)));
    rig.sink->PullAll();  // the end report is queued now
    QVERIFY(rig.player.Play(Constant(2, 50000)));
    QTest::qWait(20);
    QVERIFY(rig.player.Playing());
  }

  void destroyWhilePlaying() {
    auto* sink = new TCaptureAudioOutput;
    auto player = std::make_unique<TSamplePlayer>(std::unique_ptr<IAudioOutput>(sink));
    QSignalSpy stopped(player.get(), &TSamplePlayer::stopped);
    QVERIFY(player->Play(Constant(3, 100000)));
    sink->Pull(10000);
    player.reset();  // the sink goes with it; nothing is read from a freed source
    QCOMPARE(stopped.count(), 0);
    QTest::qWait(40);  // a queued report, if any, must find nobody
  }

  // A device that takes only 48 kHz stereo gets the 24 kHz mono sample at twice the frames,
  // each frame on both channels.
  void convertsForADeviceThatTakesAnotherFormat() {
    TPlayerRig rig;
    QAudioFormat only;
    only.setSampleRate(48000);
    only.setChannelCount(2);
    rig.sink->SetOnlyFormat(only);
    const std::vector<int16_t> pcm = SinePcm(24000, 1, 24000);
    QVERIFY(rig.player.Play(std::make_unique<TMemoryPcmSource>(pcm, 1, 24000)));
    QCOMPARE(rig.player.OutputFormat().sampleRate(), 48000);
    QCOMPARE(rig.player.OutputFormat().channelCount(), 2);
    rig.sink->PullAll();
    const QByteArray played = rig.sink->Played();
    std::vector<int16_t> values(played.size() / 2);
    std::memcpy(values.data(), played.data(), played.size());
    QVERIFY(std::abs(static_cast<long>(values.size() / 2) - 48000) <= 2);
    for (size_t f = 0; f + 1 < values.size() / 2; ++f) QCOMPARE(values[2 * f], values[2 * f + 1]);
    QCOMPARE(values[2 * 200], pcm[100]);  // even output frames land on input frames
  }

  void refusesWhatItCannotPlay_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<QString>("reason");
    QTest::newRow("start past the end") << 2 << 22050 << 5000ull << "past the sample's end";
    QTest::newRow("no channels") << 0 << 22050 << 0ull << "channel count";
    QTest::newRow("rate of zero") << 1 << 0 << 0ull << "sample rate";
  }
  void refusesWhatItCannotPlay() {
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(qulonglong, start);
    QFETCH(QString, reason);
    TPlayerRig rig;
    std::unique_ptr<IPcmSource> source;
    if (channels == 0)
      source = std::make_unique<TNoChannels>(std::vector<int16_t>(4000, 0), 1, rate);
    else
      source = std::make_unique<TMemoryPcmSource>(std::vector<int16_t>(4000 * channels, 0),
                                                  channels, rate);
    QVERIFY(!rig.player.Play(std::move(source), start));
    QVERIFY2(rig.player.LastError().contains(reason), qPrintable(rig.player.LastError()));
    QVERIFY(!rig.sink->Started());
    QCOMPARE(rig.playing.count(), 0);
  }

  void sourceFailingWhilePlayingStopsWithItsReason() {
    TPlayerRig rig;
    auto source = Constant(5, 40000);
    source->FailAfter(10000, "corrupt packet at frame 10000");
    QVERIFY(rig.player.Play(std::move(source)));
    rig.sink->PullAll();
    QCOMPARE(rig.sink->Played().size(), 10000 * 4);
    QTRY_COMPARE(rig.stopped.count(), 1);
    QCOMPARE(rig.player.LastError(), QStringLiteral("corrupt packet at frame 10000"));
  }

  // Reading a looped source in pieces of every size gives the loop over and over, whether the
  // loop is kept from its first pass, completed from a head read on the way to a start inside it
  // (then the wrap seeks nothing), or read again through a seek, and FrameAt names the frame each
  // one came from.
  void loopedSourceRepeatsTheLoop_data() {
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<qulonglong>("loopStart");
    QTest::addColumn<qulonglong>("loopEnd");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<bool>("head");  // the start is reached by SkipToStart, keeping the head
    QTest::addColumn<int>("seeks");  // of the inner source
    QTest::newRow("intro, then a kept loop") << 0ull << 1000ull << 2999ull << true << false << 0;
    QTest::newRow("start inside, kept from the second pass") << 2500ull << 1000ull << 2999ull
                                                             << true << false << 1;
    QTest::newRow("start inside, given its head") << 2500ull << 1000ull << 2999ull << true
                                                  << true << 0;
    QTest::newRow("start on the loop's last frame, given its head") << 2999ull << 1000ull
                                                                    << 2999ull << true << true << 0;
    QTest::newRow("loop too long to keep") << 0ull << 1000ull << 2999ull << false << false << 3;
    QTest::newRow("full-length loop") << 0ull << 0ull << 3999ull << true << false << 0;
    QTest::newRow("one-frame loop") << 10ull << 20ull << 20ull << true << false << 0;
  }
  void loopedSourceRepeatsTheLoop() {
    QFETCH(qulonglong, start);
    QFETCH(qulonglong, loopStart);
    QFETCH(qulonglong, loopEnd);
    QFETCH(bool, kept);
    QFETCH(bool, head);
    QFETCH(int, seeks);
    const TPcmLoop loop{loopStart, loopEnd};
    auto inner = Ramp(4000, loop);
    TMemoryPcmSource& ramp = *inner;
    std::vector<int16_t> loopHead;
    if (head) {
      std::atomic<bool> cancel{false};
      std::string error;
      QVERIFY(SkipToStart(*inner, start, true, cancel, loopHead, error));
      QCOMPARE(loopHead.size(), size_t(start - loopStart));
    } else {
      QVERIFY(inner->Seek(start));
    }
    const int seeksBefore = ramp.Seeks();
    TLoopedPcmSource looped(std::move(inner), loop, start, kept ? 1 << 20 : 1000);
    if (head) QVERIFY(looped.KeepHead(std::move(loopHead)));
    looped.SetLooping(true);
    const size_t count = 3 * (loopEnd - loopStart + 1) + (loopStart - std::min(start, loopStart)) + 7;
    std::vector<int16_t> read(count);
    size_t done = 0;
    for (size_t piece = 1; done < count; piece = piece * 3 % 1001 + 1)
      done += looped.Read(read.data() + done, std::min(piece, count - done));
    QVERIFY(read == LoopedFrames(start, loop, count));
    QCOMPARE(ramp.Seeks() - seeksBefore, seeks);
    for (size_t i = 0; i < count; i += 97) QCOMPARE(looped.FrameAt(i), uint64_t(read[i]));
  }

  // A head is kept only for a start after the loop's first frame and within the loop, of a loop
  // small enough to keep, and with looping asked for; either way the source then stands at the
  // start. A looped source takes only the head of its own start.
  void loopHeadOnlyForAStartInsideAKeepableLoop_data() {
    QTest::addColumn<qulonglong>("start");
    QTest::addColumn<qulonglong>("maxKeptBytes");
    QTest::addColumn<int>("headFrames");  // -1: none
    QTest::newRow("inside") << 1500ull << qulonglong(1 << 20) << 500;
    QTest::newRow("before the loop") << 500ull << qulonglong(1 << 20) << -1;
    QTest::newRow("on the loop's first frame") << 1000ull << qulonglong(1 << 20) << -1;
    QTest::newRow("past the loop") << 2500ull << qulonglong(1 << 20) << -1;
    QTest::newRow("loop too long to keep") << 1500ull << 1999ull << -1;
  }
  void loopHeadOnlyForAStartInsideAKeepableLoop() {
    QFETCH(qulonglong, start);
    QFETCH(qulonglong, maxKeptBytes);
    QFETCH(int, headFrames);
    const TPcmLoop loop{1000, 1999};
    const std::optional<uint64_t> headStart =
        TLoopedPcmSource::HeadStart(*Ramp(3000, loop), start, maxKeptBytes);
    QCOMPARE(headStart.has_value(), headFrames >= 0);
    if (headStart) QCOMPARE(*headStart, start - headFrames);
    if (maxKeptBytes == 1 << 20) {  // SkipToStart keeps what the default limit allows
      for (bool keepLoopHead : {true, false}) {
        auto inner = Ramp(3000, loop);
        std::atomic<bool> cancel{false};
        std::vector<int16_t> head;
        std::string error;
        QVERIFY(SkipToStart(*inner, start, keepLoopHead, cancel, head, error));
        const size_t kept = keepLoopHead ? size_t(std::max(headFrames, 0)) : 0;
        QVERIFY(head == LoopedFrames(start - kept, loop, kept));
        int16_t next = 0;
        QCOMPARE(inner->Read(&next, 1), size_t(1));
        QCOMPARE(next, int16_t(start));
        QCOMPARE(inner->Seeks(), 0);
      }
    }
    TLoopedPcmSource looped(Ramp(3000, loop), loop, start);
    QCOMPARE(looped.KeepHead(std::vector<int16_t>(headFrames >= 0 ? headFrames : 7)),
             headFrames >= 0);
    TLoopedPcmSource wrongSize(Ramp(3000, loop), loop, 1500);
    QVERIFY(!wrongSize.KeepHead(std::vector<int16_t>(499)));
  }

  // The way to a start stops when asked to and says when the sample ends first.
  void skipToStartStopsOnCancelOrAnEarlyEnd() {
    std::vector<int16_t> head;
    std::string error;
    std::atomic<bool> cancel{true};
    QVERIFY(!SkipToStart(*Ramp(3000, TPcmLoop{1000, 1999}), 1500, true, cancel, head, error));
    QVERIFY(error.empty());
    QVERIFY(head.empty());
    cancel = false;
    auto cut = Ramp(3000, TPcmLoop{1000, 1999});
    cut->FailAfter(1200, "bad packet");
    QVERIFY(!SkipToStart(*cut, 1500, true, cancel, head, error));
    QCOMPARE(error, std::string("bad packet"));
    QVERIFY(head.empty());
    QVERIFY(!SkipToStart(*Ramp(3000, std::nullopt), 3000, true, cancel, head, error));
    QCOMPARE(error, std::string("the sample ends before frame 3000"));
  }

  // Looping turned off in the middle of a pass plays on to the sample's end; turned on again
  // after the loop's end it has nothing left to repeat.
  void loopedSourceFollowsLoopingTurnedOffAndOn() {
    const TPcmLoop loop{100, 199};
    auto inner = Ramp(300, loop);
    TLoopedPcmSource looped(std::move(inner), loop, 0);
    looped.SetLooping(true);
    std::vector<int16_t> read(1000);
    QCOMPARE(looped.Read(read.data(), 250), size_t(250));  // 0..199, then 100..149
    looped.SetLooping(false);
    QCOMPARE(looped.Read(read.data() + 250, 100), size_t(100));  // 150..249
    looped.SetLooping(true);
    QCOMPARE(looped.Read(read.data() + 350, 1000 - 350), size_t(50));  // 250..299, the end
    std::vector<int16_t> expected = LoopedFrames(0, loop, 250);
    for (int f = 150; f < 300; ++f) expected.push_back(static_cast<int16_t>(f));
    read.resize(400);
    QVERIFY(read == expected);
    QCOMPARE(looped.FrameAt(220), uint64_t(120));
    QCOMPARE(looped.FrameAt(260), uint64_t(160));
    QCOMPARE(looped.FrameAt(390), uint64_t(290));
  }

  // Through the player: with looping on, the sink keeps getting the loop after the sample's
  // length and the play head follows it back; stopping ends it.
  void playLoopedRepeatsUntilStopped() {
    TPlayerRig rig;
    rig.player.SetLooping(true);
    const TPcmLoop loop{1000, 1999};
    QVERIFY(rig.player.Play(Ramp(3000, loop)));
    QCOMPARE(rig.player.PlayingLoop(), std::optional<TPcmLoop>(loop));
    rig.sink->Pull(4410 * 2);  // 0.2 s: 0..1999, 1000..1999, 1000..1409
    QCOMPARE(rig.player.Position(), 1410);
    rig.sink->Pull(10000 * 2);
    QVERIFY(Values(rig.sink->Played()) == LoopedFrames(0, loop, 14410));
    QVERIFY(rig.player.Playing());
    QCOMPARE(rig.stopped.count(), 0);
    rig.player.Stop();
    QCOMPARE(rig.stopped.count(), 1);
    QVERIFY(rig.player.LastError().isEmpty());
  }

  // With looping off a loop changes nothing, a full-length one included; turned off while
  // playing, the sample plays on from where it is to its end.
  void loopChangesNothingWhileLoopingIsOff() {
    TPlayerRig rig;
    QVERIFY(rig.player.Play(Ramp(3000, TPcmLoop{0, 2999})));
    rig.sink->PullAll();
    QVERIFY(Values(rig.sink->Played()) == LoopedFrames(0, TPcmLoop{0, 5000}, 3000));
    QTRY_COMPARE(rig.stopped.count(), 1);

    rig.sink->ClearPlayed();
    rig.player.SetLooping(true);
    QVERIFY(rig.player.Play(Ramp(3000, TPcmLoop{1000, 1999})));
    rig.sink->Pull(2500 * 2);
    rig.player.SetLooping(false);
    rig.sink->PullAll();
    // What the device read ahead before the change still loops; then the sample runs on.
    const std::vector<int16_t> played = Values(rig.sink->Played());
    size_t tail = played.size() - 1;
    while (tail > 0 && played[tail - 1] == played[tail] - 1) --tail;
    QCOMPARE(played.back(), int16_t(2999));
    QVERIFY(tail >= 2500);
    QVERIFY(std::vector<int16_t>(played.begin(), played.begin() + tail) ==
            LoopedFrames(0, TPcmLoop{1000, 1999}, tail));
    QTRY_COMPARE(rig.stopped.count(), 2);
  }

  void noOutputDeviceSaysWhy() {
    TPlayerRig rig;
    rig.sink->SetUnavailable("No audio output device found");
    QVERIFY(!rig.player.Available());
    QCOMPARE(rig.player.UnavailableReason(), QStringLiteral("No audio output device found"));
    QVERIFY(!rig.player.Play(Constant(1, 100)));
    QCOMPARE(rig.player.LastError(), QStringLiteral("No audio output device found"));
  }

  // The real output answers at once on a machine without sound, and its answer matches Qt's.
  void desktopOutputReportsItsDevice() {
    TSamplePlayer player;
    const bool device = !QMediaDevices::defaultAudioOutput().isNull();
    QCOMPARE(player.Available(), device);
    QCOMPARE(player.UnavailableReason().isEmpty(), device);
  }
};

QTEST_MAIN(SamplePlayerTest)
#include "SamplePlayerTest.moc"
