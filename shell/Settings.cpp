// The settings file: where it lives, and reading and writing every key of it.
#include "shell/Settings.h"

#include <unistd.h>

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
bool SameKey(const std::string& a, const std::string& b) {
  const TBankKey first = KeyFromText(a);
  const TBankKey second = KeyFromText(b);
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
std::vector<std::string> ReadKeys(TIniFile& ini) {
  std::vector<std::string> keys;
  for (int n = 1; n <= kMaxKeys; ++n) {
    const std::string key = ini.ReadText("Keys", "Key" + std::to_string(n), kMissingMarker);
    if (key == kMissingMarker) break;
    if (!key.empty()) keys.push_back(key);
  }
  return keys;
}

bool WriteRememberedKeys(TIniFile& ini, const std::vector<std::string>& remembered) {
  int freeNumber = 1;
  // Keys past a gap are not read, but filling the gap brings them back: none is added twice.
  std::vector<std::string> keys;
  for (int n = 1; n <= kMaxKeys; ++n) {
    const std::string key = ini.ReadText("Keys", "Key" + std::to_string(n), std::string());
    if (!key.empty()) keys.push_back(key);
  }
  bool written = true;
  for (const std::string& key : remembered) {
    const bool known = std::any_of(keys.begin(), keys.end(),
                                   [&key](const std::string& k) { return SameKey(k, key); });
    if (known || KeyFromText(key).empty()) continue;
    // The next number no key stands under (a key past a gap keeps its place).
    while (freeNumber <= kMaxKeys &&
           ini.ReadText("Keys", "Key" + std::to_string(freeNumber), kMissingMarker) !=
               kMissingMarker)
      ++freeNumber;
    if (freeNumber > kMaxKeys) return false;
    written = ini.WriteText("Keys", "Key" + std::to_string(freeNumber), KeyIniText(key)) &&
              written;
    keys.push_back(key);
  }
  return written;
}

}  // namespace

bool RememberKey(TSettings& settings, const std::string& key) {
  if (KeyFromText(key).empty()) return false;
  for (const std::string& known : settings.Keys)
    if (SameKey(known, key)) return false;
  settings.Keys.push_back(key);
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

std::string SettingsFolder(const std::string& programDir) {
  const std::string programFolder = WithSlash(programDir);
  if (IsFile(programFolder + kProgramIni) || IsFile(programFolder + kLegacyIni) ||
      access(programFolder.c_str(), W_OK) == 0)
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

// The keys of section General, in the order they are read and written, and what they hold:
// integers (colours written in hexadecimal), flags and texts. LogFont has its own rules.
struct TGeneralKey {
  const char* Key;
  std::variant<int32_t TSettings::*, uint32_t TSettings::*, bool TSettings::*,
               std::string TSettings::*, std::nullptr_t>
      Member;
  int32_t (*Limit)(int32_t) = nullptr;  // applied to an integer read
};

const TGeneralKey kGeneralKeys[] = {
    {"TabIndex", &TSettings::TabIndex, [](int32_t v) { return ClampInt(v, 0, 3); }},
    {"BackColor", &TSettings::BackColor},
    {"TextColor", &TSettings::TextColor},
    {"AddWaveHeader", &TSettings::AddWaveHeader},
    {"AddFileExtension", &TSettings::AddFileExtension},
    {"MP3FrameVerification", &TSettings::MP3FrameVerification},
    {"UsePlayerApp", &TSettings::UsePlayerApp},
    {"VerboseMode", &TSettings::VerboseMode},
    {"SoundApp", &TSettings::SoundApp},
    {"AllowOneInstanceOnly", &TSettings::AllowOneInstanceOnly},
    {"SortMethodSamples", &TSettings::SortMethodSamples},
    {"SortMethodBrowse", &TSettings::SortMethodBrowse},
    {"LogVisible", &TSettings::LogVisible},
    {"LogHeight", &TSettings::LogHeight, [](int32_t v) { return std::max(50, v); }},
    {"LogFont", nullptr},
    {"LastBrowsePath", &TSettings::LastBrowsePath},
    {"ExtractionPath", &TSettings::ExtractionPath},
    {"DecodeToWav", &TSettings::DecodeToWav},
    {"RebuildOgg", &TSettings::RebuildOgg},
    {"PlayLooped", &TSettings::PlayLooped},
    {"FolderPerBank", &TSettings::FolderPerBank},
};

// A saved width or height: the default for nothing sensible, at most the screen's.
int32_t WindowExtent(int32_t value, int32_t fallback, int32_t screen) {
  if (value < 1) value = fallback;
  return screen > 0 ? std::min(value, screen) : value;
}

constexpr int32_t kWindowInReach = 64;

int32_t WindowPosition(int32_t value, int32_t extent, int32_t screen) {
  const int32_t reach = std::min(kWindowInReach, extent);
  return ClampInt(value, reach - extent, screen - reach);
}

}  // namespace

void LoadSettings(TSettings& settings, const std::string& fileName, int32_t screenWidth,
                  int32_t screenHeight) {
  const TSettings defaults;
  TIniFile ini(fileName);
  TSettings& s = settings;

  for (const TGeneralKey& entry : kGeneralKeys) {
    std::visit(
        [&](auto member) {
          using T = decltype(member);
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            const std::string font = ini.ReadText("General", entry.Key, kMissingMarker);
            s.LogFontMissing = font == kMissingMarker;
            s.LogFont = s.LogFontMissing ? std::string() : font;
          } else if constexpr (std::is_same_v<T, bool TSettings::*>) {
            s.*member = ini.ReadFlag("General", entry.Key, defaults.*member);
          } else if constexpr (std::is_same_v<T, std::string TSettings::*>) {
            s.*member = ini.ReadText("General", entry.Key, defaults.*member);
          } else if constexpr (std::is_same_v<T, uint32_t TSettings::*>) {
            s.*member = static_cast<uint32_t>(
                ini.ReadInt("General", entry.Key, static_cast<int32_t>(defaults.*member)));
          } else {
            const int32_t value = ini.ReadInt("General", entry.Key, defaults.*member);
            s.*member = entry.Limit != nullptr ? entry.Limit(value) : value;
          }
        },
        entry.Member);
  }

  // The window never larger than the screen (when there is one): a size from the file is taken
  // as it is only up to the screen's.
  s.Width = WindowExtent(ini.ReadInt("Window", "Width", defaults.Width), defaults.Width,
                         screenWidth);
  s.Height = WindowExtent(ini.ReadInt("Window", "Height", defaults.Height), defaults.Height,
                          screenHeight);
  // Halves rounded toward zero (a window larger than the screen, as it may be without a screen
  // size, gets a negative position).
  const int64_t left = (int64_t{screenWidth} - s.Width) / 2;
  const int64_t top = (int64_t{screenHeight} - s.Height) / 2;
  s.Left = ini.ReadInt("Window", "Left", static_cast<int32_t>(left));
  s.Top = ini.ReadInt("Window", "Top", static_cast<int32_t>(top));
  // And within reach: at least kWindowInReach pixels of it on the screen each way.
  if (screenWidth > 0 && screenHeight > 0) {
    s.Left = WindowPosition(s.Left, s.Width, screenWidth);
    s.Top = WindowPosition(s.Top, s.Height, screenHeight);
  }
  s.State = ini.ReadInt("Window", "State", defaults.State);

  for (int column = 0; column < kSampleColumnCount; ++column)
    s.ColumnWidths[column] =
        ini.ReadInt("ColumnWidths", std::to_string(column), s.ColumnWidths[column]);

  s.Keys = ReadKeys(ini);
  s.RememberedKeys.clear();
  s.SettingsFileCut = ini.Cut();
}

