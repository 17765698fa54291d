// The RIFF walk of FMOD Studio banks: ordinary chunks with a pad byte after an odd size, "LIST"
// chunks holding nested chunks after their list type, the sound data found through "SNDH".
#include "format/StudioBank.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "format/ByteLoad.h"

namespace {

using namespace studiobank;

// Walks a RIFF chunk tree depth first and uses that walk to locate the sound data of a Studio
// bank. WalkStudioChunks starts WalkLevel, which calls itself for lists and hands other chunks to
// the visitor. The span form of FindStudioBankSound supplies a visitor that stops at the first
// "SNDH"; the source form feeds it the start of a file and retries with a longer start on
// Truncated.
bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

TChunkWalkEnd WalkLevel(IByteSource& source, uint64_t begin, uint64_t end, int depth,
                        std::vector<uint64_t>& lists, const TChunkVisitor& visit) {
  if (depth > kMaxListDepth) return TChunkWalkEnd::TooDeep;
  // Holds why a nested level or the visitor ended the walk, because the level walk itself can
  // report no more than Stopped.
  TChunkWalkEnd inner = TChunkWalkEnd::Done;
  const auto step = [&](const TStudioChunk& chunk) {
    // A list too small for its type word is not entered and goes to the visitor like a plain
    // chunk.
    if (chunk.Is("LIST") && chunk.Size >= kListTypeSize) {
      lists.push_back(chunk.Position);
      inner = WalkLevel(source, chunk.Body() + kListTypeSize, chunk.Body() + chunk.Size,
                        depth + 1, lists, visit);
      lists.pop_back();
    } else if (visit(chunk, lists) == TChunkStep::Stop) {
      inner = TChunkWalkEnd::Stopped;
    }
    return inner == TChunkWalkEnd::Done ? TChunkStep::Next : TChunkStep::Stop;
  };
  const TChunkWalkEnd level = WalkStudioChunkLevel(source, begin, end, step);
  // Stopped is replaced by the inner reason, so TooDeep or Cut from a nested list reaches the
  // caller unchanged through all levels.
  return level == TChunkWalkEnd::Stopped ? inner : level;
}

}  // namespace

TChunkWalkEnd WalkStudioChunks(IByteSource& source, uint64_t begin, uint64_t end,
                               const TChunkVisitor& visit) {
  std::vector<uint64_t> lists;
  return WalkLevel(source, begin, end, 0, lists, visit);
}

bool IsStudioBank(std::span<const uint8_t> head) {
  return head.size() >= kRiffHeaderSize && IdIs(head.data(), "RIFF") &&
         IdIs(head.data() + 8, "FEV ");
}

TStudioBankSound FindStudioBankSound(std::span<const uint8_t> head, uint64_t fileSize) {
  TStudioBankSound result;
  if (!IsStudioBank(head) || head.size() > fileSize) return result;
  // The RIFF size counts from after the size word; a file cut short keeps what it has.
  const uint64_t riffEnd = std::min<uint64_t>(fileSize, uint64_t{8} + LoadLE32(head.data() + 4));
  // A size word of 3 gives an end of 11, inside the 12-byte header.
  if (riffEnd < kRiffHeaderSize) {
    result.Status = TStudioBankStatus::Damaged;
    return result;
  }
  // The first "SNDH" names the sound data.
  const auto sound = [&](const TStudioChunk& chunk, std::span<const uint64_t>) {
    if (!chunk.Is("SNDH")) return TChunkStep::Next;
    const uint64_t body = chunk.Body();
    if (chunk.Size == 0) {
      result.Status = TStudioBankStatus::NoSoundData;
    } else if (chunk.Size < kSoundHeaderSize) {
      result.Status = TStudioBankStatus::Damaged;
    } else if (body + kSoundHeaderSize > head.size()) {
      result.Status = TStudioBankStatus::Truncated;
    } else {
      result.Offset = LoadLE32(head.data() + body + kSoundHeaderOffset);
      result.Size = LoadLE32(head.data() + body + kSoundHeaderBankSize);
      // The sound data lies in the file and after the header that names it.
      const bool fits = result.Offset >= body + kSoundHeaderSize && result.Offset <= riffEnd &&
                        result.Size <= riffEnd - result.Offset;
      if (result.Size == 0) {
        result.Status = TStudioBankStatus::NoSoundData;
      } else {
        result.Status = fits ? TStudioBankStatus::SoundData : TStudioBankStatus::Damaged;
      }
    }
    return TChunkStep::Stop;
  };
  TSpanByteSource source(head);
  switch (WalkStudioChunks(source, kRiffHeaderSize, riffEnd, sound)) {
    // The visitor has already set the status, so it is left alone.
    case TChunkWalkEnd::Stopped: break;
    case TChunkWalkEnd::Done: result.Status = TStudioBankStatus::NoSndh; break;
    case TChunkWalkEnd::Cut: result.Status = TStudioBankStatus::Truncated; break;
    case TChunkWalkEnd::PastEnd:
    case TChunkWalkEnd::TooDeep: result.Status = TStudioBankStatus::Damaged; break;
  }
  return result;
}

TStudioBankSound FindStudioBankSound(IByteSource& source, uint64_t fileSize) {
  constexpr uint64_t kStudioHead = 64 * 1024;
  constexpr uint64_t kLargestStudioHead = 16 * 1024 * 1024;
  std::vector<uint8_t> head;
  const auto read = [&](uint64_t count) {
    head.resize(static_cast<size_t>(std::min(count, fileSize)));
    // The second resize trims head to the bytes really read, so a short read shows up as a shorter
    // head.
    head.resize(source.ReadAt(0, head.data(), head.size()));
  };
  read(kStudioHead);
  TStudioBankSound sound = FindStudioBankSound(head, fileSize);
  // One retry at most: chunks that still run past the larger head leave the result Truncated.
  if (sound.Status == TStudioBankStatus::Truncated && fileSize > head.size()) {
    read(kLargestStudioHead);
    sound = FindStudioBankSound(head, fileSize);
  }
  return sound;
}
