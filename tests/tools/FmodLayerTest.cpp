// The FMOD-flavoured layer over the decoding library: what its getters say of a sub-sound, the
// FMOD results the library's errors become, reading and seeking by PCM bytes, and one active
// sub-sound per bank. The decoding itself is tested in decode/.
#include "tests/tools/ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace toolstest;

namespace {

Bytes Fsb5(uint32_t codec, std::vector<Fsb5SampleSpec> samples) {
  Fsb5BankSpec spec;
  spec.Codec = codec;
  spec.Samples = std::move(samples);
  return BuildFsb5(spec);
}

}  // namespace

TEST(FmodLayer, GettersDescribeTheSubSound) {
  Fsb5SampleSpec a = Fsb5Sample("alpha", 3, Le16({1, 2, 3, 4, 5, 6}));
  a.RateIndex = 9;  // 48000 Hz
  a.ChannelCode = 1;
  TOpenBank bank(Fsb5(2, {a}));
  ASSERT_EQ(bank.Result, FMOD_OK);
  ASSERT_EQ(bank.Count(), 1);
  FMOD::Sound* sub = bank.Sub(0);
  ASSERT_NE(sub, nullptr);
  char name[256] = {};
  EXPECT_EQ(sub->getName(name, sizeof name), FMOD_OK);
  EXPECT_STREQ(name, "alpha");
  char cut[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(sub->getName(cut, 1), FMOD_OK);
  EXPECT_STREQ(cut, "");  // cut to the buffer, always terminated
  float frequency = 0;
  int priority = 0;
  sub->getDefaults(&frequency, &priority);
  EXPECT_EQ(frequency, 48000.0f);
  int channels = 0;
  int bits = 0;
  sub->getFormat(nullptr, nullptr, &channels, &bits);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(bits, 16);
  unsigned int frames = 0;
  unsigned int bytes = 0;
  sub->getLength(&frames, FMOD_TIMEUNIT_PCM);
  sub->getLength(&bytes, FMOD_TIMEUNIT_PCMBYTES);
  EXPECT_EQ(frames, 3u);
  EXPECT_EQ(bytes, 12u);
  FMOD_RESULT last = FMOD_OK;
  EXPECT_EQ(ReadAll(sub, 4096, &last), a.Data);
  EXPECT_EQ(last, FMOD_ERR_FILE_EOF);  // the 4096-byte request outlasts the data
}

// Each way the library refuses a bank, a sub-sound or its data has its FMOD result.
TEST(FmodLayer, LibraryErrorsBecomeFmodResults) {
  struct TCase {
    const char* Label;
    Bytes Bank;
    FMOD_RESULT Expected;
  };
  Fsb5BankSpec moreSamples;
  moreSamples.Samples = {Fsb5Sample("s", 2, Le16({1, 2}))};
  moreSamples.SampleCount = 3;
  const TCase cases[] = {
      {"no bank at all", Bytes(5000, 'F'), FMOD_ERR_FORMAT},
      {"empty file", Bytes{}, FMOD_ERR_FORMAT},
      {"FSB5 more samples than headers", BuildFsb5(moreSamples), FMOD_ERR_FILE_BAD},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Label);
    TOpenBank bank(c.Bank);
    EXPECT_EQ(bank.Result, c.Expected);
    EXPECT_EQ(bank.Sound, nullptr);
  }

  Fsb4BankSpec spec;
  Fsb4SampleSpec xma = Fsb4Sample("xma", 10, Bytes(16, 0));
  xma.Mode = 0x01000000;
  Fsb4SampleSpec cut = Fsb4Sample("cut", 100, Le16({1, 2, 3}));
  cut.DataSize = 1000;  // declares more than the file holds
  spec.Samples = {xma, cut};
  TOpenBank bank(BuildFsb4(spec));
  ASSERT_EQ(bank.Result, FMOD_OK);
  FMOD_RESULT result = FMOD_OK;
  EXPECT_EQ(bank.Sub(0, &result), nullptr);
  EXPECT_EQ(result, FMOD_ERR_UNSUPPORTED);
  EXPECT_EQ(bank.Sub(2, &result), nullptr);
  EXPECT_EQ(result, FMOD_ERR_SUBSOUNDS);
  FMOD::Sound* damaged = bank.Sub(1);
  ASSERT_NE(damaged, nullptr);
  FMOD_RESULT last = FMOD_OK;
  ReadAll(damaged, 64, &last);
  EXPECT_EQ(last, FMOD_ERR_FILE_BAD);
}

TEST(FmodLayer, MissingFilesAndFoldersAreNotFound) {
  ScratchDir dir;
  FMOD::System* system = nullptr;
  ASSERT_EQ(FMOD_System_Create(&system), FMOD_OK);
  ASSERT_EQ(system->init(16, FMOD_INIT_NORMAL, nullptr), FMOD_OK);
  for (const std::string& path : {dir.File("missing.fsb"), dir.Path()}) {
    FMOD::Sound* sound = reinterpret_cast<FMOD::Sound*>(1);
    EXPECT_EQ(system->createSound(path.c_str(), 0x40C0, nullptr, &sound), FMOD_ERR_FILE_NOTFOUND);
    EXPECT_EQ(sound, nullptr);
  }
  system->close();
  system->release();
}

// seekData takes a PCM byte position: inside a frame too, reading goes on from that byte.
TEST(FmodLayer, SeekDataGoesToAnyByte) {
  Bytes data(size_t{3000} * 6);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  Fsb5SampleSpec s = Fsb5Sample("p", 3000, data);
  s.ChannelCode = 1;  // stereo 24-bit: six-byte frames
  TOpenBank bank(Fsb5(3, {s}));
  FMOD::Sound* sub = bank.Sub(0);
  ASSERT_NE(sub, nullptr);
  const Bytes whole = ReadAll(sub, 1 << 20);
  ASSERT_EQ(whole, data);
  ASSERT_EQ(sub->seekData(1001), FMOD_OK);
  EXPECT_EQ(ReadAll(sub, 999), Bytes(whole.begin() + 1001, whole.end()));
  ASSERT_EQ(sub->seekData(0), FMOD_OK);
  EXPECT_EQ(ReadAll(sub, 7), whole);
}

TEST(FmodLayer, SwitchingSubSoundsKeepsEachOneWhole) {
  // Two sub-sounds read alternately: each switch starts the other one again from its start.
  Bytes a = Le16({1, 2, 3, 4});
  Bytes b = Le16({5, 6});
  TOpenBank bank(Fsb5(2, {Fsb5Sample("a", 4, a), Fsb5Sample("b", 2, b)}));
  FMOD::Sound* first = bank.Sub(0);
  FMOD::Sound* second = bank.Sub(1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ReadAll(second, 64), b);
  first->seekData(0);
  EXPECT_EQ(ReadAll(first, 64), a);
}
