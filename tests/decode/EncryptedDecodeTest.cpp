// The decoding library on encrypted banks: every real bank of the corpus, encrypted here, decodes
// sample for sample like the plain bank once its key is given; Studio banks open at their sound
// data, encrypted or not.
#include "decode/Decode.h"
#include "format/StudioBank.h"
#include "tests/support/BankWriter.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
const std::string kCorpus = HARVANE_CORPUS_DIR;

using Keys = std::vector<std::vector<uint8_t>>;

// A key is the characters of the text alone, without a terminating zero.
std::vector<uint8_t> KeyBytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Reads in 64 KiB pieces until a read fails or comes back short, which marks the end. A stream of
// exactly 131072 bytes therefore takes three reads, the last giving 0 bytes. An index whose stream
// cannot be opened gives an empty result.
std::vector<uint8_t> WholeStream(const TSoundBank& bank, size_t index) {
  TDecodeError error = TDecodeError::None;
  std::unique_ptr<TPcmStream> stream = bank.OpenStream(index, error);
  if (!stream) return {};
  std::vector<uint8_t> all;
  std::vector<uint8_t> piece(65536);
  for (;;) {
    size_t got = 0;
    error = stream->Read(piece.data(), piece.size(), got);
    // Appended before the error is looked at, so bytes delivered together with a failure are kept
    // too.
    all.insert(all.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
    if (error != TDecodeError::None || got < piece.size()) break;
  }
  // A failed read is recorded against the running test, and the bytes read so far still go back to
  // the caller.
  EXPECT_EQ(error, TDecodeError::None);
  return all;
}

// Same sub-sounds, same facts, same PCM, same stored bytes.
void ExpectSameBank(const TSoundBank& plain, const TSoundBank& encrypted, const std::string& what) {
  // The loop below indexes both lists with the same i, so differing counts must end the helper
  // here. ASSERT leaves only this function, which has to return void for it; the calling test
  // carries on.
  ASSERT_EQ(plain.SubSounds().size(), encrypted.SubSounds().size()) << what;
  EXPECT_EQ(plain.Offset(), encrypted.Offset()) << what;
  EXPECT_TRUE(encrypted.Encrypted()) << what;
  for (size_t i = 0; i < plain.SubSounds().size(); ++i) {
    const TSubSoundInfo& a = plain.SubSounds()[i];
    const TSubSoundInfo& b = encrypted.SubSounds()[i];
    EXPECT_EQ(a.Name, b.Name) << what;
    EXPECT_EQ(a.FrameCount, b.FrameCount) << what;
    EXPECT_EQ(a.Decodable, b.Decodable) << what;
    if (a.Decodable) {
      EXPECT_EQ(WholeStream(plain, i), WholeStream(encrypted, i)) << what << " #" << i;
    }
    // The two results are compared with each other, not with success, so a sub-sound both banks
    // answer alike passes whatever the answer is.
    TVorbisPackets pa, pb;
    EXPECT_EQ(plain.VorbisPackets(i, pa), encrypted.VorbisPackets(i, pb)) << what;
    // Both buffers take their size from pa, so each bank is asked for the same number of bytes, at
    // the offset it reported itself.
    std::vector<uint8_t> sa(static_cast<size_t>(pa.DataSize)), sb(sa.size());
    plain.ReadStored(pa.DataOffset, sa.data(), sa.size());
    encrypted.ReadStored(pb.DataOffset, sb.data(), sb.size());
    EXPECT_EQ(sa, sb) << what;
  }
}

}  // namespace

TEST(EncryptedDecode, CorpusBanksDecodeLikeThePlainBank) {
  if (!fs::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
  ScratchDir dir;
  int banks = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string extension = entry.path().extension().string();
    if (extension != ".fsb" && extension != ".bank") continue;
    const Bytes plainBytes = ReadBytes(entry.path().string());
    // A Studio bank keeps its chunks plain; its sound data is encrypted on its own.
    const TStudioBankSound studio = FindStudioBankSound(plainBytes, plainBytes.size());
    if (extension == ".bank" && studio.Status != TStudioBankStatus::SoundData) continue;
    // Encryption starts at the sound data of a Studio bank, and at byte 0 of any other file.
    const size_t start = studio.Status == TStudioBankStatus::SoundData ? studio.Offset : 0;
    // The variants alternate over the banks tested: the first is Standard, the second Alternative.
    // Skipped files do not advance the count.
    const CipherVariant variant = banks % 2 == 0 ? CipherVariant::Standard
                                                 : CipherVariant::Alternative;
    // The running number keeps corpus files of the same name in different folders apart, as in
    // secret0.fsb and secret1.bank.
    const std::string secret = dir.File("secret" + std::to_string(banks) + extension);
    WriteBytes(secret, Encrypted(plainBytes, "Tarnholm2 bank key", variant, start));

    TDecodeError error = TDecodeError::None;
    auto plain = TSoundBank::OpenFile(entry.path().string(), kFirstBankInFile, error);
    ASSERT_TRUE(plain) << entry.path();
    // Without a key the encrypted copy must be refused; otherwise the comparison below would prove
    // nothing about keys.
    EXPECT_EQ(TSoundBank::OpenFile(secret, kFirstBankInFile, error), nullptr) << entry.path();
    // The wrong key comes first, so opening has to go on to the second key in the list.
    const Keys keys = {KeyBytes("wrong key"), KeyBytes("Tarnholm2 bank key")};
    auto first = TSoundBank::OpenFile(secret, kFirstBankInFile, error, keys);
    ASSERT_TRUE(first) << entry.path() << " " << DecodeErrorText(error);
    ExpectSameBank(*plain, *first, entry.path().string());
    // Opening at a given offset, instead of searching for the first bank, must accept the same
    // keys.
    auto atOffset = TSoundBank::OpenFile(secret, plain->Offset(), error, keys);
    ASSERT_TRUE(atOffset) << entry.path();
    EXPECT_EQ(atOffset->SubSounds().size(), plain->SubSounds().size());
    ++banks;
  }
  // Guards against a pass in which the loop found few banks or none.
  EXPECT_GE(banks, 11);
}

// A bank inside a larger file that is encrypted whole is found at its offset with the key.
TEST(EncryptedDecode, EmbeddedBankInAnEncryptedFile) {
  ScratchDir dir;
  // 1000 zero bytes go in front, so the bank starts at offset 1000, the position both opens below
  // ask for.
  Bytes file(1000, 0);
  const Bytes bank = EffectsFsb5();
  file.insert(file.end(), bank.begin(), bank.end());
  WriteBytes(dir.File("plain.bin"), file);
  WriteBytes(dir.File("secret.bin"), Encrypted(file, "abc", CipherVariant::Standard));
  TDecodeError error = TDecodeError::None;
  auto plain = TSoundBank::OpenFile(dir.File("plain.bin"), 1000, error);
  ASSERT_TRUE(plain);
  auto encrypted = TSoundBank::OpenFile(dir.File("secret.bin"), 1000, error, {KeyBytes("abc")});
  ASSERT_TRUE(encrypted);
  ExpectSameBank(*plain, *encrypted, "embedded");
}
