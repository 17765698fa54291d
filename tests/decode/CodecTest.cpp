// Decoding through the library's own interface: PCM widths and byte orders, IMA ADPCM, GC DSP
// ADPCM and FADPCM against hand-computed samples, piecewise reads, restarts and seeks, declared
// lengths.
#include "tests/decode/DecodeTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace decodetest;

namespace {

// Wraps hand-made sample data in a one-sample bank, opens it through TOpenBank, reads the stream
// to its end and compares the PCM with values worked out by hand. Small helpers build the pieces:
// Fsb5 and Fsb4Pcm the banks, and ImaHeader, DspCoefficients and FadpcmFrame the codec headers.
// The codec tests look at the first samples of a block, where header, history and coefficients
// take effect, and at the sample count. The streaming test at the end needs no known values: it
// compares piecewise reads with one whole read of the same stream.
Bytes Fsb5(uint32_t codec, std::vector<Fsb5SampleSpec> samples, uint32_t headerFlags = 0) {
  Fsb5BankSpec spec;
  spec.Codec = codec;
  spec.HeaderFlags = headerFlags;
  spec.Samples = std::move(samples);
  return BuildFsb5(spec);
}

Bytes FloatBytes(std::initializer_list<float> values) {
  ByteWriter w;
  for (float v : values) w.F32(v);
  return w.Data;
}

// ---- PCM -----------------------------------------------------------------------------------

struct TPcmCase {
  const char* Label;
  Bytes Bank;
  // Width of the decoded PCM, not of the stored data: float samples take 32 bits in the bank and
  // come out as 16.
  int Bits;
  Bytes Expected;
};

Bytes Fsb4Pcm(uint32_t mode, uint32_t globalFlags, uint32_t frames, Bytes data) {
  Fsb4BankSpec spec;
  spec.GlobalFlags = globalFlags;
  Fsb4SampleSpec s;
  s.Name = "pcm";
  s.Mode = mode;
  s.SampleCount = frames;
  s.Data = std::move(data);
  spec.Samples = {s};
  return BuildFsb4(spec);
}

// Floats are scaled by 32768: 0.5 gives 16384 and -0.25 gives -8192, while 1.0 would give 32768,
// one above the 16-bit range, and is held at 32767. Signed 8-bit data moves by 128 to the unsigned
// form of the output: 0x00 becomes 0x80, 0x80 becomes 0x00 and 0x7F becomes 0xFF. Integer PCM of
// 16 bits comes out little-endian, so only the big-endian sources have their bytes swapped.
TEST(PcmDecoding, EachWidthAndByteOrderDecodesToItsStatedForm) {
  // Converting NaN to an integer is undefined in C++, so the decoder has to single it out before
  // the conversion; 0 is the expected result.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<TPcmCase> cases = {
      {"FSB5 8-bit is unsigned and stays so", Fsb5(1, {Fsb5Sample("a", 3, {0x00, 0x80, 0xFF})}), 8,
       {0x00, 0x80, 0xFF}},
      {"FSB5 16-bit little-endian", Fsb5(2, {Fsb5Sample("a", 2, {0x01, 0x02, 0x03, 0x84})}), 16,
       {0x01, 0x02, 0x03, 0x84}},
      {"FSB5 16-bit big-endian by header flag bit 0",
       Fsb5(2, {Fsb5Sample("a", 2, {0x01, 0x02, 0x03, 0x84})}, 0x01), 16, {0x02, 0x01, 0x84, 0x03}},
      {"FSB5 24-bit keeps three bytes", Fsb5(3, {Fsb5Sample("a", 2, {1, 2, 3, 4, 5, 0x86})}), 24,
       {1, 2, 3, 4, 5, 0x86}},
      {"FSB5 32-bit keeps four bytes", Fsb5(4, {Fsb5Sample("a", 1, {1, 2, 3, 0x84})}), 32,
       {1, 2, 3, 0x84}},
      {"FSB5 float becomes 16-bit, clipped, NaN silent",
       Fsb5(5, {Fsb5Sample("a", 6, FloatBytes({0.5f, -1.0f, 1.0f, 2.0f, -0.25f, nan}))}), 16,
       Le16({16384, -32768, 32767, 32767, -8192, 0})},
      {"FSB4 8-bit is signed unless marked unsigned", Fsb4Pcm(0x08 | 0x20, 0, 3, {0x00, 0x80, 0x7F}),
       8, {0x80, 0x00, 0xFF}},
      {"FSB4 8-bit marked unsigned", Fsb4Pcm(0x08 | 0x20 | 0x80, 0, 2, {0x00, 0x80}), 8,
       {0x00, 0x80}},
      {"FSB4 16-bit big-endian by global flag 0x08", Fsb4Pcm(0x10 | 0x20, 0x08, 1, {0x12, 0x34}),
       16, {0x34, 0x12}},
      {"FSB4 32-bit flag means float", Fsb4Pcm(0x00200000 | 0x20, 0, 1, FloatBytes({0.5f})), 16,
       Le16({16384})},
  };
  for (const TPcmCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TOpenBank bank(c.Bank);
    ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
    const auto sub = bank.Stream(0);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Info().BitsPerSample, static_cast<uint32_t>(c.Bits));
    EXPECT_EQ(sub->Info().FrameCount * sub->FrameBytes(), c.Expected.size());
    TDecodeError last = TDecodeError::OutOfMemory;
    EXPECT_EQ(ReadStream(*sub, 4096, &last), c.Expected);
    EXPECT_EQ(last, TDecodeError::None);  // the 4096-byte request outlasts the data: a short read
  }
}

