// Ini file access with private-profile semantics, kept in memory and replaced atomically.
#include "shell/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "reader/OutputTree.h"
#include "shell/Support.h"

namespace {

// Longer values are cut only in what ReadText returns; the line kept in memory, and so the file,
// holds the full text.
constexpr size_t kMaxTextLength = 511;
// Enough for the longest texts WriteInt produces, "-2147483648" with 11 characters and
// "0xFFFFFFFF" with 10.
constexpr size_t kMaxIntLength = 15;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlank(text[first])) ++first;
  while (last > first && IsBlank(text[last - 1])) --last;
  return text.substr(first, last - first);
}

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Folds only A to Z, so the result does not depend on the locale and bytes outside ASCII must
// match exactly.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool IsComment(const std::string& trimmed) {
  return !trimmed.empty() && (trimmed[0] == ';' || trimmed[0] == '#');
}

// "[name]" gives the trimmed name; any other line is not a section header.
bool SectionName(const std::string& line, std::string& name) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[') return false;
  // Text after the first "]" is ignored: "[ Main ] ; note" gives "Main".
  const size_t close = trimmed.find(']');
  if (close == std::string::npos) return false;
  name = Trim(trimmed.substr(1, close - 1));
  return true;
}

// "key=value" gives the trimmed key and value; comments and lines without "=" give false.
bool KeyValue(const std::string& line, std::string& key, std::string& value) {
  const std::string trimmed = Trim(line);
  if (trimmed.empty() || IsComment(trimmed) || trimmed[0] == '[') return false;
  // The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c". A ";" later in the
  // line stays part of the value.
  const size_t equals = trimmed.find('=');
  if (equals == std::string::npos) return false;
  key = Trim(trimmed.substr(0, equals));
  value = Trim(trimmed.substr(equals + 1));
  return !key.empty();
}

// One pair of enclosing quotes, both double or both single, is removed.
std::string Unquote(const std::string& value) {
  // The length check keeps a lone quote character from counting as its own closing partner.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Values that would lose blanks or a pair of quotes on reading get an extra pair of quotes.
std::string Quote(const std::string& value) {
  // Must stay the inverse of Trim followed by Unquote: a value that already has quotes, "a", is
  // stored as ""a"", and reading takes off only the outer pair.
  bool enclose = false;
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) enclose = true;
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    enclose = true;
  return enclose ? "\"" + value + "\"" : value;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Sets value only on success. The whole text after the sign and prefix must be digits, so "12 px"
// fails.
bool ParseIniInt(const std::string& text, int32_t& value) {
  size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
    negative = text[at] == '-';
    ++at;
  }
  bool hex = false;
  if (at < text.size() && (text[at] == '$' || text[at] == 'x' || text[at] == 'X')) {
    hex = true;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    hex = true;
    at += 2;
  }
  // A sign or prefix with no digit after it, such as "-" or "0x", is not a number.
  if (at >= text.size()) return false;
  uint64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    const int digit = hex ? HexDigit(text[at]) : ((text[at] >= '0' && text[at] <= '9') ? text[at] - '0' : -1);
    if (digit < 0) return false;
    // The range check after each digit also prevents overflow: at most 0xFFFFFFFF is carried into
    // the next multiplication, which fits easily in 64 bits.
    magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
    // Hexadecimal covers the whole 32-bit pattern (colours 0x80000000 and up); decimal stays
    // within the signed range.
    if (magnitude > (hex ? 0xFFFFFFFFull : 0x80000000ull)) return false;
  }
  if (hex) {
    // Unsigned arithmetic wraps as wanted: "0xFFFFFFFF" gives -1, and "-0x10" becomes 0xFFFFFFF0,
    // which is -16.
    const uint32_t bits = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - bits : bits);
    return true;
  }
  // The loop lets 2147483648 through for the sake of the minus sign; without one it is out of
  // range. The negation below is done in 64 bits because that magnitude has no positive 32-bit
  // form.
  if (!negative && magnitude > 0x7FFFFFFFull) return false;
  value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                   : static_cast<int32_t>(magnitude);
  return true;
}

