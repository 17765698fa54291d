// The one table of codecs: the name the browser and its logs show, the name the decoding library
// reports, the extension of an extracted sample's stored data, and whether the toolkit decodes
// and writes the codec. Decoder and encoder selection and every "cannot be decoded/written"
// message ask this table.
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
// Whether the decoding library turns the codec's samples into PCM.
bool CodecDecoded(uint32_t codec);
// Whether the encoding library writes replacement samples in the codec.
bool CodecEncoded(uint32_t codec);
// "no decoder for VAG audio": why a sample of a codec that is not decoded cannot be.
std::string CodecNotDecodedText(uint32_t codec);
// "samples of codec CELT cannot be written": why a replacement cannot be encoded in it.
std::string CodecNotEncodedText(uint32_t codec);
