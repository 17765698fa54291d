// printf-style formatting into std::string and numbers with a thousands separator.
#include "reader/TextFormat.h"

#include <algorithm>

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <optional>

namespace {
// Optional, so that an empty separator can be pinned too and still overrides the locale.
std::optional<std::string> pinnedSeparator;
// Keeps the locale's text alive for the reference ThousandsSeparator returns; each unpinned call
// overwrites it.
std::string localeSeparator;
}  // namespace

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // The first vsnprintf uses up args, so a second pass needs its own copy.
  va_copy(copy, args);
  char small[256];
  const int needed = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  std::string result;
  if (needed < 0) {
    va_end(copy);
    return result;
  }
  // Strictly less, since the terminator needs a byte: 255 characters fit, 256 take the second
  // pass.
  if (static_cast<size_t>(needed) < sizeof small) {
    result.assign(small, static_cast<size_t>(needed));
  } else {
    // One byte more for the terminator vsnprintf writes, cut off again afterwards.
    result.resize(static_cast<size_t>(needed) + 1);
    std::vsnprintf(result.data(), result.size(), format, copy);
    result.resize(static_cast<size_t>(needed));
  }
  va_end(copy);
  return result;
}

void SetThousandsSeparator(const std::string& separator) { pinnedSeparator = separator; }

// Until pinned, the separator follows the C library's current locale, so a setlocale() done by
// the program after start-up is honoured.
const std::string& ThousandsSeparator() {
  if (pinnedSeparator) return *pinnedSeparator;
  const lconv* conventions = std::localeconv();
  localeSeparator = (conventions && conventions->thousands_sep) ? conventions->thousands_sep : "";
  return localeSeparator;
}

std::string FormatThousands(int64_t value) {
  const bool negative = value < 0;
  // Magnitude as unsigned, so INT64_MIN does not overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(magnitude);
  const std::string& separator = ThousandsSeparator();
  std::string result;
  result.reserve(digits.size() + digits.size() / 3 * separator.size() + 1);
  if (negative) result += '-';
  for (size_t i = 0; i < digits.size(); ++i) {
    // Breaks where a multiple of three digits remains: 1234567 gets separators before the 2 and
    // the 5. The sign is not counted, so -123456 has none right after the minus.
    if (i > 0 && (digits.size() - i) % 3 == 0) result += separator;
    result += digits[i];
  }
  return result;
}

std::string EscapeControlCharacters(const std::string& text) {
  auto isControl = [](char c) {
    // Where char is signed, bytes from 0x80 up would compare as negative and be escaped; as
    // unsigned they pass, which leaves UTF-8 text whole.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
  };
  if (std::none_of(text.begin(), text.end(), isControl)) return text;
  std::string escaped;
  escaped.reserve(text.size() + 8);
  for (const char c : text) {
    if (!isControl(c)) {
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      // Widened from unsigned char to give two digits: byte 0x1B becomes \x1B.
      escaped += Format("\\x%.2X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
  }
  return escaped;
}
