// Bit streams in Vorbis order: values packed from the least significant bit of each byte up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads from a byte range it does not own. A read past the end fails, leaves the stream failed
// and returns 0; every later read fails too.
class TVorbisBitReader {
 public:
  TVorbisBitReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint32_t Read(unsigned bits);  // 0 to 32 bits
  bool Failed() const { return failed_; }
  size_t Position() const { return position_; }  // in bits
  size_t Remaining() const { return failed_ ? 0 : size_ * 8 - position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool failed_ = false;
};

class TVorbisBitWriter {
 public:
  void Write(uint32_t value, unsigned bits);  // the low 0 to 32 bits of value
  // Appends bitCount bits taken from packed (itself in Vorbis order).
  void WriteBits(const std::vector<uint8_t>& packed, size_t bitCount) {
    WriteBits(packed.data(), bitCount);
  }
  void WriteBits(const uint8_t* packed, size_t bitCount);
  size_t Position() const { return position_; }
  // The bytes written; a last partial byte is padded with zero bits.
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t position_ = 0;
};

// Bits needed to store v: 0 for 0, 1 for 1, 2 for 2 and 3, and so on.
unsigned VorbisIlog(uint32_t v);
