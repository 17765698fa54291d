// Builds the banks of FMOD Studio projects for tests: events with their timelines, parameter
// sheets and instruments, waveforms, several FSB5s, audio tables, and strings banks whose
// string table is a real radix tree, in the layout of a chosen format version.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BankWriter.h"

using StudioGuid = std::array<uint8_t, 16>;

// A GUID made from a number (distinct numbers give distinct GUIDs, sorted like the numbers).
StudioGuid TestGuid(uint32_t n);

struct StudioEventSpec {
  StudioGuid Id{};
  StudioGuid Timeline{};
  std::vector<StudioGuid> Sheets;
  bool Snapshot = false;  // a second, non-zero GUID
};

struct StudioPlacementSpec {  // a timeline or a parameter sheet
  StudioGuid Id{};
  std::vector<StudioGuid> Instruments;
  std::vector<StudioGuid> TransitionInstruments;  // timelines only: boxes of a transition
};

enum class StudioInstrumentType { Waveform, Multi, Event, Programmer };

struct StudioInstrumentSpec {
  StudioInstrumentType Type = StudioInstrumentType::Waveform;
  StudioGuid Id{};
  StudioGuid Target{};                // the waveform, or the event an event instrument plays
  std::vector<StudioGuid> Playlist;   // a multi instrument's entries
};

struct StudioWaveSpec {
  StudioGuid Id{};
  int32_t Fsb = 0;
  int32_t Subsound = 0;
};

struct StudioBankFileSpec {
  uint32_t Version = 0x8d;
  StudioGuid BankId = TestGuid(0xB0);
  std::vector<StudioEventSpec> Events;
  std::vector<StudioPlacementSpec> Timelines;
  std::vector<StudioPlacementSpec> Sheets;
  std::vector<StudioInstrumentSpec> Instruments;
  std::vector<StudioWaveSpec> Waves;
  std::vector<StudioGuid> Buses;
  std::vector<StudioGuid> Vcas;
  std::vector<std::pair<StudioGuid, std::string>> Strings;  // a string table when not empty
  int32_t AudioTableFsb = -1;                                // an audio table when >= 0
  std::vector<uint32_t> AudioTableSubsounds;
  std::vector<Bytes> Fsbs;  // each in its own "SND " chunk, named by "SNDH"
};

Bytes BuildStudioBankFile(const StudioBankFileSpec& spec);

// The body of an "STDT" chunk: type 1, the radix tree of the paths, GUIDs sorted.
Bytes BuildStudioStringTable(std::vector<std::pair<StudioGuid, std::string>> strings);

// A small project in folder: "Master.strings.bank" and "Cars.bank". "event:/Cars/Engine" plays
// samples a and b (a playlist), "event:/Cars/Horn" plays "event:/Shared/Beep" (a nested event),
// which plays c; all PCM, 16 frames. With secondFsb a second FSB holds d, which no event plays.
// split builds Cars.bank without sound and "Cars.assets.bank" with it.
void WriteCarsProject(const std::string& folder, bool secondFsb, bool split = false);

// A project whose "Cars.bank" holds two FSBs, a and b, then d and e: "event:/Cars/Engine" plays
// a and e, "event:/Cars/Radio" plays d alone; all PCM, 16 frames.
void WriteTwoFsbProject(const std::string& folder);
