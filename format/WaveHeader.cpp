// WAV headers for decoded PCM, plain or WAVE_FORMAT_EXTENSIBLE, little-endian throughout.
#include "WaveHeader.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}
void PutTag(std::vector<uint8_t>& out, const char* text) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(text[i]));
}

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kPlainFormatSize = 16;
constexpr uint32_t kExtensibleFormatSize = 40;
constexpr uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

std::vector<uint8_t> PcmWaveHeader(const TWaveFormat& format, uint32_t dataSize,
                                   TWaveHeaderKind kind) {
  const bool extensible = kind == TWaveHeaderKind::ExtensibleWhenNeeded &&
                          (format.Rate > 44100 || format.Channels > 2 ||
                           (format.Bits != 8 && format.Bits != 16));
  const uint32_t containerBits = (format.Bits + 7) / 8 * 8;
  const uint32_t blockAlign = containerBits * format.Channels / 8;
  const uint32_t formatSize = extensible ? kExtensibleFormatSize : kPlainFormatSize;

  std::vector<uint8_t> header;
  PutTag(header, "RIFF");
  Put32(header, formatSize + dataSize + 20);
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  Put32(header, formatSize);
  Put16(header, extensible ? kFormatExtensible : kFormatPcm);
  Put16(header, format.Channels);
  Put32(header, format.Rate);
  Put32(header, blockAlign * format.Rate);
  Put16(header, blockAlign);
  Put16(header, containerBits);
  if (extensible) {
    Put16(header, kExtensibleFormatSize - 18);
    Put16(header, format.Bits);
    Put32(header, format.Channels >= 32 ? 0xFFFFFFFFu : (1u << format.Channels) - 1);
    header.insert(header.end(), kSubFormatPcm, kSubFormatPcm + sizeof kSubFormatPcm);
  }
  PutTag(header, "data");
  Put32(header, dataSize);
  return header;
}

std::vector<uint8_t> SampleLoopChunk(uint32_t rate, uint32_t loopStart, uint32_t loopEnd) {
  constexpr uint32_t kMidiUnityNote = 60;
  std::vector<uint8_t> chunk;
  PutTag(chunk, "smpl");
  Put32(chunk, kSampleLoopChunkSize - 8);
  Put32(chunk, 0);  // manufacturer
  Put32(chunk, 0);  // product
  // Nanoseconds per frame, rounded.
  Put32(chunk, rate == 0 ? 0 : static_cast<uint32_t>((1000000000ull + rate / 2) / rate));
  Put32(chunk, kMidiUnityNote);
  Put32(chunk, 0);  // pitch fraction
  Put32(chunk, 0);  // SMPTE format
  Put32(chunk, 0);  // SMPTE offset
  Put32(chunk, 1);  // one sample loop
  Put32(chunk, 0);  // no sampler data
  Put32(chunk, 0);  // cue point id
  Put32(chunk, 0);  // loop type: forward
  Put32(chunk, loopStart);
  Put32(chunk, loopEnd);
  Put32(chunk, 0);  // fraction
  Put32(chunk, 0);  // play count: endless
  return chunk;
}
