// The window's workers: what the work posts and hands back reaches the window thread in order, a
// stopped job delivers nothing, Finish delivers at once; a reader job's worker never waits for a
// message box, while the lines after the box line wait for the box.
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

#include "shell/Logs.h"
#include "window/ReaderJob.h"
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

  void ReaderJob_BoxLine_TheWorkerGoesOnAndLaterLinesWaitForTheBox() {
    THarvaneLogs logs;
    std::atomic<bool> wentOn{false};
    bool raisedSeen = false;
    TReaderJob job(logs, [&](TReaderWorker& worker) {
      logs.AddLogLine(logExtraction, "one", 0, 0, logErrorBox);
      raisedSeen = worker.BoxRaised();
      logs.AddLogLine(logExtraction, "two", 0, 0, 0);
      wentOn = true;
    });
    bool goneOnDuringBox = false;
    size_t linesDuringBox = 0;
    job.OnBoxLine = [&] {
      // The box is up: the worker is not held, yet its next line is not added before the box
      // goes, even when the box's own event loop turns.
      for (int i = 0; i < 500 && !wentOn; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      goneOnDuringBox = wentOn;
      QTest::qWait(20);
      linesDuringBox = logs.Lines(logExtraction).size();
    };
    QSignalSpy finished(&job, &TReaderJob::Finished);
    job.Start();
    QVERIFY(finished.wait(5000));
    QVERIFY(goneOnDuringBox);
    QVERIFY(raisedSeen);
    QCOMPARE(linesDuringBox, size_t(1));
    QCOMPARE(logs.Lines(logExtraction).size(), size_t(2));
    QCOMPARE(logs.Lines(logExtraction)[1].Text, std::string("two"));
    QCOMPARE(finished.count(), 1);
  }
};

QTEST_MAIN(TestWindowJob)
#include "WindowJobTest.moc"
