// Random access to the bytes of a bank file, or of any larger file that holds one: what the bank
// walker reads and what the decoding library decodes from.
#pragma once

#include <cstddef>
#include <cstdint>

class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Reads up to count bytes at position; returns the number read (short at the end of file).
  // Must be safe to call from several threads at once when streams of one bank are used so.
  virtual size_t ReadAt(uint64_t position, void* buffer, size_t count) = 0;
};