// ---- IMA ADPCM -----------------------------------------------------------------------------

// One 36-byte channel block: header sample, step index, then 32 data bytes.
Bytes ImaHeader(int16_t sample, uint8_t index) {
  return {static_cast<uint8_t>(sample), static_cast<uint8_t>(static_cast<uint16_t>(sample) >> 8),
          index, 0};
}

TEST(ImaAdpcmDecoding, MonoBlocksGiveTheHeaderSampleThen63Nibbles) {
  // Nibbles low first: 7, 4, 9, 0, ... from index 0 (step 7):
  // 7: diff 0+1+3+7 = 11 -> 1011, index 8 (step 16)
  // 4: diff 2+16 = 18 -> 1029, index 10 (step 19)
  // 9: diff 2+4 = 6, negative -> 1023, index 9 (step 17)
  // 0: diff 2 -> 1025, index 8
  ByteWriter data;
  // 0x47 gives 7 then 4, and 0x09 gives 9 then 0. The 32 data bytes hold 64 nibbles, but one frame
  // already comes from the header, so the last nibble is not used and a block makes 64 frames.
  data.Append(ImaHeader(1000, 0)).U8(0x47).U8(0x09).Zeros(30);
  data.Append(ImaHeader(-5, 0)).Zeros(32);
  TOpenBank bank(Fsb5(7, {Fsb5Sample("ima", 100, data.Data)}));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  const std::vector<int16_t> s = Samples16(ReadStream(*sub, 4096));
  ASSERT_EQ(s.size(), 100u);  // the declared count: the second block is cut after 36 frames
  EXPECT_EQ(std::vector<int16_t>(s.begin(), s.begin() + 5),
            (std::vector<int16_t>{1000, 1011, 1029, 1023, 1025}));
  EXPECT_EQ(s[64], -5);  // the second block starts from its own header
}

TEST(ImaAdpcmDecoding, StereoBlocksAlternateFourByteGroupsAndClampTo16Bits) {
  ByteWriter data;
  // Both channel headers come first, then the 4-byte groups in turn; 8 + 8 + 56 = 72 bytes make
  // one block of 64 stereo frames. Index 88 has the largest step, 32767, so nibble 7 on the right
  // adds 4095 + 8191 + 16383 + 32767 = 61436. The nibble after it, 0, adds another 4095, and the
  // sample has to stay at 32767 instead of wrapping to a negative value.
  data.Append(ImaHeader(1000, 0)).Append(ImaHeader(32760, 88));
  data.U8(0x47).U8(0x09).U8(0).U8(0);  // left bytes 0-3
  data.U8(0x07).U8(0).U8(0).U8(0);     // right bytes 0-3: +61436 clamps to 32767
  data.Zeros(56);
  TOpenBank bank(Fsb5(7, {[&] {
    Fsb5SampleSpec s = Fsb5Sample("ima", 64, data.Data);
    s.ChannelCode = 1;
    return s;
  }()}));
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  const std::vector<int16_t> s = Samples16(ReadStream(*sub, 4096));
  ASSERT_EQ(s.size(), 128u);
  EXPECT_EQ((std::vector<int16_t>{s[0], s[2], s[4], s[6]}),
            (std::vector<int16_t>{1000, 1011, 1029, 1023}));
  EXPECT_EQ((std::vector<int16_t>{s[1], s[3], s[5]}), (std::vector<int16_t>{32760, 32767, 32767}));
}

