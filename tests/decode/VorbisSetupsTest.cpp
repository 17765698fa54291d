// Vorbis setup headers: the packet parser and writer, the assembled low-rate setups that FMOD's
// encoder makes, and the index that finds a setup by its CRC32.
#include "decode/Crc32.h"
#include "decode/Decoder.h"
#include "decode/setups/StockVorbisSetup.h"
#include "decode/setups/VorbisSetupIndex.h"
#include "decode/setups/VorbisSetupPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t CrcOf(const Bytes& b) { return Crc32(b.data(), b.size()); }

struct StockCase {
  uint32_t Channels;
  uint32_t Rate;
  int32_t Quality;
};

TEST(VorbisSetupPacket, StockPacketsParseAndWriteBackBitForBit) {
  const StockCase cases[] = {{1, 8000, 0},    {2, 8000, -10}, {1, 11025, -10}, {2, 16000, -10},
                             {1, 22050, 50},  {2, 24000, 30}, {2, 44100, 40},  {1, 48000, -10},
                             {2, 96000, 100}};
  for (const StockCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Channels) + " ch " + std::to_string(c.Rate) + " Hz q " +
                 std::to_string(c.Quality));
    const auto stock = StockVorbisSetup(c.Channels, c.Rate, c.Quality);
    ASSERT_TRUE(stock);
    std::string error;
    const auto packet =
        ParseVorbisSetup(stock->Packet.data(), stock->Packet.size(), c.Channels, &error);
    ASSERT_TRUE(packet) << error;
    EXPECT_EQ(WriteVorbisSetup(*packet, c.Channels), stock->Packet);
    // One mode where both block sizes agree, a short and a long one otherwise.
    EXPECT_EQ(packet->Modes.size(), stock->BlockSizes[0] == stock->BlockSizes[1] ? 1u : 2u);
    for (const TVorbisMapping& m : packet->Mappings)
      EXPECT_EQ(m.Coupling.size(), c.Channels == 2 ? 1u : 0u);
  }
}

TEST(VorbisSetupPacket, DamagedPacketsAreRejectedWithAReason) {
  const auto stock = StockVorbisSetup(2, 22050, 40);
  ASSERT_TRUE(stock);
  const Bytes good = stock->Packet;

  // Cut short anywhere: never read past the end. Every length at the start and through the
  // floors, residues, mappings and modes at the end; every fifth through the codebooks.
  for (size_t size = 0; size < good.size(); size += size < 64 || size + 256 > good.size() ? 1 : 5) {
    std::string error;
    EXPECT_FALSE(ParseVorbisSetup(good.data(), size, 2, &error)) << size;
    EXPECT_FALSE(error.empty());
  }

  const auto parsed = ParseVorbisSetup(good.data(), good.size(), 2);
  ASSERT_TRUE(parsed);
  struct Case {
    const char* Name;
    Bytes Packet;
    uint32_t Channels;
    const char* Reason;
  };
  const auto changed = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  const auto rewritten = [&](auto change) {
    TVorbisSetupPacket p = *parsed;
    change(p);
    return WriteVorbisSetup(p, 2);
  };
  const Case cases[] = {
      {"identification header type", changed([](Bytes& b) { b[0] = 1; }), 2, "not a setup header"},
      {"codebook sync pattern", changed([](Bytes& b) { b[8] ^= 0xFF; }), 2, "codebook 0: no sync"},
      // The framing bit is the highest set bit of the last byte; zero bits pad it.
      {"framing bit cleared", changed([](Bytes& b) {
         for (int bit = 7; bit >= 0; --bit)
           if (b.back() & (1 << bit)) {
             b.back() = static_cast<uint8_t>(b.back() & ~(1 << bit));
             break;
           }
       }),
       2, "framing bit not set"},
      {"residue names a book beyond the count",
       rewritten([](TVorbisSetupPacket& p) {
         p.Residues[0].ClassBook = static_cast<uint32_t>(p.Codebooks.size());
       }),
       2, "residue 0: book"},
      {"mapping names a floor beyond the count",
       rewritten([](TVorbisSetupPacket& p) { p.Mappings[1].Submaps[0].Floor = 7; }), 2,
       "mapping 1: submap names floor 7"},
      {"residue ends before it begins",
       rewritten([](TVorbisSetupPacket& p) { p.Residues[1].Begin = p.Residues[1].End + 32; }), 2,
       "residue 1: range"},
      {"coupling of a mono stream", good, 1, "mapping 0: coupling"},
      {"no channels", good, 0, "channel count 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_FALSE(ParseVorbisSetup(c.Packet.data(), c.Packet.size(), c.Channels, &error));
    EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
  }
}

// The setups of FMOD's low-rate presets, rebuilt from parts of stock packets: the CRCs seen in real
// banks (and one predicted by the same presets), each at the settings that make it.
struct LowRateCase {
  uint32_t Crc;
  size_t Bytes;
  TVorbisSetupRecipe Recipe;
  std::vector<StockCase> MadeBy;
  std::vector<uint32_t> ResidueEnds;
};

TEST(VorbisSetupIndex, FmodLowRateSetupsAreRebuiltByteForByte) {
  using R = TVorbisSetupRecipe;
  const LowRateCase cases[] = {
      {0x39e4f39a, 2474, R::Blocks256, {{1, 8000, 0}, {1, 8000, 100}, {1, 11000, 50}, {1, 11025, 0}}, {128}},
      {0x9f62e5dd, 2182, R::Blocks256, {{1, 8000, -10}}, {96}},
      {0x6760a9b4, 2182, R::Blocks256, {{1, 8000, -5}, {1, 11000, -1}}, {128}},
      {0x6a5436bf, 3528, R::Blocks256x2048, {{1, 16000, 5}, {1, 22050, 10}, {1, 24000, 49}}, {128, 1024}},
      {0x8d00698d, 4020, R::Blocks256x2048, {{1, 16000, 50}, {1, 22050, 100}, {1, 24000, 70}}, {128, 1024}},
  };
  for (const LowRateCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.Crc);
    const auto entry = FindVorbisSetupIndexEntry(c.Crc);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Channels, 1u);
    EXPECT_EQ(entry->Recipe, c.Recipe);

    ForgetMadeVorbisSetups();
    const uint64_t before = StockVorbisSetupsMade();
    const TVorbisSetupLookupResult found = LookupVorbisSetup(c.Crc);
    ASSERT_EQ(found.Status, TVorbisSetupLookup::Found);
    EXPECT_EQ(StockVorbisSetupsMade(), before) << "the packet comes with the index";
    const TVorbisSetup& setup = *found.Setup;
    EXPECT_EQ(CrcOf(setup.Packet), c.Crc);
    EXPECT_EQ(setup.Packet.size(), c.Bytes);
    const uint32_t longBlock = c.Recipe == R::Blocks256 ? 256 : 2048;
    EXPECT_EQ(setup.BlockSizes[0], 256u);
    EXPECT_EQ(setup.BlockSizes[1], longBlock);
    EXPECT_EQ(entry->BlockSizes[1], longBlock);

    const auto packet = ParseVorbisSetup(setup.Packet.data(), setup.Packet.size(), 1);
    ASSERT_TRUE(packet);
    std::vector<uint32_t> ends;
    for (const TVorbisResidue& r : packet->Residues) ends.push_back(r.End);
    EXPECT_EQ(ends, c.ResidueEnds);

    for (const StockCase& m : c.MadeBy) {
      const auto made = MakeVorbisSetup({m.Channels, m.Rate, m.Quality, c.Recipe});
      ASSERT_TRUE(made) << m.Rate << " Hz q " << m.Quality;
      EXPECT_EQ(made->Crc, c.Crc) << m.Rate << " Hz q " << m.Quality;
    }
  }
}

