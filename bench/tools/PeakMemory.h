// Peak memory of a tool run as a process of its own: /usr/bin/time reports its maximum resident
// set size. A process spawned straight from the benchmark would count the benchmark's own memory,
// which it shares until it runs the tool.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/BankWriter.h"

extern char** environ;

// The tool's peak resident set in KiB, with its standard output sent to /dev/null; nothing when
// it did not start or did not end with 0. report is a scratch file for /usr/bin/time.
inline std::optional<long> PeakResidentKiB(const std::string& binary,
                                           const std::vector<std::string>& arguments,
                                           const std::string& report) {
  std::vector<std::string> words = {"/usr/bin/time", "-f", "%M", "-o", report, binary};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return std::nullopt;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const Bytes text = ReadBytes(report);
  return std::stol(std::string(text.begin(), text.end()));
}

// Runs the tool once per iteration and reports its largest peak as the counter "peak_KiB"; a run
// that fails ends the benchmark with an error.
inline void MeasurePeakMemory(benchmark::State& state, const std::string& binary,
                              const std::vector<std::string>& arguments,
                              const std::string& report) {
  long peakKiB = 0;
  for (auto _ : state) {
    const std::optional<long> peak = PeakResidentKiB(binary, arguments, report);
    if (!peak) {
      state.SkipWithError("the tool failed");
      return;
    }
    peakKiB = std::max(peakKiB, *peak);
  }
  state.counters["peak_KiB"] = static_cast<double>(peakKiB);
}
