// A waveform of one sample: minimum and maximum per pixel column, one lane per channel, computed
// on a worker thread from a source of its own and drawn as the columns arrive. A click asks to
// play from there; a play head follows playback. When the sample cannot be decoded the view shows
// why instead.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "window/WindowJob.h"
#include "window/audio/PcmSource.h"
#include "window/audio/WaveformPeaks.h"

// Pixel columns [First, Last) of a view.
struct TPixelSpan {
  int First = 0;
  int Last = 0;
  bool operator==(const TPixelSpan&) const = default;
};

// The columns of a view `width` pixels wide over `frames` frames that show `loop`: from the
// column its first frame falls in to the one its last frame falls in (the play head's columns
// for those frames), at least one. Empty when the sample holds nothing of the loop (LoopWithin).
TPixelSpan LoopShadeSpan(const TPcmLoop& loop, uint64_t frames, int width);

class TWaveformView : public QWidget {
  Q_OBJECT
 public:
  explicit TWaveformView(QWidget* parent = nullptr);
  // Cancels the worker and waits for it (it stops after the piece it is reading).
  ~TWaveformView() override;

  // Shows the sample that `factory` opens; the factory runs on the worker thread (see
  // TPcmSourceFactory). An empty factory clears the view. The old worker is cancelled first.
  void SetSource(TPcmSourceFactory factory);
  void Clear() { SetSource({}); }
  // Draws the play head at this frame; -1 hides it.
  void SetPlayHead(int64_t frame);
  int64_t PlayHead() const { return PlayHeadFrame; }
  void SetChannelLabels(bool on);

  // The columns computed so far (all of them once Computing() is false).
  const TWaveformPeaks& Peaks() const { return CurrentPeaks; }
  bool Computing() const { return Busy; }
  // The sample's loop, shaded behind the waveform (none until the sample is open, or when it has
  // none).
  std::optional<TPcmLoop> LoopShown() const { return ShownLoop; }
  // The reason shown instead of a waveform; empty when there is none.
  QString Message() const { return MessageText; }
  // The view as it looks now, painted into an image of its size.
  QImage RenderImage();

  QSize sizeHint() const override { return {480, 140}; }
  QSize minimumSizeHint() const override { return {80, 48}; }

 signals:
  // A click in the waveform: play from this frame.
  void playRequested(qint64 frame);
  // Every column is in, or the sample failed (then Message() says why).
  void computed();
  // New columns arrived (the view repaints itself; for progress displays and measurements).
  void columnsArrived();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void StartJob(bool keepShown);
  void StopJob();
  TWindowJob::TResult Work(TWindowJob& job, const TPcmSourceFactory& factory, uint32_t columns);
  void Deliver(TWaveformPeaks peaks, bool done);
  void Fail(const QString& reason);

  TPcmSourceFactory Factory;
  TWaveformPeaks CurrentPeaks;
  TWaveformPeaks PreviousPeaks;  // the columns of the old width, shown until the new ones cover them
  QString MessageText;
  std::optional<TPcmLoop> ShownLoop;
  bool Busy = false;
  bool ChannelLabels = true;
  int64_t PlayHeadFrame = -1;
  uint32_t RequestedColumns = 0;
  TWindowJob Job;
  QTimer ResizeTimer;
};
