// Bit streams in Vorbis order.
#include "decode/setups/internal/VorbisBits.h"

#include <algorithm>

uint32_t TVorbisBitReader::Read(unsigned bits) {
  // Failure is sticky: once a read asks for more bits than are left, it and each later one return
  // 0 and the position stays put.
  if (failed_ || bits > 32 || bits > size_ * 8 - position_) {
    failed_ = true;
    return 0;
  }
  uint32_t value = 0;
  // Low bits come first. Reading 5 bits at position 6 takes the top 2 bits of one byte, then the
  // low 3 of the next, which become bits 2 to 4 of the value.
  for (unsigned got = 0; got < bits;) {
    const size_t byte = position_ >> 3;
    const unsigned offset = position_ & 7;
    const unsigned take = std::min(8 - offset, bits - got);
    const uint32_t chunk = (data_[byte] >> offset) & ((1u << take) - 1);
    value |= chunk << got;
    got += take;
    position_ += take;
  }
  return value;
}

void TVorbisBitWriter::Write(uint32_t value, unsigned bits) {
  // Stray high bits are dropped; a width of 32 skips the mask because shifting by 32 is undefined.
  if (bits < 32) value &= (1u << bits) - 1;
  for (unsigned put = 0; put < bits;) {
    const unsigned offset = position_ & 7;
    if (offset == 0) bytes_.push_back(0);
    const unsigned take = std::min(8 - offset, bits - put);
    bytes_.back() |= static_cast<uint8_t>(((value >> put) & ((1u << take) - 1)) << offset);
    put += take;
    position_ += take;
  }
}

void TVorbisBitWriter::WriteBits(const uint8_t* packed, size_t bitCount) {
  bytes_.reserve(bytes_.size() + bitCount / 8 + 1);
  size_t i = 0;
  for (; i + 8 <= bitCount; i += 8) Write(packed[i / 8], 8);
  if (i < bitCount) Write(packed[i / 8], static_cast<unsigned>(bitCount - i));
}

// The width of v in bits: 0 gives 0, 7 gives 3, 8 gives 4.
unsigned VorbisIlog(uint32_t v) {
  unsigned n = 0;
  while (v) {
    ++n;
    v >>= 1;
  }
  return n;
}
