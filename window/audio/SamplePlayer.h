// Plays one sample's PCM through an audio output, from any frame, reading the source in pieces
// as the output asks for them. One sample at a time: Play() while playing switches samples.
#pragma once

#include <QAudioFormat>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "window/audio/AudioOutput.h"
#include "window/audio/PcmSource.h"

class TLoopedPcmSource;
class TPcmPullDevice;

class TSamplePlayer : public QObject {
  Q_OBJECT
 public:
  // Plays through the desktop's default audio output.
  explicit TSamplePlayer(QObject* parent = nullptr);
  // Plays through `output` (a TCaptureAudioOutput in tests).
  explicit TSamplePlayer(std::unique_ptr<IAudioOutput> output, QObject* parent = nullptr);
  // Stops without emitting stopped(): the listeners may already be gone.
  ~TSamplePlayer() override;

  // False when there is nowhere to play to; UnavailableReason() then says why.
  bool Available() const;
  QString UnavailableReason() const;

  // Stops what plays, then plays `source` from `startFrame`. The source's own rate and channel
  // count are used as 16-bit; when the output does not take them, the PCM is converted to the
  // output's preferred rate and channels (linear resampling). False, with LastError(), when the
  // output is unavailable, the source unusable or the start frame past its end. A source that
  // states a loop repeats it while looping is on (see SetLooping). `loopHead`, for a start inside
  // the loop, holds the loop's frames before startFrame (SkipToStart keeps them), so that the
  // first wrap reads nothing again; without it, that wrap seeks the source back.
  bool Play(std::unique_ptr<IPcmSource> source, uint64_t startFrame = 0,
            std::vector<int16_t> loopHead = {});
  // With looping on, playback that reaches the end of the sample's loop goes on at the loop's
  // start until it is stopped; off, a loop changes nothing. Takes effect at once, also while
  // playing (turned off, the sample plays on to its end). Off at first.
  void SetLooping(bool on);
  bool Looping() const { return LoopingOn; }
  // The loop of the sample being played (none when stopped or when it has none).
  std::optional<TPcmLoop> PlayingLoop() const;
  // Stops playback; emits stopped() when something played. Safe to call at any time.
  void Stop();

  bool Playing() const { return Device != nullptr; }
  // The source frame being heard now, for a play head; -1 when stopped.
  int64_t Position() const;
  // Why the last Play() failed or playback broke off; empty after a clean run.
  QString LastError() const { return LastErrorText; }
  // The format the output runs in while playing.
  QAudioFormat OutputFormat() const { return OutFormat; }
  IAudioOutput& Output() { return *AudioOut; }
  // The rate and length of the source being played (0 when none has played yet).
  uint32_t SourceRate() const { return Rate; }
  uint64_t SourceFrames() const { return Frames; }

 signals:
  void playing();
  void stopped();
  // While playing, about every 30 ms.
  void positionChanged(qint64 frame);

 private:
  void OutputDrained();
  void Tick();
  void OutputFailed(const QString& reason);
  void StopPlayback(bool notify);

  std::unique_ptr<IAudioOutput> AudioOut;
  std::unique_ptr<IPcmSource> Source;
  TLoopedPcmSource* Looped = nullptr;  // Source, when the sample has a loop
  bool LoopingOn = false;
  std::unique_ptr<TPcmPullDevice> Device;
  QAudioFormat OutFormat;
  uint64_t StartFrame = 0;
  uint32_t Rate = 0;
  uint64_t Frames = 0;
  QString LastErrorText;
  QTimer PositionTimer;
  qint64 LastProcessed = -1;  // the output's progress at the last tick after the device ended
  int StalledTicks = 0;       // ticks since then without progress
};
