// Encrypted sound banks: a game's key (bytes, usually ASCII text) repeats over the bank from its
// first byte. For byte i and key byte k = key[i mod length], plain = reverse_bits(cipher) ^ k in
// the standard variant and plain = reverse_bits(cipher ^ k) in the alternative one; the
// alternative with key k is the standard with every key byte bit-reversed, so everything here
// works on keys in their standard form and converts at the edges.
//
// Pure: no I/O. Trying keys and recovering an unknown one look at the first bytes of a bank only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

using TBankKey = std::vector<uint8_t>;

enum class TKeyVariant { Standard, Alternative };

namespace bankcipher {
// Keys longer than this are not looked for by recovery (games use 8 to 32 characters).
inline constexpr size_t kMaxRecoveredKeyLength = 64;
// How much of a bank's start the key search looks at.
inline constexpr size_t kHeadSize = 256 * 1024;
inline constexpr std::chrono::milliseconds kRecoveryBudget{1000};
}  // namespace bankcipher

constexpr uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>(((b & 0xF0) >> 4) | ((b & 0x0F) << 4));
  b = static_cast<uint8_t>(((b & 0xCC) >> 2) | ((b & 0x33) << 2));
  return static_cast<uint8_t>(((b & 0xAA) >> 1) | ((b & 0x55) << 1));
}

// The standard form of key as given for variant (the alternative: each byte bit-reversed). The
// conversion is its own inverse.
TBankKey StandardKey(std::span<const uint8_t> key, TKeyVariant variant);

// Decrypts count bytes in place that lie position bytes after the first encrypted byte.
// An empty key leaves the bytes as they are.
void DecryptBytes(uint8_t* data, size_t count, uint64_t position,
                  std::span<const uint8_t> standardKey);
// The inverse: plain bytes to what a game's tools store (the tests make encrypted banks so).
void EncryptBytes(uint8_t* data, size_t count, uint64_t position,
                  std::span<const uint8_t> standardKey);

// True when plain, the first bytes of a bank of bankSize bytes, starts with an FSB3, FSB4 or FSB5
// header whose numbers are within the format's limits and whose sections fit in the bank, and,
// as far as plain reaches, whose first sample header agrees with it.
bool BankHeaderParses(std::span<const uint8_t> plain, uint64_t bankSize);

// Confirms a key in standard form, for example by parsing the bank's header and whole sample
// table decrypted with it.
using TKeyCheck = std::function<bool(std::span<const uint8_t> standardKey)>;

struct TKeyMatch {
  size_t Index = 0;  // of the key in the list
  TKeyVariant Variant = TKeyVariant::Standard;
  TBankKey Key;      // standard form
};

// Tries each key of the list in both variants on the first bytes of an encrypted bank (head,
// bankSize bytes in all); a key counts when the decrypted header parses and confirm, when set,
// agrees. The first key that counts wins.
std::optional<TKeyMatch> FindBankKey(std::span<const uint8_t> head, uint64_t bankSize,
                                     std::span<const TBankKey> keys,
                                     const TKeyCheck& confirm = {});

// The first test of whether a file may be a bank encrypted with a key of printable text (as
// games use): the magic and version of some bank kind decrypt, in one variant, with key bytes
// that are all printable, and the bank can hold a header and one sample. It looks at the first
// kEncryptedBankTestBytes bytes only and lets about one file of random bytes in 250 through;
// zeros and text fail it.
inline constexpr size_t kEncryptedBankTestBytes = 20;
bool MayBeEncryptedBank(std::span<const uint8_t> head, uint64_t bankSize);

// Recovers the key of an encrypted bank from its known plain text: the magic and version, the
// header bytes that must be zero for the sizes to fit the bank, the zero padding of sample names
// and headers, and the zero bytes that fill the rest. Key lengths are tried from short to long;
// a key counts when the decrypted header parses, names at least one sample, its sections fill
// the bank exactly, and confirm, when set, agrees. Keys of printable text are also found in
// small banks, from the layout of a header and sample table of each small sample count.
// Nothing is tried on bytes that MayBeEncryptedBank turns away. Gives up after budget of this
// thread's processor time. The result is in standard form.
std::optional<TBankKey> RecoverBankKey(std::span<const uint8_t> head, uint64_t bankSize,
                                       const TKeyCheck& confirm = {},
                                       std::chrono::milliseconds budget =
                                           bankcipher::kRecoveryBudget);

// A key as it is shown and typed: the variant in which it is printable text (the standard one
// when both or neither are), bytes outside printable ASCII and the backslash written as \xNN.
struct TKeyText {
  std::string Text;
  TKeyVariant Variant = TKeyVariant::Standard;
};
TKeyText KeyToText(std::span<const uint8_t> standardKey);
// The bytes of a typed key: the text, with \xNN read as one byte. Empty for an empty text.
TBankKey KeyFromText(const std::string& text);
