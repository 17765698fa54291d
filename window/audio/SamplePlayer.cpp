// The sample player: source -> pull device -> audio output.
#include "window/audio/SamplePlayer.h"

#include <algorithm>

#include "window/audio/internal/PcmPullDevice.h"

namespace {
constexpr int kTickMs = 30;
}

TSamplePlayer::TSamplePlayer(QObject* parent)
    : TSamplePlayer(std::make_unique<TQtAudioOutput>(), parent) {}

TSamplePlayer::TSamplePlayer(std::unique_ptr<IAudioOutput> output, QObject* parent)
    : QObject(parent), output_(std::move(output)) {
  // Queued: an output may report from inside its own read or state change, where stopping it
  // (and destroying the device it reads) must not happen.
  connect(output_.get(), &IAudioOutput::drained, this, &TSamplePlayer::OutputDrained,
          Qt::QueuedConnection);
  connect(output_.get(), &IAudioOutput::failed, this, &TSamplePlayer::OutputFailed,
          Qt::QueuedConnection);
  positionTimer_.setInterval(kTickMs);
  connect(&positionTimer_, &QTimer::timeout, this, &TSamplePlayer::Tick);
}

TSamplePlayer::~TSamplePlayer() { StopPlayback(false); }

bool TSamplePlayer::Available() const { return output_->Available(nullptr); }

QString TSamplePlayer::UnavailableReason() const {
  QString reason;
  output_->Available(&reason);
  return reason;
}

bool TSamplePlayer::Play(std::unique_ptr<IPcmSource> source, uint64_t startFrame) {
  Stop();
  lastError_.clear();
  QString reason;
  if (!output_->Available(&reason)) {
    lastError_ = reason;
    return false;
  }
  if (!source) {
    lastError_ = QStringLiteral("No sample to play");
    return false;
  }
  if (const std::string bad = CheckPcmLayout(*source); !bad.empty()) {
    lastError_ = QString::fromStdString(bad);
    return false;
  }
  if (startFrame >= source->Frames() && source->Frames() > 0) {
    lastError_ = QStringLiteral("Start frame %1 is past the sample's end (%2 frames)")
                     .arg(startFrame)
                     .arg(source->Frames());
    return false;
  }
  if (startFrame > 0 && !source->Seek(startFrame)) {
    lastError_ = QStringLiteral("Cannot start at frame %1: %2")
                     .arg(startFrame)
                     .arg(QString::fromStdString(source->Error()));
    return false;
  }

  QAudioFormat wanted;
  wanted.setSampleRate(static_cast<int>(source->Rate()));
  wanted.setChannelCount(static_cast<int>(source->Channels()));
  wanted.setSampleFormat(QAudioFormat::Int16);
  const QAudioFormat format = output_->Negotiate(wanted);
  if (!format.isValid() || format.sampleFormat() != QAudioFormat::Int16 ||
      format.channelCount() <= 0 || format.sampleRate() <= 0) {
    lastError_ = QStringLiteral(
                     "Unsupported format: the audio device takes neither %1 Hz with %2 "
                     "channels nor a 16-bit fall-back")
                     .arg(source->Rate())
                     .arg(source->Channels());
    return false;
  }

  const TPcmConverter converter(source->Channels(), source->Rate(),
                                static_cast<uint32_t>(format.channelCount()),
                                static_cast<uint32_t>(format.sampleRate()));
  auto device = std::make_unique<TPcmPullDevice>(*source, converter);
  if (!output_->Start(device.get(), format, &reason)) {
    lastError_ = reason;
    return false;
  }
  source_ = std::move(source);
  device_ = std::move(device);
  format_ = format;
  startFrame_ = startFrame;
  rate_ = source_->Rate();
  frames_ = source_->Frames();
  lastProcessed_ = -1;
  stalledTicks_ = 0;
  positionTimer_.start();
  emit playing();
  return true;
}

void TSamplePlayer::Stop() { StopPlayback(true); }

void TSamplePlayer::StopPlayback(bool notify) {
  if (!device_) return;
  positionTimer_.stop();
  output_->Stop();  // no read of the device after this
  device_.reset();
  source_.reset();
  format_ = QAudioFormat();
  if (notify) emit stopped();
}

int64_t TSamplePlayer::Position() const {
  if (!device_) return -1;
  const uint64_t played =
      static_cast<uint64_t>(std::max<qint64>(output_->ProcessedUSecs(), 0)) * rate_ / 1000000;
  uint64_t frame = startFrame_ + played;
  if (frames_ > 0) frame = std::min(frame, frames_ - 1);
  return static_cast<int64_t>(frame);
}

// Besides the play head, the end of playback is watched here too: an output that never reports
// drained() must not leave the player playing. Once the device has ended, an output that makes
// no progress for a second has played all it will. (Not sooner: a sink may count what it was
// handed rather than what was heard, and stopping it drops its buffer.)
void TSamplePlayer::Tick() {
  if (!Playing()) return;
  emit positionChanged(Position());
  if (!device_->atEnd()) return;
  const qint64 processed = output_->ProcessedUSecs();
  stalledTicks_ = processed == lastProcessed_ ? stalledTicks_ + 1 : 0;
  lastProcessed_ = processed;
  constexpr int kStallTicks = 1000 / kTickMs;
  if (stalledTicks_ >= kStallTicks) OutputDrained();
}

void TSamplePlayer::OutputDrained() {
  // A report of an earlier sample can arrive after a switch: only an ended device counts.
  if (!device_ || !device_->atEnd()) return;
  if (!device_->Error().empty()) lastError_ = QString::fromStdString(device_->Error());
  Stop();
}

void TSamplePlayer::OutputFailed(const QString& reason) {
  if (!device_) return;
  lastError_ = reason;
  Stop();
}
