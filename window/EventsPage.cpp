/*
 * Builds a tree from the object paths of a Studio project and turns clicks on it into signals;
 * loading, playing and writing are left to the receivers. Each item carries an event index, which
 * the helpers look up in Project and filter by the bank and FSB in Shown. The project is held by
 * plain pointer, so it must outlive its display here: showProject has to be given another project
 * or null before it is destroyed.
 */
#include "window/EventsPage.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <set>

namespace {

constexpr int kEventRole = Qt::UserRole;  // the event's index in the project, -1 for others

const char* KindText(TStudioObjectKind kind) {
  switch (kind) {
    case TStudioObjectKind::Event: return "Event";
    case TStudioObjectKind::Snapshot: return "Snapshot";
    case TStudioObjectKind::Bus: return "Bus";
    case TStudioObjectKind::Vca: return "VCA";
    case TStudioObjectKind::Parameter: return "Parameter";
    case TStudioObjectKind::Bank: return "Bank";
  }
  return "";
}

}  // namespace

TEventsPage::TEventsPage(QWidget* parent) : QWidget(parent) {
  setObjectName("EventsPage");
  Tree = new QTreeWidget(this);
  Tree->setObjectName("EventTree");
  Tree->setColumnCount(3);
  Tree->setHeaderLabels({"Name", "Kind", "Samples"});
  Tree->header()->setStretchLastSection(false);
  Tree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  Tree->setSelectionMode(QAbstractItemView::SingleSelection);
  ExtractButton = new QPushButton("Extract Event", this);
  ExtractButton->setObjectName("ExtractEventButton");
  ExtractButton->setEnabled(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ExtractButton);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Tree, 1);
  layout->addLayout(buttons);

  MoveTimer = new QTimer(this);
  MoveTimer->setSingleShot(true);
  MoveTimer->setInterval(QApplication::doubleClickInterval());
  // Runs once the double-click interval has passed without another selection change or a double
  // click. The FSB is looked up again here because showProject can change Shown while the timer
  // runs.
  connect(MoveTimer, &QTimer::timeout, this, [this] {
    // A dialog that came up meanwhile (another command's question) keeps the FSB shown.
    if (MoveEvent != selectedEvent() || QApplication::activeModalWidget() != nullptr) return;
    if (const std::optional<uint32_t> fsb = otherFsbOf(MoveEvent))
      emit fsbRequested(MoveEvent, *fsb, false);
  });

  connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
    // A request pending for the previously selected item must not fire for this one.
    MoveTimer->stop();
    const int32_t event = selectedEvent();
    // The button counts samples in every FSB of the bank, while samplesChosen below carries those
    // of the FSB shown. An event may therefore be extractable although it names no samples here.
    ExtractButton->setEnabled(bankSampleCount(event) > 0);
    const std::vector<int32_t> samples = selectedSamples();
    if (!samples.empty()) {
      emit samplesChosen(samples);
    } else if (otherFsbOf(event)) {
      MoveEvent = event;
      MoveTimer->start();
    }
  });
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    // The selection made by the first click may have started the timer; left running, it would ask
    // for the same FSB again without play.
    MoveTimer->stop();
    const std::vector<int32_t> samples = samplesOf(item);
    const int32_t event = eventOf(item);
    if (!samples.empty())
      emit playRequested(samples.front());
    else if (const std::optional<uint32_t> fsb = otherFsbOf(event))
      emit fsbRequested(event, *fsb, true);
  });
  connect(ExtractButton, &QPushButton::clicked, this, [this] {
    const int32_t event = selectedEvent();
    if (bankSampleCount(event) > 0) emit extractRequested(event);
  });
}

// Finds or creates the chain of folders above the last part of a path and returns the innermost
// one. "event:/A/B" splits into the root "event:/" and the parts A and B; the loop stops before B,
// so A is returned. "bus:/" has no further parts and gives its root, and a path without ":/" goes
// under "{}".
QTreeWidgetItem* TEventsPage::folderItem(const QString& path) {
  // "event:/A/B" lies in the folder "event:/A", which lies in "event:/".
  QTreeWidgetItem* parent = nullptr;
  const qsizetype root = path.indexOf(":/");
  const QString rootName = root < 0 ? QString("{}") : path.left(root + 2);
  const QString rest = root < 0 ? path : path.mid(root + 2);
  auto child = [&](QTreeWidgetItem* under, const QString& name) -> QTreeWidgetItem* {
    const int count = under == nullptr ? Tree->topLevelItemCount() : under->childCount();
    for (int i = 0; i < count; ++i) {
      QTreeWidgetItem* item = under == nullptr ? Tree->topLevelItem(i) : under->child(i);
      // The -2 mark is compared as well as the name, so an event called A beside a folder A is not
      // taken for the folder.
      if (item->text(0) == name && item->data(0, kEventRole).toInt() == -2) return item;
    }
    auto* item = new QTreeWidgetItem(QStringList{name, "Folder", QString()});
    item->setData(0, kEventRole, -2);
    if (under == nullptr)
      Tree->addTopLevelItem(item);
    else
      under->addChild(item);
    return item;
  };
  parent = child(nullptr, rootName);
  const QStringList parts = rest.split('/');
  for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].isEmpty()) continue;
    parent = child(parent, parts[i]);
  }
  return parent;
}

