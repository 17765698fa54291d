// The settings file: where it lives, and reading and writing every key of it.
#include "shell/Settings.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <type_traits>
#include <variant>

#include "format/BankCipher.h"
#include "reader/TextFormat.h"
#include "shell/IniFile.h"
#include "shell/Support.h"

namespace {

constexpr const char* kProgramIni = "Harvane.ini";
constexpr const char* kLegacyIni = "config.ini";
// Marks a missing LogFont key: the character never occurs in a real value.
const std::string kMissingMarker = "\x1B";
// The most keys section Keys is read for.
constexpr int kMaxKeys = 1000;

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config ("/" standing in for an
// unset home).
std::string ConfigHome() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && *config != '\0') return config;
  const char* home = std::getenv("HOME");
  const std::string base = CleanPath(home != nullptr && *home != '\0' ? home : "/");
  return (base == "/" ? std::string() : base) + "/.config";
}

// True when the two typed keys decrypt alike: the same bytes, or each the other's alternative
// form (both variants of every key are tried).
bool SameKey(const TBankKey& first, const TBankKey& second) {
  return first == second || first == StandardKey(second, TKeyVariant::Alternative);
}

// A key as the ini holds it: bytes outside printable ASCII, the backslash, and blanks and
// quotes at either end (which reading would trim or take off) as \xNN.
std::string KeyIniText(const std::string& typed) {
  const TBankKey bytes = KeyFromText(typed);
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    const bool edge = i == 0 || i + 1 == bytes.size();
    const bool trimmed = edge && (b == ' ' || b == '"' || b == '\'');
    if (b < 0x20 || b > 0x7E || b == '\\' || trimmed)
      text += Format("\\x%.2X", static_cast<unsigned>(b));
    else
      text += static_cast<char>(b);
  }
  return text;
}

// The values of section Keys from Key1 up to the first one missing.
std::vector<TBankKey> ReadKeys(TIniFile& ini) {
  std::vector<TBankKey> keys;
  for (int n = 1; n <= kMaxKeys; ++n) {
    const std::string key = ini.ReadText("Keys", "Key" + std::to_string(n), kMissingMarker);
    if (key == kMissingMarker) break;
    if (!key.empty()) keys.push_back(KeyFromText(key));
  }
  return keys;
}

bool WriteRememberedKeys(TIniFile& ini, const std::vector<std::string>& remembered) {
  int freeNumber = 1;
  // Keys past a gap are not read, but filling the gap brings them back: none is added twice.
  std::vector<TBankKey> keys;
  for (int n = 1; n <= kMaxKeys; ++n) {
    const std::string key = ini.ReadText("Keys", "Key" + std::to_string(n), std::string());
    if (!key.empty()) keys.push_back(KeyFromText(key));
  }
  bool written = true;
  for (const std::string& key : remembered) {
    const TBankKey bytes = KeyFromText(key);
    const bool known = std::any_of(keys.begin(), keys.end(),
                                   [&bytes](const TBankKey& k) { return SameKey(k, bytes); });
    if (known || bytes.empty()) continue;
    // The next number no key stands under (a key past a gap keeps its place).
    while (freeNumber <= kMaxKeys &&
           ini.ReadText("Keys", "Key" + std::to_string(freeNumber), kMissingMarker) !=
               kMissingMarker)
      ++freeNumber;
    if (freeNumber > kMaxKeys) return false;
    written = ini.WriteText("Keys", "Key" + std::to_string(freeNumber), KeyIniText(key)) &&
              written;
    keys.push_back(bytes);
  }
  return written;
}

}  // namespace

bool RememberKey(TSettings& settings, const std::string& key) {
  const TBankKey bytes = KeyFromText(key);
  if (bytes.empty()) return false;
  for (const TBankKey& known : settings.Keys)
    if (SameKey(known, bytes)) return false;
  for (const std::string& known : settings.RememberedKeys)
    if (SameKey(KeyFromText(known), bytes)) return false;
  settings.RememberedKeys.push_back(key);
  return true;
}

