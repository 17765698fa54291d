// The program entry shared by the window and console faces.
#pragma once

// Sets up locale and program folder, runs a console command line headless, else the window.
int HarvaneMain(int argc, char** argv);
