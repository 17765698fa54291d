// What the corpus's expected.json says of each real bank (what an independent reference decoder
// reported for every sub-sound), and the comparison of a decode with its loudness envelope.
// Shared by the decoder tests and the end-to-end runs of the three programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TExpectedSubSound {
  int Index = 0;
  std::string Name;
  uint32_t Rate = 0;
  uint32_t Channels = 0;
  uint64_t Frames = 0;
  std::string Codec;
  std::string Pcm16Md5;            // exact codecs
  std::vector<double> RmsPer4096;  // lossy codecs: RMS of each run of 4096 frames
};

struct TExpectedBank {
  std::string RelativePath;  // below the corpus folder, e.g. "fmod5sharp/pcm16.fsb"
  std::vector<TExpectedSubSound> SubSounds;
};

// The banks of corpusDir/expected.json, sorted by path; empty when it is missing or unreadable.
std::vector<TExpectedBank> LoadCorpusExpectations(const std::string& corpusDir);

// RMS of each run of 4096 frames of interleaved 16-bit PCM, all channels together.
std::vector<double> RmsPer4096Frames(const std::vector<int16_t>& pcm, uint32_t channels);

// A test failure for each run whose RMS is off by more than 2 % + 2 (the first five named).
void ExpectEnvelope(const std::vector<double>& got, const std::vector<double>& expected);
