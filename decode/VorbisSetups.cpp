// Generating, searching and caching the Vorbis setup headers that banks identify by CRC32.
#include "VorbisSetups.h"

#include "Crc32.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

namespace {

// The rates of the FSB5 rate index table; banks use these almost always.
constexpr uint32_t kUsualRates[] = {8000,  11000, 11025, 16000, 22050,
                                    24000, 32000, 44100, 48000, 96000};
constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 96000;
constexpr int32_t kMinQuality = -10;
constexpr int32_t kMaxQuality = 100;
// Bounds for the cache file, so a foreign or runaway file is not read whole.
constexpr std::uintmax_t kMaxCacheFileSize = 1024 * 1024;
constexpr size_t kMaxCacheEntries = 10000;
constexpr const char* kCacheHeader =
    "# Vorbis setup headers found in banks: crc32 channels rate quality(hundredths)\n";

bool ValidParams(const TVorbisSetupParams& p) {
  return p.Channels >= 1 && p.Channels <= 2 && p.Rate >= kMinRate && p.Rate <= kMaxRate &&
         p.Quality >= kMinQuality && p.Quality <= kMaxQuality;
}

}  // namespace

std::optional<TVorbisSetup> GenerateVorbisSetup(const TVorbisSetupParams& params) {
  if (!ValidParams(params)) return std::nullopt;
  std::optional<TVorbisSetup> result;
  vorbis_info info;
  vorbis_info_init(&info);
  if (vorbis_encode_init_vbr(&info, static_cast<long>(params.Channels),
                             static_cast<long>(params.Rate),
                             static_cast<float>(params.Quality) / 100.0f) == 0) {
    vorbis_dsp_state dsp;
    if (vorbis_analysis_init(&dsp, &info) == 0) {
      vorbis_comment comment;
      vorbis_comment_init(&comment);
      ogg_packet identification, comments, setup;
      if (vorbis_analysis_headerout(&dsp, &comment, &identification, &comments, &setup) == 0 &&
          setup.bytes > 0) {
        TVorbisSetup s;
        s.Params = params;
        s.Packet.assign(setup.packet, setup.packet + setup.bytes);
        s.Crc = Crc32(s.Packet.data(), s.Packet.size());
        s.BlockSizes[0] = static_cast<uint32_t>(vorbis_info_blocksize(&info, 0));
        s.BlockSizes[1] = static_cast<uint32_t>(vorbis_info_blocksize(&info, 1));
        result = std::move(s);
      }
      vorbis_comment_clear(&comment);
      vorbis_dsp_clear(&dsp);
    }
  }
  vorbis_info_clear(&info);
  return result;
}

std::vector<TVorbisSetupParams> VorbisSetupCandidates(uint32_t channels, uint32_t rate) {
  std::vector<uint32_t> channelOrder = {1, 2};
  if (channels == 2) channelOrder = {2, 1};
  std::vector<uint32_t> rateOrder;
  if (rate >= kMinRate && rate <= kMaxRate) rateOrder.push_back(rate);
  for (const uint32_t r : kUsualRates)
    if (r != rate) rateOrder.push_back(r);
  std::vector<TVorbisSetupParams> out;
  out.reserve(channelOrder.size() * rateOrder.size() * (kMaxQuality - kMinQuality + 1));
  for (const uint32_t c : channelOrder)
    for (const uint32_t r : rateOrder)
      for (int32_t q = kMinQuality; q <= kMaxQuality; ++q) out.push_back({c, r, q});
  return out;
}

std::unordered_map<uint32_t, TVorbisSetupParams> ParseVorbisSetupCache(const std::string& text) {
  std::unordered_map<uint32_t, TVorbisSetupParams> entries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && entries.size() < kMaxCacheEntries) {
    if (line.empty() || line[0] == '#') continue;
    unsigned crc = 0, channels = 0, rate = 0;
    int quality = 0, consumed = 0;
    if (std::sscanf(line.c_str(), "%8x %u %u %d%n", &crc, &channels, &rate, &quality,
                    &consumed) != 4 ||
        static_cast<size_t>(consumed) != line.size())
      continue;
    const TVorbisSetupParams params{channels, rate, quality};
    if (ValidParams(params)) entries[crc] = params;
  }
  return entries;
}

std::string FormatVorbisSetupCache(
    const std::unordered_map<uint32_t, TVorbisSetupParams>& entries) {
  std::string text = kCacheHeader;
  char line[64];
  for (const auto& [crc, p] : entries) {
    std::snprintf(line, sizeof line, "%08x %u %u %d\n", crc, p.Channels, p.Rate, p.Quality);
    text += line;
  }
  return text;
}

