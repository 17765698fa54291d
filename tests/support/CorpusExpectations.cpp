// expected.json of the corpus read with a small JSON reader of our own, and envelope checks.
#include "tests/support/CorpusExpectations.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

namespace {

// Just enough JSON for expected.json: objects, arrays, strings, numbers, true, false, null.
struct Json {
  // Tells which member holds the value: Value for Number and Bool (1 or 0), Text for String, Items
  // for Array, Fields for Object.
  enum Kind { Null, Bool, Number, String, Array, Object } Type = Null;
  double Value = 0;
  std::string Text;
  std::vector<Json> Items;
  std::map<std::string, Json> Fields;

  // A missing key, or a value that is not an object, gives a shared Null, so a chain like
  // bank["sub_sounds"].Items ends in an empty list instead of an exception.
  const Json& operator[](const std::string& key) const {
    static const Json none;
    const auto it = Fields.find(key);
    return it == Fields.end() ? none : it->second;
  }
};

// Recursive descent over a text it only refers to, so the string must outlive the parser. at_ is
// the next unread byte; after a failure it stays where parsing stopped and the output may be half
// filled.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  bool Parse(Json& out) {
    if (!Value(out, 0)) return false;
    Space();
    // Anything but white space after the first value makes the whole parse fail.
    return at_ == text_.size();
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Moves at_ only on a match, so Value can try one word after another at the same place.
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
          // at_ is on the 'u' here and moves to the last of the four digits; the loop's own ++at_
          // then steps past it.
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
    // Bounds the recursion, so deeply nested input fails instead of exhausting the stack. The root
    // has depth 0.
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
        // The entry is created before its value is parsed. A repeated key parses into the same
        // entry, so array items would add up.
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
      // at_ is already past the word: the letter before the final 'e' is 'u' in "true" and 's' in
      // "false".
      out.Value = text_[at_ - 1] == 'e' && text_[at_ - 2] == 'u';
      return true;
    }
    if (Literal("null")) return true;
    size_t used = 0;
    try {
      // Copying at most 32 characters keeps each number from copying the rest of the file. stod
      // throws when no number starts here or it is out of range, which becomes a plain parse
      // failure.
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

}  // namespace

std::vector<TExpectedBank> LoadCorpusExpectations(const std::string& corpusDir) {
  std::vector<TExpectedBank> banks;
  std::ifstream file(corpusDir + "/expected.json", std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  Json root;
  // Reading through stream buffer iterators does not set the stream's end-of-file state, so !file
  // still means that the open failed.
  if (!file || !JsonParser(text).Parse(root)) return banks;
  // Fields is a std::map, which gives the order by path that the header promises.
  for (const auto& [path, bank] : root.Fields) {
    TExpectedBank b;
    b.RelativePath = path;
    for (const Json& s : bank["sub_sounds"].Items) {
      TExpectedSubSound e;
      e.Index = static_cast<int>(s["index"].Value);
      e.Name = s["name"].Text;
      e.Rate = static_cast<uint32_t>(s["rate"].Value);
      e.Channels = static_cast<uint32_t>(s["channels"].Value);
      e.Frames = static_cast<uint64_t>(s["frames"].Value);
      e.Codec = s["codec"].Text;
      e.Pcm16Md5 = s["pcm16_md5"].Text;
      for (const Json& r : s["rms_per_4096_frames"].Items) e.RmsPer4096.push_back(r.Value);
      b.SubSounds.push_back(std::move(e));
    }
    banks.push_back(std::move(b));
  }
  return banks;
}

std::vector<double> RmsPer4096Frames(const std::vector<int16_t>& pcm, uint32_t channels) {
  std::vector<double> out;
  // Counted in samples, not frames: 8192 for stereo. channels must be at least 1, since a run of 0
  // would never advance start.
  const size_t run = size_t{4096} * channels;
  for (size_t start = 0; start < pcm.size(); start += run) {
    const size_t end = std::min(pcm.size(), start + run);
    double sum = 0;
    for (size_t i = start; i < end; ++i) sum += static_cast<double>(pcm[i]) * pcm[i];
    // Divides by the run's real length, so a short last run is not made quieter. 10000 stereo
    // samples give runs of 8192 and 1808.
    out.push_back(std::sqrt(sum / static_cast<double>(end - start)));
  }
  return out;
}

void ExpectEnvelope(const std::vector<double>& got, const std::vector<double>& expected) {
  // Stops this function before expected[i] could run past its end; the calling test goes on.
  ASSERT_EQ(got.size(), expected.size());
  size_t off = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    const double want = expected[i];
    // The fixed 2 keeps near-silent runs from failing on rounding: 1000 may be off by 22, 0 by 2.
    if (std::abs(got[i] - want) > 0.02 * want + 2) {
      if (++off <= 5) ADD_FAILURE() << "run " << i << ": RMS " << got[i] << ", expected " << want;
    }
  }
  EXPECT_EQ(off, 0u);
}
