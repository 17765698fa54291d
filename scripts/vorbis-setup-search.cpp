// Looks for encoder settings that make given Vorbis setup headers: runs libvorbisenc (and the
// variants with other block sizes) over a range of settings and prints each listed CRC32 the
// first time a setting makes it. A tool for finding new settings for the setup index, not part
// of the build.
//
// Build from the work tree (one command line):
//   g++ -std=c++20 -O2 -I. -o /tmp/vorbis-setup-search scripts/vorbis-setup-search.cpp
//     decode/setups/{VorbisBits,VorbisSetupPacket,StockVorbisSetup,VorbisSetupAssembly}.cpp
//     -lvorbisenc -lvorbis -logg -lz
// Usage:
//   vorbis-setup-search LIST.tsv CH_FIRST CH_LAST RATE_FIRST RATE_LAST RATE_STEP Q_FIRST Q_LAST
//   vorbis-setup-search LIST.tsv parts RATE_FIRST RATE_LAST
// LIST.tsv holds a CRC32 in hex and the packet size on each line ('#' starts a comment line);
// qualities are in hundredths. Each setting is tried as libvorbisenc makes it, uncoupled, and as
// the variant of its rate and quality where there is one.
//
// The parts mode tries multichannel setups put together from a stereo and a mono packet: the
// coupled pairs in one submap coded by the stereo packet's residues (type 2), the other channels
// in a second submap coded by the mono packet's residues (one per mode, or one for both), the
// floors of either packet (and, if asked, the LFE floor of libvorbisenc's 5.1 template for the
// second submap), either residue's books first. It first computes the size of every combination
// of template bands, quality steps, channel counts, pairs and layouts, and only for a listed size
// tries CRCs: the residue ends of every rate from RATE_FIRST to RATE_LAST and of every hundredth
// of the stereo quality step.
#include "decode/setups/StockVorbisSetup.h"
#include "decode/setups/VorbisSetupAssembly.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace {

// The setup header libvorbisenc writes with coupling off; nothing when it refuses.
std::optional<std::vector<uint8_t>> Uncoupled(uint32_t channels, uint32_t rate, int32_t quality) {
  std::optional<std::vector<uint8_t>> packet;
  vorbis_info info;
  vorbis_info_init(&info);
  int coupling = 0;
  if (vorbis_encode_setup_vbr(&info, channels, rate, quality / 100.0f) == 0 &&
      vorbis_encode_ctl(&info, OV_ECTL_COUPLING_SET, &coupling) == 0 &&
      vorbis_encode_setup_init(&info) == 0) {
    vorbis_dsp_state dsp;
    if (vorbis_analysis_init(&dsp, &info) == 0) {
      vorbis_comment comment;
      vorbis_comment_init(&comment);
      ogg_packet id, comments, setup;
      if (vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &setup) == 0)
        packet.emplace(setup.packet, setup.packet + setup.bytes);
      vorbis_comment_clear(&comment);
      vorbis_dsp_clear(&dsp);
    }
  }
  vorbis_info_clear(&info);
  return packet;
}

// The listed setups: CRC, size.
std::map<uint32_t, size_t> ReadList(const char* path) {
  std::map<uint32_t, size_t> listed;
  std::ifstream list(path);
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string crc;
    size_t size = 0;
    if (line.empty() || line[0] == '#' || !(fields >> crc >> size)) continue;
    listed[static_cast<uint32_t>(std::stoul(crc, nullptr, 16))] = size;
  }
  return listed;
}

// A stock packet taken apart, with what it was made with.
struct TParsedStock {
  TVorbisSetupPacket Packet;
  uint32_t BlockSizes[2] = {};
};

std::optional<TParsedStock> ParsedStock(uint32_t channels, uint32_t rate, int32_t quality) {
  const auto stock = StockVorbisSetup(channels, rate, quality);
  if (!stock) return std::nullopt;
  auto packet = ParseVorbisSetup(stock->Packet.data(), stock->Packet.size(), channels);
  if (!packet) return std::nullopt;
  return TParsedStock{std::move(*packet), {stock->BlockSizes[0], stock->BlockSizes[1]}};
}

struct TPart {
  const TVorbisSetupPacket* Source;
  uint32_t Index;
};

