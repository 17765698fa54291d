// Making stock and assembled setup headers.
#include "decode/setups/VorbisSetupAssembly.h"

#include "decode/setups/StockVorbisSetup.h"

#include <zlib.h>

#include <algorithm>
#include <map>

namespace {

// Builds a Vorbis setup header for given encoder settings, either as the stock packet unchanged or
// as a stock packet rebuilt with other floors and block sizes. MakeVorbisSetup checks the
// settings, has MakeVorbisFloorCarrier pack the replacement floors for a variant, gets the stock
// setup and passes both to MakeVorbisSetupFrom. That parses them, checks that the stock packet has
// the expected shape, and calls AssembleVorbisSetup, which renumbers the codebooks and takes new
// residue ends from VorbisResidueEnds. No state is kept between calls, and failures come back as
// an empty optional with a sentence in error.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// A floor of a stock 44100 Hz mono packet: floor number within that packet at a quality.
struct TFloorTemplate {
  const char* Name;
  uint32_t Floor;       // 0 short block, 1 long block
  uint32_t RangeBits;   // log2 of the floor's resolution
  size_t Posts;         // X values besides the two ends
};
// libvorbisenc's 44100 Hz presets use 128x4 for short blocks below quality 0.2, 128x7 up to 0.39,
// 128x11 from 0.4 to 0.49; 1024x27 for long blocks throughout.
constexpr TFloorTemplate kFloor128x4{"128x4", 0, 7, 4};
constexpr TFloorTemplate kFloor128x7{"128x7", 0, 7, 7};
constexpr TFloorTemplate kFloor128x11{"128x11", 0, 7, 11};
constexpr TFloorTemplate kFloor1024x27{"1024x27", 1, 10, 27};
constexpr uint32_t kFloorSourceRate = 44100;
// libvorbisenc's 32 kHz templates start here; below lie the low-rate bands.
constexpr uint32_t kHighRateStart = 26000;

struct TFloorSetSource {
  int32_t Quality;  // of the 44100 Hz packet
  // The order here becomes the floor numbers in the carrier, and so decides which base floor each
  // one replaces.
  std::vector<TFloorTemplate> Floors;
};

TFloorSetSource FloorSetSource(TVorbisFloorSet set) {
  switch (set) {
    case TVorbisFloorSet::Short128x4: return {0, {kFloor128x4}};
    case TVorbisFloorSet::Short128x7Long1024x27: return {20, {kFloor128x7, kFloor1024x27}};
    case TVorbisFloorSet::Short128x11Long1024x27: return {40, {kFloor128x11, kFloor1024x27}};
    case TVorbisFloorSet::Short128x4Long1024x27: return {0, {kFloor128x4, kFloor1024x27}};
  }
  // Reached only for a value outside the enumerators; the result then names no floors.
  return {};
}

}  // namespace

// For example, 11025 gives Blocks256, while 16000 and 24000 give Blocks256x2048. Rates under 8000
// give Stock just as those from 26000 up do.
TVorbisSetupRecipe VorbisLowRateRecipe(uint32_t rate) {
  if (rate >= 8000 && rate < 15000) return TVorbisSetupRecipe::Blocks256;
  if (rate >= 15000 && rate < kHighRateStart) return TVorbisSetupRecipe::Blocks256x2048;
  return TVorbisSetupRecipe::Stock;
}

TVorbisSetupRecipe VorbisVariantRecipe(uint32_t rate, int32_t quality) {
  const TVorbisSetupRecipe lowRate = VorbisLowRateRecipe(rate);
  if (lowRate != TVorbisSetupRecipe::Stock) return lowRate;
  // The rate is tested again because a Stock answer above also covers rates under 8000.
  if (rate >= kHighRateStart && quality < 0) return TVorbisSetupRecipe::LowQualityBlocks256x2048;
  return TVorbisSetupRecipe::Stock;
}

