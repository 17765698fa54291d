#include "window/EventsPage.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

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

  connect(Tree, &QTreeWidget::itemSelectionChanged, this, [this] {
    const std::vector<int32_t> samples = selectedSamples();
    ExtractButton->setEnabled(!samples.empty());
    if (!samples.empty()) emit samplesChosen(samples);
  });
  connect(Tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    const std::vector<int32_t> samples = samplesOf(item);
    if (!samples.empty()) emit playRequested(samples.front());
  });
  connect(ExtractButton, &QPushButton::clicked, this, [this] {
    const std::vector<int32_t> samples = selectedSamples();
    if (!samples.empty()) emit extractRequested(samples);
  });
}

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

void TEventsPage::showProject(const TStudioProject* project,
                              std::optional<TStudioSoundKey> bankFsb) {
  Tree->clear();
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
    const size_t count = samplesOf(item).size();
    if (object.Event >= 0) item->setText(2, count == 0 ? QString() : QString::number(count));
  }
  Tree->expandToDepth(0);
  Tree->setUpdatesEnabled(true);
}

std::vector<int32_t> TEventsPage::samplesOf(const QTreeWidgetItem* item) const {
  std::vector<int32_t> samples;
  if (item == nullptr || Project == nullptr || !Shown) return samples;
  const int event = item->data(0, kEventRole).toInt();
  if (event < 0 || static_cast<size_t>(event) >= Project->Events.size()) return samples;
  for (const TStudioSoundKey& key : Project->Events[static_cast<size_t>(event)].Sounds)
    if (key.Bank == Shown->Bank && key.Fsb == Shown->Fsb)
      samples.push_back(static_cast<int32_t>(key.Subsound));
  return samples;
}

std::vector<int32_t> TEventsPage::selectedSamples() const {
  const QList<QTreeWidgetItem*> items = Tree->selectedItems();
  return items.isEmpty() ? std::vector<int32_t>() : samplesOf(items.front());
}
