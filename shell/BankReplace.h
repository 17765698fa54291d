// Console replacement run: the files of a folder named as this run would extract the samples of a
// bank replace those samples, and the bank is written anew under another name.
#pragma once

#include <string>

#include "shell/CommandLine.h"

// Replaces the samples of file whose extraction names (as a console run names them, with /D or
// without, " (k)" tags included) stand in folder with contents other than extraction writes, and writes the new file at newFile (made new beside it, put in
// place at the end). Returns an exit code: exitAllWritten, exitFileNotReadable, or
// exitSampleNotWritten when a replacement failed or the new file could not be written (nothing is
// written then). In a folder tree run (/R, inTree) the folder is the one of file's sub-folder:
// when it is missing nothing of file was edited, and its files that name no sample of file are
// left to the other banks of that folder instead of being logged as ignored.
int ReplaceSamplesOfFile(THarvaneApp& app, bool scanSubBanks,
                         const std::string& file, const std::string& folder,
                         const std::string& newFile, bool inTree = false);
