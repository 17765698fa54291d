// Decrypting encrypted banks, trying known keys on them and recovering unknown keys.
#include "format/BankCipher.h"

#include <gtest/gtest.h>

#include <random>

#include "format/StudioBank.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/StudioBankWriter.h"

namespace {

TBankKey KeyBytes(const std::string& text) { return TBankKey(text.begin(), text.end()); }

Bytes Decrypted(Bytes bytes, const TBankKey& standardKey) {
  DecryptBytes(bytes.data(), bytes.size(), 0, standardKey);
  return bytes;
}

struct NamedBank {
  const char* Name;
  Bytes Plain;
};

std::vector<NamedBank> Banks() {
  return {{"FSB3", EffectsFsb3()},
          {"FSB4", EffectsFsb4()},
          {"FSB5", EffectsFsb5(1)},
          {"FSB5 version 0", EffectsFsb5(0)}};
}

// Keys of the lengths games use and beyond, printable like a game's and not.
const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = {"k", "DFm3t", "1234567890", "FSB5 key: abcdef!",
                                                "0123456789ABCDEFGHIJKLMNOPQRSTUV"};
  return keys;
}

CipherVariant Cipher(TKeyVariant variant) {
  return variant == TKeyVariant::Standard ? CipherVariant::Standard : CipherVariant::Alternative;
}

}  // namespace

// Known bytes of both variants, and decryption that starts inside the key (a read at any
// position) gives the same bytes as decrypting from the start.
TEST(BankCipher, DecryptsBothVariantsAtAnyPosition) {
  EXPECT_EQ(ReverseBits(0x01), 0x80);
  EXPECT_EQ(ReverseBits(0xC4), 0x23);
  // 'F' ^ 0x01 = 0x47, mirrored 0xE2.
  uint8_t standard = 0xE2;
  DecryptBytes(&standard, 1, 0, TBankKey{0x01});
  EXPECT_EQ(standard, 'F');
  // Alternative: mirror('F') ^ 0x01 = 0x62 ^ 0x01.
  uint8_t alternative = 0x63;
  DecryptBytes(&alternative, 1, 0, StandardKey(TBankKey{0x01}, TKeyVariant::Alternative));
  EXPECT_EQ(alternative, 'F');

  const Bytes plain = EffectsFsb5();
  for (TKeyVariant variant : {TKeyVariant::Standard, TKeyVariant::Alternative}) {
    const Bytes cipher = Encrypted(plain, "DFm3t", Cipher(variant));
    const TBankKey key = StandardKey(KeyBytes("DFm3t"), variant);
    EXPECT_EQ(Decrypted(cipher, key), plain);
    for (size_t split : {size_t{1}, size_t{7}, size_t{4097}}) {
      Bytes pieces = cipher;
      DecryptBytes(pieces.data(), split, 0, key);
      DecryptBytes(pieces.data() + split, pieces.size() - split, split, key);
      EXPECT_EQ(pieces, plain) << split;
    }
    Bytes again = plain;
    EncryptBytes(again.data(), again.size(), 0, key);
    EXPECT_EQ(again, cipher);
  }
}

// Every bank kind, every key length, both variants: the right key is picked from a list of
// wrong ones in the right variant, and decrypts the bank.
TEST(BankCipher, FindsTheKeyAmongKnownKeys) {
  const std::vector<TBankKey> decoys = {KeyBytes("wrong"), KeyBytes("DFm3u"), KeyBytes("FSB")};
  for (const NamedBank& bank : Banks()) {
    EXPECT_TRUE(BankHeaderParses(bank.Plain, bank.Plain.size())) << bank.Name;
    for (const std::string& key : Keys()) {
      for (TKeyVariant variant : {TKeyVariant::Standard, TKeyVariant::Alternative}) {
        const Bytes cipher = Encrypted(bank.Plain, key, Cipher(variant));
        std::vector<TBankKey> keys = decoys;
        keys.push_back(KeyBytes(key));
        const auto match = FindBankKey(cipher, cipher.size(), keys);
        ASSERT_TRUE(match) << bank.Name << " " << key;
        EXPECT_EQ(match->Index, decoys.size());
        EXPECT_EQ(match->Variant, variant);
        EXPECT_EQ(Decrypted(cipher, match->Key), bank.Plain) << bank.Name << " " << key;
        EXPECT_FALSE(FindBankKey(cipher, cipher.size(), decoys)) << bank.Name << " " << key;
      }
    }
  }
}