uint32_t VorbisResidueEnd(double lowpassKhz, uint32_t rate, uint32_t halfBlock, uint32_t channels,
                          uint32_t grouping) {
  // Both values are divisors below.
  if (grouping == 0 || rate == 0) return 0;
  const double nyquist = rate / 2.0;
  const double frequency = std::min(lowpassKhz * 1000.0, nyquist);
  // The end counts values over all channels coded together, so a stereo type 2 residue has twice
  // the range of a mono one.
  const uint32_t size = halfBlock * channels;
  // Rounded up to the next partition only when well past the previous one.
  uint32_t end = static_cast<uint32_t>(frequency / nyquist * size / grouping + 0.9) * grouping;
  // Rounding up can pass the end of the block when size is no multiple of grouping: with size 100
  // and grouping 32 at full bandwidth it gives 128, which is cut back to 96.
  if (end > size) end = size / grouping * grouping;
  // At least one partition is kept, even for a lowpass of 0, which is what the floor carrier
  // passes.
  if (end == 0) end = grouping;
  return end;
}

std::optional<std::vector<uint32_t>> VorbisResidueEnds(const TVorbisSetupPacket& base,
                                                      const uint32_t blockSizes[2],
                                                      uint32_t channels, uint32_t rate,
                                                      double lowpassKhz, std::string* error) {
  std::vector<uint32_t> ends;
  ends.reserve(base.Residues.size());
  // The residue itself does not say which block size it serves, so its users are searched from the
  // modes through their mappings. The numbers in base are used as indexes unchecked, so base must
  // have consistent cross references, as ParseVorbisSetup ensures.
  for (uint32_t r = 0; r < base.Residues.size(); ++r) {
    const TVorbisResidue& residue = base.Residues[r];
    // The block size of the modes whose mapping codes this residue; the channels it codes.
    std::optional<uint32_t> block;
    uint32_t coded = 1;
    for (const TVorbisMode& mode : base.Modes) {
      const TVorbisMapping& mapping = base.Mappings[mode.Mapping];
      for (uint32_t s = 0; s < mapping.Submaps.size(); ++s) {
        if (mapping.Submaps[s].Residue != r) continue;
        const uint32_t size = blockSizes[mode.BlockFlag ? 1 : 0];
        // A residue has a single End, which cannot follow the lowpass at two block sizes. Several
        // modes of the same size may share it.
        if (block && *block != size) {
          SetError(error, "a residue serves blocks of two sizes");
          return std::nullopt;
        }
        block = size;
        // Type 2 interleaves its submap's channels into one vector, so they are counted. Types 0
        // and 1 code each channel separately and keep 1. With a single submap Mux is not
        // consulted, as it is stored only for more than one.
        if (residue.Type == 2) {
          coded = 0;
          for (uint32_t ch = 0; ch < channels; ++ch)
            if (mapping.Submaps.size() == 1 || mapping.Mux[ch] == s) ++coded;
        }
      }
    }
    if (!block) {
      SetError(error, "a residue no mode uses");
      return std::nullopt;
    }
    ends.push_back(VorbisResidueEnd(lowpassKhz, rate, *block / 2, coded, residue.PartitionSize));
  }
  return ends;
}

