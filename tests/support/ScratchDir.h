// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <string>

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& Path() const { return Path_; }  // ends without "/"
  std::string File(const std::string& name) const { return Path_ + "/" + name; }

 private:
  std::string Path_;
};
