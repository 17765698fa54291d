// The names and objects of an FMOD Studio .bank: the string table of paths and GUIDs, events,
// snapshots, buses, VCAs, parameters, timelines, parameter sheets, instruments, waveforms, the
// entries of "SNDH" and the audio table. Pure: it reads the bytes it is given, never outside the
// chunk an item lies in, lists nest at most kMaxListDepth deep, and each damaged chunk is named
// once in Problems while the rest of the bank is still read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace studionames {
inline constexpr size_t kGuidSize = 16;
inline constexpr uint32_t kNoNode = 0xFFFFFF;
// A path longer than this is cut: no real project comes near it.
inline constexpr size_t kMaxPathBytes = 1024;
}  // namespace studionames

struct TStudioGuid {
  std::array<uint8_t, studionames::kGuidSize> Bytes{};
  bool IsZero() const;
  // "{0c8363b4-23af-4f9c-af4b-0951bfd37d84}": the first three groups in little-endian order.
  std::string Text() const;
  auto operator<=>(const TStudioGuid&) const = default;
};

struct TStudioGuidHash {
  size_t operator()(const TStudioGuid& guid) const;
};

// One path of the string table ("event:/Vehicles/Car Engine") with its GUID.
struct TStudioName {
  TStudioGuid Id;
  std::string Path;
};

enum class TStudioInstrumentKind { Waveform, Multi, Scatterer, Event, Other };

struct TStudioInstrument {
  TStudioGuid Id;
  TStudioInstrumentKind Kind = TStudioInstrumentKind::Other;
  TStudioGuid Waveform;               // a waveform instrument's "WAV " resource
  TStudioGuid Event;                  // the event an event instrument plays
  std::vector<TStudioGuid> Children;  // a multi or scatterer instrument's playlist
  TStudioGuid Timeline;               // the timeline it sits on (zero on sheets and playlists)
};

struct TStudioEvent {
  TStudioGuid Id;
  bool Snapshot = false;  // a snapshot's body ("EVTB" with a second, non-zero GUID)
  TStudioGuid Timeline;
  std::vector<TStudioGuid> Sheets;
  std::vector<TStudioGuid> TriggeredInstruments;
};

// A timeline or a parameter sheet: the instruments placed on it.
struct TStudioPlacement {
  TStudioGuid Id;
  std::vector<TStudioGuid> Instruments;
};

struct TStudioWaveform {
  TStudioGuid Id;
  int32_t FsbIndex = 0;
  int32_t SubsoundIndex = 0;
};

struct TStudioSoundBlock {
  uint64_t Offset = 0;  // absolute file position of the FSB5
  uint64_t Size = 0;
};

struct TStudioBankContents {
  bool IsStudioBank = false;
  uint32_t Version = 0;  // "FMT " file version; every layout below follows it
  TStudioGuid BankId;
  std::vector<TStudioEvent> Events;
  std::vector<TStudioGuid> Snapshots;  // "SNAB" bodies
  std::vector<TStudioGuid> Buses;
  std::vector<TStudioGuid> Vcas;
  std::vector<TStudioName> Parameters;  // the name inside "PRMB" ("RPM"), not the path
  std::vector<TStudioPlacement> Timelines;
  std::vector<TStudioPlacement> Sheets;
  std::vector<TStudioInstrument> Instruments;
  std::vector<TStudioWaveform> Waveforms;
  std::vector<TStudioSoundBlock> Sounds;  // "SNDH": entry k is FSB index k
  int32_t AudioTableFsb = -1;             // "STBL": the FSB its keys point into
  std::vector<uint32_t> AudioTableSubsounds;
  std::vector<TStudioName> Strings;  // "STDT", sorted by GUID
  bool StringsDamaged = false;
  std::vector<std::string> Problems;  // one line per damaged chunk
};

// Reads what bank (the file's first bytes; sound data may be left out) says. A file that is no
// Studio bank gives IsStudioBank false and nothing else.
TStudioBankContents ReadStudioBankContents(std::span<const uint8_t> bank);

// The paths of an "STDT" body, sorted by GUID; false (with what was decoded) when it is damaged.
bool ReadStudioStringTable(std::span<const uint8_t> body, std::vector<TStudioName>& names);

// Where the metadata of a bank ends: the file position of its first top-level "SND " chunk
// (the sound data), else the end of the RIFF form; 0 for a file that is no Studio bank.
// readHeader(position, bytes, count) fills count bytes at position and says whether it could;
// fileSize is the whole file's size.
uint64_t StudioMetadataEnd(const std::function<bool(uint64_t, uint8_t*, size_t)>& readHeader,
                           uint64_t fileSize);