bool SaveSettings(const TSettings& s, const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(fileName.substr(0, slash));

  TIniFile ini(fileName);
  for (const TGeneralKey& entry : kGeneralKeys) {
    std::visit(
        [&](auto member) {
          using T = decltype(member);
          if constexpr (std::is_same_v<T, std::nullptr_t>) {
            // The window fills LogFont with the text of the font in use before saving; while the
            // key is still marked missing it stays missing, so the system font keeps being used.
            if (!s.LogFontMissing) ini.WriteText("General", entry.Key, s.LogFont);
          } else if constexpr (std::is_same_v<T, bool TSettings::*>) {
            ini.WriteFlag("General", entry.Key, s.*member);
          } else if constexpr (std::is_same_v<T, std::string TSettings::*>) {
            // The private folder an empty ExtractionPath stands for is not the user's choice.
            const bool standIn = member == &TSettings::ExtractionPath &&
                                 !s.PrivateExtractionPath.empty() &&
                                 s.ExtractionPath == s.PrivateExtractionPath;
            ini.WriteText("General", entry.Key, standIn ? std::string() : s.*member);
          } else if constexpr (std::is_same_v<T, uint32_t TSettings::*>) {
            ini.WriteInt("General", entry.Key, static_cast<int32_t>(s.*member), true);
          } else {
            ini.WriteInt("General", entry.Key, s.*member);
          }
        },
        entry.Member);
  }

  ini.WriteInt("Window", "State", s.State);
  if (s.State == 0) {
    ini.WriteInt("Window", "Width", s.Width);
    ini.WriteInt("Window", "Height", s.Height);
    ini.WriteInt("Window", "Left", s.Left);
    ini.WriteInt("Window", "Top", s.Top);
  }

  for (int column = 0; column < kSampleColumnCount; ++column)
    ini.WriteInt("ColumnWidths", std::to_string(column), s.ColumnWidths[column]);
  const bool keysWritten = WriteRememberedKeys(ini, s.RememberedKeys);
  return ini.Flush() && keysWritten;
}