TEST(VorbisSetupIndex, ACrcNotInTheIndexIsUnsupportedWithoutMakingAnything) {
  const auto stock = StockVorbisSetup(2, 44100, 40);
  ASSERT_TRUE(stock);
  for (const uint32_t crc : {0u, 0xFFFFFFFFu, CrcOf(stock->Packet) ^ 0x5A5A5A5Au}) {
    ASSERT_FALSE(FindVorbisSetupIndexEntry(crc)) << crc;
    const uint64_t before = StockVorbisSetupsMade();
    const TVorbisSetupLookupResult result = LookupVorbisSetup(crc);
    EXPECT_EQ(result.Status, TVorbisSetupLookup::NotInIndex);
    EXPECT_FALSE(result.Setup);
    EXPECT_EQ(StockVorbisSetupsMade(), before) << "nothing is made for a miss";
  }
}

// Stock setups anywhere on the grid are found (under the first settings that make them), each
// equal to what the encoder makes here, and a lookup asks the encoder for nothing.
TEST(VorbisSetupIndex, FindsStockSetupsAcrossTheGrid) {
  const StockCase cases[] = {{1, 8000, 37},  {2, 11000, -10}, {1, 12000, 64}, {2, 16000, 3},
                             {1, 22050, 0},  {2, 24000, 88},  {1, 32000, 12}, {2, 44100, 45},
                             {1, 48000, 99}, {2, 96000, -7}};
  for (const StockCase& c : cases) {
    ForgetMadeVorbisSetups();
    SCOPED_TRACE(std::to_string(c.Channels) + " ch " + std::to_string(c.Rate) + " Hz q " +
                 std::to_string(c.Quality));
    const auto stock = StockVorbisSetup(c.Channels, c.Rate, c.Quality);
    ASSERT_TRUE(stock);
    const uint32_t crc = CrcOf(stock->Packet);
    const auto entry = FindVorbisSetupIndexEntry(crc);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Recipe, TVorbisSetupRecipe::Stock);
    EXPECT_EQ(entry->Channels, c.Channels);
    // The grid runs rate by rate, qualities ascending; the first settings are kept.
    EXPECT_LE(std::make_pair(entry->Rate, int32_t{entry->Quality}),
              std::make_pair(c.Rate, c.Quality));

    const uint64_t before = StockVorbisSetupsMade();
    const TVorbisSetupLookupResult found = LookupVorbisSetup(crc);
    ASSERT_EQ(found.Status, TVorbisSetupLookup::Found);
    EXPECT_EQ(found.Setup->Packet, stock->Packet);
    EXPECT_EQ(found.Setup->BlockSizes[0], stock->BlockSizes[0]);
    EXPECT_EQ(found.Setup->BlockSizes[1], stock->BlockSizes[1]);
    EXPECT_EQ(StockVorbisSetupsMade(), before) << "the packet comes with the index";
  }

  const auto index = VorbisSetupIndex();
  EXPECT_TRUE(std::adjacent_find(index.begin(), index.end(), [](const auto& a, const auto& b) {
                return a.Crc >= b.Crc;
              }) == index.end())
      << "sorted by CRC, each once";
}

