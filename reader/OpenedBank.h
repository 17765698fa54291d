// A bank file as opening it found it: one handle and one identity, its container (a plain file,
// or a Studio bank and where its sound data lies), its key, and the model of each bank in it,
// walked once. The reader makes it; extraction, the decoding library, the edits and the writer
// all read the bank through it, and none of them opens the file by name again.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "format/BankCipher.h"
#include "format/BankModel.h"
#include "format/ByteSource.h"
#include "format/StudioBank.h"
#include "reader/BinaryFile.h"

// A walk of the bank at an offset: what it found (also when there is no bank to read there: the
// diagnostics say why), and whether it found a bank.
struct TWalkedBank {
  std::shared_ptr<const TBankModel> Model;
  bool Found = false;
};

class TOpenedBank : public std::enable_shared_from_this<TOpenedBank> {
 public:
  // Opens the regular file at path for reading and finds its container; null when it cannot be
  // opened. No key yet: SetKey gives one.
  static std::shared_ptr<TOpenedBank> Open(const std::string& path);
  TOpenedBank(const TOpenedBank&) = delete;
  TOpenedBank& operator=(const TOpenedBank&) = delete;

  const std::string& Path() const { return Path_; }
  uint64_t Size() const { return Size_; }
  // The file by device and inode, as it was opened.
  const std::optional<TFileIdentity>& Identity() const { return Identity_; }
  // The handle itself, for the reader's sequential reads (read-ahead, seek). Other users go
  // through Source and StoredSource, which leave its state alone.
  TBinaryFile& File() { return File_; }
  const TBinaryFile& File() const { return File_; }
  // The file's first stored bytes (16 at most): a Studio bank's RIFF header, or a bank id.
  const std::vector<uint8_t>& Head() const { return Head_; }

  // The container: whether the file is a Studio bank (RIFF "FEV "), and what its SNDH chunk
  // says (NotStudioBank for any other file).
  bool IsStudioFile() const { return StudioFile_; }
  const TStudioBankSound& Studio() const { return Studio_; }

  // Reads are decrypted with key (standard form) from start on; an empty key reads the file as
  // it is. The models walked so far are dropped.
  void SetKey(TBankKey key, uint64_t start);
  bool Encrypted() const { return File_.Decrypting(); }
  const TBankKey& Key() const { return File_.DecryptionKey(); }
  uint64_t KeyStart() const { return File_.DecryptionStart(); }

  // The file's bytes as its banks read them (decrypted when there is a key), and as they are
  // stored. Both keep the opened file alive and may be read from several threads at once.
  std::shared_ptr<IByteSource> Source();
  std::shared_ptr<IByteSource> StoredSource();

  // The walk of the bank at offset, made on first use and then kept: decoding, playback and the
  // edits share it. Thread-safe.
  TWalkedBank Walk(uint64_t offset);
  // Walks the bank at offset anew (through the given bytes, the reader's read-ahead over the same
  // file, when given) and keeps that walk as the one Walk gives from then on: the reader's
  // listing reads the file as it is now, and every face reads what the listing shows.
  TWalkedBank WalkAnew(uint64_t offset, IByteSource* through = nullptr);
  // The model of the bank at offset, as Walk has it; null when there is no bank to read there.
  std::shared_ptr<const TBankModel> Model(uint64_t offset);

 private:
  TOpenedBank() = default;
  std::string Path_;
  uint64_t Size_ = 0;
  std::optional<TFileIdentity> Identity_;
  TBinaryFile File_;
  std::vector<uint8_t> Head_;
  bool StudioFile_ = false;
  TStudioBankSound Studio_;
  std::mutex ModelsMutex_;
  std::map<uint64_t, TWalkedBank> Models_;
};
