// The one table of codecs: the name the browser and its logs show, the name the decoding library
// reports, and the extension of an extracted sample's stored data.
#pragma once

#include <cstdint>
#include <string>

// "PCM", "ADPCM", "MP3", "Vorbis", "GC DSP ADPCM", ...; "Unknown" for codec 0 and
// "Unknown (n)" for a codec no part of the toolkit reads.
std::string CodecShownName(uint32_t codec);
// "PCM16", "IMA ADPCM", "MPEG", ...; "unknown" for numbers outside the table.
const char* CodecLibraryName(uint32_t codec);
// ".wav" for PCM and ADPCM, ".xma", ".mp3", ".celt", ".ogg"; ".raw" for every other codec.
const char* CodecExtension(uint32_t codec);
