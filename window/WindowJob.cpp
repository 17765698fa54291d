// A worker thread for the window that hands its result to the window thread.
#include "window/WindowJob.h"

#include <QPointer>

TWindowJob::TWindowJob(QObject* parent) : QObject(parent) {}

TWindowJob::~TWindowJob() { Stop(); }

void TWindowJob::Start(TWork work) {
  Stop();
  auto run = std::make_shared<TRun>();
  run->Id = ++RunId;
  Run = run;
  Active = true;
  Thread = std::thread([this, run, work = std::move(work)] {
    TResult result = work(*this);
    {
      std::lock_guard lock(ResultMutex);
      run->Result = std::move(result);
    }
    // The job joins this thread before it goes, so the queued call finds it alive (or is dropped
    // with it).
    QMetaObject::invokeMethod(this, [this, id = run->Id] { Deliver(id); }, Qt::QueuedConnection);
  });
}

void TWindowJob::Cancel() {
  if (Run != nullptr) Run->Cancel = true;
}

void TWindowJob::Join() {
  if (Thread.joinable()) Thread.join();
}

void TWindowJob::Stop() {
  Cancel();
  Join();
  // What the stopped work posted is dropped by its old number.
  ++RunId;
  Active = false;
}

void TWindowJob::Finish() {
  if (!Active) return;
  Join();
  Deliver(RunId);
}

void TWindowJob::Deliver(uint64_t id) {
  // Called twice when Finish delivered early: the second call finds the work done.
  if (id != RunId || !Active) return;
  Join();
  TResult result;
  {
    std::lock_guard lock(ResultMutex);
    result = std::move(Run->Result);
  }
  Active = false;
  // The result may end with the job itself being destroyed (the window drops a finished job,
  // and an event loop inside the result may carry that out at once).
  const QPointer<TWindowJob> alive(this);
  if (result) result();
  if (alive) emit Finished();
}

void TWindowJob::Report(qint64 value, const QString& text) {
  Post([this, value, text] { emit Progressed(value, text); });
}

void TWindowJob::Post(std::function<void()> call) {
  const uint64_t id = Run->Id;
  QMetaObject::invokeMethod(
      this,
      [this, id, call = std::move(call)] {
        if (id == RunId && Active) call();
      },
      Qt::QueuedConnection);
}