TEST(ImaAdpcmDecoding, MoreThanTwoChannelsIsUnsupported) {
  // Holds a full 36-byte block for each of the six channels, so the refusal is due to the channel
  // count and not to missing data. The bank still opens; only the stream is refused.
  Fsb5SampleSpec s = Fsb5Sample("six", 64, Bytes(36 * 6, 0));
  s.ChannelCode = 2;
  TOpenBank bank(Fsb5(7, {s}));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  TDecodeError result = TDecodeError::None;
  EXPECT_EQ(bank.Stream(0, &result), nullptr);
  EXPECT_EQ(result, TDecodeError::Unsupported);
}

// ---- GC DSP ADPCM --------------------------------------------------------------------------

// Coefficient block of one channel: 16 big-endian coefficients, then gain, predictor/scale,
// the two history values and the loop values.
Bytes DspCoefficients(std::vector<int16_t> coefficients, int16_t hist1 = 0) {
  Bytes b;
  coefficients.resize(16, 0);
  for (int16_t c : coefficients) {
    b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(c) >> 8));
    b.push_back(static_cast<uint8_t>(c));
  }
  b.resize(0x2E, 0);
  b[36] = static_cast<uint8_t>(static_cast<uint16_t>(hist1) >> 8);
  b[37] = static_cast<uint8_t>(hist1);
  return b;
}

// Pair 1 = (2048, -1024), exponent 2; nibbles 1, -1, 7, 0, 0:
// (1*8192 + 1024) >> 11 = 4; (-8192 + 1024 + 2048*4) >> 11 = 0;
// (57344 + 1024 - 1024*4) >> 11 = 26; (1024 + 2048*26) >> 11 = 26;
// (1024 + 2048*26 - 1024*26) >> 11 = 13.
const Bytes kDspFrameA = {0x12, 0x1F, 0x70, 0, 0, 0, 0, 0};
// The header byte 0x12 holds the pair in its high half and the exponent in its low half. A nibble
// is multiplied by 1 << 2 and then by 2048, hence 8192 per step; the 1024 is half of 2048 and
// rounds the shift by 11.
const std::vector<int16_t> kDspSamplesA = {4, 0, 26, 26, 13};
// Pair 0 = (0, 0), exponent 15: nibble 7 clamps to 32767, then 0.
const Bytes kDspFrameB = {0x0F, 0x70, 0, 0, 0, 0, 0, 0};
const std::vector<int16_t> kPairs = {0, 0, 2048, -1024};

TEST(DspAdpcmDecoding, FramesUseTheChosenPairAndExponent) {
  // A frame is one header byte and 14 nibbles. Twenty samples are the whole first frame and 6
  // samples of the second, so out[14] is the first one made with the second header.
  Fsb5SampleSpec s = Fsb5Sample("dsp", 20, [] {
    Bytes d = kDspFrameA;
    d.insert(d.end(), kDspFrameB.begin(), kDspFrameB.end());
    return d;
  }());
  s.Chunks = {{7, DspCoefficients(kPairs), std::nullopt}};
  TOpenBank bank(Fsb5(6, {s}));
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  const std::vector<int16_t> out = Samples16(ReadStream(*sub, 4096));
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 5), kDspSamplesA);
  EXPECT_EQ(out[14], 32767);
  EXPECT_EQ(out[15], 0);
}

TEST(DspAdpcmDecoding, InterleavedAndSequentialStereoGiveTheSameFrames) {
  Bytes interleaved;
  for (size_t unit = 0; unit < 4; ++unit) {
    for (const Bytes* frame : {&kDspFrameA, &kDspFrameB}) {
      // Channels alternate in units of 2 bytes, not whole frames, so the data starts 12 1F 0F 70.
      // Only the first unit of each channel has its header byte, and the decoder has to gather
      // four units per channel to get a frame.
      interleaved.push_back((*frame)[2 * unit]);
      interleaved.push_back((*frame)[2 * unit + 1]);
    }
  }
  Bytes sequential = kDspFrameA;
  sequential.insert(sequential.end(), kDspFrameB.begin(), kDspFrameB.end());
  Bytes coefficients = DspCoefficients(kPairs);
  const Bytes second = DspCoefficients({});
  coefficients.insert(coefficients.end(), second.begin(), second.end());

  for (const bool inOrder : {false, true}) {
    SCOPED_TRACE(inOrder ? "sequential" : "interleaved");
    Fsb5SampleSpec s = Fsb5Sample("dsp", 14, inOrder ? sequential : interleaved);
    s.ChannelCode = 1;
    s.Chunks = {{7, coefficients, std::nullopt}};
    TOpenBank bank(Fsb5(6, {s}, inOrder ? 0x02 : 0));
    const auto sub = bank.Stream(0);
    ASSERT_NE(sub, nullptr);
    const std::vector<int16_t> out = Samples16(ReadStream(*sub, 4096));
    ASSERT_EQ(out.size(), 28u);
    EXPECT_EQ((std::vector<int16_t>{out[0], out[2], out[4], out[6], out[8]}), kDspSamplesA);
    EXPECT_EQ((std::vector<int16_t>{out[1], out[3], out[5]}), (std::vector<int16_t>{32767, 0, 0}));
  }
}

