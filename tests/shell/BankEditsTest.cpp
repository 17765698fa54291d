// Editing a bank through the session the window and the console share: a replaced sample is heard
// as the new bank will play it, reverts, and is written to a new file (never over the bank being
// read); an encrypted bank is written encrypted again with its own key and variant.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "decode/Decode.h"
#include "format/BankCipher.h"
#include "shell/BankEdits.h"
#include "shell/BankReplace.h"
#include "shell/HarvaneApp.h"
#include "tests/support/BankWriter.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/support/WaveFile.h"

namespace {

namespace fs = std::filesystem;

// The file at path opened as the reader opens it, read with key from keyStart on when given.
std::shared_ptr<TOpenedBank> Opened(const std::string& path, const TBankKey& key = {},
                                    uint64_t keyStart = 0) {
  std::shared_ptr<TOpenedBank> opened = TOpenedBank::Open(path);
  if (opened != nullptr && !key.empty()) opened->SetKey(key, keyStart);
  return opened;
}

// Every byte the decoder gives for sub-sound index of bank.
Bytes DecodedBytes(const TSoundBank& bank, size_t index) {
  TDecodeError error = TDecodeError::None;
  std::unique_ptr<TPcmStream> stream = bank.OpenStream(index, error);
  EXPECT_NE(stream, nullptr) << DecodeErrorText(error);
  if (stream == nullptr) return {};
  Bytes out(1 << 16);
  Bytes all;
  for (;;) {
    size_t produced = 0;
    EXPECT_EQ(stream->Read(out.data(), out.size(), produced), TDecodeError::None);
    all.insert(all.end(), out.begin(), out.begin() + static_cast<ptrdiff_t>(produced));
    if (produced < out.size()) break;
  }
  return all;
}

Bytes TwoSampleBank() {
  Fsb5BankSpec spec;
  spec.Samples = {Fsb5Sample("one", 100, PatternBytes(200, 1)),
                  Fsb5Sample("two", 150, PatternBytes(300, 2))};
  return BuildFsb5(spec);
}

}  // namespace

TEST(BankEdits, ReplacedSampleIsHeardRevertedAndSavedAsANewFile) {
  ScratchDir dir;
  const std::string bank = dir.File("bank.fsb");
  const Bytes original = TwoSampleBank();
  WriteBytes(bank, original);
  const std::vector<int16_t> ramp = RampPcm(300, 1);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(ramp, 1, 44100));

  TBankEdits edits;
  ASSERT_EQ(edits.Open(Opened(bank), 0), "");
  EXPECT_FALSE(edits.Unsaved());
  const TSampleReplaceResult result = edits.Replace(0, dir.File("new.wav"));
  ASSERT_TRUE(result.Ok) << result.Reason;
  EXPECT_NE(result.Before.find("100 frames"), std::string::npos) << result.Before;
  EXPECT_NE(result.After.find("300 frames"), std::string::npos) << result.After;
  EXPECT_TRUE(edits.IsReplaced(0));
  EXPECT_FALSE(edits.IsReplaced(1));
  EXPECT_EQ(edits.ReplacedSamples(), std::vector<size_t>{0});
  EXPECT_EQ(edits.ReplacementFile(0), dir.File("new.wav"));
  EXPECT_TRUE(edits.Unsaved());

  // The new audio before saving, through the decoder.
  const TReplacedAudio audio = edits.ReplacedAudio(0);
  ASSERT_TRUE(audio);
  TDecodeError error = TDecodeError::None;
  std::unique_ptr<TSoundBank> heard = audio.Open(error);
  ASSERT_NE(heard, nullptr) << DecodeErrorText(error);
  ASSERT_EQ(heard->SubSounds().size(), 1u);
  EXPECT_EQ(heard->SubSounds()[0].FrameCount, 300u);
  EXPECT_EQ(DecodedBytes(*heard, 0), Pcm16Bytes(ramp));

  // Never over the bank being read, by any name.
  fs::create_symlink(bank, dir.File("link.fsb"));
  for (const std::string& target : {bank, dir.File("link.fsb")}) {
    const TBankWriteResult refused = edits.SaveAs(target);
    EXPECT_FALSE(refused.Written);
    EXPECT_FALSE(refused.Reason.empty());
  }
  EXPECT_EQ(ReadBytes(bank), original);

  const std::string saved = dir.File("saved.fsb");
  const TBankWriteResult written = edits.SaveAs(saved);
  ASSERT_TRUE(written.Written) << written.Reason;
  edits.MarkSaved();
  EXPECT_FALSE(edits.Unsaved());
  std::unique_ptr<TSoundBank> reopened = TSoundBank::OpenFile(saved, 0, error);
  ASSERT_NE(reopened, nullptr) << DecodeErrorText(error);
  EXPECT_EQ(DecodedBytes(*reopened, 0), Pcm16Bytes(ramp));
  std::unique_ptr<TSoundBank> old = TSoundBank::OpenFile(bank, 0, error);
  EXPECT_EQ(DecodedBytes(*reopened, 1), DecodedBytes(*old, 1));

  // Reverted, the bank writes as it was; the audio handed out before stays playable.
  EXPECT_TRUE(edits.Revert(0));
  EXPECT_FALSE(edits.Revert(0));
  EXPECT_FALSE(edits.IsReplaced(0));
  EXPECT_FALSE(edits.ReplacedAudio(0));
  EXPECT_TRUE(edits.Unsaved()) << "the saved file still has the replacement";
  EXPECT_NE(audio.Open(error), nullptr);
  ASSERT_TRUE(edits.SaveAs(dir.File("copy.fsb")).Written);
  EXPECT_EQ(ReadBytes(dir.File("copy.fsb")), original);
}

