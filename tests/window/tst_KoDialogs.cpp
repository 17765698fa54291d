// Tests of the small dialogs: the Open dialog's filter form and the one-line input box.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "KoDialogs.h"

namespace {

// Runs `drive` on the modal dialog once it is up. `drive` only records what it sees and must
// close the dialog; checks come after exec() has returned, so a failed check cannot leave a
// dialog open.
void WhenDialogShows(std::function<void(QDialog*)> drive) {
  // The zero timer fires only when an event loop runs, here the one inside the dialog's exec(), so
  // this must be called before the dialog is opened. The lambda holds its own copy of `drive`,
  // which outlives this call.
  QTimer::singleShot(0, [drive] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) drive(dialog);
  });
}

}  // namespace

class TestKoDialogs : public QObject {
  Q_OBJECT

 private slots:
  void QtFilter_Converts_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    // The bar at the end of the list closes the last entry and does not begin a third, and `*.*`
    // turns into `*`.
    QTest::newRow("bank and all files")
        << "FMOD Sample Banks (*.fsb)|*.fsb|All files (*.*)|*.*|"
        << "FMOD Sample Banks (*.fsb);;All files (*)";
    QTest::newRow("one entry") << "Program Files (*.exe)|*.exe|" << "Program Files (*.exe)";
    // Semicolons become single blanks, also where a blank already follows one, and the patterns
    // are put in brackets after the bare description.
    QTest::newRow("several patterns, description without brackets")
        << "Audio|*.wav;*.ogg; *.mp3|" << "Audio (*.wav *.ogg *.mp3)";
    QTest::newRow("closing bar missing") << "Banks|*.fsb" << "Banks (*.fsb)";
    QTest::newRow("pattern missing: every file") << "Anything||" << "Anything (*)";
    QTest::newRow("empty") << "" << "";
  }

  void QtFilter_Converts() {
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(TKoFileDialog::QtFilter(filter), expected);
  }

  void InputValueDialog_TypingReplacesSelectedValue() {
    QString seen;
    bool editHasFocus = false;
    WhenDialogShows([&seen, &editHasFocus](QDialog* dialog) {
      auto* edit = dialog->findChild<QLineEdit*>();
      // Title, prompt, selected text and length limit are joined with bars so that one comparison
      // after exec() covers all four.
      seen = dialog->windowTitle() + u'|' + dialog->findChild<QLabel*>()->text() + u'|' +
             edit->selectedText() + u'|' + QString::number(edit->maxLength());
      editHasFocus = dialog->focusWidget() == edit;
      // The keys go in without clearing the field first: the old "0" disappears only because it is
      // selected, otherwise it would remain part of the result.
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
      // The field is changed before the dialog is cancelled, so a dialog that wrote its text back
      // regardless would return "123" and fail the check for "0".
      QTest::keyClicks(edit, "123");
      if (escape) {
        QTest::keyClick(edit, Qt::Key_Escape);
      } else {
        // The caption is compared with its mnemonic ampersand; if it were renamed, no button would
        // be clicked and the dialog would stay open.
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
      // The order checked is that of the child objects, not of positions on the screen. An
      // asterisk marks the default button, so "&OK*" also proves that Cancel is not the default.
      for (auto* button : dialog->findChildren<QPushButton*>())
        texts << button->text() + (button->isDefault() ? QStringLiteral("*") : QString());
      dialog->reject();
    });
    QString value;
    InputValueDialog(nullptr, QString(), value);
    QCOMPARE(texts, QStringList({QStringLiteral("&OK*"), QStringLiteral("&Cancel")}));
  }
};

QTEST_MAIN(TestKoDialogs)
#include "tst_KoDialogs.moc"
