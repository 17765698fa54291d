/*
 * Keeps the waveform, the time row and the player in step for one sample at a time. A start at
 * frame 0 opens its source on the window thread and plays at once; a later frame goes through
 * StartJob first, and both ways meet in startPlayback on the window thread. StartPending and
 * PendingSample stand for a start still being prepared, PlayingSample for the sample the player
 * has accepted. The player reports back by signals: positions move the play head, and a stop
 * resets the display.
 */
#include "window/SoundPanel.h"

#include <QAction>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "reader/BankReader.h"
#include "window/SampleTransport.h"
#include "window/audio/LoopedPcmSource.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

TSoundPanel::TSoundPanel(const TBankReader& reader, std::unique_ptr<IAudioOutput> output,
                         QAction* play, QWidget* parent)
    : QSplitter(Qt::Vertical, parent), Reader(reader), PlayAction(play) {
  setObjectName("SampleSplitter");
  setChildrenCollapsible(false);
  setHandleWidth(3);
  // Above the details: the play/stop button with the time, and the waveform.
  auto* wavePane = new QWidget(this);
  wavePane->setObjectName("WavePane");
  auto* waveLayout = new QVBoxLayout(wavePane);
  waveLayout->setContentsMargins(0, 0, 0, 0);
  waveLayout->setSpacing(0);
  Transport = new TSampleTransport(PlayAction, wavePane);
  Transport->setObjectName("Transport");
  waveLayout->addWidget(Transport);
  Waveform = new TWaveformView(wavePane);
  Waveform->setObjectName("Waveform");
  waveLayout->addWidget(Waveform, 1);
  setStretchFactor(0, 0);
  // Only a height set while a widget sits below is kept for showBelow. Alone, the pane fills the
  // panel, and that height would leave the next widget no room.
  connect(this, &QSplitter::splitterMoved, this, [this, wavePane] {
    if (count() > 1) WaveHeight = wavePane->height();
  });

  Player = new TSamplePlayer(std::move(output), this);
  Player->setObjectName("Player");
  connect(Player, &TSamplePlayer::stopped, this, [this] { playingStopped(); });
  connect(Player, &TSamplePlayer::positionChanged, this, [this](qint64 frame) {
    // A position that arrives after playingStopped would otherwise put the play head back.
    if (PlayingSample < 0) return;
    Waveform->SetPlayHead(frame);
    Transport->SetPosition(frame);
  });
  // play() takes an unsigned frame, in which -1 would become a huge number, so negative frames are
  // raised to 0.
  connect(Waveform, &TWaveformView::playRequested, this,
          [this](qint64 frame) { emit playRequested(std::max<qint64>(frame, 0)); });
  if (!Player->Available()) {
    const QString reason = Player->UnavailableReason();
    PlayAction->setEnabled(false);
    PlayAction->setStatusTip(reason);
    PlayAction->setToolTip(reason);
  }
}

TSoundPanel::~TSoundPanel() { cancelPreparedStart(); }

QLabel* TSoundPanel::createReasonLabel(QWidget* parent) {
  Reason = new QLabel(parent);
  Reason->setObjectName("SoundPanel");
  Reason->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Reason->setMaximumWidth(260);
  Reason->hide();
  // The constructor could not show this, as there was no label yet.
  if (!Player->Available()) setReason("No audio device", Player->UnavailableReason());
  return Reason;
}

bool TSoundPanel::available() const { return Player->Available(); }

void TSoundPanel::setLooping(bool on) { Player->SetLooping(on); }

bool TSoundPanel::playing() const { return Player->Playing(); }

TSampleLocation TSoundPanel::sampleLocation(int32_t index) const {
  TSampleLocation where;
  where.Bank = Reader.OpenedBank();
  where.Offset = static_cast<uint64_t>(std::max<int64_t>(Reader.Offset(), 0));
  where.Index = index;
  if (ReplacedAudio) where.Replaced = ReplacedAudio(index);
  return where;
}

// True can also mean that a start is only being prepared; if that fails later, the label alone
// tells.
bool TSoundPanel::play(int32_t index, uint64_t startFrame) {
  if (index < 0 || !Player->Available()) return false;
  stop();
  if (startFrame == 0) {
    std::string error;
    std::unique_ptr<IPcmSource> source = OpenSample(sampleLocation(index), error);
    if (!source) {
      setReason("Cannot play: " + QString::fromStdString(error));
      return false;
    }
    return startPlayback(index, std::move(source), 0);
  }
  // The decoders reach a frame only by decoding all before it, seconds for a long Vorbis or MPEG
  // sample: that happens on a worker, and the window stays responsive meanwhile. With looping on,
  // a start inside the loop also keeps the loop's frames before it, read on the way there, so
  // that going back to the loop's start does not decode again on the window thread (where the
  // audio output reads). A loop too long to keep has no head, and its first wrap still does.
  StartPending = true;
  PendingSample = index;
  // The captures are filled here, on the window thread, so a change of OpenSample or of looping
  // during the skip does not reach this start.
  StartJob.Start([open = OpenSample, where = sampleLocation(index), startFrame,
                  looping = Player->Looping(), this](TWindowJob& job) -> TWindowJob::TResult {
    std::string error;
    std::unique_ptr<IPcmSource> opened = open(where, error);
    auto head = std::make_shared<std::vector<int16_t>>();
    if (opened && !SkipToStart(*opened, startFrame, looping, job.CancelFlag(), *head, error))
      opened.reset();
    // Nothing is handed back after a cancel, so a skip cut short is not reported as a sample that
    // cannot be played.
    if (job.Cancelled()) return nullptr;
    // TResult is a std::function and must be copyable, which a unique_ptr is not; the shared
    // holder gets round that and is emptied when the result runs.
    auto source = std::make_shared<std::unique_ptr<IPcmSource>>(std::move(opened));
    return [this, index = where.Index, startFrame, source, head, error] {
      startPrepared(index, startFrame, std::move(*source), std::move(*head), error);
    };
  });
  return true;
}

