// The one kind of worker for long work in the window: a job runs one piece of work at a time on a
// thread of its own, reports progress by queued signals, can be cancelled, and hands its result to
// the window thread. The work never waits for the window: whatever needs the user (a question, a
// box) comes back as its result, and the window asks and starts the next piece of work.
#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class TWindowJob : public QObject {
  Q_OBJECT

 public:
  // What the work hands back: called on the window thread once the work has ended (empty: nothing
  // to do there). A stopped job delivers nothing.
  using TResult = std::function<void()>;
  // The work, run on the job's thread; it may report, post and watch the cancel flag through job.
  using TWork = std::function<TResult(TWindowJob& job)>;

  explicit TWindowJob(QObject* parent = nullptr);
  // Stops the work and waits for its thread.
  ~TWindowJob() override;
  TWindowJob(const TWindowJob&) = delete;
  TWindowJob& operator=(const TWindowJob&) = delete;

  // Runs work; work still running is stopped first (nothing of it arrives any more).
  void Start(TWork work);
  // Asks the work to stop at its next step; what it hands back still arrives.
  void Cancel();
  // Cancels the work and waits for its thread; afterwards nothing of that work arrives.
  void Stop();
  // Waits for the work to end and delivers its result now, instead of at a later turn of the
  // event loop; nothing when no work runs.
  void Finish();
  // From Start until the result was delivered or the job was stopped.
  bool Running() const { return Active; }

  // For the work, on the job's thread.
  bool Cancelled() const { return Run != nullptr && Run->Cancel.load(); }
  const std::atomic<bool>& CancelFlag() const { return Run->Cancel; }
  // A progress value and a status text, for the Progressed signal on the window thread.
  void Report(qint64 value, const QString& text);
  // Runs call on the window thread while the work goes on, in the order posted and before the
  // result; dropped once the job was stopped.
  void Post(std::function<void()> call);

 signals:
  void Progressed(qint64 value, const QString& text);
  // The result of the work was delivered.
  void Finished();

 private:
  struct TRun {
    uint64_t Id = 0;
    std::atomic<bool> Cancel{false};
    TResult Result;  // set by the work's thread before it posts the delivery
  };
  void Deliver(uint64_t id);
  void Join();

  std::thread Thread;
  std::shared_ptr<TRun> Run;
  std::mutex ResultMutex;
  uint64_t RunId = 0;
  bool Active = false;
};
