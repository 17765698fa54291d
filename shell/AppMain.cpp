// The program entry shared by the window and console faces.
#include "AppMain.h"

#include "WindowFace.h"

int HarvaneMain(int argc, char** argv) { return RunWindowFace(argc, argv); }