std::optional<TVorbisSetupPacket> AssembleVorbisSetup(const TVorbisSetupPacket& base,
                                                      const std::vector<TVorbisFloorPart>& floors,
                                                      const uint32_t blockSizes[2],
                                                      uint32_t channels, uint32_t rate,
                                                      double lowpassKhz, std::string* error) {
  // The mappings are copied with their floor numbers unchanged, so each base floor needs exactly
  // one replacement at the same index.
  if (floors.size() != base.Floors.size()) {
    SetError(error, "the floors given do not match the base packet's");
    return std::nullopt;
  }
  TVorbisSetupPacket out;
  out.Times = base.Times;
  out.Mappings = base.Mappings;
  out.Modes = base.Modes;

  // Floors: their books in the order of their source packet, numbered anew.
  for (const TVorbisFloorPart& part : floors) {
    if (!part.Source || part.Floor >= part.Source->Floors.size()) {
      SetError(error, "no such floor");
      return std::nullopt;
    }
    TVorbisFloor floor = part.Source->Floors[part.Floor];
    // The map is made anew for each floor, so two floors that share a source book each get their
    // own copy of it.
    std::map<uint32_t, uint32_t> renumber;
    for (const uint32_t book : floor.ReferencedBooks()) {
      // The number is taken before the book is appended, when the size is the index the book will
      // get.
      renumber[book] = static_cast<uint32_t>(out.Codebooks.size());
      out.Codebooks.push_back(part.Source->Codebooks[book]);
    }
    for (uint32_t& b : floor.Books) b = renumber.at(b);
    for (TVorbisFloorClass& c : floor.Classes) {
      // Without subclass bits there is no master book and the field may hold -1, which must not be
      // looked up.
      if (c.SubclassBits) c.MasterBook = static_cast<int32_t>(renumber.at(static_cast<uint32_t>(c.MasterBook)));
      for (int32_t& b : c.SubBooks)
        if (b >= 0) b = static_cast<int32_t>(renumber.at(static_cast<uint32_t>(b)));
    }
    out.Floors.push_back(std::move(floor));
  }

  // The ends depend only on base and the new block sizes, not on the renumbered books.
  // VorbisResidueEnds has already filled error when it fails.
  const auto ends = VorbisResidueEnds(base, blockSizes, channels, rate, lowpassKhz, error);
  if (!ends) return std::nullopt;
  // Residues: classification book then book list, each base book added once.
  std::map<uint32_t, uint32_t> residueBooks;
  // Maps a base book number to its number in out, appending the book on first use. If the floors
  // brought 6 books and the first residue's class book is 20, that becomes 6, and a later use of
  // 20 gets 6 again. Unlike the floors' maps, this one is shared by all residues.
  const auto add = [&](uint32_t book) {
    const auto [it, added] = residueBooks.emplace(book, static_cast<uint32_t>(out.Codebooks.size()));
    if (added) out.Codebooks.push_back(base.Codebooks[book]);
    return it->second;
  };
  for (uint32_t r = 0; r < base.Residues.size(); ++r) {
    TVorbisResidue residue = base.Residues[r];
    residue.ClassBook = add(residue.ClassBook);
    for (uint32_t& b : residue.BookList) b = add(b);
    residue.End = (*ends)[r];
    out.Residues.push_back(std::move(residue));
  }
  // A setup header stores its codebook count less one in 8 bits, so it can state 1 to 256. Floor
  // copies and residue books together may exceed that even when each source packet fits.
  if (out.Codebooks.empty() || out.Codebooks.size() > 256) {
    SetError(error, "codebook count out of range");
    return std::nullopt;
  }
  return out;
}

namespace {

bool ValidParams(const TVorbisSetupParams& p, std::string* error) {
  if (p.Channels < 1 || p.Channels > 2 || p.Rate < 8000 || p.Rate > 96000 || p.Quality < -10 ||
      p.Quality > 100) {
    SetError(error, "settings out of range");
    return false;
  }
  // Stock is accepted at every rate, also where a variant exists. A variant must be the one its
  // rate and quality select: Blocks256 at 16000 Hz is refused, because that rate selects
  // Blocks256x2048.
  if (p.Recipe != TVorbisSetupRecipe::Stock && VorbisVariantRecipe(p.Rate, p.Quality) != p.Recipe) {
    SetError(error, "the recipe is not the one of this rate's band");
    return false;
  }
  return true;
}

// The same zlib calculation as the index lookup applies to its joined packets, so the two values
// can be compared.
uint32_t PacketCrc(const std::vector<uint8_t>& packet) {
  return static_cast<uint32_t>(crc32(0, packet.data(), static_cast<uInt>(packet.size())));
}

}  // namespace

