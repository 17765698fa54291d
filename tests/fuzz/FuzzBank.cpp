// Fuzz target: arbitrary bytes opened as a bank file, loaded at every header the scan finds,
// every sample named and extracted into a scratch folder that is emptied after each input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "BankWriter.h"
#include "FsbReaderClass.h"
#include "KoFormat.h"
#include "ScratchDir.h"

namespace {

// Bounds on the work of one input: output files are at most the input's size plus a header
// each, so these keep one input to a few megabytes written.
constexpr int kMaxBanks = 8;
constexpr size_t kMaxSamplesPerBank = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir scratch;
  static const std::string input = scratch.File("input.bin");
  static const std::string out = scratch.File("out");
  SetThousandsSeparator(",");
  WriteBytes(input, Bytes(data, data + size));
  std::filesystem::create_directories(out);

  TFsbReaderClass reader;
  // The first byte steers the options, so both sides of each are explored.
  const uint8_t steer = size > 0 ? data[0] : 0;
  reader.Verbose = (steer & 1) != 0;
  size_t logged = 0;
  auto sink = [&logged](const std::string& text, int32_t, uint32_t, uint32_t) {
    logged += text.size();
  };
  reader.OnBankLog = sink;
  reader.OnExtractLog = sink;
  int blocks = 0;
  reader.OnScanProgress = [&blocks](int64_t, const uint8_t*, int32_t count) {
    return count > 0 && ++blocks < 1000;
  };
  if (!reader.OpenFile(input)) return 0;

  // A bank at the start is loaded even without a header scan.
  reader.Load();
  int64_t position = reader.FindHeader(0, -1);
  for (int bank = 0; bank < kMaxBanks && position >= 0; ++bank) {
    reader.SetOffset(position);
    reader.ReadHeaderInfo();
    if (reader.Load()) {
      const size_t count = std::min(reader.Samples().size(), kMaxSamplesPerBank);
      for (size_t i = 0; i < count; ++i) {
        const int32_t index = static_cast<int32_t>(i);
        const std::string name = reader.SampleFileName(index, (steer & 2) != 0);
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
          __builtin_trap();  // a sample name must always be a plain file name
        }
        reader.ExtractSample(index, out + "/" + name, (steer & 4) != 0, (steer & 8) != 0);
      }
    }
    position = reader.FindHeader(position + 1, -1);
  }
  reader.CloseFile();

  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
  return 0;
}
