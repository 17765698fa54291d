// Banks that lie: truncated, counts and sizes at and past their limits, offsets beyond the file,
// name entries out of range, chunk sizes that claim megabytes. Each must load to the stated
// result and extract without reading or writing outside what is there.
#include <filesystem>
#include <functional>

#include "tests/reader/ReaderFixture.h"

namespace {

// Each case builds its bank when its test runs; the bytes go to a scratch file that the reader
// loads from Offset. Loads and Samples are what that load must give, and a case that must fail
// expects no samples.
struct HostileCase {
  const char* Name;
  std::function<Bytes()> Build;
  int64_t Offset;
  bool Loads;
  size_t Samples;
  bool Verbose = true;
};

// Writes the fields as given and checks none of them against rest. The id, six 32-bit fields and
// 32 zero bytes make 60 bytes, so rest begins at file offset 60.
Bytes Fsb5Raw(uint32_t count, uint32_t headerSection, uint32_t nameSection, uint32_t dataSection,
              const Bytes& rest) {
  ByteWriter w;
  w.Text("FSB5").U32(1).U32(count).U32(headerSection).U32(nameSection).U32(dataSection).U32(11);
  w.Zeros(32);
  w.Append(rest);
  return w.Data;
}

const HostileCase kCases[] = {
    // A sample table that cannot fit in the file: said once, no sample is walked.
    {"fsb4 truncated header", [] { return Bytes{'F', 'S', 'B', '4', 2, 0}; }, 0, false, 0},
    {"fsb4 max count tiny file",
     [] {
       ByteWriter w;
       w.Text("FSB4").U32(65535).U32(0xFFFFFF).U32(0x7FFFFFFF).U32(0).U32(0x42).Zeros(24);
       // One 80-byte header stands behind the claim of 65535 samples.
       w.U16(80).Fixed("x", 30).U32(1).U32(0xFFFFFFFF).Zeros(40);
       return w.Data;
     },
     0, false, 0},
    {"fsb4 header size zero repeats one header",
     [] {
       Fsb4BankSpec spec;
       Fsb4SampleSpec s;
       s.Name = "loop";
       s.Data = Bytes(10, 1);
       s.HeaderSize = 0;
       spec.Samples = {s, s, s};
       return BuildFsb4(spec);
     },
     0, true, 3},
    {"fsb4 basic headers past the end",
     [] {
       ByteWriter w;
       w.Text("FSB3").U32(300).U32(100).U32(5).U32(0).U32(0x02);
       w.U16(80).Fixed("2147483647", 30).U32(1).U32(3).Zeros(40);
       return w.Data;
     },
     0, false, 0},
    {"fsb5 truncated after header", [] { return Fsb5Raw(20, 200, 200, 1000, {}); }, 0, false, 0},
    {"fsb5 chunk claims 16 MiB",
     [] {
       ByteWriter rest;
       rest.U32(1 | (8 << 1)).U32(4 << 2);                // chunk bit, rate index 8
       rest.U32(1 | (0xFFFFFF << 1) | (9u << 25));        // type 9, size 16 MiB, more follow
       rest.Zeros(64);
       return Fsb5Raw(3, 24, 0, 64, rest.Data);
     },
     0, true, 3},
    {"fsb5 endless chunk chain",
     [] {
       ByteWriter rest;
       for (int i = 0; i < 4000; ++i) rest.U32(0xFFFFFFFF);
       rest.Zeros(8 * 65535);  // room for the sample words, which the chunk chain runs into
       return Fsb5Raw(65535, 0, 0, 0xFFFFFFFF, rest.Data);
     },
     0, true, 65535},
    {"fsb5 small chunks with wrong sizes",
     [] {
       ByteWriter rest;
       // Each word is 0x02000003: bit 0 says more follow, the size is 1 and the type 1. Stepping
       // over 4 + 1 bytes leaves the next chunk word unaligned.
       for (int i = 0; i < 1000; ++i) rest.U32(0x03 | (0u << 1) | (1u << 25));
       return Fsb5Raw(100, 0, 0, 100, rest.Data);
     },
     0, true, 100},
    {"fsb5 name table past the file",
     [] {
       ByteWriter rest;
       rest.U64(0).U64(0);
       // Name offsets count from the start of the name table: 8 lands on "nm", just behind the two
       // entries and with no terminator before the file ends, while the second points far outside.
       rest.U32(8).U32(0xFFFFFF).Text("nm");
       return Fsb5Raw(2, 16, 0xFFFFFF, 0, rest.Data);
     },
     0, true, 2},
    {"fsb5 many entries into one long name",
     [] {
       ByteWriter rest;
       const uint32_t count = 65535;
       rest.Zeros(8 * count);
       // The entries point at the first seven bytes of one unterminated 1 MiB run, so reading
       // every name to its end would touch about 64 GiB.
       for (uint32_t i = 0; i < count; ++i) rest.U32(4 * count + (i % 7));
       rest.Append(Bytes(1 << 20, 'n'));
       return Fsb5Raw(count, 8 * count, 4 * count + (1 << 20), 0, rest.Data);
     },
     0, true, 65535, false},
    {"fsb5 data offsets going backwards and past the file",
     [] {
       ByteWriter rest;
       // The data offset starts at bit 7, below the frame count at bit 34: it goes from 50 back to
       // 10, then to all ones. The fourth sample sets only bits 32 and 33, the top of the field.
       rest.U64(uint64_t{50} << 7).U64(uint64_t{10} << 7).U64(0xFFFFFFFFFFFFFF80ull);
       rest.U64(uint64_t{3} << 32);
       rest.Zeros(4000);
       return Fsb5Raw(4, 32, 0, 4000, rest.Data);
     },
     0, true, 4},
    {"fsb5 data section of 4 GiB",
     [] {
       ByteWriter rest;
       rest.U64(0).Zeros(100);
       return Fsb5Raw(1, 8, 0, 0xFFFFFFFF, rest.Data);
     },
     0, true, 1},
    {"fsb5 version zero, all limits",
     [] {
       ByteWriter w;
       w.Text("FSB5").U32(0).U32(65535).U32(0xFFFFFF).U32(0xFFFFFF).U32(0xFFFFFFFF).U32(255);
       w.Zeros(36).Zeros(16);
       return w.Data;
     },
     0, false, 0},
    {"bank id at the very end",
     [] {
       Bytes b(100, 0);
       // Nothing follows the id, so no sample is claimed and the load must succeed empty; the
       // six-byte FSB4 case already has a 2 in its count and must fail.
       b.insert(b.end(), {'F', 'S', 'B', '5'});
       return b;
     },
     100, true, 0},
    {"offset past the end", [] { return Bytes{'F', 'S', 'B', '4'}; }, 1000, false, 0},
    {"negative offset", [] { return Bytes{'F', 'S', 'B', '4'}; }, -8, false, 0},
};

}  // namespace

