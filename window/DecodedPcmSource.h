// The decoding library's PCM of one sample as the player and the waveform view read it: signed
// 16-bit frames whatever width the codec gives, from a bank opened anew for each source.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decode/Decode.h"
#include "shell/BankEdits.h"
#include "window/audio/PcmSource.h"

// A source over a stream of the decoding library; 8-bit unsigned, 24- and 32-bit PCM become
// signed 16-bit.
class TDecodedPcmSource final : public IPcmSource {
 public:
  explicit TDecodedPcmSource(std::unique_ptr<TPcmStream> stream);

  uint32_t Channels() const override { return Info.Channels; }
  uint32_t Rate() const override { return Info.Rate; }
  uint64_t Frames() const override { return Info.FrameCount; }
  // A seek to the frame the source stands at does nothing: a source skipped forward on a worker
  // thread (OpenDecodedSampleAt) is not decoded from the start again.
  bool Seek(uint64_t frame) override;
  size_t Read(int16_t* out, size_t frames) override;
  std::string Error() const override { return ErrorText; }
  // The loop the bank states for the sample.
  std::optional<TPcmLoop> Loop() const override;

 private:
  std::unique_ptr<TPcmStream> Stream;
  TSubSoundInfo Info;
  uint32_t FrameBytes = 0;
  std::vector<uint8_t> Bytes;  // one piece as the stream gives it
  size_t Carried = 0;          // bytes of an incomplete frame kept from the last piece
  uint64_t Position = 0;       // the frame the next Read starts at
  bool Ended = false;
  std::string ErrorText;
};

// Converts `frames` frames of `channels` values of `bits` bits (8 unsigned, 16, 24 or 32 signed,
// little-endian) to signed 16-bit.
void ConvertToPcm16(const uint8_t* in, uint32_t bits, size_t values, int16_t* out);

// The bank a sample lies in, taken by value so that a source can be made on any thread without
// the window's reader.
struct TSampleLocation {
  std::shared_ptr<TOpenedBank> Bank;  // the file as the reader opened it (with its key)
  uint64_t Offset = 0;
  int32_t Index = -1;
  // The new audio of a replaced sample, which is played instead of the stored one.
  TReplacedAudio Replaced;
};

// Takes the bank from the opened file and opens a stream of the sample; null with the reason
// when that fails or the sample cannot be decoded.
std::unique_ptr<IPcmSource> OpenDecodedSample(const TSampleLocation& where, std::string& error);

// OpenDecodedSample, then reads up to `frame` and drops what it read: the decoders can only seek
// by decoding from the start, so this is slow for long compressed samples and belongs on a worker
// thread. Null when `cancel` is set meanwhile (error empty) or the sample ends before `frame`.
std::unique_ptr<IPcmSource> OpenDecodedSampleAt(const TSampleLocation& where, uint64_t frame,
                                                const std::atomic<bool>& cancel,
                                                std::string& error);

// A factory for the player and the waveform view over OpenDecodedSample.
TPcmSourceFactory DecodedSampleFactory(TSampleLocation where);
