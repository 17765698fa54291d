// Reading a replacement from an audio file a user has: WAV (8 to 32-bit integer, float,
// WAVE_FORMAT_EXTENSIBLE), FLAC, Ogg Vorbis, MP3 and whatever else libsndfile reads.
#pragma once

#include "encode/PcmAudio.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

struct TAudioLoop {
  uint64_t Start = 0;  // frames
  uint64_t End = 0;    // frames, inclusive
};

// What an audio file's header says: the facts that decide its conversion, and its container and
// sample format as libsndfile names them.
struct TAudioFileFormat {
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  uint64_t Frames = 0;
  std::optional<TAudioLoop> Loop;  // the first loop of a WAV "smpl" chunk inside Frames
  std::string FormatName;          // e.g. "WAV (Microsoft)"
  std::string SampleFormat;        // e.g. "Signed 16 bit PCM"
};

struct TAudioFile {
  TPcmAudio Pcm;
  std::optional<TAudioLoop> Loop;  // the first loop of a WAV "smpl" chunk, in the file's frames
  std::string FormatName;          // libsndfile's name of the container, e.g. "WAV (Microsoft)"
  // The file's own channels, rate and length (Pcm may have been converted while it was read).
  uint32_t SourceChannels = 0;
  uint32_t SourceRate = 0;
  uint64_t SourceFrames = 0;
};

// Reads the whole file. False with a sentence in error (naming the file) when it is not a
// regular file, cannot be opened or read, is a WAV file shorter than its header says, has no
// channels, no frames, more than kMaxPcmChannels channels, a rate outside
// kMinPcmRate..kMaxPcmRate, or more than kMaxPcmSamples samples. A named pipe or a device is
// refused without waiting on it.
bool ReadAudioFile(const std::string& path, TAudioFile& file, std::string& error);

// The format of the file, read from its header without decoding its audio: refused as
// ReadAudioFile refuses it, from what the header says. Only a file whose header does not state its
// length (a FLAC stream written to a pipe, say) is read through to count its frames, in pieces and
// none of them kept.
bool ProbeAudioFile(const std::string& path, TAudioFileFormat& format, std::string& error);

// What a replacement is read for: converted piece by piece as it is read, so that only the audio
// in its converted form is ever held whole.
struct TAudioReadTarget {
  uint32_t Channels = 0;  // 0: the file's own
  uint32_t Rate = 0;      // 0: the file's own
  // The most samples (frames times channels, converted) the file may give.
  uint64_t MaxSamples = kMaxPcmSamples;
  // Set from elsewhere (a signal handler, say) to give up reading.
  const std::atomic<bool>* Stop = nullptr;
};

enum class TAudioReadStatus { Read, Failed, TooLarge, Stopped };

struct TAudioReadResult {
  TAudioReadStatus Status = TAudioReadStatus::Failed;
  std::string Error;  // a sentence naming the file, unless Read
  // TooLarge: the samples the converted audio has (when the file states its length), or the
  // samples read before the limit was passed.
  uint64_t Samples = 0;
  bool LengthKnown = false;
};

// The size audio of frames at channels and rate has once read for target: its frames and samples
// at the target's channels and rate, and whether the samples pass the target's limit.
struct TConvertedSize {
  uint64_t Frames = 0;
  uint64_t Samples = 0;
  bool TooLarge = false;
};
TConvertedSize ConvertedSize(uint64_t frames, uint32_t channels, uint32_t rate,
                             const TAudioReadTarget& target);

// Reads the file converted to target's channels and rate (channels as ConvertChannels, rate as
// ConvertRate give them). A file whose converted audio would pass target.MaxSamples is refused
// before it is decoded when the file states its length, else as soon as the limit is passed.
TAudioReadResult ReadAudioFileFor(const std::string& path, const TAudioReadTarget& target,
                                  TAudioFile& file);
