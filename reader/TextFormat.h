// Text formatting shared by every log line: printf-style formatting into std::string, the
// program-wide hexadecimal prefix, and numbers with the locale's thousands separator ("%.0n").
#pragma once

#include <cstdint>
#include <string>

// The prefix printed in front of hexadecimal numbers ("%s%.8X" with HexPrefix).
inline constexpr const char* HexPrefix = "0x";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%.0n": the integer with the thousands separator and no decimals, "-" for negatives.
std::string FormatThousands(int64_t value);

// The separator FormatThousands uses; starts as the C library's locale separator. The program
// sets it from the user's locale at start; tests pin it.
void SetThousandsSeparator(const std::string& separator);
const std::string& ThousandsSeparator();

// The text with every control character (below 0x20, and 0x7F) shown as an escape: "\n", "\r",
// "\t", else "\x1B" and the like. Bank names are bytes: shown this way they can neither forge
// log lines nor send escape sequences to a terminal.
std::string EscapeControlCharacters(const std::string& text);