void TSoundPanel::startPrepared(int32_t index, uint64_t startFrame,
                                std::unique_ptr<IPcmSource> source, std::vector<int16_t> loopHead,
                                const std::string& error) {
  // Cleared for both outcomes, so that after a failure the next toggle starts again instead of
  // stopping.
  StartPending = false;
  PendingSample = -1;
  if (!source) {
    setReason("Cannot play: " + QString::fromStdString(error));
    return;
  }
  startPlayback(index, std::move(source), startFrame, std::move(loopHead));
}

bool TSoundPanel::startPlayback(int32_t index, std::unique_ptr<IPcmSource> source,
                                uint64_t startFrame, std::vector<int16_t> loopHead) {
  if (!Player->Play(std::move(source), startFrame, std::move(loopHead))) {
    setReason("Cannot play: " + Player->LastError());
    return false;
  }
  PlayingSample = index;
  setReason(QString());
  Transport->SetLength(Player->SourceFrames(), Player->SourceRate());
  Transport->SetPlaying(true);
  // Positions reported before PlayingSample was set have been ignored, so the start frame is shown
  // from here.
  Transport->SetPosition(static_cast<int64_t>(startFrame));
  return true;
}

// Blocks the window thread until the worker has returned. A result already queued is dropped too,
// because its run number is out of date by then.
void TSoundPanel::cancelPreparedStart() {
  StartPending = false;
  PendingSample = -1;
  // The worker stops after the piece it is decoding.
  StartJob.Stop();
}

void TSoundPanel::stop() {
  // Without this, a start still being prepared would begin to sound after the stop.
  cancelPreparedStart();
  Player->Stop();
}

void TSoundPanel::toggle(int32_t index) {
  // A pending start counts as playing, so a second press during a long skip cancels it.
  if (Player->Playing() || StartPending)
    stop();
  else
    play(index, 0);
}

void TSoundPanel::playingStopped() {
  PlayingSample = -1;
  Waveform->SetPlayHead(-1);
  Transport->SetPlaying(false);
  if (!Player->LastError().isEmpty()) setReason("Playback stopped: " + Player->LastError());
}

void TSoundPanel::showSample(int32_t index) {
  const auto& samples = Reader.Samples();
  // Valid indexes end at size - 1: with 5 samples, index 5 clears the display just as -1 does.
  if (index < 0 || Reader.FileName().empty() || static_cast<size_t>(index) >= samples.size()) {
    Waveform->Clear();
    Transport->SetLength(0, 0);
    return;
  }
  const TSampleRow sample = samples[static_cast<size_t>(index)];
  const TSampleLocation where = sampleLocation(index);
  uint64_t frames = sample.SampleCount();
  uint32_t rate = sample.Frequency();
  if (where.Replaced) {
    // A replaced sample has the length and rate of its new audio.
    TDecodeError error = TDecodeError::None;
    const std::unique_ptr<TSoundBank> bank = where.Replaced.Open(error);
    // If the new audio cannot be opened or holds no sound, the stored sample's length and rate
    // stay.
    if (bank != nullptr && !bank->SubSounds().empty()) {
      frames = bank->SubSounds()[0].FrameCount;
      rate = bank->SubSounds()[0].Rate;
    }
  }
  Transport->SetLength(frames, rate);
  Waveform->SetSource(DecodedSampleFactory(where));
  Waveform->SetPlayHead(-1);
}

// With sample 3 playing, selecting 5 returns true and leaves 3 running for the caller to replace;
// -1 stops it, and 3 again changes nothing. A start pending for 3 is dropped when 5 is selected,
// and the result is false.
bool TSoundPanel::followSelection(int32_t single) {
  showSample(single);
  if (StartPending && single != PendingSample) stop();
  if (Player->Playing() && single != PlayingSample) {
    if (single >= 0) return true;
    stop();
  }
  return false;
}

void TSoundPanel::showBelow(QWidget* widget) {
  // A widget already in place keeps the sizes the user has dragged.
  if (widget->parentWidget() == this) return;
  addWidget(widget);
  setStretchFactor(1, 1);
  widget->show();
  // At a height of 500 and a WaveHeight of 120 this asks for 120 and 380; at a height of 100 the
  // lower size is held at 1 instead of -20.
  setSizes({WaveHeight, std::max(1, height() - WaveHeight)});
}

void TSoundPanel::setReason(const QString& text, const QString& tip) {
  // Null before createReasonLabel and again once the status bar has deleted the label.
  if (Reason == nullptr) return;
  // Without a device the label keeps saying so; other texts only show while there is one.
  if (text.isEmpty() && !Player->Available()) {
    Reason->setText("No audio device");
    Reason->setToolTip(Player->UnavailableReason());
    return;
  }
  Reason->setText(text);
  Reason->setToolTip(tip.isEmpty() ? text : tip);
  Reason->setVisible(!text.isEmpty());
}