// A key is accepted only when the decrypted header parses and the caller's check agrees.
TEST(BankCipher, AcceptsOnlyKeysWhoseHeaderParses) {
  const Bytes plain = EffectsFsb5();
  const Bytes cipher = Encrypted(plain, "DFm3t", CipherVariant::Standard);
  const std::vector<TBankKey> keys = {KeyBytes("DFm3t")};
  EXPECT_FALSE(FindBankKey(cipher, cipher.size(), keys, [](auto) { return false; }));
  // The sections no longer fit in a bank cut short.
  EXPECT_FALSE(FindBankKey(cipher, cipher.size() / 2, keys));

  // Header numbers out of range, sample tables that contradict the header.
  struct Case {
    const char* What;
    size_t At;
    uint32_t Value;
  };
  const Case cases[] = {
      {"version 2", 4, 2},
      {"too many samples", 8, 70000},
      {"sample words past their section", 8, 200},
      {"codec past the table", 24, 300},
      {"first sample data not at the start", 60, 0x80},
  };
  for (const Case& c : cases) {
    Bytes lie = plain;
    for (int i = 0; i < 4; ++i) lie[c.At + i] = static_cast<uint8_t>(c.Value >> (8 * i));
    EXPECT_FALSE(BankHeaderParses(lie, lie.size())) << c.What;
  }
  Bytes fsb4 = EffectsFsb4();
  fsb4[48] = 40;  // a first sample header shorter than its 80 fixed bytes
  EXPECT_FALSE(BankHeaderParses(fsb4, fsb4.size()));
}

// A key is tried on the first bytes of a bank only: a sample table that goes on past them is
// judged as far as they reach, whatever the headers past them would be taken for. Here the
// long FSB4 headers end past the tried bytes and short ones follow; FSB5 has more sample words
// than they hold.
TEST(BankCipher, TablesLongerThanTheTriedBytesParse) {
  Fsb4BankSpec fsb4;
  for (int i = 0; i < 1000; ++i) {
    Fsb4SampleSpec s = Fsb4Sample("s" + std::to_string(i), 4, Bytes(8, 1));
    if (i < 500) s.HeaderSize = 176;
    fsb4.Samples.push_back(s);
  }
  Fsb5BankSpec fsb5;
  for (int i = 0; i < 10000; ++i) fsb5.Samples.push_back(Fsb5Sample("", 4, Bytes(8, 1)));
  for (const Bytes& plain : {BuildFsb4(fsb4), BuildFsb5(fsb5)}) {
    ASSERT_GT(plain.size(), size_t{128} << 10);
    EXPECT_TRUE(BankHeaderParses(plain, plain.size()));
    const Bytes cipher = Encrypted(plain, "DFm3t", CipherVariant::Alternative);
    const std::span<const uint8_t> head(cipher.data(), std::min(cipher.size(), bankcipher::kHeadSize));
    const auto match = FindBankKey(head, cipher.size(), std::vector<TBankKey>{KeyBytes("DFm3t")});
    ASSERT_TRUE(match);
    EXPECT_EQ(match->Variant, TKeyVariant::Alternative);
  }
}

// Without any key: recovered from the bank's own structure for every kind, key length and
// variant; the recovered key decrypts the whole bank.
TEST(BankCipher, RecoversUnknownKeys) {
  for (const NamedBank& bank : Banks()) {
    for (const std::string& key : Keys()) {
      for (TKeyVariant variant : {TKeyVariant::Standard, TKeyVariant::Alternative}) {
        const Bytes cipher = Encrypted(bank.Plain, key, Cipher(variant));
        const auto recovered = RecoverBankKey(cipher, cipher.size());
        ASSERT_TRUE(recovered) << bank.Name << " " << key;
        EXPECT_EQ(Decrypted(cipher, *recovered), bank.Plain) << bank.Name << " " << key;
        // Shown in the form it was written in.
        const TKeyText shown = KeyToText(*recovered);
        EXPECT_EQ(shown.Text, key);
        EXPECT_EQ(shown.Variant, variant);
      }
    }
  }
}

