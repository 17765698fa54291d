// Audio files through libsndfile, read in pieces so that a file longer than it claims (or one
// that claims nothing, as MP3 may) is still bounded, and converted piece by piece so that the
// audio is held whole only once, in the form it is encoded from. Reading and probing open a file
// the same way, so what its header says is checked once for both.
#include "encode/AudioFile.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "format/ByteLoad.h"

namespace {

// Loads a whole audio file through libsndfile into float samples, together with its format name
// and first loop. ReadAudioFile opens the file, checks channels, rate and claimed length, then
// reads pieces until none come and checks the length again as they arrive. The result is built
// aside and moved to the caller at the end, so a failure leaves the caller's file untouched. The
// handle is closed on every way out.
struct TCloseSndFile {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

// libsndfile's name of the part of format that mask picks (its container, or its sample format).
std::string FormatNameOf(int format, int mask, const char* unknown) {
  SF_FORMAT_INFO info{};
  info.format = format & mask;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name)
    return info.name;
  return unknown;
}

// For a RIFF/RIFX WAVE file: the first chunk of that id, its body's position and the size it
// claims; false when the file is no WAVE file or has no such chunk.
bool FindWaveChunk(int fd, uint64_t fileSize, const char* id, uint64_t& body, uint64_t& size,
                   bool& bigEndian) {
  uint8_t head[12];
  if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) return false;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0;
  if ((!riff && std::memcmp(head, "RIFX", 4) != 0) || std::memcmp(head + 8, "WAVE", 4) != 0)
    return false;
  bigEndian = !riff;
  uint64_t at = 12;
  for (int chunks = 0; chunks < 4096 && at + 8 <= fileSize; ++chunks) {
    uint8_t chunk[8];
    if (pread(fd, chunk, sizeof chunk, static_cast<off_t>(at)) != static_cast<ssize_t>(sizeof chunk))
      return false;
    size = bigEndian ? LoadBE32(chunk + 4) : LoadLE32(chunk + 4);
    if (std::memcmp(chunk, id, 4) == 0) {
      body = at + 8;
      return true;
    }
    at += 8 + size + (size & 1);
  }
  return false;
}

// For a RIFF/RIFX WAVE file: the size its "data" chunk claims and the bytes that follow the
// chunk's header in the file, when the claim is more than the file holds. A claim of 0 or
// 0xFFFFFFFF (a writer that did not know the length) is no claim.
bool WaveShorterThanClaimed(int fd, uint64_t fileSize, uint64_t& claimed, uint64_t& present) {
  uint64_t body = 0;
  uint64_t size = 0;
  bool bigEndian = false;
  if (!FindWaveChunk(fd, fileSize, "data", body, size, bigEndian)) return false;
  if (size == 0 || size == 0xFFFFFFFF) return false;
  claimed = size;
  present = fileSize - body;
  return claimed > present;
}

std::string ChannelsRefusal(const std::string& quoted, int64_t channels) {
  return quoted + " has " + std::to_string(channels) + " channels (1 to " +
         std::to_string(kMaxPcmChannels) + " are accepted)";
}

std::string RateRefusal(const std::string& quoted, int64_t rate) {
  return quoted + " has a rate of " + std::to_string(rate) + " Hz (" + std::to_string(kMinPcmRate) +
         " to " + std::to_string(kMaxPcmRate) + " Hz are accepted)";
}

// For a WAVE file libsndfile would not open: what its "fmt " chunk says that no replacement may
// have (no channels, or a rate out of range), else empty.
std::string WaveFormatRefusal(int fd, uint64_t fileSize, const std::string& quoted) {
  uint64_t body = 0;
  uint64_t size = 0;
  bool bigEndian = false;
  uint8_t fmt[8];
  if (!FindWaveChunk(fd, fileSize, "fmt ", body, size, bigEndian) || size < sizeof fmt ||
      pread(fd, fmt, sizeof fmt, static_cast<off_t>(body)) != static_cast<ssize_t>(sizeof fmt))
    return std::string();
  const uint32_t channels = bigEndian ? LoadBE16(fmt + 2) : LoadLE16(fmt + 2);
  const uint32_t rate = bigEndian ? LoadBE32(fmt + 4) : LoadLE32(fmt + 4);
  if (channels == 0 || channels > kMaxPcmChannels) return ChannelsRefusal(quoted, channels);
  if (rate < kMinPcmRate || rate > kMaxPcmRate) return RateRefusal(quoted, rate);
  return std::string();
}

