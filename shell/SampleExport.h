// Playable forms of a sample beside the exact copies of the reader: decoded to a PCM WAV file by
// the decoding library, or an FSB5 Vorbis sample rebuilt as an Ogg Vorbis stream.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "decode/Decode.h"
#include "reader/BinaryFile.h"
#include "reader/OpenedBank.h"

// The decoding library's view of the bank at offset of an opened file, or null with the reason:
// the model the opened bank walked, read through its handle (decrypted with its key). Both the
// reader and the decoding library hold that one model, so they number the samples alike.
std::unique_ptr<TSoundBank> OpenDecodedBank(const std::shared_ptr<TOpenedBank>& opened,
                                            uint64_t offset, std::string& why);

// OpenDecodedBank for the bank the reader has loaded, made once per bank and kept while the
// same bank (same opened file, same offset and key) is asked for again.
class TDecodedBankCache {
 public:
  const TSoundBank* Bank(const std::shared_ptr<TOpenedBank>& opened, uint64_t offset,
                         std::string& why);
  void Clear();

 private:
  std::unique_ptr<TSoundBank> Bank_;
  std::weak_ptr<TOpenedBank> Opened_;
  uint64_t Offset_ = 0;
  std::vector<uint8_t> Key_;
  std::string Failure_;
  bool Valid_ = false;
};

enum class TExportStatus {
  Written,      // the whole sample was written
  NotPossible,  // this form cannot be made; nothing was written (Reason says why)
  Failed,       // the file could not be written, or only in part (Reason says why)
};

struct TExportResult {
  TExportStatus Status = TExportStatus::NotPossible;
  std::string Reason;
  uint64_t Bytes = 0;  // size of the file written
};

// A sub-sound whose decoding has begun: its stream and the first piece of PCM, so that a sample
// that cannot be decoded at all is known before any file is made for it.
struct TStartedDecode {
  TSubSoundInfo Info;
  std::unique_ptr<TPcmStream> Stream;
  std::vector<uint8_t> Piece;
  size_t Produced = 0;
  TDecodeError Error = TDecodeError::None;
};

// Starts decoding sub-sound index; false with the reason when it cannot be decoded.
bool StartDecode(const TSoundBank& bank, size_t index, TStartedDecode& decode, std::string& why);
// Writes the rest of a started decode as a PCM WAV file at path, piece by piece. The file is
// made new and never replaces keep (the bank being read). A write error leaves no file; a
// decode that stops early keeps what was decoded and is reported Failed.
TExportResult WriteDecodedWave(TStartedDecode& decode, const std::string& path,
                               const std::optional<TFileIdentity>& keep = std::nullopt);

// Rebuilds Vorbis sub-sound index as an Ogg Vorbis file at path, titled with title; the file is
// made new as above.
TExportResult RebuildOggFile(const TSoundBank& bank, size_t index, const std::string& title,
                             const std::string& path,
                             const std::optional<TFileIdentity>& keep = std::nullopt);