TEST(BankCipher, RandomDataHasNoKey) {
  std::mt19937 random(7);
  Bytes noise(200000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  EXPECT_FALSE(RecoverBankKey(noise, noise.size(), {}, std::chrono::milliseconds(3000)));
  // Noise that passes the first test (it opens like an encrypted FSB5) gets no key either.
  const Bytes opening =
      Encrypted(Bytes{'F', 'S', 'B', '5', 1, 0, 0, 0}, "Key-of-9!", CipherVariant::Standard);
  std::copy(opening.begin(), opening.end(), noise.begin());
  ASSERT_TRUE(MayBeEncryptedBank(noise, noise.size()));
  EXPECT_FALSE(RecoverBankKey(noise, noise.size(), {}, std::chrono::milliseconds(3000)));
  const std::vector<TBankKey> keys = {KeyBytes("DFm3t"), KeyBytes("x")};
  EXPECT_FALSE(FindBankKey(noise, noise.size(), keys));
  EXPECT_FALSE(RecoverBankKey(Bytes{1, 2}, 2));
}

// The first test lets through every encrypted bank the tests make, in both variants, and
// turns away the files a game's folder is full of.
TEST(BankCipher, FirstBytesTellWhatMayBeAnEncryptedBank) {
  for (const NamedBank& bank : Banks()) {
    for (const std::string& key : Keys()) {
      for (TKeyVariant variant : {TKeyVariant::Standard, TKeyVariant::Alternative}) {
        const Bytes cipher = Encrypted(bank.Plain, key, Cipher(variant));
        EXPECT_TRUE(MayBeEncryptedBank(cipher, cipher.size())) << bank.Name << " " << key;
      }
    }
  }
  std::mt19937 random(11);
  auto noise = [&](size_t size) {
    Bytes data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    return data;
  };
  const std::string text = "# Game settings\nresolution=1920x1080\nfullscreen=1\nvolume=0.8\n";
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  Bytes zip = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0};
  for (Bytes* header : {&png, &zip}) header->resize(4096, 0x5A);
  const std::vector<std::pair<const char*, Bytes>> others = {
      {"zeros", Bytes(4096, 0)},
      {"text", Bytes(text.begin(), text.end())},
      {"png", png},
      {"zip", zip},
      {"too short for a bank", Encrypted(EffectsFsb5(), "DFm3t", CipherVariant::Standard)}};
  for (const auto& [name, bytes] : others) {
    const uint64_t size = std::string(name) == "too short for a bank" ? 60 : bytes.size();
    EXPECT_FALSE(MayBeEncryptedBank(bytes, size)) << name;
  }
  // Random bytes: about one file in 250 gets through.
  int through = 0;
  for (int i = 0; i < 10000; ++i) through += MayBeEncryptedBank(noise(64), 1 << 20) ? 1 : 0;
  EXPECT_LT(through, 100);
}

// Keys as they are typed and shown: text, with \xNN for bytes that are not printable.
TEST(BankCipher, KeyText) {
  EXPECT_EQ(KeyFromText("DFm3t"), KeyBytes("DFm3t"));
  EXPECT_EQ(KeyFromText("a\\x00\\xfFb\\x4"), (TBankKey{'a', 0, 0xFF, 'b', '\\', 'x', '4'}));
  const TBankKey odd = {0x01, 'a', '\\'};
  const TKeyText shown = KeyToText(odd);
  EXPECT_EQ(shown.Text, "\\x01a\\x5C");
  EXPECT_EQ(shown.Variant, TKeyVariant::Standard);
  EXPECT_EQ(KeyFromText(shown.Text), odd);
}

// A Studio bank with encrypted sound data and plain chunks: the key starts over at the FSB5,
// which SNDH still finds; trying and recovering work on it alone.
TEST(BankCipher, StudioBankWithEncryptedSoundData) {
  StudioBankSpec spec;
  spec.Fsb5 = EffectsFsb5();
  const size_t start = StudioBankSoundOffset(spec);
  const Bytes plain = BuildStudioBank(spec);
  const Bytes file = Encrypted(plain, "0123456789ABCDEF", CipherVariant::Standard, start);
  const TStudioBankSound sound = FindStudioBankSound(file, file.size());
  ASSERT_EQ(sound.Status, TStudioBankStatus::SoundData);
  ASSERT_EQ(sound.Offset, start);
  const std::span<const uint8_t> fsb5(file.data() + sound.Offset, sound.Size);

  const std::vector<TBankKey> keys = {KeyBytes("0123456789ABCDEF")};
  const auto match = FindBankKey(fsb5, sound.Size, keys);
  ASSERT_TRUE(match);
  const auto recovered = RecoverBankKey(fsb5, sound.Size);
  ASSERT_TRUE(recovered);
  Bytes decrypted(fsb5.begin(), fsb5.end());
  DecryptBytes(decrypted.data(), decrypted.size(), 0, *recovered);
  EXPECT_EQ(decrypted, spec.Fsb5);
}

