// Bytes in memory as the byte source of the bank walker and the writer, for tests and fuzzing.
#pragma once

#include <algorithm>
#include <cstring>

#include "format/ByteSource.h"
#include "tests/support/BankWriter.h"

// Reads from bytes it does not own: they must outlive the source.
class TBytesSource final : public IByteSource {
 public:
  explicit TBytesSource(const Bytes& bytes) : Bytes_(bytes) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= Bytes_.size()) return 0;
    const size_t n = std::min<size_t>(count, Bytes_.size() - position);
    std::memcpy(buffer, Bytes_.data() + position, n);
    return n;
  }
  uint64_t Size() const { return Bytes_.size(); }

 private:
  const Bytes& Bytes_;
};
