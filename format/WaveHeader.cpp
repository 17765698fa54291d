// RIFF/WAVE chunks around sample data, little-endian throughout.
#include "format/WaveHeader.h"

#include <cstring>

#include "format/ByteLoad.h"

namespace {

// Builds the bytes that go before and after sample data in a WAVE file; the caller writes the
// samples between them. The header's RIFF size already counts the trailer, so both must be made
// with the same data size and loop. A PCM description is first turned into a format chunk, and the
// general header writer then puts that chunk into bytes.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 2);
  StoreLE16(&out[at], static_cast<uint16_t>(v));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  const size_t at = out.size();
  out.resize(at + 4);
  StoreLE32(&out[at], v);
}
// Copies exactly four characters without a terminator, so shorter names need their padding space,
// as in "fmt ".
void PutTag(std::vector<uint8_t>& out, const char* text) {
  const size_t at = out.size();
  out.resize(at + 4);
  std::memcpy(&out[at], text, 4);
}

constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;
// 2 bytes of valid bits, 4 of channel mask and 16 of sub-format; the assertion in PcmWaveFormat
// holds the three to this sum.
constexpr uint32_t kExtensibleExtraSize = 22;
constexpr uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr uint32_t kSampleChunkSize = 36 + 24;  // the "smpl" fields and one loop

// Plain PCM gives 16, the extensible form 16 + 2 + 22 = 40. Extra bytes count only when
// HasExtraSize is set, just as WaveHeader writes them only then.
uint32_t FormatChunkSize(const TWaveFormatChunk& format) {
  return 16 + (format.HasExtraSize ? 2 + static_cast<uint32_t>(format.Extra.size()) : 0);
}

// Must agree with what WaveTrailer emits: 1001 data bytes with a loop give 1 + 8 + 60 = 69.
uint32_t TrailerSize(uint32_t dataSize, const std::optional<TWaveLoop>& loop) {
  return (dataSize & 1) + (loop ? 8 + kSampleChunkSize : 0);
}

}  // namespace

std::vector<uint8_t> WaveHeader(const TWaveFormatChunk& format, uint32_t dataSize,
                                const std::optional<TWaveLoop>& loop) {
  const uint32_t formatSize = FormatChunkSize(format);
  const uint32_t factBytes = format.FactFrames ? 12 : 0;
  std::vector<uint8_t> header;
  PutTag(header, "RIFF");
  // The size leaves out the first 8 bytes of the file. Plain PCM with 1000 data bytes and no loop
  // gives 4 + 8 + 16 + 0 + 8 + 1000 + 0 = 1036, for a file of 1044.
  Put32(header, 4 + 8 + formatSize + factBytes + 8 + dataSize + TrailerSize(dataSize, loop));
  PutTag(header, "WAVE");
  PutTag(header, "fmt ");
  Put32(header, formatSize);
  Put16(header, format.Tag);
  Put16(header, format.Channels);
  Put32(header, format.Rate);
  Put32(header, format.AverageBytes);
  Put16(header, format.BlockAlign);
  Put16(header, format.Bits);
  if (format.HasExtraSize) {
    Put16(header, static_cast<uint32_t>(format.Extra.size()));
    header.insert(header.end(), format.Extra.begin(), format.Extra.end());
  }
  if (format.FactFrames) {
    PutTag(header, "fact");
    Put32(header, 4);
    Put32(header, *format.FactFrames);
  }
  PutTag(header, "data");
  Put32(header, dataSize);
  return header;
}

std::vector<uint8_t> WaveTrailer(uint32_t dataSize, uint32_t rate,
                                 const std::optional<TWaveLoop>& loop) {
  std::vector<uint8_t> trailer;
  // RIFF chunks start at even offsets. The pad byte counts in the RIFF size but not in the data
  // chunk's own size.
  if (dataSize & 1) trailer.push_back(0);
  if (loop) {
    PutTag(trailer, "smpl");
    Put32(trailer, kSampleChunkSize);
    Put32(trailer, 0);  // manufacturer
    Put32(trailer, 0);  // product
    // Rounded down: 48000 Hz gives 20833. The test keeps a rate of 0 from dividing by zero.
    Put32(trailer, rate != 0 ? 1000000000u / rate : 0);  // sample period, ns
    Put32(trailer, 60);  // MIDI unity note
    Put32(trailer, 0);   // pitch fraction
    Put32(trailer, 0);   // SMPTE format
    Put32(trailer, 0);   // SMPTE offset
    Put32(trailer, 1);   // one loop
    Put32(trailer, 0);   // no sampler data
    Put32(trailer, 0);   // cue point id
    Put32(trailer, 0);   // forward loop
    Put32(trailer, loop->Start);
    Put32(trailer, loop->End);
    Put32(trailer, 0);   // fraction
    Put32(trailer, 0);   // play count: for ever
  }
  return trailer;
}

TWaveFormatChunk PcmWaveFormat(const TWaveFormat& format, TWaveHeaderKind kind) {
  const bool extensible = kind == TWaveHeaderKind::ExtensibleWhenNeeded &&
                          (format.Rate > 44100 || format.Channels > 2 ||
                           (format.Bits != 8 && format.Bits != 16));
  // Samples take whole bytes: 20 bits are stored in 24, so stereo has a block of 6 bytes. The
  // chunk states the container size, and only the extensible part keeps the true 20.
  const uint32_t containerBits = (format.Bits + 7) / 8 * 8;
  const uint32_t blockAlign = containerBits * format.Channels / 8;
  TWaveFormatChunk chunk;
  chunk.Tag = static_cast<uint16_t>(extensible ? kFormatExtensible : kFormatPcm);
  chunk.Channels = static_cast<uint16_t>(format.Channels);
  chunk.Rate = format.Rate;
  chunk.AverageBytes = blockAlign * format.Rate;
  chunk.BlockAlign = static_cast<uint16_t>(blockAlign);
  chunk.Bits = static_cast<uint16_t>(containerBits);
  if (extensible) {
    chunk.HasExtraSize = true;
    std::vector<uint8_t>& extra = chunk.Extra;
    Put16(extra, format.Bits);
    // One bit per channel from the lowest up: 6 channels give 0x3F. Shifting a 32-bit value by 32
    // or more is undefined, hence the separate case.
    Put32(extra, format.Channels >= 32 ? 0xFFFFFFFFu : (1u << format.Channels) - 1);
    extra.insert(extra.end(), kSubFormatPcm, kSubFormatPcm + sizeof kSubFormatPcm);
    static_assert(2 + 4 + sizeof kSubFormatPcm == kExtensibleExtraSize);
  }
  return chunk;
}

std::vector<uint8_t> PcmWaveHeader(const TWaveFormat& format, uint32_t dataSize,
                                   TWaveHeaderKind kind) {
  // No loop is passed, so the RIFF size allows for nothing after the samples but the pad byte of
  // an odd data size.
  return WaveHeader(PcmWaveFormat(format, kind), dataSize);
}
