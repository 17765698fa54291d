#include "decode/ogg/OggPageWriter.h"

#include <algorithm>
#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kPolynomial = 0x04C11DB7;
constexpr size_t kNominalPageBody = 4096;
constexpr size_t kMaxSegments = 255;

using TTables = std::array<std::array<uint32_t, 256>, 8>;

// Table k holds each byte's share of the checksum when k zero bytes follow it.
constexpr TTables MakeTables() {
  TTables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kPolynomial : r << 1;
    t[0][i] = r;
  }
  for (size_t k = 1; k < t.size(); ++k)
    for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  return t;
}

constexpr TTables kTables = MakeTables();

void PutLe(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

namespace {

uint32_t TableChecksum(uint32_t crc, const uint8_t* p, size_t size) {
  const auto& t = kTables;
  for (; size >= 8; p += 8, size -= 8) {
    const uint32_t a = crc ^ (uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 |
                              uint32_t{p[2]} << 8 | p[3]);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; size > 0; ++p, --size) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p];
  return crc;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))

// x^n mod the polynomial.
constexpr uint64_t PowerMod(unsigned n) {
  uint64_t r = 1;  // x^0
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r & (uint64_t{1} << 32)) r ^= (uint64_t{1} << 32) | kPolynomial;
  }
  return r;
}

// Folds 16 bytes at a time with carry-less multiplication. The data's bytes, most significant
// first, make one polynomial; 16 of them loaded byte-reversed are its next 128 coefficients. The
// bytes so far, X, and the next 16, B, make X * x^128 + B, which is congruent to
// X_high * (x^192 mod P) + X_low * (x^128 mod P) + B: 128 bits again. Four such sums run side by
// side, 64 bytes apart (folded by x^512), so that the multiplications need not wait for each
// other; they are folded into one at the end. The 16 bytes left then have the checksum of all
// the bytes folded into them, and the table finishes.
// 16 bytes as the next 128 coefficients.
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadReversed(const uint8_t* at) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), reverse);
}

// x times the distance k stands for (k holds x^(d+64) and x^d mod P), plus next.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

__attribute__((target("pclmul,ssse3"))) uint32_t FoldedChecksum(uint32_t crc, const uint8_t* p,
                                                                 size_t size) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i by128 = _mm_set_epi64x(static_cast<long long>(PowerMod(192)),
                                       static_cast<long long>(PowerMod(128)));
  const __m128i by512 = _mm_set_epi64x(static_cast<long long>(PowerMod(576)),
                                       static_cast<long long>(PowerMod(512)));
  // A checksum carried in is the same as those bits added to the first four bytes.
  __m128i x = _mm_xor_si128(LoadReversed(p), _mm_set_epi32(static_cast<int>(crc), 0, 0, 0));
  if (size >= 128) {
    __m128i x1 = LoadReversed(p + 16), x2 = LoadReversed(p + 32), x3 = LoadReversed(p + 48);
    for (p += 64, size -= 64; size >= 64; p += 64, size -= 64) {
      x = Fold(x, by512, LoadReversed(p));
      x1 = Fold(x1, by512, LoadReversed(p + 16));
      x2 = Fold(x2, by512, LoadReversed(p + 32));
      x3 = Fold(x3, by512, LoadReversed(p + 48));
    }
    x = Fold(Fold(Fold(x, by128, x1), by128, x2), by128, x3);
  } else {
    p += 16;
    size -= 16;
  }
  for (; size >= 16; p += 16, size -= 16) x = Fold(x, by128, LoadReversed(p));
  uint8_t folded[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(folded), _mm_shuffle_epi8(x, reverse));
  return TableChecksum(TableChecksum(0, folded, sizeof folded), p, size);
}

const bool kCanFold = [] {
  __builtin_cpu_init();  // this may run before the library's own constructors
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}();

#endif

}  // namespace

uint32_t OggChecksum(uint32_t crc, const uint8_t* p, size_t size) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (size >= 64 && kCanFold) return FoldedChecksum(crc, p, size);
#endif
  return TableChecksum(crc, p, size);
}