// Regular data that no key turns into a bank: a key as long as a bank header could write any
// header over it, so a recovered bank must fill the data exactly and have samples.
TEST(BankCipher, NoKeyForRegularData) {
  for (uint8_t fill : {uint8_t{0x00}, uint8_t{0x20}, uint8_t{0xFF}}) {
    const Bytes constant(100000, fill);
    EXPECT_FALSE(RecoverBankKey(constant, constant.size())) << int{fill};
  }
  Bytes ramp(100000);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i % 16);
  EXPECT_FALSE(RecoverBankKey(ramp, ramp.size()));
}

namespace {

// A bank as a game ships it: a few samples of compressed audio (bytes that look random, with no
// zero filler for recovery to lean on) under names of a game's lengths.
Bytes GameBank(const std::string& kind, int samples, uint32_t seed) {
  std::mt19937 random(seed);
  auto audio = [&](size_t size) {
    Bytes data(size);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    return data;
  };
  const std::vector<std::string> names = {"weapon_pistol_fire_03", "ui_click", "amb_wind_loop_long",
                                          "vo_guard_alert_2"};
  if (kind == "FSB5") {
    Fsb5BankSpec spec;
    spec.Codec = 11;  // MPEG
    for (int i = 0; i < samples; ++i) {
      const size_t size = 3000 + 1500 * static_cast<size_t>(i) + random() % 1000;
      spec.Samples.push_back(Fsb5Sample(names[static_cast<size_t>(i)], 1152 * 10, audio(size)));
    }
    return BuildFsb5(spec);
  }
  Fsb4BankSpec spec;
  if (kind == "FSB3") {
    spec.Version = 3;
    spec.FormatVersion = 0x00030001;
  }
  for (int i = 0; i < samples; ++i) {
    const size_t size = 3000 + 1500 * static_cast<size_t>(i) + random() % 1000;
    Fsb4SampleSpec sample = Fsb4Sample(names[static_cast<size_t>(i)], 1152 * 10, audio(size));
    sample.Mode = 0x00000200 | 0x20;  // MPEG, mono
    sample.Frequency = i % 2 ? 22050 : 44100;
    sample.LoopEnd = 1152 * 10 - 1;
    spec.Samples.push_back(std::move(sample));
  }
  return BuildFsb4(spec);
}

}  // namespace

// Small banks give recovery little to go on: one to four samples of audio that is no help. Their
// structure settles keys of 1 to 21 characters, and with four samples keys of up to 32. Longer
// keys on fewer samples meet too few known bytes for some key bytes (a single sample's header
// and name, a short FSB5 table): there recovery either finds the right key or none, and a bank
// never opens with a wrong one.
TEST(BankCipher, RecoversKeysOfSmallBanks) {
  const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_!";
  int unsettled = 0;
  for (const char* kind : {"FSB3", "FSB4", "FSB5"}) {
    for (int samples = 1; samples <= 4; ++samples) {
      const Bytes plain = GameBank(kind, samples, static_cast<uint32_t>(samples));
      for (size_t length = 1; length <= 32; ++length) {
        std::string key;
        for (size_t i = 0; i < length; ++i)
          key += alphabet[(i * 7 + length * 3 + static_cast<size_t>(samples)) % alphabet.size()];
        for (TKeyVariant variant : {TKeyVariant::Standard, TKeyVariant::Alternative}) {
          const Bytes cipher = Encrypted(plain, key, Cipher(variant));
          const auto recovered = RecoverBankKey(cipher, cipher.size());
          const std::string what = std::string(kind) + ", " + std::to_string(samples) +
                                   " samples, key " + key;
          if (length <= 21 || samples == 4) {
            ASSERT_TRUE(recovered) << what;
          }
          if (!recovered) {
            ++unsettled;
            continue;
          }
          EXPECT_EQ(Decrypted(cipher, *recovered), plain) << what;
        }
      }
    }
  }
  // Most long keys on one to three samples are still found (of their 198 cases).
  EXPECT_LT(unsettled, 40);
}
