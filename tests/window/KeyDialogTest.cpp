// Encrypted banks in the window: the key dialog itself, when it is asked for, and the round of
// asking with wrong, empty and fitting keys, remembered in the settings file or not.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <functional>

#include "shell/HarvaneApp.h"
#include "shell/Settings.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"
#include "window/Dialogs.h"
#include "window/KeyDialog.h"
#include "window/WindowDesk.h"

namespace {

// Too long for recovery to find.
const std::string kLongKey =
    "Tarnholm-Vessel-of-the-Northern-Reach-1987-GOTY-Edition-Key-With-Many-Parts-0042";

void WhenDialogShows(std::function<void(QDialog*)> drive) {
  QTimer::singleShot(0, [drive] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) drive(dialog);
  });
}

// Answers the key dialog from a list: each answer is the text typed and the box; nullopt
// cancels. Records the problems it was shown.
struct TKeyDesk : TDesktopDesk {
  struct TAnswer {
    QString Key;
    bool Remember = false;
  };
  std::deque<std::optional<TAnswer>> Answers;
  QStringList Problems;
  QStringList Boxes;

  bool AskKey(QWidget*, const QString& fileName, const QString& problem, QString& key,
              bool& remember) override {
    Problems << fileName + u'|' + problem;
    if (Answers.empty()) return false;
    const std::optional<TAnswer> answer = Answers.front();
    Answers.pop_front();
    if (!answer) return false;
    key = answer->Key;
    remember = answer->Remember;
    return true;
  }
  void MessageBox(QWidget*, const QString& text, TMessageBoxKind) override { Boxes << text; }
};

// An app whose reader has the encrypted bank open and found no key for it.
struct TEncryptedRun {
  ScratchDir Dir;
  THarvaneApp App;
  std::vector<std::string> BankLog;
  TEncryptedRun(const std::string& name, const Bytes& file) {
    App.ProgramDir = Dir.Path() + "/";
    App.Reader.OnBankLog = [this](const std::string& text, int32_t, TLogTone, TLogSeverity) {
      BankLog.push_back(text);
    };
    WriteBytes(Dir.File(name), file);
    App.Reader.OpenFile(Dir.File(name));
  }
  std::string Ini() const { return Dir.File("Harvane.ini"); }
};

}  // namespace

class TestKeyDialog : public QObject {
  Q_OBJECT

 private slots:
  void dialogShowsTheBankAndReturnsKeyAndBox() {
    QString prompt, problem;
    bool problemShown = true, okBefore = true, okAfter = false;
    WhenDialogShows([&](QDialog* dialog) {
      prompt = dialog->findChild<QLabel*>("Prompt")->text();
      problemShown = dialog->findChild<QLabel*>("Problem")->isVisibleTo(dialog);
      auto* ok = dialog->findChild<QPushButton*>("OK");
      okBefore = ok->isEnabled();
      QTest::keyClicks(dialog->findChild<QLineEdit*>("Key"), "DFm3t\\x00");
      okAfter = ok->isEnabled();
      dialog->findChild<QCheckBox*>("RememberKey")->setChecked(true);
      ok->click();
    });
    QString key;
    bool remember = false;
    QVERIFY(KeyDialog(nullptr, "music.fsb", QString(), key, remember));
    QVERIFY(prompt.startsWith("\"music.fsb\" is encrypted."));
    QVERIFY(prompt.contains("Both variants of the encryption are tried"));
    QVERIFY(!problemShown);
    QVERIFY(!okBefore);  // nothing to try yet
    QVERIFY(okAfter);
    QCOMPARE(key, QStringLiteral("DFm3t\\x00"));
    QVERIFY(remember);

    // Asked again: the reason is shown, the last key is there to correct; Cancel gives up.
    WhenDialogShows([&](QDialog* dialog) {
      problem = dialog->findChild<QLabel*>("Problem")->text();
      problemShown = dialog->findChild<QLabel*>("Problem")->isVisibleTo(dialog);
      prompt = dialog->findChild<QLineEdit*>("Key")->text();
      dialog->findChild<QPushButton*>("Cancel")->click();
    });
    QVERIFY(!KeyDialog(nullptr, "music.fsb", "It does not fit.", key, remember));
    QVERIFY(problemShown);
    QCOMPARE(problem, QStringLiteral("It does not fit."));
    QCOMPARE(prompt, QStringLiteral("DFm3t\\x00"));
  }