// Opens path for reading without waiting on a named pipe or a device; false with the sentence
// in error for anything but a regular file.
int OpenRegularFile(const std::string& path, const std::string& quoted, uint64_t& size,
                    std::string& error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "Cannot read " + quoted + " as audio: " + std::strerror(errno);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    error = quoted + " is not a regular file";
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  size = static_cast<uint64_t>(info.st_size);
  return fd;
}

TAudioReadResult Failed(std::string error) {
  TAudioReadResult result;
  result.Status = TAudioReadStatus::Failed;
  result.Error = std::move(error);
  return result;
}

std::string TooLongWhileRead(const std::string& quoted, uint64_t maxFrames, uint32_t channels) {
  return quoted + " is too long: more than " + std::to_string(maxFrames) + " frames of " +
         std::to_string(channels) + " channels";
}

std::string NoFrames(const std::string& quoted) { return quoted + " holds no audio frames"; }

// An audio file opened through libsndfile with its header checked: where reading it and probing
// it both start.
struct TOpenedAudio {
  std::unique_ptr<SNDFILE, TCloseSndFile> Handle;
  std::string Quoted;  // the path in quotes, as every sentence about the file names it
  // Frames only when LengthKnown; Loop not yet held against the length.
  TAudioFileFormat Format;
  bool LengthKnown = false;
  uint64_t MaxFrames = 0;  // the most frames the file may have
  // The first loop of a "smpl" chunk as libsndfile hands it on: its end one past the loop's last
  // frame (the chunk's own end is inclusive).
  std::optional<TAudioLoop> StatedLoop;
};

// The stated loop when it lies inside frames, its end inclusive.
std::optional<TAudioLoop> LoopInside(const TOpenedAudio& audio, uint64_t frames) {
  const std::optional<TAudioLoop>& loop = audio.StatedLoop;
  if (!loop || loop->Start >= loop->End || loop->End > frames) return std::nullopt;
  return TAudioLoop{loop->Start, loop->End - 1};
}

// Opens the file at path and reads what its header says; empty when it may be read, else the
// sentence why not.
std::string OpenAudio(const std::string& path, TOpenedAudio& audio) {
  const std::string& quoted = audio.Quoted = "\"" + path + "\"";
  std::string error;
  uint64_t fileSize = 0;
  const int fd = OpenRegularFile(path, quoted, fileSize, error);
  if (fd < 0) return error;
  uint64_t claimed = 0;
  uint64_t present = 0;
  if (WaveShorterThanClaimed(fd, fileSize, claimed, present)) {
    ::close(fd);
    return quoted + " is shorter than its header says: its data chunk claims " +
           std::to_string(claimed) + " bytes and " + std::to_string(present) + " are there";
  }
  // libsndfile's own words for a format it will not open ("SF_INFO struct incomplete") do not
  // say what is wrong; a WAVE file's channels and rate do.
  const std::string formatRefusal = WaveFormatRefusal(fd, fileSize, quoted);
  SF_INFO info{};
  audio.Handle.reset(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
  if (!audio.Handle) {
    return !formatRefusal.empty() ? formatRefusal
                                  : "Cannot read " + quoted + " as audio: " + sf_strerror(nullptr);
  }
  if (info.channels <= 0 || static_cast<uint32_t>(info.channels) > kMaxPcmChannels)
    return ChannelsRefusal(quoted, info.channels);
  if (info.samplerate < static_cast<int>(kMinPcmRate) ||
      info.samplerate > static_cast<int>(kMaxPcmRate))
    return RateRefusal(quoted, info.samplerate);
  TAudioFileFormat& format = audio.Format;
  format.Channels = static_cast<uint32_t>(info.channels);
  format.Rate = static_cast<uint32_t>(info.samplerate);
  format.FormatName = FormatNameOf(info.format, SF_FORMAT_TYPEMASK, "unknown format");
  format.SampleFormat = FormatNameOf(info.format, SF_FORMAT_SUBMASK, "unknown sample format");
  // The file's own length is bounded as ever. A file that does not state its length (libsndfile
  // says SF_COUNT_MAX) is bounded as it is read.
  audio.MaxFrames = kMaxPcmSamples / format.Channels;
  audio.LengthKnown = info.frames > 0 && info.frames != SF_COUNT_MAX;
  if (audio.LengthKnown) {
    format.Frames = static_cast<uint64_t>(info.frames);
    if (format.Frames > audio.MaxFrames)
      return quoted + " is too long: " + std::to_string(info.frames) + " frames of " +
             std::to_string(format.Channels) + " channels (at most " +
             std::to_string(audio.MaxFrames) + ")";
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(audio.Handle.get(), SFC_GET_INSTRUMENT, &instrument, sizeof instrument) ==
          SF_TRUE &&
      instrument.loop_count > 0)
    audio.StatedLoop = TAudioLoop{instrument.loops[0].start, instrument.loops[0].end};
  return std::string();
}

}  // namespace

