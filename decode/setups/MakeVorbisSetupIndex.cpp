// Build-time generator of the Vorbis setup index: makes the setup header of every point of the
// encoder settings grid (stock libvorbisenc and, in the low-rate bands and below quality 0, the
// assembled variants), then of every other rate from 8000 to 96000 Hz whose residue ends differ,
// and writes a C++ source file with one entry per distinct CRC32, sorted by CRC, and the packets
// themselves, their codebooks shared, so that a lookup needs no encoder at run time.
//
// Before writing it checks what the assembled variants rely on: every stock packet parses and is
// written back bit for bit, and its residue ends follow the lowpass rule the variants use to set
// their ends anew. Any failure stops the build.
//
// Usage: make_vorbis_setup_index OUTPUT.cpp
#include "decode/setups/StockVorbisSetup.h"
#include "decode/setups/VorbisSetupAssembly.h"
#include "decode/setups/VorbisSetupPacket.h"
#include "format/FsbLayout.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

// 1 and 2 channels; the FSB5 rate table's rates and 12000 Hz; every hundredth of quality.
constexpr uint32_t kChannels[] = {1, 2};
// The rates of the FSB5 rate index (banks name other rates in a rate chunk), and 12000 Hz.
std::vector<uint32_t> IndexedRates() {
  std::vector<uint32_t> rates(std::begin(fsb5::kRates), std::end(fsb5::kRates));
  rates.push_back(12000);
  std::sort(rates.begin(), rates.end());
  rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
  return rates;
}
// The rates over which libvorbisenc keeps one template, up to 96 kHz (the generator checks that
// each band's last rate gives the variant its first rate's packet gives).
struct TRateBand {
  uint32_t First, Last;
};
constexpr TRateBand kTemplateBands[] = {{8000, 8999},   {9000, 14999},  {15000, 18999},
                                        {19000, 25999}, {26000, 39999}, {40000, 50000},
                                        {50001, 96000}};
constexpr int32_t kMinQuality = -10;
constexpr int32_t kMaxQuality = 100;

const char* RecipeName(TVorbisSetupRecipe recipe) {
  switch (recipe) {
    case TVorbisSetupRecipe::Stock: return "Stock";
    case TVorbisSetupRecipe::Blocks256: return "Blocks256";
    case TVorbisSetupRecipe::Blocks256x2048: return "Blocks256x2048";
    case TVorbisSetupRecipe::LowQualityBlocks256x2048: return "LowQualityBlocks256x2048";
  }
  return "?";
}

std::string Describe(const TVorbisSetupParams& p) {
  return std::to_string(p.Channels) + " ch " + std::to_string(p.Rate) + " Hz q " +
         std::to_string(p.Quality) + "/100 " + RecipeName(p.Recipe);
}

// Parses a stock packet, writes it back and checks its residue ends against the lowpass rule.
bool CheckStock(const TStockVorbisSetup& stock, uint32_t channels, uint32_t rate,
                std::string& problem) {
  auto packet = ParseVorbisSetup(stock.Packet.data(), stock.Packet.size(), channels, &problem);
  if (!packet) return false;
  if (WriteVorbisSetup(*packet, channels) != stock.Packet) {
    problem = "written back, the packet differs";
    return false;
  }
  for (const TVorbisMode& mode : packet->Modes) {
    const TVorbisMapping& mapping = packet->Mappings[mode.Mapping];
    for (const TVorbisSubmap& submap : mapping.Submaps) {
      const TVorbisResidue& r = packet->Residues[submap.Residue];
      const uint32_t coded = r.Type == 2 ? channels : 1;
      const uint32_t half = stock.BlockSizes[mode.BlockFlag ? 1 : 0] / 2;
      const uint32_t expected =
          VorbisResidueEnd(stock.LowpassKhz, rate, half, coded, r.PartitionSize);
      if (r.End != expected) {
        problem = "residue end " + std::to_string(r.End) + ", the lowpass rule gives " +
                  std::to_string(expected);
        return false;
      }
    }
  }
  return true;
}

// Appends bytes as a C array definition, sixteen to a line.
void AppendArray(std::string& text, const char* declaration, const std::vector<uint8_t>& bytes) {
  text += declaration;
  text += " = {";
  char item[16];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(item, sizeof item, "%s0x%02x,", i % 16 ? " " : "\n    ", bytes[i]);
    text += item;
  }
  text += bytes.empty() ? "0};\n" : "\n};\n";
}

