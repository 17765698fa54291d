// Looking up setup headers in the generated index.
#include "decode/setups/VorbisSetupIndex.h"

#include "decode/setups/StockVorbisSetup.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <unordered_map>

// Defined in the source file the index generator writes.
extern const TVorbisSetupIndexEntry kVorbisSetupIndexEntries[];
extern const size_t kVorbisSetupIndexEntryCount;
extern const TVorbisFloorCarrierBytes kVorbisFloorCarriers[kVorbisFloorSetCount];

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

// A setup made (or found not to rebuild) once per process. Each CRC has its own slot, so that
// threads making different setups do not wait for each other.
struct TMadeSetup {
  std::once_flag Once;
  std::optional<TVorbisSetup> Setup;  // empty when the index's settings made another setup
};
std::mutex madeMutex;
std::unordered_map<uint32_t, std::shared_ptr<TMadeSetup>> made;

std::optional<TVorbisSetup> MakeIndexed(const TVorbisSetupIndexEntry& entry) {
  const TVorbisSetupParams params{entry.Channels, entry.Rate, entry.Quality, entry.Recipe};
  const auto stock = StockVorbisSetup(params.Channels, params.Rate, params.Quality);
  if (!stock) return std::nullopt;
  std::vector<uint8_t> carrier;
  if (params.Recipe != TVorbisSetupRecipe::Stock) {
    const TVorbisFloorCarrierBytes& bytes =
        kVorbisFloorCarriers[static_cast<size_t>(VorbisFloorSetFor(params))];
    carrier.assign(bytes.Data, bytes.Data + bytes.Size);
  }
  return MakeVorbisSetupFrom(params, *stock, carrier);
}

}  // namespace

void ForgetMadeVorbisSetups() {
  std::lock_guard lock(madeMutex);
  made.clear();
}

TVorbisSetupLookupResult LookupVorbisSetup(uint32_t crc) {
  const auto entry = FindVorbisSetupIndexEntry(crc);
  if (!entry) return {TVorbisSetupLookup::NotInIndex, std::nullopt};

  std::shared_ptr<TMadeSetup> slot;
  {
    std::lock_guard lock(madeMutex);
    std::shared_ptr<TMadeSetup>& entrySlot = made[crc];
    if (!entrySlot) entrySlot = std::make_shared<TMadeSetup>();
    slot = entrySlot;
  }
  std::call_once(slot->Once, [&] {
    auto setup = MakeIndexed(*entry);
    if (setup && setup->Crc == crc && setup->BlockSizes[0] == entry->BlockSizes[0] &&
        setup->BlockSizes[1] == entry->BlockSizes[1])
      slot->Setup = std::move(setup);
  });
  if (!slot->Setup) return {TVorbisSetupLookup::NotRebuilt, std::nullopt};
  return {TVorbisSetupLookup::Found, slot->Setup};
}
