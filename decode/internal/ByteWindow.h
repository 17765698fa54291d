// Sequential, bounded reading of one sub-sound's stored bytes through a small buffer, shared by
// the decoders that walk frames or packets of varying size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "decode/Decoder.h"

class TByteWindow {
 public:
  TByteWindow(TByteSource& source, uint64_t begin, uint64_t end)
      : source_(source), begin_(begin), end_(end), pos_(begin) {}

  void Rewind() {
    pos_ = begin_;
    bufferStart_ = 0;
    buffer_.clear();
  }
  uint64_t Remaining() const { return end_ - pos_; }
  // Bytes from the start of the range to the current position.
  uint64_t Offset() const { return pos_ - begin_; }
  void Skip(size_t count) { pos_ += std::min<uint64_t>(count, Remaining()); }

  // Points at count bytes at the current position, or returns nullptr when the file holds fewer.
  uint8_t* Peek(size_t count) {
    if (count > Remaining()) return nullptr;
    if (pos_ >= bufferStart_ && pos_ - bufferStart_ + count <= buffer_.size())
      return buffer_.data() + (pos_ - bufferStart_);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(count, kReadBlock),
                                                               Remaining()));
    buffer_.resize(want);
    const size_t got = source_.ReadAt(pos_, buffer_.data(), want);
    buffer_.resize(std::min(got, want));
    bufferStart_ = pos_;
    if (buffer_.size() < count) {
      end_ = pos_ + buffer_.size();  // the file is shorter than the bank says
      return nullptr;
    }
    return buffer_.data();
  }

 private:
  static constexpr size_t kReadBlock = 64 * 1024;
  TByteSource& source_;
  uint64_t begin_;
  uint64_t end_;
  uint64_t pos_;
  uint64_t bufferStart_ = 0;
  std::vector<uint8_t> buffer_;
};
