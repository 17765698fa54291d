// The decoding library's PCM of one sample as the player and the waveform view read it: signed
// 16-bit frames whatever width the codec gives, from a bank opened anew for each source.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Decode.h"
#include "PcmSource.h"

// A source over a stream of the decoding library; 8-bit unsigned, 24- and 32-bit PCM become
// signed 16-bit.
class TDecodedPcmSource final : public IPcmSource {
 public:
  explicit TDecodedPcmSource(std::unique_ptr<TPcmStream> stream);

  uint32_t Channels() const override { return info_.Channels; }
  uint32_t Rate() const override { return info_.Rate; }
  uint64_t Frames() const override { return info_.FrameCount; }
  bool Seek(uint64_t frame) override;
  size_t Read(int16_t* out, size_t frames) override;
  std::string Error() const override { return error_; }

 private:
  std::unique_ptr<TPcmStream> stream_;
  TSubSoundInfo info_;
  uint32_t frameBytes_ = 0;
  std::vector<uint8_t> bytes_;  // one piece as the stream gives it
  size_t carried_ = 0;          // bytes of an incomplete frame kept from the last piece
  bool ended_ = false;
  std::string error_;
};

// Converts `frames` frames of `channels` values of `bits` bits (8 unsigned, 16, 24 or 32 signed,
// little-endian) to signed 16-bit.
void ConvertToPcm16(const uint8_t* in, uint32_t bits, size_t values, int16_t* out);

// The bank a sample lies in, taken by value so that a source can be made on any thread without
// the window's reader.
struct TSampleLocation {
  std::string Path;
  uint64_t Offset = 0;
  int32_t Index = -1;
  size_t ReaderSampleCount = 0;  // the samples the window's reader found in the bank
};

// Opens the bank anew and a stream of the sample; null with the reason when that fails or the
// sample cannot be decoded.
std::unique_ptr<IPcmSource> OpenDecodedSample(const TSampleLocation& where, std::string& error);

// A factory for the player and the waveform view over OpenDecodedSample.
TPcmSourceFactory DecodedSampleFactory(TSampleLocation where);
