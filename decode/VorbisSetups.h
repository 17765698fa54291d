// Vorbis setup headers for banks that store only their CRC32, found through the index of known
// encoder settings made at build time (decode/setups).
#pragma once

#include "decode/setups/VorbisSetupIndex.h"

#include <cstdint>
#include <optional>

// The setup header whose CRC32 is crc, with the block sizes it was made for; nothing when no
// known encoder settings make it. A CRC the index lacks is answered without making anything.
std::optional<TVorbisSetup> FindVorbisSetup(uint32_t crc);
