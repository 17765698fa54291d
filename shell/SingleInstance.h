// Single-instance hand-off: a second start with "Only Allow One Instance" on passes its first
// argument to the running window and ends.
#pragma once

#include <string>

inline constexpr const char* kSingleInstanceName = "Kovrin_Harvane_Mutex";

// True when another instance has taken the argument over and this process should end.
bool CheckSingleInstance(const std::string& settingsFile, const std::string& firstArgument);
