// Banks as games ship them: encrypted banks read through a known or recovered key, and FMOD
// Studio .bank files opened at the sound data their SNDH chunk names.
#include <algorithm>
#include <random>

#include "tests/reader/ReaderFixture.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/StudioBankWriter.h"

namespace {

TBankKey KeyBytes(const std::string& text) { return TBankKey(text.begin(), text.end()); }

class EncryptedBankTest : public ReaderTest {
 protected:
  // Loads a bank with a fresh reader state and returns what it extracts of every sample (with
  // and without WAVE header) and the bank log.
  struct Outcome {
    bool Loaded = false;
    std::vector<Bytes> Extracted;
    std::vector<std::string> Log;
  };
  Outcome Run(const Bytes& file, const std::string& name) {
    BankLines.clear();
    Outcome outcome;
    OpenBank(file, name);
    outcome.Loaded = Reader.Load();
    for (size_t i = 0; i < Reader.Samples().size(); ++i) {
      for (bool header : {false, true}) {
        const std::string out = Dir.File(name + "." + std::to_string(i) + (header ? "h" : "r"));
        EXPECT_TRUE(Reader.ExtractSample(static_cast<int32_t>(i), out, header, true));
        outcome.Extracted.push_back(ReadBytes(out));
      }
    }
    outcome.Log = BankTexts();
    return outcome;
  }

  bool Logged(const std::string& start) const {
    const auto texts = BankTexts();
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.rfind(start, 0) == 0; });
  }
};

}  // namespace

// With its key known, an encrypted bank of each kind reads and extracts exactly like the plain
// bank, in both variants; the details say that it is encrypted.
TEST_F(EncryptedBankTest, KnownKeyReadsLikeThePlainBank) {
  const std::vector<std::pair<const char*, Bytes>> banks = {
      {"fsb3", EffectsFsb3()}, {"fsb4", EffectsFsb4()}, {"fsb5", EffectsFsb5()}};
  Reader.Options().Keys = {KeyBytes("other"), KeyBytes("DFm3t")};
  for (const auto& [kind, plain] : banks) {
    const Outcome reference = Run(plain, std::string(kind) + ".fsb");
    ASSERT_TRUE(reference.Loaded) << kind;
    EXPECT_FALSE(Reader.Encrypted());
    for (CipherVariant variant : {CipherVariant::Standard, CipherVariant::Alternative}) {
      const std::string name = std::string(kind) + (variant == CipherVariant::Standard ? "s" : "a");
      const Outcome encrypted = Run(Encrypted(plain, "DFm3t", variant), name);
      ASSERT_TRUE(encrypted.Loaded) << name;
      EXPECT_TRUE(Reader.Encrypted());
      EXPECT_EQ(Reader.Samples().size(), reference.Extracted.size() / 2);
      EXPECT_EQ(encrypted.Extracted, reference.Extracted) << name;
      EXPECT_TRUE(Logged("Encrypted bank, decrypted with key \"DFm3t\" (")) << name;
      // The log reads as the plain bank's apart from that line.
      std::vector<std::string> log = encrypted.Log;
      std::erase_if(log, [](const std::string& t) { return t.rfind("Encrypted bank", 0) == 0; });
      EXPECT_EQ(log, reference.Log) << name;
    }
  }
}

// Without a key the reader recovers it when loading, says so, and reads the bank.
TEST_F(EncryptedBankTest, RecoversAnUnknownKey) {
  const Bytes plain = EffectsFsb5();
  const Outcome reference = Run(plain, "plain.fsb");
  const Outcome recovered =
      Run(Encrypted(plain, "Tarnholm-2", CipherVariant::Alternative), "secret.fsb");
  ASSERT_TRUE(recovered.Loaded);
  EXPECT_TRUE(Logged("Recovered encryption key: Tarnholm-2"));
  EXPECT_EQ(recovered.Extracted, reference.Extracted);

  // Not asked to recover: no key, nothing loaded.
  Reader.Options().RecoverKeys = false;
  EXPECT_FALSE(Run(Encrypted(plain, "Tarnholm-2", CipherVariant::Standard), "off.fsb").Loaded);
}

