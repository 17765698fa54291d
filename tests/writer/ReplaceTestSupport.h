// Helpers of the writer tests: a sink that keeps what is written, a 16-bit PCM WAV file to
// replace a sample with, and one sample of a bank replaced and the new bank read back.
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

// A 16-bit PCM WAV file, with a "smpl" loop when given.
inline Bytes Wave(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                  std::optional<std::pair<uint32_t, uint32_t>> loop = std::nullopt) {
  const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
  ByteWriter w;
  w.Text("RIFF").U32(0).Text("WAVE");
  w.Text("fmt ").U32(16).U16(1).U16(channels).U32(rate).U32(rate * channels * 2)
      .U16(channels * 2).U16(16);
  w.Text("data").U32(dataBytes);
  for (const int16_t s : pcm) w.U16(static_cast<uint16_t>(s));
  if (loop) {
    w.Text("smpl").U32(60).Zeros(28).U32(1).U32(0);
    w.U32(0).U32(0).U32(loop->first).U32(loop->second).U32(0).U32(0);
  }
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  return w.Data;
}

struct TReplaced {
  TBankModel Before;
  TBankModel After;
  Bytes NewBank;
  TSampleReplaceResult Result;
};

// Walks bank at offset, replaces sample index with the file at path and writes the new bank
// (as a Studio .bank with studio), then walks the new bank into After. Stops after the
// replacement when that fails; Result says why.
inline TReplaced ReplaceAndWrite(const Bytes& bank, uint64_t offset, size_t index,
                                 const std::string& path, bool studio = false) {
  TReplaced r;
  TMemoryByteSource source(bank);
  EXPECT_TRUE(WalkBank(source, bank.size(), offset, r.Before));
  TBankModel model;
  EXPECT_TRUE(WalkBank(source, bank.size(), offset, model));
  r.Result = ReplaceSample(model, source, index, path);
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
