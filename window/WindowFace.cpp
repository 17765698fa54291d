// Placeholder windowed face until the main window exists.
#include "WindowFace.h"

int RunWindowFace(int, char**) { return 0; }
