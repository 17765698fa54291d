// Tests of the small dialogs: the Open dialog's filter form and the one-line input box.
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "shell/Support.h"
#include "window/AboutBox.h"
#include "window/DesktopServices.h"
#include "window/Dialogs.h"

namespace {

// Runs `drive` on the modal dialog once it is up. `drive` only records what it sees and must
// close the dialog; checks come after exec() has returned, so a failed check cannot leave a
// dialog open.
void WhenDialogShows(std::function<void(QDialog*)> drive) {
  QTimer::singleShot(0, [drive] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) drive(dialog);
  });
}

// Takes the place of the desktop's handlers: records what would have been opened.
class UrlRecorder : public QObject {
  Q_OBJECT

 public slots:
  void Open(const QUrl& url) { Urls << url.toString(); }

 public:
  QStringList Urls;
};

}  // namespace

class TestDialogs : public QObject {
  Q_OBJECT

 private slots:
  void QtFilter_Converts_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bank and all files")
        << "FMOD Sample Banks (*.fsb)|*.fsb|All files (*.*)|*.*|"
        << "FMOD Sample Banks (*.fsb);;All files (*)";
    QTest::newRow("one entry") << "Program Files (*.exe)|*.exe|" << "Program Files (*.exe)";
    QTest::newRow("several patterns, description without brackets")
        << "Audio|*.wav;*.ogg; *.mp3|" << "Audio (*.wav *.ogg *.mp3)";
    QTest::newRow("closing bar missing") << "Banks|*.fsb" << "Banks (*.fsb)";
    QTest::newRow("pattern missing: every file") << "Anything||" << "Anything (*)";
    QTest::newRow("empty") << "" << "";
  }

  void QtFilter_Converts() {
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(TOpenFileDialog::QtFilter(filter), expected);
  }

  void InputValueDialog_TypingReplacesSelectedValue() {
    QString seen;
    bool editHasFocus = false;
    WhenDialogShows([&seen, &editHasFocus](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>();
      seen = dialog->windowTitle() + u'|' + dialog->findChild<QLabel*>()->text() + u'|' +
             edit->selectedText() + u'|' + QString::number(edit->maxLength());
      editHasFocus = dialog->focusWidget() == edit;
      QTest::keyClicks(edit, "0x1F0");
      QTest::keyClick(edit, Qt::Key_Return);  // the default button
    });
    QString value = QStringLiteral("0");
    QVERIFY(InputValueDialog(nullptr, QStringLiteral("Offset:"), value));
    QCOMPARE(seen, QStringLiteral("Please Enter a Value|Offset:|0|32766"));
    QVERIFY(editHasFocus);
    QCOMPARE(value, QStringLiteral("0x1F0"));
  }

  void InputValueDialog_CancelKeepsValue_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Escape key") << true;
  }

  void InputValueDialog_CancelKeepsValue() {
    QFETCH(bool, escape);
    QString title;
    WhenDialogShows([&title, escape](QDialog* dialog) {
      title = dialog->windowTitle();
      auto* edit = dialog->findChild<QLineEdit*>();
      QTest::keyClicks(edit, "123");
      if (escape) {
        QTest::keyClick(edit, Qt::Key_Escape);
      } else {
        for (auto* button : dialog->findChildren<QPushButton*>())
          if (button->text() == QStringLiteral("&Cancel")) QTest::mouseClick(button, Qt::LeftButton);
      }
    });
    QString value = QStringLiteral("0");
    QVERIFY(!InputValueDialog(nullptr, QStringLiteral("Offset:"), value, QStringLiteral("Go To")));
    QCOMPARE(title, QStringLiteral("Go To"));
    QCOMPARE(value, QStringLiteral("0"));
  }

  void InputValueDialog_ButtonsInOrder() {
    QStringList texts;
    WhenDialogShows([&texts](QDialog* dialog) {
      for (auto* button : dialog->findChildren<QPushButton*>())
        texts << button->text() + (button->isDefault() ? QStringLiteral("*") : QString());
      dialog->reject();
    });
    QString value;
    InputValueDialog(nullptr, QString(), value);
    QCOMPARE(texts, QStringList({QStringLiteral("&OK*"), QStringLiteral("&Cancel")}));
  }

  void AboutBox_TextsReadmeAndClicks() {
    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &recorder, "Open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");
    // The test program's folder has no readme.txt.
    const QString programDir = QCoreApplication::applicationDirPath();
    QVERIFY(!QFileInfo::exists(programDir + QStringLiteral("/readme.txt")));

    QString caption, build, titleFont;
    bool readmeEnabled = true, closeHasFocus = false;
    WhenDialogShows([&](QDialog* box) {
      caption = box->windowTitle();
      build = box->findChild<QLabel*>(QStringLiteral("Build"))->text();
      const QFont font = box->findChild<QLabel*>(QStringLiteral("Title"))->font();
      titleFont = font.family() + u' ' + QString::number(font.pixelSize()) +
                  (font.bold() ? QStringLiteral(" bold") : QString());
      readmeEnabled = box->findChild<QPushButton*>(QStringLiteral("Readme"))->isEnabled();
      closeHasFocus = box->focusWidget() == box->findChild<QPushButton*>(QStringLiteral("Close"));
      QTest::mouseClick(box->findChild<QLabel*>(QStringLiteral("Icon")), Qt::LeftButton);
      QTest::mouseClick(box->findChild<QLabel*>(QStringLiteral("Mail")), Qt::LeftButton);
      QTest::mouseClick(box->findChild<QLabel*>(QStringLiteral("Web")), Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_Escape);
    });
    ShowAboutBox(nullptr, 0x0E030A, QStringLiteral("Harvane"));
    for (const char* scheme : {"file", "mailto", "https"})
      QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));

    QCOMPARE(caption, QStringLiteral("About Harvane"));
    QCOMPARE(build, QStringLiteral("Compiled on ") +
                        QString::fromStdString(LongBuildDate(0x0E030A)));
    QCOMPARE(titleFont, QStringLiteral("Verdana 19 bold"));
    QVERIFY(!readmeEnabled);
    QVERIFY(closeHasFocus);
    QCOMPARE(recorder.Urls,
             QStringList({QUrl::fromLocalFile(programDir + QStringLiteral("/changelog.txt")).toString(),
                          QStringLiteral("mailto:kovrin@example.org"),
                          QStringLiteral("https://example.org/hv")}));
  }
};

QTEST_MAIN(TestDialogs)
#include "DialogsTest.moc"
