// Fuzz target: arbitrary bytes opened as a bank file, loaded at every header the scan finds,
// every sample named and extracted into a scratch folder that is emptied after each input; the
// same bytes read for the names of a Studio project and linked, alone and beside a strings bank,
// and for where their metadata ends.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "format/StudioNames.h"
#include "format/StudioProject.h"
#include "reader/BankReader.h"
#include "reader/TextFormat.h"
#include "tests/fuzz/FuzzSeeds.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioProjectWriter.h"

namespace {

// Bounds on the work of one input: output files are at most the input's size plus a header
// each, so these keep one input to a few megabytes written.
constexpr int kMaxBanks = 8;
constexpr size_t kMaxSamplesPerBank = 64;

// One MPEG-1 Layer III frame header (417-byte frames) followed by zero bytes.
Bytes MpegFrames(size_t frames) {
  Bytes data;
  for (size_t i = 0; i < frames; ++i) {
    const Bytes frame = {0xFF, 0xFB, static_cast<uint8_t>(i % 2 ? 0x92 : 0x90), 0x64};
    data.insert(data.end(), frame.begin(), frame.end());
    data.resize(data.size() + (i % 2 ? 414 : 413) + 3);
  }
  return data;
}

// Small banks of each kind, so a run that starts from an empty corpus begins inside the parsers.
std::vector<Bytes> SeedBanks() {
  std::vector<Bytes> seeds;
  Fsb4BankSpec fsb4;
  fsb4.GlobalFlags = 0x42;
  for (int i = 0; i < 3; ++i) {
    Fsb4SampleSpec s;
    s.Name = std::to_string(100 + i);
    s.SampleCount = 1152;
    s.Data = MpegFrames(2);
    s.Mode = i == 0 ? 0x200 : 0x00400000;
    fsb4.Samples.push_back(s);
  }
  seeds.push_back(BuildFsb4(fsb4));
  fsb4.Version = 3;
  fsb4.GlobalFlags = 0;
  seeds.push_back(BuildFsb4(fsb4));

  Fsb5BankSpec fsb5;
  fsb5.Codec = 11;
  for (int i = 0; i < 2; ++i) {
    Fsb5SampleSpec s;
    s.Name = i == 0 ? "alpha" : "beta";
    s.SampleCount = 1152;
    s.Data = MpegFrames(2);
    s.ChannelCode = 1;
    s.Chunks = {FrequencyChunk(48000), LoopChunk(0, 100), {11, Bytes(8, 1), std::nullopt}};
    fsb5.Samples.push_back(s);
  }
  Bytes embedded = {'R', 'I', 'F', 'F', 'F', 'S', 'B', '0'};
  const Bytes bank5 = BuildFsb5(fsb5);
  seeds.push_back(bank5);
  embedded.insert(embedded.end(), bank5.begin(), bank5.end());
  embedded.insert(embedded.end(), seeds[0].begin(), seeds[0].end());
  seeds.push_back(embedded);

  StudioBankFileSpec studio;
  studio.Events = {{TestGuid(1), TestGuid(2), {}, false}};
  studio.Timelines = {{TestGuid(2), {TestGuid(3)}, {}}};
  studio.Instruments = {{StudioInstrumentType::Multi, TestGuid(3), {}, {TestGuid(4), TestGuid(3)}},
                        {StudioInstrumentType::Waveform, TestGuid(4), TestGuid(5), {}}};
  studio.Waves = {{TestGuid(5), 0, 1}};
  studio.Strings = {{TestGuid(1), "event:/A/B"}, {TestGuid(6), "bus:/"}};
  studio.Fsbs = {bank5};
  seeds.push_back(BuildStudioBankFile(studio));
  for (Bytes& bank : fuzzseed::OpusVagBanks()) seeds.push_back(std::move(bank));
  return seeds;
}

}  // namespace

// Writes the seed banks into the corpus folder named on the command line when it is empty.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzseed::WriteSeeds(*argc, *argv, SeedBanks());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScratchDir scratch;
  static const std::string input = scratch.File("input.bin");
  static const std::string out = scratch.File("out");
  SetThousandsSeparator(",");
  WriteBytes(input, Bytes(data, data + size));
  std::filesystem::create_directories(out);

  TBankReader reader;
  // The first byte steers the options, so both sides of each are explored.
  const uint8_t steer = size > 0 ? data[0] : 0;
  reader.Options().VerboseMode = (steer & 1) != 0;
  size_t logged = 0;
  auto sink = [&logged](const std::string& text, int32_t, TLogTone, TLogSeverity) {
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

  const std::span<const uint8_t> bytes(data, size);
  // Where the metadata ends lies in the file, found without a read outside it.
  const uint64_t metadataEnd = StudioMetadataEnd(
      [&](uint64_t position, uint8_t* into, size_t count) {
        if (position > size || count > size - position) __builtin_trap();
        std::memcpy(into, data + position, count);
        return true;
      },
      size);
  if (metadataEnd > size) __builtin_trap();
  std::vector<TStudioProjectBank> banks;
  banks.push_back({"a.bank", ReadStudioBankContents(bytes)});
  if ((steer & 16) != 0) banks.push_back({"b.bank", ReadStudioBankContents(bytes)});
  const TStudioProject project = LinkStudioProject(std::move(banks));
  for (const TStudioProjectEvent& event : project.Events)
    for (const TStudioSoundKey& key : event.Sounds)
      if (project.SoundUse(key) == nullptr) __builtin_trap();  // every link is listed both ways

  std::error_code ignored;
  std::filesystem::remove_all(out, ignored);
  return 0;
}
