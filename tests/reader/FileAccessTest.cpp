// Opening bank files, header recognition, the header scan and the quick header probe.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "reader/BinaryFile.h"
#include "reader/OutputTree.h"
#include "reader/ReaderInternals.h"
#include "tests/reader/ReaderFixture.h"
#include "tests/support/FileSizeLimit.h"

namespace {

// Copies the characters without a terminating zero, so a file made from Text("FSB") is exactly
// three bytes long and ends before any digit.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes SmallFsb4() {
  Fsb4BankSpec spec;
  Fsb4SampleSpec s;
  s.Name = "one";
  s.SampleCount = 2;
  s.Data = Bytes(4, 1);
  spec.Samples.push_back(s);
  return BuildFsb4(spec);
}

// The plain byte-by-byte search the scan must agree with: the first place where "FSB" and a
// digit 1-9 stand complete.
int64_t ReferenceFind(const Bytes& data) {
  // Adding 4 to i rather than subtracting it from the size keeps data shorter than four bytes from
  // wrapping the unsigned bound; such data skips the loop and gives -1.
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    if (data[i] == 'F' && data[i + 1] == 'S' && data[i + 2] == 'B' && data[i + 3] >= '1' &&
        data[i + 3] <= '9') {
      return static_cast<int64_t>(i);
    }
  }
  return -1;
}

}  // namespace

// Each file holds nothing but its id. Digits 1 to 9 are reported as versions, while digit 0, a
// letter, lower case and a three-byte file give 0. A reported version is not yet loadable: FSB9
// gives 9, yet Load refuses it.
TEST_F(ReaderTest, VersionFromFileId) {
  struct Case {
    std::string Bytes;
    uint8_t Version;
  };
  const Case cases[] = {{"FSB4", 4}, {"FSB5", 5}, {"FSB3", 3}, {"FSB1", 1}, {"FSB2", 2},
                        {"FSB9", 9}, {"FSB0", 0}, {"FSBA", 0}, {"fsb4", 0}, {"FSB", 0}};
  for (const Case& c : cases) {
    OpenBank(Text(c.Bytes));
    EXPECT_EQ(Reader.Version(), c.Version) << c.Bytes;
    // Ids 3, 4 and 5 are left out because these files stop after the id, so Load would be judged
    // on a cut-off header rather than on the id.
    if (c.Version != 3 && c.Version != 4 && c.Version != 5) {
      EXPECT_FALSE(Reader.Load()) << c.Bytes;
    }
  }
  EXPECT_TRUE(BankLines.empty());
  OpenBank(Text("FSB4xxxx"));
  // The id is read little-endian: 'F' (0x46) is the lowest byte and '4' (0x34) the highest.
  EXPECT_EQ(Reader.FileId(), 0x34425346u);
}

// A bank is loaded first so that the failed open has something to clear: name, size and samples
// must all go, not just the file handle. After the second failure the calls that need a file must
// report failure too.
TEST_F(ReaderTest, OpenFileFailuresLeaveTheReaderClosed) {
  LoadBank(SmallFsb4());
  ASSERT_EQ(Reader.Samples().size(), 1u);
  EXPECT_FALSE(Reader.OpenFile(Dir.Path()));
  EXPECT_TRUE(Reader.FileName().empty());
  EXPECT_EQ(Reader.FileSize(), 0u);
  EXPECT_TRUE(Reader.Samples().empty());
  EXPECT_FALSE(Reader.OpenFile(Dir.File("missing.fsb")));
  EXPECT_FALSE(Reader.ReadHeaderInfo());
  EXPECT_FALSE(Reader.Load());
  EXPECT_EQ(Reader.FindHeader(0, -1), -1);
}

