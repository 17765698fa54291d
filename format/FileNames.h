// Output file names made from bank contents, the one rule of all three programs.
#pragma once

#include <string>

// A sample name made safe to join to a folder: path separators, the drive colon and control
// characters (which could carry a line break or an escape sequence) become "_", and a name that is empty or only dots (the folder itself or its parent) has every dot
// replaced, so it always names a plain file inside the folder.
std::string SafeFileName(std::string name);

// "name (k).ext" for path "name.ext", k = 2, 3, ...: the first that taken(candidate) does not
// hold, and its k in tag. The extension starts at the last "." of the last path part, unless
// that part starts with it (then there is none and the tag ends the name).
template <typename TTaken>
std::string TaggedFileName(const std::string& path, const TTaken& taken, int& tag) {
  const size_t nameStart = path.rfind('/') + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int k = 2;; ++k) {
    std::string candidate = stem + " (" + std::to_string(k) + ")" + extension;
    if (taken(candidate)) continue;
    tag = k;
    return candidate;
  }
}
