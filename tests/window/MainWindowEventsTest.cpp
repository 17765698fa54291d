// The window over a Studio project: the "Event" column of the sample list, the "Events" page
// with the project's tree, and a metadata bank opened at the assets bank that holds its sound.
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "tests/support/StudioProjectWriter.h"
#include "tests/support/WaveFile.h"
#include "tests/window/WindowTestSupport.h"
#include "window/EventsPage.h"
#include "window/SoundPanel.h"
#include "window/audio/AudioOutput.h"

namespace {

// The sample names of the list's rows, top to bottom.
QStringList RowNames(const TWindowRun& run) {
  QStringList names;
  for (int row = 0; row < run.Model()->rowCount(); ++row) names << run.Cell(row, 0);
  return names;
}

QTreeWidgetItem* Find(QTreeWidget* tree, const QStringList& path) {
  QTreeWidgetItem* at = nullptr;
  for (const QString& name : path) {
    QTreeWidgetItem* next = nullptr;
    const int count = at == nullptr ? tree->topLevelItemCount() : at->childCount();
    for (int i = 0; i < count && next == nullptr; ++i) {
      QTreeWidgetItem* item = at == nullptr ? tree->topLevelItem(i) : at->child(i);
      if (item->text(0) == name) next = item;
    }
    if (next == nullptr) return nullptr;
    at = next;
  }
  return at;
}

// Sorts the list by a column, ascending.
void SortUp(const TWindowRun& run, int column) {
  run.Bank()->sortBy(column);
  if (run.App->Settings.SortMethodSamples < 0) run.Bank()->sortBy(column);
}

std::vector<int32_t> SelectedSamples(const TWindowRun& run) {
  std::vector<int32_t> samples;
  for (int row : run.Bank()->selectedRows()) samples.push_back(run.Model()->SampleIndex(row));
  std::sort(samples.begin(), samples.end());
  return samples;
}

// A window over the project of two FSBs in one bank, with Cars.bank open at its first FSB.
struct TTwoFsbRun : TWindowRun {
  void StartWithProject() {
    Desk.Output = [] { return std::make_unique<TCaptureAudioOutput>(); };
    Start();
    WriteTwoFsbProject(Game());
    QVERIFY(Open(Game() + "/Cars.bank"));
    App->Settings.ExtractionPath = Out();
    Page = Part<TEventsPage>("EventsPage");
    FirstFsb = App->Reader.Offset();
  }
  std::string Game() const { return Dir.File("game"); }
  std::string Out() const { return Dir.File("out") + "/"; }
  QTreeWidgetItem* Event(const QString& name) const {
    return Find(Page->tree(), {"event:/", "Cars", name});
  }
  // Selects an event's item as a click does; a move to another FSB starts after the
  // double-click interval, and is waited for.
  void Choose(const QString& name) const {
    Page->tree()->setCurrentItem(Event(name));
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QVERIFY(Idle());
  }
  TEventsPage* Page = nullptr;
  int64_t FirstFsb = 0;
};

}  // namespace

