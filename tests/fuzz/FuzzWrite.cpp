// Fuzz target of the bank writer: arbitrary bytes walked as a bank at offset 0; whatever the walk
// accepts is either written back byte for byte as it was read or refused with a reason. A bank
// whose sections add up to fewer bytes than the input is compared over its own bytes. Each sample
// of a bank that writes is also written alone (as a replaced sample is heard before saving).
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "format/BankModel.h"
#include "writer/BankWrite.h"

namespace {

class TInputSource final : public IByteSource {
 public:
  TInputSource(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    if (position >= Size_) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, Size_ - position));
    std::memcpy(buffer, Data_ + position, n);
    return n;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
};

// Compares what is written with the input as it goes, so memory stays that of the model.
class TCompareSink final : public IByteSink {
 public:
  TCompareSink(const uint8_t* data, size_t size) : Data_(data), Size_(size) {}
  bool Write(const uint8_t* data, size_t count) override {
    if (count > Size_ - At_ || std::memcmp(Data_ + At_, data, count) != 0) __builtin_trap();
    At_ += count;
    return true;
  }

 private:
  const uint8_t* Data_;
  size_t Size_;
  size_t At_ = 0;
};

class TCountSink final : public IByteSink {
 public:
  bool Write(const uint8_t*, size_t count) override {
    Bytes += count;
    return true;
  }
  uint64_t Bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TInputSource source(data, size);
  TBankModel model;
  if (!WalkBank(source, size, 0, model)) return 0;
  TCompareSink sink(data, size);
  const TBankWriteResult result = WriteBank(model, source, sink);
  if (!result.Written && result.Reason.empty()) __builtin_trap();  // a refusal says why
  if (result.Written && result.Bytes != WrittenBankSize(model)) __builtin_trap();
  if (result.Written) {
    for (const TBankSample& sample : model.Samples) {
      TCountSink alone;
      const TBankWriteResult one = WriteSampleAlone(model, sample, source, alone);
      if (!one.Written && one.Reason.empty()) __builtin_trap();
      if (one.Written && one.Bytes != alone.Bytes) __builtin_trap();
    }
  }
  return 0;
}