TEST_F(ReaderTest, OffsetClearsTheBankOnlyWhenItChanges) {
  LoadBank(SmallFsb4());
  // Offset is already 0 here, so setting it again must keep the loaded sample.
  Reader.SetOffset(0);
  EXPECT_EQ(Reader.Samples().size(), 1u);
  Reader.SetOffset(10);
  EXPECT_TRUE(Reader.Samples().empty());
  EXPECT_EQ(Reader.Version(), 0);  // reads at 10
  // Going back to 0 makes the id readable again but does not bring the samples back; that takes
  // another Load.
  Reader.SetOffset(0);
  EXPECT_TRUE(Reader.Samples().empty());
  EXPECT_EQ(Reader.Version(), 4);
  // Load does not empty Samples itself: an unknown id keeps what was loaded.
  ASSERT_TRUE(Reader.Load());
  // Moving from 0 to 1 clears the samples and puts the reader on "SB4", which is no id. It also
  // gives CloseFile a nonzero offset to reset.
  Reader.SetOffset(1);
  EXPECT_FALSE(Reader.Load());
  EXPECT_TRUE(Reader.CloseFile());
  EXPECT_EQ(Reader.Offset(), 0);
}

// The probe fills Header and leaves Samples empty; the later Load on the same file shows which
// header fields the full parse changes.
TEST_F(ReaderTest, ReadHeaderInfoProbesWithoutParsing) {
  Fsb5BankSpec spec;
  // For an FSB5 bank the codec comes out of the probe as Header().Mode. After Load that field
  // reads 0, so the 15 is there to see just between the two calls.
  spec.Codec = 15;
  spec.FormatVersion = 0x00010002;
  spec.Samples.resize(3);
  OpenBank(BuildFsb5(spec));
  ASSERT_TRUE(Reader.ReadHeaderInfo());
  EXPECT_EQ(Reader.Header().IdText(), "FSB5");
  EXPECT_EQ(Reader.Header().EntryCount, 3u);
  EXPECT_EQ(Reader.Header().Mode, 15u);
  EXPECT_EQ(Reader.Header().FormatVersion, 0x00010002u);
  EXPECT_TRUE(Reader.Samples().empty());
  ASSERT_TRUE(Reader.Load());
  EXPECT_EQ(Reader.Header().Mode, 0u);
  EXPECT_EQ(Reader.Header().EntryCount, 3u);  // the parsers leave it as probed

  Fsb4BankSpec spec4;
  // With FSB4 the probe takes Mode from the global flags instead of a codec.
  spec4.GlobalFlags = 0x21;
  spec4.FormatVersion = 0x00040000;
  spec4.Samples.resize(2);
  OpenBank(BuildFsb4(spec4));
  ASSERT_TRUE(Reader.ReadHeaderInfo());
  EXPECT_EQ(Reader.Header().EntryCount, 2u);
  EXPECT_EQ(Reader.Header().Mode, 0x21u);
  EXPECT_EQ(Reader.Header().FormatVersion, 0x00040000u);

  // The Load above may have added lines, so the list is emptied before checking that a failed
  // probe adds none. The probe still keeps the four id bytes it read, here "RIFF".
  BankLines.clear();
  OpenBank(Text("RIFF....."));
  EXPECT_FALSE(Reader.ReadHeaderInfo());
  EXPECT_EQ(Reader.Header().IdText(), "RIFF");
  EXPECT_TRUE(BankLines.empty());
}

