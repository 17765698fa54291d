// Sound bank containers: FSB3/FSB4 headers with 80-byte (or 8-byte basic) sample headers, and
// FSB5 headers with packed 64-bit sample words and parameter chunks.
#include "decode/Bank.h"

#include "format/BankModel.h"
#include "format/ByteLoad.h"
#include "format/Fsb5Names.h"
#include "format/HeaderScan.h"
#include "format/FsbLayout.h"

#include <algorithm>
#include <string>

namespace {

// The strict rules: a bank whose header is cut off by the end of the file is no bank, and one
// with any damage in its tables is refused.
TBankStatus StrictStatus(const TBankModel& model) {
  if (model.Has(TDiagnosticKind::HeaderPastFile)) return TBankStatus::NotABank;
  if (model.HasAtLeast(TDiagnosticSeverity::Damage)) return TBankStatus::Damaged;
  return TBankStatus::Ok;
}

TSubSound SubSoundOf(const TBankModel& model, size_t index) {
  const TBankSample& s = model.Samples[index];
  TSubSound sound(s);
  // Names by the one rule of the reader too, cut to its capacity: a hostile table may point every
  // sample into one run of megabytes.
  sound.Name = std::string(model.SampleName(index).substr(0, fsb5::kNameCapacity));
  // What lies past the end of the file is not offered to the decoders, which report the
  // missing rest.
  const uint64_t inFile = s.DataOffset < model.FileSize ? model.FileSize - s.DataOffset : 0;
  sound.DataSize = std::min(s.DataSize, inFile);
  sound.MpegAlignment = MpegAlignment(model, sound.Channels);
  if (model.Kind == TBankKind::Fsb5) {
    sound.BigEndianPcm = (model.Flags & fsb5::kFlagBigEndianPcm) != 0;
    sound.ChannelsSequential = (model.Flags & fsb5::kFlagChannelsSequential) != 0;
    for (const TBankChunk& chunk : s.Chunks) {
      const std::span<const uint8_t> body = chunk.Body;
      if (chunk.Type == fsb5::kChunkDspCoefficients) {
        sound.DspCoefficients.assign(body.begin(), body.end());
      } else if (chunk.Type == fsb5::kChunkVorbis && body.size() >= 4) {
        sound.HasVorbisCrc = true;
        sound.VorbisCrc = LoadLE32(body.data());
        sound.VorbisSeekTable.clear();
        for (size_t e = 4; e + 8 <= body.size(); e += 8) {
          sound.VorbisSeekTable.emplace_back(LoadLE32(&body[e]), LoadLE32(&body[e + 4]));
        }
      }
    }
  } else {
    sound.BigEndianPcm = (model.Flags & fsb4::kGlobalBigEndianPcm) != 0;
    sound.Pcm8Signed = !(s.Mode & fsb4::kModeUnsigned);
    if (s.Codec == fsbcodec::Vag)
      sound.ChannelsSequential = (model.Flags & fsb4::kGlobalNotInterleaved) != 0;
    if (s.Mode & fsb4::kModeGcAdpcm) {
      // The coefficients of every channel follow the 80 bytes the header always has; basic
      // headers have the first sample's.
      const std::span<const uint8_t> extra =
          s.BasicHeader ? model.Samples[0].HeaderExtra() : s.HeaderExtra();
      const size_t wanted =
          std::min(extra.size(), fsb4::kDspCoefficientBytes * size_t{sound.Channels});
      sound.DspCoefficients.assign(extra.begin(), extra.begin() + static_cast<ptrdiff_t>(wanted));
    }
  }
  return sound;
}

}  // namespace

TSubSound::TSubSound(const TBankSample& sample) : TBankSample(sample) {
  // The views and the header bytes belong to the model, which may go before the sub-sound; what
  // decoding needs of them is taken apart by the bank's parser.
  FixedHeader = {};
  ExtraSize = 0;
  Chunks = {};
  NewData = nullptr;
}

std::optional<uint64_t> FindBank(TByteSource& source, uint64_t fileSize) {
  constexpr size_t kBlock = 65536;
  std::vector<uint8_t> block(kBlock);
  int state = 0;
  for (uint64_t position = 0; position < fileSize;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, fileSize - position));
    const size_t got = source.ReadAt(position, block.data(), want);
    if (got == 0) break;
    // Headers of other versions are passed over: their last byte is in this block, and the next
    // candidate starts after it ("FSB" and a digit hold no "F").
    for (size_t from = 0; from < got;) {
      int64_t found = 0;
      if (!ScanBlockForHeader(block.data() + from, got - from, state, found)) break;
      const int64_t at = static_cast<int64_t>(from) + found;
      const uint8_t version = block[static_cast<size_t>(at + 3)];
      if (version >= '3' && version <= '5') return position + at;
      from = static_cast<size_t>(at + 4);
    }
    position += got;
  }
  return std::nullopt;
}

TBankStatus ParseBank(TByteSource& source, uint64_t fileSize, uint64_t offset,
                      std::vector<TSubSound>& sounds) {
  TBankModel model;
  if (!WalkBank(source, fileSize, offset, model)) return TBankStatus::NotABank;
  return SubSoundsOf(model, sounds);
}

TBankStatus SubSoundsOf(const TBankModel& model, std::vector<TSubSound>& sounds) {
  const TBankStatus status = StrictStatus(model);
  if (status != TBankStatus::Ok) return status;
  sounds.clear();
  sounds.reserve(model.Samples.size());
  for (size_t i = 0; i < model.Samples.size(); ++i) sounds.push_back(SubSoundOf(model, i));
  return TBankStatus::Ok;
}