// A packet of the given floors and residues (their books numbered anew in that order, each once)
// with the given mappings and modes.
TVorbisSetupPacket Put(const std::vector<TPart>& floors, const std::vector<TPart>& residues,
                       std::vector<TVorbisMapping> mappings, std::vector<TVorbisMode> modes) {
  TVorbisSetupPacket out;
  out.Times = {0};
  std::map<std::pair<std::vector<uint8_t>, size_t>, uint32_t> numbers;
  const auto add = [&](const TVorbisCodebook& book) {
    const auto [at, added] = numbers.emplace(std::make_pair(book.Bits, book.BitCount),
                                             static_cast<uint32_t>(out.Codebooks.size()));
    if (added) out.Codebooks.push_back(book);
    return at->second;
  };
  for (const auto& [source, index] : floors) {
    TVorbisFloor floor = source->Floors[index];
    std::map<uint32_t, uint32_t> renumber;
    for (const uint32_t book : floor.ReferencedBooks())
      renumber[book] = add(source->Codebooks[book]);
    for (uint32_t& b : floor.Books) b = renumber[b];
    for (TVorbisFloorClass& c : floor.Classes) {
      if (c.SubclassBits)
        c.MasterBook = static_cast<int32_t>(renumber[static_cast<uint32_t>(c.MasterBook)]);
      for (int32_t& b : c.SubBooks)
        if (b >= 0) b = static_cast<int32_t>(renumber[static_cast<uint32_t>(b)]);
    }
    out.Floors.push_back(std::move(floor));
  }
  for (const auto& [source, index] : residues) {
    TVorbisResidue residue = source->Residues[index];
    residue.ClassBook = add(source->Codebooks[residue.ClassBook]);
    for (uint32_t& b : residue.BookList) b = add(source->Codebooks[b]);
    out.Residues.push_back(std::move(residue));
  }
  out.Mappings = std::move(mappings);
  out.Modes = std::move(modes);
  return out;
}

// Channels of a layout: the coupled pairs and which channels go to the second submap.
struct TLayout {
  const char* Name;
  std::vector<TVorbisCoupling> Pairs;
  std::vector<uint32_t> Mux;
};

std::vector<TLayout> Layouts(uint32_t channels, uint32_t pairs) {
  std::vector<TLayout> layouts(1);
  layouts[0].Name = "pairs first";
  for (uint32_t p = 0; p < pairs; ++p) layouts[0].Pairs.push_back({2 * p, 2 * p + 1});
  for (uint32_t c = 0; c < channels; ++c) layouts[0].Mux.push_back(c < 2 * pairs ? 0 : 1);
  // Vorbis channel order: L C R (Ls Rs) LFE, the centre and LFE uncoupled.
  if (channels == 3 && pairs == 1) layouts.push_back({"L C R", {{0, 2}}, {0, 1, 0}});
  if (channels == 5 && pairs == 2) layouts.push_back({"5.0", {{0, 2}, {3, 4}}, {0, 1, 0, 0, 0}});
  if (channels == 6 && pairs == 2)
    layouts.push_back({"5.1", {{0, 2}, {3, 4}}, {0, 1, 0, 0, 0, 1}});
  if (channels == 8 && pairs == 3)
    layouts.push_back({"7.1", {{0, 2}, {3, 4}, {5, 6}}, {0, 1, 0, 0, 0, 0, 0, 1}});
  return layouts;
}

// How a multichannel packet is put together from a stereo packet A and a mono packet B.
struct TShape {
  bool FloorsOfMono = false;    // the floors of B, not A
  bool LfeFloor = false;        // the second submap has the 5.1 template's LFE floor
  bool SharedMono = false;      // B's long-block residue serves both modes (as libvorbisenc's
                                // 5.1 template does for its LFE); its end is the long block's
  bool MonoBooksFirst = false;  // B's residue books ahead of A's
  uint32_t Channels = 0;
  TLayout Layout;

  std::string Describe() const {
    return std::to_string(Channels) + " ch (" + Layout.Name + ", " +
           std::to_string(Layout.Pairs.size()) + " pairs)" + (FloorsOfMono ? ", mono floors" : "") +
           (LfeFloor ? ", LFE floor" : "") + (SharedMono ? ", one mono residue" : "") +
           (MonoBooksFirst ? ", mono books first" : "");
  }
};