// A file that holds no bank: no key is made up. Named like a bank, the log says how to give
// one; any other file (a texture, an archive) gets no word about keys and needs none.
TEST_F(EncryptedBankTest, NoKeyForDataThatIsNoBank) {
  std::mt19937 random(3);
  Bytes noise(50000);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  // Noise that opens as an encrypted FSB5 would ("FSB5", version 1, under a key of text).
  Bytes looks = noise;
  const Bytes opening =
      Encrypted(Bytes{'F', 'S', 'B', '5', 1, 0, 0, 0}, "Key-of-9!", CipherVariant::Standard);
  std::copy(opening.begin(), opening.end(), looks.begin());
  const std::string notTried =
      "No known key fits this file, and its first bytes are not those of a bank encrypted with "
      "a key of text: no key was recovered. If it is an encrypted bank, give its key with "
      "/K:<key>";
  const std::string notFound =
      "No known key fits this file and none could be recovered from it. If it is an encrypted "
      "bank, give its key with /K:<key>";
  const struct {
    const char* Name;
    Bytes Data;
    const std::string* Line;  // null: no line about keys, and no key needed
  } cases[] = {{"noise.fsb", noise, &notTried},        {"Music.BANK", noise, &notTried},
               {"level.resource", Bytes(50000, 0), &notTried},
               {"noise.bin", noise, nullptr},          {"stone.png", noise, nullptr},
               {"zeros.dds", Bytes(50000, 0), nullptr}, {"looks.bin", looks, &notFound},
               {"looks.fsb", looks, &notFound}};
  for (const auto& c : cases) {
    const Outcome outcome = Run(c.Data, c.Name);
    EXPECT_FALSE(outcome.Loaded) << c.Name;
    EXPECT_FALSE(Reader.Encrypted()) << c.Name;
    const auto aboutKeys =
        std::count_if(outcome.Log.begin(), outcome.Log.end(),
                      [](const std::string& t) { return t.find("key") != std::string::npos; });
    EXPECT_EQ(aboutKeys, c.Line != nullptr ? 1 : 0) << c.Name;
    if (c.Line != nullptr) {
      EXPECT_TRUE(Logged(*c.Line)) << c.Name;
    }
    EXPECT_EQ(Reader.KeyNeeded(), c.Line != nullptr) << c.Name;
  }
  // Not named like a bank, an encrypted bank is recovered all the same, and opened by a key.
  const Bytes secret = Encrypted(EffectsFsb4(), "Tarnholm-2", CipherVariant::Alternative);
  EXPECT_TRUE(Run(secret, "data.bin").Loaded);
  EXPECT_TRUE(Logged("Recovered encryption key: Tarnholm-2"));
  Reader.Options().RecoverKeys = false;
  Reader.Options().Keys = {KeyBytes("Tarnholm-2")};
  EXPECT_TRUE(Run(secret, "data.bin").Loaded);
}

// A key too long to recover: the reader says a key is needed, a wrong key changes nothing, and
// the right one (typed in either variant) opens the bank as a known key would. Files that hold
// a plain bank, or one further in, need none.
TEST_F(EncryptedBankTest, KeyOnlyTheUserKnows) {
  const std::string longKey =
      "Tarnholm-Vessel-of-the-Northern-Reach-1987-GOTY-Edition-Key-With-Many-Parts-0042";
  const Bytes plain = EffectsFsb4();
  const Outcome reference = Run(plain, "plain.fsb");
  EXPECT_FALSE(Reader.KeyNeeded());
  EXPECT_FALSE(Run(Encrypted(plain, longKey, CipherVariant::Alternative), "long.fsb").Loaded);
  EXPECT_TRUE(Reader.KeyNeeded());
  EXPECT_FALSE(Reader.TryKey(KeyBytes("Tarnholm-2")));
  EXPECT_FALSE(Reader.TryKey({}));
  EXPECT_TRUE(Reader.KeyNeeded());
  EXPECT_FALSE(Reader.Encrypted());
  const TBankKey typed = StandardKey(KeyBytes(longKey), TKeyVariant::Alternative);
  ASSERT_TRUE(Reader.TryKey(typed));
  EXPECT_FALSE(Reader.KeyNeeded());
  EXPECT_FALSE(Reader.TryKey(typed));  // decrypting already
  BankLines.clear();
  ASSERT_TRUE(Reader.Load());
  EXPECT_TRUE(Logged("Encrypted bank, decrypted with key \"" + longKey + "\" (alternative"));
  ASSERT_EQ(Reader.Samples().size() * 2, reference.Extracted.size());
  const std::string out = Dir.File("long.0");
  ASSERT_TRUE(Reader.ExtractSample(0, out, true, true));
  EXPECT_EQ(ReadBytes(out), reference.Extracted[1]);
  Reader.CloseFile();
  EXPECT_FALSE(Reader.KeyNeeded());

  Bytes container(3000, 0x55);
  container.insert(container.end(), plain.begin(), plain.end());
  EXPECT_FALSE(Run(container, "container.bin").Loaded);
  EXPECT_FALSE(Reader.KeyNeeded());

  // Without recovery the same holds for a key recovery would have found.
  Reader.Options().RecoverKeys = false;
  EXPECT_FALSE(Run(Encrypted(plain, "short", CipherVariant::Standard), "short.fsb").Loaded);
  EXPECT_TRUE(Reader.KeyNeeded());
  EXPECT_TRUE(Reader.TryKey(KeyBytes("short")));
  EXPECT_TRUE(Reader.Load());
}

