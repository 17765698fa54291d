// The entry of the windowed face, provided by the window library.
#pragma once

// Creates the application and the main window, runs the event loop, returns the exit code.
int RunWindowFace(int argc, char** argv);

// The program entry receives the face as a function, so that the shell library itself never
// depends on the window library (only the executable links both).
using TWindowFaceEntry = int (*)(int argc, char** argv);