TVorbisSetupFinder::TVorbisSetupFinder(std::string cacheFile) : cacheFile_(std::move(cacheFile)) {}

std::string TVorbisSetupFinder::CacheFile() const {
  std::lock_guard lock(mutex_);
  return cacheFile_;
}

void TVorbisSetupFinder::SetCacheFile(std::string cacheFile) {
  std::lock_guard lock(mutex_);
  cacheFile_ = std::move(cacheFile);
  cacheFileLoaded_ = false;
  fromFile_.clear();
}

size_t TVorbisSetupFinder::GeneratedCount() const {
  std::lock_guard lock(mutex_);
  return generatedCount_;
}

std::optional<TVorbisSetup> TVorbisSetupFinder::Generate(const TVorbisSetupParams& params) {
  ++generatedCount_;
  auto setup = GenerateVorbisSetup(params);
  generated_.insert(params.Key());
  if (setup) generatedCrcs_.emplace(setup->Crc, params);
  return setup;
}

std::optional<TVorbisSetup> TVorbisSetupFinder::Confirm(uint32_t crc,
                                                         const TVorbisSetupParams& params) {
  auto setup = Generate(params);
  if (!setup || setup->Crc != crc) return std::nullopt;
  found_.emplace(crc, *setup);
  return setup;
}

std::optional<TVorbisSetup> TVorbisSetupFinder::Find(uint32_t crc, uint32_t channels,
                                                     uint32_t rate) {
  std::lock_guard lock(mutex_);
  if (const auto hit = found_.find(crc); hit != found_.end()) return hit->second;

  // A candidate generated earlier for another search, or one the cache file names.
  if (const auto seen = generatedCrcs_.find(crc); seen != generatedCrcs_.end()) {
    const TVorbisSetupParams params = seen->second;
    if (auto setup = Confirm(crc, params)) {
      SaveCacheFile();
      return setup;
    }
  }
  LoadCacheFile();
  if (const auto listed = fromFile_.find(crc); listed != fromFile_.end()) {
    const TVorbisSetupParams params = listed->second;
    if (auto setup = Confirm(crc, params)) return setup;
    fromFile_.erase(crc);
  }

  for (const TVorbisSetupParams& params : VorbisSetupCandidates(channels, rate)) {
    if (generated_.count(params.Key())) continue;
    auto setup = Generate(params);
    if (setup && setup->Crc == crc) {
      found_.emplace(crc, *setup);
      SaveCacheFile();
      return setup;
    }
  }
  return std::nullopt;
}

void TVorbisSetupFinder::LoadCacheFile() {
  if (cacheFileLoaded_) return;
  cacheFileLoaded_ = true;
  fromFile_.clear();
  if (cacheFile_.empty()) return;
  std::error_code error;
  const auto size = std::filesystem::file_size(cacheFile_, error);
  if (error || size > kMaxCacheFileSize) return;
  std::ifstream in(cacheFile_, std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  fromFile_ = ParseVorbisSetupCache(text.str());
}

// Adds the found setups to what the file holds now (another process may have added some) and
// replaces it through a temporary file and a rename, so readers never see half a file.
void TVorbisSetupFinder::SaveCacheFile() {
  if (cacheFile_.empty()) return;
  cacheFileLoaded_ = false;
  LoadCacheFile();
  bool changed = false;
  for (const auto& [crc, setup] : found_) {
    const auto listed = fromFile_.find(crc);
    if (listed == fromFile_.end() || !(listed->second == setup.Params)) {
      fromFile_[crc] = setup.Params;
      changed = true;
    }
  }
  if (!changed || fromFile_.size() > kMaxCacheEntries) return;

  const std::filesystem::path target(cacheFile_);
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  const std::string temporary = cacheFile_ + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << FormatVorbisSetupCache(fromFile_);
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(temporary, error);
      return;
    }
  }
  std::filesystem::rename(temporary, target, error);
  if (error) std::filesystem::remove(temporary, error);
}

std::string DefaultVorbisSetupCacheFile() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg && xdg[0] == '/') return std::string(xdg) + "/harvane/vorbis-setups";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.cache/harvane/vorbis-setups";
  return {};
}

TVorbisSetupFinder& SharedVorbisSetupFinder() {
  static TVorbisSetupFinder finder(DefaultVorbisSetupCacheFile());
  return finder;
}
