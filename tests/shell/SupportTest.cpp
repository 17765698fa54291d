// Support routines: integer helpers, build date, replace-all, file tests, folder creation.
#include <gtest/gtest.h>

#include <clocale>

#include "shell/Support.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

// Runs the support routines on fixed inputs with worked-out results, then tries the file and
// folder ones on real entries. Tests that create anything do so inside their own ScratchDir, so
// they neither share state nor depend on the order they run in. Tables of cases print the failing
// input, since one loop covers them all.
TEST(Support, IntegerHelpers) {
  EXPECT_EQ(ClampInt(7, 0, 3), 3);
  EXPECT_EQ(ClampInt(-2, 0, 3), 0);
  EXPECT_EQ(ClampInt(2, 0, 3), 2);
  // One step past either end lands on the opposite end, where ClampInt would stop at the bound: in
  // 0..3, 4 gives 0 and -1 gives 3.
  EXPECT_EQ(WrapInt(4, 0, 3), 0);
  EXPECT_EQ(WrapInt(-1, 0, 3), 3);
  EXPECT_EQ(WrapInt(1, 0, 3), 1);
  EXPECT_EQ(ChooseInt(5, 9, true), 9);
  EXPECT_EQ(ChooseInt(5, 9, false), 5);
  EXPECT_EQ(SwapBytes32(0x44332211u), 0x11223344u);
}

// Each byte becomes a two-digit decimal number, highest byte first: 0x0E is 14, 0x03 is 03 and
// 0x0A is 10.
TEST(Support, DottedBuildDate) { EXPECT_EQ(DottedBuildDate(0x0E030A), "14.03.10"); }

TEST(Support, CleanPath) {
  // A ".." cancels the folder before it and is dropped at the root, but a relative path must keep
  // one with nothing left to cancel: in "a/../.." the first removes "a" and the second stays.
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/", "/tmp"},   {"/tmp//a/./b/../c", "/tmp/a/c"}, {"/", "/"},
      {"/..", "/"},        {"a/../..", ".."},                {"", ""},
      {"./", "."},
  };
  for (const auto& [path, clean] : cases) EXPECT_EQ(CleanPath(path), clean) << path;
}

TEST(Support, ReplaceAll) {
  struct Case {
    std::string target, pattern, replacement, expected;
    int32_t count;
  };
  const Case cases[] = {
      {"aaa", "aa", "b", "ba", 1},
      {"a.b.c", ".", "/", "a/b/c", 2},
      {"abc", "", "x", "abc", 0},
      {"abc", "B", "x", "abc", 0},   // case counts
      {"xx", "x", "xx", "xxxx", 2},  // replacement is not scanned again
      {"", "a", "b", "", 0},
  };
  for (const Case& c : cases) {
    // ReplaceAll edits its argument in place and returns the number of replacements, so the const
    // case needs a copy.
    std::string target = c.target;
    EXPECT_EQ(ReplaceAll(target, c.pattern, c.replacement), c.count) << c.target;
    EXPECT_EQ(target, c.expected) << c.target;
  }
}

TEST(Support, FileAndFolderTests) {
  ScratchDir dir;
  WriteBytes(dir.File("a.bin"), {1, 2, 3});
  EXPECT_TRUE(IsFile(dir.File("a.bin")));
  EXPECT_FALSE(IsFolder(dir.File("a.bin")));
  EXPECT_TRUE(IsFolder(dir.Path()));
  EXPECT_FALSE(IsFile(dir.Path()));
  EXPECT_FALSE(IsFile(dir.File("missing")));
  EXPECT_FALSE(IsFolder(dir.File("missing")));
  EXPECT_FALSE(IsFile(""));

  const std::string program = ProgramFolder();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program.back(), '/');
  EXPECT_TRUE(IsFolder(program));
}

TEST(Support, CreateFolderOneLevelAndWholePath) {
  ScratchDir dir;
  CreateFolder(dir.File("one/two"));  // one level only: the parent is missing
  EXPECT_FALSE(IsFolder(dir.File("one/two")));
  CreateFolder(dir.File("one"));
  EXPECT_TRUE(IsFolder(dir.File("one")));

  EXPECT_TRUE(CreateFolderPath(dir.File("a/b/c/")));
  EXPECT_TRUE(IsFolder(dir.File("a/b/c")));
  EXPECT_TRUE(CreateFolderPath(dir.File("a/b/c")));  // existing

  WriteBytes(dir.File("file"), {0});
  EXPECT_FALSE(CreateFolderPath(dir.File("file/sub")));
  EXPECT_FALSE(CreateFolderPath(""));
}