TEST(BankEdits, RefusesWhatItCannotDo) {
  ScratchDir dir;
  const std::string bank = dir.File("bank.fsb");
  WriteBytes(bank, TwoSampleBank());
  WriteBytes(dir.File("noise.wav"), PatternBytes(100, 3));

  TBankEdits edits;
  EXPECT_NE(edits.Open(Opened(dir.File("missing.fsb")), 0), "");
  EXPECT_NE(edits.Open(Opened(bank), 7), "") << "no bank at that offset";
  EXPECT_FALSE(edits.IsOpen());
  ASSERT_EQ(edits.Open(Opened(bank), 0), "");
  for (const auto& [index, file] : {std::pair<size_t, std::string>{0, dir.File("noise.wav")},
                                    {0, dir.File("missing.wav")},
                                    {2, dir.File("noise.wav")}}) {
    const TSampleReplaceResult result = edits.Replace(index, file);
    EXPECT_FALSE(result.Ok) << file;
    EXPECT_FALSE(result.Reason.empty());
  }
  EXPECT_TRUE(edits.ReplacedSamples().empty());
  EXPECT_FALSE(edits.Unsaved());

  // A replacement prepared for an earlier opening is not taken.
  WriteBytes(dir.File("new.wav"), Pcm16Wave(RampPcm(50, 1), 1, 44100));
  TPreparedReplacement prepared = edits.Prepare(1, dir.File("new.wav"));
  ASSERT_TRUE(prepared.Result.Ok) << prepared.Result.Reason;
  ASSERT_EQ(edits.Open(Opened(bank), 0), "");
  EXPECT_FALSE(edits.Apply(std::move(prepared)));
  EXPECT_FALSE(edits.IsReplaced(1));

  // Not into a folder that everyone may write into.
  fs::create_directories(dir.File("open"));
  fs::permissions(dir.File("open"), fs::perms::all);
  EXPECT_FALSE(edits.SaveAs(dir.File("open/new.fsb")).Written);
  EXPECT_TRUE(fs::is_empty(dir.File("open")));
}

