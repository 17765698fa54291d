// A hostile bank whose 65,535 name entries all point into one run of almost 16 MiB without a
// zero byte (a 17 MB file): opening it in the decoding library, and the peak memory of "skaldrip l" on
// it (a counter in KiB, measured by /usr/bin/time). Both must stay small: well under a second,
// at most 64 MiB.
#include "BankWriter.h"
#include "Decode.h"
#include "ScratchDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>

namespace {

constexpr uint32_t kNames = 65535;
// The name table fills the largest section a bank may declare.
constexpr uint32_t kRunBytes = 0xFFFFFF - 4 * kNames;

void NameBombOpen(benchmark::State& state) {
  const Bytes bomb = Fsb5NameBomb(kNames, kRunBytes);
  auto source = std::make_shared<TMemoryByteSource>(bomb);
  for (auto _ : state) {
    TDecodeError error = TDecodeError::None;
    auto bank = TSoundBank::Open(source, bomb.size(), 0, error);
    if (!bank || bank->SubSounds().size() != kNames) state.SkipWithError("the bank did not open");
    benchmark::DoNotOptimize(bank);
  }
}

void NameBombSkaldripList(benchmark::State& state) {
  ScratchDir dir;
  const std::string bank = dir.File("bomb.fsb");
  WriteBytes(bank, Fsb5NameBomb(kNames, kRunBytes));
  long peakKiB = 0;
  for (auto _ : state) {
    std::string time = "/usr/bin/time";
    std::string format = "-f";
    std::string maxResident = "%M";
    std::string output = "-o";
    std::string report = dir.File("time.txt");
    std::string binary = SKALDRIP_BINARY;
    std::string command = "l";
    std::string path = bank;
    char* argv[] = {time.data(),   format.data(), maxResident.data(), output.data(),
                    report.data(), binary.data(), command.data(),     path.data(),
                    nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, time.c_str(), &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("skaldrip did not start");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("skaldrip failed");
      return;
    }
    const Bytes text = ReadBytes(report);
    peakKiB = std::max(peakKiB, std::stol(std::string(text.begin(), text.end())));
  }
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}

}  // namespace

BENCHMARK(NameBombOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(NameBombSkaldripList)->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
