// The RIFF walk of FMOD Studio banks: ordinary chunks with a pad byte after an odd size, "LIST"
// chunks holding nested chunks after their list type, the sound data found through "SNDH".
#include "format/StudioBank.h"

#include <algorithm>
#include <cstring>

#include "format/ByteLoad.h"

namespace {

using namespace studiobank;

bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Walks the chunks in [begin, end) of the file. Every step moves past at least one chunk
// header, so the walk ends after at most fileSize / 8 steps.
TStudioBankSound WalkChunks(std::span<const uint8_t> head, uint64_t begin, uint64_t end,
                            uint64_t fileEnd, int depth) {
  TStudioBankSound result;
  if (depth > kMaxListDepth) {
    result.Status = TStudioBankStatus::Damaged;
    return result;
  }
  uint64_t at = begin;
  while (end - at >= kChunkHeaderSize) {
    if (at + kChunkHeaderSize > head.size()) {
      result.Status = TStudioBankStatus::Truncated;
      return result;
    }
    const uint8_t* chunk = head.data() + at;
    const uint64_t size = LoadLE32(chunk + 4);
    const uint64_t body = at + kChunkHeaderSize;
    if (size > end - body) {
      result.Status = TStudioBankStatus::Damaged;
      return result;
    }
    if (IdIs(chunk, "SNDH")) {
      if (size == 0) {
        result.Status = TStudioBankStatus::NoSoundData;
        return result;
      }
      if (size < kSoundHeaderSize) {
        result.Status = TStudioBankStatus::Damaged;
        return result;
      }
      if (body + kSoundHeaderSize > head.size()) {
        result.Status = TStudioBankStatus::Truncated;
        return result;
      }
      result.Offset = LoadLE32(head.data() + body + kSoundHeaderOffset);
      result.Size = LoadLE32(head.data() + body + kSoundHeaderBankSize);
      // The sound data lies in the file and after the header that names it.
      const bool fits = result.Offset >= body + kSoundHeaderSize && result.Offset <= fileEnd &&
                        result.Size <= fileEnd - result.Offset;
      if (result.Size == 0) {
        result.Status = TStudioBankStatus::NoSoundData;
      } else {
        result.Status = fits ? TStudioBankStatus::SoundData : TStudioBankStatus::Damaged;
      }
      return result;
    }
    if (IdIs(chunk, "LIST") && size >= kListTypeSize) {
      const TStudioBankSound inner = WalkChunks(head, body + kListTypeSize, body + size, fileEnd,
                                                 depth + 1);
      if (inner.Status != TStudioBankStatus::NoSndh) return inner;
    }
    // The body, then a pad byte after an odd size (a last chunk may lack it).
    at = body + size;
    if ((size & 1) != 0 && at < end) ++at;
  }
  result.Status = TStudioBankStatus::NoSndh;
  return result;
}

}  // namespace

bool IsStudioBank(std::span<const uint8_t> head) {
  return head.size() >= kRiffHeaderSize && IdIs(head.data(), "RIFF") &&
         IdIs(head.data() + 8, "FEV ");
}

TStudioBankSound FindStudioBankSound(std::span<const uint8_t> head, uint64_t fileSize) {
  TStudioBankSound result;
  if (!IsStudioBank(head) || head.size() > fileSize) return result;
  // The RIFF size counts from after the size word; a file cut short keeps what it has.
  const uint64_t riffEnd = std::min<uint64_t>(fileSize, uint64_t{8} + LoadLE32(head.data() + 4));
  if (riffEnd < kRiffHeaderSize) {
    result.Status = TStudioBankStatus::Damaged;
    return result;
  }
  return WalkChunks(head, kRiffHeaderSize, riffEnd, riffEnd, 0);
}
