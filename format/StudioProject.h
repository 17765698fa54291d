// An FMOD Studio project: the banks of one build read together, so that every event, snapshot,
// bus and VCA has its path from the strings bank, and every sub-sound the events that can play
// it. Pure: it links what ReadStudioBankContents found in each bank. Every walk keeps a visited
// set, so a cycle of references ends, and the work of one event is bounded.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "format/StudioNames.h"

namespace studioproject {
// The most objects one event's walk visits (instruments, timelines, sheets, nested events).
inline constexpr size_t kMaxWalk = 1 << 16;
// The most links from events to sub-sounds, and the most steps over nested events, of a whole
// project: a few hundred times what real projects have, so that hostile nesting costs neither
// memory nor time out of proportion to the banks.
inline constexpr size_t kMaxLinks = 1 << 20;
inline constexpr size_t kMaxNestedSteps = 1 << 24;
}  // namespace studioproject

// A sub-sound of the project: the bank (index into TStudioProject::Banks) that holds the FSB5,
// the FSB within its "SNDH", the sub-sound within that FSB.
struct TStudioSoundKey {
  uint32_t Bank = 0;
  uint32_t Fsb = 0;
  uint32_t Subsound = 0;
  auto operator<=>(const TStudioSoundKey&) const = default;
};

struct TStudioProjectBank {
  std::string FileName;  // without its folder
  TStudioBankContents Contents;
};

struct TStudioProjectEvent {
  TStudioGuid Id;
  std::string Path;  // "event:/Vehicles/Car Engine"; the GUID's text when the strings lack it
  uint32_t Bank = 0;
  bool Snapshot = false;
  std::vector<TStudioSoundKey> Sounds;  // direct and through nested events, sorted
  std::vector<uint32_t> Nested;         // events it plays through event instruments
};

// Who can play one sub-sound.
struct TStudioSoundUse {
  std::vector<uint32_t> Events;  // event indexes, in path order
  std::vector<bool> Direct;      // per entry: false when only through a nested event
  bool AudioTable = false;       // listed in its bank's audio table
};

enum class TStudioObjectKind { Event, Snapshot, Bus, Vca, Parameter, Bank };

// A named object of the project for the tree of names.
struct TStudioProjectObject {
  TStudioObjectKind Kind = TStudioObjectKind::Event;
  TStudioGuid Id;
  std::string Path;
  int32_t Event = -1;  // index into Events for events and snapshots
};

struct TStudioProject {
  std::vector<TStudioProjectBank> Banks;
  std::vector<TStudioName> Names;  // of every string table, sorted by GUID
  std::vector<TStudioProjectEvent> Events;  // sorted by path
  std::map<TStudioSoundKey, TStudioSoundUse> Sounds;
  std::vector<TStudioProjectObject> Objects;  // events, snapshots, buses, VCAs..., by path
  std::vector<std::string> Problems;          // "<file>: <problem>", once each

  // The path for a GUID, or empty.
  const std::string* PathOf(const TStudioGuid& id) const;
  // Index of the bank of that file name, or -1.
  int32_t BankIndex(const std::string& fileName) const;
  const TStudioSoundUse* SoundUse(const TStudioSoundKey& key) const;
  // The paths of the events that can play a sub-sound, in path order.
  std::vector<std::string> EventPaths(const TStudioSoundKey& key) const;
};

// Links the banks: names from every string table, waveforms looked up in every bank (the sound
// of a split build lies in its ".assets.bank"), events walked to their sub-sounds.
TStudioProject LinkStudioProject(std::vector<TStudioProjectBank> banks);
