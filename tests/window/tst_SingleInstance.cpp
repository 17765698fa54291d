// Tests of the single-instance hand-off: the setting, the local socket in one process, a stale
// socket of a crashed instance, and two real Harvane processes.
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "SingleInstance.h"
#include "WindowTestSupport.h"

namespace {

// Connects as a client and hangs up without sending anything, so it can be polled. True means that
// something is listening under the server name; the wait is limited to 200 ms for each call.
bool ServerAnswers() {
  QLocalSocket probe;
  probe.connectToServer(QString::fromStdString(SingleInstanceServerName()));
  const bool up = probe.waitForConnected(200);
  probe.abort();
  return up;
}

}  // namespace

// The tests go from the setting alone, through a server and senders inside this process, to two
// started programs. They all use the one server name of SingleInstanceServerName(), so a Harvane
// instance listening under that name would disturb them.
class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  void SettingOn_data() {
    QTest::addColumn<QString>("ini");
    QTest::addColumn<bool>("on");
    QTest::newRow("no file") << "" << false;
    QTest::newRow("key missing") << "[General]\nTabIndex=1\n" << false;
    QTest::newRow("empty") << "[General]\nAllowOneInstanceOnly=\n" << false;
    QTest::newRow("zero") << "[General]\nAllowOneInstanceOnly=0\n" << false;
    QTest::newRow("false") << "[General]\nAllowOneInstanceOnly=false\n" << false;
    QTest::newRow("one") << "[General]\nAllowOneInstanceOnly=1\n" << true;
    QTest::newRow("two counts as on") << "[General]\nAllowOneInstanceOnly=2\n" << true;
    QTest::newRow("TRUE") << "[general]\nallowoneinstanceonly=TRUE\n" << true;
    QTest::newRow("hex") << "[General]\nAllowOneInstanceOnly=$10\n" << true;
    // The value has ten characters and its 1 comes last; the first seven are all zeros, so the
    // setting reads as off.
    QTest::newRow("only 7 characters read") << "[General]\nAllowOneInstanceOnly=0000000001\n"
                                            << false;
  }
  void SettingOn() {
    QFETCH(QString, ini);
    QFETCH(bool, on);
    ScratchDir dir;
    // An empty text stands for no file at all, so the first row tests a path that does not exist.
    if (!ini.isEmpty()) WriteTextFile(dir.File("Harvane.ini"), ini.toStdString());
    QCOMPARE(SingleInstanceSettingOn(dir.File("Harvane.ini")), on);
  }

  void HandOff_InOneProcess() {
    ScratchDir dir;
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\n");
    // Nobody listens: start normally.
    QVERIFY(!CheckSingleInstance(dir.File("Harvane.ini"), "x"));

    TSingleInstanceServer server;
    QStringList received;
    // Messages arrive through this thread's event loop, so `received` grows only while a QTRY_
    // macro below is waiting.
    server.OnMessage = [&received](const std::string& text) {
      received << QString::fromStdString(text);
    };
    QVERIFY(server.Listen());
    TSingleInstanceServer second;
    QVERIFY(!second.Listen());  // a live instance is not pushed aside

    for (const std::string& argument : {std::string("/tmp/some bank.fsb"), std::string()}) {
      bool handed = false;
      // The sender needs a thread of its own because this one must keep its event loop turning for
      // the server to take the message. `handed` is read only after join(), so the two threads do
      // not race for it.
      std::thread sender([&] { handed = CheckSingleInstance(dir.File("Harvane.ini"), argument); });
      QTRY_COMPARE(received.size(), argument.empty() ? 2 : 1);
      sender.join();
      QVERIFY(handed);
    }
    QCOMPARE(received, (QStringList{"/tmp/some bank.fsb", ""}));

    // A bank named relative to the sender's working folder goes over by its full path; a
    // relative name that names nothing goes over as it is.
    WriteTextFile(dir.File("rel.fsb"), "x");
    const QString before = QDir::currentPath();
    // The working folder belongs to the whole process, so the sender threads see it too; it is put
    // back after the loop.
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir.Path())));
    const QString full = QDir::current().absoluteFilePath("rel.fsb");
    for (const std::string& argument : {std::string("rel.fsb"), std::string("none.fsb")}) {
      std::thread sender([&] { CheckSingleInstance(dir.File("Harvane.ini"), argument); });
      // The counts go on from the two messages above: 3 after the bank that exists, 4 after the
      // name that does not.
      QTRY_COMPARE(received.size(), argument == "rel.fsb" ? 3 : 4);
      sender.join();
    }
    QDir::setCurrent(before);
    QCOMPARE(received.mid(2), (QStringList{full, "none.fsb"}));
  }

  void Listen_RemovesStaleSocket() {
    // The socket file of an instance that crashed: bound, never unlinked, nobody listening.
    const std::string path = QDir::tempPath().toStdString() + "/" + SingleInstanceServerName();
    ::unlink(path.c_str());
    // bind() creates the socket file and close() leaves it behind. As listen() is never called, a
    // connection to it is refused, just as after a crash.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    // Makes sure that the stale file is really there, as Listen() would otherwise succeed without
    // having removed anything.
    QVERIFY(std::filesystem::exists(path));
    TSingleInstanceServer server;
    QVERIFY(server.Listen());
    QVERIFY(ServerAnswers());
  }

  void TwoProcesses_SecondHandsBankToFirst() {
    ScratchDir dir;
    // The program is copied into the scratch folder so that it works with the Harvane.ini written
    // there and not with one beside the built binary.
    const std::string program = dir.File("Harvane");
    std::filesystem::copy_file(HARVANE_BINARY, program);
    std::filesystem::create_directory(dir.File("banks"));
    const std::string bank = dir.File("banks/handed.fsb");
    WriteBytes(bank, SmallFsb4({"handed"}));
    // The saved folder starts as the scratch folder itself, so finding `banks/` in it at the end
    // can only come from the bank handed over.
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\nLastBrowsePath=" +
                                               dir.Path() + "/\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // A leak report at exit would change the exit code, which is compared with 0 below.
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QString::fromStdString(program), {});
    QVERIFY(first.waitForStarted());
    // The second process may start only once the first one listens; before that it would find
    // nobody and start normally.
    QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(), 30000);

    // The missing file goes first, so the first process must survive a bank it cannot open and
    // still take the next one.
    for (const QString& argument : {QString::fromStdString(dir.File("nothing.fsb")),
                                    QString::fromStdString(bank)}) {
      QProcess second;
      second.setProcessEnvironment(environment);
      second.start(QString::fromStdString(program), {argument});
      // A second process that opened a window of its own would not end by itself and would run
      // into this time limit.
      QVERIFY(second.waitForFinished(30000));
      QCOMPARE(second.exitStatus(), QProcess::NormalExit);
      QCOMPARE(second.exitCode(), 0);
    }
    QCOMPARE(first.state(), QProcess::Running);

    // A polite end closes the window the usual way; the saved folder shows the bank was opened.
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    const std::string ini = ReadTextFile(dir.File("Harvane.ini"));
    QVERIFY2(ini.find("LastBrowsePath=" + dir.Path() + "/banks/") != std::string::npos,
             ini.c_str());
    QVERIFY(!ServerAnswers());
  }
};

// This process shows no window, so a core application is enough; it still supplies the event loop
// that the server needs.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_SingleInstance.moc"
