// A file name's stem and its extensions, as the window names what it makes from a bank's file:
// the extensions start at the first dot after the name's first character, so "fastgh3.fsb.xen"
// is "fastgh3" and ".fsb.xen", and ".hidden.fsb" is ".hidden" and ".fsb".
#pragma once

#include <string>

struct TFileNameParts {
  std::string Stem;
  std::string Extensions;  // empty, or from its dot on
};

inline TFileNameParts SplitExtensions(const std::string& fileName) {
  const size_t dot = fileName.find('.', 1);
  if (dot == std::string::npos) return {fileName, std::string()};
  return {fileName.substr(0, dot), fileName.substr(dot)};
}
