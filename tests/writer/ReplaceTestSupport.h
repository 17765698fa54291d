// Helpers of the writer tests: a sink that keeps what is written, and one sample of a bank
// replaced and the new bank read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "decode/Decode.h"
#include "format/BankModel.h"
#include "tests/support/BankWriter.h"
#include "tests/support/WaveFile.h"
#include "writer/BankWrite.h"
#include "writer/SampleReplace.h"

namespace writertest {

// Keeps every byte written, in order.
class TMemorySink final : public IByteSink {
 public:
  bool Write(const uint8_t* data, size_t count) override {
    Out.insert(Out.end(), data, data + count);
    return true;
  }
  Bytes Out;
};

struct TReplaced {
  TBankModel Before;
  TBankModel After;
  Bytes NewBank;
  TSampleReplaceResult Result;
};

// Walks bank at offset, replaces sample index with the file at path and writes the new bank
// (as a Studio .bank with studio; options as given), then walks the new bank into After. Stops after the
// replacement when that fails; Result says why.
inline TReplaced ReplaceAndWrite(const Bytes& bank, uint64_t offset, size_t index,
                                 const std::string& path, bool studio = false,
                                 const TReplaceOptions& options = {}) {
  TReplaced r;
  TMemoryByteSource source(bank);
  EXPECT_TRUE(WalkBank(source, bank.size(), offset, r.Before));
  TBankModel model;
  EXPECT_TRUE(WalkBank(source, bank.size(), offset, model));
  r.Result = ReplaceSample(model, source, index, path, options);
  if (!r.Result.Ok) return r;
  TMemorySink sink;
  const TBankWriteResult written = studio ? WriteStudioBank(model, source, bank.size(), sink)
                                          : WriteBank(model, source, sink);
  EXPECT_TRUE(written.Written) << written.Reason;
  r.NewBank = std::move(sink.Out);
  TMemoryByteSource again(r.NewBank);
  EXPECT_TRUE(WalkBank(again, r.NewBank.size(), offset, r.After));
  return r;
}

}  // namespace writertest
