// The decoded PCM of one sample as the player and the waveform view read it: interleaved signed
// 16-bit frames, fetched in pieces so that no caller ever holds a whole sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// A loop of a sample in frames, its end inclusive (as banks store it).
struct TPcmLoop {
  uint64_t Start = 0;
  uint64_t End = 0;
  bool operator==(const TPcmLoop&) const = default;
};

class IPcmSource {
 public:
  virtual ~IPcmSource() = default;
  virtual uint32_t Channels() const = 0;
  virtual uint32_t Rate() const = 0;
  // Total frames of the sample; a source may end earlier (truncated data), never later.
  virtual uint64_t Frames() const = 0;
  // Moves the read position to `frame`; false (with Error()) when the source cannot go there.
  virtual bool Seek(uint64_t frame) = 0;
  // Reads up to `frames` frames (Channels() values each) into `out`; returns the frames read,
  // 0 at the end or on an error (then Error() says why).
  virtual size_t Read(int16_t* out, size_t frames) = 0;
  // Why the last call failed; empty when it did not.
  virtual std::string Error() const = 0;
  // The loop the sample's bank states for it; none unless the source knows one.
  virtual std::optional<TPcmLoop> Loop() const { return std::nullopt; }
};

// Opens a fresh source of one sample. It returns null and fills `error` when the sample cannot be
// decoded. The waveform view calls it on a worker thread, so a factory must not touch objects
// that the window thread uses at the same time (open the bank file anew, for example).
using TPcmSourceFactory = std::function<std::unique_ptr<IPcmSource>(std::string& error)>;

// Limits a source must meet before we build an audio format or columns from it.
constexpr uint32_t kMaxPcmChannels = 32;
constexpr uint32_t kMinPcmRate = 1000;
constexpr uint32_t kMaxPcmRate = 384000;

// Empty when the source's channel count and rate are usable, else the reason.
std::string CheckPcmLayout(const IPcmSource& source);

// The part of `loop` that a sample of `frames` frames holds: an end past the last frame stops at
// the last frame (banks also store the end exclusive, or for a longer first cut of the sound);
// none when there is no loop, it starts after its end, or it starts past the last frame.
std::optional<TPcmLoop> LoopWithin(const std::optional<TPcmLoop>& loop, uint64_t frames);
