// Vorbis setup headers found by their CRC32 through an index made at build time: every setup the
// encoder settings we know of produce (libvorbisenc's VBR modes over 1-2 channels, every rate
// from 8000 to 96000 Hz and qualities -0.1 to 1.0, plus the variants with other block sizes),
// each with the settings that make it (a mono setup is also that of uncoupled streams of any
// channel count), and the setup packets themselves. A lookup joins only the one packet the index names, and a
// CRC the index lacks is answered at once.
#pragma once

#include "decode/setups/VorbisSetupAssembly.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

struct TVorbisSetupIndexEntry {
  uint32_t Crc;
  uint8_t Channels;
  uint32_t Rate;
  int8_t Quality;  // hundredths
  TVorbisSetupRecipe Recipe;
  uint16_t BlockSizes[2];  // short and long
};

// The generated index, sorted by CRC, each CRC once.
std::span<const TVorbisSetupIndexEntry> VorbisSetupIndex();

// The index entry for crc; nothing when the index has none.
std::optional<TVorbisSetupIndexEntry> FindVorbisSetupIndexEntry(uint32_t crc);

enum class TVorbisSetupLookup {
  Found,
  NotInIndex,   // no known encoder settings make this setup
  NotRebuilt,   // the packet the index holds does not have its CRC (a damaged build)
};

struct TVorbisSetupLookupResult {
  TVorbisSetupLookup Status = TVorbisSetupLookup::NotInIndex;
  std::optional<TVorbisSetup> Setup;
};

// Finds the setup header whose CRC32 is crc: joins the packet the index holds for it and checks
// its CRC. Setups once joined are kept for the process. Thread-safe.
TVorbisSetupLookupResult LookupVorbisSetup(uint32_t crc);

// Drops every setup kept by earlier lookups, so the next lookup starts as in a new process.
void ForgetMadeVorbisSetups();
