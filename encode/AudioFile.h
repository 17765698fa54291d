// Reading a replacement from an audio file a user has: WAV (8 to 32-bit integer, float,
// WAVE_FORMAT_EXTENSIBLE), FLAC, Ogg Vorbis, MP3 and whatever else libsndfile reads.
#pragma once

#include "encode/PcmAudio.h"

#include <cstdint>
#include <optional>
#include <string>

struct TAudioLoop {
  uint64_t Start = 0;  // frames
  uint64_t End = 0;    // frames, inclusive
};

struct TAudioFile {
  TPcmAudio Pcm;
  std::optional<TAudioLoop> Loop;  // the first loop of a WAV "smpl" chunk, when it lies inside
  std::string FormatName;          // libsndfile's name of the container, e.g. "WAV (Microsoft)"
};

// Reads the whole file. False with a sentence in error (naming the file) when it cannot be
// opened or read, has no channels, no frames, more than kMaxPcmChannels channels, a rate outside
// kMinPcmRate..kMaxPcmRate, or more than kMaxPcmSamples samples.
bool ReadAudioFile(const std::string& path, TAudioFile& file, std::string& error);