void TOggPageWriter::AddPacket(const uint8_t* data, size_t size, int64_t granule,
                               bool endOfStream) {
  RetirePage();
  // Drop what earlier pages returned once it outweighs what waits, so the buffers stay bounded
  // by the packets not yet paged.
  if (bodyStart_ > 0 && bodyStart_ >= body_.size() - bodyStart_) {
    body_.erase(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(bodyStart_));
    bodyStart_ = 0;
  }
  if (lacingStart_ > 0 && lacingStart_ >= lacing_.size() - lacingStart_) {
    lacing_.erase(lacing_.begin(), lacing_.begin() + static_cast<std::ptrdiff_t>(lacingStart_));
    granules_.erase(granules_.begin(),
                    granules_.begin() + static_cast<std::ptrdiff_t>(lacingStart_));
    lacingStart_ = 0;
  }
  body_.insert(body_.end(), data, data + size);

  // A packet is size / 255 full segments and one shorter one (0 bytes when size is a multiple).
  // Segments before its last carry the previous packet's granule.
  const size_t segments = size / 255 + 1;
  for (size_t i = 0; i + 1 < segments; ++i) {
    lacing_.push_back(255);
    granules_.push_back(granule_);
  }
  lacing_.push_back(static_cast<uint16_t>(size % 255));
  granules_.push_back(granule);
  lacing_[lacing_.size() - segments] |= kPacketStart;
  granule_ = granule;
  if (endOfStream) endOfStream_ = true;
}

void TOggPageWriter::EndStream(int64_t granule) {
  if (lacing_.size() > lacingStart_) granules_.back() = granule;
  granule_ = granule;
  endOfStream_ = true;
}

void TOggPageWriter::RetirePage() {
  bodyStart_ += pageBodySize_;
  pageBodySize_ = 0;
}

bool TOggPageWriter::NextPage(bool flush) {
  RetirePage();
  const size_t waiting = lacing_.size() - lacingStart_;
  const size_t most = std::min(waiting, kMaxSegments);
  if (most == 0) return false;
  const uint16_t* lacing = lacing_.data() + lacingStart_;
  const int64_t* granules = granules_.data() + lacingStart_;

  // Streams end with everything flushed, and the first page is made as soon as it has a byte.
  bool force = flush || endOfStream_ || (!firstPageMade_ && body_.size() > bodyStart_);
  int64_t granule = -1;
  size_t segments = 0;
  if (!firstPageMade_) {
    // The first page holds the first packet alone.
    granule = 0;
    while (segments < most)
      if ((lacing[segments++] & 0xFF) < 255) break;
  } else {
    // Pages of more than 4,096 bytes are cut after a packet, once four have ended on them. The
    // walk over the waiting segments goes on where the last call left it.
    TScan& w = scan_;
    for (; w.Segments < most; ++w.Segments) {
      if (w.Bytes > kNominalPageBody && w.FinishedJustNow >= 4) {
        force = true;
        break;
      }
      w.Bytes += lacing[w.Segments] & 0xFF;
      if ((lacing[w.Segments] & 0xFF) < 255) {
        w.Granule = granules[w.Segments];
        w.FinishedJustNow = ++w.Finished;
      } else {
        w.FinishedJustNow = 0;
      }
    }
    if (w.Segments == kMaxSegments) force = true;
    segments = w.Segments;
    granule = w.Granule;
  }
  if (!force) return false;
  scan_ = TScan{};

  uint8_t* h = header_;
  h[0] = 'O';
  h[1] = 'g';
  h[2] = 'g';
  h[3] = 'S';
  h[4] = 0;  // version
  h[5] = 0;
  if ((lacing[0] & kPacketStart) == 0) h[5] |= 0x01;  // continues a packet
  if (!firstPageMade_) h[5] |= 0x02;
  if (endOfStream_ && segments == waiting) h[5] |= 0x04;
  firstPageMade_ = true;
  PutLe(h + 6, static_cast<uint64_t>(granule), 8);
  PutLe(h + 14, serial_, 4);
  PutLe(h + 18, pageNumber_++, 4);
  PutLe(h + 22, 0, 4);
  h[26] = static_cast<uint8_t>(segments);
  size_t bodySize = 0;
  for (size_t i = 0; i < segments; ++i) {
    h[27 + i] = static_cast<uint8_t>(lacing[i] & 0xFF);
    bodySize += h[27 + i];
  }
  headerSize_ = 27 + segments;
  pageBodySize_ = bodySize;
  lacingStart_ += segments;

  uint32_t crc = OggChecksum(0, h, headerSize_);
  crc = OggChecksum(crc, Body(), bodySize);
  PutLe(h + 22, crc, 4);
  return true;
}