TIniFile::TIniFile(std::string fileName) : FileName(std::move(fileName)) {}

// The result is dropped here, so a caller that must know whether the changes reached the disk
// calls Flush first.
TIniFile::~TIniFile() { Flush(); }

void TIniFile::EnsureLoaded() {
  if (Loaded_) return;
  Loaded_ = true;
  // A named pipe or a device in the file's place neither blocks the start nor is read.
  const int fd = ::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A file that exists but cannot be read must not be replaced by our few keys.
    struct stat info {};
    Unreadable_ = stat(FileName.c_str(), &info) == 0;
    return;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    Unreadable_ = true;
    return;
  }
  std::string content(static_cast<size_t>(kMaxIniBytes) + 1, '\0');
  size_t got = 0;
  while (got < content.size()) {
    const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Unreadable_ = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(got);
  if (content.size() > kMaxIniBytes) {
    // Only whole lines within the bound count.
    Cut_ = true;
    content.resize(static_cast<size_t>(kMaxIniBytes));
    const size_t lastBreak = content.rfind('\n');
    content.resize(lastBreak == std::string::npos ? 0 : lastBreak + 1);
  }
  for (size_t at = 0; at < content.size();) {
    size_t end = content.find('\n', at);
    const bool last = end == std::string::npos;
    if (last) end = content.size();
    std::string line = content.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
      LineEnd_ = "\r\n";
    }
    Lines_.push_back(std::move(line));
    at = end + 1;
  }
  Index();
}

void TIniFile::Index() {
  Sections_.clear();
  TSection* current = nullptr;  // the section the lines belong to, when it is the first of its name
  for (size_t i = 0; i < Lines_.size(); ++i) {
    std::string name, key, value;
    if (SectionName(Lines_[i], name)) {
      const auto [it, first] = Sections_.try_emplace(Lower(name));
      current = first ? &it->second : nullptr;
      if (current != nullptr) {
        current->Header = i;
        current->Insert = i + 1;
      }
      continue;
    }
    if (current == nullptr) continue;
    if (!Trim(Lines_[i]).empty()) current->Insert = i + 1;
    if (KeyValue(Lines_[i], key, value)) current->Keys.try_emplace(Lower(key), i);
  }
}

bool TIniFile::Cut() {
  EnsureLoaded();
  return Cut_;
}

TIniFile::TSection* TIniFile::FindSection(const std::string& section) {
  const auto it = Sections_.find(Lower(section));
  return it == Sections_.end() ? nullptr : &it->second;
}

bool TIniFile::Lookup(const std::string& section, const std::string& key, std::string& value) {
  EnsureLoaded();
  const TSection* found = FindSection(section);
  if (found == nullptr) return false;
  const auto line = found->Keys.find(Lower(key));
  if (line == found->Keys.end()) return false;
  std::string lineKey;
  KeyValue(Lines_[line->second], lineKey, value);
  value = Unquote(value);
  return true;
}

std::string TIniFile::ReadText(const std::string& section, const std::string& key,
                             const std::string& defaultValue) {
  if (section.empty() || key.empty()) return std::string();
  std::string value;
  // The default stands in only for a missing key; "key=" gives an empty text.
  if (!Lookup(section, key, value)) value = defaultValue;
  if (value.size() > kMaxTextLength) value.resize(kMaxTextLength);
  return value;
}

