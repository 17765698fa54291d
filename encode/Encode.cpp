// The encoding steps for one sample: read, convert channels and rate, encode in the codec.
#include "encode/Encode.h"

#include "format/CodecTable.h"
#include "format/FsbLayout.h"

#include <new>

namespace {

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
  out.Start = ConvertFramePosition(loop->Start, from, to);
  const uint64_t end = ConvertFramePosition(loop->End + 1, from, to);
  out.End = std::min(end > 0 ? end - 1 : 0, frames - 1);
  if (out.Start > out.End) return std::nullopt;
  return out;
}

bool EncodeCodec(const TPcmAudio& pcm, const TEncodeTarget& target,
                 const std::optional<TAudioLoop>& loop, TEncodedSample& sample,
                 std::string& error) {
  sample.FrameCount = pcm.Frames();
  // Which of the encoders serves each codec the codec table marks as encoded.
  switch (target.Codec) {
    case fsbcodec::ImaAdpcm:
      return EncodeImaAdpcm(PcmTo16(pcm), pcm.Channels, sample.Data, error);
    case fsbcodec::Fadpcm:
      return EncodeFadpcm(PcmTo16(pcm), pcm.Channels, sample.Data, error);
    case fsbcodec::Vag: {
      // The frame flags mark only a loop that the sample keeps: one inside the new length.
      const std::optional<TAudioLoop> kept =
          loop && loop->End < pcm.Frames() ? loop : std::nullopt;
      return EncodeVag(PcmTo16(pcm), pcm.Channels, target.VagChannelsSequential, kept, sample.Data,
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
      if (!EncodeDspAdpcm(PcmTo16(pcm), pcm.Channels, target.DspChannelsSequential, loopStart, dsp,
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

}  // namespace

TEncodeResult EncodeSamplePcm(const TPcmAudio& pcm, const std::optional<TAudioLoop>& loop,
                              const TEncodeTarget& target) {
  if (!CodecEncoded(target.Codec)) return Failure(CodecNotEncodedText(target.Codec));
  if (target.Channels == 0 || target.Channels > kMaxPcmChannels)
    return Failure("a sample of " + std::to_string(target.Channels) + " channels cannot be written");
  if (target.Rate < kMinPcmRate || target.Rate > kMaxPcmRate)
    return Failure("a sample at " + std::to_string(target.Rate) + " Hz cannot be written");
  if (pcm.Channels == 0 || pcm.Frames() == 0 || pcm.Rate == 0)
    return Failure("the replacement holds no audio");
  if (pcm.Samples.size() > kMaxPcmSamples)
    return Failure("the replacement is too long (" + std::to_string(pcm.Frames()) + " frames)");
  try {
    TEncodeResult result;
    TEncodedSample& sample = result.Sample;
    sample.SourceChannels = pcm.Channels;
    sample.SourceRate = pcm.Rate;
    sample.SourceFrames = pcm.Frames();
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
      converted = ConvertChannels(resampled, target.Channels);
    }
    if (converted.Frames() == 0) return Failure("the replacement is shorter than one frame at " +
                                                std::to_string(target.Rate) + " Hz");
    const auto fileLoop = ConvertLoop(loop, pcm.Rate, target.Rate, converted.Frames());
    std::optional<TAudioLoop> loopContext = fileLoop;
    if (!loopContext && target.Loop && target.Loop->Start < converted.Frames())
      loopContext = target.Loop;
    if (!EncodeCodec(converted, target, loopContext, sample, error)) return Failure(error);
    if (fileLoop) {
      sample.Loop = fileLoop;
      sample.Loop->Start += sample.LeadingFrames;
      sample.Loop->End += sample.LeadingFrames;
    }
    result.Ok = true;
    return result;
  } catch (const std::bad_alloc&) {
    return Failure("not enough memory to encode the replacement");
  }
}

TEncodeResult EncodeSampleFile(const std::string& path, const TEncodeTarget& target) {
  TAudioFile file;
  std::string error;
  if (!ReadAudioFile(path, file, error)) return Failure(error);
  TEncodeResult result = EncodeSamplePcm(file.Pcm, file.Loop, target);
  result.Sample.SourceFormat = file.FormatName;
  return result;
}
