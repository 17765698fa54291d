// Codec decoders of the decoding library (internal): each turns the stored bytes of one
// sub-sound into interleaved little-endian PCM, piece by piece, so memory does not grow with its
// length. Callers outside decode/ use Decode.h.
#pragma once

#include "decode/Decode.h"
#include "format/BankModel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One sample as the decoders take it: the model's sample (codec, rate, channels, frames, where
// its data lies and its loop, as the walk found them) with what decoding it needs from the rest
// of the bank. It keeps none of the sample's views into the model's storage.
struct TSubSound : TBankSample {
  TSubSound() = default;
  explicit TSubSound(const TBankSample& sample);

  std::string Name;
  // DataSize here is the part of the stored bytes that lies inside the file; FrameCount is
  // exactly what a decoder delivers.
  bool BigEndianPcm = false;
  bool Pcm8Signed = false;                 // 8-bit PCM stored signed (FSB3/FSB4 without UNSIGNED)
  bool ChannelsSequential = false;         // GC DSP / VAG data stored one channel after the other
  std::vector<uint8_t> DspCoefficients;    // 0x2E bytes per channel, big-endian
  bool HasVorbisCrc = false;
  uint32_t VorbisCrc = 0;                  // CRC32 of the Vorbis setup header packet
  std::vector<std::pair<uint32_t, uint32_t>> VorbisSeekTable;  // (sample, byte offset)
  uint32_t MpegAlignment = 1;              // MPEG frames end on a multiple of this many bytes
};

// The decoders read the bank through the library's byte source interface (the older name stays
// for the decoder tests and benchmarks written against it).
using TByteSource = IByteSource;

enum class TDecodeStatus { Ok, Unsupported, Damaged };

class IDecoder {
 public:
  virtual ~IDecoder() = default;
  // Bits per sample of the decoded output: 8 (unsigned), 16, 24 or 32.
  virtual uint32_t Bits() const = 0;
  // Starts again at the first sample frame.
  virtual TDecodeStatus Restart() = 0;
  // Fills up to capacity bytes with whole decoded frames and sets produced; Ok with produced 0
  // means the declared sample count has been delivered.
  virtual TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) = 0;
};

// Silence a decoder may add after the last decoded frame to reach the declared length, when all
// stored packets were whole. The banks of FMOD's own tools need none (their Vorbis sub-sounds
// decode to exactly their declared length); a little more than one codec packet is allowed (one
// long Vorbis block gives up to 4096 frames, an MPEG frame 1152). A longer shortfall means the
// bank declares a length its data does not hold: what was decoded is delivered, then Damaged,
// so that a tiny bank cannot make gigabytes of silence.
inline constexpr uint64_t kMaxSilentTailFrames = 4096;

// Most channels an MPEG sub-sound may have (its streams each get a libmpg123 handle).
inline constexpr uint32_t kMaxMpegChannels = 64;

// Each returns nullptr and sets status when the sub-sound cannot be decoded.
std::unique_ptr<IDecoder> CreateMpegDecoder(const TSubSound& sound, TByteSource& source,
                                            TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateVorbisDecoder(const TSubSound& sound, TByteSource& source,
                                              TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateOpusDecoder(const TSubSound& sound, TByteSource& source,
                                            TDecodeStatus& status);
// Empty when libopus can decode the Opus sub-sound's channels and rate, otherwise why not.
std::string WhyNotDecodableOpus(const TSubSound& sound);
