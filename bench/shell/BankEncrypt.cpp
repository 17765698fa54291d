// Encrypts a file as a game's tools encrypt a bank (standard variant, the key from the first
// byte on), streaming, for the encrypted-extraction benchmark:
// shell_bench_encrypt <in> <out> <key>
#include <cstdio>
#include <string>
#include <vector>

#include "format/BankCipher.h"

int main(int argc, char** argv) {
  if (argc != 4 || argv[3][0] == '\0') {
    std::fprintf(stderr, "usage: %s <in> <out> <key>\n", argv[0]);
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  std::FILE* out = in != nullptr ? std::fopen(argv[2], "wb") : nullptr;
  if (in == nullptr || out == nullptr) {
    std::fprintf(stderr, "cannot open the files\n");
    return 1;
  }
  const std::string text = argv[3];
  const TBankKey key(text.begin(), text.end());
  std::vector<uint8_t> buffer(1 << 20);
  uint64_t position = 0;
  for (;;) {
    const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
    if (got == 0) break;
    EncryptBytes(buffer.data(), got, position, key);
    if (std::fwrite(buffer.data(), 1, got, out) != got) return 1;
    position += got;
  }
  std::fclose(in);
  return std::fclose(out) == 0 ? 0 : 1;
}
