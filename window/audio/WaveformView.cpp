// The waveform view and its worker.
#include "window/audio/WaveformView.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <chrono>

namespace {

// Decodes a sample on a worker thread into one minimum and maximum per pixel column and paints
// them as lanes, with loop shading and a play head. A new source or a settled resize goes through
// StartJob, which stops the running job, resets the peaks and launches Work. Work sends snapshots
// back as closures that run Deliver or Fail on the window thread, so the members belong to that
// thread alone. Painting and clicks read CurrentPeaks first and fall back to PreviousPeaks, which
// bridges the time between a resize and its new columns.
constexpr size_t kPieceFrames = 8192;
// Columns go to the window at this pace; the first ones as soon as they exist.
constexpr auto kDeliveryInterval = std::chrono::milliseconds(40);
constexpr int kResizeDebounceMs = 150;
constexpr int kLanePadding = 3;  // pixels kept free above and below each channel's peaks

QString ChannelLabel(uint32_t channel, uint32_t channels) {
  if (channels == 2) return channel == 0 ? QStringLiteral("L") : QStringLiteral("R");
  return QString::number(channel + 1);
}

// The column that frame falls in, as the play head draws it.
int FrameColumn(uint64_t frame, uint64_t frames, int width) {
  // The product is taken in 128 bits because a 64-bit frame number times the width can pass 64
  // bits. The division rounds down, and frames must not be zero.
  return static_cast<int>(static_cast<unsigned __int128>(frame) * static_cast<unsigned>(width) /
                          frames);
}

}  // namespace

// A loop over frames 250 to 499 of 1000 in a view 100 pixels wide gives columns 25 and 49, so the
// span is [25, 50): End is the loop's last frame, and the + 1 makes its column part of the
// half-open span.
TPixelSpan LoopShadeSpan(const TPcmLoop& loop, uint64_t frames, int width) {
  const std::optional<TPcmLoop> within = LoopWithin(loop, frames);
  if (!within || width <= 0) return {};
  const int first = FrameColumn(within->Start, frames, width);
  const int last = std::min(FrameColumn(within->End, frames, width) + 1, width);
  return {first, std::max(last, first + 1)};
}

TWaveformView::TWaveformView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background with this attribute, so paintEvent has to fill the whole
  // exposed rectangle before anything else, even when it then returns early.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setCursor(Qt::PointingHandCursor);
  ResizeTimer.setSingleShot(true);
  ResizeTimer.setInterval(kResizeDebounceMs);
  connect(&ResizeTimer, &QTimer::timeout, this, [this] {
    const uint32_t wanted = static_cast<uint32_t>(std::max(1, width()));
    // A resize that ends at the width already requested costs no new decoding, and a sample that
    // failed is not tried again just because the view changed size.
    if (Factory && MessageText.isEmpty() && wanted != RequestedColumns) StartJob(true);
  });
}

TWaveformView::~TWaveformView() { StopJob(); }

// Factory is set before StartJob, which copies it into the job. With an empty factory StartJob
// still clears the old picture, then returns without a job, so computed() is not emitted.
void TWaveformView::SetSource(TPcmSourceFactory factory) {
  Factory = std::move(factory);
  PlayHeadFrame = -1;
  StartJob(false);
  update();
}

void TWaveformView::SetPlayHead(int64_t frame) {
  if (frame == PlayHeadFrame) return;
  PlayHeadFrame = frame;
  update();
}

void TWaveformView::SetChannelLabels(bool on) {
  ChannelLabels = on;
  update();
}

// Stopping emits no computed(); a job that is replaced ends silently and only its successor
// reports.
void TWaveformView::StopJob() {
  Job.Stop();
  Busy = false;
}

void TWaveformView::StartJob(bool keepShown) {
  StopJob();
  if (keepShown) {
    // If a second resize comes before the first one's columns, CurrentPeaks is still empty; the
    // older columns are then kept rather than overwritten with nothing.
    if (!CurrentPeaks.Empty()) PreviousPeaks = std::move(CurrentPeaks);
  } else {
    PreviousPeaks = TWaveformPeaks();
    MessageText.clear();
    ShownLoop.reset();
  }
  // Needed after the move too: moving empties the vectors but leaves Columns at its old number, so
  // Empty() would still say false and MinAt would index into nothing.
  CurrentPeaks = TWaveformPeaks();
  if (!Factory) {
    RequestedColumns = 0;
    return;
  }
  RequestedColumns = static_cast<uint32_t>(std::max(1, width()));
  Busy = true;
  // The factory and the width are captured by value, so the worker does not read members that the
  // window thread may change meanwhile.
  Job.Start([this, factory = Factory, columns = RequestedColumns](TWindowJob& job) {
    return Work(job, factory, columns);
  });
}

