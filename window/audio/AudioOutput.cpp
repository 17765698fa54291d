// The desktop audio output and the capturing sink.
#include "window/audio/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

namespace {

constexpr qint64 kBufferUSecs = 200000;

QString SinkErrorText(QAudio::Error error) {
  switch (error) {
    case QAudio::NoError:
      return {};
    case QAudio::OpenError:
      return QStringLiteral("The audio device could not be opened");
    case QAudio::IOError:
      return QStringLiteral("Writing to the audio device failed");
    case QAudio::UnderrunError:
      return QStringLiteral("The audio device ran out of data");
    case QAudio::FatalError:
      return QStringLiteral("The audio device stopped with an error");
  }
  return QStringLiteral("Audio device error %1").arg(static_cast<int>(error));
}

QAudioFormat Int16Format(int rate, int channels) {
  QAudioFormat format;
  format.setSampleRate(rate);
  format.setChannelCount(channels);
  format.setSampleFormat(QAudioFormat::Int16);
  return format;
}

}  // namespace

// ---- TQtAudioOutput ----

TQtAudioOutput::TQtAudioOutput(QObject* parent) : IAudioOutput(parent) {}

TQtAudioOutput::~TQtAudioOutput() { Stop(); }

bool TQtAudioOutput::Available(QString* reason) const {
  if (!QMediaDevices::defaultAudioOutput().isNull()) return true;
  if (reason) *reason = QStringLiteral("No audio output device found: playback is not available");
  return false;
}

QAudioFormat TQtAudioOutput::Negotiate(const QAudioFormat& wanted) const {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return {};
  if (device.isFormatSupported(wanted)) return wanted;
  // Keep 16-bit and fall back to the device's own rate and channel count.
  const QAudioFormat preferred = device.preferredFormat();
  const QAudioFormat fallback = Int16Format(preferred.sampleRate(), preferred.channelCount());
  if (device.isFormatSupported(fallback)) return fallback;
  return {};
}

bool TQtAudioOutput::Start(QIODevice* device, const QAudioFormat& format, QString* error) {
  Stop();
  const QAudioDevice out = QMediaDevices::defaultAudioOutput();
  if (out.isNull()) {
    if (error) *error = QStringLiteral("No audio output device found");
    return false;
  }
  sink_ = std::make_unique<QAudioSink>(out, format);
  // A short buffer: Stop() and a switch are heard at once, and the play head (which follows what
  // was handed to the device) runs at most this far ahead of the sound.
  sink_->setBufferSize(format.bytesForDuration(kBufferUSecs));
  device_ = device;
  connect(sink_.get(), &QAudioSink::stateChanged, this, &TQtAudioOutput::SinkStateChanged);
  sink_->start(device);
  if (sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
    if (error) *error = SinkErrorText(sink_->error());
    Stop();
    return false;
  }
  return true;
}

void TQtAudioOutput::Stop() {
  if (!sink_) return;
  disconnect(sink_.get(), nullptr, this, nullptr);
  sink_->stop();
  sink_.reset();
  device_ = nullptr;
}

qint64 TQtAudioOutput::ProcessedUSecs() const { return sink_ ? sink_->processedUSecs() : 0; }

void TQtAudioOutput::SinkStateChanged() {
  if (!sink_) return;
  const QAudio::State state = sink_->state();
  if (state == QAudio::IdleState && device_ && device_->atEnd()) {
    emit drained();
  } else if (state == QAudio::StoppedState && sink_->error() != QAudio::NoError) {
    emit failed(SinkErrorText(sink_->error()));
  }
}

// ---- TCaptureAudioOutput ----

TCaptureAudioOutput::TCaptureAudioOutput(QObject* parent) : IAudioOutput(parent) {}

bool TCaptureAudioOutput::Available(QString* reason) const {
  if (unavailable_.isEmpty()) return true;
  if (reason) *reason = unavailable_;
  return false;
}

QAudioFormat TCaptureAudioOutput::Negotiate(const QAudioFormat& wanted) const {
  if (!only_) return wanted;
  return Int16Format(only_->sampleRate(), only_->channelCount());
}

bool TCaptureAudioOutput::Start(QIODevice* device, const QAudioFormat& format, QString* error) {
  if (!unavailable_.isEmpty()) {
    if (error) *error = unavailable_;
    return false;
  }
  device_ = device;
  format_ = format;
  playedSinceStart_ = 0;
  drainedSent_ = false;
  return true;
}

void TCaptureAudioOutput::Stop() { device_ = nullptr; }

qint64 TCaptureAudioOutput::ProcessedUSecs() const {
  const qint64 frameBytes = format_.bytesPerFrame();
  if (frameBytes <= 0 || format_.sampleRate() <= 0) return 0;
  return playedSinceStart_ / frameBytes * 1000000 / format_.sampleRate();
}

qint64 TCaptureAudioOutput::Pull(qint64 maxBytes) {
  if (!device_) return 0;
  const QByteArray bytes = device_->read(maxBytes);
  played_ += bytes;
  playedSinceStart_ += bytes.size();
  if (device_->atEnd() && !drainedSent_) {
    drainedSent_ = true;
    if (signalsDrained_) emit drained();
  }
  return bytes.size();
}

void TCaptureAudioOutput::PullAll(qint64 periodBytes) {
  while (device_ && !drainedSent_) Pull(periodBytes);
}
