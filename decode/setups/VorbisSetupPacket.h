// The Vorbis setup header packet taken apart into its sections and written back bit for bit:
// codebooks (kept as the exact bits they were stored as), time domain placeholders, floors,
// residues, mappings, modes and the framing bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct TVorbisCodebook {
  uint32_t Dimensions = 0;
  uint32_t Entries = 0;
  std::vector<uint8_t> Bits;  // the codebook as stored, from its sync pattern on
  size_t BitCount = 0;
};

struct TVorbisFloorClass {
  uint32_t Dimensions = 1;       // 1 to 8
  uint32_t SubclassBits = 0;     // 0 to 3
  int32_t MasterBook = -1;       // stored only when SubclassBits > 0
  std::vector<int32_t> SubBooks;  // 1 << SubclassBits entries; -1 for none
};

struct TVorbisFloor {
  uint32_t Type = 1;
  // Type 0.
  uint32_t Order = 0, Rate = 0, BarkMapSize = 0, AmplitudeBits = 0, AmplitudeOffset = 0;
  std::vector<uint32_t> Books;
  // Type 1.
  std::vector<uint32_t> PartitionClasses;
  std::vector<TVorbisFloorClass> Classes;
  uint32_t Multiplier = 1;  // 1 to 4
  uint32_t RangeBits = 0;
  std::vector<uint32_t> XList;  // the X values after the two implied ends

  // Book numbers this floor refers to, in ascending order, each once.
  std::vector<uint32_t> ReferencedBooks() const;
};

struct TVorbisResidue {
  uint32_t Type = 0;  // 0, 1 or 2
  uint32_t Begin = 0, End = 0, PartitionSize = 1;
  uint32_t ClassBook = 0;
  std::vector<uint32_t> Cascades;   // one 8-bit stage mask per classification
  std::vector<bool> LongCascades;   // the cascade was stored with its high bits
  std::vector<uint32_t> BookList;   // classification by classification, stage by stage
};

struct TVorbisCoupling {
  uint32_t Magnitude = 0, Angle = 0;
};

struct TVorbisSubmap {
  uint32_t Time = 0, Floor = 0, Residue = 0;
};

struct TVorbisMapping {
  uint32_t Type = 0;
  bool SubmapsStored = false;  // the submap count was written even where it is 1
  bool CouplingStored = false;
  std::vector<TVorbisCoupling> Coupling;
  uint32_t Reserved = 0;
  std::vector<uint32_t> Mux;  // per channel, stored only with more than one submap
  std::vector<TVorbisSubmap> Submaps;
};

struct TVorbisMode {
  uint32_t BlockFlag = 0, WindowType = 0, TransformType = 0, Mapping = 0;
};

struct TVorbisSetupPacket {
  std::vector<TVorbisCodebook> Codebooks;
  std::vector<uint32_t> Times;
  std::vector<TVorbisFloor> Floors;
  std::vector<TVorbisResidue> Residues;
  std::vector<TVorbisMapping> Mappings;
  std::vector<TVorbisMode> Modes;
};

// Takes a setup packet apart; channels is the stream's channel count (mappings depend on it).
// Checks the structure and every cross reference (books, floors, residues, mappings); on a fault
// returns nothing and, when error is given, says what and where.
std::optional<TVorbisSetupPacket> ParseVorbisSetup(const uint8_t* data, size_t size,
                                                   uint32_t channels, std::string* error = nullptr);

// Writes the packet the way libvorbis does (framing bit, zero padding to the byte).
std::vector<uint8_t> WriteVorbisSetup(const TVorbisSetupPacket& setup, uint32_t channels);

// Bits in Vorbis order, in bytes someone else keeps.
struct TVorbisBitsView {
  const uint8_t* Data = nullptr;
  size_t BitCount = 0;
};

// A setup packet put together from its codebooks as stored (1 to 256, each from its sync
// pattern on) and the bits after the last of them, up to the packet's end.
std::vector<uint8_t> JoinVorbisSetup(std::span<const TVorbisBitsView> codebooks,
                                     TVorbisBitsView rest);
// The bits of packet after its codebooks (a packet that parses); JoinVorbisSetup with its
// codebooks gives packet back.
std::vector<uint8_t> VorbisSetupBitsAfterCodebooks(const std::vector<uint8_t>& packet,
                                                   const TVorbisSetupPacket& parsed,
                                                   size_t& bitCount);
