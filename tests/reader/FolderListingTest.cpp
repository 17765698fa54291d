// The folder lister's options: kinds, depth, links, order, name filter and limit.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "reader/FolderListing.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

constexpr uint8_t kEvery = TFolderEntryKind::File | TFolderEntryKind::Folder |
                           TFolderEntryKind::FolderLink | TFolderEntryKind::Other |
                           TFolderEntryKind::Unreached;

// A tree with one entry of every kind: b.bank, sub/c.bank, sub/deep/d.bank, a link to a file,
// a link to a folder, a dangling link, a pipe.
void MakeTree(const ScratchDir& dir) {
  namespace fs = std::filesystem;
  WriteBytes(dir.File("b.bank"), Bytes{1});
  fs::create_directories(dir.File("sub/deep"));
  WriteBytes(dir.File("sub/c.bank"), Bytes{2, 2});
  WriteBytes(dir.File("sub/deep/d.bank"), Bytes{3});
  fs::create_symlink(dir.File("b.bank"), dir.File("a-link.bank"));
  fs::create_symlink(dir.File("sub"), dir.File("sub-link"));
  fs::create_symlink(dir.File("nowhere"), dir.File("dangling"));
  ASSERT_EQ(::mkfifo(dir.File("pipe").c_str(), 0666), 0);
}

std::vector<std::string> Names(const std::string& folder, uint8_t kinds, int depth = 0) {
  TFolderListing listing;
  listing.Kinds = kinds;
  listing.Depth = depth;
  return FolderEntryNames(folder, listing);
}

}  // namespace

TEST(FolderListing, KindsAndDepthWithLinksToFoldersNeverDescended) {
  ScratchDir dir;
  MakeTree(dir);
  using K = TFolderEntryKind;
  struct TCase {
    uint8_t Kinds;
    int Depth;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {static_cast<uint8_t>(K::File), 0, {"a-link.bank", "b.bank"}},
      {static_cast<uint8_t>(K::File), 1, {"a-link.bank", "b.bank", "sub/c.bank"}},
      {static_cast<uint8_t>(K::File),
       TFolderListing::kUnbounded,
       {"a-link.bank", "b.bank", "sub/c.bank", "sub/deep/d.bank"}},
      {static_cast<uint8_t>(K::Folder), 1, {"sub", "sub/deep"}},
      {static_cast<uint8_t>(K::FolderLink), 0, {"sub-link"}},
      {static_cast<uint8_t>(K::Other), 0, {"pipe"}},
      {static_cast<uint8_t>(K::Unreached), 0, {"dangling"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "kinds " << int(c.Kinds) << " depth " << c.Depth);
    EXPECT_EQ(Names(dir.Path(), c.Kinds, c.Depth), c.Names);
  }
  // The same with the folder named with a trailing slash, and a missing folder lists nothing.
  EXPECT_EQ(Names(dir.Path() + "/", K::File | K::Folder, 1),
            (std::vector<std::string>{"a-link.bank", "b.bank", "sub", "sub/c.bank", "sub/deep"}));
  EXPECT_TRUE(Names(dir.File("missing"), kEvery).empty());
}

TEST(FolderListing, EntriesCarryWhatTheyLeadTo) {
  ScratchDir dir;
  MakeTree(dir);
  TFolderListing listing;
  listing.Kinds = kEvery;
  listing.WithParent = true;
  const std::vector<TFolderEntry> entries = ListFolder(dir.Path(), listing);
  std::vector<std::string> names;
  for (const TFolderEntry& entry : entries) names.push_back(entry.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"..", "a-link.bank", "b.bank", "dangling", "pipe",
                                             "sub", "sub-link"}));
  // A link to a file is that file; a dangling link is only known as a link.
  EXPECT_EQ(entries[1].Kind, TFolderEntryKind::File);
  EXPECT_EQ(entries[1].Info.st_size, 1);
  EXPECT_EQ(entries[0].Kind, TFolderEntryKind::Folder);
  EXPECT_EQ(entries[3].Kind, TFolderEntryKind::Unreached);
  ASSERT_TRUE(entries[3].HasInfo);
  EXPECT_TRUE(S_ISLNK(entries[3].Info.st_mode));
}

TEST(FolderListing, NameFilterAndLimitBoundTheListing) {
  ScratchDir dir;
  for (const char* name : {"x1", "x2", "x3", "y1"}) WriteBytes(dir.File(name), Bytes{0});
  TFolderListing listing;
  listing.TakeName = [](const std::string& name) { return name.front() == 'x'; };
  EXPECT_EQ(FolderEntryNames(dir.Path(), listing), (std::vector<std::string>{"x1", "x2", "x3"}));
  listing.Limit = 2;
  EXPECT_EQ(FolderEntryNames(dir.Path(), listing).size(), 2u);
}
