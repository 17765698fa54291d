// Playable forms of a sample: decoded PCM behind a WAVE header, and rebuilt Ogg Vorbis streams.
#include "shell/SampleExport.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "decode/ogg/OggVorbisRebuild.h"
#include "format/ByteLoad.h"
#include "format/WaveHeader.h"
#include "reader/BinaryFile.h"
#include "reader/TextFormat.h"

namespace {

// Decoded PCM goes out in pieces of this size, whatever the sample's length.
constexpr size_t kPieceBytes = 256 * 1024;
constexpr uint32_t kWaveHeaderSize = 44;
// The "smpl" chunk of one loop after the data.
constexpr uint32_t kLoopChunkBytes = 8 + 36 + 24;
// The largest data chunk a RIFF file can describe, with room for a loop chunk after it.
constexpr uint64_t kMaxWaveData = 0xFFFFFFFFull - (kWaveHeaderSize - 8) - 1 - kLoopChunkBytes;

// The plain PCM WAVE header for dataSize bytes of the sub-sound's frames, counting the loop
// chunk after them when there is one.
std::vector<uint8_t> DecodedWaveHeader(const TSubSoundInfo& info, uint32_t dataSize,
                                       const std::optional<TWaveLoop>& loop) {
  return WaveHeader(PcmWaveFormat({info.Rate, info.Channels, info.BitsPerSample},
                                  TWaveHeaderKind::Plain),
                    dataSize, loop);
}

// The sub-sound's loop when it lies within the first frames written.
std::optional<TWaveLoop> LoopWithin(const TSubSoundInfo& info, uint64_t frames) {
  if (!info.Loop || info.Loop->Start > info.Loop->End || info.Loop->End >= frames) {
    return std::nullopt;
  }
  return TWaveLoop{info.Loop->Start, info.Loop->End};
}

std::string WriteError(const TBinaryFile& file) { return IoErrorText(file.IoError()); }

bool OpenOutput(const std::string& path, TBinaryFile& file, TExportResult& result,
                const std::optional<TFileIdentity>& keep) {
  if (OpenWriteFile(path, file, true, 1, keep)) return true;
  result.Status = TExportStatus::Failed;
  result.Reason = file.IoError() != 0 ? IoErrorText(file.IoError()) : "the file cannot be created";
  return false;
}

// The sample's stored packets, straight from the bank's source (the rebuild asks for them a window
// at a time, not packet by packet).
class TStoredPackets final : public TOggPacketSource {
 public:
  TStoredPackets(const TSoundBank& bank, uint64_t offset, uint64_t size)
      : Bank_(bank), Offset_(offset), Size_(size) {}
  uint64_t Size() const override { return Size_; }
  bool Read(uint64_t offset, uint8_t* out, size_t size) override {
    if (offset > Size_ || size > Size_ - offset) return false;
    return Bank_.ReadStored(Offset_ + offset, out, size) == size;
  }

 private:
  const TSoundBank& Bank_;
  uint64_t Offset_;
  uint64_t Size_;
};

// Pages go out to the file in batches; Flush writes what is left.
class TFileSink final : public TOggPageSink {
 public:
  explicit TFileSink(TBinaryFile& file) : File_(file) {}
  bool Write(const uint8_t* data, size_t size) override {
    Pending_.insert(Pending_.end(), data, data + size);
    Written += size;
    return Pending_.size() < kBatchBytes || Flush();
  }
  bool Flush() {
    if (Pending_.empty()) return true;
    const bool ok = File_.Write(Pending_.data(), Pending_.size()) ==
                    static_cast<int64_t>(Pending_.size());
    Pending_.clear();
    return ok;
  }
  uint64_t Written = 0;

 private:
  static constexpr size_t kBatchBytes = 64 * 1024;
  TBinaryFile& File_;
  std::vector<uint8_t> Pending_;
};

}  // namespace

std::unique_ptr<TSoundBank> OpenDecodedBank(const std::shared_ptr<TOpenedBank>& opened,
                                            uint64_t offset, std::string& why) {
  TDecodeError error = TDecodeError::FileNotFound;
  std::unique_ptr<TSoundBank> bank;
  if (opened != nullptr) {
    error = TDecodeError::NotABank;
    if (const std::shared_ptr<const TBankModel> model = opened->Model(offset)) {
      bank = TSoundBank::FromModel(opened->Source(), *model, opened->Encrypted(), error);
    }
    // A bank that does not hold under the key is taken as it is stored, if it holds so.
    if (!bank && opened->Encrypted()) {
      bank = TSoundBank::Open(opened->StoredSource(), opened->Size(), offset, error);
    }
  }
  if (!bank) {
    why = DecodeErrorText(error);
    return nullptr;
  }
  why.clear();
  return bank;
}

