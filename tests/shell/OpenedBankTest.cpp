// One opened bank for every use: an encrypted Studio bank is opened once, and listing,
// extraction, decoding, the Ogg rebuild, a replacement and saving all read it through that one
// handle. The file is removed from its folder right after opening, so a second open by name
// could not succeed anyway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "format/ByteLoad.h"
#include "format/FsbLayout.h"
#include "reader/BankReader.h"
#include "shell/BankEdits.h"
#include "shell/SampleExport.h"
#include "tests/support/BankWriter.h"
#include "tests/support/EncryptedBanks.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/StudioBankWriter.h"
#include "tests/support/TestEncoders.h"
#include "tests/support/WaveFile.h"

namespace {

constexpr uint32_t kFrames = 12000;

std::vector<float> Tone(double hz) {
  std::vector<float> pcm(kFrames);
  for (size_t f = 0; f < kFrames; ++f) pcm[f] = static_cast<float>(0.3 * std::sin(hz * f / 7000));
  return pcm;
}

// A Vorbis sample as a bank stores it: its packets behind their sizes, the setup CRC in chunk 11.
Fsb5SampleSpec VorbisSample(const std::string& name, const testencoders::VorbisEncoded& e,
                            Bytes& stored) {
  stored = testencoders::PackVorbisPackets(e.Packets);
  Fsb5SampleSpec sample = Fsb5Sample(name, kFrames, stored);
  Bytes crc(4);
  StoreLE32(crc.data(), e.SetupCrc);
  sample.Chunks = {{fsb5::kChunkVorbis, crc, {}}};
  return sample;
}

}  // namespace

TEST(OpenedBank, EncryptedStudioBankIsOpenedOnceForEveryUse) {
  ScratchDir dir;
  const auto first = testencoders::EncodeVorbis(1, 44100, 40, Tone(440));
  const auto second = testencoders::EncodeVorbis(1, 44100, 40, Tone(660));
  ASSERT_FALSE(first.Packets.empty());
  ASSERT_FALSE(second.Packets.empty());
  Bytes stored0, stored1;
  Fsb5BankSpec fsb;
  fsb.Codec = fsbcodec::Vorbis;
  fsb.Samples = {VorbisSample("first", first, stored0), VorbisSample("second", second, stored1)};
  StudioBankSpec studio;
  studio.Fsb5 = BuildFsb5(fsb);
  const size_t soundOffset = StudioBankSoundOffset(studio);
  const std::string path = dir.File("music.bank");
  WriteBytes(path, Encrypted(BuildStudioBank(studio), "secret", CipherVariant::Standard,
                             soundOffset));
  WriteBytes(dir.File("new.wav"), Pcm16Wave(RampPcm(5000, 1, 11), 1, 44100));

  const uint64_t opensBefore = FilesOpenedForReading();
  TBankReader reader;
  reader.Options().Keys = {TBankKey{'s', 'e', 'c', 'r', 'e', 't'}};
  ASSERT_TRUE(reader.OpenFile(path));
  std::filesystem::remove(path);

  // List.
  ASSERT_TRUE(reader.Load());
  ASSERT_TRUE(reader.Encrypted());
  EXPECT_EQ(reader.Offset(), static_cast<int64_t>(soundOffset));
  ASSERT_EQ(reader.Samples().size(), 2u);
  EXPECT_EQ(reader.Samples()[1].NameText(), "second");
  const std::shared_ptr<TOpenedBank> opened = reader.OpenedBank();
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->IsStudioFile());
  EXPECT_EQ(opened->KeyStart(), soundOffset);
  // Decoding, playback, the waveform and the edits read the model the listing walked.
  const uint64_t offset = static_cast<uint64_t>(reader.Offset());
  EXPECT_EQ(opened->Model(offset), reader.Samples().Bank());

  // Extract: the stored packets, decrypted, with the filler up to the next sample's data.
  ASSERT_TRUE(reader.ExtractSample(0, dir.File("first.raw"), false, false));
  Bytes extracted = ReadBytes(dir.File("first.raw"));
  ASSERT_GE(extracted.size(), stored0.size());
  ASSERT_LT(extracted.size(), stored0.size() + 32);
  EXPECT_TRUE(std::all_of(extracted.begin() + static_cast<ptrdiff_t>(stored0.size()),
                          extracted.end(), [](uint8_t b) { return b == 0; }));
  extracted.resize(stored0.size());
  EXPECT_EQ(extracted, stored0);

  // Decode and rebuild as Ogg Vorbis.
  std::string why;
  const std::unique_ptr<TSoundBank> decoded =
      OpenDecodedBank(opened, static_cast<uint64_t>(reader.Offset()), why);
  ASSERT_NE(decoded, nullptr) << why;
  ASSERT_EQ(decoded->SubSounds().size(), 2u);
  EXPECT_TRUE(decoded->Encrypted());
  TStartedDecode started;
  ASSERT_TRUE(StartDecode(*decoded, 1, started, why)) << why;
  const TExportResult wave = WriteDecodedWave(started, dir.File("second.wav"));
  EXPECT_EQ(wave.Status, TExportStatus::Written) << wave.Reason;
  EXPECT_EQ(wave.Bytes, 44u + 2u * kFrames);
  const TExportResult ogg = RebuildOggFile(*decoded, 0, "first", dir.File("first.ogg"));
  EXPECT_EQ(ogg.Status, TExportStatus::Written) << ogg.Reason;
  const Bytes oggBytes = ReadBytes(dir.File("first.ogg"));
  ASSERT_GE(oggBytes.size(), 4u);
  EXPECT_EQ(std::string(oggBytes.begin(), oggBytes.begin() + 4), "OggS");

  // Replace a sample and save.
  TBankEdits edits;
  ASSERT_EQ(edits.Open(opened, static_cast<uint64_t>(reader.Offset())), "");
  EXPECT_TRUE(edits.Opened()->Encrypted());
  const TSampleReplaceResult replaced = edits.Replace(1, dir.File("new.wav"));
  ASSERT_TRUE(replaced.Ok) << replaced.Reason;
  const TBankWriteResult saved = edits.SaveAs(dir.File("saved.bank"));
  ASSERT_TRUE(saved.Written) << saved.Reason;

  EXPECT_EQ(FilesOpenedForReading() - opensBefore, 1u);
  // And none of them walked the bank again.
  EXPECT_EQ(opened->Model(offset), reader.Samples().Bank());

  // The saved bank is encrypted with the same key and holds the new sample.
  TBankReader check;
  check.Options().Keys = reader.Options().Keys;
  ASSERT_TRUE(check.OpenFile(dir.File("saved.bank")));
  ASSERT_TRUE(check.Load());
  EXPECT_TRUE(check.Encrypted());
  ASSERT_EQ(check.Samples().size(), 2u);
  EXPECT_EQ(check.Samples()[0].SampleCount(), kFrames);
  EXPECT_EQ(check.Samples()[1].SampleCount(), 5000u);
}
