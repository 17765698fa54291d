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
