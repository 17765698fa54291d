// Names, extensions and what the toolkit does with each codec, by codec number.
#include "format/CodecTable.h"

#include <cstdio>

#include "format/FsbLayout.h"

namespace {

struct TCodecRow {
  uint32_t Codec;
  const char* ShownName;    // nullptr: shown as "Unknown (n)"
  const char* LibraryName;
  const char* Extension;
  bool Decoded;
  bool Encoded;
};

// The shown names of 16-bit PCM, IMA ADPCM, MPEG and CELT are the browser's historic ones; the
// other codecs the decoding library decodes are shown by their library names, but for VAG and
// Opus, which the browser shows as "Unknown (n)" as it always has.
constexpr TCodecRow kCodecs[] = {
    {fsbcodec::None, "Unknown", "none", ".raw", false, false},
    {fsbcodec::Pcm8, "PCM8", "PCM8", ".raw", true, true},
    {fsbcodec::Pcm16, "PCM", "PCM16", ".wav", true, true},
    {fsbcodec::Pcm24, "PCM24", "PCM24", ".raw", true, true},
    {fsbcodec::Pcm32, "PCM32", "PCM32", ".raw", true, true},
    {fsbcodec::PcmFloat, "PCM float", "PCM float", ".raw", true, true},
    {fsbcodec::GcAdpcm, "GC DSP ADPCM", "GC DSP ADPCM", ".raw", true, true},
    {fsbcodec::ImaAdpcm, "ADPCM", "IMA ADPCM", ".wav", true, true},
    {fsbcodec::Vag, nullptr, "VAG", ".raw", true, true},
    {fsbcodec::HeVag, nullptr, "HEVAG", ".raw", false, false},
    {fsbcodec::Xma, "XMA", "XMA", ".xma", false, false},
    {fsbcodec::Mpeg, "MP3", "MPEG", ".mp3", true, true},
    {fsbcodec::Celt, "Celt", "CELT", ".celt", false, false},
    {fsbcodec::Atrac9, nullptr, "ATRAC9", ".raw", false, false},
    {fsbcodec::Xwma, nullptr, "XWMA", ".raw", false, false},
    {fsbcodec::Vorbis, "Vorbis", "Vorbis", ".ogg", true, true},
    {fsbcodec::Fadpcm, "FADPCM", "FADPCM", ".raw", true, true},
    {fsbcodec::Opus, nullptr, "Opus", ".raw", true, true},
};

const TCodecRow* Row(uint32_t codec) {
  for (const TCodecRow& row : kCodecs) {
    if (row.Codec == codec) return &row;
  }
  return nullptr;
}

}  // namespace

std::string CodecShownName(uint32_t codec) {
  const TCodecRow* row = Row(codec);
  if (row && row->ShownName) return row->ShownName;
  char text[32];
  std::snprintf(text, sizeof text, "Unknown (%u)", codec);
  return text;
}

const char* CodecLibraryName(uint32_t codec) {
  const TCodecRow* row = Row(codec);
  return row ? row->LibraryName : "unknown";
}

const char* CodecExtension(uint32_t codec) {
  const TCodecRow* row = Row(codec);
  return row ? row->Extension : ".raw";
}

bool CodecDecoded(uint32_t codec) {
  const TCodecRow* row = Row(codec);
  return row != nullptr && row->Decoded;
}

bool CodecEncoded(uint32_t codec) {
  const TCodecRow* row = Row(codec);
  return row != nullptr && row->Encoded;
}

std::string CodecNotDecodedText(uint32_t codec) {
  return std::string("no decoder for ") + CodecLibraryName(codec) + " audio";
}

std::string CodecNotEncodedText(uint32_t codec) {
  return "samples of codec " + CodecShownName(codec) + " cannot be written";
}