  // Asked only for a file the reader could find no key for, named like a bank.
  void askedOnlyForBankNamesWithoutAKey_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("asked");
    QTest::newRow("encrypted .fsb") << "music.fsb" << true << true;
    QTest::newRow("encrypted .BANK") << "Music.BANK" << true << true;
    QTest::newRow("bank inside a game asset") << "music.fsb.bytes" << true << true;
    QTest::newRow("any other file") << "music.bin" << true << false;
    QTest::newRow("plain bank") << "music.fsb" << false << false;
  }
  void askedOnlyForBankNamesWithoutAKey() {
    QFETCH(QString, name);
    QFETCH(bool, encrypted);
    QFETCH(bool, asked);
    const Bytes plain = EffectsFsb4();
    TEncryptedRun run(name.toStdString(),
                      encrypted ? Encrypted(plain, kLongKey, CipherVariant::Standard) : plain);
    run.App.Reader.Load();
    QCOMPARE(ShouldAskForKey(run.App.Reader), asked);
  }

  // Empty and wrong keys ask again with the reason; the fitting one (here in its alternative
  // form) opens the bank and stays known for the session, and the settings file holds it once.
  void askingUntilAKeyFitsAndRememberingIt() {
    TEncryptedRun run("music.fsb", Encrypted(EffectsFsb4(), kLongKey, CipherVariant::Standard));
    QVERIFY(!run.App.Reader.Load());
    QVERIFY(ShouldAskForKey(run.App.Reader));
    TKeyDesk desk;
    const TBankKey alternative = StandardKey(
        TBankKey(kLongKey.begin(), kLongKey.end()), TKeyVariant::Alternative);
    QString typed;
    for (uint8_t b : alternative) typed += QString::asprintf("\\x%02X", b);
    desk.Answers = {TKeyDesk::TAnswer{"", false}, TKeyDesk::TAnswer{"Tarnholm", true},
                    TKeyDesk::TAnswer{typed, true}};
    QVERIFY(AskForBankKey(run.App.Reader, run.App.Settings, run.App.ProgramDir, desk, nullptr));
    QCOMPARE(desk.Problems,
             QStringList({"music.fsb|", "music.fsb|Enter a key.",
                          "music.fsb|The key \"Tarnholm\" does not fit this bank in either "
                          "variant."}));
    QVERIFY(desk.Boxes.isEmpty());
    QVERIFY(run.App.Reader.Load());
    QCOMPARE(run.App.Reader.Samples().size(), size_t(4));
    // Shown in the variant in which it is text.
    const std::string line = "Encrypted bank, decrypted with key \"" + kLongKey +
                             "\" (standard variant)";
    QVERIFY(std::find(run.BankLog.begin(), run.BankLog.end(), line) != run.BankLog.end());
    // Kept for the session in its standard form, once.
    QVERIFY(run.App.Reader.Options().Keys.empty());
    QVERIFY(KeepKeyForSession(run.App.Reader));
    QVERIFY(!KeepKeyForSession(run.App.Reader));
    QCOMPARE(run.App.Reader.Options().Keys,
             std::vector<TBankKey>{TBankKey(kLongKey.begin(), kLongKey.end())});
    QCOMPARE(run.App.Settings.RememberedKeys, std::vector<std::string>{typed.toStdString()});

    TSettings saved;
    LoadSettings(saved, run.Ini(), 1920, 1080);
    QCOMPARE(saved.Keys.size(), size_t(1));
    QCOMPARE(saved.Keys[0], alternative);

    // Asked again after a new open without the session's key: the same key remembered again
    // (in its standard form this time) is not written twice. Cancel gives up.
    run.App.Reader.Options().Keys.clear();
    QVERIFY(run.App.Reader.OpenFile(run.Dir.File("music.fsb")));
    QVERIFY(!run.App.Reader.Load());
    desk.Answers = {TKeyDesk::TAnswer{QString::fromStdString(kLongKey), true}};
    QVERIFY(AskForBankKey(run.App.Reader, run.App.Settings, run.App.ProgramDir, desk, nullptr));
    LoadSettings(saved, run.Ini(), 1920, 1080);
    QCOMPARE(saved.Keys.size(), size_t(1));
    run.App.Reader.Options().Keys.clear();
    QVERIFY(run.App.Reader.OpenFile(run.Dir.File("music.fsb")));
    QVERIFY(!run.App.Reader.Load());
    desk.Answers = {std::nullopt};
    QVERIFY(!AskForBankKey(run.App.Reader, run.App.Settings, run.App.ProgramDir, desk, nullptr));
    QVERIFY(!run.App.Reader.Encrypted());
  }

  // Not remembered: nothing written.
  void keyNotRememberedLeavesTheSettingsFile() {
    TEncryptedRun run("music.bank", Encrypted(EffectsFsb5(), kLongKey, CipherVariant::Standard));
    QVERIFY(!run.App.Reader.Load());
    TKeyDesk desk;
    desk.Answers = {TKeyDesk::TAnswer{QString::fromStdString(kLongKey), false}};
    QVERIFY(AskForBankKey(run.App.Reader, run.App.Settings, run.App.ProgramDir, desk, nullptr));
    QVERIFY(run.App.Reader.Load());
    QVERIFY(run.App.Settings.RememberedKeys.empty());
    QVERIFY(!QFile::exists(QString::fromStdString(run.Ini())));
  }

  // Open dialogs offer sound banks and Studio banks together first; the older entries stay.
  void openDialogOffersStudioBanks() {
    QCOMPARE(TOpenFileDialog::QtFilter(kBankFileFilter),
             QStringLiteral("Sound banks (*.fsb *.bank);;FMOD Sample Banks (*.fsb);;All files (*)"));
    QStringList filters;
    QString selected;
    WhenDialogShows([&](QDialog* dialog) {
      auto* files = qobject_cast<QFileDialog*>(dialog);
      if (files != nullptr) {
        filters = files->nameFilters();
        selected = files->selectedNameFilter();
      }
      dialog->reject();
    });
    TOpenFileDialog open(nullptr);
    open.SetFilter(kBankFileFilter);
    QVERIFY(!open.Execute());
    QCOMPARE(filters, QStringList({"Sound banks (*.fsb *.bank)", "FMOD Sample Banks (*.fsb)",
                                   "All files (*)"}));
    QCOMPARE(selected, QStringLiteral("Sound banks (*.fsb *.bank)"));
  }
};

QTEST_MAIN(TestKeyDialog)
#include "KeyDialogTest.moc"
