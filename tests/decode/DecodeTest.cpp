// The decoding library's own interface (Decode.h): opening banks from files at an offset and from
// memory, the facts of each sub-sound, errors, reading in pieces, restart and seek, and two
// streams of different banks on two threads at once.
#include "decode/Decode.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestEncoders.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace {

// A PCM16 bank of two sub-sounds: stereo 48000 Hz with a loop, and mono with a rate chunk.
Bytes MixedFsb5() {
  // Opens banks from memory or from a file, at a given offset or by search, then reads their
  // streams and compares the bytes with those that went in. Control takes the same path
  // throughout: a byte source or file path gives a bank, the bank gives a stream, and the stream
  // is read, restarted or moved. Several tests share one PCM16 bank, whose decoded bytes equal the
  // stored ones, so the pattern itself is the expected result. ReadStream gathers a stream in
  // pieces of a chosen size and hands back the last error.
  Fsb5BankSpec spec;
  spec.Codec = 2;
  Fsb5SampleSpec looped;
  looped.Name = "looped";
  looped.SampleCount = 1000;
  looped.ChannelCode = 1;
  looped.RateIndex = 9;
  looped.Data = PatternBytes(4000, 3);
  looped.Chunks = {LoopChunk(100, 899)};
  Fsb5SampleSpec plain;
  plain.SampleCount = 500;
  plain.Data = PatternBytes(1000, 9);
  plain.Chunks = {FrequencyChunk(12345)};
  spec.Samples = {looped, plain};
  return BuildFsb5(spec);
}

std::vector<uint8_t> ReadStream(TPcmStream& stream, size_t piece, TDecodeError& error) {
  std::vector<uint8_t> all;
  std::vector<uint8_t> buffer(piece);
  // A read shorter than asked for marks the end. If the length is a multiple of the piece, as with
  // 1000 bytes in pieces of 100, one more read of 0 bytes ends the loop. The piece has to be above
  // 0, since a read of 0 bytes is not shorter than 0 and only the guard would stop it.
  for (int guard = 0; guard < 1000000; ++guard) {
    size_t got = 0;
    error = stream.Read(buffer.data(), buffer.size(), got);
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<long>(got));
    if (error != TDecodeError::None || got < piece) return all;
  }
  ADD_FAILURE() << "the stream never ended";
  return all;
}

}  // namespace

TEST(DecodeLibrary, EmbeddedBankOpensAtItsOffsetAndListsItsSubSounds) {
  ScratchDir dir;
  // 0x11 is not the letter F, so the search below cannot meet a bank id before offset 1000.
  Bytes file(1000, 0x11);  // a container before the bank
  const Bytes bank = MixedFsb5();
  file.insert(file.end(), bank.begin(), bank.end());
  WriteBytes(dir.File("container.bank"), file);

  // Starts as an error, so the None expected below has to be written by the successful open.
  TDecodeError error = TDecodeError::NotABank;
  const auto atOffset = TSoundBank::OpenFile(dir.File("container.bank"), 1000, error);
  ASSERT_TRUE(atOffset) << DecodeErrorText(error);
  EXPECT_EQ(error, TDecodeError::None);
  const auto found = TSoundBank::OpenFile(dir.File("container.bank"), kFirstBankInFile, error);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->Offset(), 1000u);

  const auto& subs = atOffset->SubSounds();
  ASSERT_EQ(subs.size(), 2u);
  EXPECT_EQ(subs[0].Index, 0u);
  EXPECT_EQ(subs[0].Name, "looped");
  EXPECT_EQ(subs[0].CodecName, "PCM16");
  EXPECT_EQ(subs[0].Rate, 48000u);
  EXPECT_EQ(subs[0].Channels, 2u);
  EXPECT_EQ(subs[0].FrameCount, 1000u);
  EXPECT_EQ(subs[0].BitsPerSample, 16u);
  ASSERT_TRUE(subs[0].Loop);
  EXPECT_EQ(subs[0].Loop->Start, 100u);
  EXPECT_EQ(subs[0].Loop->End, 899u);
  EXPECT_TRUE(subs[0].Decodable);
  EXPECT_EQ(subs[1].Index, 1u);
  EXPECT_EQ(subs[1].Rate, 12345u);
  EXPECT_FALSE(subs[1].Loop);

  // A codec without a decoder says so in the listing and when a stream is asked for.
  Fsb5BankSpec xma;
  xma.Codec = 10;
  Fsb5SampleSpec sample;
  sample.SampleCount = 10;
  sample.Data = Bytes(64, 1);
  xma.Samples = {sample};
  const Bytes xmaBank = BuildFsb5(xma);
  const auto opened =
      TSoundBank::Open(std::make_shared<TMemoryByteSource>(xmaBank), xmaBank.size(), 0, error);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->SubSounds()[0].Decodable);
  EXPECT_EQ(opened->SubSounds()[0].NotDecodableReason, "no decoder for XMA audio");
  EXPECT_FALSE(opened->OpenStream(0, error));
  EXPECT_EQ(error, TDecodeError::Unsupported);
}

