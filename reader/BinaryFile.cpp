// Byte-addressed file access on POSIX descriptors: never throws, records the last error.
#include "BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {
// pread/pwrite take a signed offset; positions past it read nothing.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
}  // namespace

TBinaryFile::~TBinaryFile() { Close(); }

bool TBinaryFile::OpenWith(const std::string& path, int flags) {
  Close();
  // O_NONBLOCK keeps a named pipe from blocking the open for good (a pipe without a writer or
  // reader fails or returns at once); regular files are not affected. Blocking I/O afterwards.
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) {
    IoError_ = errno;
    return false;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  Fd_ = fd;
  Position_ = 0;
  DropReadAhead();
  return true;
}

bool TBinaryFile::OpenRead(const std::string& path) { return OpenWith(path, O_RDONLY); }

bool TBinaryFile::OpenForWrite(const std::string& path) {
  return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC);
}

void TBinaryFile::Close() {
  if (Fd_ >= 0) {
    if (::close(Fd_) != 0) IoError_ = errno;
    Fd_ = -1;
  }
  Position_ = 0;
  DropReadAhead();
  Key_.clear();
  KeyStart_ = 0;
}

bool TBinaryFile::Seek(uint64_t position) {
  if (!IsOpen()) return false;
  Position_ = position;
  return true;
}

