// Setup headers that libvorbisenc cannot be asked for directly: the low-rate variants with smaller
// short blocks, longer long blocks and other floors, and the ones below quality 0 from 26 kHz up
// with smaller blocks, put together from parts of setup packets it does produce.
//
// A variant keeps the residues (with their books), mappings and modes of the stock packet for the
// same channels, rate and quality, takes its floors from stock 44100 Hz packets, states new block
// sizes and sets each residue's end anew for its block size. Codebooks are laid out as libvorbisenc
// lays them out: the floors' books first (each floor's in the order of its source packet), then
// for each residue its classification book and its book list, each book once.
#pragma once

#include "decode/setups/StockVorbisSetup.h"
#include "decode/setups/VorbisSetupPacket.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How a setup header is made from encoder settings.
enum class TVorbisSetupRecipe : uint8_t {
  Stock = 0,         // libvorbisenc as it is
  Blocks256 = 1,     // 8 and 11 kHz bands: 256/256 blocks, floor 128x4
  Blocks256x2048 = 2,  // 16 kHz band (and 22050, 24000 Hz): 256/2048 blocks,
                       // short floor 128x7 below quality 0.5 and 128x11 from there, long 1024x27
  // From 26 kHz up below quality 0: 256/2048 blocks in place of 512/4096, with the floors
  // libvorbisenc gives those blocks at quality 0 (short 128x4, long 1024x27).
  LowQualityBlocks256x2048 = 3,
};

// Encoder settings: vorbis_encode_init_vbr(Channels, Rate, Quality / 100) and a recipe.
struct TVorbisSetupParams {
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  int32_t Quality = 0;  // hundredths, -10 to 100
  TVorbisSetupRecipe Recipe = TVorbisSetupRecipe::Stock;

  bool operator==(const TVorbisSetupParams&) const = default;
};

struct TVorbisSetup {
  TVorbisSetupParams Params;
  std::vector<uint8_t> Packet;  // the whole setup header packet
  uint32_t Crc = 0;             // CRC32 of Packet
  uint32_t BlockSizes[2] = {};  // short and long block size the setup was made for
};

// The low-rate variant for a rate's band, or Stock where the rate has none. The variant applies
// only where the stock setup has the shape it rebuilds (MakeVorbisSetup checks).
TVorbisSetupRecipe VorbisLowRateRecipe(uint32_t rate);
// The variant for a rate and quality (hundredths): the low-rate band's, or below quality 0 from
// 26 kHz up the one with smaller blocks; Stock where there is none.
TVorbisSetupRecipe VorbisVariantRecipe(uint32_t rate, int32_t quality);

// The floors a low-rate variant puts in, all from one stock 44100 Hz mono packet.
enum class TVorbisFloorSet : uint8_t {
  Short128x4 = 0,              // 44100 Hz at quality 0: its short-block floor
  Short128x7Long1024x27 = 1,   // quality 0.2: both floors
  Short128x11Long1024x27 = 2,  // quality 0.4: both floors
  Short128x4Long1024x27 = 3,   // quality 0: both floors
};
constexpr size_t kVorbisFloorSetCount = 4;
TVorbisFloorSet VorbisFloorSetFor(const TVorbisSetupParams& params);  // params of a variant

// A small setup packet (mono) that carries the floors of a set with their books: floor i is the
// set's i-th floor. Made from libvorbisenc's 44100 Hz setup once, at build time, so a lookup of a
// variant needs only the one encoder setup for its own rate.
std::optional<std::vector<uint8_t>> MakeVorbisFloorCarrier(TVorbisFloorSet set,
                                                           std::string* error = nullptr);

// Makes the setup header for params; nothing when the encoder rejects them or the recipe does not
// apply. error, when given, says why.
std::optional<TVorbisSetup> MakeVorbisSetup(const TVorbisSetupParams& params,
                                            std::string* error = nullptr);
// The same from the stock setup already made for params' channels, rate and quality and, for a
// variant, the carrier of VorbisFloorSetFor(params).
std::optional<TVorbisSetup> MakeVorbisSetupFrom(const TVorbisSetupParams& params,
                                                const TStockVorbisSetup& stock,
                                                const std::vector<uint8_t>& floorCarrier,
                                                std::string* error = nullptr);

// The end of a residue whose coding stops at the lowpass, rounded as libvorbisenc rounds it:
// halfBlock is half the block size, channels the channels the residue codes together (1 for
// types 0 and 1), grouping its partition size.
uint32_t VorbisResidueEnd(double lowpassKhz, uint32_t rate, uint32_t halfBlock, uint32_t channels,
                          uint32_t grouping);

// The end of each residue of base once its modes have the block sizes blockSizes (short, long)
// at rate, the residues coding up to the lowpass; nothing when a residue serves no mode or
// blocks of two sizes.
std::optional<std::vector<uint32_t>> VorbisResidueEnds(const TVorbisSetupPacket& base,
                                                      const uint32_t blockSizes[2],
                                                      uint32_t channels, uint32_t rate,
                                                      double lowpassKhz, std::string* error);

// The parts of an assembled packet: base gives residues, mappings and modes; floors[i] replaces
// base floor i (taken from another packet); blockSizes are the new short and long sizes and
// lowpassKhz the lowpass the residue ends follow.
struct TVorbisFloorPart {
  const TVorbisSetupPacket* Source = nullptr;
  uint32_t Floor = 0;
};
std::optional<TVorbisSetupPacket> AssembleVorbisSetup(const TVorbisSetupPacket& base,
                                                      const std::vector<TVorbisFloorPart>& floors,
                                                      const uint32_t blockSizes[2],
                                                      uint32_t channels, uint32_t rate,
                                                      double lowpassKhz, std::string* error);