const TSoundBank* TDecodedBankCache::Bank(const std::shared_ptr<TOpenedBank>& opened,
                                          uint64_t offset, std::string& why) {
  const TBankKey key = opened != nullptr ? opened->Key() : TBankKey();
  if (!Valid_ || Opened_.lock() != opened || Offset_ != offset || Key_ != key) {
    Bank_ = OpenDecodedBank(opened, offset, Failure_);
    Opened_ = opened;
    Offset_ = offset;
    Key_ = key;
    Valid_ = true;
  }
  why = Failure_;
  return Bank_.get();
}

void TDecodedBankCache::Clear() {
  Bank_.reset();
  Valid_ = false;
}

bool StartDecode(const TSoundBank& bank, size_t index, TStartedDecode& decode, std::string& why) {
  if (index >= bank.SubSounds().size()) {
    why = DecodeErrorText(TDecodeError::NoSuchSubSound);
    return false;
  }
  decode.Info = bank.SubSounds()[index];
  if (!decode.Info.Decodable) {
    why = decode.Info.NotDecodableReason;
    return false;
  }
  TDecodeError error = TDecodeError::None;
  decode.Stream = bank.OpenStream(index, error);
  if (!decode.Stream) {
    why = DecodeErrorText(error);
    return false;
  }
  const uint32_t frameBytes = decode.Stream->FrameBytes();
  if (frameBytes == 0 || decode.Info.Rate == 0) {
    why = DecodeErrorText(TDecodeError::Unsupported);
    return false;
  }
  decode.Piece.resize(kPieceBytes - kPieceBytes % frameBytes);
  decode.Error = decode.Stream->Read(decode.Piece.data(), decode.Piece.size(), decode.Produced);
  if (decode.Produced == 0 && decode.Error != TDecodeError::None) {
    why = DecodeErrorText(decode.Error);
    return false;
  }
  return true;
}

TExportResult WriteDecodedWave(TStartedDecode& decode, const std::string& path,
                               const std::optional<TFileIdentity>& keep) {
  TExportResult result;
  const TSubSoundInfo& info = decode.Info;
  const uint32_t frameBytes = decode.Stream->FrameBytes();
  std::vector<uint8_t>& piece = decode.Piece;
  size_t produced = decode.Produced;
  TDecodeError error = decode.Error;

  TBinaryFile out;
  if (!OpenOutput(path, out, result, keep)) return result;
  const uint64_t expected = std::min<uint64_t>(info.FrameCount * frameBytes, kMaxWaveData);
  const std::optional<TWaveLoop> loopExpected = LoopWithin(info, expected / frameBytes);
  std::vector<uint8_t> header =
      DecodedWaveHeader(info, static_cast<uint32_t>(expected), loopExpected);
  bool writeFailed =
      out.Write(header.data(), header.size()) != static_cast<int64_t>(header.size());
  uint64_t data = 0;
  while (!writeFailed && produced > 0) {
    const uint64_t room = kMaxWaveData - data;
    const size_t take = static_cast<size_t>(std::min<uint64_t>(produced, room));
    if (out.Write(piece.data(), take) != static_cast<int64_t>(take)) writeFailed = true;
    data += take;
    if (error != TDecodeError::None || produced < piece.size() || take < produced) break;
    error = decode.Stream->Read(piece.data(), piece.size(), produced);
  }
  // The loop follows the data, when the frames written hold it.
  const std::optional<TWaveLoop> loop = LoopWithin(info, data / frameBytes);
  if (!writeFailed) {
    const std::vector<uint8_t> trailer = WaveTrailer(static_cast<uint32_t>(data), info.Rate, loop);
    writeFailed = out.Write(trailer.data(), trailer.size()) != static_cast<int64_t>(trailer.size());
  }
  if (!writeFailed && (data != expected || loop.has_value() != loopExpected.has_value())) {
    // Decoding ended early: the header tells the length that was really written, and whether
    // the loop chunk follows it.
    header = DecodedWaveHeader(info, static_cast<uint32_t>(data), loop);
    writeFailed = !out.Seek(0) ||
                  out.Write(header.data(), header.size()) != static_cast<int64_t>(header.size());
  }
  // A write error leaves nothing behind; what a damaged sample decoded to is kept.
  const std::string writeError = writeFailed ? WriteError(out) : std::string();
  if (writeFailed)
    out.Close();
  else
    writeFailed = !out.Commit();
  result.Bytes =
      writeFailed ? 0 : kWaveHeaderSize + data + (data & 1) + (loop ? kLoopChunkBytes : 0);
  if (writeFailed) {
    result.Status = TExportStatus::Failed;
    result.Reason = writeError.empty() ? WriteError(out) : writeError;
  } else if (error != TDecodeError::None) {
    result.Status = TExportStatus::Failed;
    result.Reason = Format("decoding stopped after %s of %s frames: %s",
                           FormatThousands(static_cast<int64_t>(data / frameBytes)).c_str(),
                           FormatThousands(static_cast<int64_t>(info.FrameCount)).c_str(),
                           DecodeErrorText(error));
  } else {
    result.Status = TExportStatus::Written;
  }
  return result;
}

