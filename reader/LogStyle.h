// The vocabulary of log lines, shared by everything that writes or shows them: the tone of a line
// (its colour), the bold and message-box flags, and the kinds of message box.
#pragma once

#include <cstdint>

// What a line says, which decides its colour. Log lines store the colour itself (0x00BBGGRR), so
// the /L file and the window show exactly the colour the producer chose.
enum class TLogTone : uint8_t {
  Heading,    // black: headings, opened files, flag names
  Fact,       // navy: bank facts (ids, versions, formats, flags found)
  Detail,     // maroon: sizes and raw structure words
  Success,    // green: files written, options taken, chunk values
  Notice,     // purple: duplicate names, unknown chunks and other oddities worth a look
  Problem,    // red: failures and damaged data
  Highlight,  // blue: the sample heading of the "Sample" page and values that stand out
  Debug,      // fuchsia: flags that disagree with the data
};

inline constexpr uint32_t kLogToneColors[] = {
    0x000000,  // Heading
    0x800000,  // Fact
    0x000080,  // Detail
    0x008000,  // Success
    0x800080,  // Notice
    0x0000FF,  // Problem
    0xFF0000,  // Highlight
    0xFF00FF,  // Debug
};

constexpr uint32_t ToneColor(TLogTone tone) { return kLogToneColors[static_cast<uint8_t>(tone)]; }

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
