// The entries of a folder, and of the folders below it: one lister for every face that walks a
// folder (replacement folders, input trees, Studio project banks, the folder browser).
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

// What an entry leads to. A link is looked through: a link to a file is a File, a link to a
// folder a FolderLink (never descended into), a link that leads nowhere Unreached.
enum class TFolderEntryKind : uint8_t {
  File = 1,        // a regular file
  Folder = 2,      // a folder, not reached through a link
  FolderLink = 4,  // a link to a folder
  Other = 8,       // a pipe, device or socket
  Unreached = 16,  // nothing could be learned of what it leads to
};

struct TFolderEntry {
  // The entry's path relative to the folder listed: its name, "sub/name" below it.
  std::string Name;
  TFolderEntryKind Kind = TFolderEntryKind::Unreached;
  // What it leads to; for an Unreached link, the link itself. Valid when HasInfo.
  struct stat Info {};
  bool HasInfo = false;
};

struct TFolderListing {
  // The kinds taken, a mask of TFolderEntryKind.
  uint8_t Kinds = static_cast<uint8_t>(TFolderEntryKind::File);
  // How many levels of folders below the folder are listed too (links to folders never).
  int Depth = 0;
  static constexpr int kUnbounded = std::numeric_limits<int>::max();
  // In name order (of the whole relative path); otherwise in the order the folder gives.
  bool SortByName = true;
  // With the ".." entry of each folder listed (as a Folder, when it is taken).
  bool WithParent = false;
  // Names of the top folder taken only when this says so (empty: every name).
  std::function<bool(const std::string&)> TakeName;
  // The listing stops once this many entries are taken, in the order the folder gives.
  size_t Limit = std::numeric_limits<size_t>::max();
};

// The entries of folder ("" is the current folder) that the listing asks for. A folder that
// cannot be opened lists nothing.
std::vector<TFolderEntry> ListFolder(const std::string& folder, const TFolderListing& listing);

// The same, by name only.
std::vector<std::string> FolderEntryNames(const std::string& folder,
                                          const TFolderListing& listing);

constexpr uint8_t operator|(TFolderEntryKind a, TFolderEntryKind b) {
  return static_cast<uint8_t>(static_cast<uint8_t>(a) | static_cast<uint8_t>(b));
}
constexpr uint8_t operator|(uint8_t a, TFolderEntryKind b) {
  return static_cast<uint8_t>(a | static_cast<uint8_t>(b));
}
