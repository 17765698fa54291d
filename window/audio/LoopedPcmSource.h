// A source that repeats its sample's loop while looping is on: after the loop's last frame the
// next frame read is the loop's first, until looping is turned off (then the sample plays on to
// its end). Looping may be turned on and off while the source is read; the frame heard after any
// number of frames read is still known, for a play head.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/audio/PcmSource.h"

class TLoopedPcmSource final : public IPcmSource {
 public:
  // The loop's PCM is kept from its first whole pass when it takes at most this many bytes, so
  // that going back costs nothing; a longer loop seeks the source, which decoders do by decoding
  // from the start.
  static constexpr uint64_t kMaxKeptBytes = 64ull * 1024 * 1024;

  // inner stands at startFrame; loop lies within inner's frames (see LoopWithin).
  TLoopedPcmSource(std::unique_ptr<IPcmSource> inner, TPcmLoop loop, uint64_t startFrame,
                   uint64_t maxKeptBytes = kMaxKeptBytes);

  // The first frame of what a start from startFrame inside a keepable loop keeps as the loop's
  // head: the loop's start when startFrame lies after it and within the loop, and the loop takes
  // at most maxKeptBytes; none otherwise. A loop too long to keep has no head: its first wrap
  // seeks the source back to the loop's start (decoders do that by decoding from the start).
  static std::optional<uint64_t> HeadStart(const IPcmSource& source, uint64_t startFrame,
                                           uint64_t maxKeptBytes = kMaxKeptBytes);
  // Takes the loop's frames before the start frame, [loop start, startFrame) as the inner source
  // gives them, so that the first pass completes the kept loop and the first wrap reads no frame
  // of the inner source again. Only before the first read, for a start inside a keepable loop
  // and with exactly those frames; false, changing nothing, otherwise.
  bool KeepHead(std::vector<int16_t> pcm);

  void SetLooping(bool on);
  bool Looping() const { return LoopingOn; }
  TPcmLoop LoopRegion() const { return LoopFrames; }
  // The sample frame that the frame number `read` (counted from the first frame read, 0-based)
  // stands for.
  uint64_t FrameAt(uint64_t read) const;
  // Why going back to the loop's start failed; empty when it did not.
  const std::string& RewindError() const { return SeekError; }

  uint32_t Channels() const override { return Inner->Channels(); }
  uint32_t Rate() const override { return Inner->Rate(); }
  uint64_t Frames() const override { return Inner->Frames(); }
  std::optional<TPcmLoop> Loop() const override { return LoopFrames; }
  // Goes to `frame` and starts counting read frames anew.
  bool Seek(uint64_t frame) override;
  size_t Read(int16_t* out, size_t frames) override;
  std::string Error() const override;

 private:
  // From the frame number Read onward, frames follow on from SampleFrame; with Wraps, the loop
  // repeats once they pass its end.
  struct TStretch {
    uint64_t Read = 0;
    uint64_t SampleFrame = 0;
    bool Wraps = false;
  };
  void StartStretch();
  size_t ReadInner(int16_t* out, size_t frames);

  std::unique_ptr<IPcmSource> Inner;
  TPcmLoop LoopFrames;
  bool LoopingOn = false;
  bool KeepLoop = false;           // the loop is small enough to keep
  std::vector<int16_t> Kept;       // the loop's first frames, from its start on
  uint64_t StartFrame = 0;         // where reading began; a head given ends there
  uint64_t KeptFrames = 0;
  uint64_t Position = 0;           // the sample frame the next read gives
  uint64_t InnerPosition = 0;      // where Inner stands
  uint64_t FramesRead = 0;
  std::vector<TStretch> Stretches; // one per start, seek and change of looping
  std::string SeekError;
};

// Reads `source`, standing at its first frame, up to `startFrame` and drops what it read, checking
// `cancel` between pieces: the decoders reach a frame only by decoding all before it, so this is
// slow for long compressed samples and belongs on a worker thread. With `keepLoopHead`, the
// loop's head of a start inside a keepable loop (TLoopedPcmSource::HeadStart) is kept in `head`
// for TLoopedPcmSource::KeepHead; the source then stands at startFrame all the same. False when
// the sample ends first (error says so) or `cancel` is set meanwhile (error empty).
bool SkipToStart(IPcmSource& source, uint64_t startFrame, bool keepLoopHead,
                 const std::atomic<bool>& cancel, std::vector<int16_t>& head, std::string& error);