bool SaveRememberedKeys(const TSettings& settings, const std::string& fileName) {
  if (settings.RememberedKeys.empty()) return true;
  const size_t slash = fileName.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(fileName.substr(0, slash));
  TIniFile ini(fileName);
  const bool written = WriteRememberedKeys(ini, settings.RememberedKeys);
  return ini.Flush() && written;
}

namespace {

// Why no other user may have written the settings of the program's folder; empty when so.
std::string ProgramFolderRefusal(const std::string& programFolder) {
  const uid_t self = getuid();
  auto foreign = [self](const struct stat& info) {
    return info.st_uid != self && info.st_uid != 0;
  };
  struct stat info {};
  if (programFolder.empty() || stat(programFolder.c_str(), &info) != 0) return std::string();
  if (foreign(info)) return "the folder belongs to another user";
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
    return "other users may write into the folder";
  // In a folder with the sticky bit others may still make the file, and a file of ours that
  // others may write is theirs to fill.
  for (const char* name : {kProgramIni, kLegacyIni}) {
    if (stat((programFolder + name).c_str(), &info) != 0) continue;
    if (foreign(info)) return std::string(name) + " belongs to another user";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return "other users may write into " + std::string(name);
  }
  return std::string();
}

bool ProgramFolderHoldsSettings(const std::string& programFolder) {
  return IsFile(programFolder + kProgramIni) || IsFile(programFolder + kLegacyIni) ||
         access(programFolder.c_str(), W_OK) == 0;
}

}  // namespace

std::string PassedOverSettingsFolder(const std::string& programDir) {
  const std::string programFolder = WithSlash(programDir);
  if (!ProgramFolderHoldsSettings(programFolder)) return std::string();
  return ProgramFolderRefusal(programFolder);
}

std::string SettingsFolder(const std::string& programDir) {
  const std::string programFolder = WithSlash(programDir);
  // The file can name a program the window runs: never one that another user may have written.
  if (ProgramFolderHoldsSettings(programFolder) && ProgramFolderRefusal(programFolder).empty())
    return programFolder;
  // $XDG_CONFIG_HOME/Harvane, or ~/.config/Harvane when the variable is unset.
  return WithSlash(ConfigHome()) + "Harvane/";
}

std::string SettingsReadPath(const std::string& programDir) {
  const std::string folder = SettingsFolder(programDir);
  if (IsFile(folder + kLegacyIni) && !IsFile(folder + kProgramIni)) return folder + kLegacyIni;
  return folder + kProgramIni;
}

std::string SettingsWritePath(const std::string& programDir) {
  return SettingsFolder(programDir) + kProgramIni;
}

