// The "Sample" page of the main window: the play/stop row with the time and the waveform of the
// selected sample, the player, and the label beside the status panels that says why nothing
// plays. The log list joins below the waveform while this page shows.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window/DecodedPcmSource.h"
#include "window/WindowJob.h"

class QAction;
class IAudioOutput;
class TBankReader;
class TSamplePlayer;
class TSampleTransport;
class TWaveformView;

class TSoundPanel : public QSplitter {
  Q_OBJECT

 public:
  // Samples are found through reader, which outlives the panel; output is where sound goes; the
  // play/stop button triggers `play`, which the panel disables when there is no output.
  TSoundPanel(const TBankReader& reader, std::unique_ptr<IAudioOutput> output, QAction* play,
              QWidget* parent = nullptr);
  ~TSoundPanel() override;

  // The label that says why nothing can be played (no audio device, a sample that cannot be
  // decoded), made once in `parent` (the window's status bar); hidden when there is nothing to say.
  QLabel* createReasonLabel(QWidget* parent);

  bool available() const;
  bool playing() const;
  // True while a start from a later frame is being prepared.
  bool starting() const { return StartPending; }

  // Plays a sample from `startFrame`; false (the reason in the label) when it cannot. From a
  // later frame the sample is opened and skipped forward on a worker thread first (starting()
  // meanwhile); playing follows when that is done.
  bool play(int32_t index, uint64_t startFrame = 0);
  // Stops what plays and drops a start that is being prepared.
  void stop();
  // Stops what plays or is starting, else plays a sample from its start (-1: nothing).
  void toggle(int32_t index);
  // Shows the waveform and length of a sample; -1 for none.
  void showSample(int32_t index);
  // The selection now holds `single` (-1: none or several): its waveform shows, and a start
  // being prepared for another sample stops. True when another sample than `single` plays and
  // `single` should play instead; with no single sample what plays stops.
  bool followSelection(int32_t single);
  // With looping on, a sample with a loop repeats it until stopped (at once, also while
  // playing); off, a loop changes nothing.
  void setLooping(bool on);
  // Puts `widget` below the waveform.
  void showBelow(QWidget* widget);
  // Where a sample's audio comes from, taken by value for a source made on any thread.
  TSampleLocation sampleLocation(int32_t index) const;

  // Replaced samples: the new audio of a sample (empty for one that is not replaced), which is
  // shown and played instead of the stored audio.
  std::function<TReplacedAudio(int32_t index)> ReplacedAudio;
  // Opens a fresh source of a sample, on the window thread or a worker: OpenDecodedSample, or a
  // source that watches how it is read.
  std::function<std::unique_ptr<IPcmSource>(const TSampleLocation&, std::string& error)>
      OpenSample = OpenDecodedSample;

 signals:
  // A click in the waveform: play the selected sample from there.
  void playRequested(qint64 frame);

 private:
  bool startPlayback(int32_t index, std::unique_ptr<IPcmSource> source, uint64_t startFrame,
                     std::vector<int16_t> loopHead = {});
  void startPrepared(int32_t index, uint64_t startFrame, std::unique_ptr<IPcmSource> source,
                     std::vector<int16_t> loopHead, const std::string& error);
  void cancelPreparedStart();
  void playingStopped();
  void setReason(const QString& text, const QString& tip = QString());

  const TBankReader& Reader;
  QAction* PlayAction;
  TSamplePlayer* Player = nullptr;
  TWaveformView* Waveform = nullptr;
  // Above the waveform: play/stop and the position and length of the selected sample.
  TSampleTransport* Transport = nullptr;
  // Lives in the window's status bar, which may go first; null until made.
  QPointer<QLabel> Reason;
  int WaveHeight = 120;
  int32_t PlayingSample = -1;  // the sample index being played, -1 when none
  // A start from a later frame being prepared on StartJob; a newer request, a stop or the
  // panel's end stops it.
  TWindowJob StartJob;
  bool StartPending = false;
  int32_t PendingSample = -1;
};