uint64_t TBinaryFile::Size() const {
  struct stat info {};
  if (!IsOpen() || ::fstat(Fd_, &info) != 0 || info.st_size < 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

bool TBinaryFile::IsSameFile(const std::string& path) const {
  struct stat mine {}, other {};
  if (!IsOpen() || ::fstat(Fd_, &mine) != 0 || ::stat(path.c_str(), &other) != 0) return false;
  return mine.st_dev == other.st_dev && mine.st_ino == other.st_ino;
}

int64_t TBinaryFile::ReadDirect(uint8_t* buffer, uint64_t count, uint64_t position) {
  uint64_t done = 0;
  while (done < count) {
    if (position + done >= kMaxPosition) break;
    const uint64_t room = std::min<uint64_t>(count - done, 1u << 30);
    const ssize_t got = ::pread(Fd_, buffer + done, room, static_cast<off_t>(position + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      IoError_ = errno;
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (got == 0) break;
    done += static_cast<uint64_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t TBinaryFile::Read(void* buffer, uint64_t count) {
  if (!IsOpen()) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint64_t from = Position_;
  const int64_t got = ReadRaw(out, count);
  // The read-ahead buffer keeps the file's own bytes; what the caller gets is decrypted.
  if (got > 0 && !Key_.empty()) {
    const uint64_t end = from + static_cast<uint64_t>(got);
    if (end > KeyStart_) {
      const uint64_t first = std::max(from, KeyStart_);
      DecryptBytes(out + (first - from), static_cast<size_t>(end - first), first - KeyStart_, Key_);
    }
  }
  return got;
}

int64_t TBinaryFile::ReadRaw(uint8_t* out, uint64_t count) {
  uint64_t done = 0;

  // Bytes already in the read-ahead buffer.
  if (AheadCount_ > 0 && Position_ >= AheadStart_ && Position_ - AheadStart_ < AheadCount_) {
    const uint64_t from = Position_ - AheadStart_;
    const uint64_t n = std::min<uint64_t>(count, AheadCount_ - from);
    std::memcpy(out, Ahead_.get() + from, n);
    done = n;
  }
  // The last fill came short: the file ended there, and the rest of its window holds nothing.
  if (done < count && AheadEnded_ && Position_ + done >= AheadStart_ + AheadCount_ &&
      Position_ + done < AheadStart_ + kReadAheadSize) {
    Position_ += done;
    return static_cast<int64_t>(done);
  }
  if (done < count) {
    const uint64_t rest = count - done;
    if (rest >= kReadAheadSize / 4) {
      const int64_t got = ReadDirect(out + done, rest, Position_ + done);
      if (got < 0 && done == 0) return -1;
      if (got > 0) done += static_cast<uint64_t>(got);
    } else {
      if (!Ahead_) Ahead_ = std::make_unique<uint8_t[]>(kReadAheadSize);
      const uint64_t start = Position_ + done;
      const int64_t got = ReadDirect(Ahead_.get(), kReadAheadSize, start);
      AheadStart_ = start;
      AheadCount_ = got > 0 ? static_cast<size_t>(got) : 0;
      AheadEnded_ = got >= 0 && AheadCount_ < kReadAheadSize;
      if (got < 0 && done == 0) return -1;
      const uint64_t n = std::min<uint64_t>(rest, AheadCount_);
      std::memcpy(out + done, Ahead_.get(), n);
      done += n;
    }
  }
  Position_ += done;
  return static_cast<int64_t>(done);
}

int64_t TBinaryFile::Write(const void* buffer, uint64_t count) {
  if (!IsOpen()) return -1;
  DropReadAhead();
  const uint8_t* in = static_cast<const uint8_t*>(buffer);
  uint64_t done = 0;
  while (done < count) {
    if (Position_ + done >= kMaxPosition) break;
    const uint64_t room = std::min<uint64_t>(count - done, 1u << 30);
    const ssize_t put = ::pwrite(Fd_, in + done, room, static_cast<off_t>(Position_ + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      IoError_ = errno;
      break;
    }
    if (put == 0) break;
    done += static_cast<uint64_t>(put);
  }
  Position_ += done;
  if (done == 0 && count > 0) return -1;
  return static_cast<int64_t>(done);
}

uint64_t TBinaryFile::CopyFrom(TBinaryFile& source, uint64_t position, uint64_t count) {
  if (!IsOpen() || !source.IsOpen() || source.Decrypting()) return 0;
  DropReadAhead();
  source.DropReadAhead();
  uint64_t done = 0;
  while (done < count && Position_ + done < kMaxPosition) {
    loff_t in = static_cast<loff_t>(position + done);
    loff_t out = static_cast<loff_t>(Position_ + done);
    const size_t room = static_cast<size_t>(std::min<uint64_t>(count - done, 1u << 30));
    const ssize_t copied = ::copy_file_range(source.Fd_, &in, Fd_, &out, room, 0);
    if (copied < 0) {
      if (errno == EINTR) continue;
      // File systems and kernels that cannot copy this pair: the caller falls back to reading
      // and writing. Anything else is a real write error.
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
          errno != EBADF)
        IoError_ = errno;
      break;
    }
    if (copied == 0) break;
    done += static_cast<uint64_t>(copied);
  }
  Position_ += done;
  return done;
}

bool OpenWriteFile(const std::string& path, TBinaryFile& file, bool allowOverwrite, int mode) {
  file.ClearIoError();
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return false;
    // Read-only: a file the user cannot write, or one without any write permission bit (the
    // superuser passes access(), but a file marked read-only is still left alone).
    if (::access(path.c_str(), W_OK) != 0 || (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
      return false;
    }
    if (!allowOverwrite) return false;
  }
  (void)mode;  // only write access is used
  file.OpenForWrite(path);
  return file.IsOpen() && file.IoError() == 0;
}

int32_t ReadBlock(TBinaryFile& file, int32_t count, void* buffer) {
  if (count <= 0) return 0;
  const int64_t got = file.Read(buffer, static_cast<uint64_t>(count));
  return got > 0 ? static_cast<int32_t>(got) : 0;
}

int32_t WriteBlock(TBinaryFile& file, int32_t count, const void* buffer) {
  if (count <= 0) return 0;
  const int64_t put = file.Write(buffer, static_cast<uint64_t>(count));
  return put > 0 ? static_cast<int32_t>(put) : 0;
}

int32_t WriteChars(TBinaryFile& file, int32_t count, const std::string& text) {
  const size_t n = count < 0 ? text.size() : std::min<size_t>(static_cast<size_t>(count), text.size());
  if (n == 0) return 0;
  return WriteBlock(file, static_cast<int32_t>(n), text.data());
}

uint32_t ReadUInt(TBinaryFile& file, int width) {
  width = std::clamp(width, 1, 4);
  uint8_t bytes[4] = {0, 0, 0, 0};
  ReadBlock(file, width, bytes);
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

int32_t WriteUInt(TBinaryFile& file, int width, uint32_t value) {
  width = std::clamp(width, 1, 4);
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  return WriteBlock(file, width, bytes);
}