// The packet of a shape: the residues are A's then B's, in the stream and in the mappings.
std::optional<TVorbisSetupPacket> PutShape(const TShape& shape, const TVorbisSetupPacket& A,
                                           const TVorbisSetupPacket& B,
                                           const TVorbisSetupPacket& surround, bool shared) {
  const TVorbisSetupPacket& F = shape.FloorsOfMono ? B : A;
  if (F.Floors.size() != A.Modes.size()) return std::nullopt;
  std::vector<TPart> floors;
  for (uint32_t i = 0; i < F.Floors.size(); ++i) floors.push_back({&F, i});
  if (shape.LfeFloor) floors.push_back({&surround, 2});
  const auto nA = static_cast<uint32_t>(A.Residues.size());
  const auto nB = static_cast<uint32_t>(B.Residues.size());
  std::vector<TPart> residues;
  if (shape.MonoBooksFirst)
    for (uint32_t i = shared ? nB - 1 : 0; i < nB; ++i) residues.push_back({&B, i});
  for (uint32_t i = 0; i < nA; ++i) residues.push_back({&A, i});
  if (!shape.MonoBooksFirst)
    for (uint32_t i = shared ? nB - 1 : 0; i < nB; ++i) residues.push_back({&B, i});
  std::vector<TVorbisMapping> mappings;
  for (uint32_t m = 0; m < A.Modes.size(); ++m) {
    TVorbisMapping mapping;
    const uint32_t second = shape.LfeFloor ? static_cast<uint32_t>(F.Floors.size()) : m;
    mapping.Submaps = {{0, m, m}, {0, second, shared ? nA : nA + m}};
    mapping.Coupling = shape.Layout.Pairs;
    mapping.Mux = shape.Layout.Mux;
    mappings.push_back(std::move(mapping));
  }
  TVorbisSetupPacket packet = Put(floors, residues, mappings, A.Modes);
  // The books stay in the order they were put; the residues go back to A's then B's.
  if (shape.MonoBooksFirst)
    std::rotate(packet.Residues.begin(), packet.Residues.end() - nA, packet.Residues.end());
  return packet;
}

// The shapes tried: every layout of 3 to 8 channels with every option.
std::vector<TShape> Shapes() {
  std::vector<TShape> shapes;
  for (uint32_t channels = 3; channels <= 8; ++channels)
    for (uint32_t pairs = 1; 2 * pairs < channels; ++pairs)
      for (const TLayout& layout : Layouts(channels, pairs))
        for (int options = 0; options < 16; ++options)
          shapes.push_back({(options & 1) != 0, (options & 2) != 0, (options & 4) != 0,
                            (options & 8) != 0, channels, layout});
  return shapes;
}

