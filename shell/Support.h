// General support routines that need no window and no Qt: file tests, integer helpers, text
// replacement, folders (the program's, the temporary one, creating them). The desktop routines
// (message box, clipboard, shell open, fonts, the long build date) live with the window.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "reader/ByteOrder.h"   // SwapBytes32, Base2Digits
#include "reader/OutputTree.h"  // CleanPath

// The build date of this program, packed as year-2000, month, day in the three low bytes.
inline constexpr uint32_t BuildVersion = 0x0E030A;

bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);

constexpr int32_t ChooseInt(int32_t falseValue, int32_t trueValue, bool condition) {
  return condition ? trueValue : falseValue;
}
constexpr int32_t ClampInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}
constexpr int32_t WrapInt(int32_t value, int32_t low, int32_t high) {
  return value < low ? high : (value > high ? low : value);
}

// The build date dotted: "14.03.10".
std::string DottedBuildDate(uint32_t packed);

// Replaces every non-overlapping match, left to right; returns the number of matches.
int32_t ReplaceAll(std::string& target, const std::string& pattern,
                   const std::string& replacement);

// The folder of the running executable (from /proc/self/exe), ending in "/".
std::string ProgramFolder();
// $TMPDIR, or "/tmp" when unset, cleaned; no trailing "/".
std::string TempFolder();
// True when path is a folder of ours that nobody else can enter: lstat finds a folder (not a
// link), owned by this user, with mode 0700.
bool IsPrivateFolder(const std::string& path);
// Creates the folder with mode 0700 when it is missing (its parent must exist), then checks it
// with IsPrivateFolder: whatever stood there already must pass the check as well.
bool MakePrivateFolder(const std::string& path);
// Where a private folder of this user's goes, ending in "/" (nothing is created):
// $XDG_RUNTIME_DIR/<inRuntime> when $XDG_RUNTIME_DIR is a private folder of ours (the folder
// itself for an empty inRuntime), else <temp>/<inTemp>-<uid>, never a name in the shared
// temporary folder that another user could take first without the check noticing.
std::string PrivateFolderPath(const std::string& inRuntime, const std::string& inTemp);
// Empty when files may be written into the existing folder; otherwise why not: it belongs to
// another user (neither this one nor the superuser), or others may write into it and it has no
// sticky bit (they could take the names of our files).
std::string FolderRefusal(const std::string& folder);
// The same for a folder already looked at.
std::string FolderRefusal(const struct stat& info);
// Creates one folder level; an existing folder or a failure is ignored.
void CreateFolder(const std::string& path);
// Creates the folder with every missing parent; true when the folder exists afterwards.
bool CreateFolderPath(const std::string& path);