TVorbisFloorSet VorbisFloorSetFor(const TVorbisSetupParams& params) {
  if (params.Recipe == TVorbisSetupRecipe::Blocks256) return TVorbisFloorSet::Short128x4;
  if (params.Recipe == TVorbisSetupRecipe::LowQualityBlocks256x2048)
    return TVorbisFloorSet::Short128x4Long1024x27;
  // This tests the quality of the wanted setup, not of the 44100 Hz packet the floors come from:
  // 49 takes the 128x7 set and 50 the 128x11 set. Stock would end up here too, so callers ask only
  // for variants.
  return params.Quality < 50 ? TVorbisFloorSet::Short128x7Long1024x27
                             : TVorbisFloorSet::Short128x11Long1024x27;
}

std::optional<std::vector<uint8_t>> MakeVorbisFloorCarrier(TVorbisFloorSet set,
                                                           std::string* error) {
  const TFloorSetSource source = FloorSetSource(set);
  const auto stock = StockVorbisSetup(1, kFloorSourceRate, source.Quality);
  if (!stock) {
    SetError(error, "libvorbisenc makes no 44100 Hz setup to take floors from");
    return std::nullopt;
  }
  std::string why;
  const auto packet = ParseVorbisSetup(stock->Packet.data(), stock->Packet.size(), 1, &why);
  if (!packet) {
    SetError(error, "libvorbisenc's 44100 Hz setup header does not parse: " + why);
    return std::nullopt;
  }
  std::vector<TVorbisFloorPart> floors;
  for (const TFloorTemplate& t : source.Floors) {
    // Floors are picked by position, so type, resolution and number of posts are compared with the
    // template. An encoder that orders its floors differently then causes an error and not a
    // carrier with the wrong floors.
    if (t.Floor >= packet->Floors.size() || packet->Floors[t.Floor].Type != 1 ||
        packet->Floors[t.Floor].RangeBits != t.RangeBits ||
        packet->Floors[t.Floor].XList.size() != t.Posts) {
      SetError(error, std::string("floor ") + t.Name + " is not where libvorbisenc used to put it");
      return std::nullopt;
    }
    // The part only points into packet, which has to stay alive until the assembly below has
    // copied the floor and its books.
    floors.push_back({&*packet, t.Floor});
  }

  // The smallest packet around the floors: one residue that codes nothing, one mapping per floor
  // and one mode.
  TVorbisSetupPacket carrier;
  carrier.Times = {0};
  // Empty floors serve as placeholders, since AssembleVorbisSetup compares the counts and takes
  // the contents from the parts.
  carrier.Floors.resize(floors.size());
  TVorbisResidue empty;
  // One classification with no stage bits set needs no entries in BookList.
  empty.Cascades = {0};
  empty.LongCascades = {false};
  carrier.Residues = {empty};
  for (uint32_t i = 0; i < floors.size(); ++i) {
    TVorbisMapping mapping;
    mapping.Submaps = {TVorbisSubmap{0, i, 0}};
    carrier.Mappings.push_back(mapping);
  }
  carrier.Modes = {TVorbisMode{}};
  // The assembly numbers the floors' books; the residue needs a book too: it gets a copy of the
  // source's first one, after the floors' books.
  carrier.Codebooks = {packet->Codebooks[0]};
  // The sizes serve only to compute the residue's end and are not part of the packet. With lowpass
  // 0 and partition size 1 that end is 1.
  const uint32_t blocks[2] = {256, 256};
  auto assembled = AssembleVorbisSetup(carrier, floors, blocks, 1, kFloorSourceRate, 0, error);
  if (!assembled) return std::nullopt;
  return WriteVorbisSetup(*assembled, 1);
}