// The packets of the index, by entry: codebooks by number in a pool holding each distinct one
// once (the grid's packets share most of theirs), and the bits after them. Each packet is joined
// again from its parts here and must come back bit for bit.
bool AppendPackets(const std::map<uint32_t, TVorbisSetup>& index, std::string& text,
                   std::string& problem) {
  std::map<std::pair<std::vector<uint8_t>, size_t>, uint16_t> numbers;
  std::vector<uint8_t> poolBits;
  std::vector<std::pair<size_t, size_t>> pool;  // offset, bits
  std::vector<uint16_t> bookNumbers;
  std::vector<uint8_t> restBits;
  std::string parts;
  char line[160];
  for (const auto& [crc, setup] : index) {
    const auto parsed = ParseVorbisSetup(setup.Packet.data(), setup.Packet.size(),
                                         setup.Params.Channels, &problem);
    if (!parsed) return false;
    std::vector<TVorbisBitsView> books;
    const size_t firstBook = bookNumbers.size();
    for (const TVorbisCodebook& book : parsed->Codebooks) {
      auto [at, added] = numbers.emplace(std::make_pair(book.Bits, book.BitCount),
                                         static_cast<uint16_t>(pool.size()));
      if (added) {
        if (pool.size() > 0xFFFF) {
          problem = "more than 65,536 distinct codebooks";
          return false;
        }
        pool.emplace_back(poolBits.size(), book.BitCount);
        poolBits.insert(poolBits.end(), book.Bits.begin(), book.Bits.end());
      }
      bookNumbers.push_back(at->second);
      books.push_back({book.Bits.data(), book.BitCount});
    }
    size_t restCount = 0;
    const std::vector<uint8_t> rest = VorbisSetupBitsAfterCodebooks(setup.Packet, *parsed,
                                                                   restCount);
    if (JoinVorbisSetup(books, {rest.data(), restCount}) != setup.Packet) {
      std::snprintf(line, sizeof line, "setup %08x: joined from its parts, the packet differs",
                    crc);
      problem = line;
      return false;
    }
    std::snprintf(line, sizeof line, "    {%zu, %zu, %zu, %zu},\n", firstBook, books.size(),
                  restBits.size(), restCount);
    parts += line;
    restBits.insert(restBits.end(), rest.begin(), rest.end());
  }
  text += "// The packets: distinct codebooks, the codebooks of each entry, the bits after them.\n";
  AppendArray(text, "extern const uint8_t kVorbisSetupCodebookBits[]", poolBits);
  text += "extern const TVorbisSetupPoolBook kVorbisSetupPoolBooks[] = {\n";
  for (const auto& [offset, bits] : pool) {
    std::snprintf(line, sizeof line, "    {%zu, %zu},\n", offset, bits);
    text += line;
  }
  text += "};\nextern const size_t kVorbisSetupPoolBookCount = " + std::to_string(pool.size()) +
          ";\nextern const uint16_t kVorbisSetupBookNumbers[] = {";
  for (size_t i = 0; i < bookNumbers.size(); ++i) {
    std::snprintf(line, sizeof line, "%s%u,", i % 16 ? " " : "\n    ", bookNumbers[i]);
    text += line;
  }
  text += "\n};\n";
  AppendArray(text, "extern const uint8_t kVorbisSetupRestBits[]", restBits);
  text += "extern const TVorbisSetupPacketParts kVorbisSetupPacketParts[] = {\n" + parts + "};\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::vector<uint8_t>> carriers;
  for (size_t set = 0; set < kVorbisFloorSetCount; ++set) {
    std::string problem;
    auto carrier = MakeVorbisFloorCarrier(static_cast<TVorbisFloorSet>(set), &problem);
    if (!carrier || !ParseVorbisSetup(carrier->data(), carrier->size(), 1, &problem)) {
      std::fprintf(stderr, "floor set %zu: %s\n", set, problem.c_str());
      return 1;
    }
    carriers.push_back(std::move(*carrier));
  }

  std::map<uint32_t, TVorbisSetup> index;  // the first settings that make each CRC
  size_t made = 0;
  const auto keep = [&](TVorbisSetup setup) {
    ++made;
    index.emplace(setup.Crc, std::move(setup));
  };

  for (const uint32_t channels : kChannels)
    for (const uint32_t rate : IndexedRates())
      for (int32_t quality = kMinQuality; quality <= kMaxQuality; ++quality) {
        const TVorbisSetupParams stockParams{channels, rate, quality, TVorbisSetupRecipe::Stock};
        const auto stock = StockVorbisSetup(channels, rate, quality);
        if (!stock) {
          std::fprintf(stderr, "libvorbisenc rejects %s\n", Describe(stockParams).c_str());
          return 1;
        }
        std::string problem;
        if (!CheckStock(*stock, channels, rate, problem)) {
          std::fprintf(stderr, "stock setup of %s: %s\n", Describe(stockParams).c_str(),
                       problem.c_str());
          return 1;
        }
        auto setup = MakeVorbisSetupFrom(stockParams, *stock, {}, &problem);
        if (!setup) {
          std::fprintf(stderr, "%s: %s\n", Describe(stockParams).c_str(), problem.c_str());
          return 1;
        }
        keep(std::move(*setup));

        const TVorbisSetupRecipe recipe = VorbisVariantRecipe(rate, quality);
        if (recipe == TVorbisSetupRecipe::Stock) continue;
        // In the 16 kHz band the lowest qualities keep libvorbisenc's 1024/1024 blocks: nothing
        // to rebuild there.
        if (recipe == TVorbisSetupRecipe::Blocks256x2048 && stock->BlockSizes[0] != 512) continue;
        const TVorbisSetupParams variantParams{channels, rate, quality, recipe};
        const auto& carrier = carriers[static_cast<size_t>(VorbisFloorSetFor(variantParams))];
        auto variant = MakeVorbisSetupFrom(variantParams, *stock, carrier, &problem);
        if (!variant) {
          std::fprintf(stderr, "%s: %s\n", Describe(variantParams).c_str(), problem.c_str());
          return 1;
        }
        if (!ParseVorbisSetup(variant->Packet.data(), variant->Packet.size(), channels,
                              &problem)) {
          std::fprintf(stderr, "%s does not parse back: %s\n", Describe(variantParams).c_str(),
                       problem.c_str());
          return 1;
        }
        keep(std::move(*variant));
      }

  // Every rate of each band, stock and variant: within one libvorbisenc template a setup
  // changes with the rate only through its residue ends, so a setup is made again only for a
  // rate whose ends differ from the previous rate's.
  for (const uint32_t channels : kChannels)
    for (int32_t quality = kMinQuality; quality <= kMaxQuality; ++quality)
      for (const TRateBand& band : kTemplateBands) {
        const TVorbisSetupParams first{channels, band.First, quality, TVorbisSetupRecipe::Stock};
        const auto stock = StockVorbisSetup(channels, band.First, quality);
        const auto last = StockVorbisSetup(channels, band.Last, quality);
        std::string problem;
        if (!stock || !last) {
          std::fprintf(stderr, "libvorbisenc rejects %s\n", Describe(first).c_str());
          return 1;
        }
        const auto base = ParseVorbisSetup(stock->Packet.data(), stock->Packet.size(), channels,
                                           &problem);
        if (!base) {
          std::fprintf(stderr, "%s: %s\n", Describe(first).c_str(), problem.c_str());
          return 1;
        }
        const auto endsAt = [&](uint32_t rate, const uint32_t blocks[2]) {
          return VorbisResidueEnds(*base, blocks, channels, rate, stock->LowpassKhz, &problem);
        };
        // The first rate's stock packet with another rate's ends: libvorbisenc's packet for that
        // rate. Checked against libvorbisenc at the band's last rate and at every 16th rate
        // whose ends change.
        const auto stockAt = [&](uint32_t rate) -> std::optional<TStockVorbisSetup> {
          const auto ends = endsAt(rate, stock->BlockSizes);
          if (!ends) return std::nullopt;
          TVorbisSetupPacket moved = *base;
          for (size_t r = 0; r < moved.Residues.size(); ++r) moved.Residues[r].End = (*ends)[r];
          TStockVorbisSetup made = *stock;
          made.Packet = WriteVorbisSetup(moved, channels);
          return made;
        };
        const auto sameAsEncoder = [&](uint32_t rate, const TStockVorbisSetup& made) {
          const auto own = rate == band.Last ? last : StockVorbisSetup(channels, rate, quality);
          if (own && own->Packet == made.Packet) return true;
          std::fprintf(stderr, "%s: libvorbisenc changes its template inside %u - %u Hz (at %u Hz)\n",
                       Describe(first).c_str(), band.First, band.Last, rate);
          return false;
        };
        {
          const auto atLast = stockAt(band.Last);
          if (!atLast || !sameAsEncoder(band.Last, *atLast)) return 1;
        }
        std::vector<uint32_t> previous;
        size_t changes = 0;
        for (uint32_t rate = band.First; rate <= band.Last; ++rate) {
          const auto ends = endsAt(rate, stock->BlockSizes);
          if (!ends) {
            std::fprintf(stderr, "%s: %s\n", Describe(first).c_str(), problem.c_str());
            return 1;
          }
          if (*ends == previous) continue;
          previous = *ends;
          const TVorbisSetupParams params{channels, rate, quality, TVorbisSetupRecipe::Stock};
          const auto made = stockAt(rate);
          if (!made || (changes++ % 16 == 0 && !sameAsEncoder(rate, *made))) return 1;
          auto setup = MakeVorbisSetupFrom(params, *made, {}, &problem);
          if (!setup) {
            std::fprintf(stderr, "%s: %s\n", Describe(params).c_str(), problem.c_str());
            return 1;
          }
          keep(std::move(*setup));
        }

        const TVorbisSetupRecipe recipe = VorbisVariantRecipe(band.First, quality);
        if (recipe == TVorbisSetupRecipe::Stock) continue;
        if (recipe == TVorbisSetupRecipe::Blocks256x2048 && stock->BlockSizes[0] != 512) continue;
        const auto& carrier = carriers[static_cast<size_t>(VorbisFloorSetFor({channels, band.First, quality, recipe}))];
        const auto variantAt = [&](uint32_t rate, const TStockVorbisSetup& from) {
          return MakeVorbisSetupFrom({channels, rate, quality, recipe}, from, carrier, &problem);
        };
        // The band is one template: the last rate's own packet gives the same variant.
        const auto own = variantAt(band.Last, *last);
        const auto shared = variantAt(band.Last, *stock);
        if (!own || !shared || own->Packet != shared->Packet) {
          std::fprintf(stderr, "%s: libvorbisenc changes its template inside %u - %u Hz\n",
                       Describe(first).c_str(), band.First, band.Last);
          return 1;
        }
        const uint32_t variantBlocks[2] = {256,
                                           recipe == TVorbisSetupRecipe::Blocks256 ? 256u : 2048u};
        previous.clear();
        for (uint32_t rate = band.First; rate <= band.Last; ++rate) {
          const auto ends = endsAt(rate, variantBlocks);
          if (!ends) {
            std::fprintf(stderr, "%s: %s\n", Describe(first).c_str(), problem.c_str());
            return 1;
          }
          if (*ends == previous) continue;
          previous = *ends;
          auto variant = variantAt(rate, *stock);
          if (!variant) {
            std::fprintf(stderr, "%s at %u Hz: %s\n", Describe(first).c_str(), rate,
                         problem.c_str());
            return 1;
          }
          keep(std::move(*variant));
        }
      }

  std::string text =
      "// Generated at build time by make_vorbis_setup_index from libvorbisenc; do not edit.\n"
      "// CRC32 of the setup header, channels, rate, quality (hundredths), recipe, block sizes.\n"
      "#include \"decode/setups/VorbisSetupIndex.h\"\n"
      "#include \"decode/setups/internal/VorbisSetupIndexData.h\"\n\n"
      "extern const TVorbisSetupIndexEntry kVorbisSetupIndexEntries[] = {\n";
  char line[160];
  for (const auto& [crc, s] : index) {
    std::snprintf(line, sizeof line, "    {0x%08xu, %u, %u, %d, TVorbisSetupRecipe::%s, {%u, %u}},\n",
                  crc, s.Params.Channels, s.Params.Rate, s.Params.Quality,
                  RecipeName(s.Params.Recipe), s.BlockSizes[0], s.BlockSizes[1]);
    text += line;
  }
  text += "};\nextern const size_t kVorbisSetupIndexEntryCount = " + std::to_string(index.size()) +
          ";\n\n";
  std::string problem;
  if (!AppendPackets(index, text, problem)) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    return 1;
  }

  const std::string output = argv[1];
  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush()) {
      std::fprintf(stderr, "cannot write %s\n", temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::fprintf(stderr, "cannot rename %s to %s\n", temporary.c_str(), output.c_str());
    return 1;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("Vorbis setup index: %zu setups made, %zu distinct, %.1f s\n", made, index.size(),
              seconds);
  return 0;
}
