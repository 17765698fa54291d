// Ini file access with private-profile semantics: case-insensitive sections and keys, values
// updated in place, every other line kept, one pair of enclosing quotes removed on read.
// Writes go to an in-memory copy; Flush (also run on destruction) replaces the file atomically.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TIniFile {
 public:
  explicit TIniFile(std::string fileName);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  std::string ReadText(const std::string& section, const std::string& key,
                       const std::string& defaultValue);
  bool WriteText(const std::string& section, const std::string& key, const std::string& value);
  int32_t ReadInt(const std::string& section, const std::string& key, int32_t defaultValue);
  bool WriteInt(const std::string& section, const std::string& key, int32_t value,
                bool hex = false);
  bool ReadFlag(const std::string& section, const std::string& key, bool defaultValue);
  bool WriteFlag(const std::string& section, const std::string& key, bool value);

  // Writes pending changes through a temporary file and a rename; true when nothing was
  // pending or the write succeeded.
  bool Flush();

  const std::string FileName;

 private:
  void EnsureLoaded();
  // Finds key in section (first section of that name); sectionLine is Lines_.size() when the
  // section is missing, insertLine the line after the section's last non-empty line.
  bool FindKey(const std::string& section, const std::string& key, size_t& sectionLine,
               size_t& keyLine, size_t& insertLine);
  bool Lookup(const std::string& section, const std::string& key, std::string& value);

  bool Loaded_ = false;
  bool Dirty_ = false;
  bool Unreadable_ = false;   // exists but could not be read: never overwritten
  std::string LineEnd_ = "\n";  // "\r\n" when the file came with CR LF line ends
  std::vector<std::string> Lines_;
};

// Lenient integer conversion of the ini rules: leading blanks, sign, "$"/"x"/"0x" hex.
bool ParseIniInt(const std::string& text, int32_t& value);