// The same replacement in a plain bank and in its encrypted copy: the new encrypted file is the
// new plain file encrypted with the same key and variant, for a whole encrypted FSB5 and for a
// Studio bank whose FSB5 alone is encrypted.
TEST(BankEdits, EncryptedBanksAreWrittenEncryptedAgain) {
  ScratchDir dir;
  const Bytes fsb5 = EffectsFsb5();
  StudioBankSpec studioSpec;
  studioSpec.Fsb5 = fsb5;
  const Bytes studio = BuildStudioBank(studioSpec);
  const size_t soundOffset = StudioBankSoundOffset(studioSpec);
  const std::vector<int16_t> ramp = RampPcm(2000, 1);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(ramp, 1, 44100));
  const std::string key = "Fenwick!77";

  struct Case {
    const char* Name;
    const Bytes& Plain;
    size_t Offset;
  };
  for (const Case& c : {Case{"plain.fsb", fsb5, 0}, Case{"plain.bank", studio, soundOffset}}) {
    for (const CipherVariant variant : {CipherVariant::Standard, CipherVariant::Alternative}) {
      SCOPED_TRACE(std::string(c.Name) + (variant == CipherVariant::Standard ? " standard"
                                                                              : " alternative"));
      const std::string plainFile = dir.File(c.Name);
      const std::string secretFile = dir.File(std::string("secret-") + c.Name);
      WriteBytes(plainFile, c.Plain);
      const Bytes secret = Encrypted(c.Plain, key, variant, c.Offset);
      WriteBytes(secretFile, secret);
      const TBankKey typed(key.begin(), key.end());
      const TBankKey standard = StandardKey(
          typed, variant == CipherVariant::Standard ? TKeyVariant::Standard
                                                    : TKeyVariant::Alternative);

      TBankEdits plain;
      TBankEdits encrypted;
      ASSERT_EQ(plain.Open(Opened(plainFile), c.Offset), "");
      ASSERT_EQ(encrypted.Open(Opened(secretFile, standard, c.Offset), c.Offset), "");
      EXPECT_TRUE(encrypted.Opened()->Encrypted());
      // Nothing replaced: the very file.
      ASSERT_TRUE(encrypted.SaveAs(dir.File("copy")).Written);
      EXPECT_EQ(ReadBytes(dir.File("copy")), secret);

      ASSERT_TRUE(plain.Replace(1, dir.File("new.wav")).Ok);
      ASSERT_TRUE(encrypted.Replace(1, dir.File("new.wav")).Ok);
      TDecodeError error = TDecodeError::None;
      std::unique_ptr<TSoundBank> heard = encrypted.ReplacedAudio(1).Open(error);
      ASSERT_NE(heard, nullptr);
      EXPECT_EQ(DecodedBytes(*heard, 0), Pcm16Bytes(ramp));

      ASSERT_TRUE(plain.SaveAs(dir.File("plain-out")).Written);
      const TBankWriteResult written = encrypted.SaveAs(dir.File("secret-out"));
      ASSERT_TRUE(written.Written) << written.Reason;
      const Bytes out = ReadBytes(dir.File("secret-out"));
      EXPECT_EQ(out, Encrypted(ReadBytes(dir.File("plain-out")), key, variant, c.Offset));

      // A game with the key reads the new bank.
      std::unique_ptr<TSoundBank> reopened =
          TSoundBank::OpenFile(dir.File("secret-out"), kFirstBankInFile, error, {typed});
      ASSERT_NE(reopened, nullptr) << DecodeErrorText(error);
      EXPECT_TRUE(reopened->Encrypted());
      EXPECT_EQ(DecodedBytes(*reopened, 1), Pcm16Bytes(ramp));
      fs::remove(dir.File("copy"));
      fs::remove(dir.File("plain-out"));
      fs::remove(dir.File("secret-out"));
    }
  }
}

// A stop puts nothing in place: not a new bank written by Save As, nor one of a console
// replacement run, which says so.
TEST(BankEdits, AStopWritesNothing) {
  ScratchDir dir;
  const std::string bank = dir.File("bank.fsb");
  WriteBytes(bank, TwoSampleBank());
  std::vector<int16_t> tone(300);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(i * 50);
  WriteBytes(dir.File("new.wav"), Pcm16Wave(tone, 1, 44100));
  const std::atomic<bool> stop{true};

  TBankEdits edits;
  ASSERT_EQ(edits.Open(Opened(bank), 0), "");
  ASSERT_TRUE(edits.Replace(0, dir.File("new.wav")).Ok);
  const TBankWriteResult saved = edits.SaveAs(dir.File("saved.fsb"), &stop);
  EXPECT_FALSE(saved.Written);
  EXPECT_EQ(saved.Reason, "writing was stopped");
  EXPECT_FALSE(fs::exists(dir.File("saved.fsb")));

  THarvaneApp app;
  BindReader(app, app.Logs);
  const std::string edit = dir.File("edit");
  fs::create_directories(edit);
  WriteBytes(edit + "/one.wav", Pcm16Wave(tone, 1, 44100));
  TReplaceOptions options;
  options.Stop = &stop;
  EXPECT_EQ(ReplaceSamplesOfFile(app, app.Settings, app.Logs, false, bank, edit,
                                 dir.File("made.fsb"), nullptr, options),
            exitSampleNotWritten);
  EXPECT_FALSE(fs::exists(dir.File("made.fsb")));
  bool said = false;
  for (const auto& line : app.Logs.Logs[logExtraction])
    said = said || line.Text.find("Stopped: the new bank has not been written") != std::string::npos;
  EXPECT_TRUE(said);
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}