// Start and the result are positions in the file, and Length counts bytes from Start, with -1
// meaning up to the end. The large inputs are built around the scan's 16384-byte blocks, whose
// first boundary lies between 16383 and 16384.
TEST_F(ReaderTest, FindHeaderCases) {
  struct Case {
    std::string Name;
    Bytes Data;
    int64_t Start;
    int64_t Length;
    int64_t Expected;
  };
  // "FS" are the last two bytes of the first block and "B4" open the second, so the match must be
  // carried over and its start, 16382, lies in the block already left.
  Bytes split(16384 + 10, 'x');
  split[16382] = 'F';
  split[16383] = 'S';
  split[16384] = 'B';
  split[16385] = '4';
  // "FSB" ending the first block with the digit opening the second, and "F" alone at its end.
  Bytes split3(16384 + 10, 'x');
  split3[16381] = 'F';
  split3[16382] = 'S';
  split3[16383] = 'B';
  split3[16384] = '9';
  // Every F may be the start, so a repeated F must restart the match rather than drop it. The one
  // that counts is the last before the S, at 16383, the final byte of the first block.
  Bytes split1(16384 + 10, 'F');
  split1[16384] = 'S';
  split1[16385] = 'B';
  split1[16386] = '1';
  Bytes late(40000, 'F');
  late[39990] = 'S';
  late[39991] = 'B';
  late[39992] = '7';
  // In "FSBFSB5" the F at index 3 breaks the first match and begins the next, giving 3. Length
  // 16384 on split3 covers bytes 0 to 16383, one short of the digit at 16384, so nothing is found.
  // Negative starts, and negative lengths other than -1, give -1.
  const Case cases[] = {
      {"at start", Text("FSB4rest"), 0, -1, 0},
      {"FFSB4", Text("xFFSB4"), 0, -1, 2},
      {"FSBFSB5", Text("FSBFSB5"), 0, -1, 3},
      {"digit 0 is no header", Text("FSB0FSB"), 0, -1, -1},
      {"split across blocks", split, 0, -1, 16382},
      {"digit opens the second block", split3, 0, -1, 16381},
      {"F run ends the first block", split1, 0, -1, 16383},
      {"split header, scan ends before the digit", split3, 0, 16384, -1},
      {"F run before SB7", late, 0, -1, 39989},
      {"length 2", Text("FSB4"), 0, 2, -1},
      {"length 4", Text("FSB4"), 0, 4, 0},
      {"length 3 from 1", Text("xFSB4"), 1, 3, -1},
      {"negative start", Text("FSB4"), -1, -1, -1},
      {"start at end", Text("FSB4"), 4, -1, -1},
      {"start past end", Text("FSB4"), 100, -1, -1},
      {"later start", Text("FSB4..FSB5"), 1, -1, 6},
      {"negative length", Text("FSB4"), 0, -5, -1},
  };
  for (const Case& c : cases) {
    OpenBank(c.Data);
    EXPECT_EQ(Reader.FindHeader(c.Start, c.Length), c.Expected) << c.Name;
  }
}

TEST_F(ReaderTest, FindHeaderReportsEachBlockAndStops) {
  // The size, 32868 bytes, makes two full blocks and a last one of 100 bytes, with the header at
  // byte 50 of that last block.
  Bytes data(16384 * 2 + 100, 0);
  data[16384 * 2 + 50] = 'F';
  data[16384 * 2 + 51] = 'S';
  data[16384 * 2 + 52] = 'B';
  data[16384 * 2 + 53] = '5';
  OpenBank(data);
  std::vector<std::pair<int64_t, int32_t>> calls;
  // The callback gets the block's file position, its bytes and their count; returning true lets
  // the scan go on. All three blocks begin with a zero byte, which shows that the buffer already
  // holds file data.
  Reader.OnScanProgress = [&](int64_t position, const uint8_t* buffer, int32_t count) {
    EXPECT_EQ(buffer[0], 0);
    calls.emplace_back(position, count);
    return true;
  };
  EXPECT_EQ(Reader.FindHeader(0, -1), 16384 * 2 + 50);
  // The third entry shows that the block holding the header is reported as well.
  const std::vector<std::pair<int64_t, int32_t>> expected = {{0, 16384}, {16384, 16384},
                                                             {32768, 100}};
  EXPECT_EQ(calls, expected);

  // A stop on the first block: no result, and the next read is at Offset again.
  const Bytes bank = SmallFsb4();
  OpenBank(bank);
  calls.clear();
  Reader.OnScanProgress = [&](int64_t position, const uint8_t*, int32_t count) {
    calls.emplace_back(position, count);
    return false;
  };
  // This bank has its header at position 0, inside the very block being reported, so -1 shows that
  // a stop wins over a match in the same block.
  EXPECT_EQ(Reader.FindHeader(0, -1), -1);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_TRUE(Reader.Load());
}

