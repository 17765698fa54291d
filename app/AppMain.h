// The program entry: start-up steps once, then the console run or the window.
#pragma once

// Sets the locale, finds the program folder, runs a console command line (/C anywhere among the
// options) headless, else hands the first argument to a running instance when one listens, else
// loads the window module and runs the window.
int HarvaneMain(int argc, char** argv);
