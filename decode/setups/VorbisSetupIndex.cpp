// Looking up setup headers in the generated index.
#include "decode/setups/VorbisSetupIndex.h"

#include "decode/setups/internal/VorbisSetupIndexData.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

// Defined in the source file the index generator writes.
extern const TVorbisSetupIndexEntry kVorbisSetupIndexEntries[];
extern const size_t kVorbisSetupIndexEntryCount;

std::span<const TVorbisSetupIndexEntry> VorbisSetupIndex() {
  return {kVorbisSetupIndexEntries, kVorbisSetupIndexEntryCount};
}

std::optional<TVorbisSetupIndexEntry> FindVorbisSetupIndexEntry(uint32_t crc) {
  const auto index = VorbisSetupIndex();
  const auto it = std::lower_bound(
      index.begin(), index.end(), crc,
      [](const TVorbisSetupIndexEntry& e, uint32_t value) { return e.Crc < value; });
  if (it == index.end() || it->Crc != crc) return std::nullopt;
  return *it;
}

namespace {

// A setup joined (or found not to match its CRC) once per process. Each CRC has its own slot,
// so that threads joining different setups do not wait for each other.
struct TMadeSetup {
  std::once_flag Once;
  std::optional<TVorbisSetup> Setup;  // empty when the joined packet has another CRC
};
std::mutex madeMutex;
std::unordered_map<uint32_t, std::shared_ptr<TMadeSetup>> made;

// The packet the index holds for entry number i, joined from its parts.
TVorbisSetup JoinIndexed(size_t i) {
  const TVorbisSetupIndexEntry& entry = kVorbisSetupIndexEntries[i];
  const TVorbisSetupPacketParts& parts = kVorbisSetupPacketParts[i];
  std::vector<TVorbisBitsView> books;
  books.reserve(parts.BookCount);
  for (size_t k = 0; k < parts.BookCount; ++k) {
    const TVorbisSetupPoolBook& book =
        kVorbisSetupPoolBooks[kVorbisSetupBookNumbers[parts.FirstBook + k]];
    books.push_back({kVorbisSetupCodebookBits + book.Offset, book.BitCount});
  }
  TVorbisSetup setup;
  setup.Params = {entry.Channels, entry.Rate, entry.Quality, entry.Recipe};
  setup.Packet = JoinVorbisSetup(books, {kVorbisSetupRestBits + parts.RestOffset, parts.RestBits});
  setup.Crc = static_cast<uint32_t>(
      crc32(0, setup.Packet.data(), static_cast<uInt>(setup.Packet.size())));
  setup.BlockSizes[0] = entry.BlockSizes[0];
  setup.BlockSizes[1] = entry.BlockSizes[1];
  return setup;
}

}  // namespace

void ForgetMadeVorbisSetups() {
  std::lock_guard lock(madeMutex);
  made.clear();
}

TVorbisSetupLookupResult LookupVorbisSetup(uint32_t crc) {
  const auto index = VorbisSetupIndex();
  const auto it = std::lower_bound(
      index.begin(), index.end(), crc,
      [](const TVorbisSetupIndexEntry& e, uint32_t value) { return e.Crc < value; });
  if (it == index.end() || it->Crc != crc) return {TVorbisSetupLookup::NotInIndex, std::nullopt};

  std::shared_ptr<TMadeSetup> slot;
  {
    std::lock_guard lock(madeMutex);
    std::shared_ptr<TMadeSetup>& entrySlot = made[crc];
    if (!entrySlot) entrySlot = std::make_shared<TMadeSetup>();
    slot = entrySlot;
  }
  std::call_once(slot->Once, [&] {
    TVorbisSetup setup = JoinIndexed(static_cast<size_t>(it - index.begin()));
    if (setup.Crc == crc) slot->Setup = std::move(setup);
  });
  if (!slot->Setup) return {TVorbisSetupLookup::NotRebuilt, std::nullopt};
  return {TVorbisSetupLookup::Found, slot->Setup};
}
