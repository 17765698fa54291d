// Audio files through libsndfile, read in pieces so that a file longer than it claims (or one
// that claims nothing, as MP3 may) is still bounded by kMaxPcmSamples.
#include "encode/AudioFile.h"

#include <sndfile.h>

#include <memory>
#include <new>

namespace {

// Loads a whole audio file through libsndfile into float samples, together with its format name
// and first loop. ReadAudioFile opens the file, checks channels, rate and claimed length, then
// reads pieces until none come and checks the length again as they arrive. The result is built
// aside and moved to the caller at the end, so a failure leaves the caller's file untouched. The
// handle is closed on every way out.
struct TCloseSndFile {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

std::string FormatNameOf(int format) {
  // The lookup goes by container, so the sample encoding bits are masked off first. It needs no
  // open file, hence the null handle.
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    return info.name;
  return "unknown format";
}

}  // namespace

bool ReadAudioFile(const std::string& path, TAudioFile& file, std::string& error) {
  const std::string quoted = "\"" + path + "\"";
  SF_INFO info{};
  std::unique_ptr<SNDFILE, TCloseSndFile> handle(sf_open(path.c_str(), SFM_READ, &info));
  if (!handle) {
    // A failed open leaves no handle to ask, so the library's general error is used.
    error = "Cannot read " + quoted + " as audio: " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels <= 0 || static_cast<uint32_t>(info.channels) > kMaxPcmChannels) {
    error = quoted + " has " + std::to_string(info.channels) + " channels (1 to " +
            std::to_string(kMaxPcmChannels) + " are accepted)";
    return false;
  }
  if (info.samplerate < static_cast<int>(kMinPcmRate) ||
      info.samplerate > static_cast<int>(kMaxPcmRate)) {
    error = quoted + " has a rate of " + std::to_string(info.samplerate) + " Hz (" +
            std::to_string(kMinPcmRate) + " to " + std::to_string(kMaxPcmRate) +
            " Hz are accepted)";
    return false;
  }
  const uint32_t channels = static_cast<uint32_t>(info.channels);
  const uint64_t maxFrames = kMaxPcmSamples / channels;
  // An early refusal by the claimed length, before any memory is reserved for it. A claim of 0
  // passes, and the loop below enforces the limit.
  if (info.frames > 0 && static_cast<uint64_t>(info.frames) > maxFrames) {
    error = quoted + " is too long: " + std::to_string(info.frames) + " frames of " +
            std::to_string(channels) + " channels (at most " + std::to_string(maxFrames) + ")";
    return false;
  }
  // Integer data is read as float without libsndfile's clipping adjustments: full scale 1.0.
  sf_command(handle.get(), SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  TAudioFile result;
  result.Pcm.Channels = channels;
  result.Pcm.Rate = static_cast<uint32_t>(info.samplerate);
  result.FormatName = FormatNameOf(info.format);
  try {
    if (info.frames > 0) result.Pcm.Samples.reserve(static_cast<size_t>(info.frames) * channels);
    constexpr sf_count_t kPiece = 16384;
    std::vector<float> piece(static_cast<size_t>(kPiece) * channels);
    for (;;) {
      // Counts frames, not samples: 1000 stereo frames fill 2000 floats. Zero means the end or an
      // error, which sf_error tells apart after the loop.
      const sf_count_t got = sf_readf_float(handle.get(), piece.data(), kPiece);
      if (got <= 0) break;
      // Tested before the insert, so Samples never grows past the limit.
      if (result.Pcm.Frames() + static_cast<uint64_t>(got) > maxFrames) {
        error = quoted + " is too long: more than " + std::to_string(maxFrames) + " frames of " +
                std::to_string(channels) + " channels";
        return false;
      }
      result.Pcm.Samples.insert(result.Pcm.Samples.end(), piece.begin(),
                                piece.begin() + static_cast<ptrdiff_t>(got * channels));
    }
  } catch (const std::bad_alloc&) {
    error = "Not enough memory to read " + quoted;
    return false;
  }
  if (sf_error(handle.get()) != SF_ERR_NO_ERROR) {
    error = "Cannot read " + quoted + ": " + sf_strerror(handle.get());
    return false;
  }
  if (result.Pcm.Frames() == 0) {
    error = quoted + " holds no audio frames";
    return false;
  }

  // The first loop of a "smpl" chunk. The chunk's end is inclusive; libsndfile hands it on one
  // past the loop's last frame.
  SF_INSTRUMENT instrument{};
  if (sf_command(handle.get(), SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE &&
      instrument.loop_count > 0) {
    const auto& loop = instrument.loops[0];
    // An empty or reversed loop, or one past the frames really read, is dropped without failing
    // the file. Start 100 and end 200 become 100 to 199 inclusive.
    if (loop.start < loop.end && loop.end <= result.Pcm.Frames())
      result.Loop = TAudioLoop{loop.start, uint64_t{loop.end} - 1};
  }
  file = std::move(result);
  return true;
}
