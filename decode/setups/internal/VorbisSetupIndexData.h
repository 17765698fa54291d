// The setup headers of the index, as the generator writes them: each entry's packet is its
// codebooks, by number in a pool that holds each distinct codebook once, and the bits after them.
#pragma once

#include <cstddef>
#include <cstdint>

// A codebook of the pool: BitCount bits from Offset in kVorbisSetupCodebookBits.
struct TVorbisSetupPoolBook {
  uint32_t Offset;
  uint32_t BitCount;
};

// An entry's packet: BookCount numbers from FirstBook in kVorbisSetupBookNumbers, then RestBits
// bits from RestOffset in kVorbisSetupRestBits.
struct TVorbisSetupPacketParts {
  uint32_t FirstBook;
  uint16_t BookCount;
  uint32_t RestOffset;
  uint32_t RestBits;
};

// Defined in the source file the index generator writes; the parts go by index entry.
extern const uint8_t kVorbisSetupCodebookBits[];
extern const TVorbisSetupPoolBook kVorbisSetupPoolBooks[];
extern const size_t kVorbisSetupPoolBookCount;
extern const uint16_t kVorbisSetupBookNumbers[];
extern const uint8_t kVorbisSetupRestBits[];
extern const TVorbisSetupPacketParts kVorbisSetupPacketParts[];
