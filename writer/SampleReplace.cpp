// Encoding a replacement for one sample and describing the new stored bytes in the model.
#include "writer/SampleReplace.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <span>

#include "encode/Encode.h"
#include "format/ByteLoad.h"
#include "format/CodecTable.h"
#include "format/FsbLayout.h"
#include "format/MpegFrame.h"

namespace {

// Gives a sample's parameters and length as one line of text. EncodeReplacement calls it once on
// the old sample and once on the finished one, for Before and After.
std::string Describe(uint32_t codec, uint32_t channels, uint32_t rate, uint64_t frames,
                     uint64_t bytes) {
  char text[200];
  // The output is cut off at 199 characters plus the terminator, so a long codec name shortens the
  // text and cannot overrun the buffer.
  std::snprintf(text, sizeof text, "%s, %u ch, %u Hz, %llu frames, %llu bytes",
                CodecShownName(codec).c_str(), channels, rate,
                static_cast<unsigned long long>(frames), static_cast<unsigned long long>(bytes));
  return text;
}

// Returns the first chunk of the type, or null when there is none, so callers must test the
// result. The pointer refers to the sample's own chunk list and is valid only as long as that
// list.
const TBankChunk* FindChunk(const TBankSample& s, uint32_t type) {
  for (const TBankChunk& c : s.Chunks)
    if (c.Type == type) return &c;
  return nullptr;
}

// A sample's chunks as they will be written: the walked ones, some with new bodies, some left out,
// some added.
class TChunkEdit {
 public:
  explicit TChunkEdit(const TBankSample& s) {
    for (const TBankChunk& chunk : s.Chunks) Chunks_.push_back(TChunkBody{chunk, 0});
  }
  void Set(uint32_t type, std::vector<uint8_t> body) {
    Bodies_.push_back(std::move(body));
    for (TChunkBody& c : Chunks_) {
      if (c.Chunk.Type == type) {
        c.Body = Bodies_.size();
        return;
      }
    }
    TChunkBody c;
    c.Chunk.Type = type;
    c.Body = Bodies_.size();
    Chunks_.push_back(c);
  }
  void Remove(uint32_t type) {
    std::erase_if(Chunks_, [type](const TChunkBody& c) { return c.Chunk.Type == type; });
  }
  // Moves the new bodies into storage and points the sample's chunks there.
  void Apply(TSampleChange& storage, TBankSample& s) {
    storage.Bodies = std::move(Bodies_);
    storage.Chunks.clear();
    for (TChunkBody& c : Chunks_) {
      if (c.Body != 0) {
        const std::vector<uint8_t>& body = storage.Bodies[c.Body - 1];
        c.Chunk.Body = std::span<const uint8_t>(body.data(), body.size());
        c.Chunk.Size = static_cast<uint32_t>(body.size());
      }
      storage.Chunks.push_back(c.Chunk);
    }
    s.Chunks = std::span<const TBankChunk>(storage.Chunks.data(), storage.Chunks.size());
  }

