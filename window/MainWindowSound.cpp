// The main window's sound: playing the selected sample, its waveform on the "Sample" page, the
// sound panel of the status bar, and the hint in the empty sample list.
#include <QAction>
#include <QLabel>
#include <QSplitter>
#include <QTreeView>
#include <algorithm>

#include "window/BankEditing.h"
#include "window/MainWindow.h"
#include "window/SampleTransport.h"
#include "window/audio/SamplePlayer.h"
#include "window/audio/WaveformView.h"

void TMainWindow::createPlayer() {
  Player = new TSamplePlayer(Desk.AudioOutput(), this);
  connect(Player, &TSamplePlayer::stopped, this, [this] { playingStopped(); });
  connect(Player, &TSamplePlayer::positionChanged, this, [this](qint64 frame) {
    if (PlayingSample < 0) return;
    Waveform->SetPlayHead(frame);
    Transport->SetPosition(frame);
  });
  connect(Waveform, &TWaveformView::playRequested, this,
          [this](qint64 frame) { playSelected(static_cast<uint64_t>(std::max<qint64>(frame, 0))); });
  if (!Player->Available()) {
    const QString reason = Player->UnavailableReason();
    PlayAction->setEnabled(false);
    PlayAction->setStatusTip(reason);
    PlayAction->setToolTip(reason);
    setSoundPanel("No audio device", reason);
  }
}

TSampleLocation TMainWindow::sampleLocation(int32_t index) const {
  TSampleLocation where;
  where.Path = App.Reader.FileName();
  where.Offset = static_cast<uint64_t>(std::max<int64_t>(App.Reader.Offset(), 0));
  where.Index = index;
  where.Key = App.Reader.Key();
  // A replaced sample plays and shows its new audio.
  where.Replaced = Editing->replacedAudio(index);
  return where;
}

int32_t TMainWindow::firstSelectedSample() const {
  const QModelIndexList rows = SampleView->selectionModel()->selectedRows();
  if (rows.isEmpty()) return -1;
  int first = rows.first().row();
  for (const QModelIndex& row : rows) first = std::min(first, row.row());
  return SampleModel->SampleIndex(first);
}

void TMainWindow::togglePlay() {
  if (Player->Playing() || StartPending)
    stopPlaying();
  else
    playSelected(0);
}

bool TMainWindow::playSelected(uint64_t startFrame) {
  const int32_t index = firstSelectedSample();
  if (index < 0 || !Player->Available() || working()) return false;
  stopPlaying();
  if (startFrame == 0) {
    std::string error;
    std::unique_ptr<IPcmSource> source = OpenDecodedSample(sampleLocation(index), error);
    if (!source) {
      setSoundPanel("Cannot play: " + QString::fromStdString(error));
      return false;
    }
    return startPlayback(index, std::move(source), 0);
  }
  // The decoders reach a frame only by decoding all before it, seconds for a long Vorbis or MPEG
  // sample: that happens on a worker, and the window stays responsive meanwhile.
  const uint64_t generation = ++StartGeneration;
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  StartCancel = cancel;
  StartPending = true;
  PendingSample = index;
  StartWorker = std::thread([this, where = sampleLocation(index), startFrame, generation, cancel] {
    std::string error;
    std::unique_ptr<IPcmSource> opened = OpenDecodedSampleAt(where, startFrame, *cancel, error);
    if (cancel->load()) return;
    // The window joins this thread before it goes, so the queued call finds it alive (or is
    // dropped with it).
    auto source = std::make_shared<std::unique_ptr<IPcmSource>>(std::move(opened));
    QMetaObject::invokeMethod(
        this,
        [this, generation, index = where.Index, startFrame, source, error] {
          startPrepared(generation, index, startFrame, std::move(*source), error);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void TMainWindow::startPrepared(uint64_t generation, int32_t index, uint64_t startFrame,
                                std::unique_ptr<IPcmSource> source, const std::string& error) {
  if (generation != StartGeneration || !StartPending) return;  // stopped or replaced meanwhile
  cancelPreparedStart();
  if (!source) {
    setSoundPanel("Cannot play: " + QString::fromStdString(error));
    return;
  }
  startPlayback(index, std::move(source), startFrame);
}

bool TMainWindow::startPlayback(int32_t index, std::unique_ptr<IPcmSource> source,
                                uint64_t startFrame) {
  if (!Player->Play(std::move(source), startFrame)) {
    setSoundPanel("Cannot play: " + Player->LastError());
    return false;
  }
  PlayingSample = index;
  setSoundPanel(QString());
  Transport->SetLength(Player->SourceFrames(), Player->SourceRate());
  Transport->SetPlaying(true);
  Transport->SetPosition(static_cast<int64_t>(startFrame));
  return true;
}

void TMainWindow::cancelPreparedStart() {
  if (StartCancel) StartCancel->store(true);
  StartCancel.reset();
  StartPending = false;
  PendingSample = -1;
  ++StartGeneration;
  // The worker stops after the piece it is decoding.
  if (StartWorker.joinable()) StartWorker.join();
}

void TMainWindow::stopPlaying() {
  cancelPreparedStart();
  if (Player != nullptr) Player->Stop();
}

void TMainWindow::playingStopped() {
  PlayingSample = -1;
  Waveform->SetPlayHead(-1);
  Transport->SetPlaying(false);
  if (!Player->LastError().isEmpty()) setSoundPanel("Playback stopped: " + Player->LastError());
}

void TMainWindow::showWaveform(int32_t index) {
  const auto& samples = App.Reader.Samples();
  if (index < 0 || App.Reader.FileName().empty() || static_cast<size_t>(index) >= samples.size()) {
    Waveform->Clear();
    Transport->SetLength(0, 0);
    return;
  }
  const TFsbSample& sample = samples[static_cast<size_t>(index)];
  uint64_t frames = sample.SampleCount;
  uint32_t rate = sample.Frequency;
  Editing->replacedLength(index, frames, rate);
  Transport->SetLength(frames, rate);
  Waveform->SetSource(DecodedSampleFactory(sampleLocation(index)));
  Waveform->SetPlayHead(-1);
}

void TMainWindow::setSoundPanel(const QString& text, const QString& tip) {
  // Without a device the panel keeps saying so; other texts only show while there is one.
  if (text.isEmpty() && !Player->Available()) {
    SoundPanel->setText("No audio device");
    SoundPanel->setToolTip(Player->UnavailableReason());
    return;
  }
  SoundPanel->setText(text);
  SoundPanel->setToolTip(tip.isEmpty() ? text : tip);
  SoundPanel->setVisible(!text.isEmpty());
}

void TMainWindow::updateEmptyHint() {
  if (Player != nullptr) updatePlayEnabled();
  const bool empty = SampleModel->rowCount() == 0;
  if (empty) EmptyHint->setGeometry(SampleView->viewport()->rect().adjusted(16, 16, -16, -16));
  EmptyHint->setVisible(empty);
}
