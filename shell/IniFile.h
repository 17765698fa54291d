// Ini file access with private-profile semantics: case-insensitive sections and keys, values
// updated in place, every other line kept, one pair of enclosing quotes removed on read.
// The file is read once (at most kMaxIniBytes of it) and indexed, so a lookup costs the same
// whatever its size. Writes go to an in-memory copy; Flush (also run on destruction) replaces
// the file atomically.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The most of a settings file that is read; the rest is ignored, and such a file is never
// written back (that would lose the rest).
inline constexpr uint64_t kMaxIniBytes = uint64_t{1} << 20;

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

  // True when the file holds more than kMaxIniBytes: only the lines within them were read.
  bool Cut();

  const std::string FileName;

 private:
  void EnsureLoaded();
  // Rebuilds the index of sections and keys from Lines_.
  void Index();
  struct TSection {
    size_t Header = 0;  // line of "[name]"
    size_t Insert = 0;  // the line after the section's last non-empty line
    std::map<std::string, size_t> Keys;  // lower-case key -> its first line
  };
  // The first section of that name, or null.
  TSection* FindSection(const std::string& section);
  bool Lookup(const std::string& section, const std::string& key, std::string& value);

  bool Loaded_ = false;
  bool Dirty_ = false;
  bool Unreadable_ = false;   // exists but could not be read: never overwritten
  bool Cut_ = false;          // larger than kMaxIniBytes: never overwritten
  std::string LineEnd_ = "\n";  // "\r\n" when the file came with CR LF line ends
  std::vector<std::string> Lines_;
  std::map<std::string, TSection> Sections_;  // lower-case name -> its first section
};

// Lenient integer conversion of the ini rules: leading blanks, sign, "$"/"x"/"0x" hex.
bool ParseIniInt(const std::string& text, int32_t& value);
