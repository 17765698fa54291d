// Audio held in memory for encoding: interleaved float frames, and the conversions a
// replacement goes through before its codec sees it (channel count, rate, 16-bit samples).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct soxr;

// Interleaved float samples at full scale 1.0 (= 32768 in 16-bit terms). Every 16-bit and 24-bit
// value is held exactly.
struct TPcmAudio {
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  std::vector<float> Samples;

  uint64_t Frames() const { return Channels ? Samples.size() / Channels : 0; }
};

// The most samples (frames times channels) one replacement may hold at any step: 2^29 floats,
// 2 GiB, 1 GiB as 16-bit audio, about 93 minutes of 48 kHz stereo. Above that a file is refused,
// not half read. A replacement not forced is held to a quarter of it (writer/SampleReplace.h).
inline constexpr uint64_t kMaxPcmSamples = uint64_t{1} << 29;
// Channel counts and rates a replacement may have or be converted to.
inline constexpr uint32_t kMaxPcmChannels = 255;
inline constexpr uint32_t kMinPcmRate = 1000;
inline constexpr uint32_t kMaxPcmRate = 384000;

// 16-bit samples from 16-bit values (exact) and back: rounded to the nearest, clipped, NaN silent.
TPcmAudio PcmFrom16(const std::vector<int16_t>& samples, uint32_t channels, uint32_t rate);
int16_t FloatTo16(float value);
std::vector<int16_t> PcmTo16(const TPcmAudio& pcm);

// The audio with channels channels: the same when they agree; one channel is the mean of all;
// more channels repeat the source's in turn (mono to both sides, stereo to L R L R ...); fewer
// (but at least two) take the mean of the source channels that fall on them in turn (channel c
// gets source channels c, c + channels, ...).
TPcmAudio ConvertChannels(const TPcmAudio& pcm, uint32_t channels);
// The same for frames frames at in (from channels) written to out (to channels); out and in
// must not overlap.
void ConvertChannelFrames(const float* in, uint32_t from, float* out, uint32_t to, uint64_t frames);

// The audio resampled to rate with libsoxr (high quality); the length becomes
// round(frames * rate / old rate). False with the reason in error when the result would be too
// large or the resampler fails.
bool ConvertRate(const TPcmAudio& pcm, uint32_t rate, TPcmAudio& out, std::string& error);

// A frame position at one rate moved to another: round(frame * to / from).
uint64_t ConvertFramePosition(uint64_t frame, uint32_t from, uint32_t to);

// The rate converter of ConvertRate fed piece by piece: the frames it gives, completed by
// Finish, are the frames ConvertRate gives for the whole audio.
class TRateConverter {
 public:
  TRateConverter() = default;
  ~TRateConverter();
  TRateConverter(const TRateConverter&) = delete;
  TRateConverter& operator=(const TRateConverter&) = delete;

  // False with the reason in error when the rates cannot be converted.
  bool Start(uint32_t channels, uint32_t from, uint32_t to, std::string& error);
  // Converts frames frames at in and appends what comes out to out.
  bool Process(const float* in, uint64_t frames, std::vector<float>& out, std::string& error);
  // Appends the rest and brings out to round(frames given * to / from) frames (the last frame
  // repeated when the converter gives one less).
  bool Finish(std::vector<float>& out, std::string& error);

 private:
  bool Run(const float* in, size_t frames, std::vector<float>& out, std::string& error);
  struct soxr* Converter_ = nullptr;
  uint32_t Channels_ = 0;
  uint32_t From_ = 0;
  uint32_t To_ = 0;
  uint64_t FramesIn_ = 0;
  uint64_t FramesOut_ = 0;
  std::vector<float> Piece_;
};
