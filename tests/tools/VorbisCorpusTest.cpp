// The Vorbis banks among the real banks FMOD's tools wrote (shared corpus): each sub-sound decodes
// to the rate, channels, length and loudness envelope that expected.json gives. Among them are the
// two whose setup headers come from FMOD's low-rate presets (mono 22050 and 8000 Hz), also decoded
// end to end by brimwave. Skipped where the corpus folder is absent.
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using toolstest::TOpenBank;

// Just enough JSON for expected.json: objects, arrays, strings, numbers, true, false, null.
struct Json {
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  double Value = 0;
  std::string Text;
  std::vector<Json> Items;
  std::map<std::string, Json> Fields;

  const Json& operator[](const std::string& key) const {
    static const Json none;
    const auto it = Fields.find(key);
    return it == Fields.end() ? none : it->second;
  }
};

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool Parse(Json& out) {
    if (!Value(out, 0)) return false;
    Space();
    return at_ == text_.size();
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool Literal(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }
  bool String(std::string& out) {
    if (at_ >= text_.size() || text_[at_] != '"') return false;
    for (++at_; at_ < text_.size(); ++at_) {
      const char c = text_[at_];
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c == '\\') {
        if (++at_ >= text_.size()) return false;
        const char e = text_[at_];
        if (e == 'u') {
          if (at_ + 4 >= text_.size()) return false;
          out += '?';  // names here are ASCII; other characters do not matter to the test
          at_ += 4;
        } else {
          out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      } else {
        out += c;
      }
    }
    return false;
  }
  bool Value(Json& out, int depth) {
    if (depth > 64) return false;
    Space();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') {
      out.Type = Json::Object;
      ++at_;
      Space();
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
      for (;;) {
        Space();
        std::string key;
        if (!String(key)) return false;
        Space();
        if (at_ >= text_.size() || text_[at_++] != ':') return false;
        if (!Value(out.Fields[key], depth + 1)) return false;
        Space();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == '}') return ++at_, true;
        if (text_[at_++] != ',') return false;
      }
    }
    if (c == '[') {
      out.Type = Json::Array;
      ++at_;
      Space();
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
      for (;;) {
        out.Items.emplace_back();
        if (!Value(out.Items.back(), depth + 1)) return false;
        Space();
        if (at_ >= text_.size()) return false;
        if (text_[at_] == ']') return ++at_, true;
        if (text_[at_++] != ',') return false;
      }
    }
    if (c == '"') {
      out.Type = Json::String;
      return String(out.Text);
    }
    if (Literal("true") || Literal("false")) {
      out.Type = Json::Bool;
      out.Value = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    if (Literal("null")) return true;
    size_t used = 0;
    try {
      out.Value = std::stod(text_.substr(at_, 32), &used);
    } catch (...) {
      return false;
    }
    out.Type = Json::Number;
    at_ += used;
    return used > 0;
  }

  const std::string& text_;
  size_t at_ = 0;
};

const std::string kCorpus = HARVANE_CORPUS_DIR;

// RMS of each run of 4096 frames, all channels together.
std::vector<double> RmsPer4096Frames(const std::vector<int16_t>& pcm, uint32_t channels) {
  std::vector<double> out;
  const size_t run = size_t{4096} * channels;
  for (size_t start = 0; start < pcm.size(); start += run) {
    const size_t end = std::min(pcm.size(), start + run);
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    out.push_back(std::sqrt(sum / static_cast<double>(end - start)));
  }
  return out;
}

void ExpectEnvelope(const std::vector<double>& got, const Json& expected) {
  ASSERT_EQ(got.size(), expected.Items.size());
  size_t off = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double want = expected.Items[i].Value;
    if (std::abs(got[i] - want) > 0.02 * want + 2) {
      if (++off <= 5) ADD_FAILURE() << "run " << i << ": RMS " << got[i] << ", expected " << want;
    }
  }
  EXPECT_EQ(off, 0u);
}

class VorbisCorpus : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::is_directory(kCorpus)) GTEST_SKIP() << "no corpus at " << kCorpus;
    const Bytes text = ReadBytes(kCorpus + "/expected.json");
    ASSERT_TRUE(JsonParser(std::string(text.begin(), text.end())).Parse(expected_))
        << "expected.json does not parse";
  }
  Json expected_;
};

TEST_F(VorbisCorpus, EveryVorbisSubSoundMatchesTheReference) {
  size_t checked = 0;
  for (const auto& [file, bank] : expected_.Fields) {
    std::vector<const Json*> vorbis;
    for (const Json& s : bank["sub_sounds"].Items)
      if (s["codec"].Text == "Vorbis") vorbis.push_back(&s);
    if (vorbis.empty()) continue;
    SCOPED_TRACE(file);
    TOpenBank open(ReadBytes(kCorpus + "/" + file),
                   std::filesystem::path(file).filename().string());
    ASSERT_EQ(open.Result, FMOD_OK);
    for (const Json* s : vorbis) {
      const int index = static_cast<int>((*s)["index"].Value);
      SCOPED_TRACE("sub-sound " + std::to_string(index));
      FMOD::Sound* sub = open.Sub(index);
      ASSERT_NE(sub, nullptr);
      float rate = 0;
      int channels = 0, bits = 0;
      unsigned frames = 0;
      sub->getDefaults(&rate, nullptr, nullptr, nullptr);
      sub->getFormat(nullptr, nullptr, &channels, &bits);
      sub->getLength(&frames, FMOD_TIMEUNIT_PCM);
      EXPECT_EQ(rate, (*s)["rate"].Value);
      EXPECT_EQ(channels, (*s)["channels"].Value);
      EXPECT_EQ(frames, (*s)["frames"].Value);
      ASSERT_EQ(bits, 16);
      FMOD_RESULT last = FMOD_OK;
      const auto pcm = toolstest::Samples16(toolstest::ReadAll(sub, 65536, &last));
      EXPECT_EQ(pcm.size(), size_t{frames} * static_cast<unsigned>(channels));
      ExpectEnvelope(RmsPer4096Frames(pcm, static_cast<uint32_t>(channels)),
                     (*s)["rms_per_4096_frames"]);
      ++checked;
    }
  }
  EXPECT_GE(checked, 7u);
}

// The two banks whose setups only the low-rate variants give, through brimwave.
TEST_F(VorbisCorpus, BrimwaveDecodesTheLowRateBanks) {
  for (const char* file : {"fmod5sharp/previously_unrecoverable_vorbis.fsb",
                           "fmod5sharp/vorbis_with_blockflag_exception.fsb"}) {
    SCOPED_TRACE(file);
    const Json& s = expected_[file]["sub_sounds"].Items.at(0);
    ScratchDir dir;
    WriteBytes(dir.File("bank.fsb"), ReadBytes(kCorpus + "/" + file));
    const toolstest::TRunResult run = toolstest::RunTool(BRIMWAVE_BINARY, {"bank.fsb"}, dir.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    const Bytes wav = ReadBytes(dir.File("bank_0.wav"));
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(toolstest::U32At(wav, 24), s["rate"].Value);
    EXPECT_EQ(toolstest::U16At(wav, 22), s["channels"].Value);
    const auto pcm = toolstest::Samples16(Bytes(wav.begin() + 44, wav.end()));
    EXPECT_EQ(pcm.size(), s["frames"].Value * s["channels"].Value);
    ExpectEnvelope(RmsPer4096Frames(pcm, static_cast<uint32_t>(s["channels"].Value)),
                   s["rms_per_4096_frames"]);
  }
}

}  // namespace
