// What the window says when a file shows no bank: an empty file, a file without a bank, a missing
// file, a Studio bank of metadata only (with the button that opens its sound bank), a cancelled
// key dialog; and an extraction folder that no file manager opens.
#include <QApplication>
#include <QClipboard>
#include <QDir>

#include "tests/support/EncryptedBanks.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/window/WindowTestSupport.h"

namespace {

bool Logged(const TWindowRun& run, const std::string& part) {
  for (const std::string& line : run.Log(logSoundBank))
    if (line.find(part) != std::string::npos) return true;
  return false;
}

Bytes VoicesFsb5() {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("hello", 100, Bytes(200, 0x10)), Fsb5Sample("bye", 50, Bytes(100, 0x20))};
  return BuildFsb5(spec);
}

}  // namespace

class TestOpenErrors : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  void noBankSaysWhyInWords_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("said");
    QTest::newRow("empty") << "empty.fsb" << QByteArray() << "empty.fsb is empty: the file holds no bytes at all.";
    QTest::newRow("no bank") << "notes.txt" << QByteArray("RIFF and some words, but no bank")
                             << "notes.txt holds no sound bank that Harvane can read";
    QTest::newRow("missing") << "gone.fsb" << QByteArray("-") << "gone.fsb could not be opened.";
  }
  void noBankSaysWhyInWords() {
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, said);
    TWindowRun run;
    run.Start();
    const std::string path = run.Dir.File(file.toStdString());
    if (content != "-") WriteTextFile(path, content.toStdString());
    QVERIFY(!run.Open(path));
    QTRY_COMPARE(run.Boxes.size(), 1);
    QVERIFY2(run.Boxes.front().contains(said), qPrintable(run.Boxes.front()));
    // The first bytes in hexadecimal are for the log only.
    QVERIFY(!run.Boxes.front().contains("FileID"));
    if (content != "-") QVERIFY(Logged(run, "Not a valid FSB file format (FileID: 0x"));
  }

  // The window opens the .assets.bank of a metadata bank by itself; a .streams.bank beside it
  // is offered by a button in the box that says the bank holds no sound data.
  void metadataBankOffersItsSoundBank() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("Voices.bank"), BuildStudioBank(StudioBankSpec{}));
    StudioBankSpec sound;
    sound.Fsb5 = VoicesFsb5();
    WriteBytes(run.Dir.File("Voices.streams.bank"), BuildStudioBank(sound));
    QString text, action;
    run.Desk.ActionBoxShown = [&](const QString& shown, const QString& button) {
      text = shown;
      action = button;
      return true;
    };
    QSignalSpy opened(run.Form.get(), &TMainWindow::bankOpened);
    run.Form->OpenBank(run.Dir.File("Voices.bank"));
    QTRY_COMPARE(opened.count(), 2);
    QVERIFY(text.startsWith("Voices.bank\n\nThis bank holds no sound data"));
    QVERIFY(text.contains("Its audio is in Voices.streams.bank beside it."));
    QCOMPARE(action, QString("Open Voices.streams.bank"));
    // The button opens the sound bank.
    QCOMPARE(opened.at(1).at(0).toBool(), true);
    QCOMPARE(run.App->Reader.FileName(), run.Dir.File("Voices.streams.bank"));
    QCOMPARE(run.Model()->rowCount(), 2);
    QVERIFY(run.Boxes.isEmpty());

    // Without a sound bank beside it, a plain box says where the audio would be.
    std::filesystem::remove(run.Dir.File("Voices.streams.bank"));
    run.Desk.ActionBoxShown = nullptr;
    QVERIFY(!run.Open(run.Dir.File("Voices.bank")));
    QTRY_COMPARE(run.Boxes.size(), 1);
    QVERIFY(run.Boxes.front().contains("This bank holds no sound data"));
    QVERIFY(run.Boxes.front().contains(".assets.bank"));

    // An .assets.bank beside it opens at once, without a box.
    run.Boxes.clear();
    WriteBytes(run.Dir.File("Voices.assets.bank"), BuildStudioBank(sound));
    QVERIFY(run.Open(run.Dir.File("Voices.bank")));
    QCOMPARE(run.App->Reader.FileName(), run.Dir.File("Voices.assets.bank"));
    QVERIFY(run.Boxes.isEmpty());
  }

  void cancelledKeyDialogEndsTheOpenQuietly() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("locked.fsb"),
               Encrypted(SmallFsb4({"a"}),
                         "Tarnholm-Vessel-of-the-Northern-Reach-1987-GOTY-Edition-Key-0042",
                         CipherVariant::Standard));
    int asked = 0;
    run.Desk.KeyAsked = [&asked](const QString&, const QString&, QString&, bool&) {
      ++asked;
      return false;
    };
    QVERIFY(!run.Open(run.Dir.File("locked.fsb")));
    QTest::qWait(50);
    QCOMPARE(asked, 1);
    QVERIFY2(run.Boxes.isEmpty(), qPrintable(run.Boxes.join(" / ")));
  }

  void extractionFolderWithoutFileManager() {
    TWindowRun run;
    run.Start();
    const std::string folder = run.Dir.File("out") + "/";
    QDir().mkpath(QString::fromStdString(folder));
    run.App->Settings.ExtractionPath = folder;
    QString asked;
    run.Desk.ShellOpened = [](const QString&) { return false; };
    run.Desk.QuestionAsked = [&asked](const QString& text) {
      asked = text;
      return true;
    };
    run.Action("OpenExtractionFolder1")->trigger();
    QVERIFY(asked.contains(QString::fromStdString(folder)));
    QVERIFY(asked.contains("Copy"));
    QCOMPARE(QApplication::clipboard()->text(), QString::fromStdString(folder));
  }
};

QTEST_MAIN(TestOpenErrors)
#include "OpenErrorsTest.moc"
