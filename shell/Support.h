// General support routines that need no window: file tests, integer helpers, build date,
// text replacement. The desktop routines (message box, clipboard, shell open, fonts) live with
// the window.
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

// Dotted: "14.03.10"; otherwise the user's long date format, or "Unknown Date".
std::string FormatBuildDate(uint32_t packed, bool dotted);

// Replaces every non-overlapping match, left to right; returns the number of matches.
int32_t ReplaceAll(std::string& target, const std::string& pattern,
                   const std::string& replacement);

// The folder of the running executable, ending in "/".
std::string ProgramFolder();
// Creates one folder level; an existing folder or a failure is ignored.
void CreateFolder(const std::string& path);
// Creates the folder with every missing parent; true when the folder exists afterwards.
bool CreateFolderPath(const std::string& path);