// The header scan and its progress reports see decrypted bytes: a second bank inside an
// encrypted file is found where it lies.
TEST_F(EncryptedBankTest, ScanSeesDecryptedBytes) {
  Bytes file = EffectsFsb4();
  const size_t second = file.size() + 100;
  file.resize(second, 0);
  const Bytes inner = EffectsFsb5();
  file.insert(file.end(), inner.begin(), inner.end());
  Reader.Options().Keys = {KeyBytes("key")};
  OpenBank(Encrypted(file, "key", CipherVariant::Standard), "two.bin");
  ASSERT_TRUE(Reader.Load());
  bool sawFsb5 = false;
  Reader.OnScanProgress = [&](int64_t, const uint8_t* block, int32_t count) {
    sawFsb5 = sawFsb5 || std::search(block, block + count, inner.begin(), inner.begin() + 4) !=
                             block + count;
    return true;
  };
  EXPECT_EQ(Reader.FindHeader(1, -1), static_cast<int64_t>(second));
  EXPECT_TRUE(sawFsb5);
  Reader.SetOffset(static_cast<int64_t>(second));
  ASSERT_TRUE(Reader.Load());
  EXPECT_EQ(Reader.Samples().size(), 4u);
}

// A Studio bank opens at its sound data, plain or encrypted on its own behind plain chunks.
TEST_F(EncryptedBankTest, StudioBankOpensAtItsSoundData) {
  StudioBankSpec spec;
  spec.Fsb5 = EffectsFsb5();
  const size_t start = StudioBankSoundOffset(spec);
  const Bytes plain = BuildStudioBank(spec);
  const Outcome reference = Run(plain, "Music.bank");
  ASSERT_TRUE(reference.Loaded);
  EXPECT_EQ(Reader.Offset(), static_cast<int64_t>(start));
  EXPECT_EQ(Reader.Samples().size(), 4u);

  Reader.Options().Keys = {KeyBytes("0123456789ABCDEF")};
  const Outcome known =
      Run(Encrypted(plain, "0123456789ABCDEF", CipherVariant::Standard, start), "Known.bank");
  ASSERT_TRUE(known.Loaded);
  EXPECT_EQ(Reader.EncryptionStart(), start);
  EXPECT_EQ(known.Extracted, reference.Extracted);

  Reader.Options().Keys.clear();
  const Outcome recovered =
      Run(Encrypted(plain, "0123456789ABCDEF", CipherVariant::Standard, start), "Lost.bank");
  ASSERT_TRUE(recovered.Loaded);
  EXPECT_TRUE(Logged("Recovered encryption key: 0123456789ABCDEF"));
  EXPECT_EQ(recovered.Extracted, reference.Extracted);
}

// An empty SNDH: the bank holds no sound data, and when its .assets.bank lies beside it the
// log says where the audio is.
TEST_F(EncryptedBankTest, StudioBankWithoutSoundData) {
  const Bytes metadata = BuildStudioBank(StudioBankSpec{});
  EXPECT_FALSE(Run(metadata, "Music.bank").Loaded);
  EXPECT_EQ(BankTexts(), std::vector<std::string>{"This bank holds no sound data"});

  StudioBankSpec assets;
  assets.Fsb5 = EffectsFsb5();
  WriteBytes(Dir.File("Voices.assets.bank"), BuildStudioBank(assets));
  for (const char* name : {"Voices.bank", "Voices.streams.bank"}) {
    EXPECT_FALSE(Run(metadata, name).Loaded);
    EXPECT_EQ(BankTexts(), std::vector<std::string>{"this bank holds no sound data (its audio is "
                                                    "in the .assets.bank beside it)"})
        << name;
  }
}
