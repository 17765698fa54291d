// A Studio project of 50 banks and 10,000 events: reading every bank's sound headers (the
// baseline) against the same with the project's names read and linked as well.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reader/BankReader.h"
#include "reader/StudioProjectFiles.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioProjectWriter.h"

namespace {

constexpr int kEventBanks = 48;  // with the strings bank and the master bank: 50
constexpr int kEvents = 10000;

// The constructor writes the whole project to disk. While the event banks are built one by one,
// the strings bank collects every event's path, so it can only be written after the last of them.
struct TProjectFolder {
  ScratchDir Dir;
  std::vector<std::string> Files;

  TProjectFolder() {
    const std::string folder = Dir.Path() + "/";
    StudioBankFileSpec strings;
    StudioBankFileSpec master;
    master.Buses = {TestGuid(0x7F000000)};
    strings.Strings.push_back({TestGuid(0x7F000000), "bus:/"});
    // One counter numbers the objects of all banks, seven GUIDs an event, so 10,000 events end at
    // 70,000, far below the ranges that start at 0x7E000000 for banks and 0x7F000000 for the bus.
    uint32_t next = 1;
    for (int b = 0; b < kEventBanks; ++b) {
      StudioBankFileSpec bank;
      bank.BankId = TestGuid(0x7E000000u + static_cast<uint32_t>(b));
      // The remainder goes to the first banks: 10000 / 48 is 208 with 16 left over, so banks 0 to
      // 15 get 209 events and the others 208.
      const int events = kEvents / kEventBanks + (b < kEvents % kEventBanks ? 1 : 0);
      Fsb5BankSpec fsb;
      for (int e = 0; e < events; ++e) {
        const uint32_t event = next++;
        const uint32_t line = next++;
        const uint32_t multi = next++;
        const StudioGuid waves[2] = {TestGuid(next++), TestGuid(next++)};
        const StudioGuid resources[2] = {TestGuid(next++), TestGuid(next++)};
        bank.Events.push_back({TestGuid(event), TestGuid(line), {}, false});
        // The timeline holds the first waveform instrument directly and the second only through
        // the multi instrument, so linking an event to both its sounds takes paths of different
        // depth.
        bank.Timelines.push_back({TestGuid(line), {waves[0], TestGuid(multi)}, {}});
        bank.Instruments.push_back(
            {StudioInstrumentType::Multi, TestGuid(multi), {}, {waves[1]}});
        for (int w = 0; w < 2; ++w) {
          bank.Instruments.push_back({StudioInstrumentType::Waveform, waves[w], resources[w], {}});
          // The index is the sample count before the push below, so it names the sample about to
          // be added; event 3 of a bank refers to samples 6 and 7.
          bank.Waves.push_back({resources[w], 0, static_cast<int32_t>(fsb.Samples.size())});
          std::string name = "s";
          name += std::to_string(fsb.Samples.size());
          fsb.Samples.push_back(Fsb5Sample(name, 16,
                                           PatternBytes(32, static_cast<uint8_t>(w))));
        }
        // Event 9 of bank 3, for example, becomes "event:/Bank3/Folder2/Event 9".
        std::string path = "event:/Bank";
        path += std::to_string(b);
        path += "/Folder";
        path += std::to_string(e % 7);
        path += "/Event ";
        path += std::to_string(e);
        strings.Strings.push_back({TestGuid(event), path});
      }
      bank.Fsbs = {BuildFsb5(fsb)};
      std::string file = folder;
      file += "Bank";
      file += std::to_string(b);
      file += ".bank";
      Files.push_back(file);
      WriteBytes(Files.back(), BuildStudioBankFile(bank));
    }
    Files.push_back(folder + "Master.bank");
    WriteBytes(Files.back(), BuildStudioBankFile(master));
    Files.push_back(folder + "Master.strings.bank");
    WriteBytes(Files.back(), BuildStudioBankFile(strings));
  }
};

// Built on the first call and then shared; both benchmarks call this before their timing loop, so
// writing the files is not measured.
TProjectFolder& Project() {
  static TProjectFolder project;
  return project;
}

size_t ReadSoundHeaders(const std::vector<std::string>& files) {
  size_t samples = 0;
  for (const std::string& file : files) {
    TBankReader reader;
    // A file that does not open or load adds nothing to the sum.
    if (reader.OpenFile(file) && reader.Load()) samples += reader.Samples().size();
  }
  return samples;
}

void BM_ProjectSoundHeaders(benchmark::State& state) {
  const auto& files = Project().Files;
  for (auto _ : state) benchmark::DoNotOptimize(ReadSoundHeaders(files));
  state.counters["banks"] = static_cast<double>(files.size());
}
BENCHMARK(BM_ProjectSoundHeaders)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ProjectSoundHeadersAndNames(benchmark::State& state) {
  const auto& files = Project().Files;
  size_t events = 0;
  for (auto _ : state) {
    // The baseline's work is repeated in each round, so the difference between the two benchmarks
    // is the cost of the names.
    benchmark::DoNotOptimize(ReadSoundHeaders(files));
    const TStudioProject project = LoadStudioProject(files.front());
    events = project.Events.size();
    benchmark::DoNotOptimize(project.Sounds.size());
  }
  state.counters["events"] = static_cast<double>(events);
}
BENCHMARK(BM_ProjectSoundHeadersAndNames)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
