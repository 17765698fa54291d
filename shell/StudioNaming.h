// The events of a Studio project as the console and the window use them: which sub-sound of the
// project a sample of the open bank is, the events that play it, the folder of event-named
// extraction, and the events line of the verbose "Sound Bank" log. The project of a folder is
// read once and kept while banks of that folder are open.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/StudioProject.h"

class TBankReader;

class TStudioNameCache {
 public:
  // The project of the folder of a Studio bank file; null for any other file.
  const TStudioProject* ProjectFor(const std::string& bankFile);
  // The sub-sound that sample index of the bank loaded at offset of bankFile is.
  std::optional<TStudioSoundKey> KeyOf(const std::string& bankFile, int64_t offset,
                                       uint32_t sample);
  // The key and project of a sample of the reader's loaded bank, if it lies in a project.
  const TStudioProject* SampleOf(const TBankReader& reader, uint32_t sample,
                                 TStudioSoundKey& key);
  // The file position of FSB fsb of bankFile, or -1 when the file has no such FSB.
  int64_t FsbOffset(const std::string& bankFile, uint32_t fsb);
  // The damaged chunks of the project read last, once: later calls give nothing until another
  // project is read.
  std::vector<std::string> TakeProblems();

 private:
  std::string Folder_;
  // Shared with the copies a side reader of the same file takes: read once for both.
  std::shared_ptr<const TStudioProject> Project_;
  bool ProblemsTaken_ = false;
};

// "Vehicles/Car Engine/": the folder below the output folder for a sample played by an event
// of that path, each level made a safe file name; the first event that plays it directly (else
// through a nested event) decides. Empty for a sample no event plays.
std::string EventFolder(const TStudioProject& project, const TStudioSoundKey& key);

// The events line of a sample in the verbose log, or empty when no event plays it and it is no
// audio table entry.
std::string SampleEventsLine(const TStudioProject& project, const TStudioSoundKey& key);

// The event paths joined for one line or cell: "event:/A/B", "event:/C (nested)".
std::string JoinedEventPaths(const TStudioProject& project, const TStudioSoundKey& key);

class THarvaneLogs;

// The damaged chunks of a project just read, once, as problem lines of the "Sound Bank" log.
void LogStudioProblems(TStudioNameCache& names, THarvaneLogs& logs);

// EventFolder of sample index of the reader's loaded bank; empty outside a Studio project.
std::string EventFolderOfSample(TStudioNameCache& names, const TBankReader& reader,
                                THarvaneLogs& logs, int32_t index);
