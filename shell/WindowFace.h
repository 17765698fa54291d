// The entry of the windowed face, provided by the window library.
#pragma once

// Creates the application and the main window, runs the event loop, returns the exit code.
int RunWindowFace(int argc, char** argv);
