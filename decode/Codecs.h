// The decoders of this library for PCM and the ADPCM kinds, the codec dispatch, and the
// buffered, bounds-checked input they read the stored bytes through.
#pragma once

#include "decode/Decoder.h"
#include "format/FsbLayout.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Sequential reads of one byte range of the bank through a buffer; a read that reaches outside
// the range or past the end of the file fails instead of delivering made-up bytes.
class TInput {
 public:
  TInput(TByteSource& source, uint64_t start, uint64_t size, size_t bufferSize = 65536);
  // Copies count bytes from position (relative to the range start); false when they are not
  // all there.
  bool Get(uint64_t position, uint8_t* dest, size_t count);
  uint64_t Size() const { return size_; }

 private:
  TByteSource& source_;
  uint64_t start_;
  uint64_t size_;
  std::vector<uint8_t> buffer_;
  uint64_t bufferPosition_ = 0;
  size_t bufferLength_ = 0;
};

// The inputs of an ADPCM sub-sound whose channels are stored one after the other (channelBytes
// each: one input per channel, each through a buffer of its own so they do not evict each other)
// or interleaved (one input over all the data).
std::vector<TInput> ChannelInputs(const TSubSound& sound, TByteSource& source, bool sequential,
                                  uint64_t channelBytes);

// Base of the decoders that turn fixed blocks of stored bytes into blocks of 16-bit frames.
// Blocks are asked for in order from the first one after each Restart.
class TBlockDecoder : public IDecoder {
 public:
  uint32_t Bits() const override { return 16; }
  TDecodeStatus Restart() override;
  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override;

 protected:
  TBlockDecoder(uint32_t channels, uint64_t totalFrames, uint32_t framesPerBlock);
  // Decodes block number block into samples (framesPerBlock frames, channels interleaved).
  virtual TDecodeStatus DecodeBlock(uint64_t block, int16_t* samples) = 0;
  virtual void ResetState() {}
  uint32_t channels_;

 private:
  uint64_t totalFrames_;
  uint32_t framesPerBlock_;
  uint64_t position_ = 0;
  uint64_t decodedBlock_ = UINT64_MAX;
  std::vector<int16_t> samples_;
};

inline int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

std::unique_ptr<IDecoder> CreatePcmDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateImaAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateDspAdpcmDecoder(const TSubSound& sound, TByteSource& source,
                                                TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateFadpcmDecoder(const TSubSound& sound, TByteSource& source,
                                              TDecodeStatus& status);
std::unique_ptr<IDecoder> CreateVagDecoder(const TSubSound& sound, TByteSource& source,
                                           TDecodeStatus& status);

// Picks the decoder for the sub-sound's codec; nullptr with Unsupported for codecs the codec table
// does not mark as decoded.
std::unique_ptr<IDecoder> CreateDecoder(const TSubSound& sound, TByteSource& source,
                                        TDecodeStatus& status);
