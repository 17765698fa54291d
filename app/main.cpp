// Harvane: FMOD sound bank browser and extractor.
#include "app/AppMain.h"

int main(int argc, char** argv) { return HarvaneMain(argc, argv); }
