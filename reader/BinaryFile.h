// File primitives of the reader: a byte-addressed file handle that never throws and records
// the last input/output error, plus the small read/write helpers built on it. Output files are
// always made new: written under a temporary name beside the final one and put in place whole.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "format/BankCipher.h"

class TOutputFolder;

// A file by device and inode: the same file whatever name or link leads to it.
struct TFileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const TFileIdentity&) const = default;
};
// The file a stat of it describes.
TFileIdentity IdentityOf(const struct stat& info);
// The file path leads to (links followed), if any.
std::optional<TFileIdentity> IdentityOfPath(const std::string& path);

// How many files TBinaryFile::OpenRead has opened in this process (for tests that check a bank
// is opened once).
uint64_t FilesOpenedForReading();

// count characters of A-Z, a-z and 0-9 from the system's randomness, for names others cannot
// guess (files and folders are still made with O_EXCL, so a guess only costs a retry).
std::string RandomNameCharacters(size_t count);

// Folders this process made for itself alone (mode 0700) to hold the files of a run until it
// renames them into place, each named with its trailing '/'. Nothing else can put a name in such
// a folder, so a new output file there is created at its own name (still new: O_EXCL|O_NOFOLLOW)
// and committing it only closes it. Thread-safe.
void AddStagingFolder(const std::string& folder);
void DropStagingFolder(const std::string& folder);

// What one fstat of an open file tells.
struct TOpenFileFacts {
  uint64_t Size = 0;
  TFileIdentity Identity;
  bool Folder = false;
};

class TBinaryFile {
 public:
  TBinaryFile() = default;
  ~TBinaryFile();
  TBinaryFile(const TBinaryFile&) = delete;
  TBinaryFile& operator=(const TBinaryFile&) = delete;

  // Read access; other programs may go on reading and writing the file.
  bool OpenRead(const std::string& path);
  bool IsOpen() const { return Fd_ >= 0; }
  void Close();

  bool Seek(uint64_t position);
  uint64_t Position() const { return Position_; }
  uint64_t Size() const;
  // Size, identity and kind of the open file at once (none when it cannot be asked).
  std::optional<TOpenFileFacts> Facts() const;

  void ClearIoError() { IoError_ = 0; }
  void RecordIoError(int error) { IoError_ = error; }
  int IoError() const { return IoError_; }

  // Raw access for the primitives below. Small reads are served from a read-ahead buffer, so a
  // parser may read a header word by word without one system call per word; large reads go
  // straight to the caller's buffer. Returns the bytes read (short at the end of the file), or
  // -1 when nothing could be read because of an error.
  int64_t Read(void* buffer, uint64_t count);
  // Reads count bytes at position straight into buffer, leaving the read-ahead buffer alone (for
  // a look at a few bytes that the next reads will not follow); decrypted as Read decrypts.
  int64_t ReadAt(uint64_t position, void* buffer, uint64_t count);
  // Reads count bytes at position, decrypted as Read decrypts when decrypted is set, changing
  // nothing of the handle's state: safe beside this thread's reads and other threads' calls.
  int64_t ReadShared(uint64_t position, void* buffer, uint64_t count, bool decrypted) const;
  int64_t Write(const void* buffer, uint64_t count);
  // Starts a new output file for path: opens its folder as OpenOutputFolder does (no link
  // followed below the output root that holds it, no folder of another user; a folder the run
  // keeps open is used again, OpenOutputFolderOnce), then creates
  // ".<name>.XXXXXX" there with openat and O_CREAT|O_EXCL|O_NOFOLLOW, so nothing that stands at
  // either name is ever written through (in a staging folder, path itself). Refused, too, when
  // path leads to a file a live run reads.
  // Refused when path names a folder, a named pipe, a device or a socket, a file this user may
  // not write, or the file keep (the input being read) by any name. False with IoError set.
  bool CreateOutput(const std::string& path, const std::optional<TFileIdentity>& keep);
  // Closes a new output file and renames it over its final name (a link standing there is
  // replaced, never followed). False, with the temporary file removed and IoError set, after
  // any write error, or when the close or the rename fails. Closing an output file without
  // committing it removes it: a half-written file is never left behind.
  bool Commit();
  // True when path names this open file (the same file on the same device), by any name.
  bool IsSameFile(const std::string& path) const;
  std::optional<TFileIdentity> Identity() const;
  // From now on every read returns the bytes at and after start decrypted with key (standard
  // form), the key starting over at start; an empty key reads the file as it is.
  void SetDecryption(TBankKey key, uint64_t start) {
    Key_ = std::move(key);
    KeyStart_ = start;
  }
  bool Decrypting() const { return !Key_.empty(); }
  const TBankKey& DecryptionKey() const { return Key_; }
  uint64_t DecryptionStart() const { return KeyStart_; }
  // Forgets read-ahead bytes, so the next read sees what other programs wrote meanwhile.
  void DiscardReadAhead() { DropReadAhead(); }
  // Copies count bytes at position of source to this file's position inside the kernel where
  // it can; returns the bytes copied. Fewer means the kernel declined (or an error was recorded):
  // the caller copies the rest itself. A source that decrypts is never copied this way.
  uint64_t CopyFrom(TBinaryFile& source, uint64_t position, uint64_t count);

