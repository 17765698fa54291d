// Tests of the single-instance hand-off: the setting, the private socket folder, the local socket
// in one process, a stale socket of a crashed instance, sockets that are not ours, and real
// Harvane processes (a second window start hands over, a console run never does).
#include <QLocalSocket>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "shell/SingleInstance.h"
#include "tests/window/WindowTestSupport.h"
#include "window/SingleInstanceServer.h"

namespace {

bool ServerAnswers() {
  QLocalSocket probe;
  probe.connectToServer(QString::fromStdString(SingleInstanceSocketPath()));
  const bool up = probe.waitForConnected(200);
  probe.abort();
  return up;
}

}  // namespace

// Every test gets a runtime folder of its own, so that a Harvane of the user's session is never
// disturbed, and the children started here use it too.
class TRuntimeFolder {
 public:
  TRuntimeFolder() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old != nullptr) Saved = old;
    HadOld = old != nullptr;
    ::chmod(Dir.Path().c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", Dir.Path().c_str(), 1);
  }
  ~TRuntimeFolder() {
    if (HadOld) ::setenv("XDG_RUNTIME_DIR", Saved.c_str(), 1);
    else ::unsetenv("XDG_RUNTIME_DIR");
  }
  ScratchDir Dir;

 private:
  std::string Saved;
  bool HadOld = false;
};

