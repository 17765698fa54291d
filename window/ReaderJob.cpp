// Long reader work on a worker thread, reporting to the window thread.
#include "window/ReaderJob.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>

TReaderJob::TReaderJob(THarvaneLogs& logs, TReaderWorker::TWork work, QObject* parent)
    : QObject(parent), Logs(logs), Work(std::move(work)) {
  // Queued to the window thread like the lines, so after the lines posted before it.
  connect(&Job, &TWindowJob::Progressed, this, &TReaderJob::Progressed);
}

TReaderJob::~TReaderJob() { Stop(); }

void TReaderJob::Start() {
  Logs.OtherThreadLine = [this](uint8_t logIndex, const TLogEntry& line) {
    LineFromWorker(logIndex, line);
  };
  Forwarding = true;
  Job.Start([this](TWindowJob&) -> TWindowJob::TResult {
    Work(Worker);
    return [this] {
      WorkDone = true;
      FinishAfterLines();
    };
  });
}

void TReaderJob::Cancel() { Job.Cancel(); }

void TReaderJob::Stop() {
  if (Stopped) return;
  Stopped = true;
  Job.Stop();
  EndForwarding();
  // Queued lines of the worker are dropped from here on.
  QCoreApplication::removePostedEvents(this);
}

void TReaderJob::FinishAfterLines() {
  if (Ended) return;
  if (ShowingBox) {
    DeferredByBox = true;
    return;
  }
  // Every line is in its log before the end is told; a long backlog takes several turns of the
  // event loop, as during the work.
  AddWaitingLines(true);
  bool more = false;
  {
    std::lock_guard lock(LinesMutex);
    more = !WaitingLines.empty();
  }
  if (more) {
    QMetaObject::invokeMethod(this, [this] { FinishAfterLines(); }, Qt::QueuedConnection);
    return;
  }
  Ended = true;
  EndForwarding();
  emit Finished();
}

void TReaderJob::EndForwarding() {
  // Only this job's own forwarding: a job that ended earlier and goes away later must not take
  // the forwarding of the job running now.
  if (!Forwarding) return;
  Forwarding = false;
  Logs.OtherThreadLine = nullptr;
}

void TReaderJob::LineFromWorker(uint8_t logIndex, const TLogEntry& line) {
  const bool box = (line.Flags & (logInfoBox | logWarningBox | logErrorBox)) != 0;
  if (box) Worker.BoxLineWritten = true;
  bool post = false;
  {
    std::lock_guard lock(LinesMutex);
    WaitingLines.push_back(TWaitingLine{logIndex, line, box});
    post = !LinesPosted;
    LinesPosted = true;
  }
  // One queued call carries every line written until the window thread takes them.
  if (post)
    QMetaObject::invokeMethod(this, [this] { AddWaitingLines(true); }, Qt::QueuedConnection);
}

void TReaderJob::AddWaitingLines(bool timeLimit) {
  if (ShowingBox) {
    DeferredByBox = true;
    return;
  }
  constexpr qint64 kTurnLimitMs = 10;
  QElapsedTimer clock;
  clock.start();
  std::vector<TWaitingLine> lines;
  {
    std::lock_guard lock(LinesMutex);
    lines.swap(WaitingLines);
    LinesPosted = false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (timeLimit && clock.elapsed() >= kTurnLimitMs) {
      // The rest goes first at the next turn, before lines written meanwhile.
      bool post = false;
      {
        std::lock_guard lock(LinesMutex);
        WaitingLines.insert(WaitingLines.begin(), std::make_move_iterator(lines.begin() + i),
                            std::make_move_iterator(lines.end()));
        post = !LinesPosted;
        LinesPosted = true;
      }
      if (post)
        QMetaObject::invokeMethod(this, [this] { AddWaitingLines(true); }, Qt::QueuedConnection);
      return;
    }
    TWaitingLine& waiting = lines[i];
    if (!waiting.Box) {
      // The run of lines for the same log up to the next box line goes in one batch (within
      // the turn's share: the batch is at most a few thousand lines).
      constexpr size_t kBatch = 4096;
      std::vector<TLogEntry> batch;
      size_t j = i;
      for (; j < lines.size() && j - i < kBatch && !lines[j].Box &&
             lines[j].LogIndex == waiting.LogIndex;
           ++j)
        batch.push_back(std::move(lines[j].Line));
      Logs.AddLogLines(waiting.LogIndex, std::move(batch));
      i = j - 1;
      continue;
    }
    const TLogEntry& line = waiting.Line;
    Logs.AddLogLine(waiting.LogIndex, line.Text, line.Indent, line.Color, line.Flags);
    if (!OnBoxLine) continue;
    ShowingBox = true;
    OnBoxLine();
    ShowingBox = false;
    if (DeferredByBox) {
      // What came while the box was up goes on at the next turn, after the rest of these lines.
      DeferredByBox = false;
      QMetaObject::invokeMethod(
          this, [this] { WorkDone ? FinishAfterLines() : AddWaitingLines(true); },
          Qt::QueuedConnection);
    }
  }
}
