// The "Events" page of the lower tabs: the tree of a Studio project's names (event:/ folders,
// events, snapshots, buses, VCAs) beside the open bank. Selecting an event names the samples of
// the open bank that it plays; a double click asks to play the first, "Extract Event" to write
// them all.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/StudioProject.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TEventsPage : public QWidget {
  Q_OBJECT

 public:
  explicit TEventsPage(QWidget* parent = nullptr);

  // Shows the project's tree; the samples of an event are those of bank (an index into the
  // project's banks) and FSB fsb, by sub-sound index. Null empties the page.
  void showProject(const TStudioProject* project, std::optional<TStudioSoundKey> bankFsb);
  // The sample indexes of the selected event (none for a folder, a bus, a VCA).
  std::vector<int32_t> selectedSamples() const;
  QTreeWidget* tree() const { return Tree; }

 signals:
  void samplesChosen(const std::vector<int32_t>& samples);
  void playRequested(int32_t sample);
  void extractRequested(const std::vector<int32_t>& samples);

 private:
  QTreeWidgetItem* folderItem(const QString& path);
  std::vector<int32_t> samplesOf(const QTreeWidgetItem* item) const;

  QTreeWidget* Tree = nullptr;
  QPushButton* ExtractButton = nullptr;
  const TStudioProject* Project = nullptr;
  std::optional<TStudioSoundKey> Shown;
};
