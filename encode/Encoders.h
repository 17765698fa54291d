// The codec encoders of the encoding library (internal): each takes interleaved PCM of the
// sample's own channels and rate and writes the stored bytes in the layout decode/ reads. Callers
// outside encode/ use Encode.h.
#pragma once

#include "encode/AudioFile.h"
#include "encode/PcmAudio.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TBytes = std::vector<uint8_t>;

// ---- PCM -------------------------------------------------------------------------------------

struct TPcmLayout {
  uint32_t Codec = 2;      // fsbcodec Pcm8, Pcm16, Pcm24, Pcm32 or PcmFloat
  bool BigEndian = false;  // 16-bit samples high byte first
  bool Signed8 = false;    // 8-bit samples signed (FSB3/FSB4 without the unsigned flag)
};

// Interleaved frames: 8-bit unsigned (or signed), 16-bit, 24-bit and 32-bit little-endian
// integers, or 32-bit floats as given. Integers are rounded to the nearest and clipped; 32-bit
// integers carry the 24 significant bits a float sample has.
bool EncodePcm(const TPcmAudio& pcm, const TPcmLayout& layout, TBytes& out, std::string& error);

// ---- IMA ADPCM -------------------------------------------------------------------------------

inline constexpr uint32_t kImaFramesPerBlock = 64;
inline constexpr uint32_t kImaBlockBytesPerChannel = 36;

// Blocks of 36 bytes per channel, 64 frames each (mono or stereo); the last block is completed
// with silence.
bool EncodeImaAdpcm(const std::vector<int16_t>& samples, uint32_t channels, TBytes& out,
                    std::string& error);

// ---- GC DSP ADPCM ----------------------------------------------------------------------------

inline constexpr uint32_t kDspFramesPerFrame = 14;
inline constexpr uint32_t kDspFrameBytes = 8;
inline constexpr uint32_t kDspCoefficientBlockBytes = 0x2E;

using TDspCoefficients = std::array<int16_t, 16>;  // 8 pairs (c1, c2), 11 fraction bits

// The 8 coefficient pairs that predict one channel's samples best (least squares over groups of
// similar frames).
TDspCoefficients ComputeDspCoefficients(const int16_t* samples, uint64_t frames, uint32_t stride);

struct TDspEncoded {
  TBytes Data;
  TBytes CoefficientBlocks;  // kDspCoefficientBlockBytes per channel, big-endian
};

// 8-byte frames of 14 samples per channel, channels taking turns every 2 bytes, or one channel
// after the other when sequential. The coefficient block of each channel holds its coefficients,
// gain 0, the first frame's predictor/scale, history 0 and, with a loop, the predictor/scale of
// the frame holding loopStart and the two decoded samples before it.
bool EncodeDspAdpcm(const std::vector<int16_t>& samples, uint32_t channels, bool sequential,
                    std::optional<uint64_t> loopStart, TDspEncoded& out, std::string& error);

// ---- FADPCM ----------------------------------------------------------------------------------

inline constexpr uint32_t kFadpcmFramesPerFrame = 256;
inline constexpr uint32_t kFadpcmFrameBytes = 0x8C;

// Frames of 0x8C bytes per channel, channels taking turns frame by frame; the last frame is
// completed with silence.
bool EncodeFadpcm(const std::vector<int16_t>& samples, uint32_t channels, TBytes& out,
                  std::string& error);

// ---- VAG -------------------------------------------------------------------------------------

// 16-byte frames of 28 samples per channel (the last completed with silence), channels taking
// turns frame by frame, or one channel after the other when sequential. With a loop, the frame
// flags mark it (end inclusive, in frames); without, the last frame is marked as the end.
bool EncodeVag(const std::vector<int16_t>& samples, uint32_t channels, bool sequential,
               const std::optional<TAudioLoop>& loop, TBytes& out, std::string& error);

// ---- Opus ------------------------------------------------------------------------------------

struct TOpusEncoded {
  TBytes Data;               // the packets, each behind its size as u16 LE
  uint64_t PacketBytes = 0;  // the packets' bytes without the size words
  uint64_t FrameCount = 0;   // the frames given: the decoder's output after the pre-skip
};

// Whether libopus encodes audio of these channels (1 or 2) and rate; the reason when not.
bool OpusEncodes(uint32_t channels, uint32_t rate, std::string& reason);

// Packets of 20 ms through libopus at bitrate bits per second (of all channels).
bool EncodeOpus(const TPcmAudio& pcm, uint32_t bitrate, TOpusEncoded& out, std::string& error);

// ---- Vorbis ----------------------------------------------------------------------------------

struct TVorbisEncoded {
  TBytes Data;  // the audio packets, each behind its size as u16 LE
  uint32_t SetupCrc = 0;
  uint32_t BlockSizes[2] = {};  // short, long
  uint64_t FrameCount = 0;      // the last granule position: the frames given
};

// Qualities (hundredths) the setup index covers.
inline constexpr int32_t kMinVorbisQuality = -10;
inline constexpr int32_t kMaxVorbisQuality = 100;

// libvorbisenc's VBR mode at the audio's channels and rate and quality in hundredths.
bool EncodeVorbisStock(const TPcmAudio& pcm, int32_t qualityHundredths, TVorbisEncoded& out,
                       std::string& error);

// Whether a sample of channels channels can be encoded for the setup header with CRC32 crc
// (without encoding anything): the index knows settings that make it, they are libvorbisenc's
// own (no variant with other block sizes), for that channel count or for mono (the setup of
// uncoupled channels). False with the reason otherwise.
bool CanEncodeVorbisSetup(uint32_t crc, uint32_t channels, std::string& reason);

// Encodes with the encoder settings whose setup header has CRC32 crc (through the setup index):
// at the audio's rate with the quality the index names, else any quality at that rate that
// makes the CRC, else at the rate the index names; a mono setup with several channels coded
// uncoupled. Fails with a reason when no settings are known, when they are one of the variants
// libvorbisenc cannot encode with, or when they are for another channel count.
bool EncodeVorbisForSetup(const TPcmAudio& pcm, uint32_t crc, TVorbisEncoded& out,
                          std::string& error);

// ---- MPEG ------------------------------------------------------------------------------------

enum class TMpegChannelMode { Stereo = 0, JointStereo = 1, DualChannel = 2, Mono = 3 };

struct TMpegSettings {
  uint32_t Layer = 3;          // 2 or 3
  uint32_t BitrateKbps = 128;  // per stream
  TMpegChannelMode ChannelMode = TMpegChannelMode::JointStereo;  // of two-channel streams
  uint32_t Alignment = 4;      // each frame padded with zeros to a multiple of this
};

struct TMpegEncoded {
  TBytes Data;
  uint64_t FrameCount = 0;     // decoded frames to declare: LeadingFrames + the frames given
  uint64_t LeadingFrames = 0;  // encoder and decoder delay before the first frame given
  uint64_t MpegFrames = 0;     // MPEG frames per stream
};

// Constant bitrate frames of the layer: layer III through LAME, layer II through libtwolame
// (MPEG-1 and MPEG-2 rates). More than 2 channels become stereo streams (and a mono one for an
// odd count) whose frames take turns, one frame of each in order.
bool EncodeMpeg(const TPcmAudio& pcm, const TMpegSettings& settings, TMpegEncoded& out,
                std::string& error);
// The LeadingFrames EncodeMpeg gives audio at rate of that many channels with settings, known
// before encoding; nullopt when LAME takes no such settings.
std::optional<uint64_t> MpegLeadingFrames(const TMpegSettings& settings, uint32_t rate,
                                          uint32_t channels);
