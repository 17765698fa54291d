// Vorbis setup headers by CRC32.
#include "decode/VorbisSetups.h"

std::optional<TVorbisSetup> FindVorbisSetup(uint32_t crc) {
  return LookupVorbisSetup(crc).Setup;
}
