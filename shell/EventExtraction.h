// The samples of one Studio event written out from the bank file the reader has open, from
// every FSB of that file: the loaded FSB's samples through the app's reader, the others' through
// a reader of their own over the same file, so that the bank the reader holds (which a window
// may be showing) stays as it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/HarvaneApp.h"

class TExtractionRun;

// The event's sub-sounds that lie in the reader's open file (every FSB of it); 0 outside a
// Studio project or for an index out of range.
size_t EventSamplesInOpenFile(THarvaneApp& app, int32_t event);

// Extracts those sub-sounds into folder as ExtractSampleToFolder does (the same log lines, the
// same run), FSB by FSB in file order. progress is told the count done and the sample's name
// after each; cancel stops at the next sample. Returns the count of files written.
using TEventProgress = std::function<void(size_t done, const std::string& name)>;
size_t ExtractEventSamples(THarvaneApp& app, int32_t event, const std::string& folder,
                           TExtractionRun& run, const std::atomic<bool>& cancel,
                           const TEventProgress& progress);
