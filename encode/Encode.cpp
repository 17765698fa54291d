// The encoding steps for one sample: read, convert channels and rate, encode in the codec.
#include "encode/Encode.h"

#include "format/CodecTable.h"
#include "format/FsbLayout.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Turns one replacement sound into the stored bytes of a bank sample, plus the facts the bank
// declares about them. A file is read into PCM first, while PCM in memory enters one step later.
// The target and source limits are checked before any conversion, then channels and rate are
// converted, the loop is moved to the new rate, and one encoder is chosen by codec number.
// Encoders write straight into the result's sample, and a failing step replaces the whole result
// with a reason.
TEncodeResult Failure(std::string reason) {
  TEncodeResult r;
  r.Reason = std::move(reason);
  return r;
}

// A loop in source frames moved to the target rate; the end stays inclusive and inside.
std::optional<TAudioLoop> ConvertLoop(const std::optional<TAudioLoop>& loop, uint32_t from,
                                      uint32_t to, uint64_t frames) {
  if (!loop || frames == 0) return std::nullopt;
  TAudioLoop out;
  // Start and the exclusive end (End + 1) are both converted as boundaries, so the loop's length
  // scales with the rate. From 44100 to 22050 Hz, 100..199 becomes boundaries 50 and 100, stored
  // as 50..99.
  out.Start = ConvertFramePosition(loop->Start, from, to);
  const uint64_t end = ConvertFramePosition(loop->End + 1, from, to);
  out.End = std::min(end > 0 ? end - 1 : 0, frames - 1);
  // A loop that starts past the converted audio ends up here, because only its end was clamped:
  // start 500 in 400 frames gives end 399, so the loop is dropped.
  if (out.Start > out.End) return std::nullopt;
  return out;
}

// The 16-bit samples of pcm, its float samples let go of.
std::vector<int16_t> Take16(TPcmAudio& pcm) {
  std::vector<int16_t> samples = PcmTo16(pcm);
  std::vector<float>().swap(pcm.Samples);
  return samples;
}

// The samples of a damaged or made-up float file that the codec libraries do not take (LAME
// aborts on a NaN, and on values its scaling turns infinite): a NaN becomes silence, anything
// beyond kMaxMagnitude times full scale (an infinity too) is held there. Real audio over full
// scale keeps its values.
void BoundSamples(TPcmAudio& pcm) {
  constexpr float kMaxMagnitude = 16.0f;
  for (float& v : pcm.Samples) v = std::isnan(v) ? 0.0f : std::clamp(v, -kMaxMagnitude, kMaxMagnitude);
}

// Encodes pcm (at the target's channels and rate); may let go of pcm's samples on the way.
bool EncodeCodec(TPcmAudio& pcm, const TEncodeTarget& target,
                 const std::optional<TAudioLoop>& loop, TEncodedSample& sample,
                 std::string& error) {
  sample.FrameCount = pcm.Frames();
  const uint32_t channels = pcm.Channels;
  // Which of the encoders serves each codec the codec table marks as encoded.
  switch (target.Codec) {
    case fsbcodec::ImaAdpcm:
      return EncodeImaAdpcm(Take16(pcm), channels, sample.Data, error);
    case fsbcodec::Fadpcm:
      return EncodeFadpcm(Take16(pcm), channels, sample.Data, error);
    case fsbcodec::Vag: {
      // The frame flags mark only a loop that the sample keeps: one inside the new length.
      const std::optional<TAudioLoop> kept =
          loop && loop->End < pcm.Frames() ? loop : std::nullopt;
      return EncodeVag(Take16(pcm), channels, target.VagChannelsSequential, kept, sample.Data,
                       error);
    }
    case fsbcodec::Opus: {
      TOpusEncoded opus;
      if (!EncodeOpus(pcm, target.OpusBitrate, opus, error)) return false;
      sample.Data = std::move(opus.Data);
      sample.OpusPacketBytes = opus.PacketBytes;
      return true;
    }
    case fsbcodec::GcAdpcm: {
      TDspEncoded dsp;
      const std::optional<uint64_t> loopStart =
          loop ? std::optional<uint64_t>(loop->Start) : std::nullopt;
      if (!EncodeDspAdpcm(Take16(pcm), channels, target.DspChannelsSequential, loopStart, dsp,
                          error))
        return false;
      sample.Data = std::move(dsp.Data);
      sample.DspCoefficients = std::move(dsp.CoefficientBlocks);
      return true;
    }
    case fsbcodec::Vorbis: {
      TVorbisEncoded vorbis;
      const bool ok = target.VorbisQuality
                          ? EncodeVorbisStock(pcm, *target.VorbisQuality, vorbis, error)
                          : EncodeVorbisForSetup(pcm, target.VorbisSetupCrc, vorbis, error);
      if (!ok) return false;
      sample.Data = std::move(vorbis.Data);
      sample.FrameCount = vorbis.FrameCount;
      sample.VorbisSetupCrc = vorbis.SetupCrc;
      sample.VorbisBlockSizes[0] = vorbis.BlockSizes[0];
      sample.VorbisBlockSizes[1] = vorbis.BlockSizes[1];
      return true;
    }
    case fsbcodec::Mpeg: {
      TMpegEncoded mpeg;
      if (!EncodeMpeg(pcm, target.Mpeg, mpeg, error)) return false;
      sample.Data = std::move(mpeg.Data);
      sample.FrameCount = mpeg.FrameCount;
      sample.LeadingFrames = mpeg.LeadingFrames;
      return true;
    }
    default:
      return EncodePcm(pcm, {target.Codec, target.BigEndianPcm16, target.SignedPcm8}, sample.Data,
                       error);
  }
}

