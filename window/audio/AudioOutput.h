// Where the player's PCM goes: the desktop's audio output through QAudioSink, or a sink whose
// bytes a test (or an export) reads. Both pull from a QIODevice that the player owns.
#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QAudioSink;
class QIODevice;

class IAudioOutput : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~IAudioOutput() override = default;

  // False, with the reason for the status bar, when there is nowhere to play to.
  virtual bool Available(QString* reason) const = 0;
  // The format the output would run for `wanted`: `wanted` itself when it takes that, else the
  // closest one it takes as 16-bit; an invalid format when it takes no 16-bit format at all.
  virtual QAudioFormat Negotiate(const QAudioFormat& wanted) const = 0;
  // Starts pulling from `device` in `format`; false with the reason when it cannot.
  virtual bool Start(QIODevice* device, const QAudioFormat& format, QString* error) = 0;
  // Stops pulling; no read of the device follows. Safe when not started.
  virtual void Stop() = 0;
  // Microseconds of audio played since Start.
  virtual qint64 ProcessedUSecs() const = 0;

 signals:
  // The device is at its end and everything read from it has been played.
  void drained();
  // The output broke off; the text says why.
  void failed(const QString& reason);
};

// The default audio device through QAudioSink in pull mode.
class TQtAudioOutput : public IAudioOutput {
  Q_OBJECT
 public:
  explicit TQtAudioOutput(QObject* parent = nullptr);
  ~TQtAudioOutput() override;

  bool Available(QString* reason) const override;
  QAudioFormat Negotiate(const QAudioFormat& wanted) const override;
  bool Start(QIODevice* device, const QAudioFormat& format, QString* error) override;
  void Stop() override;
  qint64 ProcessedUSecs() const override;

 private:
  void SinkStateChanged();

  std::unique_ptr<QAudioSink> Sink;
  QIODevice* Device = nullptr;
};

// A sink that plays nothing: Pull() reads the device as a sound card would and keeps the bytes.
// Tests use it in place of a sound card; a restricted format makes the player convert.
class TCaptureAudioOutput : public IAudioOutput {
  Q_OBJECT
 public:
  explicit TCaptureAudioOutput(QObject* parent = nullptr);

  // Only this rate and channel count are taken (16-bit); unset takes every format.
  void SetOnlyFormat(std::optional<QAudioFormat> format) { OnlyFormat = format; }
  // Whether Pull() signals drained() at the device's end (a sound card's back end may not).
  void SetSignalsDrained(bool on) { SignalsDrained = on; }
  // Makes Available() false with this reason; empty makes it available again.
  void SetUnavailable(const QString& reason) { Unavailable = reason; }

  bool Available(QString* reason) const override;
  QAudioFormat Negotiate(const QAudioFormat& wanted) const override;
  bool Start(QIODevice* device, const QAudioFormat& format, QString* error) override;
  void Stop() override;
  qint64 ProcessedUSecs() const override;

  // Reads up to `maxBytes` from the device, as one period of a sound card; returns the bytes
  // read. At the device's end it signals drained() (once).
  qint64 Pull(qint64 maxBytes);
  // Pulls until the device ends or the output is stopped.
  void PullAll(qint64 periodBytes = 4096);

  bool Started() const { return Device != nullptr; }
  const QAudioFormat& Format() const { return OutFormat; }
  const QByteArray& Played() const { return PlayedBytes; }
  void ClearPlayed() { PlayedBytes.clear(); }

 private:
  std::optional<QAudioFormat> OnlyFormat;
  QString Unavailable;
  QIODevice* Device = nullptr;
  QAudioFormat OutFormat;
  QByteArray PlayedBytes;
  qint64 PlayedSinceStart = 0;
  bool DrainedSent = false;
  bool SignalsDrained = true;
};