TConvertedSize ConvertedSize(uint64_t frames, uint32_t channels, uint32_t rate,
                             const TAudioReadTarget& target) {
  TConvertedSize size;
  const uint32_t outChannels = target.Channels != 0 ? target.Channels : channels;
  const uint32_t outRate = target.Rate != 0 ? target.Rate : rate;
  size.Frames = rate == 0 ? 0 : ConvertFramePosition(frames, rate, outRate);
  size.Samples = size.Frames * outChannels;
  size.TooLarge = size.Samples > std::min(target.MaxSamples, kMaxPcmSamples);
  return size;
}

bool ProbeAudioFile(const std::string& path, TAudioFileFormat& format, std::string& error) {
  TOpenedAudio audio;
  error = OpenAudio(path, audio);
  if (!error.empty()) return false;
  const std::string& quoted = audio.Quoted;
  if (!audio.LengthKnown) {
    // Counted in pieces; libsndfile decodes them, but nothing of the audio is kept.
    constexpr sf_count_t kPiece = 16384;
    uint64_t frames = 0;
    try {
      std::vector<float> piece(static_cast<size_t>(kPiece) * audio.Format.Channels);
      sf_count_t got = 0;
      while ((got = sf_readf_float(audio.Handle.get(), piece.data(), kPiece)) > 0) {
        frames += static_cast<uint64_t>(got);
        if (frames > audio.MaxFrames) {
          error = TooLongWhileRead(quoted, audio.MaxFrames, audio.Format.Channels);
          return false;
        }
      }
    } catch (const std::bad_alloc&) {
      error = "Not enough memory to read " + quoted;
      return false;
    }
    if (sf_error(audio.Handle.get()) != SF_ERR_NO_ERROR) {
      error = "Cannot read " + quoted + ": " + sf_strerror(audio.Handle.get());
      return false;
    }
    audio.Format.Frames = frames;
  }
  if (audio.Format.Frames == 0) {
    error = NoFrames(quoted);
    return false;
  }
  audio.Format.Loop = LoopInside(audio, audio.Format.Frames);
  format = std::move(audio.Format);
  return true;
}