 private:
  struct TChunkBody {
    TBankChunk Chunk;
    size_t Body = 0;  // 1 + index of a new body, 0 for the walked one
  };
  std::vector<TChunkBody> Chunks_;
  std::vector<std::vector<uint8_t>> Bodies_;
};

// The MPEG settings of the sample's first frame.
bool ReadMpegSettings(IByteSource& source, const TBankSample& s, uint32_t alignment,
                      TMpegSettings& settings) {
  uint8_t head[kMpegHeaderSize] = {};
  // A sample shorter than one frame header, or a short read from the source, counts as failure.
  if (s.DataSize < kMpegHeaderSize ||
      source.ReadAt(s.DataOffset, head, sizeof head) != sizeof head)
    return false;
  const std::optional<TMpegFrameHeader> frame = DecodeMpegFrameHeader(head);
  if (!frame) return false;
  settings.Layer = frame->Layer;
  // The header's bitrate is in bits per second: 128000 becomes 128.
  settings.BitrateKbps = frame->Bitrate / 1000;
  settings.ChannelMode = static_cast<TMpegChannelMode>(frame->ChannelMode);
  // Mode 3 is MPEG's single channel mode, which cannot carry two channels, so a sample of two or
  // more channels is encoded as joint stereo instead.
  if (frame->ChannelMode == 3 && s.Channels >= 2) settings.ChannelMode = TMpegChannelMode::JointStereo;
  settings.Alignment = alignment;
  return true;
}

// The rate index of rate, or 0 (a rate chunk) when the table has none.
uint32_t RateIndexOf(uint32_t rate) {
  // Starts at 1 because index 0 is the answer for a rate that is not in the table.
  for (uint32_t i = 1; i < std::size(fsb5::kRates); ++i)
    if (fsb5::kRates[i] == rate) return i;
  return 0;
}

// Sets an FSB5 sample's rate: the rate code of the sample word, or a rate chunk.
void SetFsb5Rate(TBankSample& s, TChunkEdit& chunks, uint32_t rate) {
  // Decoding the word and encoding it again changes the rate index alone. The rate is kept in one
  // place: a rate in the table removes any rate chunk, and another rate sets index 0 and a
  // four-byte chunk. The chunk edit takes effect only at Apply.
  fsb5::TSampleWord word = fsb5::DecodeSampleWord(s.SampleWord);
  word.RateIndex = RateIndexOf(rate);
  if (word.RateIndex == 0) {
    std::vector<uint8_t> body(4);
    StoreLE32(body.data(), rate);
    chunks.Set(fsb5::kChunkFrequency, std::move(body));
  } else {
    chunks.Remove(fsb5::kChunkFrequency);
  }
  s.SampleWord = fsb5::EncodeSampleWord(word);
  s.Frequency = rate;
}

// The bitrate an Opus sample was stored at: its packet bytes (chunk 15, else the stored size) over
// its length, at least libopus's least.
uint32_t OpusBitrateOf(const TBankSample& s) {
  constexpr uint32_t kDefault = 64000;
  const TBankChunk* chunk = FindChunk(s, fsb5::kChunkOpusDataSize);
  const uint64_t bytes =
      chunk != nullptr && chunk->Body.size() >= 4 ? LoadLE32(chunk->Body.data()) : s.DataSize;
  if (s.FrameCount == 0 || s.Frequency == 0 || bytes == 0) return kDefault * s.Channels;
  const double bitrate = static_cast<double>(bytes) * 8 * s.Frequency / s.FrameCount;
  return static_cast<uint32_t>(std::clamp(bitrate, 6000.0, 510000.0));
}

// The facts a replacement of sample index is encoded with, or false with the reason. setup says which
// Vorbis setup header is used; notes gets what the user should know.
bool ReplacementTarget(const TBankModel& model, IByteSource& source, size_t index,
                       TEncodeTarget& target, std::string& setup, std::vector<std::string>& notes,
                       std::string& reason) {
  const TBankSample& s = model.Samples[index];
  const bool fsb5 = model.Kind == TBankKind::Fsb5;
  const uint32_t codec = s.Codec;
  if (!CodecEncoded(codec)) {
    reason = CodecNotEncodedText(codec);
    return false;
  }
  if (s.Channels == 0 || s.Frequency == 0) {
    reason = "the sample has no channels or no rate";
    return false;
  }
  if (!fsb5 && s.BasicHeader && codec == fsbcodec::GcAdpcm) {
    reason = "the sample shares the first sample's GC DSP coefficients";
    return false;
  }

  target.Codec = codec;
  target.Channels = s.Channels;
  target.Rate = s.Frequency;
  if (fsb5) {
    target.BigEndianPcm16 = (model.Flags & fsb5::kFlagBigEndianPcm) != 0;
    target.DspChannelsSequential = (model.Flags & fsb5::kFlagChannelsSequential) != 0;
    target.VagChannelsSequential = target.DspChannelsSequential;
  } else {
    target.BigEndianPcm16 = (model.Flags & fsb4::kGlobalBigEndianPcm) != 0;
    target.SignedPcm8 = (s.Mode & fsb4::kModeUnsigned) == 0;
    target.VagChannelsSequential = (model.Flags & fsb4::kGlobalNotInterleaved) != 0;
  }
  if (codec == fsbcodec::Opus) target.OpusBitrate = OpusBitrateOf(s);
  if (s.HasLoop) target.Loop = TAudioLoop{s.LoopStart, s.LoopEnd};
  if (codec == fsbcodec::Mpeg) {
    const uint32_t alignment = MpegAlignment(model, s.Channels);
    if (!ReadMpegSettings(source, s, alignment, target.Mpeg)) {
      reason = "the sample's first MPEG frame cannot be read";
      return false;
    }
  }
  if (codec == fsbcodec::Vorbis) {
    // The game's player decodes only setups it knows: the sample's own, or one another sample of
    // the bank uses (re-encoded at that sample's rate). Past those the sample is refused.
    const TBankChunk* chunk = FindChunk(s, fsb5::kChunkVorbis);
    std::string why = "the sample names no Vorbis setup header";
    const bool hasOwn = chunk != nullptr && chunk->Body.size() >= 4;
    const uint32_t own = hasOwn ? LoadLE32(chunk->Body.data()) : 0;
    if (hasOwn && CanEncodeVorbisSetup(own, s.Channels, why)) {
      target.VorbisSetupCrc = own;
      setup = "the sample's own";
    } else {
      // The sample's own rate first, then higher rates (which keep all of its audio), then
      // lower ones, nearest first.
      std::optional<size_t> chosen;
      uint32_t chosenCrc = 0;
      const auto rank = [&](uint32_t rate) {
        const uint32_t side = rate == s.Frequency ? 0 : rate > s.Frequency ? 1 : 2;
        const uint32_t distance = rate > s.Frequency ? rate - s.Frequency : s.Frequency - rate;
        return std::make_pair(side, distance);
      };
      for (size_t i = 0; i < model.Samples.size(); ++i) {
        const TBankSample& other = model.Samples[i];
        const TBankChunk* c = FindChunk(other, fsb5::kChunkVorbis);
        if (i == index || c == nullptr || c->Body.size() < 4 || other.Frequency == 0) continue;
        if (chosen && rank(other.Frequency) >= rank(model.Samples[*chosen].Frequency)) continue;
        const uint32_t crc = LoadLE32(c->Body.data());
        std::string ignored;
        if ((hasOwn && crc == own) || !CanEncodeVorbisSetup(crc, s.Channels, ignored)) continue;
        chosen = i;
        chosenCrc = crc;
      }
      const bool found = chosen.has_value();
      if (found) {
        const TBankSample& other = model.Samples[*chosen];
        const uint32_t crc = chosenCrc;
        target.VorbisSetupCrc = crc;
        target.Rate = other.Frequency;
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", crc);
        std::string note = std::string("Vorbis re-encoded with the setup ") + hex + " of \"" +
                           std::string(model.SampleName(*chosen)) + "\"";
        if (other.Frequency != s.Frequency)
          note += ", at " + std::to_string(other.Frequency) + " Hz in place of " +
                  std::to_string(s.Frequency) + " Hz";
        setup = "the setup " + std::string(hex) + " of sample " + std::to_string(*chosen) + " \"" +
                std::string(model.SampleName(*chosen)) + "\"";
        notes.push_back(note + " (" + why + ")");
      }
      if (!found) {
        reason = "no Vorbis setup the game's player knows can carry the sample: " + why +
                 ", and no other sample of the bank has a setup libvorbisenc makes for " +
                 std::to_string(s.Channels) + " channel(s)";
        return false;
      }
    }
  }

  return true;
}

// The size rule: unless forced, the new audio may be at most kMaxUnforcedGrowth times the sample
// it replaces and at most kMaxUnforcedBytes, both as 16-bit samples at the target's channels and
// rate; target gets that limit. Returns the stored sample's size in those terms.
uint64_t ApplySizeRule(const TBankSample& s, bool force, TEncodeTarget& target) {
  const uint64_t storedBytes = uint64_t{s.FrameCount} * s.Channels * 2;
  const uint64_t allowedBytes =
      std::min(kMaxUnforcedGrowth * storedBytes * target.Rate / s.Frequency, kMaxUnforcedBytes);
  if (!force) target.MaxSamples = allowedBytes / 2;
  return storedBytes;
}

// What becomes of a sample's loop when its audio is replaced by frames of new audio.
enum class TLoopFate {
  None,      // it had none and the new audio brings none
  FromFile,  // the new audio's own loop
  Kept,      // the stored loop, which lies inside the new length
  Dropped,   // the stored loop, which does not
};
struct TSettledLoop {
  TLoopFate Fate = TLoopFate::None;
  uint64_t Start = 0;
  uint64_t End = 0;  // inclusive
};

// The loop rule: the new audio's own loop (in the new sample's frames) while it lies inside its
// length, else the stored one while it does.
TSettledLoop SettleLoop(const TBankSample& s, const std::optional<TAudioLoop>& fileLoop,
                        uint64_t frames) {
  if (fileLoop && fileLoop->End < frames && fileLoop->Start <= fileLoop->End)
    return {TLoopFate::FromFile, fileLoop->Start, fileLoop->End};
  if (!s.HasLoop) return {};
  if (s.LoopEnd < frames && s.LoopStart <= s.LoopEnd)
    return {TLoopFate::Kept, s.LoopStart, s.LoopEnd};
  return {TLoopFate::Dropped, s.LoopStart, s.LoopEnd};
}

// Why a loop cannot be dropped, or empty: a sample's loop held in the first sample's header (an
// FSB3/FSB4 basic header) is the bank's, not the sample's alone.
std::string LoopRefusal(const TBankModel& model, const TBankSample& s, const TSettledLoop& loop) {
  if (loop.Fate != TLoopFate::Dropped || model.Kind == TBankKind::Fsb5 || !s.BasicHeader)
    return std::string();
  return "the sample's loop lies in the first sample's header and past the new length";
}

// Seconds with the milliseconds cut, not rounded, as the sample list shows lengths.
std::string Seconds(uint64_t frames, uint32_t rate) {
  const unsigned long long ms = rate == 0 ? 0 : frames * 1000 / rate;
  char text[40];
  std::snprintf(text, sizeof text, "%llu.%03llu s", ms / 1000, ms % 1000);
  return text;
}

std::string ChannelWords(uint32_t channels) {
  return channels == 1 ? "1 channel (mono)"
                       : std::to_string(channels) + " channels" + (channels == 2 ? " (stereo)" : "");
}

}  // namespace