// Runs on the job's thread. It touches no member: results travel to the window thread through
// the job, which drops them once it was stopped, and the destructor stops it before the object
// goes.
TWindowJob::TResult TWaveformView::Work(TWindowJob& job, const TPcmSourceFactory& factory,
                                        uint32_t columns) {
  // Below the window thread, so that painting and input win on a busy machine.
  setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);

  auto fail = [this](const std::string& reason) -> TWindowJob::TResult {
    return [this, text = QString::fromStdString(reason)] { Fail(text); };
  };
  std::string error;
  std::unique_ptr<IPcmSource> source = factory(error);
  // Tested before the null check, so that an opening given up because of cancellation is not
  // reported as a decoding failure.
  if (job.Cancelled()) return nullptr;
  if (!source) return fail(error.empty() ? "The sample cannot be decoded" : error);
  if (const std::string bad = CheckPcmLayout(*source); !bad.empty()) return fail(bad);
  // Without frames there would be no columns either, and the view would stay blank with no reason
  // shown.
  if (source->Frames() == 0) return fail("The sample holds no audio");
  if (std::optional<TPcmLoop> loop = LoopWithin(source->Loop(), source->Frames())) {
    job.Post([this, loop] {
      ShownLoop = loop;
      update();
    });
  }

  TPeakAccumulator peaks(source->Channels(), source->Rate(), source->Frames(), columns);
  std::vector<int16_t> piece(kPieceFrames * source->Channels());
  bool delivered = false;
  auto lastDelivery = std::chrono::steady_clock::now();
  while (!job.Cancelled()) {
    // The count is capped at the buffer's size, so Add cannot run past piece whatever Read
    // returns.
    const size_t got = std::min(source->Read(piece.data(), kPieceFrames), kPieceFrames);
    if (got == 0) {
      if (!source->Error().empty()) return fail(source->Error());
      break;  // a clean early end leaves the rest flat
    }
    peaks.Add(piece.data(), got);
    const auto now = std::chrono::steady_clock::now();
    // With 28,800,000 frames in 1000 columns, a column spans 28,800 frames, so the first is
    // complete after the fourth piece (32,768 frames) and is sent at once, without waiting for the
    // interval.
    if ((!delivered && peaks.Peaks().Complete > 0) || now - lastDelivery >= kDeliveryInterval) {
      // The closure owns a snapshot, because the accumulator goes on changing its own peaks on
      // this thread.
      job.Post([this, copy = peaks.Peaks()]() mutable { Deliver(std::move(copy), false); });
      delivered = true;
      lastDelivery = now;
    }
  }
  // Must come before Finish, which would mark the columns a cancelled read never reached as
  // complete.
  if (job.Cancelled()) return nullptr;
  peaks.Finish();
  return [this, copy = peaks.Peaks()]() mutable { Deliver(std::move(copy), true); };
}

void TWaveformView::Deliver(TWaveformPeaks peaks, bool done) {
  CurrentPeaks = std::move(peaks);
  MessageText.clear();
  if (done) {
    // The old columns are dropped only now; until the last delivery they fill the pixels that the
    // new ones do not cover.
    PreviousPeaks = TWaveformPeaks();
    Busy = false;
  }
  update();
  // Signals go out after the state is stored, so a directly connected slot already sees the new
  // Peaks() and Computing().
  emit columnsArrived();
  if (done) emit computed();
}

void TWaveformView::Fail(const QString& reason) {
  CurrentPeaks = TWaveformPeaks();
  PreviousPeaks = TWaveformPeaks();
  // A read error can come after the loop was posted, so the shading has to go as well.
  ShownLoop.reset();
  MessageText = reason;
  Busy = false;
  update();
  emit computed();
}