// Feeds the same data to the block scan in random pieces and to the plain search, first with the
// wide path off and then with its default setting. Where that default is false, both passes take
// the narrow path.
TEST(HeaderScan, BlockScanMatchesReferenceOnRandomSplits) {
  const bool wideDefault = HeaderScanUsesAvx2;
  for (const bool wide : {false, wideDefault}) {
    HeaderScanUsesAvx2 = wide;
    // Seeding inside the loop gives both passes the same data and the same splits.
    std::mt19937 random(1234);
    // F and S appear twice to make broken and restarted matches common, and '0' gives near misses.
    // The list has no terminating zero, so sizeof is exactly the nine choices.
    const char alphabet[] = {'F', 'S', 'B', '4', '0', 'x', '9', 'F', 'S'};
    for (int round = 0; round < 6000; ++round) {
      // Short blocks go byte by byte; blocks of 65 bytes and more also take the wide skips,
      // which sparse data (every fourth round) lets run over long stretches.
      const size_t maxBlock = round % 2 ? 7 : 150;
      Bytes data(1 + random() % (round % 2 ? 60 : 300));
      const bool sparse = round % 4 == 0;
      for (uint8_t& b : data) {
        b = static_cast<uint8_t>(sparse && random() % 16 != 0 ? 'x'
                                                              : alphabet[random() % sizeof alphabet]);
      }
      const int64_t expected = ReferenceFind(data);
      // State carries an unfinished match from one block to the next, so it starts at 0 for new
      // data and must not be reset between blocks.
      int state = 0;
      int64_t result = -1;
      size_t at = 0;
      while (at < data.size() && result == -1) {
        const size_t n = std::min<size_t>(1 + random() % maxBlock, data.size() - at);
        int64_t found = 0;
        if (ScanBlockForHeader(data.data() + at, n, state, found)) {
          // The found position is relative to the current block and is negative when the header
          // began in an earlier one: with at = 5 and found = -2 the header starts at 3.
          result = static_cast<int64_t>(at) + found;
        }
        at += n;
      }
      ASSERT_EQ(result, expected) << std::string(data.begin(), data.end());
    }
  }
  // The switch is global, so the default is put back for whatever runs next.
  HeaderScanUsesAvx2 = wideDefault;
}

// A bank far past 4 GiB inside a sparse file: positions stay 64-bit all the way through.
TEST_F(ReaderTest, BankPastFourGiB) {
  Fsb5BankSpec spec;
  Fsb5SampleSpec s;
  s.Name = "far";
  s.SampleCount = 4;
  s.Data = Bytes{1, 2, 3, 4, 5, 6, 7, 8};
  spec.Samples.push_back(s);
  const Bytes bank = BuildFsb5(spec);
  const std::string path = Dir.File("big.bin");
  // This is 5368709127; cut to 32 bits it would become 1073741831, so a narrowed position lands
  // somewhere else in the hole. The int64_t operand matters, as shifting a plain int this far
  // would overflow.
  const int64_t at = (int64_t{5} << 30) + 7;
  {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Writing past the end of an empty file leaves a hole that reads as zeros, so the gigabytes
    // before the bank need not be written.
    ASSERT_EQ(::pwrite(fd, bank.data(), bank.size(), at), static_cast<ssize_t>(bank.size()));
    ::close(fd);
  }
  ASSERT_TRUE(Reader.OpenFile(path));
  EXPECT_EQ(Reader.FileSize(), static_cast<uint64_t>(at) + bank.size());
  // Starting 100 bytes ahead and limiting the length avoids scanning five gigabytes of zeros.
  EXPECT_EQ(Reader.FindHeader(at - 100, 1000), at);
  Reader.SetOffset(at);
  ASSERT_TRUE(Reader.Load());
  ASSERT_EQ(Reader.Samples().size(), 1u);
  // DataOffset counts from the start of the file, not of the bank: the eight data bytes are the
  // last ones in the file.
  EXPECT_EQ(Reader.Samples()[0].DataOffset + 8, Reader.FileSize());
  const std::string out = Dir.File("far.raw");
  ASSERT_TRUE(Reader.ExtractSample(0, out, false, false));
  EXPECT_EQ(ReadBytes(out), s.Data);
  ::unlink(path.c_str());
}