TReplacementPlan PlanReplacement(const TBankModel& model, IByteSource& source, size_t index,
                                 const std::string& path) {
  TReplacementPlan plan;
  if (index >= model.Samples.size()) {
    plan.Reason = "there is no such sample";
    return plan;
  }
  const TBankSample& s = model.Samples[index];
  plan.Codec = s.Codec;
  plan.CodecName = CodecShownName(s.Codec);
  plan.StoredChannels = s.Channels;
  plan.StoredRate = s.Frequency;
  plan.StoredFrames = s.FrameCount;
  TEncodeTarget target;
  std::string setup;
  std::vector<std::string> notes;
  if (!ReplacementTarget(model, source, index, target, setup, notes, plan.Reason)) return plan;
  plan.Reason = EncodeTargetRefusal(target);
  if (!plan.Reason.empty()) return plan;
  const uint64_t storedBytes = ApplySizeRule(s, false, target);
  // The file's header says what it is; its audio is not decoded.
  TAudioFileFormat file;
  if (!ProbeAudioFile(path, file, plan.Reason)) return plan;
  plan.SourceFormat = file.FormatName;
  plan.SourceChannels = file.Channels;
  plan.SourceRate = file.Rate;
  plan.SourceFrames = file.Frames;
  const TConversionPlan conversion = PlanConversion(file, target);
  plan.Channels = target.Channels;
  plan.Rate = target.Rate;
  plan.Frames = conversion.Frames;
  plan.LeadingFrames = conversion.LeadingFrames;
  if (!conversion.Refusal.empty()) {
    plan.Reason = conversion.Refusal;
    return plan;
  }

  auto change = [&plan](std::string text) { plan.Changes.push_back(std::move(text)); };
  if (plan.SourceRate != plan.Rate)
    change("Resampled from " + std::to_string(plan.SourceRate) + " Hz to " +
           std::to_string(plan.Rate) + " Hz");
  if (plan.SourceChannels > plan.Channels)
    change("Mixed down from " + ChannelWords(plan.SourceChannels) + " to " +
           ChannelWords(plan.Channels));
  else if (plan.SourceChannels < plan.Channels)
    change("Spread from " + ChannelWords(plan.SourceChannels) + " to " +
           ChannelWords(plan.Channels));
  // Lengths that differ by less than a millisecond count as the same.
  const double before = s.Frequency == 0 ? 0.0 : static_cast<double>(s.FrameCount) / s.Frequency;
  const double after = static_cast<double>(plan.Frames) / plan.Rate;
  if (before - after >= 0.001 || after - before >= 0.001)
    change("Length changed from " + Seconds(s.FrameCount, s.Frequency) + " to " +
           Seconds(plan.Frames, plan.Rate));
  // The loop, as the encoding will settle it.
  const std::string stored =
      std::to_string(s.LoopStart) + " - " + std::to_string(s.LoopEnd);
  const TSettledLoop loop = SettleLoop(s, conversion.Loop, plan.LeadingFrames + plan.Frames);
  plan.HasLoop = loop.Fate == TLoopFate::FromFile || loop.Fate == TLoopFate::Kept;
  if (plan.HasLoop) {
    plan.LoopStart = loop.Start;
    plan.LoopEnd = loop.End;
  }
  if (loop.Fate == TLoopFate::FromFile) {
    const std::string taken =
        std::to_string(plan.LoopStart) + " - " + std::to_string(plan.LoopEnd);
    if (!s.HasLoop)
      change("Loop taken from the file: " + taken);
    else if (plan.LoopStart == s.LoopStart && plan.LoopEnd == s.LoopEnd)
      change("Loop kept: " + stored);
    else
      change("Loop moved from " + stored + " to the file's own " + taken);
  } else if (loop.Fate == TLoopFate::Kept) {
    change("Loop kept: " + stored);
  } else if (loop.Fate == TLoopFate::Dropped) {
    plan.Reason = LoopRefusal(model, s, loop);
    if (!plan.Reason.empty()) return plan;
    change("Loop dropped: " + stored + " lies past the new length" +
           (model.Kind == TBankKind::Fsb5
                ? std::string()
                : " (looping is off; the loop points then span the whole sample)"));
  }
  if (conversion.TooLarge) {
    plan.TooLarge = true;
    change("Much larger: " + std::to_string(conversion.Samples * 2) +
           " bytes as 16-bit audio, against " + std::to_string(storedBytes) +
           " of the sample it replaces");
  }
  // A setup taken from another sample comes with a note that says so.
  if (!setup.empty() && notes.empty()) change("Vorbis setup: " + setup);
  for (std::string& note : notes) change(std::move(note));
  plan.Ok = true;
  return plan;
}