std::string ShorterThanOneFrame(uint32_t rate) {
  return "the replacement is shorter than one frame at " + std::to_string(rate) + " Hz";
}

// How the file is read for target: converted to its channels and rate, within its limit.
TAudioReadTarget ReadTargetOf(const TEncodeTarget& target) {
  TAudioReadTarget read;
  read.Channels = target.Channels;
  read.Rate = target.Rate;
  read.MaxSamples = target.MaxSamples;
  read.Stop = target.Stop;
  return read;
}

}  // namespace

std::string EncodeTargetRefusal(const TEncodeTarget& target) {
  if (!CodecEncoded(target.Codec)) return CodecNotEncodedText(target.Codec);
  if (target.Channels == 0 || target.Channels > kMaxPcmChannels)
    return "a sample of " + std::to_string(target.Channels) + " channels cannot be written";
  if (target.Rate < kMinPcmRate || target.Rate > kMaxPcmRate)
    return "a sample at " + std::to_string(target.Rate) + " Hz cannot be written";
  return std::string();
}

namespace {

TEncodeResult TooLarge(uint64_t samples, bool lengthKnown, const TEncodeTarget& target) {
  TEncodeResult result;
  result.TooLarge = true;
  result.Samples = samples;
  result.LengthKnown = lengthKnown;
  result.Reason = "the replacement is too long: " +
                  std::string(lengthKnown ? "" : "more than ") +
                  std::to_string(samples) + " samples at " + std::to_string(target.Channels) +
                  " channels and " + std::to_string(target.Rate) + " Hz (at most " +
                  std::to_string(target.MaxSamples) + ")";
  return result;
}

TEncodeResult Stopped() {
  TEncodeResult result = Failure("the replacement was stopped");
  result.Stopped = true;
  return result;
}

bool StopSet(const TEncodeTarget& target) { return target.Stop != nullptr && target.Stop->load(); }

// Encodes audio already at the target's channels and rate; loop in the source's frames at
// sourceRate. Lets go of pcm's samples on the way.
TEncodeResult EncodeConverted(TPcmAudio& pcm, uint32_t sourceRate,
                              const std::optional<TAudioLoop>& loop, const TEncodeTarget& target,
                              TEncodeResult result) {
  TEncodedSample& sample = result.Sample;
  const uint64_t frames = pcm.Frames();
  if (frames == 0) return Failure(ShorterThanOneFrame(target.Rate));
  if (pcm.Samples.size() > target.MaxSamples) return TooLarge(pcm.Samples.size(), true, target);
  if (StopSet(target)) return Stopped();
  const auto fileLoop = ConvertLoop(loop, sourceRate, target.Rate, frames);
  std::optional<TAudioLoop> loopContext = fileLoop;
  if (!loopContext && target.Loop && target.Loop->Start < frames) loopContext = target.Loop;
  std::string error;
  BoundSamples(pcm);
  if (!EncodeCodec(pcm, target, loopContext, sample, error)) return Failure(error);
  if (StopSet(target)) return Stopped();
  if (fileLoop) {
    sample.Loop = fileLoop;
    sample.Loop->Start += sample.LeadingFrames;
    sample.Loop->End += sample.LeadingFrames;
  }
  result.Ok = true;
  return result;
}

}  // namespace

