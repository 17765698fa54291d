// Peak memory of "skaldrip x" on a bank with one ten-minute sub-sound (stereo 48 kHz), for
// PCM16 and FADPCM: the tool's maximum resident set size is reported as a counter in KiB.
#include "BankWriter.h"
#include "ScratchDir.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <random>
#include <string>

namespace {

constexpr uint32_t kFrames = 48000 * 600;

Bytes TenMinuteBank(uint32_t codec) {
  Fsb5BankSpec spec;
  spec.Codec = codec;
  Fsb5SampleSpec s;
  s.Name = "long";
  s.SampleCount = kFrames;
  s.RateIndex = 9;
  s.ChannelCode = 1;
  const size_t bytes =
      codec == 16 ? (kFrames + 255) / 256 * 0x8C * 2 : static_cast<size_t>(kFrames) * 4;
  std::mt19937 random(codec);
  s.Data.resize(bytes);
  for (uint8_t& b : s.Data) b = static_cast<uint8_t>(random());
  spec.Samples = {s};
  return BuildFsb5(spec);
}

void SkaldripExtract(benchmark::State& state) {
  ScratchDir dir;
  const std::string bank = dir.File("long.fsb");
  WriteBytes(bank, TenMinuteBank(static_cast<uint32_t>(state.range(0))));
  long peakKiB = 0;
  for (auto _ : state) {
    // Measured by /usr/bin/time: a process spawned straight from here would count this
    // process's own memory, which it shares until it runs the tool.
    std::string time = "/usr/bin/time";
    std::string format = "-f";
    std::string maxResident = "%M";
    std::string output = "-o";
    std::string report = dir.File("time.txt");
    std::string binary = SKALDRIP_BINARY;
    std::string command = "x";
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
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("skaldrip failed");
    const Bytes text = ReadBytes(report);
    peakKiB = std::max(peakKiB, std::stol(std::string(text.begin(), text.end())));
  }
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}

}  // namespace

BENCHMARK(SkaldripExtract)->ArgName("codec")->Arg(2)->Arg(16)->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