QImage TWaveformView::RenderImage() {
  QImage image(size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  render(&image);
  return image;
}

void TWaveformView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QPalette& pal = palette();
  painter.fillRect(event->rect(), pal.color(QPalette::Base));
  const int w = width(), h = height();

  if (!MessageText.isEmpty()) {
    painter.setPen(pal.color(QPalette::PlaceholderText));
    painter.drawText(rect().adjusted(8, 4, -8, -4), Qt::AlignCenter | Qt::TextWordWrap, MessageText);
    return;
  }
  // While a new width is computed, pixels its columns do not cover yet come from the old ones.
  const TWaveformPeaks& shape = CurrentPeaks.Empty() ? PreviousPeaks : CurrentPeaks;
  if (shape.Empty() || w <= 0 || h <= 0) return;

  if (ShownLoop) {
    // The loop behind the peaks: a tint over its columns, its two ends drawn stronger.
    const TPixelSpan span = LoopShadeSpan(*ShownLoop, shape.Frames, w);
    if (span.Last > span.First) {
      QColor tint = pal.color(QPalette::Highlight);
      tint.setAlpha(48);
      painter.fillRect(QRect(span.First, 0, span.Last - span.First, h), tint);
      tint.setAlpha(160);
      painter.setPen(tint);
      painter.drawLine(span.First, 0, span.First, h - 1);
      painter.drawLine(span.Last - 1, 0, span.Last - 1, h - 1);
    }
  }

  const uint32_t channels = shape.Channels;
  const int laneHeight = h / static_cast<int>(channels);
  // Returning here also leaves out the play head.
  if (laneHeight < 2) return;
  const QColor wave = pal.color(QPalette::Highlight);
  QColor centre = pal.color(QPalette::Text);
  centre.setAlpha(60);
  const QColor separator = pal.color(QPalette::Mid);

  // The minimum and maximum of channel c under pixel x; false when no complete column is there.
  auto pixelRange = [w](const TWaveformPeaks& p, int x, uint32_t c, int16_t& lo, int16_t& hi) {
    if (p.Empty() || c >= p.Channels) return false;
    // Maps pixel x to columns [first, last). When 800 columns are shown at 400 pixels, pixel 10
    // merges columns 20 and 21. When 400 are shown at 800 pixels, pixel 10 gets 5 for both ends,
    // and the next step raises last to 6 so that one column remains.
    const uint32_t first = static_cast<uint32_t>(static_cast<int64_t>(x) * p.Columns / w);
    uint32_t last = static_cast<uint32_t>(static_cast<int64_t>(x + 1) * p.Columns / w);
    // The cap at Complete comes last: a pixel whose first column is unfinished ends up with an
    // empty range, and the caller turns to the old peaks.
    last = std::min(std::max(last, first + 1), p.Complete);
    if (first >= last) return false;
    lo = p.MinAt(first, c);
    hi = p.MaxAt(first, c);
    for (uint32_t k = first + 1; k < last; ++k) {
      lo = std::min(lo, p.MinAt(k, c));
      hi = std::max(hi, p.MaxAt(k, c));
    }
    return true;
  };

  const int left = std::max(0, event->rect().left());
  const int right = std::min(w, event->rect().right() + 1);
  for (uint32_t c = 0; c < channels; ++c) {
    const int top = static_cast<int>(c) * laneHeight;
    const double middle = top + laneHeight / 2.0;
    // A lane 70 pixels high leaves 35 - 3 = 32 pixels each way for full scale, 32768. Very low
    // lanes keep at least one pixel, so the scale never turns zero or negative.
    const double scale = std::max(laneHeight / 2.0 - kLanePadding, 1.0) / 32768.0;
    if (c > 0) {
      painter.setPen(separator);
      painter.drawLine(left, top, right - 1, top);
    }
    painter.setPen(centre);
    painter.drawLine(left, static_cast<int>(middle), right - 1, static_cast<int>(middle));

    painter.setPen(wave);
    for (int x = left; x < right; ++x) {
      int16_t lo = 0, hi = 0;
      if (!pixelRange(CurrentPeaks, x, c, lo, hi) && !pixelRange(PreviousPeaks, x, c, lo, hi)) continue;
      const int yTop = static_cast<int>(middle - hi * scale);
      const int yBottom = static_cast<int>(middle - lo * scale);
      painter.drawLine(x, yTop, x, std::max(yTop, yBottom));
    }
    if (ChannelLabels && channels > 1) {
      // A small tag on the lane's corner, readable over the peaks.
      const QString label = ChannelLabel(c, channels);
      const QFontMetrics metrics(font());
      const QRect tag(2, top + 2, metrics.horizontalAdvance(label) + 6, metrics.height());
      QColor back = pal.color(QPalette::Base);
      back.setAlpha(200);
      painter.fillRect(tag, back);
      painter.setPen(pal.color(QPalette::PlaceholderText));
      painter.drawText(tag, Qt::AlignCenter, label);
    }
  }

  const uint64_t frames = shape.Frames;
  if (PlayHeadFrame >= 0 && frames > 0) {
    // Rounds down as FrameColumn does, so a play head on the loop's first frame stands on the left
    // edge of the shading.
    const int x =
        static_cast<int>(PlayHeadFrame * static_cast<int64_t>(w) / static_cast<int64_t>(frames));
    painter.setPen(QPen(pal.color(QPalette::Text), 1));
    painter.drawLine(x, 0, x, h - 1);
  }
}

void TWaveformView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Each resize restarts the timer, so dragging the window edge starts one job after the size has
  // rested, not one per step. Until then pixelRange stretches the existing columns to the new
  // width.
  if (Factory) ResizeTimer.start();
}

void TWaveformView::mousePressEvent(QMouseEvent* event) {
  const uint64_t frames = CurrentPeaks.Empty() ? PreviousPeaks.Frames : CurrentPeaks.Frames;
  if (event->button() != Qt::LeftButton || !MessageText.isEmpty() || frames == 0 || width() <= 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  // While the button is held or at a fractional edge the position may lie outside the view;
  // clamping to width() - 1 keeps the frame below the sample's end.
  const int64_t x =
      std::clamp<int64_t>(static_cast<int64_t>(event->position().x()), 0, width() - 1);
  // The first frame of the clicked pixel, rounded down: x = 120 of 480 pixels over 48,000 frames
  // asks for frame 12,000, and the last pixel, 479, for 47,900.
  const int64_t frame = x * static_cast<int64_t>(frames) / width();
  emit playRequested(frame);
}
