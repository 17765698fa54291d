// The output-name rule as the parallel pass asks it.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <string>

#include "reader/BinaryFile.h"
#include "tests/support/ScratchDir.h"

TEST(OutputNameRule, ANameThatCannotFitIsRefusedEvenWhereNoFolderIsYet) {
  ScratchDir dir;
  const std::string tooLong(NAME_MAX + 1, 'n');
  const std::string unmade = dir.File("unmade/") + tooLong;
  // Asked by name alone, a missing folder leaves nothing standing at the name.
  EXPECT_EQ(CheckOutputName(unmade, true, std::nullopt), 0);
  EXPECT_EQ(CheckOutputName(unmade, true, std::nullopt, true), ENAMETOOLONG);
  EXPECT_EQ(CheckOutputName(dir.File(tooLong), true, std::nullopt, true), ENAMETOOLONG);
  EXPECT_EQ(CheckOutputName(std::string(PATH_MAX, 'p'), true, std::nullopt, true), ENAMETOOLONG);
  EXPECT_EQ(CheckOutputName(dir.File("fits.wav"), true, std::nullopt, true), 0);
}
