// Long work with the bank reader on a worker thread: the header scan and the extraction runs.
// While the work runs it owns the reader; the window touches the reader again only after
// Finished. The worker reports by queued signals, and the log lines it writes are added on the
// window thread in the order written, before the progress that follows them. Cancel() stops the
// work at its next step; destroying the job cancels it and waits for the thread.
#pragma once

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "shell/Logs.h"

class TReaderJob;

// The object that runs on the worker thread.
class TReaderWorker : public QObject {
  Q_OBJECT

 public:
  using TWork = std::function<void(TReaderWorker& worker)>;
  TReaderWorker(TReaderJob& job, TWork work) : Job(job), Work(std::move(work)) {}

  // For the work: true once the job was cancelled.
  bool Cancelled() const;
  // For work that watches a flag itself: set once the job is cancelled.
  const std::atomic<bool>& CancelFlag() const;
  // For the work: a progress value and status text for the window.
  void Report(qint64 value, const QString& text) { emit Progressed(value, text); }

 public slots:
  void Run();

 signals:
  void Progressed(qint64 value, const QString& text);
  void Done();

 private:
  TReaderJob& Job;
  TWork Work;
};

class TReaderJob : public QObject {
  Q_OBJECT

 public:
  // While the job runs, lines written to logs on another thread come to the window thread
  // through it; a line that raises a message box holds the work until the box is closed.
  TReaderJob(THarvaneLogs& logs, TReaderWorker::TWork work, QObject* parent = nullptr);
  ~TReaderJob() override;
  TReaderJob(const TReaderJob&) = delete;
  TReaderJob& operator=(const TReaderJob&) = delete;

  void Start();
  void Cancel();
  bool Cancelled() const { return CancelFlag.load(); }
  const std::atomic<bool>& CancelState() const { return CancelFlag; }
  // Cancels and waits for the thread to end; afterwards no signal of the job arrives any more.
  void Stop();
  bool Running() const { return Thread.isRunning(); }

  // Called on the window thread after a line that asks for a message box was added: shows the
  // box, while the worker waits.
  std::function<void()> OnBoxLine;

 signals:
  void Progressed(qint64 value, const QString& text);
  void Finished();

 private:
  struct TWaitingLine {
    uint8_t LogIndex;
    TLogEntry Line;
    uint64_t BoxTicket;  // 0 for a line without a message box
  };
  void LineFromWorker(uint8_t logIndex, const TLogEntry& line);
  void EndForwarding();
  void FinishAfterLines();
  // Adds the lines the worker wrote, in order; with a time limit the rest waits for another
  // turn of the event loop, so that a fast worker never holds the window up for long.
  void AddWaitingLines(bool timeLimit);

  THarvaneLogs& Logs;
  QThread Thread;
  TReaderWorker* Worker;
  std::atomic<bool> CancelFlag{false};
  bool Stopped = false;
  bool Forwarding = false;  // the logs' lines of other threads come to this job
  // Lines written by the worker and not yet added; a box line holds the worker until the window
  // thread has shown the box.
  std::vector<TWaitingLine> WaitingLines;
  bool LinesPosted = false;
  std::mutex BoxMutex;
  std::condition_variable BoxShown;
  uint64_t BoxesPosted = 0;
  uint64_t BoxesDone = 0;
};