namespace {

// The screen the window is kept to (0 x 0 for none).
struct TScreen {
  int32_t Width = 0;
  int32_t Height = 0;
};

// LogFont: marked missing when the key is absent, and then not written either.
struct TLogFontKey {};
// Key "<n>" of section ColumnWidths: the width of sample list column n.
struct TColumnWidthKey {
  int Column = 0;
};
// Section Keys: Key1, Key2, ... read up to the first one missing; saving adds the remembered
// keys and leaves the rest as it is.
struct TBankKeysKey {};

// One key of the settings file, and what it holds: integers (colours written in hexadecimal),
// flags, texts, and the few with rules of their own.
struct TIniKey {
  const char* Section;
  std::string Name;
  std::variant<int32_t TSettings::*, uint32_t TSettings::*, bool TSettings::*,
               std::string TSettings::*, TLogFontKey, TColumnWidthKey, TBankKeysKey>
      Member;
  // An integer's default when the key is missing (null: the member's default).
  int32_t (*Default)(const TSettings& s, TScreen screen) = nullptr;
  // Applied to an integer read.
  int32_t (*Limit)(int32_t value, const TSettings& s, TScreen screen) = nullptr;
  // Written only when this holds (null: always).
  bool (*Written)(const TSettings& s) = nullptr;
};

// A saved width or height: the default for nothing sensible, at most the screen's.
int32_t WindowExtent(int32_t value, int32_t fallback, int32_t screen) {
  if (value < 1) value = fallback;
  return screen > 0 ? std::min(value, screen) : value;
}

constexpr int32_t kWindowInReach = 64;

// A position read is kept within reach: at least kWindowInReach pixels of the window on the
// screen each way (when there is a screen).
int32_t WindowPosition(int32_t value, int32_t extent, TScreen screen, int32_t screenExtent) {
  if (screen.Width <= 0 || screen.Height <= 0) return value;
  const int32_t reach = std::min(kWindowInReach, extent);
  return ClampInt(value, reach - extent, screenExtent - reach);
}

// The default position centres the window; halves are rounded toward zero (a window larger
// than the screen, as it may be without a screen size, gets a negative position).
int32_t Centred(int32_t screenExtent, int32_t extent) {
  return static_cast<int32_t>((int64_t{screenExtent} - extent) / 2);
}

// A minimised or maximised window leaves the stored geometry of its last normal state.
bool NormalWindow(const TSettings& s) { return s.State == 0; }

// Every key in the order it is read and written. The window's size comes before its position,
// whose default and bounds depend on it; the window is never larger than the screen (when there
// is one).
std::vector<TIniKey> MakeIniKeys() {
  std::vector<TIniKey> keys = {
      {"General", "TabIndex", &TSettings::TabIndex, nullptr,
       [](int32_t v, const TSettings&, TScreen) { return ClampInt(v, 0, 3); }},
      {"General", "BackColor", &TSettings::BackColor},
      {"General", "TextColor", &TSettings::TextColor},
      {"General", "AddWaveHeader", &TSettings::AddWaveHeader},
      {"General", "AddFileExtension", &TSettings::AddFileExtension},
      {"General", "MP3FrameVerification", &TSettings::MP3FrameVerification},
      {"General", "UsePlayerApp", &TSettings::UsePlayerApp},
      {"General", "VerboseMode", &TSettings::VerboseMode},
      {"General", "SoundApp", &TSettings::SoundApp},
      {"General", "AllowOneInstanceOnly", &TSettings::AllowOneInstanceOnly},
      {"General", "SortMethodSamples", &TSettings::SortMethodSamples},
      {"General", "SortMethodBrowse", &TSettings::SortMethodBrowse},
      {"General", "LogVisible", &TSettings::LogVisible},
      {"General", "LogHeight", &TSettings::LogHeight, nullptr,
       [](int32_t v, const TSettings&, TScreen) { return std::max(50, v); }},
      {"General", "LogFont", TLogFontKey{}},
      {"General", "LastBrowsePath", &TSettings::LastBrowsePath},
      {"General", "ExtractionPath", &TSettings::ExtractionPath},
      {"General", "DecodeToWav", &TSettings::DecodeToWav},
      {"General", "RebuildOgg", &TSettings::RebuildOgg},
      {"General", "PlayLooped", &TSettings::PlayLooped},
      {"General", "FolderPerBank", &TSettings::FolderPerBank},
      {"Window", "State", &TSettings::State},
      {"Window", "Width", &TSettings::Width, nullptr,
       [](int32_t v, const TSettings&, TScreen screen) {
         return WindowExtent(v, TSettings().Width, screen.Width);
       },
       NormalWindow},
      {"Window", "Height", &TSettings::Height, nullptr,
       [](int32_t v, const TSettings&, TScreen screen) {
         return WindowExtent(v, TSettings().Height, screen.Height);
       },
       NormalWindow},
      {"Window", "Left", &TSettings::Left,
       [](const TSettings& s, TScreen screen) { return Centred(screen.Width, s.Width); },
       [](int32_t v, const TSettings& s, TScreen screen) {
         return WindowPosition(v, s.Width, screen, screen.Width);
       },
       NormalWindow},
      {"Window", "Top", &TSettings::Top,
       [](const TSettings& s, TScreen screen) { return Centred(screen.Height, s.Height); },
       [](int32_t v, const TSettings& s, TScreen screen) {
         return WindowPosition(v, s.Height, screen, screen.Height);
       },
       NormalWindow},
  };
  for (int column = 0; column < kSampleColumnCount; ++column)
    keys.push_back({"ColumnWidths", std::to_string(column), TColumnWidthKey{column}});
  keys.push_back({"Keys", std::string(), TBankKeysKey{}});
  return keys;
}

const std::vector<TIniKey>& IniKeys() {
  static const std::vector<TIniKey> keys = MakeIniKeys();
  return keys;
}

}  // namespace

