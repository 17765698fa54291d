// Output file names made from bank contents, the one rule of all three programs.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

// A sample name made safe to join to a folder: path separators, the drive colon and control
// characters (which could carry a line break or an escape sequence) become "_", and a name that is empty or only dots (the folder itself or its parent) has every dot
// replaced, so it always names a plain file inside the folder.
std::string SafeFileName(std::string name);

// "name (k).ext" for path "name.ext", k = first, first + 1, ...: the first that taken(candidate)
// does not hold, and its k in tag. The extension starts at the last "." of the last path part,
// unless that part starts with it (then there is none and the tag ends the name).
template <typename TTaken>
std::string TaggedFileName(const std::string& path, const TTaken& taken, int& tag,
                           int first = 2) {
  const size_t nameStart = path.rfind('/') + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) dot = path.size();
  const std::string stem = path.substr(0, dot);
  const std::string extension = path.substr(dot);
  for (int k = first;; ++k) {
    std::string candidate = stem + " (" + std::to_string(k) + ")" + extension;
    if (taken(candidate)) continue;
    tag = k;
    return candidate;
  }
}

// The file names one run has given out. Take gives fileName itself when it was not given yet,
// else TaggedFileName's first free "name (k).ext"; for each name it remembers the k to try next,
// so a run of many sounds of one name costs no more per sound than one of as many names.
class TFileNameSet {
 public:
  // The name to write, with its k in tag (0 when untagged); that name is given from now on.
  std::string Take(const std::string& fileName, int& tag);

 private:
  std::unordered_set<std::string> Given_;
  std::unordered_map<std::string, int> NextTag_;  // fileName -> the least k that may be free
};