TEST(BinaryFile, ShortReadsLeaveBytesAndZeroHighBytes) {
  ScratchDir dir;
  WriteBytes(dir.File("f"), Bytes{1, 2, 3});
  TBinaryFile file;
  ASSERT_TRUE(file.OpenRead(dir.File("f")));
  uint8_t buffer[6] = {9, 9, 9, 9, 9, 9};
  // Six bytes are asked for and three exist: the count says 3 and the rest of the buffer keeps its
  // 9s.
  EXPECT_EQ(ReadBlock(file, 6, buffer), 3);
  EXPECT_EQ(buffer[3], 9);
  file.Seek(1);
  // From position 1 just the bytes 2 and 3 remain; they fill the low end and the missing high
  // bytes count as zero. The next read starts at the end and gives 0.
  EXPECT_EQ(ReadUInt(file, 4), 0x0302u);
  EXPECT_EQ(ReadUInt(file, 4), 0u);
  // Seeking far past the end is allowed; the read that follows returns no bytes.
  file.Seek(uint64_t{1} << 62);
  EXPECT_EQ(ReadBlock(file, 4, buffer), 0);
}

TEST(BinaryFile, OpenWriteFileRefusals) {
  ScratchDir dir;
  WriteBytes(dir.File("keep"), Bytes{1});
  WriteBytes(dir.File("locked"), Bytes{1});
  ::chmod(dir.File("locked").c_str(), 0444);
  ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0666), 0);
  WriteBytes(dir.File("input.fsb"), Bytes{9});
  ASSERT_EQ(::link(dir.File("input.fsb").c_str(), dir.File("hard.wav").c_str()), 0);
  std::filesystem::create_symlink(dir.File("input.fsb"), dir.File("soft.wav"));
  // Identity is taken from the file itself, not its name, so the hard link and the symbolic link
  // below are recognised as the same input.
  const std::optional<TFileIdentity> input = IdentityOfPath(dir.File("input.fsb"));
  ASSERT_TRUE(input);
  struct TCase {
    std::string Path;
    bool AllowOverwrite;
    int Error;  // 0: any reason
  };
  // Overwriting is allowed in all cases but "keep", so the others are refused for what stands at
  // the path. "locked" shows that a read-only file is not replaced even though its folder can be
  // written.
  const std::vector<TCase> cases = {
      {dir.Path(), true, EISDIR},
      {dir.File("keep"), false, EEXIST},
      {dir.File("locked"), true, EACCES},
      {dir.File("no/such/folder/x"), true, ENOENT},
      // A named pipe nobody reads: refused at once instead of waiting for a reader.
      {dir.File("pipe.wav"), true, 0},
      // The file being read, by its name, a hard link or a symbolic link.
      {dir.File("input.fsb"), true, 0},
      {dir.File("hard.wav"), true, 0},
      {dir.File("soft.wav"), true, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    TBinaryFile file;
    EXPECT_FALSE(OpenWriteFile(c.Path, file, c.AllowOverwrite, 1, input));
    // A refusal must leave a nonzero error that has a text, including those where the exact code
    // is left open.
    EXPECT_NE(file.IoError(), 0);
    if (c.Error != 0) {
      EXPECT_EQ(file.IoError(), c.Error);
    }
    EXPECT_FALSE(IoErrorText(file.IoError()).empty());
  }
  // The input must keep its byte, since merely opening it with truncation would already have
  // emptied it. The folder list then shows that no refusal left a temporary file.
  EXPECT_EQ(ReadBytes(dir.File("input.fsb")), Bytes{9});
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"hard.wav", "input.fsb", "keep", "locked", "pipe.wav",
                                      "soft.wav"}));
}

