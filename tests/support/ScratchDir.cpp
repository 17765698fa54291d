// Temporary folder for tests.
#include "tests/support/ScratchDir.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "harvane-test-XXXXXX").string();
  // mkdtemp creates the folder and writes its real name over the X's in pattern, so Path_ can only
  // be set afterwards.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // Selects the overload that reports errors here instead of throwing from a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(Path_, ignored);
}
