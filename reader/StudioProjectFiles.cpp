// Reading the banks of a Studio project from their folder.
#include "reader/StudioProjectFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "reader/BinaryFile.h"
#include "reader/FolderListing.h"

using namespace studiofiles;

namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[text.size() - tail.size() + i])) != tail[i])
      return false;
  return true;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

bool IsStudioBankName(const std::string& path) { return EndsWithNoCase(path, ".bank"); }

std::string StudioFileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::vector<uint8_t>> ReadStudioMetadata(const std::string& path) {
  TBinaryFile file;
  if (!file.OpenRead(path)) return std::nullopt;
  const uint64_t size = file.Size();
  const uint64_t end = StudioMetadataEnd(
      [&](uint64_t position, uint8_t* bytes, size_t count) {
        return file.ReadAt(position, bytes, count) == static_cast<int64_t>(count);
      },
      size);
  if (end == 0 || end > kMaxMetadata) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(end));
  if (file.ReadAt(0, bytes.data(), end) != static_cast<int64_t>(end)) return std::nullopt;
  return bytes;
}

std::vector<std::string> StudioProjectFiles(const std::string& bankPath) {
  const std::string folder = FolderOf(bankPath);
  TFolderListing listing;
  listing.TakeName = [](const std::string& name) {
    return IsStudioBankName(name) && name.front() != '.';
  };
  listing.Limit = kMaxBanks;
  std::vector<std::string> files = FolderEntryNames(folder, listing);
  for (std::string& file : files) file = folder + file;
  return files;
}

bool HasStudioStringsBeside(const std::string& bankPath) {
  for (const std::string& file : StudioProjectFiles(bankPath))
    if (EndsWithNoCase(file, ".strings.bank")) return true;
  return false;
}

TStudioProject LoadStudioProject(const std::string& bankPath) {
  std::vector<TStudioProjectBank> banks;
  for (const std::string& path : StudioProjectFiles(bankPath)) {
    // Other programs' ".bank" files may share the folder: they are no part of the project.
    const auto bytes = ReadStudioMetadata(path);
    if (!bytes) continue;
    TStudioProjectBank bank;
    bank.FileName = StudioFileName(path);
    bank.Contents = ReadStudioBankContents(*bytes);
    banks.push_back(std::move(bank));
  }
  return LinkStudioProject(std::move(banks));
}

std::string StudioSoundFileBeside(const std::string& bankPath, TStudioSoundParts parts) {
  std::string base = bankPath;
  const auto dropTail = [&base](const std::string& tail) {
    if (!EndsWithNoCase(base, tail)) return false;
    base.resize(base.size() - tail.size());
    return true;
  };
  if (dropTail(".bank") && !dropTail(".streams")) dropTail(".assets");
  std::vector<std::string> files = {base + ".assets.bank"};
  if (parts == TStudioSoundParts::AssetsOrStreams) files.push_back(base + ".streams.bank");
  for (const std::string& file : files) {
    struct stat info {};
    if (file != bankPath && ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return file;
  }
  return std::string();
}

std::string StudioAssetsBankFor(const std::string& bankPath) {
  if (!IsStudioBankName(bankPath) || EndsWithNoCase(bankPath, ".assets.bank")) return std::string();
  const std::string assets = StudioSoundFileBeside(bankPath, TStudioSoundParts::Assets);
  if (assets.empty()) return std::string();
  const auto own = ReadStudioMetadata(bankPath);
  const auto other = ReadStudioMetadata(assets);
  if (!own || !other) return std::string();
  if (!ReadStudioBankContents(*own).Sounds.empty()) return std::string();
  return ReadStudioBankContents(*other).Sounds.empty() ? std::string() : assets;
}