void LoadSettings(TSettings& settings, const std::string& fileName, int32_t screenWidth,
                  int32_t screenHeight) {
  const TSettings defaults;
  const TScreen screen{screenWidth, screenHeight};
  TIniFile ini(fileName);
  TSettings& s = settings;

  for (const TIniKey& entry : IniKeys()) {
    const std::string& key = entry.Name;
    std::visit(
        [&](auto member) {
          using T = decltype(member);
          if constexpr (std::is_same_v<T, TLogFontKey>) {
            const std::string font = ini.ReadText(entry.Section, key, kMissingMarker);
            s.LogFontMissing = font == kMissingMarker;
            s.LogFont = s.LogFontMissing ? std::string() : font;
          } else if constexpr (std::is_same_v<T, TColumnWidthKey>) {
            // A missing width keeps the column's width as it stands.
            int32_t& width = s.ColumnWidths[static_cast<size_t>(member.Column)];
            width = ini.ReadInt(entry.Section, key, width);
          } else if constexpr (std::is_same_v<T, TBankKeysKey>) {
            s.Keys = ReadKeys(ini);
            s.RememberedKeys.clear();
          } else if constexpr (std::is_same_v<T, bool TSettings::*>) {
            s.*member = ini.ReadFlag(entry.Section, key, defaults.*member);
          } else if constexpr (std::is_same_v<T, std::string TSettings::*>) {
            s.*member = ini.ReadText(entry.Section, key, defaults.*member);
          } else if constexpr (std::is_same_v<T, uint32_t TSettings::*>) {
            s.*member = static_cast<uint32_t>(
                ini.ReadInt(entry.Section, key, static_cast<int32_t>(defaults.*member)));
          } else {
            const int32_t fallback =
                entry.Default != nullptr ? entry.Default(s, screen) : defaults.*member;
            const int32_t value = ini.ReadInt(entry.Section, key, fallback);
            s.*member = entry.Limit != nullptr ? entry.Limit(value, s, screen) : value;
          }
        },
        entry.Member);
  }
  s.SettingsFileCut = ini.Cut();
}

bool SaveSettings(const TSettings& s, const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(fileName.substr(0, slash));

  TIniFile ini(fileName);
  bool keysWritten = true;
  for (const TIniKey& entry : IniKeys()) {
    if (entry.Written != nullptr && !entry.Written(s)) continue;
    const std::string& key = entry.Name;
    std::visit(
        [&](auto member) {
          using T = decltype(member);
          if constexpr (std::is_same_v<T, TLogFontKey>) {
            // The window fills LogFont with the text of the font in use before saving; while the
            // key is still marked missing it stays missing, so the system font keeps being used.
            if (!s.LogFontMissing) ini.WriteText(entry.Section, key, s.LogFont);
          } else if constexpr (std::is_same_v<T, TColumnWidthKey>) {
            ini.WriteInt(entry.Section, key, s.ColumnWidths[static_cast<size_t>(member.Column)]);
          } else if constexpr (std::is_same_v<T, TBankKeysKey>) {
            keysWritten = WriteRememberedKeys(ini, s.RememberedKeys);
          } else if constexpr (std::is_same_v<T, bool TSettings::*>) {
            ini.WriteFlag(entry.Section, key, s.*member);
          } else if constexpr (std::is_same_v<T, std::string TSettings::*>) {
            // The private folder an empty ExtractionPath stands for is not the user's choice.
            const bool standIn = member == &TSettings::ExtractionPath &&
                                 !s.PrivateExtractionPath.empty() &&
                                 s.ExtractionPath == s.PrivateExtractionPath;
            ini.WriteText(entry.Section, key, standIn ? std::string() : s.*member);
          } else if constexpr (std::is_same_v<T, uint32_t TSettings::*>) {
            ini.WriteInt(entry.Section, key, static_cast<int32_t>(s.*member), true);
          } else {
            ini.WriteInt(entry.Section, key, s.*member);
          }
        },
        entry.Member);
  }
  return ini.Flush() && keysWritten;
}
