// Bank header recognition over blocks of bytes: a wide skip over stretches without "FS", then
// the candidates judged one by one.
#include "format/HeaderScan.h"

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include <algorithm>

namespace {

// Wide skips over stretches without a candidate, an "F" followed by an "S" (one in 65536 bytes
// of random data): each returns the first position of a 64-byte stretch that may hold one, or
// where fewer than 65 bytes are left.
#if defined(__SSE2__)
size_t SkipWithoutPairsSse2(const uint8_t* block, size_t i, size_t count) {
  const __m128i letterF = _mm_set1_epi8('F');
  const __m128i letterS = _mm_set1_epi8('S');
  auto pairsAt = [&](size_t at) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + at + 1));
    return _mm_and_si128(_mm_cmpeq_epi8(here, letterF), _mm_cmpeq_epi8(next, letterS));
  };
  while (i + 65 <= count) {
    const __m128i any = _mm_or_si128(_mm_or_si128(pairsAt(i), pairsAt(i + 16)),
                                     _mm_or_si128(pairsAt(i + 32), pairsAt(i + 48)));
    if (_mm_movemask_epi8(any) != 0) break;
    i += 64;
  }
  return i;
}
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
__attribute__((target("avx2"))) size_t SkipWithoutPairsAvx2(const uint8_t* block, size_t i,
                                                            size_t count) {
  const __m256i letterF = _mm256_set1_epi8('F');
  const __m256i letterS = _mm256_set1_epi8('S');
  auto pairsAt = [&](size_t at) __attribute__((target("avx2"))) {
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + at + 1));
    return _mm256_and_si256(_mm256_cmpeq_epi8(here, letterF), _mm256_cmpeq_epi8(next, letterS));
  };
  while (i + 65 <= count) {
    const __m256i any = _mm256_or_si256(pairsAt(i), pairsAt(i + 32));
    if (!_mm256_testz_si256(any, any)) break;
    i += 64;
  }
  return i;
}
#define HARVANE_HAVE_AVX2_SCAN 1
#endif

size_t SkipWithoutPairs(const uint8_t* block, size_t i, size_t count) {
#if defined(HARVANE_HAVE_AVX2_SCAN)
  if (HeaderScanUsesAvx2) return SkipWithoutPairsAvx2(block, i, count);
#endif
#if defined(__SSE2__)
  return SkipWithoutPairsSse2(block, i, count);
#else
  return i;
#endif
}

// The first f >= i with "F" at f and "S" at f + 1, or count when there is none.
size_t FindFsPair(const uint8_t* block, size_t i, size_t count) {
  if (count < 2) return count;
  while (i < count - 1) {
    i = SkipWithoutPairs(block, i, count);
    const size_t end = std::min(count - 1, i + 64);
    for (; i < end; ++i) {
      if (block[i] == 'F' && block[i + 1] == 'S') return i;
    }
  }
  return count;
}

bool DetectAvx2() {
#if defined(HARVANE_HAVE_AVX2_SCAN)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace

bool HeaderScanUsesAvx2 = DetectAvx2();

bool ScanBlockForHeader(const uint8_t* block, size_t count, int& state, int64_t& found) {
  size_t i = 0;
  // Finish a match carried over from the previous block byte by byte.
  while (state > 0 && i < count) {
    const uint8_t c = block[i];
    if (state == 3 && IsVersionDigit(c)) {
      found = static_cast<int64_t>(i) - 3;
      state = 0;
      return true;
    }
    if ((state == 1 && c == 'S') || (state == 2 && c == 'B')) {
      ++state;
    } else {
      state = c == 'F' ? 1 : 0;
    }
    ++i;
  }
  if (i >= count) return false;  // the block ended inside a partial match: keep its state

  // Candidates are the places where "F" is followed by "S"; "FSB" has no inner repeat, so they
  // can be judged one by one in order. A candidate cut off by the end of the block leaves the
  // matched length as the state for the next block.
  for (size_t f = FindFsPair(block, i, count); f < count; f = FindFsPair(block, f + 1, count)) {
    if (f + 2 >= count) {
      state = 2;
      return false;
    }
    if (block[f + 2] != 'B') continue;
    if (f + 3 >= count) {
      state = 3;
      return false;
    }
    if (IsVersionDigit(block[f + 3])) {
      found = static_cast<int64_t>(f);
      state = 0;
      return true;
    }
  }
  state = block[count - 1] == 'F' ? 1 : 0;
  return false;
}

