// FMOD Studio .bank files: a RIFF file of form "FEV " whose "SNDH" chunk says where the one FSB5
// bank of its sound data lies (absolute offset and size) and is empty when the file holds none.
// Pure: it walks chunk headers in bytes it is given and never reads outside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <span>

#include "format/ByteLoad.h"
#include "format/ByteSource.h"

namespace studiobank {
inline constexpr size_t kChunkHeaderSize = 8;   // 4-byte id, u32 LE body size
inline constexpr size_t kRiffHeaderSize = 12;   // "RIFF", size, form "FEV "
inline constexpr size_t kListTypeSize = 4;      // a "LIST" body starts with its list type
inline constexpr size_t kSoundHeaderSize = 12;  // "SNDH" body: u32 tag, u32 offset, u32 size
inline constexpr size_t kSoundHeaderOffset = 4;
inline constexpr size_t kSoundHeaderBankSize = 8;
inline constexpr int kMaxListDepth = 16;
}  // namespace studiobank

enum class TStudioBankStatus {
  NotStudioBank,  // no RIFF "FEV " header
  Damaged,        // a chunk or the sound data reaches outside the file, or lists nest too deep
  Truncated,      // the chunks before "SNDH" reach past the bytes given: give more of the file
  NoSndh,         // the chunks end without an "SNDH"
  NoSoundData,    // "SNDH" is empty: the audio sits in another file (".assets.bank")
  SoundData,      // Offset and Size give the FSB5
};

struct TStudioBankSound {
  TStudioBankStatus Status = TStudioBankStatus::NotStudioBank;
  uint64_t Offset = 0;  // absolute file position of the FSB5
  uint64_t Size = 0;
};

// One chunk met by the walk below.
struct TStudioChunk {
  char Id[4] = {};
  uint64_t Position = 0;  // of the chunk header
  uint64_t Size = 0;      // of the body
  uint64_t Body() const { return Position + studiobank::kChunkHeaderSize; }
  bool Is(const char* id) const { return std::memcmp(Id, id, 4) == 0; }
};

enum class TChunkStep { Next, Stop };
enum class TChunkWalkEnd {
  Done,     // every chunk was walked
  Stopped,  // the visitor stopped the walk
  Cut,      // a chunk header could not be read
  PastEnd,  // a chunk reaches past the list or file that holds it
  TooDeep,  // lists nest deeper than kMaxListDepth
};
// Called for every chunk but the lists it enters; lists holds the positions of the "LIST"
// chunks around it, outermost first.
using TChunkVisitor =
    std::function<TChunkStep(const TStudioChunk& chunk, std::span<const uint64_t> lists)>;

// The chunks directly in [begin, end) of source, lists among them and none entered: in file
// order, and after a body of odd size a pad byte (which a last chunk may lack). A range that
// begins past its end holds none. visit(chunk) gives a TChunkStep. When the walk ends early,
// last (when given) is the chunk it ended at: the one the visitor stopped at or that reaches
// past end, or (Cut) only the Position of the header that could not be read.
template <typename TVisit>
TChunkWalkEnd WalkStudioChunkLevel(IByteSource& source, uint64_t begin, uint64_t end,
                                   const TVisit& visit, TStudioChunk* last = nullptr) {
  TStudioChunk chunk;
  const auto ended = [&](TChunkWalkEnd how) {
    if (last != nullptr) *last = chunk;
    return how;
  };
  uint64_t at = begin;
  while (at <= end && end - at >= studiobank::kChunkHeaderSize) {
    uint8_t header[studiobank::kChunkHeaderSize];
    chunk = TStudioChunk{};
    chunk.Position = at;
    if (source.ReadAt(at, header, sizeof header) != sizeof header) return ended(TChunkWalkEnd::Cut);
    std::memcpy(chunk.Id, header, 4);
    chunk.Size = LoadLE32(header + 4);
    const uint64_t body = chunk.Body();
    if (chunk.Size > end - body) return ended(TChunkWalkEnd::PastEnd);
    if (visit(chunk) == TChunkStep::Stop) return ended(TChunkWalkEnd::Stopped);
    at = body + chunk.Size;
    if ((chunk.Size & 1) != 0 && at < end) ++at;
  }
  return TChunkWalkEnd::Done;
}

// The RIFF walk of a Studio bank over the chunks in [begin, end) of source: each level as
// above, a "LIST" entered after its list type. Every step moves past at least one chunk header.
TChunkWalkEnd WalkStudioChunks(IByteSource& source, uint64_t begin, uint64_t end,
                               const TChunkVisitor& visit);

// True when head starts with a RIFF header of form "FEV ".
bool IsStudioBank(std::span<const uint8_t> head);

// Walks the chunks of a Studio bank whose first bytes are head and whose whole size is
// fileSize (head may be all of it or only its start). Chunk bodies that reach past head are
// skipped by their size; a chunk header past head gives Truncated.
TStudioBankSound FindStudioBankSound(std::span<const uint8_t> head, uint64_t fileSize);
// The same for a whole file of fileSize bytes read through source: its first 64 KiB, or up to
// 16 MiB of it when the chunks before "SNDH" need more.
TStudioBankSound FindStudioBankSound(IByteSource& source, uint64_t fileSize);
