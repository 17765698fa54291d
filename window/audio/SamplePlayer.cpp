// The sample player: source -> pull device -> audio output.
#include "window/audio/SamplePlayer.h"

#include <algorithm>

#include "window/audio/LoopedPcmSource.h"
#include "window/audio/internal/PcmPullDevice.h"

namespace {
constexpr int kTickMs = 30;
}

TSamplePlayer::TSamplePlayer(QObject* parent)
    : TSamplePlayer(std::make_unique<TQtAudioOutput>(), parent) {}

TSamplePlayer::TSamplePlayer(std::unique_ptr<IAudioOutput> output, QObject* parent)
    : QObject(parent), AudioOut(std::move(output)) {
  // Queued: an output may report from inside its own read or state change, where stopping it
  // (and destroying the device it reads) must not happen.
  connect(AudioOut.get(), &IAudioOutput::drained, this, &TSamplePlayer::OutputDrained,
          Qt::QueuedConnection);
  connect(AudioOut.get(), &IAudioOutput::failed, this, &TSamplePlayer::OutputFailed,
          Qt::QueuedConnection);
  PositionTimer.setInterval(kTickMs);
  connect(&PositionTimer, &QTimer::timeout, this, &TSamplePlayer::Tick);
}

TSamplePlayer::~TSamplePlayer() { StopPlayback(false); }

bool TSamplePlayer::Available() const { return AudioOut->Available(nullptr); }

QString TSamplePlayer::UnavailableReason() const {
  QString reason;
  AudioOut->Available(&reason);
  return reason;
}

bool TSamplePlayer::Play(std::unique_ptr<IPcmSource> source, uint64_t startFrame,
                         std::vector<int16_t> loopHead) {
  Stop();
  LastErrorText.clear();
  QString reason;
  if (!AudioOut->Available(&reason)) {
    LastErrorText = reason;
    return false;
  }
  if (!source) {
    LastErrorText = QStringLiteral("No sample to play");
    return false;
  }
  if (const std::string bad = CheckPcmLayout(*source); !bad.empty()) {
    LastErrorText = QString::fromStdString(bad);
    return false;
  }
  if (startFrame >= source->Frames() && source->Frames() > 0) {
    LastErrorText = QStringLiteral("Start frame %1 is past the sample's end (%2 frames)")
                     .arg(startFrame)
                     .arg(source->Frames());
    return false;
  }
  if (startFrame > 0 && !source->Seek(startFrame)) {
    LastErrorText = QStringLiteral("Cannot start at frame %1: %2")
                     .arg(startFrame)
                     .arg(QString::fromStdString(source->Error()));
    return false;
  }

  QAudioFormat wanted;
  wanted.setSampleRate(static_cast<int>(source->Rate()));
  wanted.setChannelCount(static_cast<int>(source->Channels()));
  wanted.setSampleFormat(QAudioFormat::Int16);
  const QAudioFormat format = AudioOut->Negotiate(wanted);
  if (!format.isValid() || format.sampleFormat() != QAudioFormat::Int16 ||
      format.channelCount() <= 0 || format.sampleRate() <= 0) {
    LastErrorText = QStringLiteral(
                     "Unsupported format: the audio device takes neither %1 Hz with %2 "
                     "channels nor a 16-bit fall-back")
                     .arg(source->Rate())
                     .arg(source->Channels());
    return false;
  }

  // A sample with a loop is read through the looping source from its start frame on, so that
  // looping can be turned on and off while it plays.
  TLoopedPcmSource* looped = nullptr;
  if (const std::optional<TPcmLoop> loop = LoopWithin(source->Loop(), source->Frames())) {
    auto wrapper = std::make_unique<TLoopedPcmSource>(std::move(source), *loop, startFrame);
    wrapper->SetLooping(LoopingOn);
    // A head that does not fit this start is left out: the wrap then seeks as without one.
    if (!loopHead.empty()) wrapper->KeepHead(std::move(loopHead));
    looped = wrapper.get();
    source = std::move(wrapper);
  }

  const TPcmConverter converter(source->Channels(), source->Rate(),
                                static_cast<uint32_t>(format.channelCount()),
                                static_cast<uint32_t>(format.sampleRate()));
  auto device = std::make_unique<TPcmPullDevice>(*source, converter);
  if (!AudioOut->Start(device.get(), format, &reason)) {
    LastErrorText = reason;
    return false;
  }
  Source = std::move(source);
  Looped = looped;
  Device = std::move(device);
  OutFormat = format;
  StartFrame = startFrame;
  Rate = Source->Rate();
  Frames = Source->Frames();
  LastProcessed = -1;
  StalledTicks = 0;
  PositionTimer.start();
  emit playing();
  return true;
}

void TSamplePlayer::Stop() { StopPlayback(true); }

void TSamplePlayer::SetLooping(bool on) {
  LoopingOn = on;
  if (Looped != nullptr) Looped->SetLooping(on);
}

std::optional<TPcmLoop> TSamplePlayer::PlayingLoop() const {
  if (Looped == nullptr) return std::nullopt;
  return Looped->LoopRegion();
}

void TSamplePlayer::StopPlayback(bool notify) {
  if (!Device) return;
  PositionTimer.stop();
  AudioOut->Stop();  // no read of the device after this
  Device.reset();
  Looped = nullptr;
  Source.reset();
  OutFormat = QAudioFormat();
  if (notify) emit stopped();
}

int64_t TSamplePlayer::Position() const {
  if (!Device) return -1;
  const uint64_t played =
      static_cast<uint64_t>(std::max<qint64>(AudioOut->ProcessedUSecs(), 0)) * Rate / 1000000;
  uint64_t frame = Looped != nullptr ? Looped->FrameAt(played) : StartFrame + played;
  if (Frames > 0) frame = std::min(frame, Frames - 1);
  return static_cast<int64_t>(frame);
}

// Besides the play head, the end of playback is watched here too: an output that never reports
// drained() must not leave the player playing. Once the device has ended, an output that makes
// no progress for a second has played all it will. (Not sooner: a sink may count what it was
// handed rather than what was heard, and stopping it drops its buffer.)
void TSamplePlayer::Tick() {
  if (!Playing()) return;
  emit positionChanged(Position());
  if (!Device->atEnd()) return;
  const qint64 processed = AudioOut->ProcessedUSecs();
  StalledTicks = processed == LastProcessed ? StalledTicks + 1 : 0;
  LastProcessed = processed;
  constexpr int kStallTicks = 1000 / kTickMs;
  if (StalledTicks >= kStallTicks) OutputDrained();
}

void TSamplePlayer::OutputDrained() {
  // A report of an earlier sample can arrive after a switch: only an ended device counts.
  if (!Device || !Device->atEnd()) return;
  std::string error = Device->Error();
  // Going back to a loop's start can fail after more than the sample's length was read, where
  // the device no longer counts an error.
  if (error.empty() && Looped != nullptr) error = Looped->RewindError();
  if (!error.empty()) LastErrorText = QString::fromStdString(error);
  Stop();
}

void TSamplePlayer::OutputFailed(const QString& reason) {
  if (!Device) return;
  LastErrorText = reason;
  Stop();
}
