// Finding and loading the window module, so that only a windowed run maps Qt Widgets.
#pragma once

#include <string>
#include <vector>

// The module's file name: "harvane-window.so".
extern const char* const kWindowModuleName;

// Where the module is looked for, in order: beside the program (the build tree), the lib/harvane
// folder beside the program's bin folder (an installed tree, wherever it was moved), and the
// lib/harvane folder of the configured install prefix.
std::vector<std::string> WindowModuleCandidates(const std::string& programDir);
// The first candidate that is a file, or empty.
std::string FindWindowModule(const std::string& programDir);

// Loads the module and runs its entry. A module that cannot be found or loaded is reported on
// stderr and ends the run with exitWindowUnavailable.
int RunWindowModule(const std::string& programDir, int argc, char** argv);