bool TIniFile::WriteText(const std::string& section, const std::string& key,
                       const std::string& value) {
  if (Trim(section).empty() || Trim(key).empty()) return false;
  // A line break would split the value into a second line.
  if (value.find_first_of("\r\n") != std::string::npos) return false;
  EnsureLoaded();
  const std::string text = Quote(value);
  TSection* found = FindSection(section);
  if (found != nullptr) {
    const auto keyLine = found->Keys.find(Lower(key));
    if (keyLine != found->Keys.end()) {
      std::string lineKey, oldValue;
      KeyValue(Lines_[keyLine->second], lineKey, oldValue);
      const std::string line = lineKey + "=" + text;
      if (Lines_[keyLine->second] != line) {
        Lines_[keyLine->second] = line;
        Dirty_ = true;
      }
      return true;
    }
  }
  if (found == nullptr) {
    if (!Lines_.empty() && !Trim(Lines_.back()).empty()) Lines_.push_back(std::string());
    Lines_.push_back("[" + section + "]");
    Lines_.push_back(key + "=" + text);
    TSection& added = Sections_[Lower(section)];
    added.Header = Lines_.size() - 2;
    added.Insert = Lines_.size();
    added.Keys[Lower(key)] = Lines_.size() - 1;
  } else {
    // Every line from the insertion on moves down by one.
    const size_t at = found->Insert;
    Lines_.insert(Lines_.begin() + static_cast<std::ptrdiff_t>(at), key + "=" + text);
    for (auto& [name, other] : Sections_) {
      if (other.Header >= at) {
        ++other.Header;
        ++other.Insert;
      }
      for (auto& [otherKey, line] : other.Keys)
        if (line >= at) ++line;
    }
    found->Insert = at + 1;
    found->Keys[Lower(key)] = at;
  }
  Dirty_ = true;
  return true;
}

int32_t TIniFile::ReadInt(const std::string& section, const std::string& key,
                        int32_t defaultValue) {
  if (section.empty() || key.empty()) return defaultValue;
  std::string value;
  if (!Lookup(section, key, value)) return defaultValue;
  int32_t result = 0;
  // Text that is malformed or out of range gives the default, just like a missing key.
  return ParseIniInt(value.substr(0, kMaxIntLength), result) ? result : defaultValue;
}

bool TIniFile::WriteInt(const std::string& section, const std::string& key, int32_t value,
                      bool hex) {
  char text[16];
  if (hex)
    std::snprintf(text, sizeof text, "0x%X", static_cast<uint32_t>(value));
  else
    std::snprintf(text, sizeof text, "%d", value);
  return WriteText(section, key, text);
}

bool TIniFile::ReadFlag(const std::string& section, const std::string& key, bool defaultValue) {
  const std::string value = ReadText(section, key, std::string());
  if (value.empty()) return defaultValue;
  // Any other non-empty text, "yes" included, is false rather than the default.
  return value == "1" || SameName(value, "true");
}

bool TIniFile::WriteFlag(const std::string& section, const std::string& key, bool value) {
  return WriteText(section, key, value ? "1" : "0");
}

bool TIniFile::Flush() {
  if (!Dirty_) return true;
  if (Unreadable_ || Cut_) return false;
  std::string content;
  for (const std::string& line : Lines_) content += line + LineEnd_;

  // A settings file that is a link to a file elsewhere stays a link: the target is replaced.
  std::string target = FileName;
  if (char* resolved = realpath(FileName.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  // Never in a folder another user controls, at the name or where a link leads, nor through a
  // link another user made (in a shared folder with the sticky bit): such a link would take the
  // write to any file.
  struct stat link {};
  if (!FolderRefusal(ParentPath(FileName)).empty() || !FolderRefusal(ParentPath(target)).empty() ||
      (lstat(FileName.c_str(), &link) == 0 && link.st_uid != getuid() && link.st_uid != 0))
    return false;
  std::string pattern = target + ".XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return false;
  // The new file keeps the mode of the old one, or gets the usual mode of a new file.
  struct stat info {};
  mode_t mode = 0;
  if (stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  size_t written = 0;
  while (ok && written < content.size()) {
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  ok = ok && std::rename(pattern.c_str(), target.c_str()) == 0;
  if (!ok) {
    unlink(pattern.c_str());
    return false;
  }
  Dirty_ = false;
  return true;
}
