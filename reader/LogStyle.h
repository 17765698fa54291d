// What the reader's log lines say: the kind of each line (what it is about) and its severity (how
// much it asks for attention). How a line looks, its colour, boldness and message box, is the
// shell's to decide (shell/LogStyleTable.h).
#pragma once

#include <cstdint>

enum class TLogTone : uint8_t {
  Heading,    // headings, opened files, flag names
  Fact,       // bank facts (ids, versions, formats, flags found)
  Detail,     // sizes and raw structure words
  Success,    // files written, options taken, chunk values
  Notice,     // duplicate names, unknown chunks and other oddities worth a look
  Problem,    // failures and damaged data
  Highlight,  // the sample heading of the "Sample" page and values that stand out
  Debug,      // flags that disagree with the data
};

enum class TLogSeverity : uint8_t {
  Info,     // a plain line
  Notable,  // a line that stands out
  Warning,  // a problem the user should see at once
  Error,    // a failure the user should see at once
};
