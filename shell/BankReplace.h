// Console replacement run: the files of a folder named as this run would extract the samples of a
// bank replace those samples, and the bank is written anew under another name.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/CommandLine.h"
#include "writer/SampleReplace.h"

// Replaces the samples of file whose extraction names (as a console run names them, with /D or
// without, " (k)" tags included) stand in folder with contents other than extraction writes, and
// writes the new file at newFile (made new beside it, put in place at the end). Returns an exit
// code: exitAllWritten, exitFileNotReadable, or exitSampleNotWritten when a replacement failed
// or the new file could not be written (nothing is written then).
//
// In a folder tree run (/R) claimed is given and folder is the one of file's sub-folder: when it
// is missing nothing of file was edited, and the names that samples of file claim are added to
// claimed[folder] instead of the others being logged as ignored (LogUnclaimedReplacements does
// that once every bank of the tree has had its turn).
//
// An entry at a sample's name that is no regular file (a folder, a named pipe, a device) is never
// opened: it gets a line and counts as a replacement that failed. options.Force takes new
// samples of any size up to kMaxPcmSamples; options.Stop, once set, ends the run before the new
// file is put in place.
using TClaimedReplacements = std::map<std::string, std::set<std::string>>;
int ReplaceSamplesOfFile(TBankSession& bank, const TSettings& settings, THarvaneLogs& logs,
                         bool scanSubBanks, const std::string& file, const std::string& folder,
                         const std::string& newFile, TClaimedReplacements* claimed = nullptr,
                         const TReplaceOptions& options = {});
// The files of folder that would replace samples of the bank the reader has loaded, matched as
// the console replacement run matches them (the names extraction gives the samples, with or
// without decoding; a file equal to what extraction writes is the sample unedited). Uses the
// reader: not while other work does.
struct TFolderReplacements {
  std::string Error;  // why the folder could not be looked at (nothing else is set then)
  std::vector<std::pair<size_t, std::string>> Edited;  // sample index and file path, by sample
  std::vector<std::string> Unedited;                   // names equal to what extraction writes
  std::vector<std::string> Unusable;  // paths at a sample's name that are no regular file
  std::vector<std::string> Ignored;   // paths no sample's name matches
};
TFolderReplacements MatchFolderReplacements(TBankSession& bank, const TSettings& settings,
                                            THarvaneLogs& logs, const std::string& folder);

// After every bank below bankTree has had its turn: walks the tree of edits (the /I folder) and
// logs as ignored each file of a folder that no sample of the banks of the same folder of
// bankTree claimed, and each folder that bankTree has no folder for (once, for all below it).
void LogUnclaimedReplacements(THarvaneLogs& logs, const TClaimedReplacements& claimed,
                              const std::string& editTree, const std::string& bankTree);