TSampleReplaceResult EncodeReplacement(const TBankModel& model, IByteSource& source, size_t index,
                                       const std::string& path, TBankSample& sample,
                                       const TReplaceOptions& options) {
  TSampleReplaceResult result;
  if (index >= model.Samples.size()) {
    result.Reason = "there is no such sample";
    return result;
  }
  TBankSample s = model.Samples[index];
  const bool fsb5 = model.Kind == TBankKind::Fsb5;
  const uint32_t codec = s.Codec;
  result.Before = Describe(codec, s.Channels, s.Frequency, s.FrameCount, s.DataSize);
  TEncodeTarget target;
  std::string setup;
  if (!ReplacementTarget(model, source, index, target, setup, result.Notes, result.Reason))
    return result;

  const uint64_t storedBytes = ApplySizeRule(s, options.Force, target);
  target.Stop = options.Stop;

  TEncodeResult encoded = EncodeSampleFile(path, target);
  if (!encoded.Ok) {
    result.Reason = encoded.Reason;
    result.Stopped = encoded.Stopped;
    if (encoded.TooLarge && !options.Force) {
      result.TooLarge = true;
      result.NewBytes = encoded.Samples * 2;
      const std::string size = (encoded.LengthKnown ? "" : "more than ") +
                               std::to_string(result.NewBytes) + " bytes";
      result.Reason =
          result.NewBytes > kMaxUnforcedBytes
              ? "the new sample would be " + size + " as 16-bit audio, more than " +
                    std::to_string(kMaxUnforcedBytes >> 20) + " MiB"
              : "the new sample would be " + size + " as 16-bit audio, more than " +
                    std::to_string(kMaxUnforcedGrowth) + " times the " +
                    std::to_string(storedBytes) + " bytes of the sample it replaces";
    }
    return result;
  }
  TEncodedSample& e = encoded.Sample;
  if (e.FrameCount == 0 || e.FrameCount > (fsb5 ? ((uint64_t{1} << 30) - 1) : UINT32_MAX)) {
    result.Reason = "the replacement is empty or too long for the bank";
    return result;
  }
  const uint32_t frames = static_cast<uint32_t>(e.FrameCount);

  const TSettledLoop loop = SettleLoop(s, e.Loop, frames);
  const bool hasLoop = loop.Fate == TLoopFate::FromFile || loop.Fate == TLoopFate::Kept;
  uint32_t loopStart = s.LoopStart;
  uint32_t loopEnd = s.LoopEnd;
  if (loop.Fate == TLoopFate::FromFile) {
    loopStart = static_cast<uint32_t>(loop.Start);
    loopEnd = static_cast<uint32_t>(loop.End);
  } else if (loop.Fate == TLoopFate::Dropped) {
    // FSB3/FSB4 headers always hold loop points: without a loop they span the whole sample.
    result.Notes.push_back("The loop " + std::to_string(s.LoopStart) + " - " +
                           std::to_string(s.LoopEnd) +
                           " lies past the new length and has been dropped" +
                           (fsb5 ? std::string()
                                 : " (looping is off; the loop points now span the whole sample)"));
  }

  // The writer puts the filler after it that starts the next sample on its boundary.
  std::vector<uint8_t> data = std::move(e.Data);
  auto storage = std::make_shared<TSampleChange>();
  if (fsb5) {
    TChunkEdit chunks(s);
    if (target.Rate != s.Frequency) SetFsb5Rate(s, chunks, target.Rate);
    if (codec == fsbcodec::GcAdpcm) chunks.Set(fsb5::kChunkDspCoefficients, e.DspCoefficients);
    if (codec == fsbcodec::Vorbis) {
      std::vector<uint8_t> body(4);
      StoreLE32(body.data(), e.VorbisSetupCrc);
      chunks.Set(fsb5::kChunkVorbis, std::move(body));
    }
    if (codec == fsbcodec::Opus) {
      std::vector<uint8_t> body(4);
      StoreLE32(body.data(), static_cast<uint32_t>(e.OpusPacketBytes));
      chunks.Set(fsb5::kChunkOpusDataSize, std::move(body));
    }
    if (hasLoop) {
      std::vector<uint8_t> body(8);
      StoreLE32(body.data(), loopStart);
      StoreLE32(body.data() + 4, loopEnd);
      chunks.Set(fsb5::kChunkLoop, std::move(body));
    } else {
      chunks.Remove(fsb5::kChunkLoop);
    }
    chunks.Apply(*storage, s);
  } else if (!s.BasicHeader) {
    // The header bytes are kept as the walk keeps them: the extra bytes follow the 80.
    const std::span<const uint8_t> extra = s.HeaderExtra();
    storage->HeaderBytes.assign(s.FixedHeader.begin(), s.FixedHeader.end());
    storage->HeaderBytes.insert(storage->HeaderBytes.end(), extra.begin(), extra.end());
    uint8_t* h = storage->HeaderBytes.data();
    if (hasLoop) {
      StoreLE32(&h[fsb4::kSampleLoopStart], loopStart);
      StoreLE32(&h[fsb4::kSampleLoopEnd], loopEnd);
    } else {
      if (s.HasLoop) {
        s.Mode = (s.Mode & ~(fsb4::kModeLoopNormal | fsb4::kModeLoopBidi)) | fsb4::kModeLoopOff;
        StoreLE32(&h[fsb4::kSampleMode], s.Mode);
      }
      // The header's loop points span the whole sample, and the model says so too.
      loopStart = 0;
      loopEnd = frames - 1;
      StoreLE32(&h[fsb4::kSampleLoopStart], loopStart);
      StoreLE32(&h[fsb4::kSampleLoopEnd], loopEnd);
    }
    const size_t fixedSize = s.FixedHeader.size();
    s.FixedHeader = std::span<const uint8_t>(h, fixedSize);
    if (codec == fsbcodec::GcAdpcm) {
      if (s.HeaderExtra().size() < e.DspCoefficients.size()) {
        result.Reason = "the sample header has no room for the GC DSP coefficients";
        return result;
      }
      std::copy(e.DspCoefficients.begin(), e.DspCoefficients.end(), h + fixedSize);
    }
  } else if (const std::string refusal = LoopRefusal(model, s, loop); !refusal.empty()) {
    result.Reason = refusal;
    return result;
  }
  // The bank's size fields are 32 bits wide.
  uint64_t total = data.size();
  for (size_t i = 0; i < model.Samples.size(); ++i) {
    const TBankSample& other = model.Samples[i];
    if (i != index) total += other.NewData ? other.NewData->size() : other.DataSize;
  }
  if (total > UINT32_MAX) {
    result.Reason = "the replacement is too large for the bank";
    return result;
  }
  s.HasLoop = hasLoop;
  s.LoopStart = loopStart;
  s.LoopEnd = loopEnd;
  s.FrameCount = frames;
  result.After = Describe(codec, s.Channels, s.Frequency, frames, data.size());
  // Keeping the data keeps the changed header bytes and chunks alive with it.
  storage->Data = std::move(data);
  result.NewData = std::shared_ptr<const std::vector<uint8_t>>(storage, &storage->Data);
  s.NewData = result.NewData.get();
  sample = std::move(s);
  result.Ok = true;
  return result;
}

TSampleReplaceResult ReplaceSample(TBankModel& model, IByteSource& source, size_t index,
                                   const std::string& path, const TReplaceOptions& options) {
  TBankSample sample;
  TSampleReplaceResult result = EncodeReplacement(model, source, index, path, sample, options);
  if (result.Ok) {
    model.Samples[index] = std::move(sample);
    model.SetNewData(index, result.NewData);
  }
  return result;
}
