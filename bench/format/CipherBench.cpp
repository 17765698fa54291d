// Encrypted banks: 100 known keys tried on a plain and on an encrypted bank (the right key
// last), recovering the key of encrypted banks, and decrypting a 16 MiB bank next to a copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "format/BankCipher.h"
#include "tests/support/EncryptedBanks.h"

namespace {

const char* const kKey = "Tarnholm2-sfx-key";

std::vector<TBankKey> HundredKeys() {
  std::vector<TBankKey> keys;
  for (int i = 0; i < 99; ++i) {
    const std::string text = "game key number " + std::to_string(i);
    keys.emplace_back(text.begin(), text.end());
  }
  keys.emplace_back(kKey, kKey + std::strlen(kKey));
  return keys;
}

Bytes RealBank() {
  const std::filesystem::path path = std::filesystem::path(HARVANE_CORPUS) / "pyfmodex/test.fsb";
  return std::filesystem::exists(path) ? ReadBytes(path.string()) : EffectsFsb5();
}

void TryKeys(benchmark::State& state, bool encrypted) {
  const Bytes plain = RealBank();
  const Bytes bank = encrypted ? Encrypted(plain, kKey, CipherVariant::Alternative) : plain;
  const std::vector<TBankKey> keys = HundredKeys();
  const std::span<const uint8_t> head(bank.data(), std::min(bank.size(), bankcipher::kHeadSize));
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindBankKey(head, bank.size(), keys));
  }
}
void BM_TryHundredKeysPlainBank(benchmark::State& state) { TryKeys(state, false); }
void BM_TryHundredKeysEncryptedBank(benchmark::State& state) { TryKeys(state, true); }
BENCHMARK(BM_TryHundredKeysPlainBank)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TryHundredKeysEncryptedBank)->Unit(benchmark::kMillisecond);

void Recover(benchmark::State& state, const Bytes& plain) {
  const Bytes bank = Encrypted(plain, kKey, CipherVariant::Standard);
  const std::span<const uint8_t> head(bank.data(), std::min(bank.size(), bankcipher::kHeadSize));
  bool found = false;
  for (auto _ : state) found = RecoverBankKey(head, bank.size()).has_value();
  state.counters["recovered"] = found ? 1 : 0;
}
void BM_RecoverKeyFsb3(benchmark::State& state) { Recover(state, EffectsFsb3()); }
void BM_RecoverKeyFsb5(benchmark::State& state) { Recover(state, EffectsFsb5()); }
void BM_RecoverKeyRealVorbisBank(benchmark::State& state) { Recover(state, RealBank()); }
BENCHMARK(BM_RecoverKeyFsb3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverKeyFsb5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecoverKeyRealVorbisBank)->Unit(benchmark::kMillisecond);

// A bank of one MPEG sample whose audio gives no help, under keys of 10 and 28 characters: the
// longer key is more than the bank's structure settles, so the search runs its whole course.
void BM_RecoverKeyOneSampleBank(benchmark::State& state) {
  std::mt19937 random(3);
  Bytes audio(4000);
  for (uint8_t& b : audio) b = static_cast<uint8_t>(random());
  Fsb4BankSpec spec;
  spec.Version = 3;
  spec.FormatVersion = 0x00030001;
  Fsb4SampleSpec sample = Fsb4Sample("weapon_pistol_fire_03", 11520, audio);
  sample.Mode = 0x00000200 | 0x20;
  sample.LoopEnd = 11519;
  spec.Samples.push_back(sample);
  const std::string key =
      std::string("abcdefghijklmnopqrstuvwxyz0123").substr(0, static_cast<size_t>(state.range(0)));
  const Bytes bank = Encrypted(BuildFsb4(spec), key, CipherVariant::Alternative);
  bool found = false;
  for (auto _ : state) found = RecoverBankKey(bank, bank.size()).has_value();
  state.counters["recovered"] = found ? 1 : 0;
}
BENCHMARK(BM_RecoverKeyOneSampleBank)->Arg(10)->Arg(28)->Unit(benchmark::kMillisecond);

// Decrypting 16 MiB in 64 KiB reads against copying the same reads.
constexpr size_t kBulk = size_t{16} << 20;
constexpr size_t kRead = 64 * 1024;
void BM_CopyReads(benchmark::State& state) {
  Bytes in(kBulk, 0x5A), out(kRead);
  for (auto _ : state) {
    for (size_t at = 0; at < kBulk; at += kRead) std::memcpy(out.data(), &in[at], kRead);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}
void BM_DecryptReads(benchmark::State& state) {
  Bytes in(kBulk, 0x5A), out(kRead);
  const TBankKey key(kKey, kKey + std::strlen(kKey));
  for (auto _ : state) {
    for (size_t at = 0; at < kBulk; at += kRead) {
      std::memcpy(out.data(), &in[at], kRead);
      DecryptBytes(out.data(), kRead, at, key);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBulk));
}
BENCHMARK(BM_CopyReads)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecryptReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
