// File names from sample names.
#include "format/FileNames.h"

#include <algorithm>

// Rewrites the name byte by byte, leaving bytes from 0x80 up unchanged, then handles dots: ""
// becomes "_", ".." becomes "__", "a.b" stays.
std::string SafeFileName(std::string name) {
  for (char& c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || u < 0x20 || u == 0x7F) c = '_';
  }
  if (name.find_first_not_of('.') == std::string::npos) {
    if (name.empty()) name.push_back('_');
    std::replace(name.begin(), name.end(), '.', '_');
  }
  return name;
}

std::string TFileNameSet::Take(const std::string& fileName, int& tag) {
  tag = 0;
  if (Given_.insert(fileName).second) return fileName;
  // Every k below the one remembered was given already, and names are never given back.
  int& next = NextTag_.try_emplace(fileName, 2).first->second;
  std::string tagged = TaggedFileName(
      fileName, [this](const std::string& candidate) { return Given_.contains(candidate); }, tag,
      next);
  next = tag + 1;
  Given_.insert(tagged);
  return tagged;
}
