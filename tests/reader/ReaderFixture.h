// Shared fixture of the reader tests: a scratch folder, a reader with captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "reader/BankReader.h"
#include "reader/TextFormat.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

struct LogLine {
  std::string Text;
  int32_t Indent = 0;
  uint32_t Color = 0;
  uint32_t Flags = 0;
  bool operator==(const LogLine&) const = default;
};
std::ostream& operator<<(std::ostream& out, const LogLine& line);

// Colours and flags as the reader writes them.
inline constexpr uint32_t kBlack = 0x000000, kMaroon = 0x000080, kRed = 0x0000FF,
                          kGreen = 0x008000, kNavy = 0x800000, kPurple = 0x800080;

class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest();

  // Writes the bytes to a file in the scratch folder and opens it with the reader.
  std::string OpenBank(const Bytes& bytes, const std::string& name = "bank.fsb");
  // Opens and loads; fails the test when loading fails.
  void LoadBank(const Bytes& bytes);
  std::vector<std::string> BankTexts() const;
  std::vector<std::string> ExtractTexts() const;

  ScratchDir Dir;
  TBankReader Reader;
  std::vector<LogLine> BankLines;
  std::vector<LogLine> ExtractLines;
};