std::optional<TVorbisSetup> MakeVorbisSetupFrom(const TVorbisSetupParams& params,
                                                const TStockVorbisSetup& stock,
                                                const std::vector<uint8_t>& floorCarrier,
                                                std::string* error) {
  if (!ValidParams(params, error)) return std::nullopt;
  TVorbisSetup setup;
  setup.Params = params;
  if (params.Recipe == TVorbisSetupRecipe::Stock) {
    // The stock packet is taken byte for byte without being parsed, and floorCarrier is ignored.
    setup.Packet = stock.Packet;
    setup.BlockSizes[0] = stock.BlockSizes[0];
    setup.BlockSizes[1] = stock.BlockSizes[1];
    setup.Crc = PacketCrc(setup.Packet);
    return setup;
  }

  std::string why;
  const auto base = ParseVorbisSetup(stock.Packet.data(), stock.Packet.size(), params.Channels, &why);
  if (!base) {
    SetError(error, "libvorbisenc's setup header does not parse: " + why);
    return std::nullopt;
  }
  const uint32_t* stockBlocks = stock.BlockSizes;
  const auto& modes = base->Modes;
  if (params.Recipe == TVorbisSetupRecipe::Blocks256) {
    // One mode of 512-sample blocks becomes one of 256.
    if (stockBlocks[0] != 512 || stockBlocks[1] != 512 || modes.size() != 1 ||
        base->Floors.size() != 1) {
      SetError(error, "the stock setup is not a single 512-sample mode");
      return std::nullopt;
    }
    setup.BlockSizes[0] = setup.BlockSizes[1] = 256;
  } else {
    // Short 512 and long 1024 (16 kHz band) or 4096 (below quality 0) become 256 and 2048.
    const uint32_t stockLong =
        params.Recipe == TVorbisSetupRecipe::LowQualityBlocks256x2048 ? 4096 : 1024;
    // The order of the modes matters as well as their number: short first, then long, matching the
    // short and long order of the carrier's floors.
    if (stockBlocks[0] != 512 || stockBlocks[1] != stockLong || modes.size() != 2 ||
        base->Floors.size() != 2 || modes[0].BlockFlag != 0 || modes[1].BlockFlag != 1) {
      SetError(error, "the stock setup is not a 512/" + std::to_string(stockLong) +
                          " pair of modes");
      return std::nullopt;
    }
    setup.BlockSizes[0] = 256;
    setup.BlockSizes[1] = 2048;
  }
  // The carrier is written as mono, so it is parsed with one channel whatever params.Channels is.
  const auto carrier = ParseVorbisSetup(floorCarrier.data(), floorCarrier.size(), 1, &why);
  if (!carrier || carrier->Floors.size() != base->Floors.size()) {
    SetError(error, "the floors to put in are missing: " + why);
    return std::nullopt;
  }
  std::vector<TVorbisFloorPart> floors;
  for (uint32_t i = 0; i < carrier->Floors.size(); ++i) floors.push_back({&*carrier, i});
  // The lowpass is the stock setup's own, while the block sizes are the new ones, so the residue
  // ends move to keep the same bandwidth.
  auto assembled = AssembleVorbisSetup(*base, floors, setup.BlockSizes, params.Channels,
                                       params.Rate, stock.LowpassKhz, error);
  if (!assembled) return std::nullopt;
  setup.Packet = WriteVorbisSetup(*assembled, params.Channels);
  setup.Crc = PacketCrc(setup.Packet);
  return setup;
}

std::optional<TVorbisSetup> MakeVorbisSetup(const TVorbisSetupParams& params, std::string* error) {
  // Checked before any encoder setup is made. MakeVorbisSetupFrom checks again because it can be
  // called on its own.
  if (!ValidParams(params, error)) return std::nullopt;
  std::vector<uint8_t> carrier;
  // For Stock the carrier stays empty, as MakeVorbisSetupFrom returns before reading it.
  if (params.Recipe != TVorbisSetupRecipe::Stock) {
    auto made = MakeVorbisFloorCarrier(VorbisFloorSetFor(params), error);
    if (!made) return std::nullopt;
    carrier = std::move(*made);
  }
  const auto stock = StockVorbisSetup(params.Channels, params.Rate, params.Quality);
  if (!stock) {
    SetError(error, "libvorbisenc rejects these settings");
    return std::nullopt;
  }
  return MakeVorbisSetupFrom(params, *stock, carrier, error);
}
