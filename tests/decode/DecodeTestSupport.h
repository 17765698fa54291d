// Helpers for the tests of the decoding library: bytes in memory as a decoder's source, a
// decoder or a stream read to its end in pieces, a built bank opened through Decode.h.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decode/Decode.h"
#include "decode/Decoder.h"
#include "tests/support/BankWriter.h"

namespace decodetest {

// Bytes in memory as the byte source of a decoder.
class MemorySource : public TByteSource {
 public:
  explicit MemorySource(Bytes data) : data_(std::move(data)) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= data_.size()) return 0;
    const size_t n = std::min<uint64_t>(count, data_.size() - position);
    std::memcpy(buffer, data_.data() + position, n);
    return n;
  }

 private:
  Bytes data_;
};

struct Decoded {
  TDecodeStatus Status = TDecodeStatus::Ok;  // of creation, then of the last read
  std::vector<int16_t> Pcm;
};

// Reads the whole sub-sound in pieces of pieceBytes; stops at the first failure.
inline Decoded DecodeAll(IDecoder& decoder, size_t pieceBytes) {
  Decoded d;
  std::vector<uint8_t> piece(pieceBytes);
  for (int guard = 0; guard < 1000000; ++guard) {
    size_t produced = 0;
    d.Status = decoder.Read(piece.data(), piece.size(), produced);
    for (size_t i = 0; i + 1 < produced; i += 2) {
      d.Pcm.push_back(static_cast<int16_t>(piece[i] | (piece[i + 1] << 8)));
    }
    if (d.Status != TDecodeStatus::Ok || produced == 0) return d;
  }
  ADD_FAILURE() << "decoder never finished";
  return d;
}

// A bank in memory opened through the library (the first bank in the bytes).
inline std::unique_ptr<TSoundBank> OpenBank(const Bytes& bank, TDecodeError& error) {
  return TSoundBank::Open(std::make_shared<TMemoryByteSource>(bank), bank.size(),
                          kFirstBankInFile, error);
}

// Reads a stream in pieces of the given size until a read fails or ends short, at most limit
// bytes; last is the result of the last read.
inline Bytes ReadStream(TPcmStream& stream, size_t piece, TDecodeError* last = nullptr,
                        size_t limit = 64 << 20) {
  Bytes out;
  std::vector<uint8_t> buffer(piece);
  TDecodeError result = TDecodeError::None;
  while (out.size() < limit) {
    size_t got = 0;
    result = stream.Read(buffer.data(), piece, got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::min(got, piece));
    if (result != TDecodeError::None || got < piece) break;
  }
  if (last != nullptr) *last = result;
  return out;
}

// A bank in memory opened through the library; Error says why it did not open.
class TOpenBank {
 public:
  explicit TOpenBank(const Bytes& bank) : Bank(OpenBank(bank, Error)) {}
  int Count() const { return Bank ? static_cast<int>(Bank->SubSounds().size()) : -1; }
  const TSubSoundInfo& Info(int index) const { return Bank->SubSounds().at(index); }
  // A stream of sub-sound index; nullptr (with the reason in error) when the bank did not open
  // or the stream cannot be made.
  std::unique_ptr<TPcmStream> Stream(int index, TDecodeError* error = nullptr) const {
    TDecodeError e = Error;
    auto stream = Bank ? Bank->OpenStream(static_cast<size_t>(index), e) : nullptr;
    if (error != nullptr) *error = e;
    return stream;
  }
  // The sub-sound read from its start in pieces of the given size.
  Bytes ReadAll(int index, size_t piece, TDecodeError* last = nullptr,
                size_t limit = 64 << 20) const {
    auto stream = Stream(index, last);
    return stream ? ReadStream(*stream, piece, last, limit) : Bytes{};
  }

  TDecodeError Error = TDecodeError::None;
  std::unique_ptr<TSoundBank> Bank;
};

// 16-bit little-endian samples of decoded bytes.
inline std::vector<int16_t> Samples16(const Bytes& bytes) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return out;
}

inline Bytes Le16(std::initializer_list<int> samples) {
  ByteWriter w;
  for (int s : samples) w.U16(static_cast<uint32_t>(s));
  return w.Data;
}

}  // namespace decodetest
