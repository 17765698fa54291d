// The encoding library: turns a replacement (an audio file, or PCM in memory) into the stored
// bytes of one bank sample in that sample's codec, with everything the bank must say about them.
// Failures come back as a reason, never as an exception.
#pragma once

#include "encode/AudioFile.h"
#include "encode/Encoders.h"
#include "encode/PcmAudio.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

// The facts of the sample being replaced that decide how it is written.
struct TEncodeTarget {
  uint32_t Codec = 0;  // FSB5 codec number (fsbcodec in format/FsbLayout.h)
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  // PCM: 16-bit high byte first; 8-bit signed (FSB3/FSB4 without the unsigned flag).
  bool BigEndianPcm16 = false;
  bool SignedPcm8 = false;
  // GC DSP ADPCM: channels one after the other instead of interleaved every 2 bytes.
  bool DspChannelsSequential = false;
  // VAG: channels one after the other instead of taking turns every 16 bytes.
  bool VagChannelsSequential = false;
  // Opus: bits per second of all channels.
  uint32_t OpusBitrate = 64000;
  // Vorbis: the CRC32 of the setup header to encode with; or, when a quality (hundredths) is
  // given, libvorbisenc's own setup at the target's rate and channels and that quality.
  uint32_t VorbisSetupCrc = 0;
  std::optional<int32_t> VorbisQuality;
  // MPEG: layer, bitrate per stream, channel mode of stereo streams, frame alignment.
  TMpegSettings Mpeg;
  // The sample's loop as it stands (target frames), for a GC DSP loop context when the
  // replacement brings no loop of its own.
  std::optional<TAudioLoop> Loop;
  // The most samples (frames times channels, at the target's channels and rate) the new audio
  // may have; a file with more is refused as too large before it is decoded, when it states its
  // length, else as soon as it passes the limit.
  uint64_t MaxSamples = kMaxPcmSamples;
  // Set from elsewhere (a signal handler, say) to give up.
  const std::atomic<bool>* Stop = nullptr;
};

struct TEncodedSample {
  TBytes Data;                  // the stored bytes
  uint64_t FrameCount = 0;      // the length to declare, in frames
  uint64_t LeadingFrames = 0;   // MPEG: decoder output before the first frame of the audio
  TBytes DspCoefficients;       // GC DSP ADPCM: 0x2E bytes per channel, big-endian
  uint32_t VorbisSetupCrc = 0;  // Vorbis: the CRC32 of the setup header used
  uint32_t VorbisBlockSizes[2] = {};
  uint64_t OpusPacketBytes = 0;  // Opus: the stored bytes without the packets' size words
  std::optional<TAudioLoop> Loop;  // the file's "smpl" loop in the sample's frames
  // What the replacement was before conversion.
  uint32_t SourceChannels = 0;
  uint32_t SourceRate = 0;
  uint64_t SourceFrames = 0;
  std::string SourceFormat;
};

struct TEncodeResult {
  bool Ok = false;
  std::string Reason;  // why not, when not Ok
  TEncodedSample Sample;
  // Not Ok because the audio passed target.MaxSamples: the samples it has at the target (or,
  // when LengthKnown is false, had when reading gave up).
  bool TooLarge = false;
  uint64_t Samples = 0;
  bool LengthKnown = false;
  // Not Ok because target.Stop was set.
  bool Stopped = false;
};

// Reads the audio file at path and encodes it for target.
TEncodeResult EncodeSampleFile(const std::string& path, const TEncodeTarget& target);
// Encodes PCM of any channels and rate for target; loop in pcm's frames, end inclusive.
TEncodeResult EncodeSamplePcm(const TPcmAudio& pcm, const std::optional<TAudioLoop>& loop,
                              const TEncodeTarget& target);

// Why target cannot be written, or empty: what EncodeSampleFile and EncodeSamplePcm refuse first.
std::string EncodeTargetRefusal(const TEncodeTarget& target);

// What EncodeSampleFile does to audio of that format for target, without encoding it: the length
// at the target's rate, the frames the codec puts in front (MPEG's lead), the file's loop moved
// to the sample's frames, and whether the converted audio passes target.MaxSamples (then the
// encode refuses it as TooLarge). Refusal says why the encode would refuse audio of that length.
struct TConversionPlan {
  uint64_t Frames = 0;
  uint64_t LeadingFrames = 0;      // the sample's length is LeadingFrames + Frames
  std::optional<TAudioLoop> Loop;  // in the sample's frames, lead included
  uint64_t Samples = 0;  // Frames times the target's channels
  bool TooLarge = false;
  std::string Refusal;
};
TConversionPlan PlanConversion(const TAudioFileFormat& audio, const TEncodeTarget& target);
