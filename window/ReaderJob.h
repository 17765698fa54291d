// Long work with the bank reader on the window's worker (a TWindowJob): opening and loading a
// bank, the header scan and the extraction runs.
// While the work runs it owns the reader; the window touches the reader again only after
// Finished. The worker reports by queued signals, and the log lines it writes are added on the
// window thread in the order written, before the progress that follows them. Cancel() stops the
// work at its next step; destroying the job cancels it and waits for the thread. The worker
// never waits for a message box: a line that asks for one is shown by the window at its turn,
// and work made of steps ends after the step that wrote it (see BoxRaised), for the window to
// start the rest once the box is closed.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "shell/Logs.h"
#include "window/WindowJob.h"

class TReaderJob;

// The work's view of its job, on the worker thread.
class TReaderWorker {
 public:
  using TWork = std::function<void(TReaderWorker& worker)>;
  explicit TReaderWorker(TWindowJob& job) : Job(job) {}

  // For the work: true once the job was cancelled.
  bool Cancelled() const { return Job.Cancelled(); }
  // For work that watches a flag itself: set once the job is cancelled.
  const std::atomic<bool>& CancelFlag() const { return Job.CancelFlag(); }
  // For work made of steps: true once a line asked for a message box. Such work ends after the
  // step, handing back where it stopped, so that the box comes before the next step.
  bool BoxRaised() const { return BoxLineWritten.load(); }
  // For the work: a progress value and status text for the window.
  void Report(qint64 value, const QString& text) { Job.Report(value, text); }

 private:
  friend class TReaderJob;
  TWindowJob& Job;
  std::atomic<bool> BoxLineWritten{false};
};

class TReaderJob : public QObject {
  Q_OBJECT

 public:
  // While the job runs, lines written to logs on another thread come to the window thread
  // through it; the lines after one that raises a message box are added once the box is closed.
  TReaderJob(THarvaneLogs& logs, TReaderWorker::TWork work, QObject* parent = nullptr);
  ~TReaderJob() override;
  TReaderJob(const TReaderJob&) = delete;
  TReaderJob& operator=(const TReaderJob&) = delete;

  void Start();
  void Cancel();
  bool Cancelled() const { return Job.Cancelled(); }
  // Cancels and waits for the thread to end; afterwards no signal of the job arrives any more.
  void Stop();

  // Called on the window thread after a line that asks for a message box was added: shows the
  // box (the worker goes on meanwhile; the lines after it wait until the box is closed).
  std::function<void()> OnBoxLine;

 signals:
  void Progressed(qint64 value, const QString& text);
  void Finished();

 private:
  struct TWaitingLine {
    uint8_t LogIndex;
    TLogEntry Line;
    bool Box;  // the line asks for a message box
  };
  void LineFromWorker(uint8_t logIndex, const TLogEntry& line);
  void EndForwarding();
  void FinishAfterLines();
  // Adds the lines the worker wrote, in order; with a time limit the rest waits for another
  // turn of the event loop, so that a fast worker never holds the window up for long.
  void AddWaitingLines(bool timeLimit);

  THarvaneLogs& Logs;
  TReaderWorker::TWork Work;
  TWindowJob Job;
  TReaderWorker Worker{Job};
  bool Stopped = false;
  bool Forwarding = false;  // the logs' lines of other threads come to this job
  // Lines written by the worker and not yet added.
  std::vector<TWaitingLine> WaitingLines;
  bool LinesPosted = false;
  std::mutex LinesMutex;
  // While a box is up (its own event loop runs), lines and the end wait for it to close.
  bool ShowingBox = false;
  bool DeferredByBox = false;
  bool WorkDone = false;
  bool Ended = false;
};
