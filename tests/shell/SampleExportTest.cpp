// Rebuilt Ogg Vorbis files of the corpus banks: the pages go out in batches, and a write that
// fails in any batch (the last one included) leaves no file and says why.
#include <gtest/gtest.h>

#include <filesystem>

#include "reader/BankReader.h"
#include "shell/SampleExport.h"
#include "tests/support/BankWriter.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScratchDir.h"

namespace {

const std::string kCorpus = HARVANE_CORPUS;

TEST(SampleExport, RebuiltOggWrittenWholeOrNotAtAll) {
  struct Case {
    const char* Bank;
    rlim_t Limit;  // 0: none
  };
  // short_vorbis makes fewer bytes than one batch: only the last write can fail there.
  const Case cases[] = {{"short_vorbis.fsb", 0},
                        {"short_vorbis.fsb", 4000},
                        {"long_vorbis.fsb", 0},
                        {"long_vorbis.fsb", 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Bank) + " limit " + std::to_string(c.Limit));
    const std::string bank = kCorpus + "/fmod5sharp/" + c.Bank;
    if (!std::filesystem::exists(bank)) GTEST_SKIP() << "no corpus at " << kCorpus;
    std::string why;
    TBankReader reader;
    ASSERT_TRUE(reader.OpenFile(bank));
    const std::unique_ptr<TSoundBank> sounds =
        OpenDecodedBank(reader.OpenedBank(), static_cast<uint64_t>(reader.Offset()), why);
    ASSERT_TRUE(sounds) << why;
    ScratchDir dir;
    const std::string path = dir.File("out.ogg");
    TExportResult result;
    {
      std::optional<FileSizeLimit> limit;
      if (c.Limit != 0) limit.emplace(c.Limit);
      result = RebuildOggFile(*sounds, 0, "title", path);
    }
    if (c.Limit == 0) {
      ASSERT_EQ(result.Status, TExportStatus::Written) << result.Reason;
      const Bytes file = ReadBytes(path);
      EXPECT_EQ(file.size(), result.Bytes);
      EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "OggS");
      EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.ogg"});
    } else {
      EXPECT_EQ(result.Status, TExportStatus::Failed);
      EXPECT_NE(result.Reason.find("too large"), std::string::npos) << result.Reason;
      EXPECT_EQ(result.Bytes, 0u);
      EXPECT_TRUE(FolderEntries(dir.Path()).empty());
    }
  }
}

}  // namespace