// A bound socket nobody listens on: what a crashed instance leaves behind.
void BindDeadSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof(address.sun_path), "%s", path.c_str());
  QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
}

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
    QTest::newRow("only 7 characters read") << "[General]\nAllowOneInstanceOnly=0000000001\n"
                                            << false;
  }
  void SettingOn() {
    QFETCH(QString, ini);
    QFETCH(bool, on);
    ScratchDir dir;
    if (!ini.isEmpty()) WriteTextFile(dir.File("Harvane.ini"), ini.toStdString());
    QCOMPARE(SingleInstanceSettingOn(dir.File("Harvane.ini")), on);
  }

  void HandOff_InOneProcess() {
    TRuntimeFolder runtime;
    ScratchDir dir;
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\n");
    // Nobody listens: start normally.
    QVERIFY(!CheckSingleInstance(dir.File("Harvane.ini"), "x"));

    TSingleInstanceServer server;
    QStringList received;
    server.OnMessage = [&received](const std::string& text) {
      received << QString::fromStdString(text);
    };
    QVERIFY(server.Listen());
    TSingleInstanceServer second;
    QVERIFY(!second.Listen());  // a live instance is not pushed aside

    for (const std::string& argument : {std::string("/tmp/some bank.fsb"), std::string()}) {
      bool handed = false;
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
    QVERIFY(QDir::setCurrent(QString::fromStdString(dir.Path())));
    const QString full = QDir::current().absoluteFilePath("rel.fsb");
    for (const std::string& argument : {std::string("rel.fsb"), std::string("none.fsb")}) {
      std::thread sender([&] { CheckSingleInstance(dir.File("Harvane.ini"), argument); });
      QTRY_COMPARE(received.size(), argument == "rel.fsb" ? 3 : 4);
      sender.join();
    }
    QDir::setCurrent(before);
    QCOMPARE(received.mid(2), (QStringList{full, "none.fsb"}));
  }

  void SocketFolder_PrivateRuntimeFolderElseOwnTempFolder() {
    TRuntimeFolder runtime;
    QCOMPARE(SingleInstanceFolder(), runtime.Dir.Path() + "/");
    QCOMPARE(SingleInstanceSocketPath(), runtime.Dir.Path() + "/" + SingleInstanceServerName());
    QVERIFY(SingleInstanceServerName().rfind("Kovrin_Harvane_Mutex-", 0) == 0);

    // A runtime folder others may enter is not used; nor is none at all: the folder of our own
    // in the temporary folder is made with mode 0700.
    ScratchDir temp;
    const char* oldTemp = std::getenv("TMPDIR");
    const std::string savedTemp = oldTemp ? oldTemp : "";
    ::setenv("TMPDIR", temp.Path().c_str(), 1);
    const std::string own =
        temp.Path() + "/Kovrin_Harvane-" + std::to_string(static_cast<unsigned>(::getuid())) + "/";
    ::chmod(runtime.Dir.Path().c_str(), 0755);
    QCOMPARE(SingleInstanceFolder(), own);
    ::unsetenv("XDG_RUNTIME_DIR");
    QCOMPARE(SingleInstanceFolder(), own);
    struct stat info {};
    QCOMPARE(::lstat(own.c_str(), &info), 0);
    QCOMPARE(info.st_mode & 07777, 0700u);

    // What stands at that name already and is not a private folder of ours stops the hand-off
    // altogether: a folder with a wider mode, a link to a private folder.
    ::chmod(own.c_str(), 0777);
    QCOMPARE(SingleInstanceFolder(), std::string());
    QCOMPARE(SingleInstanceSocketPath(), std::string());
    ::rmdir(own.c_str());
    std::filesystem::create_directory_symlink(runtime.Dir.Path(), own.substr(0, own.size() - 1));
    ::chmod(runtime.Dir.Path().c_str(), 0700);
    QCOMPARE(SingleInstanceFolder(), std::string());
    ::unlink(own.substr(0, own.size() - 1).c_str());
    if (oldTemp) ::setenv("TMPDIR", savedTemp.c_str(), 1);
    else ::unsetenv("TMPDIR");
  }

  void ForeignSockets_NeverTalkedTo() {
    TRuntimeFolder runtime;
    ScratchDir dir;
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\n");
    TSingleInstanceServer server;
    int received = 0;
    server.OnMessage = [&received](const std::string&) { ++received; };
    const std::string real = SingleInstanceSocketPath();
    QVERIFY(server.Listen(real));

    // A socket reached through a link is not ours to talk to, however live it is.
    const std::string link = dir.File("link");
    std::filesystem::create_symlink(real, link);
    QCOMPARE(ConnectToInstance(link, 200), -1);
    QVERIFY(!CheckSingleInstance(dir.File("Harvane.ini"), "x", link));
    // A socket in a folder others may enter is not listened on.
    ::mkdir(dir.File("open").c_str(), 0755);
    ::chmod(dir.File("open").c_str(), 0755);
    TSingleInstanceServer open;
    QVERIFY(!open.Listen(dir.File("open/socket")));
    // Something that is no socket at all.
    WriteTextFile(dir.File("plain"), "x");
    QCOMPARE(ConnectToInstance(dir.File("plain"), 200), -1);
    QCOMPARE(received, 0);

    // The real one answers.
    const int fd = ConnectToInstance(real, 1000);
    QVERIFY(fd >= 0);
    QVERIFY(PeerIsThisUser(fd));
    ::close(fd);
  }

  void Listen_RemovesStaleSocket() {
    TRuntimeFolder runtime;
    // The socket file of an instance that crashed: bound, never unlinked, nobody listening.
    const std::string path = SingleInstanceSocketPath();
    BindDeadSocket(path);
    QVERIFY(std::filesystem::exists(path));
    TSingleInstanceServer server;
    QVERIFY(server.Listen());
    QVERIFY(ServerAnswers());
  }

  void TwoProcesses_SecondHandsBankToFirst() {
    TRuntimeFolder runtime;
    ScratchDir dir;
    const std::string program = dir.File("Harvane");
    std::filesystem::copy_file(HARVANE_BINARY, program);
    std::filesystem::copy_file(HARVANE_WINDOW_MODULE, dir.File("harvane-window.so"));
    std::filesystem::create_directory(dir.File("banks"));
    const std::string bank = dir.File("banks/handed.fsb");
    WriteBytes(bank, SmallFsb4({"handed"}));
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\nLastBrowsePath=" +
                                               dir.Path() + "/\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(QString::fromStdString(program), {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(), 30000);

    for (const QString& argument : {QString::fromStdString(dir.File("nothing.fsb")),
                                    QString::fromStdString(bank)}) {
      QProcess second;
      second.setProcessEnvironment(environment);
      second.start(QString::fromStdString(program), {argument});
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

  // With a window running and "Only Allow One Instance" on, a console run (/C or -C anywhere
  // among the options) does its own work and reports its own exit code.
  void ConsoleRun_NeverHandedOver() {
    TRuntimeFolder runtime;
    ScratchDir dir;
    const std::string program = dir.File("Harvane");
    std::filesystem::copy_file(HARVANE_BINARY, program);
    std::filesystem::copy_file(HARVANE_WINDOW_MODULE, dir.File("harvane-window.so"));
    const std::string bank = dir.File("bank.fsb");
    WriteBytes(bank, SmallFsb4({"one", "two"}));
    WriteTextFile(dir.File("Harvane.ini"), "[General]\nAllowOneInstanceOnly=1\n");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");

    QProcess window;
    window.setProcessEnvironment(environment);
    window.start(QString::fromStdString(program), {});
    QVERIFY(window.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(ServerAnswers(), 30000);

    struct Case {
      QStringList arguments;
      std::string folder;
      int exitCode;
    };
    const std::vector<Case> cases = {
        {{"/C", QString::fromStdString("/O:" + dir.File("out1")), QString::fromStdString(bank)},
         dir.File("out1"), 0},
        {{QString::fromStdString("-O:" + dir.File("out2")), "-c", QString::fromStdString(bank)},
         dir.File("out2"), 0},
        {{"/C", QString::fromStdString("/O:" + dir.File("out3")),
          QString::fromStdString(dir.File("missing.fsb"))},
         std::string(), 2},
    };
    for (const Case& c : cases) {
      QProcess console;
      QProcessEnvironment bare = environment;
      bare.remove("DISPLAY");
      bare.remove("WAYLAND_DISPLAY");
      console.setProcessEnvironment(bare);
      console.start(QString::fromStdString(program), c.arguments);
      QVERIFY(console.waitForFinished(30000));
      QCOMPARE(console.exitStatus(), QProcess::NormalExit);
      QCOMPARE(console.exitCode(), c.exitCode);
      if (!c.folder.empty()) {
        QVERIFY(std::filesystem::exists(c.folder + "/one.wav"));
        QVERIFY(std::filesystem::exists(c.folder + "/two.wav"));
      }
    }
    QCOMPARE(window.state(), QProcess::Running);
    window.terminate();
    QVERIFY(window.waitForFinished(30000));
  }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "SingleInstanceTest.moc"
