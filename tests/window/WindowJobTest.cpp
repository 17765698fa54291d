// The window's worker: what the work posts and hands back reaches the window thread in order, a
// stopped job delivers nothing, and Finish delivers at once.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "window/WindowJob.h"

class TestWindowJob : public QObject {
  Q_OBJECT

 private slots:
  void PostsProgressAndResult_ArriveInOrderOnTheWindowThread() {
    TWindowJob job;
    QStringList seen;
    QThread* const window = QThread::currentThread();
    bool allOnWindow = true;
    connect(&job, &TWindowJob::Progressed, this, [&](qint64 value, const QString& text) {
      seen << QString("progress %1 %2").arg(value).arg(text);
    });
    QSignalSpy finished(&job, &TWindowJob::Finished);
    job.Start([&](TWindowJob& j) -> TWindowJob::TResult {
      j.Post([&] {
        allOnWindow = allOnWindow && QThread::currentThread() == window;
        seen << "post";
      });
      j.Report(7, "half");
      return [&] {
        allOnWindow = allOnWindow && QThread::currentThread() == window;
        seen << "result";
      };
    });
    QVERIFY(job.Running());
    QVERIFY(finished.wait(5000));
    QCOMPARE(seen, (QStringList{"post", "progress 7 half", "result"}));
    QVERIFY(allOnWindow);
    QVERIFY(!job.Running());
  }

  void StopAndRestart_DropEverythingOfTheOldWork() {
    TWindowJob job;
    QStringList seen;
    std::atomic<bool> sawCancel{false};
    job.Start([&](TWindowJob& j) -> TWindowJob::TResult {
      j.Post([&] { seen << "old post"; });
      while (!j.Cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      sawCancel = j.CancelFlag().load();
      return [&] { seen << "old result"; };
    });
    // Restarting stops the old work first: it sees the cancel and nothing it posted arrives.
    job.Start([&](TWindowJob&) -> TWindowJob::TResult { return [&] { seen << "new result"; }; });
    QVERIFY(sawCancel);
    QSignalSpy finished(&job, &TWindowJob::Finished);
    QVERIFY(finished.wait(5000));
    QCoreApplication::processEvents();
    QCOMPARE(seen, QStringList{"new result"});

    job.Start([&](TWindowJob&) -> TWindowJob::TResult { return [&] { seen << "stopped"; }; });
    job.Stop();
    QVERIFY(!job.Running());
    QTest::qWait(20);
    QCOMPARE(seen, QStringList{"new result"});
  }

  void Finish_DeliversNowAndOnlyOnce() {
    TWindowJob job;
    int results = 0;
    job.Start([&](TWindowJob&) -> TWindowJob::TResult { return [&] { ++results; }; });
    job.Finish();
    QCOMPARE(results, 1);
    QVERIFY(!job.Running());
    QTest::qWait(20);  // the delivery queued by the work finds it done
    QCOMPARE(results, 1);
    job.Finish();  // no work: nothing
    QCOMPARE(results, 1);
  }
};

QTEST_MAIN(TestWindowJob)
#include "WindowJobTest.moc"
