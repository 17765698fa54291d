// Encrypted banks in the main window: the key dialog when no known key fits and none can be
// recovered (answered by the test through the desk), remembering the key in the settings file,
// keys kept for the session, and files that are no banks at all.
#include <QTreeView>

#include "tests/support/EncryptedBanks.h"
#include "tests/window/WindowTestSupport.h"
#include "window/FolderBrowser.h"

namespace {

// Too long for recovery to find.
const std::string kLongKey =
    "Tarnholm-Vessel-of-the-Northern-Reach-1987-GOTY-Edition-Key-With-Many-Parts-0042";

struct TAnswer {
  QString Key;
  bool Remember = false;
};

// A window whose key dialog takes its answers from a list (none left: Cancel) and records what
// it was asked.
struct TKeyRun : TWindowRun {
  std::vector<TAnswer> Answers;
  QStringList Asked;
  TKeyRun() {
    Desk.KeyAsked = [this](const QString& fileName, const QString& problem, QString& key,
                           bool& remember) {
      Asked << fileName + u'|' + problem;
      if (Answers.empty()) return false;
      key = Answers.front().Key;
      remember = Answers.front().Remember;
      Answers.erase(Answers.begin());
      return true;
    };
  }
  bool Logged(const std::string& line) const {
    const auto log = Log(logSoundBank);
    return std::find(log.begin(), log.end(), line) != log.end();
  }
};

QStringList BrowserTypes(TKeyRun& run) {
  QStringList types;
  const QAbstractItemModel* model = run.Browser()->FolderView()->model();
  for (int row = 0; row < model->rowCount(); ++row)
    types << model->index(row, 0).data().toString() + u'=' + model->index(row, 2).data().toString();
  return types;
}

}  // namespace

class TestMainWindowKey : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  // A wrong key is said so and asked again; the one that fits opens the bank with the reader's
  // line, is remembered in [Keys], and opens the game's other banks without asking, also in the
  // folder listing. The next start reads it from the settings.
  void AsksUntilTheKeyFitsAndRemembersIt() {
    TKeyRun run;
    run.Start();
    const Bytes plain = SmallFsb4({"door", "step", "bell"});
    WriteBytes(run.Dir.File("music.fsb"), Encrypted(plain, kLongKey, CipherVariant::Standard));
    WriteBytes(run.Dir.File("voices.fsb"), Encrypted(plain, kLongKey, CipherVariant::Standard));
    WriteBytes(run.Dir.File("plain.fsb"), plain);
    // The listing shows the folder before the key is known.
    QVERIFY(run.Open(run.Dir.File("plain.fsb")));
    QTRY_VERIFY(!run.Browser()->Probing());
    QVERIFY(BrowserTypes(run).contains("voices.fsb="));
    run.Answers = {{"Tarnholm", true}, {QString::fromStdString(kLongKey), true}};
    QVERIFY(run.Open(run.Dir.File("music.fsb")));
    QCOMPARE(run.Asked,
             QStringList({"music.fsb|", "music.fsb|The key \"Tarnholm\" does not fit this bank "
                                        "in either variant."}));
    QCOMPARE(run.Model()->rowCount(), 3);
    QVERIFY(run.Boxes.isEmpty());
    QVERIFY(run.Logged("Encrypted bank, decrypted with key \"" + kLongKey +
                       "\" (standard variant)"));
    QVERIFY(run.Form->panelText(0).endsWith("music.fsb"));
    QCOMPARE(ReadTextFile(run.Ini()).find("[Keys]\nKey1=" + kLongKey + "\n") != std::string::npos,
             true);
    QVERIFY(run.Action("Open1")->isEnabled());

    QTRY_VERIFY(!run.Browser()->Probing());
    QVERIFY(BrowserTypes(run).contains("voices.fsb=FSB4"));
    run.Asked.clear();
    QVERIFY(run.Open(run.Dir.File("voices.fsb")));
    QVERIFY(run.Asked.isEmpty());

    run.Stop();
    run.Start();
    QCOMPARE(run.App->Settings.Keys, std::vector<TBankKey>{KeyFromText(kLongKey)});
    QVERIFY(run.Open(run.Dir.File("voices.fsb")));
    QVERIFY(run.Asked.isEmpty());
    QCOMPARE(run.Model()->rowCount(), 3);
  }

  // Cancel ends the open as for any file without a bank; a key not remembered serves the
  // session only; a file not named like a bank is refused without a question.
  void CancelAndKeysNotRemembered() {
    TKeyRun run;
    run.Start();
    const Bytes encrypted = Encrypted(SmallFsb4({"a", "b"}), kLongKey, CipherVariant::Alternative);
    WriteBytes(run.Dir.File("sfx.bank"), encrypted);
    WriteBytes(run.Dir.File("sfx.bin"), encrypted);
    QVERIFY(!run.Open(run.Dir.File("sfx.bank")));
    QCOMPARE(run.Asked, QStringList{"sfx.bank|"});
    QCOMPARE(run.Model()->rowCount(), 0);
    // Cancel was the user's answer: no box follows it.
    QVERIFY(run.Boxes.isEmpty());

    run.Asked.clear();
    QVERIFY(!run.Open(run.Dir.File("sfx.bin")));
    QVERIFY(run.Asked.isEmpty());

    run.Answers = {{QString::fromStdString(kLongKey), false}};
    QVERIFY(run.Open(run.Dir.File("sfx.bank")));
    QCOMPARE(run.Model()->rowCount(), 2);
    QVERIFY(run.Open(run.Dir.File("sfx.bin")));  // the session's key fits
    run.Stop();
    QVERIFY(ReadTextFile(run.Ini()).find("[Keys]") == std::string::npos);
  }

  // A bank handed over while the dialog is up opens after it.
  void OpenRequestedDuringTheDialogWaits() {
    TKeyRun run;
    run.Start();
    WriteBytes(run.Dir.File("locked.fsb"),
               Encrypted(SmallFsb4({"a"}), kLongKey, CipherVariant::Standard));
    WriteBytes(run.Dir.File("plain.fsb"), SmallFsb4({"x", "y", "z"}));
    run.Desk.KeyAsked = [&run](const QString&, const QString&, QString&, bool&) {
      run.Form->handOver(run.Dir.File("plain.fsb"));
      return false;
    };
    QSignalSpy opened(run.Form.get(), &TMainWindow::bankOpened);
    run.Form->OpenBank(run.Dir.File("locked.fsb"));
    QTRY_COMPARE(opened.count(), 2);
    QCOMPARE(opened.at(0).at(0).toBool(), false);
    QCOMPARE(opened.at(1).at(0).toBool(), true);
    QCOMPARE(run.Model()->rowCount(), 3);
  }
};

QTEST_MAIN(TestMainWindowKey)
#include "MainWindowKeyTest.moc"
