// Building blocks of the reader that work on plain bytes, shared by its units and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "format/HeaderScan.h"

// Supplies the next count bytes of a sample's data (zero bytes past what the file holds).
using TPieceSource = std::function<void(uint8_t* buffer, size_t count)>;
// Writes bytes to the output; returns the number written.
using TByteSink = std::function<int64_t(const uint8_t* buffer, size_t count)>;

// MP3 frame verification over data of count bytes delivered piece by piece (at most pieceSize
// bytes held at once besides a few carried header bytes): copies every byte that belongs to a
// valid MPEG frame found by stepping frame by frame, or byte by byte between frames, and drops
// the rest. Gives the same bytes as running the same walk over one buffer of all the data.
// Returns the number of bytes written.
uint64_t CopyMpegFrames(const TPieceSource& source, uint64_t count, const TByteSink& sink,
                        size_t pieceSize);

// WAVE format tag of a sample: by codec, or 3 (float PCM) for FSB3/FSB4 samples with the
// 32-bit flag.
uint16_t WaveFormatTag(uint16_t format, uint8_t version, uint32_t flags);