// Rebuilds the tree unless just the FSB within the same project and bank differs. The sample
// counts in the third column cover the whole bank, so they stay right in that case, while another
// bank needs new ones.
void TEventsPage::showProject(const TStudioProject* project,
                              std::optional<TStudioSoundKey> bankFsb) {
  if (project != nullptr && project == Project && bankFsb && Shown &&
      bankFsb->Bank == Shown->Bank) {
    Shown = bankFsb;
    return;
  }
  // MoveEvent is an index into the project shown before and would mean another event in the new
  // one.
  MoveTimer->stop();
  Tree->clear();
  // Both fields must be set before the loop, since bankSampleCount reads them for each object.
  Project = project;
  Shown = bankFsb;
  ExtractButton->setEnabled(false);
  if (project == nullptr) return;
  Tree->setUpdatesEnabled(false);
  for (const TStudioProjectObject& object : project->Objects) {
    const QString path = QString::fromStdString(object.Path);
    QTreeWidgetItem* folder = folderItem(path);
    const qsizetype slash = path.lastIndexOf('/');
    QString name = slash < 0 ? path : path.mid(slash + 1);
    if (name.isEmpty()) name = path;  // "bus:/", the master bus
    auto* item = new QTreeWidgetItem(QStringList{name, KindText(object.Kind), QString()});
    item->setToolTip(0, path);
    item->setData(0, kEventRole, object.Event);
    folder->addChild(item);
    const size_t count = bankSampleCount(object.Event);
    // A count above zero also proves that Shown is set and the event index is in range, which the
    // lines below rely on.
    if (count != 0) {
      item->setText(2, QString::number(count));
      // Selecting shows the samples of one FSB at a time; the tip says when there are more.
      std::set<uint32_t> fsbs;
      for (const TStudioSoundKey& key : project->Events[static_cast<size_t>(object.Event)].Sounds)
        if (key.Bank == Shown->Bank) fsbs.insert(key.Fsb);
      if (fsbs.size() > 1)
        item->setToolTip(
            2, QString("%1 samples in %2 FSBs of this bank").arg(count).arg(fsbs.size()));
    }
  }
  Tree->expandToDepth(0);
  Tree->setUpdatesEnabled(true);
}

// Folders (-2), objects without an event (-1) and indexes past the project's events all come back
// as -1, as does everything while no bank is shown. Callers can index Events with any result that
// isn't negative.
int32_t TEventsPage::eventOf(const QTreeWidgetItem* item) const {
  if (item == nullptr || Project == nullptr || !Shown) return -1;
  const int event = item->data(0, kEventRole).toInt();
  return event < 0 || static_cast<size_t>(event) >= Project->Events.size() ? -1 : event;
}

// Keeps the order of the event's sound list, so the first entry is the one a double click plays.
// With bank 0, FSB 1 shown and sounds in FSB 0 (sub-sound 5) and FSB 1 (2 and 7) of that bank,
// this gives 2 and 7, bankSampleCount gives 3 and otherFsbOf gives 0.
std::vector<int32_t> TEventsPage::samplesOf(const QTreeWidgetItem* item) const {
  std::vector<int32_t> samples;
  const int32_t event = eventOf(item);
  if (event < 0) return samples;
  for (const TStudioSoundKey& key : Project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == Shown->Bank && key.Fsb == Shown->Fsb)
      samples.push_back(static_cast<int32_t>(key.Subsound));
  return samples;
}

size_t TEventsPage::bankSampleCount(int32_t event) const {
  if (Project == nullptr || !Shown || event < 0 ||
      static_cast<size_t>(event) >= Project->Events.size())
    return 0;
  size_t count = 0;
  for (const TStudioSoundKey& key : Project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == Shown->Bank) ++count;
  return count;
}

std::optional<uint32_t> TEventsPage::otherFsbOf(int32_t event) const {
  if (Project == nullptr || !Shown || event < 0 ||
      static_cast<size_t>(event) >= Project->Events.size())
    return std::nullopt;
  for (const TStudioSoundKey& key : Project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == Shown->Bank && key.Fsb != Shown->Fsb) return key.Fsb;
  return std::nullopt;
}

std::vector<int32_t> TEventsPage::selectedSamples() const {
  const QList<QTreeWidgetItem*> items = Tree->selectedItems();
  return items.isEmpty() ? std::vector<int32_t>() : samplesOf(items.front());
}

int32_t TEventsPage::selectedEvent() const {
  const QList<QTreeWidgetItem*> items = Tree->selectedItems();
  return items.isEmpty() ? -1 : eventOf(items.front());
}

// Takes the first item in tree order that carries the event; if there is none, the selection stays
// as it was.
void TEventsPage::selectEvent(int32_t event) {
  if (event < 0) return;
  for (QTreeWidgetItemIterator it(Tree); *it != nullptr; ++it) {
    if (eventOf(*it) != event) continue;
    // With the tree's signals blocked the selection handler doesn't run, so no samples or FSB are
    // asked for. Its other work, stopping the timer and updating the button, is therefore repeated
    // below.
    const QSignalBlocker quiet(Tree);
    Tree->setCurrentItem(*it);
    Tree->scrollToItem(*it);
    MoveTimer->stop();
    ExtractButton->setEnabled(bankSampleCount(event) > 0);
    return;
  }
}
