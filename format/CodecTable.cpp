// Names and extensions by codec number.
#include "format/CodecTable.h"

#include <cstdio>

#include "format/FsbLayout.h"

namespace {

struct TCodecRow {
  uint32_t Codec;
  const char* ShownName;    // nullptr: shown as "Unknown (n)"
  const char* LibraryName;
  const char* Extension;
};

// The shown names of 16-bit PCM, IMA ADPCM, MPEG and CELT are the browser's historic ones; the
// other codecs the decoding library decodes are shown by their library names.
constexpr TCodecRow kCodecs[] = {
    {fsbcodec::None, "Unknown", "none", ".raw"},
    {fsbcodec::Pcm8, "PCM8", "PCM8", ".raw"},
    {fsbcodec::Pcm16, "PCM", "PCM16", ".wav"},
    {fsbcodec::Pcm24, "PCM24", "PCM24", ".raw"},
    {fsbcodec::Pcm32, "PCM32", "PCM32", ".raw"},
    {fsbcodec::PcmFloat, "PCM float", "PCM float", ".raw"},
    {fsbcodec::GcAdpcm, "GC DSP ADPCM", "GC DSP ADPCM", ".raw"},
    {fsbcodec::ImaAdpcm, "ADPCM", "IMA ADPCM", ".wav"},
    {fsbcodec::Vag, nullptr, "VAG", ".raw"},
    {fsbcodec::HeVag, nullptr, "HEVAG", ".raw"},
    {fsbcodec::Xma, "XMA", "XMA", ".xma"},
    {fsbcodec::Mpeg, "MP3", "MPEG", ".mp3"},
    {fsbcodec::Celt, "Celt", "CELT", ".celt"},
    {fsbcodec::Atrac9, nullptr, "ATRAC9", ".raw"},
    {fsbcodec::Xwma, nullptr, "XWMA", ".raw"},
    {fsbcodec::Vorbis, "Vorbis", "Vorbis", ".ogg"},
    {fsbcodec::Fadpcm, "FADPCM", "FADPCM", ".raw"},
    {fsbcodec::Opus, nullptr, "Opus", ".raw"},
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