TEST(DecodeLibrary, ErrorsAreNamedAndEachHasItsText) {
  ScratchDir dir;
  TDecodeError error = TDecodeError::None;
  EXPECT_FALSE(TSoundBank::OpenFile(dir.File("missing.fsb"), 0, error));
  EXPECT_EQ(error, TDecodeError::FileNotFound);
  EXPECT_FALSE(TSoundBank::OpenFile(dir.Path(), 0, error));
  EXPECT_EQ(error, TDecodeError::FileNotFound);

  WriteBytes(dir.File("text.txt"), Bytes(100, 'x'));
  EXPECT_FALSE(TSoundBank::OpenFile(dir.File("text.txt"), kFirstBankInFile, error));
  EXPECT_EQ(error, TDecodeError::NotABank);
  const Bytes bank = MixedFsb5();
  WriteBytes(dir.File("bank.fsb"), bank);
  // Byte 3 is inside the four-byte bank id, so no bank begins there. A given offset has to be the
  // exact start, unlike kFirstBankInFile, which searches.
  EXPECT_FALSE(TSoundBank::OpenFile(dir.File("bank.fsb"), 3, error));
  EXPECT_EQ(error, TDecodeError::NotABank);

  Fsb5BankSpec lying;
  lying.Samples = {Fsb5SampleSpec{}};
  lying.SampleHeaderSize = 4000;  // the sample headers would run past the end of the file
  const Bytes damaged = BuildFsb5(lying);
  EXPECT_FALSE(
      TSoundBank::Open(std::make_shared<TMemoryByteSource>(damaged), damaged.size(), 0, error));
  EXPECT_EQ(error, TDecodeError::BankDamaged);

  const auto opened = TSoundBank::OpenFile(dir.File("bank.fsb"), 0, error);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(opened->OpenStream(2, error));
  EXPECT_EQ(error, TDecodeError::NoSuchSubSound);

  // A set drops equal texts, so nine entries mean that no two of the nine codes share one.
  std::set<std::string> texts;
  for (const TDecodeError e :
       {TDecodeError::None, TDecodeError::FileNotFound, TDecodeError::NotABank,
        TDecodeError::BankDamaged, TDecodeError::NoSuchSubSound, TDecodeError::Unsupported,
        TDecodeError::DataDamaged, TDecodeError::InvalidArgument, TDecodeError::OutOfMemory}) {
    texts.insert(DecodeErrorText(e));
  }
  EXPECT_EQ(texts.size(), 9u);
}

TEST(DecodeLibrary, PiecesOfAnySizeRestartAndSeekGiveTheSameBytes) {
  const Bytes bank = MixedFsb5();
  TDecodeError error = TDecodeError::None;
  auto opened = TSoundBank::Open(std::make_shared<TMemoryByteSource>(bank), bank.size(), 0, error);
  ASSERT_TRUE(opened);
  auto stream = opened->OpenStream(0, error);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->FrameBytes(), 4u);
  const auto whole = ReadStream(*stream, 65536, error);
  EXPECT_EQ(error, TDecodeError::None);
  ASSERT_EQ(whole.size(), 4000u);
  EXPECT_EQ(whole, PatternBytes(4000, 3));

  ASSERT_EQ(stream->Restart(), TDecodeError::None);
  EXPECT_EQ(ReadStream(*stream, 3, error), whole) << "pieces smaller than a frame";
  // Frame 250 at 4 bytes per frame is byte 1000 of the whole read.
  ASSERT_EQ(stream->Seek(250), TDecodeError::None);
  const auto tail = ReadStream(*stream, 777, error);
  EXPECT_EQ(tail, Bytes(whole.begin() + 1000, whole.end()));
  // Frames run from 0 to 999. Position 1000, just past the last, is accepted and the next read
  // gives nothing; 1001 is refused.
  EXPECT_EQ(stream->Seek(1001), TDecodeError::InvalidArgument);
  EXPECT_EQ(stream->Seek(1000), TDecodeError::None);
  // Starts at 1, so the 0 expected below has to be written by the read.
  size_t got = 1;
  uint8_t byte = 0;
  EXPECT_EQ(stream->Read(&byte, 1, got), TDecodeError::None);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(stream->Read(nullptr, 4, got), TDecodeError::InvalidArgument);

  // A stream keeps its bank's data alive.
  auto second = opened->OpenStream(1, error);
  ASSERT_TRUE(second);
  opened.reset();
  EXPECT_EQ(ReadStream(*second, 100, error), PatternBytes(1000, 9));
}

