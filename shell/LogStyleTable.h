// How log lines look: the one table from the kind and severity of a line to the colour and flags
// it is stored with, and the message boxes the flags raise. Log lines store the colour itself
// (0x00BBGGRR), so the /L file and the window show exactly the colour chosen here.
#pragma once

#include <cstdint>

#include "reader/LogStyle.h"

// Flag bits of a log line: bold, and which message box the line raises (first match only, never
// in console mode).
enum : uint32_t {
  logPlain = 0x0,
  logBold = 0x1,
  logInfoBox = 0x2,
  logWarningBox = 0x4,
  logErrorBox = 0x8,
};

// Kinds of message box, with the numbers the settings and the box routine have always used.
enum class TMessageBoxKind : uint32_t {
  Error = 0x10,
  Warning = 0x30,
  Information = 0x40,
};

struct TLogLook {
  uint32_t Color = 0;
  uint32_t Flags = 0;
};

// The table: colours by kind (in TLogTone order), flags by severity (in TLogSeverity order).
inline constexpr struct {
  uint32_t ToneColors[8];
  uint32_t SeverityFlags[4];
} kLogStyleTable = {
    {
        0x000000,  // Heading: black
        0x800000,  // Fact: navy
        0x000080,  // Detail: maroon
        0x008000,  // Success: green
        0x800080,  // Notice: purple
        0x0000FF,  // Problem: red
        0xFF0000,  // Highlight: blue
        0xFF00FF,  // Debug: fuchsia
    },
    {
        logPlain,                  // Info
        logBold,                   // Notable
        logBold | logWarningBox,   // Warning
        logBold | logErrorBox,     // Error
    },
};

constexpr uint32_t ToneColor(TLogTone tone) {
  return kLogStyleTable.ToneColors[static_cast<uint8_t>(tone)];
}
constexpr TLogLook LogLook(TLogTone tone, TLogSeverity severity) {
  return {ToneColor(tone), kLogStyleTable.SeverityFlags[static_cast<uint8_t>(severity)]};
}
