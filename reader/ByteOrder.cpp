// Small bit and byte routines.
#include "reader/ByteOrder.h"

// Takes the lowest bit each pass and puts it in front, so 6 grows as 0, 10, 110.
std::string Base2Digits(uint32_t value, uint8_t minDigits) {
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + (value & 1u)));
    value >>= 1;
  } while (value != 0);
  if (digits.size() < minDigits) digits.insert(0, minDigits - digits.size(), '0');
  return digits;
}
