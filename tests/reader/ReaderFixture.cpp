// Shared fixture of the reader tests.
#include "tests/reader/ReaderFixture.h"

#include "reader/TextFormat.h"
#include "shell/LogStyleTable.h"

// Connects the reader under test to the checks: the constructor turns its two log callbacks into
// lists of LogLine, and the helpers write bytes to a scratch file, open it and load it. Printing a
// LogLine gives failed comparisons readable text, with the color in the six hex digits used by the
// constants.
std::ostream& operator<<(std::ostream& out, const LogLine& line) {
  char color[16];
  std::snprintf(color, sizeof color, "%06X", line.Color);
  return out << "{\"" << line.Text << "\", " << line.Indent << ", 0x" << color << ", "
             << line.Flags << "}";
}

ReaderTest::ReaderTest() {
  // The expected texts use commas, so the separator is set here and does not depend on the
  // machine.
  SetThousandsSeparator(",");
  // Lines are kept as the shell stores them: with the colour and flags of its style table.
  Reader.OnBankLog = [this](const std::string& text, int32_t indent, TLogTone tone,
                            TLogSeverity severity) {
    const TLogLook look = LogLook(tone, severity);
    BankLines.push_back({text, indent, look.Color, look.Flags});
  };
  Reader.OnExtractLog = [this](const std::string& text, int32_t indent, TLogTone tone,
                               TLogSeverity severity) {
    const TLogLook look = LogLook(tone, severity);
    ExtractLines.push_back({text, indent, look.Color, look.Flags});
  };
}

std::string ReaderTest::OpenBank(const Bytes& bytes, const std::string& name) {
  const std::string path = Dir.File(name);
  WriteBytes(path, bytes);
  EXPECT_TRUE(Reader.OpenFile(path));
  return path;
}

void ReaderTest::LoadBank(const Bytes& bytes) {
  OpenBank(bytes);
  // ASSERT_TRUE leaves just this function; the calling test goes on after a failed load.
  ASSERT_TRUE(Reader.Load());
}

std::vector<std::string> ReaderTest::BankTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : BankLines) texts.push_back(line.Text);
  return texts;
}

std::vector<std::string> ReaderTest::ExtractTexts() const {
  std::vector<std::string> texts;
  for (const LogLine& line : ExtractLines) texts.push_back(line.Text);
  return texts;
}