TAudioReadResult ReadAudioFileFor(const std::string& path, const TAudioReadTarget& target,
                                  TAudioFile& file) {
  TOpenedAudio audio;
  std::string error = OpenAudio(path, audio);
  if (!error.empty()) return Failed(error);
  const std::string& quoted = audio.Quoted;
  SNDFILE* handle = audio.Handle.get();
  const uint32_t channels = audio.Format.Channels;
  const uint32_t rate = audio.Format.Rate;
  const uint32_t outChannels = target.Channels != 0 ? target.Channels : channels;
  const uint32_t outRate = target.Rate != 0 ? target.Rate : rate;
  if (outChannels > kMaxPcmChannels || outRate < kMinPcmRate || outRate > kMaxPcmRate)
    return Failed("cannot convert " + quoted + " to " + std::to_string(outChannels) +
                  " channels at " + std::to_string(outRate) + " Hz");
  // The converted audio is bounded by the target's limit.
  const uint64_t maxFrames = audio.MaxFrames;
  const bool lengthKnown = audio.LengthKnown;
  const uint64_t limit = std::min(target.MaxSamples, kMaxPcmSamples);
  const TConvertedSize converted = ConvertedSize(audio.Format.Frames, channels, rate, target);
  const uint64_t expected = lengthKnown ? converted.Samples : 0;
  if (lengthKnown && converted.TooLarge) {
    TAudioReadResult result;
    result.Status = TAudioReadStatus::TooLarge;
    result.Samples = expected;
    result.LengthKnown = true;
    result.Error = quoted + " would be " + std::to_string(expected) + " samples";
    return result;
  }
  // Integer data is read as float without libsndfile's clipping adjustments: full scale 1.0.
  sf_command(handle, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  TAudioFile result;
  result.Pcm.Channels = outChannels;
  result.Pcm.Rate = outRate;
  result.FormatName = audio.Format.FormatName;
  result.SourceChannels = channels;
  result.SourceRate = rate;
  const uint32_t mixChannels = std::min(channels, outChannels);
  try {
    // The converter may give a few frames more than the rounded length before it is cut.
    if (lengthKnown) result.Pcm.Samples.reserve(static_cast<size_t>(expected) + 2048 * outChannels);
    TRateConverter converter;
    if (!converter.Start(mixChannels, rate, outRate, error)) return Failed(error);
    constexpr sf_count_t kPiece = 16384;
    std::vector<float> piece(static_cast<size_t>(kPiece) * channels);
    std::vector<float> mixed;
    std::vector<float>& samples = result.Pcm.Samples;
    uint64_t frames = 0;
    for (;;) {
      if (target.Stop != nullptr && target.Stop->load()) {
        TAudioReadResult stopped;
        stopped.Status = TAudioReadStatus::Stopped;
        stopped.Error = "reading " + quoted + " was stopped";
        return stopped;
      }
      const sf_count_t got = sf_readf_float(handle, piece.data(), kPiece);
      if (got <= 0) break;
      frames += static_cast<uint64_t>(got);
      if (frames > maxFrames) return Failed(TooLongWhileRead(quoted, maxFrames, channels));
      const float* in = piece.data();
      if (mixChannels != channels) {
        mixed.resize(static_cast<size_t>(got) * mixChannels);
        ConvertChannelFrames(in, channels, mixed.data(), mixChannels, static_cast<uint64_t>(got));
        in = mixed.data();
      }
      // Held at the fewer channels while read; spread to more channels once at the end.
      if (!converter.Process(in, static_cast<uint64_t>(got), samples, error)) return Failed(error);
      if (samples.size() / mixChannels * outChannels > limit) {
        TAudioReadResult large;
        large.Status = TAudioReadStatus::TooLarge;
        large.Samples = samples.size() / mixChannels * outChannels;
        large.Error = quoted + " would be more than " + std::to_string(limit) + " samples";
        return large;
      }
    }
    if (sf_error(handle) != SF_ERR_NO_ERROR)
      return Failed("Cannot read " + quoted + ": " + sf_strerror(handle));
    if (frames == 0) return Failed(NoFrames(quoted));
    if (!converter.Finish(samples, error)) return Failed(error);
    const uint64_t outFrames = samples.size() / mixChannels;
    if (outFrames * outChannels > limit) {
      TAudioReadResult large;
      large.Status = TAudioReadStatus::TooLarge;
      large.Samples = outFrames * outChannels;
      large.LengthKnown = true;
      large.Error = quoted + " would be " + std::to_string(large.Samples) + " samples";
      return large;
    }
    if (outChannels > mixChannels) {
      // In place from the last frame back: a frame's new place never lies before its old one.
      samples.resize(static_cast<size_t>(outFrames) * outChannels);
      for (uint64_t f = outFrames; f-- > 0;) {
        float frame[kMaxPcmChannels];
        std::copy_n(samples.data() + f * mixChannels, mixChannels, frame);
        ConvertChannelFrames(frame, mixChannels, samples.data() + f * outChannels, outChannels, 1);
      }
    }
    result.SourceFrames = frames;
  } catch (const std::bad_alloc&) {
    return Failed("Not enough memory to read " + quoted);
  }
  result.Loop = LoopInside(audio, result.SourceFrames);
  file = std::move(result);
  TAudioReadResult read;
  read.Status = TAudioReadStatus::Read;
  return read;
}

bool ReadAudioFile(const std::string& path, TAudioFile& file, std::string& error) {
  const TAudioReadResult result = ReadAudioFileFor(path, TAudioReadTarget{}, file);
  if (result.Status == TAudioReadStatus::Read) return true;
  error = result.Error;
  return false;
}
