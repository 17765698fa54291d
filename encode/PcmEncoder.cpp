// Stored PCM from float frames.
#include "encode/Encoders.h"

#include "format/FsbLayout.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// value * scale rounded to the nearest integer within [-scale, scale - 1]; NaN is silence.
int64_t ToInteger(float value, double scale) {
  if (std::isnan(value)) return 0;
  const double v = std::nearbyint(static_cast<double>(value) * scale);
  if (v >= scale - 1) return static_cast<int64_t>(scale - 1);
  if (v <= -scale) return static_cast<int64_t>(-scale);
  return static_cast<int64_t>(v);
}

void PutLE(uint8_t*& p, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) *p++ = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

bool EncodePcm(const TPcmAudio& pcm, const TPcmLayout& layout, TBytes& out, std::string& error) {
  size_t width = 0;
  switch (layout.Codec) {
    case fsbcodec::Pcm8: width = 1; break;
    case fsbcodec::Pcm16: width = 2; break;
    case fsbcodec::Pcm24: width = 3; break;
    case fsbcodec::Pcm32:
    case fsbcodec::PcmFloat: width = 4; break;
    default:
      error = "codec " + std::to_string(layout.Codec) + " is no PCM codec";
      return false;
  }
  try {
    out.resize(pcm.Samples.size() * width);
  } catch (const std::bad_alloc&) {
    error = "not enough memory for the PCM data";
    return false;
  }
  uint8_t* p = out.data();
  for (const float v : pcm.Samples) {
    switch (layout.Codec) {
      case fsbcodec::Pcm8: {
        const int64_t s = ToInteger(v, 128.0);
        *p++ = static_cast<uint8_t>(layout.Signed8 ? s : s + 128);
        break;
      }
      case fsbcodec::Pcm16: {
        const auto s = static_cast<uint16_t>(ToInteger(v, 32768.0));
        *p++ = static_cast<uint8_t>(layout.BigEndian ? s >> 8 : s);
        *p++ = static_cast<uint8_t>(layout.BigEndian ? s : s >> 8);
        break;
      }
      case fsbcodec::Pcm24: PutLE(p, static_cast<uint64_t>(ToInteger(v, 8388608.0)), 3); break;
      case fsbcodec::Pcm32: PutLE(p, static_cast<uint64_t>(ToInteger(v, 2147483648.0)), 4); break;
      default: {
        uint32_t bits;
        static_assert(sizeof bits == sizeof v);
        std::memcpy(&bits, &v, sizeof bits);
        PutLE(p, bits, 4);
        break;
      }
    }
  }
  return true;
}