TEST(DspAdpcmDecoding, Fsb4TakesCoefficientsAfterThe80ByteHeaderAndStartsFromItsHistory) {
  Fsb4BankSpec spec;
  Fsb4SampleSpec s;
  s.Name = "dsp";
  s.Mode = 0x02000000 | 0x20;
  s.SampleCount = 2;
  s.Data = {0x00, 0, 0, 0, 0, 0, 0, 0};  // pair 0 = (1024, 0): halves the history
  // The nonzero history is what this case depends on: with 0 the output would be 0, 0 whether or
  // not the stored value is used. The header size below has to count this block, 80 + 46 = 126.
  s.Extra = DspCoefficients({1024, 0}, 400);
  s.HeaderSize = 80 + 0x2E;
  spec.Samples = {s};
  TOpenBank bank(BuildFsb4(spec));
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  // (1024 + 1024*400) >> 11 = 200, then (1024 + 1024*200) >> 11 = 100.
  EXPECT_EQ(Samples16(ReadStream(*sub, 4096)), (std::vector<int16_t>{200, 100}));
}

TEST(DspAdpcmDecoding, MissingCoefficientsAreReportedAsDamaged) {
  Fsb5SampleSpec s = Fsb5Sample("dsp", 14, kDspFrameA);
  s.ChannelCode = 1;                                          // two channels...
  s.Chunks = {{7, DspCoefficients(kPairs), std::nullopt}};  // ...one coefficient block
  TOpenBank bank(Fsb5(6, {s}));
  ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
  TDecodeError result = TDecodeError::None;
  // Two channels need 92 bytes of coefficients and the chunk holds 46. The lack is reported when
  // the stream is opened, before decoding could read past the block.
  EXPECT_EQ(bank.Stream(0, &result), nullptr);
  EXPECT_EQ(result, TDecodeError::DataDamaged);
}

// ---- FADPCM --------------------------------------------------------------------------------

// One 0x8C-byte frame whose group 0 holds the given nibbles and the rest zeros.
Bytes FadpcmFrame(uint32_t coefficientIndexes, uint32_t shifts, int16_t hist1, int16_t hist2,
                  uint32_t firstWord) {
  // 12 header bytes, one word of 8 nibbles and 124 zero bytes make 140, or 0x8C. The 128 bytes
  // after the header hold 256 samples of one channel. Group 0 takes the lowest nibble of the index
  // word and of the shift word, so 0x9 and 0x4 set that group and leave the others at 0.
  ByteWriter w;
  w.U32(coefficientIndexes).U32(shifts).U16(static_cast<uint16_t>(hist1));
  w.U16(static_cast<uint16_t>(hist2)).U32(firstWord).Zeros(124);
  return w.Data;
}

// Frame A: group 0 pair (60, 0), shift 0, starting history 100; nibbles 1, 0, -1:
// (64 + 6000) >> 6 = 94; (0 + 5640) >> 6 = 88; (-64 + 5280) >> 6 = 81.
const Bytes kFadpcmA = FadpcmFrame(0x1, 0x0, 100, 0, 0x00000F01);
// Frame B: coefficient index 9 is pair 9 mod 7 = 2 (122, 60), shift 4; nibbles 1, 1, 0:
// 1024 >> 6 = 16; (1024 + 16*122) >> 6 = 46; (46*122 - 16*60) >> 6 = 72.
const Bytes kFadpcmB = FadpcmFrame(0x9, 0x4, 0, 0, 0x00000011);

