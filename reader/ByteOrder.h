// Small bit and byte routines used by the reader and the rest of the program.
#pragma once

#include <cstdint>
#include <string>

// The four bytes in reverse order: reads a big-endian word taken as little-endian.
constexpr uint32_t SwapBytes32(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

// Base-2 digits, most significant first, no leading zeros ("0" for zero), left-padded with "0"
// to at least minDigits characters.
std::string Base2Digits(uint32_t value, uint8_t minDigits);
