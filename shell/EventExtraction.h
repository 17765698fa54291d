// The samples of one Studio event written out from the bank file the reader has open, from
// every FSB of that file: the loaded FSB's samples through the app's reader, the others' through
// a reader of their own over the same file, so that the bank the reader holds (which a window
// may be showing) stays as it is.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "format/StudioProject.h"
#include "shell/BankSession.h"
#include "shell/Logs.h"
#include "shell/Settings.h"

class TExtractionRun;

// The event's sub-sounds that lie in the reader's open file (every FSB of it); 0 outside a
// Studio project or for an index out of range.
size_t EventSamplesInOpenFile(TBankSession& bank, THarvaneLogs& logs, int32_t event);

// Extracts those sub-sounds into folder as ExtractSampleToFolder does (the same log lines, the
// same run), FSB by FSB in file order. progress is told the count done and the sample's name
// after each; cancel stops at the next sample. Returns the count of files written.
using TEventProgress = std::function<void(size_t done, const std::string& name)>;
size_t ExtractEventSamples(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                           int32_t event, const std::string& folder, TExtractionRun& run,
                           const std::atomic<bool>& cancel, const TEventProgress& progress);

// A reader of its own over the open file, for the event's samples in the file's other FSBs.
struct TEventSideBank : TBankSession {
  THarvaneLogs Logs;
};

// How far an event's extraction in parts has come (see ContinueEventExtraction).
struct TEventExtractionState {
  bool Started = false;
  std::vector<TStudioSoundKey> Keys;
  std::string File;
  int64_t LoadedOffset = 0;
  size_t Next = 0;  // the next of Keys to extract
  size_t Done = 0;
  size_t Written = 0;
  std::unique_ptr<TEventSideBank> Side;
  bool SideFailed = false;
  int64_t SideOffset = -1;
  bool SideLoaded = false;
};

// ExtractEventSamples in parts, for a window that shows a message box between two samples: goes
// on from state, and stops after a sample when stopAfter (if given) says so, returning false;
// true once the extraction is over (every sample done, or cancelled), its last lines written.
// The log lines and files are those of one ExtractEventSamples.
bool ContinueEventExtraction(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                             int32_t event, const std::string& folder, TExtractionRun& run,
                             const std::atomic<bool>& cancel, const TEventProgress& progress,
                             TEventExtractionState& state, const std::function<bool()>& stopAfter);
