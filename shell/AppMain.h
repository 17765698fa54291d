// The program entry shared by the window and console faces.
#pragma once

#include "WindowFace.h"

// Sets up locale and program folder, runs a console command line headless, else the window
// through runWindowFace.
int HarvaneMain(int argc, char** argv, TWindowFaceEntry runWindowFace);
