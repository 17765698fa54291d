// The files of an FMOD Studio project: the ".bank" files of one folder (the strings bank, the
// master bank, event banks, ".assets.bank" and ".streams.bank"), found from any one of them, each
// read up to its sound data and linked into one project.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/StudioProject.h"

namespace studiofiles {
// Metadata larger than this is not read: no real bank comes near it.
inline constexpr uint64_t kMaxMetadata = 256ull * 1024 * 1024;
// The most banks one project is read from.
inline constexpr size_t kMaxBanks = 4096;
}  // namespace studiofiles

// True for a name ending in ".bank" (any case).
bool IsStudioBankName(const std::string& path);

// The bytes of a Studio bank file before its sound data; nothing when it cannot be read or is
// no Studio bank.
std::optional<std::vector<uint8_t>> ReadStudioMetadata(const std::string& path);

// The ".bank" files in the folder of bankPath, in name order, with their folder.
std::vector<std::string> StudioProjectFiles(const std::string& bankPath);

// True when a strings bank (a name ending in ".strings.bank") lies beside bankPath.
bool HasStudioStringsBeside(const std::string& bankPath);

// The project of the folder bankPath lies in; files that cannot be read as Studio banks are
// left out.
TStudioProject LoadStudioProject(const std::string& bankPath);

// The file name of a path (what follows its last '/').
std::string StudioFileName(const std::string& path);

// The parts of a Studio bank built as several files that may hold its audio.
enum class TStudioSoundParts {
  Assets,           // "X.assets.bank"
  AssetsOrStreams,  // "X.assets.bank", else "X.streams.bank"
};

// Where a Studio bank built as several files keeps its audio: beside "X.bank",
// "X.streams.bank" or "X.assets.bank" (any case), the first of parts that is a regular file
// other than bankPath itself. Empty when none lies there.
std::string StudioSoundFileBeside(const std::string& bankPath, TStudioSoundParts parts);

// For a Studio bank without sound data of its own ("X.bank", "X.streams.bank") whose
// "X.assets.bank" beside it holds sound data: the assets bank's path. Empty otherwise.
std::string StudioAssetsBankFor(const std::string& bankPath);
