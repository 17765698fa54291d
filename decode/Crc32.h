// CRC-32 as zlib and PNG compute it (reflected polynomial 0xEDB88320), for matching the
// checksum banks store for their Vorbis setup headers.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues crc over size bytes; start with crc 0.
uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
