// Byte-addressed file access on POSIX descriptors: never throws, records the last error.
#include "reader/BinaryFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "reader/OutputTree.h"

namespace {
// pread/pwrite take a signed offset; positions past it read nothing.
constexpr uint64_t kMaxPosition = static_cast<uint64_t>(std::numeric_limits<off_t>::max());

// Failures that have no error number of their own.
constexpr int kErrorNotRegular = -1001;  // a named pipe, device or socket stands at the name
constexpr int kErrorIsInput = -1002;     // the name leads to the file being read
constexpr int kErrorUnsafeFolder = -1003;  // a link or a folder of another user on the way
constexpr int kErrorRunInput = -1004;     // the name leads to a file the run reads

// The temporary name keeps this much of the final name, so that a final name near the file
// system's limit still has a temporary one.
constexpr size_t kMaxTemporaryStem = 200;
constexpr int kTemporaryAttempts = 100;

// 0 when a new file may be put at name in the folder open at dir (AT_FDCWD: path names it):
// nothing stands there, or a regular file this user may write (not the file keep nor another
// file the run reads, and only when overwriting is allowed), or a link, which is replaced and
// never followed. Otherwise the reason. With nameMustFit, a name longer than the system takes
// is refused before anything is asked of the folder, which need not exist yet.
// With a path as well, the checks of the name's form are made on path, of which name is the
// last level.
int CheckOutputNameAt(int dir, const std::string& name, bool allowOverwrite,
                      const std::optional<TFileIdentity>& keep, bool nameMustFit = false,
                      const std::string* path = nullptr) {
  struct stat info {};
  const std::string& whole = path != nullptr ? *path : name;
  if (nameMustFit) {
    const size_t slash = whole.rfind('/');
    if (whole.size() >= PATH_MAX ||
        whole.size() - (slash == std::string::npos ? 0 : slash + 1) > NAME_MAX)
      return ENAMETOOLONG;
  }
  if (whole.empty()) return ENOENT;
  if (whole.back() == '/') return EISDIR;
  if (::fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? 0 : errno;
  // The name of the file being read must not go to another file, by its own name, a hard link
  // or a symbolic link that leads to it.
  struct stat target {};
  if (::fstatat(dir, name.c_str(), &target, 0) == 0) {
    const TFileIdentity identity = IdentityOf(target);
    if (keep && identity == *keep) return kErrorIsInput;
    if (IsRunInput(identity)) return kErrorRunInput;
  }
  if (S_ISLNK(info.st_mode)) return allowOverwrite ? 0 : EEXIST;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return kErrorNotRegular;
  // Read-only: a file the user cannot write, or one without any write permission bit (the
  // superuser passes access(), but a file marked read-only is still left alone).
  if (::faccessat(dir, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 ||
      (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    return EACCES;
  return allowOverwrite ? 0 : EEXIST;
}

}  // namespace

int CheckOutputName(const std::string& path, bool allowOverwrite,
                    const std::optional<TFileIdentity>& keep, bool nameMustFit) {
  return CheckOutputNameAt(AT_FDCWD, path, allowOverwrite, keep, nameMustFit);
}

int CheckOutputNameIn(int folder, const std::string& path, bool allowOverwrite,
                      const std::optional<TFileIdentity>& keep, bool nameMustFit) {
  const size_t slash = path.rfind('/');
  return CheckOutputNameAt(folder, slash == std::string::npos ? path : path.substr(slash + 1),
                           allowOverwrite, keep, nameMustFit, &path);
}

TFileIdentity IdentityOf(const struct stat& info) {
  return TFileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

std::optional<TFileIdentity> IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return IdentityOf(info);
}

std::string IoErrorText(int error) {
  switch (error) {
    case 0:
      return "the file could not be written";
    case kErrorNotRegular:
      return "a named pipe, device or socket stands at that name";
    case kErrorIsInput:
      return "that name leads to the file being read";
    case kErrorUnsafeFolder:
      return "a symbolic link or a folder of another user stands on the way";
    case kErrorRunInput:
      return "that name leads to a file this run reads";
    default:
      return std::strerror(error);
  }
}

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

namespace {
std::atomic<uint64_t> filesOpenedForReading{0};
}  // namespace

uint64_t FilesOpenedForReading() { return filesOpenedForReading.load(); }

bool TBinaryFile::OpenRead(const std::string& path) {
  filesOpenedForReading.fetch_add(1);
  return OpenWith(path, O_RDONLY);
}

namespace {

std::mutex stagingMutex;
std::vector<std::string> stagingFolders;

bool IsStagingFolder(const std::string& folder) {
  std::lock_guard lock(stagingMutex);
  return std::find(stagingFolders.begin(), stagingFolders.end(), folder) != stagingFolders.end();
}

}  // namespace

std::string RandomNameCharacters(size_t count) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<uint8_t> bytes(count);
  if (::getrandom(bytes.data(), count, 0) != static_cast<ssize_t>(count)) {
    // No randomness to be had: O_EXCL still keeps every attempt safe, only less likely to
    // succeed at once.
    const uint64_t mix = static_cast<uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ull ^
                         reinterpret_cast<uintptr_t>(bytes.data());
    for (size_t i = 0; i < count; ++i) bytes[i] ^= static_cast<uint8_t>(mix >> (8 * (i % 8)));
  }
  std::string name;
  for (uint8_t b : bytes) name += kDigits[b % (sizeof kDigits - 1)];
  return name;
}

void AddStagingFolder(const std::string& folder) {
  std::lock_guard lock(stagingMutex);
  stagingFolders.push_back(folder);
}

void DropStagingFolder(const std::string& folder) {
  std::lock_guard lock(stagingMutex);
  const auto at = std::find(stagingFolders.begin(), stagingFolders.end(), folder);
  if (at != stagingFolders.end()) stagingFolders.erase(at);
}

bool TBinaryFile::CreateOutput(const std::string& path,
                               const std::optional<TFileIdentity>& keep) {
  Close();
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  if (!folder.empty() && IsStagingFolder(folder)) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      IoError_ = errno;
      return false;
    }
    StartOutput(fd, path, path, keep);
    return true;
  }
  std::shared_ptr<const TOutputFolder> into =
      OpenOutputFolderOnce(folder.empty() ? std::string(".") : folder, false);
  if (!into->IsOpen() || !into->Refusal.empty()) {
    IoError_ = into->Refusal.empty() ? into->Error : kErrorUnsafeFolder;
    return false;
  }
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  if (const int refused = CheckOutputNameAt(into->Fd, name, true, keep); refused != 0) {
    IoError_ = refused;
    return false;
  }
  const std::string stem = name.substr(0, std::min(name.size(), kMaxTemporaryStem));
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string temporary = "." + stem + "." + RandomNameCharacters(6);
    const int fd = ::openat(into->Fd, temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      IoError_ = errno;
      return false;
    }
    StartOutput(fd, temporary, name, keep);
    OutputFolder_ = into->Fd;
    OutputFolderHold_ = std::move(into);
    return true;
  }
  IoError_ = EEXIST;
  return false;
}

