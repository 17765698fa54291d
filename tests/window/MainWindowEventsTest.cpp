// The window over a Studio project: the "Event" column of the sample list, the "Events" page
// with the project's tree, and a metadata bank opened at the assets bank that holds its sound.
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <filesystem>

#include "tests/support/StudioProjectWriter.h"
#include "tests/window/WindowTestSupport.h"
#include "window/EventsPage.h"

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