class TestMainWindowEvents : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { PinLocale(); }

  // With the strings bank beside it, the list gains an "Event" column after the bank's own,
  // sortable; the names stay the bank's. Without it, the columns are the bank's alone.
  void EventColumnWithStringsBeside() {
    TWindowRun run;
    run.Start();
    const std::string game = run.Dir.File("game");
    WriteCarsProject(game, false);
    QVERIFY(run.Open(game + "/Cars.bank"));
    QCOMPARE(run.Model()->columnCount(), 16);
    QCOMPARE(run.Model()->headerData(15, Qt::Horizontal, Qt::DisplayRole).toString(),
             QString("Event"));
    SortUp(run, 1);  // by index
    QCOMPARE(RowNames(run), (QStringList{"a", "b", "c"}));
    QCOMPARE(run.Cell(0, 15), QString("event:/Cars/Engine"));
    QCOMPARE(run.Cell(2, 15), QString("event:/Cars/Horn (nested)  |  event:/Shared/Beep"));
    SortUp(run, 15);
    QCOMPARE(RowNames(run), (QStringList{"a", "b", "c"}));
    run.Bank()->sortBy(15);
    QCOMPARE(RowNames(run), (QStringList{"c", "a", "b"}));

    const std::string alone = run.Dir.File("alone");
    std::filesystem::create_directories(alone);
    std::filesystem::copy_file(game + "/Cars.bank", alone + "/Cars.bank");
    QVERIFY(run.Open(alone + "/Cars.bank"));
    QCOMPARE(run.Model()->columnCount(), 15);
  }

  // The project's tree: selecting an event selects its samples, a double click plays the first,
  // "Extract Event" writes them.
  void EventsPageSelectsPlaysAndExtracts() {
    TWindowRun run;
    run.Start();
    const std::string game = run.Dir.File("game");
    WriteCarsProject(game, false);
    QVERIFY(run.Open(game + "/Cars.bank"));
    const std::string out = run.Dir.File("out") + "/";
    run.App->Settings.ExtractionPath = out;
    auto* page = run.Part<TEventsPage>("EventsPage");
    QTreeWidget* tree = page->tree();
    QVERIFY(Find(tree, {"bus:/", "bus:/"}) != nullptr);
    QVERIFY(Find(tree, {"event:/", "Cars", "Horn"}) != nullptr);
    QTreeWidgetItem* engine = Find(tree, {"event:/", "Cars", "Engine"});
    QVERIFY(engine != nullptr);
    QCOMPARE(engine->text(2), QString("2"));
    tree->setCurrentItem(engine);
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{0, 1}));

    page->findChild<QPushButton*>("ExtractEventButton")->click();
    QVERIFY(run.Idle());
    QVERIFY(std::filesystem::exists(out + "a.wav"));
    QVERIFY(std::filesystem::exists(out + "b.wav"));
    QVERIFY(!std::filesystem::exists(out + "c.wav"));

    QTreeWidgetItem* beep = Find(tree, {"event:/", "Shared", "Beep"});
    QVERIFY(beep != nullptr);
    emit tree->itemDoubleClicked(beep, 0);
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{2}));
  }

  // An event whose samples all lie in the other FSB moves the window there, its samples
  // selected and the Event column of the FSB now shown; an event with samples in the FSB shown
  // stays. The tree keeps its selection and counts every FSB of the bank.
  void EventInAnotherFsbMovesThere() {
    TTwoFsbRun run;
    run.StartWithProject();
    QCOMPARE(RowNames(run), (QStringList{"a", "b"}));
    QCOMPARE(run.Event("Engine")->text(2), QString("2"));
    QCOMPARE(run.Event("Radio")->text(2), QString("1"));
    QCOMPARE(run.Event("Engine")->toolTip(2), QString("2 samples in 2 FSBs of this bank"));
    QCOMPARE(run.Event("Radio")->toolTip(2), QString());

    run.Choose("Radio");
    QVERIFY(run.App->Reader.Offset() > run.FirstFsb);
    SortUp(run, 1);
    QCOMPARE(RowNames(run), (QStringList{"d", "e"}));
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{0}));
    QCOMPARE(run.Cell(0, 15), QString("event:/Cars/Radio"));
    QCOMPARE(run.Cell(1, 15), QString("event:/Cars/Engine"));
    QCOMPARE(run.Page->selectedEvent(), run.Page->tree()->currentItem()->data(0, Qt::UserRole));
    QCOMPARE(run.Page->tree()->currentItem()->text(0), QString("Radio"));
    QCOMPARE(run.Event("Radio")->text(2), QString("1"));

    // Engine plays e here: no move.
    const int64_t second = run.App->Reader.Offset();
    run.Choose("Engine");
    QCOMPARE(run.App->Reader.Offset(), second);
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{1}));
  }

  // A double click on an event of the other FSB moves and plays its first sample.
  void DoubleClickInAnotherFsbPlays() {
    TTwoFsbRun run;
    run.StartWithProject();
    QTreeWidgetItem* radio = run.Event("Radio");
    run.Page->tree()->setCurrentItem(radio);
    emit run.Page->tree()->itemDoubleClicked(radio, 0);
    QVERIFY(run.Idle());
    QVERIFY(run.App->Reader.Offset() > run.FirstFsb);
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{0}));
    QVERIFY(run.Sound()->playing());
    // The timer of the click was stopped by the double click: nothing moves again.
    const int64_t second = run.App->Reader.Offset();
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QVERIFY(run.Idle());
    QCOMPARE(run.App->Reader.Offset(), second);
  }

  // Unsaved replacements are asked about before the FSB shown goes; Cancel stays.
  void MoveAsksAboutUnsavedReplacements() {
    TTwoFsbRun run;
    run.StartWithProject();
    const std::string wave = run.Dir.File("voice.wav");
    WriteBytes(wave, Pcm16Wave(RampPcm(40, 1), 1, 44100));
    run.Desk.OpenFileAsked = [&wave](QString& fileName) {
      fileName = QString::fromStdString(wave);
      return true;
    };
    run.Bank()->selectSamples({0});
    QVERIFY(run.Action("ReplaceSample1")->isEnabled());
    run.Action("ReplaceSample1")->trigger();
    QVERIFY(run.Idle());
    QVERIFY(run.Cell(0, 0).startsWith("*"));
    int asked = 0;
    TUnsavedAnswer answer = TUnsavedAnswer::Cancel;
    run.Desk.UnsavedAsked = [&](const QString&) {
      ++asked;
      return answer;
    };
    run.Choose("Radio");
    QCOMPARE(asked, 1);
    QCOMPARE(run.App->Reader.Offset(), run.FirstFsb);
    QVERIFY(run.Cell(0, 0).startsWith("*"));

    answer = TUnsavedAnswer::Discard;
    emit run.Page->tree()->itemDoubleClicked(run.Event("Radio"), 0);
    QVERIFY(run.Idle());
    QCOMPARE(asked, 2);
    QVERIFY(run.App->Reader.Offset() > run.FirstFsb);
  }

  // "Extract Event" writes the event's samples of every FSB of the bank, each logged, and the
  // bank shown stays.
  void ExtractEventWritesEveryFsb() {
    TTwoFsbRun run;
    run.StartWithProject();
    run.Choose("Engine");
    QCOMPARE(SelectedSamples(run), (std::vector<int32_t>{0}));
    const size_t bankLines = run.Log(logSoundBank).size();
    run.Page->findChild<QPushButton*>("ExtractEventButton")->click();
    QVERIFY(run.Idle());
    QCOMPARE(run.App->Reader.Offset(), run.FirstFsb);
    QCOMPARE(RowNames(run).size(), 2);
    for (const char* name : {"a.wav", "e.wav"})
      QVERIFY2(std::filesystem::exists(run.Out() + name), name);
    for (const char* name : {"b.wav", "d.wav"})
      QVERIFY2(!std::filesystem::exists(run.Out() + name), name);
    int written = 0;
    for (const std::string& line : run.Log(logExtraction))
      if (line.find(run.Out() + "a.wav") != std::string::npos ||
          line.find(run.Out() + "e.wav") != std::string::npos)
        ++written;
    QCOMPARE(written, 2);
    // The other FSB's loading says nothing in the "Sound Bank" log.
    QCOMPARE(run.Log(logSoundBank).size(), bankLines);
  }

  // The real project: each vehicle sample with its event, the dialogue of the audio table said
  // so, and the snapshots in the tree.
  void RealProject() {
    const std::string project = std::string(HARVANE_CORPUS_DIR) + "/fmod-gdextension";
    if (!std::filesystem::exists(project + "/Vehicles.bank")) QSKIP("no corpus");
    TWindowRun run;
    run.Start();
    QVERIFY(run.Open(project + "/Vehicles.bank"));
    SortUp(run, 1);
    QCOMPARE(run.Cell(13, 0), QString("veh_car_engine_190E_01999"));
    QCOMPARE(run.Cell(13, 15), QString("event:/Vehicles/Car Engine"));
    QCOMPARE(run.Cell(18, 15), QString("event:/Vehicles/Ride-on Mower"));
    QTreeWidget* tree = run.Part<TEventsPage>("EventsPage")->tree();
    QVERIFY(Find(tree, {"snapshot:/", "Reverb", "Cave Reverb"}) != nullptr);
    QTreeWidgetItem* mower = Find(tree, {"event:/", "Vehicles", "Ride-on Mower"});
    QVERIFY(mower != nullptr);
    QCOMPARE(mower->text(2), QString("7"));

    QVERIFY(run.Open(project + "/Dialogue_EN.bank"));
    for (int row = 0; row < 3; ++row) QCOMPARE(run.Cell(row, 15), QString("(audio table)"));
  }

  // A metadata bank without sound opens the assets bank's samples with the project's events;
  // the log names the file that holds the sound.
  void MetadataBankOpensItsAssets() {
    TWindowRun run;
    run.Start();
    const std::string game = run.Dir.File("game");
    WriteCarsProject(game, false, true);
    QVERIFY(run.Open(game + "/Cars.bank"));
    QCOMPARE(QString::fromStdString(run.App->Reader.FileName()),
             QString::fromStdString(game + "/Cars.assets.bank"));
    QCOMPARE(run.Model()->rowCount(), 3);
    SortUp(run, 1);
    QCOMPARE(run.Cell(0, 15), QString("event:/Cars/Engine"));
    bool said = false;
    for (const std::string& line : run.Log(logSoundBank))
      said = said || line == "The sound data of  Cars.bank  lies in  " + game +
                                 "/Cars.assets.bank  (its samples are shown with the events of "
                                 "the project)";
    QVERIFY(said);
  }
};

QTEST_MAIN(TestMainWindowEvents)
#include "MainWindowEventsTest.moc"
