// The decoding library: opens FSB3/FSB4/FSB5 sound banks, lists their sub-sounds and decodes
// each to interleaved little-endian PCM, piece by piece.
//
// No global set-up: every bank and stream owns what it needs. A bank may be read by several
// streams at once, one stream per thread (the file is read with positioned reads); a stream
// itself is not to be shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "format/ByteSource.h"

struct TBankModel;

enum class TDecodeError {
  None,
  FileNotFound,     // the path names no readable regular file
  NotABank,         // no bank header where one was expected, or its numbers are out of range
  BankDamaged,      // the bank's tables reach outside the file or contradict themselves
  NoSuchSubSound,   // the index is outside the bank's sub-sounds
  Unsupported,      // the sub-sound's codec or layout cannot be decoded
  DataDamaged,      // the stored audio of the sub-sound is damaged
  InvalidArgument,  // a null buffer, or a position past the end
  OutOfMemory,
};

// An English sentence for each error.
const char* DecodeErrorText(TDecodeError error);

// A regular file read with positioned reads, so streams on several threads share it safely.
class TFileByteSource final : public IByteSource {
 public:
  // The regular file at path opened for reading; null when it cannot be.
  static std::shared_ptr<TFileByteSource> Open(const std::string& path);
  ~TFileByteSource() override;
  TFileByteSource(const TFileByteSource&) = delete;
  TFileByteSource& operator=(const TFileByteSource&) = delete;
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override;
  // The file's size when it was opened.
  uint64_t Size() const { return size_; }

 private:
  TFileByteSource(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
  int descriptor_;
  uint64_t size_;
};

// A source over bytes in memory (tests, fuzzing, banks taken from memory).
class TMemoryByteSource final : public IByteSource {
 public:
  explicit TMemoryByteSource(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override;
  uint64_t Size() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// A source that decrypts an encrypted bank as it is read: the bytes at and after start are
// decrypted with key (standard form, format/BankCipher.h), the key starting over at start.
class TDecryptingByteSource final : public IByteSource {
 public:
  TDecryptingByteSource(std::shared_ptr<IByteSource> inner, std::vector<uint8_t> key,
                        uint64_t start)
      : inner_(std::move(inner)), key_(std::move(key)), start_(start) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override;

 private:
  std::shared_ptr<IByteSource> inner_;
  std::vector<uint8_t> key_;
  uint64_t start_;
};

struct TLoopPoints {
  uint32_t Start = 0;  // frames
  uint32_t End = 0;    // frames, inclusive
};

// What the bank says about one sub-sound.
struct TSubSoundInfo {
  uint32_t Index = 0;
  std::string Name;             // may be empty: banks need not name their samples
  uint32_t Codec = 0;           // FSB5 codec number (fsbcodec in format/FsbLayout.h)
  std::string CodecName;        // "PCM16", "IMA ADPCM", "MPEG", "Vorbis", ...
  uint32_t Rate = 0;            // Hz
  uint32_t Channels = 0;
  uint64_t FrameCount = 0;      // sample frames the bank declares; a stream delivers exactly these
  uint32_t BitsPerSample = 0;   // of the decoded PCM: 8 (unsigned), 16, 24 or 32 (signed)
  std::optional<TLoopPoints> Loop;
  bool Decodable = false;       // from the bank's facts; opening the stream may still find damage
  std::string NotDecodableReason;  // empty when Decodable
};

class TPcmStream;

// What an Ogg Vorbis stream of a Vorbis sub-sound needs besides its packets: the setup header
// made for the CRC the bank names, and where the packets lie in the source.
struct TVorbisPackets {
  uint32_t SetupCrc = 0;
  std::vector<uint8_t> SetupPacket;  // empty when no setup header could be made for SetupCrc
  uint32_t BlockSizes[2] = {};       // short, long
  uint64_t DataOffset = 0;           // absolute position in the source
  uint64_t DataSize = 0;
};

// Where to look for the bank in the file: at a given offset, or the first bank header found.
inline constexpr uint64_t kFirstBankInFile = UINT64_MAX;

class TSoundBank {
 public:
  // Opens the bank at offset in the file at path (kFirstBankInFile: the first one found, or
  // the sound data of an FMOD Studio .bank). An encrypted bank is opened with the first of keys
  // (as typed; both variants are tried) under which its header and sample table parse; the
  // key runs from the start of the file, or from the sound data of a Studio bank.
  static std::unique_ptr<TSoundBank> OpenFile(const std::string& path, uint64_t offset,
                                              TDecodeError& error,
                                              const std::vector<std::vector<uint8_t>>& keys = {});
  // Opens the bank at offset of a source of size bytes, as OpenFile does.
  static std::unique_ptr<TSoundBank> Open(std::shared_ptr<IByteSource> source, uint64_t size,
                                          uint64_t offset, TDecodeError& error,
                                          const std::vector<std::vector<uint8_t>>& keys = {});
  // The bank a walk of source found (format/BankModel.h), held as strictly as Open holds the
  // banks it walks itself. source gives the bytes as the bank reads them (decrypted when it is
  // encrypted); the streams read it, and keep it alive.
  static std::unique_ptr<TSoundBank> FromModel(std::shared_ptr<IByteSource> source,
                                               const TBankModel& model, bool encrypted,
                                               TDecodeError& error);
  // Whether the bank is read decrypted.
  bool Encrypted() const;
  ~TSoundBank();
  TSoundBank(const TSoundBank&) = delete;
  TSoundBank& operator=(const TSoundBank&) = delete;

  uint64_t Offset() const;
  const std::vector<TSubSoundInfo>& SubSounds() const;
  // A stream at the first frame of sub-sound index; nullptr with the reason in error.
  std::unique_ptr<TPcmStream> OpenStream(size_t index, TDecodeError& error) const;
  // The setup header and packet range of a Vorbis sub-sound. Unsupported when it is no Vorbis
  // sub-sound, or when no setup header can be made for its CRC (SetupCrc still names it).
  TDecodeError VorbisPackets(size_t index, TVorbisPackets& packets) const;
  // Reads stored bytes of the source the bank lies in; returns the number read.
  size_t ReadStored(uint64_t position, void* buffer, size_t count) const;

 private:
  friend class TPcmStream;
  struct TData;
  explicit TSoundBank(std::shared_ptr<const TData> data);
  static std::unique_ptr<TSoundBank> Held(std::shared_ptr<IByteSource> source,
                                          const TBankModel& model, bool encrypted,
                                          TDecodeError& error);
  std::shared_ptr<const TData> data_;
};

// Decoded PCM of one sub-sound. Keeps its bank's data alive, so it may outlive the TSoundBank.
class TPcmStream {
 public:
  ~TPcmStream();
  TPcmStream(const TPcmStream&) = delete;
  TPcmStream& operator=(const TPcmStream&) = delete;

  const TSubSoundInfo& Info() const;
  uint32_t FrameBytes() const;  // Channels * BitsPerSample / 8

  // Fills up to capacity bytes (any number, not only whole frames) and sets produced. None with
  // produced < capacity means the end was reached. An error comes with the bytes delivered
  // before it, and stays until Restart or Seek.
  TDecodeError Read(void* buffer, size_t capacity, size_t& produced);
  // Back to the first frame.
  TDecodeError Restart();
  // To frame (restart and skip where the codec has no better way); InvalidArgument past the end.
  TDecodeError Seek(uint64_t frame);

 private:
  friend class TSoundBank;
  struct TState;
  explicit TPcmStream(std::unique_ptr<TState> state);
  std::unique_ptr<TState> state_;
};