// The parts mode (see the top of the file).
int SearchParts(const std::map<uint32_t, size_t>& listed, uint32_t rateFirst, uint32_t rateLast) {
  std::set<size_t> sizes;
  for (const auto& [crc, size] : listed) sizes.insert(size);
  // One rate of each libvorbisenc template band.
  constexpr uint32_t kBands[] = {48000, 32000, 22050, 16000, 11025, 8000};
  std::map<std::tuple<uint32_t, uint32_t, int32_t>, std::optional<TParsedStock>> made;
  const auto stock = [&](uint32_t channels, uint32_t rate, int32_t step) -> const TParsedStock* {
    auto [at, added] = made.try_emplace({channels, rate, step});
    if (added) at->second = ParsedStock(channels, rate, step * 10);
    return at->second ? &*at->second : nullptr;
  };
  const TParsedStock* surround = stock(6, 48000, 0);
  if (!surround || surround->Packet.Floors.size() != 3) {
    std::fprintf(stderr, "libvorbisenc's 5.1 setup has no LFE floor\n");
    return 1;
  }
  const std::vector<TShape> shapes = Shapes();
  size_t sizeMatches = 0, tried = 0;
  std::set<uint32_t> found;
  for (const uint32_t coupledRate : kBands)
    for (const uint32_t monoRate : kBands)
      for (int32_t a = -1; a <= 10; ++a)
        for (int32_t b = -1; b <= 10; ++b) {
          const TParsedStock* coupled = stock(2, coupledRate, a);
          const TParsedStock* mono = stock(1, monoRate, b);
          if (!coupled || !mono) continue;
          const auto& A = coupled->Packet;
          const auto& B = mono->Packet;
          if (A.Modes.size() != B.Modes.size() || A.Residues.size() != A.Modes.size() ||
              B.Residues.size() != B.Modes.size())
            continue;
          for (const TShape& shape : shapes) {
            auto packet = PutShape(shape, A, B, surround->Packet, shape.SharedMono);
            if (!packet || !sizes.contains(WriteVorbisSetup(*packet, shape.Channels).size()))
              continue;
            ++sizeMatches;
            const std::string how = shape.Describe() + ", stereo " + std::to_string(coupledRate) +
                                    " Hz step " + std::to_string(a) + " + mono " +
                                    std::to_string(monoRate) + " Hz step " + std::to_string(b);
            std::printf("size match: %s\n", how.c_str());
            // Residue ends are worked out on the packet with a mono residue per mode.
            const auto unshared = PutShape(shape, A, B, surround->Packet, false);
            const auto nA = A.Residues.size();
            // The ends of every rate and quality hundredth of the stereo step.
            for (int32_t q = std::max(-10, a * 10); q < a * 10 + 10; ++q) {
              const auto low = StockVorbisSetup(2, coupledRate, q);
              if (!low) continue;
              std::vector<uint32_t> previous;
              for (uint32_t rate = rateFirst; rate <= rateLast; ++rate) {
                auto ends = VorbisResidueEnds(*unshared, coupled->BlockSizes, shape.Channels, rate,
                                              low->LowpassKhz, nullptr);
                if (!ends || *ends == previous) continue;
                previous = *ends;
                if (shape.SharedMono) ends->erase(ends->begin() + nA, ends->end() - 1);
                for (size_t r = 0; r < ends->size(); ++r) packet->Residues[r].End = (*ends)[r];
                const auto bytes = WriteVorbisSetup(*packet, shape.Channels);
                ++tried;
                const auto crc = static_cast<uint32_t>(crc32(0, bytes.data(), bytes.size()));
                if (listed.contains(crc) && found.insert(crc).second)
                  std::printf("%08x\t%zu\t%s, %u Hz q %d\n", crc, bytes.size(), how.c_str(), rate,
                              q);
              }
            }
          }
        }
  std::printf("%zu size matches, %zu packets tried, %zu listed setups found\n", sizeMatches, tried,
              found.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[2]) == "parts") {
    return SearchParts(ReadList(argv[1]), static_cast<uint32_t>(std::atol(argv[3])),
                       static_cast<uint32_t>(std::atol(argv[4])));
  }
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s LIST.tsv CH_FIRST CH_LAST RATE_FIRST RATE_LAST RATE_STEP "
                         "Q_FIRST Q_LAST\n", argv[0]);
    return 2;
  }
  const std::map<uint32_t, size_t> listed = ReadList(argv[1]);
  const auto number = [&](int i) { return std::atol(argv[i]); };
  std::map<uint32_t, std::string> found;
  const auto check = [&](const std::vector<uint8_t>& packet, const std::string& how) {
    const auto crc = static_cast<uint32_t>(crc32(0, packet.data(), packet.size()));
    if (!listed.contains(crc) || !found.emplace(crc, how).second) return;
    std::printf("%08x\t%zu\t%s\n", crc, packet.size(), how.c_str());
  };
  for (long ch = number(2); ch <= number(3); ++ch)
    for (long rate = number(4); rate <= number(5); rate += std::max(1L, number(6)))
      for (long q = number(7); q <= number(8); ++q) {
        const auto c = static_cast<uint32_t>(ch);
        const auto r = static_cast<uint32_t>(rate);
        const auto quality = static_cast<int32_t>(q);
        const std::string at = std::to_string(ch) + " ch " + std::to_string(rate) + " Hz q " +
                               std::to_string(q);
        if (const auto stock = StockVorbisSetup(c, r, quality)) check(stock->Packet, at);
        if (ch > 1)
          if (const auto packet = Uncoupled(c, r, quality)) check(*packet, at + " uncoupled");
        const TVorbisSetupRecipe recipe = VorbisVariantRecipe(r, quality);
        if (ch <= 2 && recipe != TVorbisSetupRecipe::Stock)
          if (const auto variant = MakeVorbisSetup({c, r, quality, recipe}))
            check(variant->Packet, at + " variant " + std::to_string(static_cast<int>(recipe)));
      }
  std::printf("%zu of %zu listed setups found\n", found.size(), listed.size());
  return 0;
}