TEST(BinaryFile, OutputIsMadeNewAndNeverWritesThroughWhatStandsThere) {
  ScratchDir dir;
  WriteBytes(dir.File("victim"), Bytes{'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.File("victim"), dir.File("soft.wav"));
  ASSERT_EQ(::link(dir.File("victim").c_str(), dir.File("hard.wav").c_str()), 0);
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("dangling.wav"));
  for (const char* name : {"soft.wav", "hard.wav", "dangling.wav", "fresh.wav"}) {
    SCOPED_TRACE(name);
    TBinaryFile file;
    ASSERT_TRUE(OpenWriteFile(dir.File(name), file, true, 1));
    // A count of 2 writes "ab" and leaves out the c. The number that follows goes out low byte
    // first, so 0x4443 becomes 0x43, 0x44.
    EXPECT_EQ(WriteChars(file, 2, "abc"), 2);
    EXPECT_EQ(WriteUInt(file, 2, 0x4443), 2);
    // Nothing is at the final name's target until the file is whole.
    EXPECT_EQ(ReadBytes(dir.File("victim")), (Bytes{'o', 'l', 'd'}));
    ASSERT_TRUE(file.Commit());
    // Commit replaces the entry at the name instead of following it: a link becomes a regular
    // file, and the hard link parts from the victim, which keeps "old".
    EXPECT_FALSE(std::filesystem::is_symlink(dir.File(name)));
    EXPECT_EQ(ReadBytes(dir.File(name)), (Bytes{'a', 'b', 0x43, 0x44}));
  }
  EXPECT_EQ(ReadBytes(dir.File("victim")), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
  EXPECT_EQ(FolderEntries(dir.Path()), (std::vector<std::string>{"dangling.wav", "fresh.wav",
                                                                  "hard.wav", "soft.wav",
                                                                  "victim"}));

  // A file closed without being committed leaves nothing, and the old file stays as it was.
  {
    // The inner scope ends the file's life before the checks, so its destructor has done the
    // removal by then.
    TBinaryFile file;
    ASSERT_TRUE(OpenWriteFile(dir.File("victim"), file, true, 1));
    WriteChars(file, -1, "half");
  }
  EXPECT_EQ(ReadBytes(dir.File("victim")), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(FolderEntries(dir.Path()).size(), 5u);

  // A name at the file system's limit still gets its temporary name.
  const std::string longName(255, 'n');
  TBinaryFile file;
  ASSERT_TRUE(OpenWriteFile(dir.File(longName), file, true, 1));
  ASSERT_TRUE(file.Commit());
  EXPECT_TRUE(std::filesystem::exists(dir.File(longName)));
}

// In a staging folder a file is made at its own name, still never through a link or over a file
// standing there, and one that is not committed is removed.
TEST(BinaryFile, StagedOutputIsMadeAtItsNameAndStillNew) {
  ScratchDir dir;
  const std::string staging = dir.Path() + "/";
  WriteBytes(dir.File("taken.part"), Bytes{'o', 'l', 'd'});
  std::filesystem::create_symlink(dir.File("nowhere"), dir.File("link.part"));
  // Registering comes before any file is opened, since it decides how outputs in this folder are
  // made. The same string, with its trailing slash, is used to drop it again.
  AddStagingFolder(staging);
  {
    TBinaryFile file;
    ASSERT_TRUE(OpenWriteFile(dir.File("1.part"), file, true, 1));
    EXPECT_EQ(WriteChars(file, 2, "abc"), 2);
    // Unlike output elsewhere, the file is visible at its own name before Commit.
    EXPECT_TRUE(std::filesystem::exists(dir.File("1.part")));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadBytes(dir.File("1.part")), (Bytes{'a', 'b'}));
    for (const char* name : {"taken.part", "link.part"}) {
      // The same object is used again after a commit and after a failed create. The dangling link
      // counts as existing, so nothing is made at "nowhere".
      ASSERT_FALSE(file.CreateOutput(dir.File(name), std::nullopt)) << name;
      EXPECT_EQ(file.IoError(), EEXIST) << name;
    }
    ASSERT_TRUE(file.CreateOutput(dir.File("2.part"), std::nullopt));
    WriteChars(file, -1, "half");
  }
  // Dropped after the block has closed the files, so the uncommitted 2.part is removed while the
  // folder is still registered.
  DropStagingFolder(staging);
  EXPECT_EQ(ReadBytes(dir.File("taken.part")), (Bytes{'o', 'l', 'd'}));
  EXPECT_FALSE(std::filesystem::exists(dir.File("nowhere")));
  EXPECT_EQ(FolderEntries(dir.Path()),
            (std::vector<std::string>{"1.part", "link.part", "taken.part"}));
}

TEST(BinaryFile, AFailedWriteLeavesNoFileBehind) {
  ScratchDir dir;
  WriteBytes(dir.File("out.wav"), Bytes{'o', 'l', 'd'});
  TBinaryFile file;
  ASSERT_TRUE(OpenWriteFile(dir.File("out.wav"), file, true, 1));
  {
    // Writing 64 bytes exceeds the limit of 16. The limit ends with this scope, so Commit runs
    // without it and must fail because the file remembers the earlier write error.
    FileSizeLimit limit(16);
    const Bytes data(64, 7);
    file.Write(data.data(), data.size());
  }
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(file.IoError(), EFBIG);
  EXPECT_EQ(ReadBytes(dir.File("out.wav")), (Bytes{'o', 'l', 'd'}));
  // The file object is still alive here, so the temporary file has to be gone by the time Commit
  // returns, not just after destruction.
  EXPECT_EQ(FolderEntries(dir.Path()), std::vector<std::string>{"out.wav"});
}

// A run keeps each output folder open: files into one folder walk it once. Between two files the
// folder is replaced: by a link (even to the folder itself, moved away), by a folder others may
// write into, by a new folder. Each change is met as a fresh walk meets it: the link and the open
// folder are refused and nothing goes through them, the new folder takes the file.
TEST(OutputFolderCache, AFolderIsWalkedOnceAndAgainWhenItIsReplaced) {
  namespace fs = std::filesystem;
  ScratchDir dir;
  TOutputScope scope;
  scope.AddRoot(dir.File("out"));
  fs::create_directories(dir.File("out/sub"));
  const std::string unsafe = "a symbolic link or a folder of another user stands on the way";
  auto write = [&](const std::string& name) {
    TBinaryFile file;
    if (!OpenWriteFile(dir.File("out/sub/" + name), file, true, 1))
      return IoErrorText(file.IoError());
    WriteChars(file, -1, name);
    return file.Commit() ? std::string() : IoErrorText(file.IoError());
  };
  {
    TOutputFolderCache folders;
    const uint64_t walks = OutputFolderWalks();
    for (const char* name : {"1", "2", "3"}) EXPECT_EQ(write(name), "") << name;
    EXPECT_EQ(OutputFolderWalks() - walks, 1u);

    fs::rename(dir.File("out/sub"), dir.File("moved"));
    fs::create_directory_symlink(dir.File("moved"), dir.File("out/sub"));
    EXPECT_EQ(write("4"), unsafe);
    fs::remove(dir.File("out/sub"));
    fs::create_directory(dir.File("out/sub"));
    ::chmod(dir.File("out/sub").c_str(), 0777);
    EXPECT_EQ(write("5"), unsafe);
    ::chmod(dir.File("out/sub").c_str(), 0755);
    EXPECT_EQ(write("6"), "");
    EXPECT_EQ(FolderEntries(dir.File("moved")), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(FolderEntries(dir.File("out/sub")), std::vector<std::string>{"6"});
  }
  // Once the run ends, each file walks its folder again.
  EXPECT_EQ(TOutputFolderCache::OfThisThread(), nullptr);
  const uint64_t walks = OutputFolderWalks();
  for (const char* name : {"7", "8"}) EXPECT_EQ(write(name), "") << name;
  EXPECT_EQ(OutputFolderWalks() - walks, 2u);
}