TEST(FadpcmDecoding, FramesStartFromTheirOwnHistoryAndKeepTheDeclaredLength) {
  Bytes data = kFadpcmA;
  data.insert(data.end(), kFadpcmB.begin(), kFadpcmB.end());
  TOpenBank bank(Fsb5(16, {Fsb5Sample("fad", 300, data)}));
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  // Samples 0 to 255 come from the first frame and the second starts at 256; the declared 300
  // leave 44 of it.
  const std::vector<int16_t> out = Samples16(ReadStream(*sub, 4096));
  ASSERT_EQ(out.size(), 300u);
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 3), (std::vector<int16_t>{94, 88, 81}));
  EXPECT_EQ(std::vector<int16_t>(out.begin() + 256, out.begin() + 259),
            (std::vector<int16_t>{16, 46, 72}));
}

TEST(FadpcmDecoding, ChannelsTakeTurnsFrameByFrame) {
  Bytes data = kFadpcmA;
  data.insert(data.end(), kFadpcmB.begin(), kFadpcmB.end());
  Fsb5SampleSpec s = Fsb5Sample("fad", 256, data);
  s.ChannelCode = 1;
  TOpenBank bank(Fsb5(16, {s}));
  const auto sub = bank.Stream(0);
  ASSERT_NE(sub, nullptr);
  const std::vector<int16_t> out = Samples16(ReadStream(*sub, 4096));
  ASSERT_EQ(out.size(), 512u);
  // Left comes from the first 0x8C-byte frame and right from the second, so the values pair up as
  // 94 and 16, 88 and 46, 81 and 72.
  EXPECT_EQ(std::vector<int16_t>(out.begin(), out.begin() + 6),
            (std::vector<int16_t>{94, 16, 88, 46, 81, 72}));
}

// ---- Streaming -----------------------------------------------------------------------------

// A stereo 16-bit FADPCM sub-sound of several frames with varied content.
Bytes VariedFadpcmBank(uint32_t frames) {
  Bytes data;
  // Rounds up to whole codec frames and doubles for two channels: 1000 gives (1000 + 255) / 256 =
  // 4 per channel, 8 in all.
  for (uint32_t f = 0; f < 2 * ((frames + 255) / 256); ++f) {
    Bytes frame = FadpcmFrame(0x43210 + f, 0x1234 + f, static_cast<int16_t>(f * 7), 3,
                              0x9E3779B9u * (f + 1));
    // Starts at 16 to leave the 12 header bytes and the first word as chosen above, while the
    // remaining nibbles differ from frame to frame.
    for (size_t i = 16; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + f);
    data.insert(data.end(), frame.begin(), frame.end());
  }
  Fsb5SampleSpec s = Fsb5Sample("v", frames, data);
  s.ChannelCode = 1;
  return Fsb5(16, {s});
}

// A stereo 24-bit PCM sub-sound: six-byte frames that pieces of 4096 bytes split.
Bytes VariedPcm24Bank(uint32_t frames) {
  Bytes data(size_t{frames} * 6);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  Fsb5SampleSpec s = Fsb5Sample("p", frames, data);
  s.ChannelCode = 1;
  return Fsb5(3, {s});
}

TEST(Streaming, SmallPiecesEqualOneBigReadAndRestartsAndSeeksGoBack) {
  for (const Bytes& bankBytes : {VariedFadpcmBank(1000), VariedPcm24Bank(30000)}) {
    TOpenBank bank(bankBytes);
    ASSERT_TRUE(bank.Bank) << DecodeErrorText(bank.Error);
    const auto sub = bank.Stream(0);
    ASSERT_NE(sub, nullptr);
    const uint64_t length = sub->Info().FrameCount * sub->FrameBytes();
    const Bytes whole = ReadStream(*sub, 1 << 20);
    ASSERT_EQ(whole.size(), length);
    for (size_t piece : {1u, 7u, 4096u}) {
      SCOPED_TRACE(piece);
      // The read before this ran to the end, so without the restart the next one would return
      // nothing.
      ASSERT_EQ(sub->Restart(), TDecodeError::None);
      EXPECT_EQ(ReadStream(*sub, piece), whole);
    }
    // A seek into the middle continues from that frame.
    const uint64_t frame = 1001 / sub->FrameBytes();
    ASSERT_EQ(sub->Seek(frame), TDecodeError::None);
    EXPECT_EQ(ReadStream(*sub, 999),
              Bytes(whole.begin() + static_cast<ptrdiff_t>(frame * sub->FrameBytes()), whole.end()));
  }
}

}  // namespace
