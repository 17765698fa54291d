// "Extract Folder...": a folder chosen through the desk extracted as the console's /R run does
// it, on a worker thread, with progress in the status bar, Escape and closing the window
// stopping it.
#include <QProgressBar>
#include <QTimer>
#include <filesystem>

#include "tests/window/WindowTestSupport.h"

namespace {

// A game folder: two banks in folders of their own, whose samples have the same names.
void WriteGame(const std::string& game) {
  std::filesystem::create_directories(game + "/sfx");
  std::filesystem::create_directories(game + "/music");
  WriteBytes(game + "/sfx/a.fsb", SmallFsb4({"hit", "hit"}));
  WriteBytes(game + "/sfx/b.fsb", SmallFsb4({"hit"}));
  WriteBytes(game + "/music/theme.fsb", SmallFsb4({"theme"}));
}

size_t Count(const std::vector<std::string>& lines, const std::string& start) {
  size_t count = 0;
  for (const std::string& line : lines) count += line.rfind(start, 0) == 0;
  return count;
}

}  // namespace

class TestFolderExtraction : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  void ExtractFolder_WritesTheMirroredTreeAndLogsInOrder() {
    TWindowRun run;
    const std::string out = run.Dir.File("out");
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "\n");
    run.Start();
    const std::string game = run.Dir.File("game");
    WriteGame(game);
    QAction* action = run.Action("ExtractFolder1");
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), QString("Extract Folder..."));
    // Nothing chosen: nothing runs.
    run.Run("ExtractFolder1");
    QVERIFY(!std::filesystem::exists(out));

    run.Desk.BrowseFolderAsked = [&game](QString& folder) {
      folder = QString::fromStdString(game);
      return true;
    };
    bool busy = false;
    QTimer::singleShot(0, [&] { busy = run.Form->working() && !action->isEnabled(); });
    run.Run("ExtractFolder1");
    QVERIFY(busy);
    QVERIFY(action->isEnabled());
    for (const char* file : {"music/theme.wav", "sfx/hit.wav", "sfx/hit (2).wav", "sfx/hit (3).wav"})
      QVERIFY2(std::filesystem::exists(out + "/" + file), file);
    const std::vector<std::string> log = run.Log(logExtraction);
    QCOMPARE(Count(log, "Opened file  @  "), size_t{3});
    // In the walk's order, each bank's extraction lines after its own opening.
    std::vector<std::string> order;
    for (const std::string& line : log)
      if (line.rfind("Opened file  @  ", 0) == 0 || line.rfind("File successfully", 0) == 0)
        order.push_back(line.substr(line.rfind('/') + 1));
    const std::vector<std::string> expected = {
        "theme.fsb", "theme.wav  (220 bytes)", "a.fsb",          "hit.wav  (220 bytes)",
        "hit (2).wav  (240 bytes)", "b.fsb", "hit (3).wav  (220 bytes)"};
    QCOMPARE(order, expected);
    // The summary: files read, banks found, samples written, failures and the time taken.
    const QString summary = QString::fromStdString(log.back());
    QVERIFY2(summary.startsWith("Folder extraction done: 3 files read, 3 banks found, 4 samples "
                                "written, 0 failures, ") &&
                 summary.endsWith(" s"),
             qPrintable(summary));
    QCOMPARE(run.Form->panelText(0), summary);
    QVERIFY(run.Boxes.isEmpty());
    QVERIFY(!run.Form->working());
    // The output folder opens from the Entries menu.
    QStringList opened;
    run.Desk.ShellOpened = [&opened](const QString& path) {
      opened << path;
      return true;
    };
    run.Run("OpenFolderOutput1");
    QCOMPARE(opened, QStringList{QString::fromStdString(out + "/")});
  }

  void ExtractFolder_EscapeStopsAndCloseWaits() {
    for (const bool close : {false, true}) {
      TWindowRun run;
      const std::string out = run.Dir.File("out");
      WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "\n");
      run.Start();
      // Large files of zeros, scanned for banks inside them, each in a folder of its own: long
      // work.
      const std::string game = run.Dir.File("game");
      for (int i = 0; i < 40; ++i) {
        const std::string folder = game + "/part" + std::to_string(i);
        std::filesystem::create_directories(folder);
        const std::string file = folder + "/data.bin";
        WriteBytes(file, SmallFsb4({"s"}));
        std::filesystem::resize_file(file, 256 << 20);
      }
      run.Desk.BrowseFolderAsked = [&game](QString& folder) {
        folder = QString::fromStdString(game);
        return true;
      };
      bool progressShown = false;
      QTimer::singleShot(0, [&] {
        progressShown = run.Form->findChild<QProgressBar*>() != nullptr &&
                        run.Form->findChild<QProgressBar*>()->isVisible();
      });
      // Stopped once the workers are under way on the first files.
      QTimer::singleShot(200, [&] {
        if (close)
          run.Form->close();
        else
          QTest::keyClick(run.Form.get(), Qt::Key_Escape);
      });
      run.Run("ExtractFolder1");
      QVERIFY(progressShown);
      if (close) {
        QVERIFY(!run.Form->isVisible());
        continue;
      }
      const std::vector<std::string> log = run.Log(logExtraction);
      QVERIFY(!log.empty());
      QVERIFY2(log.back().rfind("Folder extraction stopped after ", 0) == 0, log.back().c_str());
      QVERIFY(Count(log, "Opened file  @  ") < 40);
      QVERIFY(run.Action("ExtractFolder1")->isEnabled());
      QVERIFY(!run.Form->working());
      // The folders of the files that were not done are not made.
      if (std::filesystem::exists(out)) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
          if (!entry.is_directory()) continue;
          const auto inside = std::filesystem::directory_iterator(entry.path());
          QVERIFY2(inside != std::filesystem::directory_iterator(), entry.path().c_str());
        }
      }
    }
  }
};

QTEST_MAIN(TestFolderExtraction)
#include "FolderExtractionTest.moc"