TExportResult RebuildOggFile(const TSoundBank& bank, size_t index, const std::string& title,
                             const std::string& path,
                             const std::optional<TFileIdentity>& keep) {
  TExportResult result;
  if (index >= bank.SubSounds().size()) {
    result.Reason = DecodeErrorText(TDecodeError::NoSuchSubSound);
    return result;
  }
  const TSubSoundInfo& info = bank.SubSounds()[index];
  TVorbisPackets packets;
  const TDecodeError error = bank.VorbisPackets(index, packets);
  if (error != TDecodeError::None) {
    result.Reason = packets.SetupCrc != 0
                        ? Format("no Vorbis setup header with CRC32 %s%.8X can be regenerated",
                                 HexPrefix, packets.SetupCrc)
                        : DecodeErrorText(error);
    return result;
  }
  TOggVorbisInput input;
  input.Channels = info.Channels;
  input.Rate = info.Rate;
  input.SampleCount = info.FrameCount;
  input.SetupPacket = std::move(packets.SetupPacket);
  input.BlockSizes[0] = packets.BlockSizes[0];
  input.BlockSizes[1] = packets.BlockSizes[1];
  input.Title = title;
  input.Serial = packets.SetupCrc ^ static_cast<uint32_t>(index);

  TBinaryFile out;
  if (!OpenOutput(path, out, result, keep)) return result;
  TStoredPackets source(bank, packets.DataOffset, packets.DataSize);
  TFileSink sink(out);
  TOggRebuildResult rebuilt = RebuildOggVorbis(input, source, sink);
  // The last batch of pages: failing to write it is a write error like any other.
  if (!sink.Flush() && rebuilt.Status != TOggRebuildStatus::Unsupported)
    rebuilt.Status = TOggRebuildStatus::WriteFailed;
  // The pages of a damaged stream that were made are kept; after a write error, or when nothing
  // could be made, no file is left.
  const bool keepFile = rebuilt.Status != TOggRebuildStatus::WriteFailed && sink.Written > 0 &&
                        rebuilt.Status != TOggRebuildStatus::Unsupported;
  bool committed = false;
  if (keepFile)
    committed = out.Commit();
  else
    out.Close();
  result.Bytes = committed ? sink.Written : 0;
  switch (rebuilt.Status) {
    case TOggRebuildStatus::Ok:
      if (!committed) {
        result.Status = TExportStatus::Failed;
        result.Reason = WriteError(out);
      } else {
        result.Status = TExportStatus::Written;
        result.Reason = rebuilt.Reason;
      }
      break;
    case TOggRebuildStatus::Unsupported:
      // Nothing was written; the caller copies the stored packets instead.
      result.Status = TExportStatus::NotPossible;
      result.Reason = rebuilt.Reason.empty() ? "the Vorbis headers cannot be made" : rebuilt.Reason;
      break;
    case TOggRebuildStatus::Damaged:
      result.Status = rebuilt.Written ? TExportStatus::Failed : TExportStatus::NotPossible;
      result.Reason = rebuilt.Reason;
      break;
    case TOggRebuildStatus::ReadFailed:
      result.Status = TExportStatus::Failed;
      result.Reason = rebuilt.Reason.empty() ? "the bank file could not be read" : rebuilt.Reason;
      break;
    case TOggRebuildStatus::WriteFailed:
      result.Status = TExportStatus::Failed;
      result.Reason = WriteError(out);
      break;
  }
  return result;
}
