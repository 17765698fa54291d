// Tests of the main window driven as a user would: menus and keys, opening banks, the status
// bar, sample details, sorting, the log pages and the extraction commands.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "tests/window/WindowTestSupport.h"
#include "window/FolderBrowser.h"
#include "window/LogView.h"

// Drives the real main window through a TWindowRun harness and checks what a user would see. A
// test usually writes bank files into run.Dir, calls Start, opens a bank or triggers an action by
// its object name, then compares table cells, status panels, log lines and the message boxes
// gathered in run.Boxes as "kind in hex|text". Settings that must be read at startup go into
// run.Ini() before Start, and handlers on run.Desk answer the dialogs. Banks load, scan and
// extract on a worker thread, so a test waits through the run's helpers or run.Idle() before
// comparing, and uses a zero timer to act while the worker is busy.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once, before the first test. Expected texts such as "Offset: 4,096" and
  // "Duration: 02.000" hold digit separators that would otherwise depend on the machine's locale.
  void initTestCase() { PinLocale(); }

  // Feeds the test of the same name, which Qt Test runs once for each row added here. The columns
  // must be filled in the order they are declared, and QFETCH finds them by these names.
  void Menus_CaptionsAndShortcuts_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("checkable");
    // The object name doubles as the row's tag, so a failure report names the action. An omitted
    // last argument means the action must not be checkable.
    auto row = [](const char* name, const char* caption, QKeySequence key, bool check = false) {
      QTest::newRow(name) << name << caption << key << check;
    };
    row("Open1", "&Open...", QKeySequence("Ctrl+O"));
    row("ScanForOffset1", "Scan for Offset", QKeySequence("F8"));
    row("SetOffset1", "Set Offset...", QKeySequence("Ctrl+F8"));
    row("CloseFile1", "Close File", QKeySequence("Ctrl+W"));
    row("About1", "&About...", QKeySequence("F1"));
    row("Quit1", "&Quit", QKeySequence("Alt+Q"));
    row("OpenExtractionFolder1", "&Open Extraction Folder...", QKeySequence("F12"));
    row("DisplayLogTabs1", "Display Log &Tabs", QKeySequence("Ctrl+T"), true);
    row("ClearSoundBankLog1", "Clear Sound &Bank Log", QKeySequence("Ctrl+B"));
    row("ClearExtractionLog1", "Clear &Extraction Log", QKeySequence("Ctrl+E"));
    // Page names count from 0 while their keys count from 1: TabPage0 is Alt+1 and TabPage3 is
    // Alt+4.
    row("TabPage0", "Sound Bank", QKeySequence("Alt+1"));
    row("TabPage3", "Directory Listing", QKeySequence("Alt+4"));
    // text() returns the caption with its marks, so they belong to the comparison: a single
    // ampersand marks the letter to press with Alt, and a doubled one shows as a plain ampersand.
    row("ExtractAndRun1", "Extract && &Run...", QKeySequence("F3"));
    row("ExtractSelected1", "&Extract Selected", QKeySequence("F5"));
    row("ExtractToFolder1", "Extract to &Folder...", QKeySequence("F6"));
    // An empty key sequence is a real expectation: the row fails if the action gains a shortcut.
    row("AddWaveHeader1", "Add Wave &Header", QKeySequence(), true);
    row("VerboseMode1", "&Verbose Mode && Logging", QKeySequence(), true);
    row("SelectPlayerApp1", "Select &Player App...", QKeySequence());
  }
  // Starts a fresh window for each row and compares one action with it. Nothing is triggered, so
  // the actions' effects are left to the other tests.
  void Menus_CaptionsAndShortcuts() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, key);
    QFETCH(bool, checkable);
    TWindowRun run;
    run.Start();
    QAction* action = run.Action(name.toLatin1().constData());
    // QVERIFY returns from the test when it fails, so the lines below do not dereference a null
    // action.
    QVERIFY(action != nullptr);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), key);
    QCOMPARE(action->isCheckable(), checkable);
  }

  // Sends key presses to the window instead of triggering actions, which proves that the shortcuts
  // are wired up. Each key is judged by an effect that can be seen from outside.
  void Shortcuts_ReachTheirCommands() {
    TWindowRun run;
    run.Start();
    // Qt matches a shortcut against the active window, so the keys below would go unanswered if
    // the test did not wait for activation.
    run.Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(run.Form.get()));
    // With no file open, F8 ends in a warning straight away. That box is the proof that the key
    // reached the scan command.
    QTest::keyClick(run.Form.get(), Qt::Key_F8);
    QCOMPARE(run.Boxes, QStringList{"30|There is no FSB file open."});
    QTest::keyClick(run.Form.get(), Qt::Key_3, Qt::AltModifier);
    QCOMPARE(run.Pages()->currentIndex(), 2);
    // The log needs a line first, or the check for an empty log would pass without Ctrl+E having
    // done anything.
    run.App->Logs.AddLogLine(logExtraction, "x", 0, 0, 0);
    QTest::keyClick(run.Form.get(), Qt::Key_E, Qt::ControlModifier);
    QVERIFY(run.App->Logs.Lines(logExtraction).empty());
    QTest::keyClick(run.Form.get(), Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!run.Pages()->isVisible());
    // Quitting hides the window, so this key has to come last.
    QTest::keyClick(run.Form.get(), Qt::Key_Q, Qt::AltModifier);
    QVERIFY(!run.Form->isVisible());
  }

  // Starts without an ini file and checks the state a new user meets: option defaults, captions,
  // an empty table and the extraction folder.
  void Start_NoSettings_Defaults() {
    TWindowRun run;
    run.Start();
    TMainWindow& form = *run.Form;
    QCOMPARE(form.objectName(), QString("TFormHarvane"));
    QCOMPARE(form.windowTitle(), QString("Kovrin Harvane 14.03.10"));
    QCOMPARE(form.panelText(0), QString("Ready"));
    // The action's name is passed as the failure message, since the loop would otherwise not tell
    // which option was off.
    for (const char* on : {"AddWaveHeader1", "AddFileExtension1", "MP3FrameVerification1",
                           "UsePlayerApp1", "VerboseMode1", "DisplayLogTabs1"})
      QVERIFY2(run.Action(on)->isChecked(), on);
    QVERIFY(!run.Action("OnlyAllowOneInstance1")->isChecked());
    QCOMPARE(run.Pages()->currentIndex(), 0);
    // The four log pages, then the events of a Studio project.
    QCOMPARE(run.Pages()->count(), 5);
    QCOMPARE(run.Pages()->tabText(2), QString("Extraction"));
    QCOMPARE(run.Pages()->tabText(4), QString("Events"));
    // With no bank open the table has no columns at all, not just no rows. The columns come with
    // the kind of bank that is opened.
    QCOMPARE(run.Model()->columnCount(), 0);
    QVERIFY(!form.windowIcon().isNull());
    // No folder configured: the private default folder.
    QVERIFY(!run.App->Settings.PrivateExtractionPath.empty());
    QCOMPARE(run.App->Settings.ExtractionPath, run.App->Settings.PrivateExtractionPath);
  }

  // Follows one successful open through everything it fills: table, status panels, "Sound Bank"
  // log, selection and the sample details.
  void OpenBank_Fsb4_ShowsListSummaryAndFirstRow() {
    TWindowRun run;
    run.Start();
    const std::string bank = run.Dir.File("three.fsb");
    WriteBytes(bank, SmallFsb4({"b_two", "A_one", "c_three"}));
    // Set before the open because the rows are sorted as the bank is shown. The value is the
    // column number plus one, so 1 stands for column 0 ascending.
    run.App->Settings.SortMethodSamples = 1;  // by name
    QVERIFY(run.Open(bank));
    TMainWindow& form = *run.Form;
    QCOMPARE(run.Model()->columnCount(), 23);
    QCOMPARE(run.Model()->rowCount(), 3);
    // "A_one" was written second, so it has index 1 in the bank but row 0 in the list. Column 1
    // and the "Sample[01]" line below both show the bank's index, not the row.
    QCOMPARE(run.Cell(0, 0), QString("A_one"));
    QCOMPARE(run.Cell(0, 1), QString("1"));
    QCOMPARE(form.panelText(0), QString::fromStdString(bank));
    QCOMPARE(form.panelText(1), QString("FSB4, v4.0"));
    QCOMPARE(form.panelText(2), QString("Entries: 3"));
    QCOMPARE(form.panelText(3), QString("Offset: 0"));
    QVERIFY(form.panelText(4).startsWith("Header Size: "));
    QCOMPARE(run.Log(logSoundBank).front(), "Opening file  @  " + bank);
    // The first row in name order is selected and described.
    QCOMPARE(run.List()->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(run.Log(logSample).front(), std::string("Sample[01]:  \"A_one\""));
    // A log page's caption carries the number of lines in its log. The count is taken from the log
    // itself, so this does not depend on how many detail lines a sample has.
    QCOMPARE(run.Pages()->tabText(1),
             QString("Sample (%1)").arg(run.App->Logs.Lines(logSample).size()));
    QVERIFY(run.Boxes.isEmpty());
  }

  // Covers two ways an open can fail, a file without a bank and a file that is missing. Each
  // brings its own warning, and Open reports false for both.
  void OpenBank_NotABank_WarnsAndShowsNothing() {
    TWindowRun run;
    run.Start();
    const std::string file = run.Dir.File("sound.wav");
    WriteTextFile(file, "RIFF....WAVEfmt ");
    QVERIFY(!run.Open(file));
    // The box says it in words; the first bytes stay in the log, bold and red.
    QCOMPARE(run.Boxes, QStringList{"30|sound.wav holds no sound bank that Harvane can read: there "
                                    "is none at its start, and none was found inside it.\n\n" +
                                    QString::fromStdString(file)});
    // The log names the first four bytes as a little-endian number: "RIFF" is 52 49 46 46 in hex,
    // which reads as 0x46464952.
    const TLogEntry& last = run.App->Logs.Lines(logSoundBank).back();
    QCOMPARE(last.Text, std::string("Not a valid FSB file format (FileID: 0x46464952)"));
    // Colours keep red in the lowest byte, so 0x0000FF is pure red. Flag 1 is what makes the line
    // bold.
    QCOMPARE(last.Color, 0x0000FFu);
    QCOMPARE(last.Flags, 1u);
    QCOMPARE(run.Model()->columnCount(), 0);
    QCOMPARE(run.Form->panelText(0), QString());
    // After a failed open the first panel is empty, while the five summary panels show "n/a".
    for (int panel = 1; panel < 6; ++panel) QCOMPARE(run.Form->panelText(panel), QString("n/a"));

    // Boxes keeps growing during a run, so it is emptied to leave just the second failure's box
    // for the comparison.
    run.Boxes.clear();
    QVERIFY(!run.Open(run.Dir.File("missing.fsb")));
    QCOMPARE(run.Boxes, QStringList{"30|missing.fsb could not be opened.\n\n" +
                                    QString::fromStdString(run.Dir.File("missing.fsb"))});
  }

  // Opens banks of two kinds with different column sets and checks that widths set by the user
  // outlive the change, even for a column the new set lacks.
  void OpenBank_Fsb5AfterFsb4_RebuildsColumnsKeepingWidths() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("a.fsb"), SmallFsb4({"x"}));
    Fsb5BankSpec five;
    Fsb5SampleSpec sample;
    sample.Name = "five";
    sample.SampleCount = 10;
    // Two bytes for each of the 10 samples.
    sample.Data.assign(20, 0);
    five.Samples.push_back(sample);
    WriteBytes(run.Dir.File("b.fsb"), BuildFsb5(five));
    QVERIFY(run.Open(run.Dir.File("a.fsb")));
    run.List()->header()->resizeSection(0, 333);
    // Column 20 exists among the 23 columns of an FSB4 bank but not among the 15 of an FSB5 bank.
    // Its width can later be checked through the remembered widths but not through the header.
    run.List()->header()->resizeSection(20, 77);
    // Opening the same bank again sets up its columns afresh, and the width of 333 must come
    // through that too.
    QVERIFY(run.Open(run.Dir.File("a.fsb")));
    QCOMPARE(run.List()->header()->sectionSize(0), 333);
    QVERIFY(run.Open(run.Dir.File("b.fsb")));
    QCOMPARE(run.Model()->columnCount(), 15);
    QCOMPARE(run.List()->header()->sectionSize(0), 333);
    QCOMPARE(run.Bank()->rememberedWidth(20), 77);
    QCOMPARE(run.Form->panelText(1), QString("FSB5, v0.1"));
  }

  // Compares the first detail lines of a PCM sample word for word, in their order, then the look
  // of the line after them.
  void SampleDetails_PcmStereo() {
    TWindowRun run;
    run.Start();
    Fsb4BankSpec bank;
    // 88200 samples at 44100 Hz last 2 seconds, hence "02.000". Two channels of 16 bits give 44100
    // * 16 * 2 = 1411200 bits a second, hence "1411.20 kbit/s".
    bank.Samples.push_back(PcmSample("door_open", 88200, 2));
    WriteBytes(run.Dir.File("d.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("d.fsb")));
    const std::vector<std::string> lines = run.Log(logSample);
    const std::vector<std::string> expected = {
        "Sample[00]:  \"door_open\"", "Format: PCM (2)",  "Sample rate: 44100 Hz",
        "Channels: Stereo",           "Duration: 02.000", "Bitrate: 1411.20 kbit/s",
        "Bits/Sample: 16.00",         "Sample Mode Flags [0x00000050]"};
    // Guards the indexing in the loop. More lines may follow the expected ones, so the size is not
    // compared for equality.
    QVERIFY(lines.size() >= expected.size());
    for (size_t i = 0; i < expected.size(); ++i) QCOMPARE(lines[i], expected[i]);
    // Index 8 is the first line below the "Sample Mode Flags" heading, which has index 7. It is
    // indented one step and coloured to set it off from the heading.
    QCOMPARE(run.App->Logs.Lines(logSample)[8].Indent, 1);
    QCOMPARE(run.App->Logs.Lines(logSample)[8].Color, 0x800000u);
  }

  // The note about a missing header belongs to the case where both conversions are off. Turning on
  // either one must remove it; the two together are not tried.
  void SampleDetails_VorbisNoteOnlyWhenExtractionKeepsRawPackets_data() {
    QTest::addColumn<bool>("rebuildOgg");
    QTest::addColumn<bool>("decodeToWav");
    QTest::addColumn<bool>("note");
    QTest::newRow("raw packets") << false << false << true;
    QTest::newRow("rebuilt Ogg") << true << false << false;
    QTest::newRow("decoded WAV") << false << true << false;
  }
  void SampleDetails_VorbisNoteOnlyWhenExtractionKeepsRawPackets() {
    QFETCH(bool, rebuildOgg);
    QFETCH(bool, decodeToWav);
    QFETCH(bool, note);
    TWindowRun run;
    run.Start();
    // Both options are set before the open, because opening selects the first row and writes its
    // details then.
    run.App->Settings.RebuildOgg = rebuildOgg;
    run.App->Settings.DecodeToWav = decodeToWav;
    Fsb5BankSpec bank;
    bank.Codec = 15;
    Fsb5SampleSpec sample;
    sample.Name = "voice";
    sample.SampleCount = 1000;
    sample.Data = PatternBytes(200, 1);
    bank.Samples = {sample};
    WriteBytes(run.Dir.File("v.fsb"), BuildFsb5(bank));
    QVERIFY(run.Open(run.Dir.File("v.fsb")));
    const std::vector<std::string> lines = run.Log(logSample);
    // Looks for the note as a whole line anywhere in the details, so lines added before or after
    // it do not disturb the test.
    const bool found =
        std::find(lines.begin(), lines.end(),
                  "The extracted Celt/Ogg sample will not have a header, and cannot be played") !=
        lines.end();
    QCOMPARE(found, note);
  }

  // Details describe a single sample, so the sample log is emptied as soon as two rows are
  // selected and filled again when one row remains.
  void SampleDetails_TwoRowsEmptyTheLog() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("t.fsb"), SmallFsb4({"a", "b", "c"}));
    QVERIFY(run.Open(run.Dir.File("t.fsb")));
    QItemSelectionModel* selection = run.List()->selectionModel();
    // Without a clearing flag this adds row 1 to row 0, which the open had already selected. That
    // makes two selected rows.
    selection->select(run.Model()->index(1, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(run.Log(logSample).empty());
    QTest::keyClick(run.List(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(selection->selectedRows().size(), 3);
    QVERIFY(run.Log(logSample).empty());
    // The clearing flag drops the other rows and leaves a single one. The list is in index order
    // here, so row 2 is sample 2.
    selection->select(run.Model()->index(2, 0),
                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QCOMPARE(run.Log(logSample).front(), std::string("Sample[02]:  \"c\""));
  }

  // Sorting by the current column again reverses it, and going to another column starts ascending.
  // The names mix upper and lower case to fix how letters compare.
  void Sorting_ColumnClicks() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("s.fsb"), SmallFsb4({"b", "a", "C"}));
    QVERIFY(run.Open(run.Dir.File("s.fsb")));
    auto names = [&run] {
      QStringList list;
      for (int row = 0; row < 3; ++row) list << run.Cell(row, 0);
      return list;
    };
    QCOMPARE(names(), (QStringList{"b", "a", "C"}));  // default: Index
    run.Bank()->sortBy(0);
    // "C" comes after "b", so case is ignored. By character code the capital would have come
    // first.
    QCOMPARE(names(), (QStringList{"a", "b", "C"}));
    run.Bank()->sortBy(0);
    QCOMPARE(names(), (QStringList{"C", "b", "a"}));
    // The setting is the column number plus one, negative for descending. Column 0 could not carry
    // a sign without the added one.
    QCOMPARE(run.App->Settings.SortMethodSamples, -1);
    // Coming from a descending column, the new one still starts ascending. The second click then
    // gives the bank's order backwards.
    run.Bank()->sortBy(1);
    QCOMPARE(names(), (QStringList{"b", "a", "C"}));
    run.Bank()->sortBy(1);
    QCOMPARE(names(), (QStringList{"C", "a", "b"}));
  }

  // Checks how the log pages stay in step with their logs: counts in captions, the one list box
  // shared by the log pages, hiding the pane, and moving between pages by keyboard.
  void LogPages_CaptionsTogglesAndKeys() {
    TWindowRun run;
    run.Start();
    THarvaneLogs& logs = run.App->Logs;
    for (int i = 0; i < 3; ++i) logs.AddLogLine(logExtraction, "x", 0, 0, 0);
    QCOMPARE(run.Pages()->tabText(2), QString("Extraction (3)"));
    QCOMPARE(run.LogModel()->rowCount(), 0);  // the list box shows the "Sound Bank" log
    logs.AddLogLine(logSoundBank, "line", 2, 0, 6);
    // Flags 6: only the information box, once the code that wrote the line is done.
    QVERIFY(run.Boxes.isEmpty());
    // Keeps the event loop turning until the box arrives, since the line was added without showing
    // it at once.
    QTRY_COMPARE(run.Boxes, QStringList{"40|line"});
    QCOMPARE(run.LogModel()->rowCount(), 1);
    // An emptied log loses its count, so the caption is the bare name again instead of "Sound Bank
    // (0)".
    run.Action("ClearSoundBankLog1")->trigger();
    QCOMPARE(run.Pages()->tabText(0), QString("Sound Bank"));
    QCOMPARE(run.LogModel()->rowCount(), 0);

    run.Action("DisplayLogTabs1")->trigger();
    QVERIFY(!run.Pages()->isVisible());
    run.Action("TabPage1")->trigger();  // Alt+2 shows the pane again
    QVERIFY(run.Pages()->isVisible());
    // Choosing a page while the pane is hidden must also tick the menu item again, or the next use
    // of the toggle would work against what is on screen.
    QVERIFY(run.Action("DisplayLogTabs1")->isChecked());
    QCOMPARE(run.Pages()->currentIndex(), 1);
    // logPage is the log page the shared list box is on. It equals the current index here because
    // page 1 is a log page, and the two part on page 3.
    QCOMPARE(run.Pages()->logPage(), 1);

    run.Action("TabPage3")->trigger();
    // Focus is put on the sample list to show that the page keys work from outside the log pane.
    run.List()->setFocus();
    QTest::keyClick(run.List(), Qt::Key_Tab, Qt::ControlModifier);
    // Moving on from page 3 wraps to page 0, and moving back from 0 lands on 3. The "Events" page
    // at index 4 is passed over in both directions.
    QCOMPARE(run.Pages()->currentIndex(), 0);
    QTest::keyClick(run.List(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(run.Pages()->currentIndex(), 3);
    // The log list box stays on the last log page it was on.
    QCOMPARE(run.LogList()->parentWidget(), run.Pages()->widget(0));
  }

  // A selection on the last line moves along with new lines, like a console that scrolls, while a
  // selection on an earlier line stays so that the user can read it.
  void LogView_SelectionFollowsAndCopies() {
    TWindowRun run;
    run.Start();
    THarvaneLogs& logs = run.App->Logs;
    logs.AddLogLine(logSoundBank, "first", 0, 0, 0);
    logs.AddLogLine(logSoundBank, "second", 1, 0, 0);
    // Two lines exist, so row 1 is the last one and the selection now follows.
    run.LogList()->selectionModel()->setCurrentIndex(run.LogModel()->index(1),
                                                        QItemSelectionModel::ClearAndSelect);
    QCOMPARE(run.Pages()->logSelection(0), 1);
    logs.AddLogLine(logSoundBank, "third", 0, 0, 0);
    QCOMPARE(run.Pages()->logSelection(0), 2);
    QCOMPARE(run.LogList()->currentIndex().row(), 2);
    // Copies the text of the selected line, which is "third" because the selection had moved there
    // by itself.
    run.Pages()->copyLogLine();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("third"));
    run.LogList()->selectionModel()->setCurrentIndex(run.LogModel()->index(0),
                                                        QItemSelectionModel::ClearAndSelect);
    // Row 0 was selected and is not the last line, so adding a fourth line leaves it alone.
    logs.AddLogLine(logSoundBank, "fourth", 0, 0, 0);
    QCOMPARE(run.Pages()->logSelection(0), 0);
    // A batch of lines: the list box grows by all of them at once, and a selection on the last
    // line follows to the batch's last.
    run.LogList()->selectionModel()->setCurrentIndex(run.LogModel()->index(3),
                                                        QItemSelectionModel::ClearAndSelect);
    // Four lines plus three make seven rows. The selection was on row 3, the last before the
    // batch, so it moves to row 6 and not just to row 4.
    logs.AddLogLines(logSoundBank, {{"fifth", 0, 0, 0}, {"sixth", 0, 0, 0}, {"seventh", 0, 0, 0}});
    QCOMPARE(run.LogModel()->rowCount(), 7);
    QCOMPARE(run.Pages()->logSelection(0), 6);
    QCOMPARE(run.LogList()->currentIndex().row(), 6);
  }

  // Repeats the following rule for three logs, also while their page is not shown. The sample log
  // is the exception and keeps its line.
  void LogSelection_FollowsTheNewestLineExceptInTheSampleLog() {
    TWindowRun run;
    run.Start();
    THarvaneLogs& logs = run.App->Logs;
    // Each log's selection on its last line, and one on an earlier line.
    struct Case {
      uint8_t log;
      int selectedBefore;
      int selectedAfter;
    };
    // Each log starts with three lines and gets two more. The "Sound Bank" log follows from row 2
    // to row 4, the sample log stays on row 2 although that was its last, and the extraction log
    // stays on row 1 because that was not.
    const Case cases[] = {{logSoundBank, 2, 4}, {logSample, 2, 2}, {logExtraction, 1, 1}};
    for (const Case& c : cases) {
      for (int i = 0; i < 3; ++i) logs.AddLogLine(c.log, "l", 0, 0, 0);
      // Log numbers are used as page numbers here, so the test relies on both having the same
      // order.
      run.Pages()->showPage(c.log);
      run.LogList()->selectionModel()->setCurrentIndex(run.LogModel()->index(c.selectedBefore),
                                                      QItemSelectionModel::ClearAndSelect);
      run.Pages()->showPage(3);  // off screen, the window still remembers and follows
      for (int i = 0; i < 2; ++i) logs.AddLogLine(c.log, "n", 0, 0, 0);
      QCOMPARE(run.Pages()->logSelection(c.log), c.selectedAfter);
      // Showing the page again must put the list box on the remembered line, not merely keep the
      // number.
      run.Pages()->showPage(c.log);
      QCOMPARE(run.LogList()->currentIndex().row(), c.selectedAfter);
    }
    // Emptying a log keeps the line remembered.
    logs.ClearLog(logSoundBank);
    QCOMPARE(run.Pages()->logSelection(logSoundBank), 4);
  }

  // A bank inside another file is found on opening, and a further scan from there finds nothing
  // more and leaves the bank on show.
  void ScanForOffset_FindsEmbeddedBankThenNothing() {
    TWindowRun run;
    run.Start();
    // 0x1000 filler bytes in front put the bank's header at exactly offset 4096.
    Bytes file(0x1000, 0x20);
    const Bytes bank = SmallFsb4({"inner"});
    file.insert(file.end(), bank.begin(), bank.end());
    WriteBytes(run.Dir.File("game.dat"), file);
    // Opening a file without a bank at its start scans for one as Scan for Offset does.
    QVERIFY(run.Open(run.Dir.File("game.dat")));
    QVERIFY(run.Boxes.isEmpty());
    const auto log = run.Log(logSoundBank);
    QVERIFY(std::find(log.begin(), log.end(), "Found Valid FSB Header @ Offset 0x00001000") !=
            log.end());
    QCOMPARE(run.Model()->rowCount(), 1);
    // The status panel gives the offset in decimal with grouped digits, while the log line above
    // gives the same place in hex.
    QCOMPARE(run.Form->panelText(3), QString("Offset: 4,096"));

    // The scan starts one byte past the current bank, 0x1000 + 1 = 0x1001, as the message shows.
    // Starting at the offset itself would find the same bank again.
    run.Run("ScanForOffset1");
    QCOMPARE(run.Boxes,
             QStringList{"30|Could not find any valid FSB headers past offset 0x00001001"});
    QCOMPARE(run.Model()->rowCount(), 1);  // the shown bank stays
    // Commands and list are disabled while a scan runs, so a scan that finds nothing must enable
    // them again as well.
    QVERIFY(run.Action("Open1")->isEnabled());
    QVERIFY(run.List()->isEnabled());
  }

  // Opening a file goes past headers where no bank loads to the bank behind them, without a
  // key press or a box; F8 from there finds nothing more and the bank stays.
  void Scan_GoesPastHeadersThatDoNotLoad() {
    TWindowRun run;
    run.Start();
    // Two headers without a usable bank are planted at 0x100 and 0x900 in the filler, and the real
    // bank follows at 0x3000.
    Bytes file(0x3000, 0x20);
    const std::string fsb1 = "FSB1";
    std::copy(fsb1.begin(), fsb1.end(), file.begin() + 0x100);
    const std::string fsb5 = "FSB5\x07";  // a version no bank has
    std::copy(fsb5.begin(), fsb5.end(), file.begin() + 0x900);
    const Bytes bank = SmallFsb4({"inner"});
    file.insert(file.end(), bank.begin(), bank.end());
    WriteBytes(run.Dir.File("game.dat"), file);
    QVERIFY(run.Open(run.Dir.File("game.dat")));
    QVERIFY(run.Boxes.isEmpty());
    QCOMPARE(run.Model()->rowCount(), 1);
    QCOMPARE(run.Cell(0, 0), QString("inner"));
    const auto log = run.Log(logSoundBank);
    // The prefix ends after five zeros, so it matches eight-digit offsets below 0x1000. Those are
    // the two planted headers, 0x00000100 and 0x00000900, while the real bank at 0x00003000 would
    // not match.
    const auto passed = std::count_if(log.begin(), log.end(), [](const std::string& line) {
      return line.rfind("Passed over a header at offset 0x00000", 0) == 0;
    });
    QCOMPARE(passed, 2);
    QVERIFY(std::find(log.begin(), log.end(), "Found Valid FSB Header @ Offset 0x00003000") !=
            log.end());
    run.Run("ScanForOffset1");
    QCOMPARE(run.Model()->rowCount(), 1);
    QCOMPARE(run.Cell(0, 0), QString("inner"));
  }

  // The first three rows write the same offset, 4096, in three notations. In the last two rows no
  // other bank opens, so the first one stays in the list.
  void SetOffset_EnteredValues_data() {
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("shown");
    QTest::newRow("decimal") << "4096" << true << "inner";
    QTest::newRow("dollar hex") << "$1000" << true << "inner";
    QTest::newRow("0x hex") << "0x1000" << true << "inner";
    // One byte past the start of the inner header there is no header to read, so the entry fails
    // although a bank lies right before it.
    QTest::newRow("one byte off") << "4097" << false << "outer";
    QTest::newRow("no number: current offset 0") << "abc" << false << "outer";
  }
  // Answers the offset dialog with the row's text, then checks which bank is shown and whether a
  // box came up.
  void SetOffset_EnteredValues() {
    QFETCH(QString, entered);
    QFETCH(bool, found);
    QFETCH(QString, shown);
    TWindowRun run;
    run.Start();
    // A bank at the start, another at 0x1000.
    Bytes file = SmallFsb4({"outer"});
    // Fills the space behind the first bank up to 0x1000. This relies on that bank being shorter
    // than 0x1000 bytes, since resize would otherwise cut it.
    file.resize(0x1000, 0x20);
    const Bytes bank = SmallFsb4({"inner"});
    file.insert(file.end(), bank.begin(), bank.end());
    WriteBytes(run.Dir.File("game.dat"), file);
    QVERIFY(run.Open(run.Dir.File("game.dat")));
    run.Boxes.clear();
    QString preset;
    // The dialog's value is passed by reference: it holds the preset on entry and the user's text
    // on return. Returning true stands for OK.
    run.Desk.InputValueAsked = [&](QString& value) {
      preset = value;
      value = entered;
      return true;
    };
    run.Run("SetOffset1");
    // The preset is the offset of the bank now shown, which is 0 because the outer bank lies at
    // the file's start.
    QCOMPARE(preset, QString("0"));
    QCOMPARE(run.Cell(0, 0), shown);
    // A failed entry brings exactly one box and a successful one brings none.
    QCOMPARE(run.Boxes.size(), found ? 0 : 1);
    if (shown == "inner") QCOMPARE(run.Form->panelText(0), QString("Found FSB offset @ 0x00001000"));
  }

  // Two quiet or early ends of the offset commands: scanning without a file warns, and cancelling
  // the offset dialog changes nothing.
  void FindOffset_NoFileOrCancel() {
    TWindowRun run;
    run.Start();
    run.Run("ScanForOffset1");
    QCOMPARE(run.Boxes, QStringList{"30|There is no FSB file open."});
    WriteTextFile(run.Dir.File("t.txt"), "text");
    run.Open(run.Dir.File("t.txt"));
    run.Boxes.clear();
    // The failed open has already written to the log, so the count is taken after it and just the
    // cancelled command is measured.
    const size_t lines = run.App->Logs.Lines(logSoundBank).size();
    // Returning false stands for Cancel.
    run.Desk.InputValueAsked = [](QString&) { return false; };
    run.Run("SetOffset1");
    QVERIFY(run.Boxes.isEmpty());
    QCOMPARE(run.App->Logs.Lines(logSoundBank).size(), lines);
  }

  // Escape stops a scan on its way, and the window must be usable afterwards.
  void Scan_EscapeAbortsAndRestoresCommands() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("big.dat"), SmallFsb4({"first"}));
    // Grows the file to 256 MiB behind its small bank, which gives the scan enough to read that it
    // is still going when the key press arrives.
    std::filesystem::resize_file(run.Dir.File("big.dat"), 256 << 20);  // zeros, no room taken
    QVERIFY(run.Open(run.Dir.File("big.dat")));
    run.Boxes.clear();
    bool disabledDuringScan = false;
    // The timer is set before the command because Run does not return until the scan has ended. It
    // fires once the event loop turns, and by then the scan has begun.
    QTimer::singleShot(0, [&run, &disabledDuringScan] {
      disabledDuringScan = !run.Action("Open1")->isEnabled() &&
                           !run.List()->isEnabled() && run.Form->working();
      QTest::keyClick(run.Form.get(), Qt::Key_Escape);
    });
    run.Run("ScanForOffset1");
    QVERIFY(disabledDuringScan);
    QCOMPARE(run.Form->panelText(0), QString("Scan Aborted"));
    // An aborted scan still ends with the message that nothing was found. The bank is at offset 0,
    // so the search began at 1.
    QCOMPARE(run.Boxes,
             QStringList{"30|Could not find any valid FSB headers past offset 0x00000001"});
    QVERIFY(run.Action("Open1")->isEnabled());
    QVERIFY(run.List()->isEnabled());
    QVERIFY(run.Pages()->isEnabled());
  }

  // Two things that can happen during a scan: another bank is asked for, which must wait for the
  // scan's end, and the window is closed, which must stop it.
  void Scan_DropWaitsAndCloseStops() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("big.dat"), SmallFsb4({"first"}));
    std::filesystem::resize_file(run.Dir.File("big.dat"), 256 << 20);
    WriteBytes(run.Dir.File("next.fsb"), SmallFsb4({"later"}));
    QVERIFY(run.Open(run.Dir.File("big.dat")));
    // A QCOMPARE that fails in here returns from the lambda, not from the test, but the failure is
    // still recorded.
    QTimer::singleShot(0, [&run] {
      run.Form->requestOpenBank(run.Dir.File("next.fsb"));
      // The reader is still scanning the first file.
      QCOMPARE(QString::fromStdString(run.App->Reader.FileName()),
               QString::fromStdString(run.Dir.File("big.dat")));
      QTest::keyClick(run.Form.get(), Qt::Key_Escape);
    });
    run.Run("ScanForOffset1");
    // The waiting open starts after the scan has ended and may finish later than Run, so the cell
    // is polled.
    QTRY_COMPARE(run.Cell(0, 0), QString("later"));
    QCOMPARE(QString::fromStdString(run.App->Reader.FileName()),
             QString::fromStdString(run.Dir.File("next.fsb")));

    // Closing during a scan stops it and waits for the worker: the reader is closed after it.
    QVERIFY(run.Open(run.Dir.File("big.dat")));
    // The aborted scan above may have left its box, and the last check must see just those of the
    // closing.
    run.Boxes.clear();
    QTimer::singleShot(0, [&run] { run.Form->close(); });
    run.Run("ScanForOffset1");
    QTRY_VERIFY(!run.Form->isVisible());
    // An empty file name shows that the reader was closed. A window closed in mid-scan must not
    // report the scan's result in a box either.
    QVERIFY(run.App->Reader.FileName().empty());
    QVERIFY(run.Boxes.isEmpty());
  }

  // A bank asked for while another opens on the worker gives that one up: nothing of it shows,
  // neither its rows nor its end, whichever step it had reached.
  void SecondOpen_GivesUpTheFirst_data() {
    QTest::addColumn<bool>("firstIsBank");
    QTest::newRow("the first loads") << true;
    QTest::newRow("the first is searched") << false;
  }
  void SecondOpen_GivesUpTheFirst() {
    QFETCH(bool, firstIsBank);
    TWindowRun run;
    run.Start();
    const std::string first = run.Dir.File("first.dat");
    if (firstIsBank) {
      WriteBytes(first, SmallFsb4({"stale"}));
    } else {
      // No bank at its start: the open goes on to search 256 MiB of zeros.
      WriteBytes(first, Bytes(16, 0x20));
      std::filesystem::resize_file(first, 256 << 20);
    }
    const std::string second = run.Dir.File("second.fsb");
    WriteBytes(second, SmallFsb4({"fresh", "new"}));
    // Counts the ends of opens that the window announces. The abandoned open must not announce
    // one, so two requests give a single signal.
    QSignalSpy opened(run.Form.get(), &TMainWindow::bankOpened);
    run.Form->requestOpenBank(first);
    // Confirms that the first open is still under way. Had it finished already, the second request
    // would have nothing to give up.
    QVERIFY(run.Form->working());
    run.Form->requestOpenBank(second);
    QTRY_COMPARE(opened.count(), 1);
    QVERIFY(run.Idle());
    QTest::qWait(20);  // nothing of the first arrives late
    QCOMPARE(opened.count(), 1);
    // The signal's first argument tells whether the open succeeded.
    QVERIFY(opened.at(0).at(0).toBool());
    QCOMPARE(run.Model()->rowCount(), 2);
    QCOMPARE(run.Cell(0, 0), QString("fresh"));
    QCOMPARE(run.Cell(1, 0), QString("new"));
    QCOMPARE(run.App->Reader.FileName(), second);
    QCOMPARE(run.Form->panelText(0), QString::fromStdString(second));
    const std::vector<std::string> log = run.Log(logSoundBank);
    // The log begins with the second file, so lines the first open had written are gone as well,
    // and the loop below finds no trace of it.
    QCOMPARE(log.front(), "Opening file  @  " + second);
    for (const std::string& line : log) {
      QVERIFY2(line.find("first.dat") == std::string::npos, line.c_str());
      QVERIFY2(line.find("cancelled") == std::string::npos, line.c_str());
    }
    QVERIFY(run.Boxes.isEmpty());
    QVERIFY(run.List()->isEnabled());
    QVERIFY(run.Action("Open1")->isEnabled());
  }

  // A large bank loads on the worker: the window's event loop turns meanwhile, with the list and
  // the commands disabled, a busy cursor and the status saying so. Closing the window during an
  // open stops it and waits for the worker before the reader closes.
  void LargeOpen_WindowStaysFreeAndLooksBusy() {
    TWindowRun run;
    run.Start();
    Fsb4BankSpec bank;
    // A bank of this many samples keeps the worker busy long enough for the timer below to look at
    // the window during the load.
    constexpr int kSamples = 65535;
    bank.Samples.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) {
      bank.Samples[static_cast<size_t>(i)].Name = "s" + std::to_string(i);
      bank.Samples[static_cast<size_t>(i)].SampleCount = 16;
      bank.Samples[static_cast<size_t>(i)].Data.assign(32, 0);
    }
    const std::string path = run.Dir.File("large.fsb");
    WriteBytes(path, BuildFsb4(bank));
    // The flags and the row count start with the opposite of what is expected, so a timer that did
    // not fire in time cannot pass for a good result.
    struct {
      bool Ran = false;
      bool Working = false;
      bool ListEnabled = true;
      bool OpenEnabled = true;
      bool BusyCursor = false;
      int Rows = -1;
      QString Status;
      QString Hint;
    } seen;
    // Runs inside the event loop while the worker loads, and merely records. The checks are made
    // after the open, where a failure ends the test itself.
    QTimer::singleShot(0, [&run, &seen] {
      seen.Ran = true;
      seen.Working = run.Form->working();
      seen.ListEnabled = run.List()->isEnabled();
      seen.OpenEnabled = run.Action("Open1")->isEnabled();
      // The override cursor is null when none is set, so it is tested before its shape is read.
      seen.BusyCursor = QApplication::overrideCursor() != nullptr &&
                        QApplication::overrideCursor()->shape() == Qt::BusyCursor;
      seen.Rows = run.Model()->rowCount();
      seen.Status = run.Form->panelText(0);
      seen.Hint = run.Part<QLabel>("EmptyHint")->text();
    });
    QSignalSpy opened(run.Form.get(), &TMainWindow::bankOpened);
    run.Form->OpenBank(path);
    QVERIFY(run.Idle());
    QVERIFY(seen.Ran);
    QVERIFY(seen.Working);
    QVERIFY(!seen.ListEnabled);
    QVERIFY(!seen.OpenEnabled);
    QVERIFY(seen.BusyCursor);
    // No rows appear until the bank is complete, and then they appear together.
    QCOMPARE(seen.Rows, 0);
    QCOMPARE(seen.Status, QString("Opening file..."));
    QCOMPARE(seen.Hint, QString("Opening large.fsb..."));
    QCOMPARE(opened.count(), 1);
    QCOMPARE(run.Model()->rowCount(), kSamples);
    QVERIFY(run.List()->isEnabled());
    // A cursor set for the load must be taken back once it ends, or the whole application would
    // keep it.
    QVERIFY(QApplication::overrideCursor() == nullptr);

    QTimer::singleShot(0, [&run] { run.Form->close(); });
    run.Form->OpenBank(path);
    QTRY_VERIFY(!run.Form->isVisible());
    // Still the one signal from the first open: an open cut short by closing does not announce an
    // end.
    QCOMPARE(opened.count(), 1);
    QVERIFY(run.App->Reader.FileName().empty());
    // What the open switched on must be undone on the closing path too, both the held-back log
    // refresh and the cursor.
    QVERIFY(!run.App->Logs.SuspendLogRefresh);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(run.Boxes.isEmpty());
  }

  // Drops three addresses: a web address, which is skipped, then two local files, of which the
  // first is opened and the other left alone.
  void Drop_OpensFirstLocalFileOnly() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"one"}));
    WriteBytes(run.Dir.File("two.fsb"), SmallFsb4({"two"}));
    // An old line is put in so that the last check can show that the open emptied the log before
    // writing to it.
    run.App->Logs.AddLogLine(logSoundBank, "old", 0, 0, 0);
    QMimeData mime;
    mime.setUrls({QUrl("https://example.invalid/x.fsb"),
                  QUrl::fromLocalFile(QString::fromStdString(run.Dir.File("one.fsb"))),
                  QUrl::fromLocalFile(QString::fromStdString(run.Dir.File("two.fsb")))});
    // A drop goes to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run.Form.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(run.Form.get(), &drop);
    // The drop event returns before the bank is loaded, so the test has to wait here.
    QVERIFY(run.Idle());
    QCOMPARE(QString::fromStdString(run.App->Reader.FileName()), QString::fromStdString(run.Dir.File("one.fsb")));
    QCOMPARE(run.Log(logSoundBank).front(), "Opening file  @  " + run.Dir.File("one.fsb"));
  }

  // Walks through the extraction commands in one window. The steps build on each other: files
  // written and options changed early on are still in force further down.
  void Extraction_Commands() {
    TWindowRun run;
    const std::string out = run.Dir.File("out");
    // Written before Start, which reads it. The folder is given without a closing slash, and the
    // texts below show that the window adds one.
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "\nSoundApp=/usr/bin/player\n");
    run.Start();
    WriteBytes(run.Dir.File("e.fsb"), SmallFsb4({"b", "a", "c"}));
    QVERIFY(run.Open(run.Dir.File("e.fsb")));

    // Extract Open Extraction Folder before the folder exists: a warning with the folder.
    run.Action("OpenExtractionFolder1")->trigger();
    QCOMPARE(run.Boxes,
             QStringList{"30|The extraction folder does not yet exist. An attempt to create it "
                         "will not be done until extracting samples.\r\n\r\n\"" +
                         QString::fromStdString(out) + "/\""});

    // Extract & Run: only the first selected row, handed to the player as one argument.
    QStringList started;
    run.Desk.ProgramStarted = [&](const QString& program, const QString& argument) {
      started << program << argument;
    };
    // The rows are in the bank's order, "b", "a", "c", so with all three selected the first one is
    // "b".
    QTest::keyClick(run.List(), Qt::Key_A, Qt::ControlModifier);
    run.Run("ExtractAndRun1");
    QCOMPARE(started, (QStringList{"/usr/bin/player", QString::fromStdString(out + "/b.wav")}));
    QVERIFY(std::filesystem::exists(out + "/b.wav"));
    QVERIFY(!std::filesystem::exists(out + "/a.wav"));

    // Without the player option the desktop opens the file.
    QStringList opened;
    run.Desk.ShellOpened = [&](const QString& target) {
      opened << target;
      return true;
    };
    // The player option is on by default, so triggering it once turns it off.
    run.Action("UsePlayerApp1")->trigger();
    run.Run("ExtractAndRun1");
    QCOMPARE(opened, QStringList{QString::fromStdString(out + "/b.wav")});

    // Extract Selected writes every selected row; the status bar ends with the bank's path.
    run.Run("ExtractSelected1");
    // "b.wav" is left out because the run commands above had already written it, so it would prove
    // nothing here.
    for (const char* name : {"a.wav", "c.wav"})
      QVERIFY2(std::filesystem::exists(out + "/" + name), name);
    QCOMPARE(run.Form->panelText(0), QString::fromStdString(run.Dir.File("e.fsb")));
    run.Action("OpenExtractionFolder1")->trigger();
    QCOMPARE(opened.last(), QString::fromStdString(out + "/"));

    // Extract to Folder: Cancel writes nothing; a chosen folder gets a log line and the files.
    const size_t lines = run.App->Logs.Lines(logExtraction).size();
    run.Desk.BrowseFolderAsked = [](QString&) { return false; };
    run.Run("ExtractToFolder1");
    QCOMPARE(run.App->Logs.Lines(logExtraction).size(), lines);
    const std::string picked = run.Dir.File("picked");
    // The chosen folder goes back through the reference, and returning true confirms the dialog.
    run.Desk.BrowseFolderAsked = [&](QString& folder) {
      folder = QString::fromStdString(picked);
      return true;
    };
    run.Run("ExtractToFolder1");
    QCOMPARE(run.App->Logs.Lines(logExtraction)[lines].Text,
             "Extracting 3 selected files to folder  ->  " + picked);
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
      QVERIFY2(std::filesystem::exists(picked + "/" + name), name);
  }

  // Checks what the file dialogs are preset with and what becomes of their answer. One handler
  // serves both the bank dialog and the player dialog.
  void FileDialogs_PresetAndResult() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("o.fsb"), SmallFsb4({"opened"}));
    QStringList presets;
    QString answer = QString::fromStdString(run.Dir.File("o.fsb"));
    // The handler fills in a file name even when it reports Cancel, so the test also shows that a
    // cancelled answer is ignored.
    bool confirm = false;
    run.Desk.OpenFileAsked = [&](QString& fileName) {
      presets << fileName;
      fileName = answer;
      return confirm;
    };
    run.App->Logs.AddLogLine(logSoundBank, "kept", 0, 0, 0);
    run.Action("Open1")->trigger();  // cancelled: nothing changes, the log stays
    QCOMPARE(run.Log(logSoundBank), std::vector<std::string>{"kept"});
    confirm = true;
    run.Run("Open1");
    QCOMPARE(run.Cell(0, 0), QString("opened"));
    QCOMPARE(run.Log(logSoundBank).front(), "Opening file  @  " + run.Dir.File("o.fsb"));
    run.Run("Open1");
    // Three dialogs were shown. The second preset is still empty because the first was cancelled,
    // and the third is the bank opened by the second.
    QCOMPARE(presets, (QStringList{"", "", QString::fromStdString(run.Dir.File("o.fsb"))}));

    answer = "/opt/player/play";
    run.Action("SelectPlayerApp1")->trigger();
    QCOMPARE(run.App->Settings.SoundApp, std::string("/opt/player/play"));
    QVERIFY(run.Action("UsePlayerApp1")->isChecked());
    run.Action("SelectPlayerApp1")->trigger();
    // The player dialog is preset with the player chosen before, not with the last bank.
    QCOMPARE(presets.last(), QString("/opt/player/play"));
  }

  // Closing the file takes away what belongs to the bank, rows and columns and details, but leaves
  // the "Sound Bank" log to be read.
  void CloseFile_EmptiesListAndSummary() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("c.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("c.fsb")));
    run.Action("CloseFile1")->trigger();
    QCOMPARE(run.Model()->rowCount(), 0);
    QCOMPARE(run.Model()->columnCount(), 0);
    QCOMPARE(run.Form->panelText(0), QString("File Closed"));
    QCOMPARE(run.Form->panelText(5), QString("n/a"));
    QVERIFY(run.App->Reader.FileName().empty());
    QVERIFY(!run.App->Logs.Lines(logSoundBank).empty());  // logs stay
    QVERIFY(run.Log(logSample).empty());  // no sample is selected any more
  }

  // The option lives in two places, the settings that are saved and the reader's own options. One
  // click on the menu item must change both.
  void Options_VerboseGoesToReader() {
    TWindowRun run;
    run.Start();
    QVERIFY(run.App->Reader.Options().VerboseMode);
    run.Action("VerboseMode1")->trigger();
    QVERIFY(!run.App->Reader.Options().VerboseMode);
    QVERIFY(!run.App->Settings.VerboseMode);
  }

  // First compares the whole menu with its separators, then clicks each listed option and watches
  // its setting.
  void Options_MenuOrderAndEveryToggleReachesItsSetting() {
    TWindowRun run;
    run.Start();
    QStringList items;
    // Separators become "-" so that the grouping is compared along with the order. If the menu
    // were not found the list would stay empty and the comparison would fail.
    for (QAction* menu : run.Form->menuBar()->actions())
      if (menu->text() == "&Options")
        for (QAction* item : menu->menu()->actions())
          items << (item->isSeparator() ? QString("-") : item->text());
    QCOMPARE(items, (QStringList{"Add Wave &Header", "Add File &Extension", "-",
                                 "MP3 Frame Verification", "-", "&Decode to WAV",
                                 "Rebuild &Ogg Vorbis", "-", "One Folder per &Bank",
                                 "E&xtraction Folder...", "-", "&Use Player App",
                                 "Select &Player App...", "Play &Looped", "-",
                                 "Only Allow One Instance", "-",
                                 "&Verbose Mode && Logging"}));
    // Pairs each action with a pointer to the setting it should change, which lets one loop do the
    // checking. A new option needs a line here and its caption in the list above.
    const std::pair<const char*, bool TSettings::*> options[] = {
        {"AddWaveHeader1", &TSettings::AddWaveHeader},
        {"AddFileExtension1", &TSettings::AddFileExtension},
        {"MP3FrameVerification1", &TSettings::MP3FrameVerification},
        {"DecodeToWav1", &TSettings::DecodeToWav},
        {"RebuildOggVorbis1", &TSettings::RebuildOgg},
        {"FolderPerBank1", &TSettings::FolderPerBank},
        {"UsePlayerApp1", &TSettings::UsePlayerApp},
        {"PlayLooped1", &TSettings::PlayLooped},
        {"OnlyAllowOneInstance1", &TSettings::AllowOneInstanceOnly},
        {"VerboseMode1", &TSettings::VerboseMode},
    };
    for (const auto& [name, setting] : options) {
      // Compares with the value before the click, so the test does not depend on which options are
      // on by default.
      const bool before = run.App->Settings.*setting;
      run.Action(name)->trigger();
      QVERIFY2(run.App->Settings.*setting == !before, name);
      QCOMPARE(run.Action(name)->isChecked(), !before);
    }
  }

  // Starts from an ini file with odd and out-of-range values, changes some settings through the
  // window, and checks both the file written at the end and a second start that reads it.
  void Settings_RoundTrip() {
    TWindowRun run;
    // The odd values are corrected on reading: page 7 becomes page 3, a log height of 10 becomes
    // 50, and "yes" and 2 both leave their option off. The sort value 23 stands for column 22, the
    // last of an FSB4 bank's 23 columns.
    WriteTextFile(run.Ini(),
                  "; kept comment\n[General]\nTabIndex=7\nLogHeight=10\nVerboseMode=yes\n"
                  "AllowOneInstanceOnly=2\nBackColor=16777215\nSortMethodSamples=23\n"
                  "UnknownKey=stays\n[Window]\nWidth=700\nHeight=500\nLeft=12\nTop=34\n"
                  "[ColumnWidths]\n3=99\n[Other]\nx=1\n");
    run.Start();
    TMainWindow& form = *run.Form;
    QCOMPARE(run.Pages()->currentIndex(), 3);
    // The start page is the directory listing, which holds no log, so the shared list box waits on
    // page 2, the log page before it.
    QCOMPARE(run.LogList()->parentWidget(), run.Pages()->widget(2));
    QVERIFY(!run.Action("VerboseMode1")->isChecked());
    QVERIFY(!run.Action("OnlyAllowOneInstance1")->isChecked());
    QCOMPARE(run.Pages()->height(), 50);
    QCOMPARE(form.width(), 700);
    QCOMPARE(run.Bank()->rememberedWidth(3), 99);

    WriteBytes(run.Dir.File("r.fsb"), SmallFsb4({"b", "a"}));
    QVERIFY(run.Open(run.Dir.File("r.fsb")));
    run.List()->header()->resizeSection(1, 61);
    run.Bank()->sortBy(0);
    run.Action("AddWaveHeader1")->trigger();
    run.Action("TabPage1")->trigger();
    form.resize(720, 530);
    // The settings are written when the run stops, so the file must not be read earlier.
    run.Stop();

    const std::string ini = ReadTextFile(run.Ini());
    // Lines the program does not know, and the comment, are kept as they were. Known values come
    // back in the program's own form: 16777215 as 0xFFFFFF, "yes" as 0, the height as 50. The sort
    // value is 1 after the sort by column 0.
    for (const char* expected :
         {"; kept comment", "UnknownKey=stays", "[Other]", "TabIndex=1", "AddWaveHeader=0",
          "VerboseMode=0", "BackColor=0xFFFFFF", "SortMethodSamples=1", "Width=720",
          "Height=530", "1=61", "3=99", "LogHeight=50"})
      QVERIFY2(ini.find(expected) != std::string::npos, expected);
    // Opening a bank makes its folder the last one browsed.
    QVERIFY2(ini.find(std::string("LastBrowsePath=") + run.Dir.Path() + "/") != std::string::npos,
             ini.c_str());

    run.Start();
    QCOMPARE(run.Pages()->currentIndex(), 1);
    QVERIFY(!run.Action("AddWaveHeader1")->isChecked());
    QCOMPARE(run.Form->width(), 720);
    QCOMPARE(run.Bank()->rememberedWidth(1), 61);
    QCOMPARE(run.App->Settings.SortMethodSamples, 1);
  }

  // A maximised window must save its state together with its normal size. Saving the size on
  // screen would lose what the window should return to.
  void Settings_MaximisedKeepsNormalGeometry() {
    TWindowRun run;
    WriteTextFile(run.Ini(), "[Window]\nWidth=640\nHeight=480\nState=2\n");
    run.Start();
    QVERIFY(run.Form->isMaximized());
    run.Stop();
    const std::string ini = ReadTextFile(run.Ini());
    QVERIFY(ini.find("State=2") != std::string::npos);
    QVERIFY(ini.find("Width=640") != std::string::npos);
  }

  // Options > "Extraction Folder..." sets the folder (kept in the ini as ExtractionPath); with
  // "One Folder per Bank" (FolderPerBank) each bank extracts into a folder of its name there.
  void Extraction_FolderPerBankAndChosenFolder() {
    TWindowRun run;
    run.Start();
    WriteBytes(run.Dir.File("fastgh3.fsb.xen"), SmallFsb4({"a", "b"}));
    QVERIFY(run.Open(run.Dir.File("fastgh3.fsb.xen")));
    const std::string out = run.Dir.File("chosen");
    run.Desk.BrowseFolderAsked = [&out](QString& folder) {
      folder = QString::fromStdString(out);
      return true;
    };
    run.Action("ExtractionFolder1")->trigger();
    // The chosen folder is stored with a closing slash, although the dialog returned none.
    QCOMPARE(run.App->Settings.ExtractionPath, out + "/");
    QVERIFY(!run.Action("FolderPerBank1")->isChecked());
    run.List()->selectAll();
    run.Run("ExtractSelected1");
    // The option is still off, so the file lands directly in the chosen folder.
    QVERIFY(std::filesystem::exists(out + "/a.wav"));

    run.Action("FolderPerBank1")->trigger();
    run.Run("ExtractSelected1");
    // The folder's name is cut at ".fsb", so "fastgh3.fsb.xen" gives "fastgh3".
    QVERIFY(std::filesystem::exists(out + "/fastgh3/a.wav"));
    QVERIFY(std::filesystem::exists(out + "/fastgh3/b.wav"));
    // A name of dots before its extension still has a folder of its own.
    WriteBytes(run.Dir.File("..fsb"), SmallFsb4({"c"}));
    QVERIFY(run.Open(run.Dir.File("..fsb")));
    run.List()->selectAll();
    run.Run("ExtractSelected1");
    QVERIFY(std::filesystem::exists(out + "/_/c.wav"));
    QVERIFY(!std::filesystem::exists(out + "/c.wav"));
    // Opened again so that the folder shown next is one with an ordinary name.
    QVERIFY(run.Open(run.Dir.File("fastgh3.fsb.xen")));
    // F12 shows the bank's own folder.
    QStringList opened;
    run.Desk.ShellOpened = [&opened](const QString& target) {
      opened << target;
      return true;
    };
    run.Action("OpenExtractionFolder1")->trigger();
    QCOMPARE(opened, QStringList{QString::fromStdString(out + "/fastgh3/")});
    run.Stop();
    const std::string ini = ReadTextFile(run.Ini());
    QVERIFY(ini.find("FolderPerBank=1") != std::string::npos);
    QVERIFY(ini.find("ExtractionPath=" + out + "/") != std::string::npos);
  }

  // A link planted below the extraction folder at the bank's own folder is not followed:
  // nothing lands where it leads, and the refusal is logged.
  void Extraction_LinkBelowTheFolderIsNotFollowed() {
    TWindowRun run;
    const std::string out = run.Dir.File("out");
    const std::string elsewhere = run.Dir.File("elsewhere");
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(elsewhere);
    // The link has the name that "game.fsb" gets as its own folder, so the extraction meets it
    // where it would otherwise create a folder.
    std::filesystem::create_directory_symlink(elsewhere, out + "/game");
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "/\nFolderPerBank=1\n");
    run.Start();
    WriteBytes(run.Dir.File("game.fsb"), SmallFsb4({"a"}));
    QVERIFY(run.Open(run.Dir.File("game.fsb")));
    run.List()->selectAll();
    run.Run("ExtractSelected1");
    // The refusal must hold for the files themselves, so the link's target is checked, not just
    // the log.
    QVERIFY(std::filesystem::is_empty(elsewhere));
    const std::vector<std::string> lines = run.Log(logExtraction);
    QVERIFY(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("symbolic link") != std::string::npos;
    }));
  }

  // A sample that cannot be extracted brings a box in the middle of the run. The run must wait for
  // it and then go on with the samples behind it.
  void Extraction_ErrorBoxHoldsTheRun() {
    TWindowRun run;
    const std::string out = run.Dir.File("out");
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "\n");
    run.Start();
    Fsb4BankSpec bank;
    for (const char* name : {"a", "b", "c"}) bank.Samples.push_back(PcmSample(name, 100));
    bank.Samples[1].Data.clear();  // no data: an error with a box
    WriteBytes(run.Dir.File("e.fsb"), BuildFsb4(bank));
    QVERIFY(run.Open(run.Dir.File("e.fsb")));
    QStringList writtenAtBox;
    // Replaces the harness's own recording of boxes, so it has to add to run.Boxes itself, in the
    // same form. It also notes which files exist at that moment.
    run.Desk.MessageBoxShown = [&](const QString& text, TMessageBoxKind kind) {
      run.Boxes << QString::number(static_cast<uint32_t>(kind), 16) + "|" + text;
      for (const char* name : {"a.wav", "c.wav"})
        if (std::filesystem::exists(out + "/" + name)) writtenAtBox << name;
    };
    QTest::keyClick(run.List(), Qt::Key_A, Qt::ControlModifier);
    run.Run("ExtractSelected1");
    QCOMPARE(run.Boxes,
             QStringList{"10|Failed to extract sample, because it has no data. [01]: \"b\""});
    // The box came up in the order of the run: the worker waited for it before the next sample.
    QCOMPARE(writtenAtBox, QStringList{"a.wav"});
    QVERIFY(std::filesystem::exists(out + "/c.wav"));
    QCOMPARE(run.Form->panelText(0), QString::fromStdString(run.Dir.File("e.fsb")));
  }

  void Extraction_RunAfterRun_LinesStayOnTheWindowThread() {
    TWindowRun run;
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + run.Dir.File("out") + "\n");
    run.Start();
    WriteBytes(run.Dir.File("e.fsb"), SmallFsb4({"a", "b", "c"}));
    QVERIFY(run.Open(run.Dir.File("e.fsb")));
    QTest::keyClick(run.List(), Qt::Key_A, Qt::ControlModifier);
    // Waiting without an event loop of its own (as a benchmark does) leaves the first run's job
    // to go away later, while the second runs: the second keeps its forwarding.
    run.Action("ExtractSelected1")->trigger();
    while (run.Form->working()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The same selection is extracted twice, so the second run must add as many lines as the
    // first, making twice this number.
    const size_t lines = run.App->Logs.Lines(logExtraction).size();
    QVERIFY(lines > 0);
    run.Action("ExtractSelected1")->trigger();
    QVERIFY(run.Form->working());
    // Carries out the pending deletion of the first run's job at the worst moment, while the
    // second run is working.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The job being deleted must not take away the hook through which the worker's lines reach the
    // window, since that now belongs to the second run.
    QVERIFY(static_cast<bool>(run.App->Logs.OtherThreadLine));
    QVERIFY(run.Idle());
    QCOMPARE(run.App->Logs.Lines(logExtraction).size(), 2 * lines);
    // The caption, held back during the run, counts every line at its end.
    QCOMPARE(run.Pages()->tabText(logExtraction), QString("Extraction (%1)").arg(2 * lines));
  }

  // Closing the window during an extraction must end the run early and close the reader, without
  // leaving half-written files.
  void Extraction_CloseDuringRunStopsTheWorker() {
    TWindowRun run;
    const std::string out = run.Dir.File("out");
    WriteTextFile(run.Ini(), "[General]\nExtractionPath=" + out + "\n");
    run.Start();
    std::vector<std::string> names;
    // This many samples keep the run going until the timer below closes the window.
    for (int i = 0; i < 4000; ++i) names.push_back("s" + std::to_string(i));
    WriteBytes(run.Dir.File("e.fsb"), SmallFsb4(names));
    QVERIFY(run.Open(run.Dir.File("e.fsb")));
    QTest::keyClick(run.List(), Qt::Key_A, Qt::ControlModifier);
    QTimer::singleShot(0, [&run] { run.Form->close(); });
    run.Run("ExtractSelected1");
    QVERIFY(!run.Form->isVisible());
    QVERIFY(run.App->Reader.FileName().empty());
    // The run stopped at a sample's end: fewer files, each of them whole.
    size_t written = 0;
    std::error_code missing;  // no folder when the run stopped before its first sample
    // Given an error code, the iterator does not throw for a missing folder but starts at its end,
    // so the loop is skipped.
    for (const auto& entry : std::filesystem::directory_iterator(out, missing)) {
      ++written;
      // A plain PCM WAV header takes 44 bytes, so a larger file holds sample data as well.
      QVERIFY2(entry.file_size() > 44, entry.path().c_str());
    }
    // Had all 4000 been written, the closing would not have stopped anything.
    QVERIFY(written < names.size());
  }

  // Opens the same bank by two further routes, a request from the folder browser and a name handed
  // over to the window, and checks that unusable names leave no trace.
  void FolderBrowserAndHandOver_OpenBanks() {
    TWindowRun run;
    // The file and the browse path must be in place before Start, because the listing and its
    // count in the caption are checked right after it.
    WriteBytes(run.Dir.File("f.fsb"), SmallFsb4({"browsed"}));
    WriteTextFile(run.Ini(), "[General]\nLastBrowsePath=" + run.Dir.Path() + "\n");
    run.Start();
    QCOMPARE(run.Pages()->tabText(3), QString("Directory Listing (2)"));
    run.App->Logs.AddLogLine(logSoundBank, "old", 0, 0, 0);
    // Emits the browser's signal directly, which tests the window's side of the connection without
    // clicking in the listing.
    emit run.Browser()->OpenBankRequested(QByteArray::fromStdString(run.Dir.File("f.fsb")));
    QVERIFY(run.Idle());
    QCOMPARE(run.Log(logSoundBank).front(), "Opening file  @  " + run.Dir.File("f.fsb"));
    QCOMPARE(run.Cell(0, 0), QString("browsed"));

    // A handed-over name that is no file, or a folder, is dropped silently.
    const size_t lines = run.App->Logs.Lines(logSoundBank).size();
    run.Form->handOver(run.Dir.File("missing.fsb"));
    run.Form->handOver(run.Dir.Path());
    run.Form->handOver("");
    QCOMPARE(run.App->Logs.Lines(logSoundBank).size(), lines);
    QVERIFY(run.Boxes.isEmpty());
    // After three names that were dropped, a valid one still opens.
    run.Form->handOver(run.Dir.File("f.fsb"));
    QVERIFY(run.Idle());
    QCOMPARE(run.App->Logs.Lines(logSoundBank).front().Text,
             "Opening file  @  " + run.Dir.File("f.fsb"));
  }

  // The window must take a new bank while a warning is waiting for its answer, without the first
  // open getting in the way when it ends.
  void HandOverWhileABoxIsUp_OpensAtOnce() {
    TWindowRun run;
    run.Start();
    WriteTextFile(run.Dir.File("bad.fsb"), "not a bank");
    WriteBytes(run.Dir.File("good.fsb"), SmallFsb4({"good"}));
    std::string readerFileDuringBox;
    bool boxDuringOpen = false;
    // Runs in place of the box, so the first open has not yet returned to the test when the second
    // bank is handed over.
    run.Desk.MessageBoxShown = [&](const QString&, TMessageBoxKind) {
      // The box of a log line comes once the reader is done with the open.
      boxDuringOpen = run.Form->working();
      // A second instance hands a bank over while the warning of the first open is up.
      run.Form->handOver(run.Dir.File("good.fsb"));
      // The box's own event loop runs meanwhile, and with it the open on the worker.
      if (!QTest::qWaitFor([&run] { return !run.Form->working(); }, 20000)) return;
      readerFileDuringBox = run.App->Reader.FileName();
    };
    // Open still reports the failure of its own file, although another bank has been opened in the
    // meantime.
    QVERIFY(!run.Open(run.Dir.File("bad.fsb")));
    QVERIFY(!boxDuringOpen);
    QCOMPARE(QString::fromStdString(readerFileDuringBox),
             QString::fromStdString(run.Dir.File("good.fsb")));
    QCOMPARE(run.Cell(0, 0), QString("good"));
  }

  // Checks panels 1 to 5 at a wide and a narrower window. Their widths must be the same at both.
  void StatusBar_FixedPanelsKeepTheirWidths() {
    TWindowRun run;
    run.Start();
    for (int width : {1280, 900}) {
      run.Form->resize(width, 600);
      // The layout is worked out by events that follow the resize, so the widths are not valid
      // until those are handled.
      QApplication::processEvents();
      const int widths[] = {130, 130, 130, 150, 150};
      for (int panel = 1; panel < 6; ++panel)
        QCOMPARE(run.Form->findChild<QLabel*>(QString("StatusPanel%1").arg(panel))->width(),
                 widths[panel - 1]);
    }
  }

  // A bank named on the command line is on show by the time Start returns.
  void CommandLine_OpensBankInWindow() {
    TWindowRun run;
    WriteBytes(run.Dir.File("cl.fsb"), SmallFsb4({"cmd"}));
    run.Start({run.Dir.File("cl.fsb")});
    QCOMPARE(run.App->Reader.FileName(), run.Dir.File("cl.fsb"));
    QCOMPARE(run.Cell(0, 0), QString("cmd"));
  }

  // A named file that holds no bytes: the box says why, and the log ends with the command
  // line's own line about it.
  void CommandLine_EmptyFileSaysItFailed() {
    TWindowRun run;
    WriteTextFile(run.Dir.File("empty.fsb"), "");
    run.Start({run.Dir.File("empty.fsb")});
    QCOMPARE(run.Model()->rowCount(), 0);
    // One failure brings one box, although the log gets a line from the open and another from the
    // command line.
    QCOMPARE(run.Boxes.size(), 1);
    QVERIFY(run.Boxes.front().contains("empty.fsb is empty"));
    QCOMPARE(run.Log(logSoundBank).back(), "Failed to open file  @  " + run.Dir.File("empty.fsb"));
  }

  // Several banks named: each opens in turn into the same log, and the last one stays shown.
  void CommandLine_OpensEachBankInTurn() {
    TWindowRun run;
    WriteBytes(run.Dir.File("one.fsb"), SmallFsb4({"first"}));
    WriteBytes(run.Dir.File("two.fsb"), SmallFsb4({"second"}));
    run.Start({run.Dir.File("one.fsb"), run.Dir.File("two.fsb")});
    QCOMPARE(run.Cell(0, 0), QString("second"));
    const std::vector<std::string> log = run.Log(logSoundBank);
    const auto one = std::find(log.begin(), log.end(), "Opening file  @  " + run.Dir.File("one.fsb"));
    const auto two = std::find(log.begin(), log.end(), "Opening file  @  " + run.Dir.File("two.fsb"));
    QVERIFY(one != log.end());
    // Positions in the log are compared to show the order. The end position would also count as
    // later, so the second line's presence is checked separately.
    QVERIFY(two > one && two != log.end());
    QVERIFY(run.Boxes.isEmpty());
  }

  // With /L each bank's lines go to the log file as its argument's, which leaves the window's
  // "Sound Bank" log empty; and each bank opens with the options named before it.
  void CommandLine_LogFileTakesEachBanksLinesWithItsOptions() {
    TWindowRun run;
    for (const char* name : {"one", "two"}) {
      Fsb5BankSpec spec;
      spec.Codec = 2;
      Fsb5SampleSpec sample;
      sample.Name = name;
      sample.SampleCount = 8;
      sample.Data = Bytes(16, 0);
      spec.Samples.push_back(sample);
      WriteBytes(run.Dir.File(std::string(name) + ".fsb"), BuildFsb5(spec));
    }
    const std::string logFile = run.Dir.File("run.log");
    // Options take effect from their place in the list onwards: /V1 holds for the first bank, and
    // /V0 replaces it before the second.
    run.Start({"/L:" + logFile, "/V1", run.Dir.File("one.fsb"), "/V0", run.Dir.File("two.fsb")});
    QCOMPARE(run.Cell(0, 0), QString("two"));
    const std::string text = ReadTextFile(logFile);
    const size_t one = text.find("Opening file  @  " + run.Dir.File("one.fsb"));
    const size_t two = text.find("Opening file  @  " + run.Dir.File("two.fsb"));
    QVERIFY(one != std::string::npos && two != std::string::npos && one < two);
    // Verbose for the first bank only.
    const size_t structure = text.find("FSB5 Structure Data (unknown)");
    // A missing line would give npos, the largest value of its type, and fail the comparison with
    // the second position.
    QVERIFY(structure > one && structure < two);
    // Searches again from the second bank's first line to the end, which the search above did not
    // cover.
    QCOMPARE(text.find("FSB5 Structure Data (unknown)", two), std::string::npos);
    QVERIFY(run.Log(logSoundBank).empty());
  }

  // The folder browser marks the bank the window shows, from the end of its open until Close File.
  void FolderBrowser_MarksTheBankShown() {
    TWindowRun run;
    WriteBytes(run.Dir.File("shown.fsb"), SmallFsb4({"s"}));
    WriteBytes(run.Dir.File("other.fsb"), SmallFsb4({"o"}));
    run.Start({run.Dir.File("shown.fsb")});
    auto* browser = run.Form->findChild<TFolderBrowser*>("FolderBrowser");
    QVERIFY(browser != nullptr);
    // Looks up a listing row by its name and returns its kind, or -1 when the name is not listed,
    // which equals none of the expected kinds while the listing is still being filled.
    auto kindOf = [browser](const QString& name) {
      const QAbstractItemModel* model = browser->FolderView()->model();
      for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 0).data().toString() == name)
          return model->index(row, 0).data(Qt::UserRole).toInt();
      return -1;
    };
    // The listing may be brought up to date after Start has returned, so the mark is waited for
    // instead of read once.
    QVERIFY(QTest::qWaitFor([&] { return kindOf("shown.fsb") == int(TDirEntryKind::OpenBank); }));
    QCOMPARE(kindOf("other.fsb"), int(TDirEntryKind::Bank));
    run.Action("CloseFile1")->trigger();
    QVERIFY(run.Idle());
    QVERIFY(QTest::qWaitFor([&] { return kindOf("shown.fsb") == int(TDirEntryKind::Bank); }));
  }

  // An option from the command line must show in the menu and reach the reader, or the next click
  // on the item would start from the wrong state.
  void CommandLine_VerboseOptionReachesTheMenu() {
    TWindowRun run;
    WriteBytes(run.Dir.File("v.fsb"), SmallFsb4({"v"}));
    run.Start({"/V0", run.Dir.File("v.fsb")});
    QVERIFY(!run.Action("VerboseMode1")->isChecked());
    QVERIFY(!run.App->Reader.Options().VerboseMode);
  }

  // A bare file name is resolved against the working folder, and the folder browser must then show
  // that folder by its full path.
  void CommandLine_RelativeNameBrowsesWorkingFolder() {
    TWindowRun run;
    std::filesystem::create_directory(run.Dir.File("work"));
    WriteBytes(run.Dir.File("work/rel.fsb"), SmallFsb4({"rel"}));
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(QString::fromStdString(run.Dir.File("work"))));
    run.Start({"rel.fsb"});
    // Restored before the checks, since a failing check returns at once and would leave the tests
    // after it in the wrong folder.
    QDir::setCurrent(before);
    QCOMPARE(run.Cell(0, 0), QString("rel"));
    QCOMPARE(run.Browser()->BrowsePath(), run.Dir.File("work") + "/");
    QVERIFY(run.Browser()->RowCount() > 0);
  }
};

// Supplies main with the application object and runs the private slots as tests. The include below
// it is needed because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "MainWindowTest.moc"
