// The desktop audio output and the capturing sink.
#include "window/audio/AudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

namespace {

// Provides two sound outputs behind one interface: one plays through a QAudioSink, the other hands
// out bytes when pulled and keeps them. Start takes a borrowed source device and a format, which
// Negotiate can supply beforehand, and Stop lets go of the device. Both report the end of the
// source through drained; the sink's state changes can also lead to failed.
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
  // The switch has no default, so a value outside its cases ends here and is shown by number.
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

// Stop disconnects the sink first, so its shutdown cannot call back into an object being
// destroyed.
TQtAudioOutput::~TQtAudioOutput() { Stop(); }

bool TQtAudioOutput::Available(QString* reason) const {
  if (!QMediaDevices::defaultAudioOutput().isNull()) return true;
  if (reason) *reason = QStringLiteral("No audio output device found: playback is not available");
  return false;
}

// The result is the wanted format, a 16-bit fallback or an invalid format when neither is
// supported, so callers must check it.
QAudioFormat TQtAudioOutput::Negotiate(const QAudioFormat& wanted) const {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) return {};
  if (device.isFormatSupported(wanted)) return wanted;
  // Keep 16-bit and fall back to the device's own rate and channel count.
  const QAudioFormat preferred = device.preferredFormat();
  // If 22050 Hz mono is refused and the device prefers 48000 Hz stereo float, this tries 48000 Hz
  // stereo in 16 bits.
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
  // 200000 microseconds at 48000 Hz, stereo and 16 bits come to 38400 bytes. The size is set
  // before start(), as the sink ignores later changes.
  Sink = std::make_unique<QAudioSink>(out, format);
  // A short buffer: Stop() and a switch are heard at once, and the play head (which follows what
  // was handed to the device) runs at most this far ahead of the sound.
  Sink->setBufferSize(format.bytesForDuration(kBufferUSecs));
  Device = device;
  connect(Sink.get(), &QAudioSink::stateChanged, this, &TQtAudioOutput::SinkStateChanged);
  Sink->start(device);
  // An underrun only means the source had no data ready yet, so it does not fail the start.
  if (Sink->error() != QAudio::NoError && Sink->error() != QAudio::UnderrunError) {
    // The text is taken before Stop(), which destroys the sink.
    if (error) *error = SinkErrorText(Sink->error());
    Stop();
    return false;
  }
  return true;
}

void TQtAudioOutput::Stop() {
  if (!Sink) return;
  // Stopping the sink changes its state; disconnected first, a deliberate stop emits neither
  // drained nor failed.
  disconnect(Sink.get(), nullptr, this, nullptr);
  Sink->stop();
  Sink.reset();
  Device = nullptr;
}

qint64 TQtAudioOutput::ProcessedUSecs() const { return Sink ? Sink->processedUSecs() : 0; }

void TQtAudioOutput::SinkStateChanged() {
  if (!Sink) return;
  const QAudio::State state = Sink->state();
  // The sink also goes idle when data is merely late; atEnd() tells that from the real end.
  if (state == QAudio::IdleState && Device && Device->atEnd()) {
    emit drained();
  } else if (state == QAudio::StoppedState && Sink->error() != QAudio::NoError) {
    emit failed(SinkErrorText(Sink->error()));
  }
}

// ---- TCaptureAudioOutput ----

TCaptureAudioOutput::TCaptureAudioOutput(QObject* parent) : IAudioOutput(parent) {}

bool TCaptureAudioOutput::Available(QString* reason) const {
  if (Unavailable.isEmpty()) return true;
  if (reason) *reason = Unavailable;
  return false;
}

QAudioFormat TCaptureAudioOutput::Negotiate(const QAudioFormat& wanted) const {
  if (!OnlyFormat) return wanted;
  // Only the rate and channel count of OnlyFormat count; the samples are 16-bit regardless.
  return Int16Format(OnlyFormat->sampleRate(), OnlyFormat->channelCount());
}

bool TCaptureAudioOutput::Start(QIODevice* device, const QAudioFormat& format, QString* error) {
  if (!Unavailable.isEmpty()) {
    if (error) *error = Unavailable;
    return false;
  }
  Device = device;
  OutFormat = format;
  // Only the position restarts; PlayedBytes keeps collecting across starts.
  PlayedSinceStart = 0;
  DrainedSent = false;
  return true;
}

void TCaptureAudioOutput::Stop() { Device = nullptr; }

qint64 TCaptureAudioOutput::ProcessedUSecs() const {
  const qint64 frameBytes = OutFormat.bytesPerFrame();
  // Before the first Start the format may have no frame size or rate, and the division below would
  // be by zero.
  if (frameBytes <= 0 || OutFormat.sampleRate() <= 0) return 0;
  // Whole frames are counted first: 192000 bytes at 4 per frame are 48000 frames, at 48000 Hz
  // 1000000 microseconds.
  return PlayedSinceStart / frameBytes * 1000000 / OutFormat.sampleRate();
}

qint64 TCaptureAudioOutput::Pull(qint64 maxBytes) {
  if (!Device) return 0;
  const QByteArray bytes = Device->read(maxBytes);
  PlayedBytes += bytes;
  PlayedSinceStart += bytes.size();
  if (Device->atEnd() && !DrainedSent) {
    // Set even when SignalsDrained is off, because PullAll relies on it to end; drained goes out
    // at most once per start.
    DrainedSent = true;
    if (SignalsDrained) emit drained();
  }
  return bytes.size();
}

// Ends at the source's end, or earlier if a drained handler calls Stop and clears Device.
void TCaptureAudioOutput::PullAll(qint64 periodBytes) {
  while (Device && !DrainedSent) Pull(periodBytes);
}