  static constexpr size_t kReadAheadSize = 64 * 1024;

 private:
  bool OpenWith(const std::string& path, int flags);
  int64_t ReadDirect(uint8_t* buffer, uint64_t count, uint64_t position);
  // Decrypts the got bytes read at from into out, where they lie past the key's start.
  void Decrypt(uint8_t* out, uint64_t from, int64_t got) const;
  int64_t ReadRaw(uint8_t* out, uint64_t count);
  void DropReadAhead() {
    AheadCount_ = 0;
    AheadEnded_ = false;
  }

  // Takes fd, just created at temporary, as the new output file for path.
  void StartOutput(int fd, const std::string& temporary, const std::string& path,
                   const std::optional<TFileIdentity>& keep);
  void DiscardOutput();
  void CloseOutputFolder();

  int Fd_ = -1;
  uint64_t Position_ = 0;
  // A new output file being written: the folder it is made in (its names are relative to it;
  // -1 for a staging folder, whose names are whole paths), its temporary and final names, and
  // the file it must never replace.
  int OutputFolder_ = -1;
  std::shared_ptr<const TOutputFolder> OutputFolderHold_;  // the folder open at OutputFolder_
  std::string OutputTemporary_;
  std::string OutputPath_;
  std::optional<TFileIdentity> OutputKeep_;
  int IoError_ = 0;
  std::unique_ptr<uint8_t[]> Ahead_;
  uint64_t AheadStart_ = 0;
  size_t AheadCount_ = 0;
  bool AheadEnded_ = false;
  TBankKey Key_;
  uint64_t KeyStart_ = 0;
};

// Fails at once when the path is a folder, is read-only, or exists while overwriting is not
// allowed; otherwise starts a new output file for it (TBinaryFile::CreateOutput), which
// file.Commit() puts in place. Mode 1 is write access.
bool OpenWriteFile(const std::string& path, TBinaryFile& file, bool allowOverwrite, int mode,
                   const std::optional<TFileIdentity>& keep = std::nullopt);
// 0 when a new file may be put at path, otherwise the reason (an error number, or a failure
// IoErrorText names): nothing stands there, or a link (replaced, never followed), or a regular
// file this user may write that is neither keep nor another file the run reads, and then only
// when overwriting is allowed. Never a folder, pipe, device or read-only file. With nameMustFit
// a name longer than the system takes is refused even while its folder does not exist yet.
int CheckOutputName(const std::string& path, bool allowOverwrite,
                    const std::optional<TFileIdentity>& keep, bool nameMustFit = false);
// The same, with path's last level looked at in the folder open at folder (path's own folder,
// opened already), not by its whole path.
int CheckOutputNameIn(int folder, const std::string& path, bool allowOverwrite,
                      const std::optional<TFileIdentity>& keep, bool nameMustFit = false);
// The text of an error number, or of a failure that left none.
std::string IoErrorText(int error);
int32_t ReadBlock(TBinaryFile& file, int32_t count, void* buffer);
int32_t WriteBlock(TBinaryFile& file, int32_t count, const void* buffer);
// Writes the first count characters of text, or all of it for -1.
int32_t WriteChars(TBinaryFile& file, int32_t count, const std::string& text);
// Little-endian, width 1..4; bytes that cannot be read stay zero.
uint32_t ReadUInt(TBinaryFile& file, int width);
int32_t WriteUInt(TBinaryFile& file, int width, uint32_t value);
