// Output file names made from bank contents, the one rule of all three programs.
#pragma once

#include <string>

// A sample name made safe to join to a folder: path separators, the drive colon and control
// characters (which could carry a line break or an escape sequence) become "_", and a name that is empty or only dots (the folder itself or its parent) has every dot
// replaced, so it always names a plain file inside the folder.
std::string SafeFileName(std::string name);