void TBinaryFile::StartOutput(int fd, const std::string& temporary, const std::string& path,
                              const std::optional<TFileIdentity>& keep) {
  Fd_ = fd;
  Position_ = 0;
  DropReadAhead();
  OutputTemporary_ = temporary;
  OutputPath_ = path;
  OutputKeep_ = keep;
}

bool TBinaryFile::Commit() {
  if (Fd_ < 0 || OutputTemporary_.empty()) return false;
  int error = IoError_;
  if (::close(Fd_) != 0 && error == 0) error = errno;
  Fd_ = -1;
  // Asked again just before the rename: whatever came to stand at the name meanwhile. A file
  // made in a staging folder stands at its name already.
  const bool inPlace = OutputTemporary_ == OutputPath_;
  const int dir = OutputFolder_ >= 0 ? OutputFolder_ : AT_FDCWD;
  if (error == 0 && !inPlace) error = CheckOutputNameAt(dir, OutputPath_, true, OutputKeep_);
  if (error == 0 && !inPlace &&
      ::renameat(dir, OutputTemporary_.c_str(), dir, OutputPath_.c_str()) != 0)
    error = errno;
  if (error != 0) {
    ::unlinkat(dir, OutputTemporary_.c_str(), 0);
    IoError_ = error;
  }
  CloseOutputFolder();
  OutputTemporary_.clear();
  OutputPath_.clear();
  OutputKeep_.reset();
  Position_ = 0;
  DropReadAhead();
  return error == 0;
}

