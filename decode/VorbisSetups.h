// Vorbis setup headers for banks that store only their CRC32: the candidates libvorbisenc's VBR
// modes produce, searched likeliest first and remembered in memory and in a small cache file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

// One encoder configuration: vorbis_encode_init_vbr(channels, rate, quality / 100).
struct TVorbisSetupParams {
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  int32_t Quality = 0;  // hundredths, -10 to 100

  auto Key() const { return std::make_tuple(Channels, Rate, Quality); }
  bool operator==(const TVorbisSetupParams&) const = default;
};

struct TVorbisSetup {
  TVorbisSetupParams Params;
  std::vector<uint8_t> Packet;  // the whole setup header packet
  uint32_t Crc = 0;             // CRC32 of Packet
  uint32_t BlockSizes[2] = {};  // short and long block size the setup was made for
};

// The setup header libvorbisenc makes for params; nothing when it rejects them.
std::optional<TVorbisSetup> GenerateVorbisSetup(const TVorbisSetupParams& params);

// Every candidate in search order for a sub-sound: its own channel count (when 1 or 2) and rate
// first, then the other usual rates, then the other channel count; qualities ascending.
std::vector<TVorbisSetupParams> VorbisSetupCandidates(uint32_t channels, uint32_t rate);

// Finds setup headers by CRC32. Every candidate generated is remembered for the process, so a
// full search runs at most once; hits are also kept in cacheFile (lines of "crc channels rate
// quality"), read once and rewritten atomically when a new hit is found. A cache entry is only
// trusted after its setup has been generated again and matches the CRC; an unreadable or
// corrupt file is ignored.
class TVorbisSetupFinder {
 public:
  explicit TVorbisSetupFinder(std::string cacheFile);  // empty: no cache file

  std::optional<TVorbisSetup> Find(uint32_t crc, uint32_t channels, uint32_t rate);

  // Number of setups generated so far (searching and checking cache entries).
  size_t GeneratedCount() const;
  std::string CacheFile() const;
  // Points the finder at another cache file (empty: none); found setups stay in memory.
  void SetCacheFile(std::string cacheFile);

 private:
  std::optional<TVorbisSetup> Generate(const TVorbisSetupParams& params);
  std::optional<TVorbisSetup> Confirm(uint32_t crc, const TVorbisSetupParams& params);
  void LoadCacheFile();
  void SaveCacheFile();

  mutable std::mutex mutex_;
  std::string cacheFile_;
  bool cacheFileLoaded_ = false;
  std::unordered_map<uint32_t, TVorbisSetupParams> fromFile_;
  std::unordered_map<uint32_t, TVorbisSetupParams> generatedCrcs_;
  std::set<std::tuple<uint32_t, uint32_t, int32_t>> generated_;
  std::unordered_map<uint32_t, TVorbisSetup> found_;
  size_t generatedCount_ = 0;
};

// $XDG_CACHE_HOME/harvane/vorbis-setups, or ~/.cache/harvane/vorbis-setups; empty when neither
// variable gives an absolute folder.
std::string DefaultVorbisSetupCacheFile();

// The finder the Vorbis decoder uses; its cache file is DefaultVorbisSetupCacheFile().
TVorbisSetupFinder& SharedVorbisSetupFinder();

// Parses and formats the cache file's text (exposed for tests).
std::unordered_map<uint32_t, TVorbisSetupParams> ParseVorbisSetupCache(const std::string& text);
std::string FormatVorbisSetupCache(const std::unordered_map<uint32_t, TVorbisSetupParams>& entries);