class HostileBankTest : public ReaderTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileBankTest, LoadsAndExtractsSafely) {
  const HostileCase& c = GetParam();
  Reader.Options().VerboseMode = c.Verbose;
  OpenBank(c.Build());
  Reader.SetOffset(c.Offset);
  ASSERT_EQ(Reader.Load(), c.Loads);
  ASSERT_EQ(Reader.Samples().size(), c.Samples);
  const std::string out = Dir.File("out");
  std::filesystem::create_directory(out);
  // Keeps the banks of 65535 samples from extracting every one.
  const size_t limit = std::min<size_t>(Reader.Samples().size(), 300);
  for (size_t i = 0; i < limit; ++i) {
    const TSampleRow s = Reader.Samples()[i];
    const std::string name = Reader.SampleFileName(static_cast<int32_t>(i), true);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(name.find('/'), std::string::npos);
    const std::string path = out + "/" + name;
    // A refused extraction is accepted here; only a file reported as written is measured.
    if (Reader.ExtractSample(static_cast<int32_t>(i), path, true, true)) {
      // Never more than the data the sample claims, a header and a pad byte, and never more
      // than the file could hold.
      const uint64_t size = std::filesystem::file_size(path);
      EXPECT_LE(size, uint64_t{s.DataSize()} + 61);
      EXPECT_LE(s.DataSize(), Reader.FileSize());
      // Removed at once, so output does not pile up and a later sample of the same name meets no
      // earlier file.
      std::filesystem::remove(path);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Banks, HostileBankTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) {
                           std::string name = info.param.Name;
                           for (char& ch : name) {
                             // GoogleTest takes only letters, digits and underscores here, and
                             // names must stay unique, so two cases may not differ in punctuation
                             // alone. The cast matters because isalnum is undefined for negative
                             // values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(ReaderTest, HostileFieldsGiveTheStatedValues) {
  // Chunk of 16 MiB: skipped by seeking, the next sample header reads zero past the end.
  ByteWriter rest;
  rest.U32(1 | (8 << 1)).U32(4 << 2);
  rest.U32((0xFFFFFF << 1) | (9u << 25));
  // Would give 7 frames if the reader took the next header from here. It must instead look at 60 +
  // 8 + 4 + 0xFFFFFF, far past this 80-byte file, and find 0.
  rest.U64(uint64_t{7} << 34);
  OpenBank(Fsb5Raw(2, 20, 0, 0, rest.Data));
  ASSERT_TRUE(Reader.Load());
  EXPECT_EQ(Reader.Samples()[0].HeaderSize(), 12u + 0xFFFFFF);
  EXPECT_EQ(Reader.Samples()[1].HeaderOffset(), 60u + 12 + 0xFFFFFF);
  EXPECT_EQ(Reader.Samples()[1].SampleCount(), 0u);
  EXPECT_EQ(Reader.Samples()[0].SampleCount(), 4u);
}
