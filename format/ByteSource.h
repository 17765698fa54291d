// Random access to the bytes of a bank file, or of any larger file that holds one: what the bank
// walker reads and what the decoding library decodes from.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Reads up to count bytes at position; returns the number read (short at the end of file).
  // Must be safe to call from several threads at once when streams of one bank are used so.
  virtual size_t ReadAt(uint64_t position, void* buffer, size_t count) = 0;
};

// Bytes held elsewhere (the first bytes of a file, say), read as a source that ends where they
// end: what lies past them reads as missing, as past the end of a file.
class TSpanByteSource final : public IByteSource {
 public:
  explicit TSpanByteSource(std::span<const uint8_t> bytes) : Bytes_(bytes) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= Bytes_.size()) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Bytes_.size() - position));
    std::memcpy(buffer, Bytes_.data() + position, n);
    return n;
  }

 private:
  std::span<const uint8_t> Bytes_;
};