TConversionPlan PlanConversion(const TAudioFileFormat& audio, const TEncodeTarget& target) {
  TConversionPlan plan;
  const TConvertedSize size =
      ConvertedSize(audio.Frames, audio.Channels, audio.Rate, ReadTargetOf(target));
  plan.Frames = size.Frames;
  plan.Samples = size.Samples;
  plan.TooLarge = size.TooLarge;
  if (target.Codec == fsbcodec::Mpeg)
    plan.LeadingFrames = MpegLeadingFrames(target.Mpeg, target.Rate, target.Channels).value_or(0);
  plan.Loop = ConvertLoop(audio.Loop, audio.Rate, target.Rate, plan.Frames);
  if (plan.Loop) {
    plan.Loop->Start += plan.LeadingFrames;
    plan.Loop->End += plan.LeadingFrames;
  }
  if (plan.Frames == 0) plan.Refusal = ShorterThanOneFrame(target.Rate);
  return plan;
}

TEncodeResult EncodeSamplePcm(const TPcmAudio& pcm, const std::optional<TAudioLoop>& loop,
                              const TEncodeTarget& target) {
  const std::string refusal = EncodeTargetRefusal(target);
  if (!refusal.empty()) return Failure(refusal);
  if (pcm.Channels == 0 || pcm.Frames() == 0 || pcm.Rate == 0)
    return Failure("the replacement holds no audio");
  if (pcm.Samples.size() > kMaxPcmSamples)
    return Failure("the replacement is too long (" + std::to_string(pcm.Frames()) + " frames)");
  try {
    TEncodeResult result;
    result.Sample.SourceChannels = pcm.Channels;
    result.Sample.SourceRate = pcm.Rate;
    result.Sample.SourceFrames = pcm.Frames();
    const uint64_t samples =
        ConvertFramePosition(pcm.Frames(), pcm.Rate, target.Rate) * target.Channels;
    if (samples > target.MaxSamples) return TooLarge(samples, true, target);
    // Fewer channels first, so the rate converter works on as little as possible.
    TPcmAudio converted;
    std::string error;
    if (target.Channels < pcm.Channels) {
      if (!ConvertRate(ConvertChannels(pcm, target.Channels), target.Rate, converted, error))
        return Failure(error);
    } else {
      TPcmAudio resampled;
      if (!ConvertRate(pcm, target.Rate, resampled, error)) return Failure(error);
      if (uint64_t{target.Channels} * resampled.Frames() > kMaxPcmSamples)
        return Failure("the replacement is too long for " + std::to_string(target.Channels) +
                       " channels");
      converted = resampled.Channels == target.Channels
                      ? std::move(resampled)
                      : ConvertChannels(resampled, target.Channels);
    }
    return EncodeConverted(converted, pcm.Rate, loop, target, std::move(result));
  } catch (const std::bad_alloc&) {
    return Failure("not enough memory to encode the replacement");
  }
}

TEncodeResult EncodeSampleFile(const std::string& path, const TEncodeTarget& target) {
  const std::string refusal = EncodeTargetRefusal(target);
  if (!refusal.empty()) return Failure(refusal);
  try {
    TAudioFile file;
    const TAudioReadResult got = ReadAudioFileFor(path, ReadTargetOf(target), file);
    switch (got.Status) {
      case TAudioReadStatus::Read:
        break;
      case TAudioReadStatus::TooLarge:
        return TooLarge(got.Samples, got.LengthKnown, target);
      case TAudioReadStatus::Stopped:
        return Stopped();
      case TAudioReadStatus::Failed:
        return Failure(got.Error);
    }
    TEncodeResult result;
    result.Sample.SourceChannels = file.SourceChannels;
    result.Sample.SourceRate = file.SourceRate;
    result.Sample.SourceFrames = file.SourceFrames;
    result.Sample.SourceFormat = file.FormatName;
    return EncodeConverted(file.Pcm, file.SourceRate, file.Loop, target, std::move(result));
  } catch (const std::bad_alloc&) {
    return Failure("not enough memory to encode the replacement");
  }
}