// Two streams of two banks, each on its own thread, give what each gives alone.
TEST(DecodeLibrary, StreamsOfTwoBanksOnTwoThreads) {
  std::vector<int16_t> pcm(44100 * 2);
  // The arithmetic is unsigned, so a remainder under 10000 wraps round when 10000 is taken off.
  // The cast keeps the low 16 bits, which are the intended negative number: i = 0 gives -10000.
  // Values stay between -10000 and 9999.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  Fsb5BankSpec mpegSpec;
  mpegSpec.Codec = 11;
  Fsb5SampleSpec mpeg;
  // Fewer than the 44,100 frames encoded below. The declared count sets the length, so the stream
  // gives 40,000 times 4 = 160,000 bytes.
  mpeg.SampleCount = 40000;
  mpeg.ChannelCode = 1;
  mpeg.Data = testencoders::EncodeMp3(2, 44100, pcm);
  mpegSpec.Samples = {mpeg};
  const Bytes banks[2] = {BuildFsb5(mpegSpec), MixedFsb5()};

  auto decodeAll = [](const Bytes& bank, std::vector<uint8_t>& out) {
    TDecodeError error = TDecodeError::None;
    const auto opened =
        TSoundBank::Open(std::make_shared<TMemoryByteSource>(bank), bank.size(), 0, error);
    // A failure leaves the output empty; the size checks on the single-thread results then fail
    // the test.
    if (!opened) return;
    auto stream = opened->OpenStream(0, error);
    if (!stream) return;
    // Five passes make it likelier that the two threads overlap. Each pass replaces the output, so
    // the last one is what gets compared.
    for (int round = 0; round < 5; ++round) {
      stream->Restart();
      out = ReadStream(*stream, 4096, error);
    }
  };
  std::vector<uint8_t> alone[2];
  decodeAll(banks[0], alone[0]);
  decodeAll(banks[1], alone[1]);
  ASSERT_EQ(alone[0].size(), 40000u * 4);
  ASSERT_EQ(alone[1].size(), 4000u);

  // Each thread writes to its own element and only reads the banks, so the test needs no lock. The
  // joins have to come before the comparison, because the results are complete only then.
  std::vector<uint8_t> together[2];
  std::thread first([&] { decodeAll(banks[0], together[0]); });
  std::thread second([&] { decodeAll(banks[1], together[1]); });
  first.join();
  second.join();
  EXPECT_EQ(together[0], alone[0]);
  EXPECT_EQ(together[1], alone[1]);
}

TEST(DecodeLibrary, NamesPointingIntoOneLongRunTakeMemoryOfTheTableOnly) {
  // 65,535 entries into one 1 MiB run without a zero byte: names read up to the next zero byte
  // would take 64 GiB.
  const Bytes bomb = Fsb5NameBomb(65535, 1 << 20);
  TDecodeError error = TDecodeError::None;
  const auto bank = TSoundBank::Open(std::make_shared<TMemoryByteSource>(bomb), bomb.size(), 0,
                                     error);
  ASSERT_NE(bank, nullptr) << DecodeErrorText(error);
  // Each name is expected to stop at 64 characters although no zero byte follows there, so the
  // names together take 65,535 times 64 bytes, about 4 MiB.
  ASSERT_EQ(bank->SubSounds().size(), 65535u);
  for (const TSubSoundInfo& info : bank->SubSounds())
    ASSERT_EQ(info.Name, std::string(64, 'n')) << info.Index;
}
