// The entry of the windowed face. The window is built as a module that the program entry loads
// only when a window is wanted (app/WindowModule), so this is its one exported function.
#pragma once

extern "C" {
// Creates the application and the main window, runs the event loop, returns the exit code. The
// program entry has already set the locale and run the single-instance check.
__attribute__((visibility("default"))) int HarvaneWindowMain(int argc, char** argv);
}

// The name the program entry looks the function up by.
inline constexpr const char* kWindowEntryName = "HarvaneWindowMain";
using TWindowEntry = int (*)(int argc, char** argv);
