// Helpers for the tests of the FMOD-flavoured layer and the console tools: open a built bank
// through the layer, read a sub-sound, run a tool binary in a folder and collect its output.
#pragma once

#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

#include <fmod.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <string>
#include <vector>

namespace toolstest {

// A bank written to a scratch file and opened as one sound.
class TOpenBank {
 public:
  explicit TOpenBank(const Bytes& bank, const std::string& fileName = "bank.fsb") {
    path_ = dir_.File(fileName);
    WriteBytes(path_, bank);
    FMOD_System_Create(&system_);
    system_->init(16, FMOD_INIT_NORMAL, nullptr);
    Result = system_->createSound(path_.c_str(), FMOD_SOFTWARE | FMOD_CREATESTREAM |
                                                     FMOD_ACCURATETIME, nullptr, &Sound);
  }
  ~TOpenBank() {
    if (Sound != nullptr) Sound->release();
    system_->close();
    system_->release();
  }
  TOpenBank(const TOpenBank&) = delete;
  TOpenBank& operator=(const TOpenBank&) = delete;

  int Count() {
    int count = -1;
    Sound->getNumSubSounds(&count);
    return count;
  }
  FMOD::Sound* Sub(int index, FMOD_RESULT* result = nullptr) {
    FMOD::Sound* sub = nullptr;
    const FMOD_RESULT r = Sound->getSubSound(index, &sub);
    if (result != nullptr) *result = r;
    return sub;
  }

  FMOD_RESULT Result = FMOD_OK;
  FMOD::Sound* Sound = nullptr;

 private:
  ScratchDir dir_;
  std::string path_;
  FMOD::System* system_ = nullptr;
};

// Reads a sub-sound in pieces of the given size until a read fails or delivers nothing, at most
// limit bytes; last is the result of the last read.
inline Bytes ReadAll(FMOD::Sound* sub, size_t piece, FMOD_RESULT* last = nullptr,
                     size_t limit = 64 << 20) {
  Bytes out;
  std::vector<uint8_t> buffer(piece);
  FMOD_RESULT result = FMOD_OK;
  while (out.size() < limit) {
    unsigned int got = 0;
    result = sub->readData(buffer.data(), static_cast<unsigned int>(piece), &got);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::min<size_t>(got, piece));
    if (result != FMOD_OK || got == 0) break;
  }
  if (last != nullptr) *last = result;
  return out;
}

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

struct TRunResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

inline std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs binary with args in folder cwd; stdout and stderr are collected through files.
inline TRunResult RunTool(const std::string& binary, const std::vector<std::string>& args,
                          const std::string& cwd) {
  ScratchDir capture;
  const std::string outPath = capture.File("stdout");
  const std::string errPath = capture.File("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<std::string> all = {binary};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  TRunResult run;
  pid_t pid = 0;
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  run.Out = ReadText(outPath);
  run.Err = ReadText(errPath);
  return run;
}

inline uint32_t U32At(const Bytes& b, size_t at) {
  return b.at(at) | (uint32_t{b.at(at + 1)} << 8) | (uint32_t{b.at(at + 2)} << 16) |
         (uint32_t{b.at(at + 3)} << 24);
}
inline uint32_t U16At(const Bytes& b, size_t at) { return b.at(at) | (uint32_t{b.at(at + 1)} << 8); }

}  // namespace toolstest
