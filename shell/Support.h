// General support routines that need no window and no Qt: file tests, integer helpers, text
// replacement, folders (the program's, the temporary one, creating them). The desktop routines
// (message box, clipboard, shell open, fonts, the long build date) live with the window.
#pragma once

#include <cstdint>
#include <string>

#include "ByteOrder.h"  // SwapBytes32, Base2Digits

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
// The path made lexically clean: no "//", "." or ".." levels, no trailing "/" (except "/").
std::string CleanPath(const std::string& path);
// $TMPDIR, or "/tmp" when unset, cleaned; no trailing "/".
std::string TempFolder();
// Creates one folder level; an existing folder or a failure is ignored.
void CreateFolder(const std::string& path);
// Creates the folder with every missing parent; true when the folder exists afterwards.
bool CreateFolderPath(const std::string& path);
