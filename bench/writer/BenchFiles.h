// Files as the bank writer's byte source and sink, for the writer benchmarks.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "BankWrite.h"

class TFileSource final : public IByteSource {
 public:
  explicit TFileSource(int fd) : Fd_(fd) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    size_t done = 0;
    while (done < count) {
      const ssize_t got = ::pread(Fd_, static_cast<uint8_t*>(buffer) + done, count - done,
                                  static_cast<off_t>(position + done));
      if (got <= 0) break;
      done += static_cast<size_t>(got);
    }
    return done;
  }

 private:
  int Fd_;
};

class TFileSink final : public IByteSink {
 public:
  explicit TFileSink(int fd) : Fd_(fd) {}
  bool Write(const uint8_t* data, size_t count) override {
    return ::write(Fd_, data, count) == static_cast<ssize_t>(count);
  }

 private:
  int Fd_;
};