// Every packet the index holds joins back to its CRC and parses for its channels.
TEST(VorbisSetupIndex, EveryEntryJoinsToItsCrc) {
  ForgetMadeVorbisSetups();
  for (const TVorbisSetupIndexEntry& e : VorbisSetupIndex()) {
    SCOPED_TRACE(testing::Message() << std::hex << e.Crc);
    const TVorbisSetupLookupResult found = LookupVorbisSetup(e.Crc);
    ASSERT_EQ(found.Status, TVorbisSetupLookup::Found);
    EXPECT_EQ(CrcOf(found.Setup->Packet), e.Crc);
    EXPECT_EQ(found.Setup->BlockSizes[0], e.BlockSizes[0]);
    EXPECT_EQ(found.Setup->BlockSizes[1], e.BlockSizes[1]);
    EXPECT_TRUE(ParseVorbisSetup(found.Setup->Packet.data(), found.Setup->Packet.size(),
                                 e.Channels));
  }
}

// Every assembled setup in the index, mono and stereo, is one libvorbis takes: a decoder opens on
// it with an identification header of its block sizes.
TEST(VorbisSetupIndex, EveryAssembledSetupOpensADecoder) {
  size_t assembled = 0, stereo = 0;
  for (const TVorbisSetupIndexEntry& e : VorbisSetupIndex()) {
    if (e.Recipe == TVorbisSetupRecipe::Stock) continue;
    SCOPED_TRACE(testing::Message() << std::hex << e.Crc);
    ++assembled;
    stereo += e.Channels == 2;
    TSubSound sound;
    sound.Codec = 15;
    sound.Channels = e.Channels;
    sound.Frequency = e.Rate;
    sound.HasVorbisCrc = true;
    sound.VorbisCrc = e.Crc;
    struct : TByteSource {
      size_t ReadAt(uint64_t, void*, size_t) override { return 0; }
    } empty;
    TDecodeStatus status = TDecodeStatus::Damaged;
    EXPECT_TRUE(CreateVorbisDecoder(sound, empty, status));
    EXPECT_EQ(status, TDecodeStatus::Ok);
  }
  EXPECT_GE(assembled, 10u);
  EXPECT_GE(stereo, 5u);
}

// The setup headers met in real games' banks: the index holds each one the encoder settings and
// assemblies reach, with its CRC and size and settings that make it, and keeps reaching them. The few the generator does
// not reach yet are listed; one of them found is fine, any other one missing fails.
TEST(VorbisSetupIndex, ReachesTheSetupsMetInGames) {
  std::ifstream list(HARVANE_GAME_SETUPS);
  if (!list) GTEST_SKIP() << "no list of game setups beside the project";
  const std::set<uint32_t> notReachedYet = {
      0x0f2f7d68, 0x329e91b4, 0x49fd480c, 0x744ca4d0, 0x7913ed7f, 0x828b17a0,  // 5256 bytes
      0xbf3afb7c,
      0x0e05b915, 0x2594af3c, 0x3f0c8399, 0x3ffea827, 0x434d925c, 0x59d5bef9,  // 5824 bytes
      0x682eafcb, 0x68dc8475, 0x7244a8d0, 0x8a34a0e4, 0x90ac8c41, 0xa1a5b6cd,
      0xa72297ff, 0xc77c8bad, 0xf675b121};
  size_t listed = 0, reached = 0;
  ForgetMadeVorbisSetups();
  for (std::string line; std::getline(list, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string crcText;
    size_t bytes = 0;
    ASSERT_TRUE(fields >> crcText >> bytes) << line;
    const auto crc = static_cast<uint32_t>(std::stoul(crcText, nullptr, 16));
    ++listed;
    SCOPED_TRACE(line);
    const TVorbisSetupLookupResult found = LookupVorbisSetup(crc);
    if (notReachedYet.contains(crc) && found.Status == TVorbisSetupLookup::NotInIndex) continue;
    ASSERT_EQ(found.Status, TVorbisSetupLookup::Found) << "no longer reached";
    ++reached;
    EXPECT_EQ(CrcOf(found.Setup->Packet), crc);
    EXPECT_EQ(found.Setup->Packet.size(), bytes);
    // The settings the index names make it again, through libvorbisenc and the assembly.
    const auto made = MakeVorbisSetup(found.Setup->Params);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->Crc, crc);
  }
  EXPECT_EQ(listed, 161u);
  EXPECT_GE(reached, listed - notReachedYet.size());
}

}  // namespace