void TBinaryFile::CloseOutputFolder() {
  OutputFolderHold_.reset();
  OutputFolder_ = -1;
}

void TBinaryFile::DiscardOutput() {
  if (OutputTemporary_.empty()) return;
  ::unlinkat(OutputFolder_ >= 0 ? OutputFolder_ : AT_FDCWD, OutputTemporary_.c_str(), 0);
  CloseOutputFolder();
  OutputTemporary_.clear();
  OutputPath_.clear();
  OutputKeep_.reset();
}

void TBinaryFile::Close() {
  if (Fd_ >= 0) {
    if (::close(Fd_) != 0) IoError_ = errno;
    Fd_ = -1;
  }
  DiscardOutput();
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

std::optional<TOpenFileFacts> TBinaryFile::Facts() const {
  struct stat info {};
  if (!IsOpen() || ::fstat(Fd_, &info) != 0) return std::nullopt;
  TOpenFileFacts facts;
  facts.Size = info.st_size > 0 ? static_cast<uint64_t>(info.st_size) : 0;
  facts.Identity = IdentityOf(info);
  facts.Folder = S_ISDIR(info.st_mode);
  return facts;
}

bool TBinaryFile::IsSameFile(const std::string& path) const {
  const std::optional<TFileIdentity> mine = Identity();
  return mine && IdentityOfPath(path) == mine;
}

std::optional<TFileIdentity> TBinaryFile::Identity() const {
  struct stat info {};
  if (!IsOpen() || ::fstat(Fd_, &info) != 0) return std::nullopt;
  return IdentityOf(info);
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

void TBinaryFile::Decrypt(uint8_t* out, uint64_t from, int64_t got) const {
  if (got <= 0 || Key_.empty()) return;
  const uint64_t end = from + static_cast<uint64_t>(got);
  if (end <= KeyStart_) return;
  const uint64_t first = std::max(from, KeyStart_);
  DecryptBytes(out + (first - from), static_cast<size_t>(end - first), first - KeyStart_, Key_);
}

int64_t TBinaryFile::Read(void* buffer, uint64_t count) {
  if (!IsOpen()) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const uint64_t from = Position_;
  const int64_t got = ReadRaw(out, count);
  // The read-ahead buffer keeps the file's own bytes; what the caller gets is decrypted.
  Decrypt(out, from, got);
  return got;
}

int64_t TBinaryFile::ReadAt(uint64_t position, void* buffer, uint64_t count) {
  if (!IsOpen() || position >= kMaxPosition) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const int64_t got = ReadDirect(out, std::min(count, kMaxPosition - position), position);
  Decrypt(out, position, got);
  Position_ = position + static_cast<uint64_t>(std::max<int64_t>(got, 0));
  return got;
}

int64_t TBinaryFile::ReadShared(uint64_t position, void* buffer, uint64_t count,
                                bool decrypted) const {
  if (!IsOpen() || position >= kMaxPosition) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  count = std::min(count, kMaxPosition - position);
  uint64_t done = 0;
  while (done < count) {
    const uint64_t room = std::min<uint64_t>(count - done, 1u << 30);
    const ssize_t got = ::pread(Fd_, out + done, room, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && done == 0) return -1;
    if (got <= 0) break;
    done += static_cast<uint64_t>(got);
  }
  if (decrypted) Decrypt(out, position, static_cast<int64_t>(done));
  return static_cast<int64_t>(done);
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
    if (Position_ + done >= kMaxPosition) {
      IoError_ = EFBIG;
      break;
    }
    const uint64_t room = std::min<uint64_t>(count - done, 1u << 30);
    const ssize_t put = ::pwrite(Fd_, in + done, room, static_cast<off_t>(Position_ + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      IoError_ = errno;
      break;
    }
    // Nothing written and no reason given: a short write is still a failed one.
    if (put == 0) {
      IoError_ = EIO;
      break;
    }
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

bool OpenWriteFile(const std::string& path, TBinaryFile& file, bool allowOverwrite, int mode,
                   const std::optional<TFileIdentity>& keep) {
  file.Close();
  file.ClearIoError();
  (void)mode;  // only write access is used
  if (!allowOverwrite) {
    if (const int refused = CheckOutputName(path, false, keep); refused != 0) {
      file.RecordIoError(refused);
      return false;
    }
  }
  return file.CreateOutput(path, keep);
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
