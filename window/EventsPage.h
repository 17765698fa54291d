// The "Events" page of the lower tabs: the tree of a Studio project's names (event:/ folders,
// events, snapshots, buses, VCAs) beside the open bank. Selecting an event names the samples of
// the FSB shown that it plays, or, when it plays none there, asks for the FSB of the same bank
// file that holds them; a double click asks to play the first, "Extract Event" to write all the
// event's samples of the bank file.
#pragma once

#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "format/StudioProject.h"

class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

class TEventsPage : public QWidget {
  Q_OBJECT

 public:
  explicit TEventsPage(QWidget* parent = nullptr);

  // Shows the project's tree; the samples of an event are those of bank (an index into the
  // project's banks) and FSB fsb, by sub-sound index. Null empties the page. Another FSB of the
  // same project and bank keeps the tree as it is (its selection, what is unfolded).
  void showProject(const TStudioProject* project, std::optional<TStudioSoundKey> bankFsb);
  // The sample indexes of the selected event in the FSB shown (none for a folder, a bus, a VCA).
  std::vector<int32_t> selectedSamples() const;
  // The event of the selected item, or -1.
  int32_t selectedEvent() const;
  // Selects the item of an event without asking for anything.
  void selectEvent(int32_t event);
  QTreeWidget* tree() const { return Tree; }

 signals:
  void samplesChosen(const std::vector<int32_t>& samples);
  void playRequested(int32_t sample);
  // The event plays no sample of the FSB shown but some of FSB fsb of the same bank file; play
  // when it was double-clicked.
  void fsbRequested(int32_t event, uint32_t fsb, bool play);
  void extractRequested(int32_t event);

 private:
  QTreeWidgetItem* folderItem(const QString& path);
  int32_t eventOf(const QTreeWidgetItem* item) const;
  std::vector<int32_t> samplesOf(const QTreeWidgetItem* item) const;
  // The event's sub-sounds in the bank shown, every FSB of it.
  size_t bankSampleCount(int32_t event) const;
  // The first FSB of the bank shown, other than the one shown, that holds a sample of event.
  std::optional<uint32_t> otherFsbOf(int32_t event) const;

  QTreeWidget* Tree = nullptr;
  QPushButton* ExtractButton = nullptr;
  // A selection that asks for another FSB waits a double-click interval: a double click then
  // plays, and keys run over the tree without loading each FSB passed.
  QTimer* MoveTimer = nullptr;
  int32_t MoveEvent = -1;
  const TStudioProject* Project = nullptr;
  std::optional<TStudioSoundKey> Shown;
};
