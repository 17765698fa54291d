// The settings file: where it lives, and reading and writing every key of it.
#include "shell/Settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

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

void LoadSettings(TSettings& settings, const std::string& fileName, int32_t screenWidth,
                  int32_t screenHeight) {
  const TSettings defaults;
  TIniFile ini(fileName);
  TSettings& s = settings;

  s.TabIndex = ClampInt(ini.ReadInt("General", "TabIndex", defaults.TabIndex), 0, 3);
  s.BackColor = static_cast<uint32_t>(
      ini.ReadInt("General", "BackColor", static_cast<int32_t>(defaults.BackColor)));
  s.TextColor = static_cast<uint32_t>(
      ini.ReadInt("General", "TextColor", static_cast<int32_t>(defaults.TextColor)));
  s.AddWaveHeader = ini.ReadFlag("General", "AddWaveHeader", defaults.AddWaveHeader);
  s.AddFileExtension = ini.ReadFlag("General", "AddFileExtension", defaults.AddFileExtension);
  s.MP3FrameVerification =
      ini.ReadFlag("General", "MP3FrameVerification", defaults.MP3FrameVerification);
  s.UsePlayerApp = ini.ReadFlag("General", "UsePlayerApp", defaults.UsePlayerApp);
  s.VerboseMode = ini.ReadFlag("General", "VerboseMode", defaults.VerboseMode);
  s.SoundApp = ini.ReadText("General", "SoundApp", defaults.SoundApp);
  s.AllowOneInstanceOnly =
      ini.ReadFlag("General", "AllowOneInstanceOnly", defaults.AllowOneInstanceOnly);
  s.SortMethodSamples = ini.ReadInt("General", "SortMethodSamples", defaults.SortMethodSamples);
  s.SortMethodBrowse = ini.ReadInt("General", "SortMethodBrowse", defaults.SortMethodBrowse);
  s.LogVisible = ini.ReadFlag("General", "LogVisible", defaults.LogVisible);
  s.LogHeight = std::max(50, ini.ReadInt("General", "LogHeight", defaults.LogHeight));
  const std::string font = ini.ReadText("General", "LogFont", kMissingMarker);
  s.LogFontMissing = font == kMissingMarker;
  s.LogFont = s.LogFontMissing ? std::string() : font;
  s.LastBrowsePath = ini.ReadText("General", "LastBrowsePath", defaults.LastBrowsePath);
  s.ExtractionPath = ini.ReadText("General", "ExtractionPath", defaults.ExtractionPath);
  s.DecodeToWav = ini.ReadFlag("General", "DecodeToWav", defaults.DecodeToWav);
  s.RebuildOgg = ini.ReadFlag("General", "RebuildOgg", defaults.RebuildOgg);
  s.PlayLooped = ini.ReadFlag("General", "PlayLooped", defaults.PlayLooped);
  s.FolderPerBank = ini.ReadFlag("General", "FolderPerBank", defaults.FolderPerBank);

  s.Width = ini.ReadInt("Window", "Width", defaults.Width);
  s.Height = ini.ReadInt("Window", "Height", defaults.Height);
  // Halves rounded toward zero: a window larger than the screen gets a negative position.
  const int64_t left = (int64_t{screenWidth} - s.Width) / 2;
  const int64_t top = (int64_t{screenHeight} - s.Height) / 2;
  s.Left = ini.ReadInt("Window", "Left", static_cast<int32_t>(left));
  s.Top = ini.ReadInt("Window", "Top", static_cast<int32_t>(top));
  s.State = ini.ReadInt("Window", "State", defaults.State);

  for (int column = 0; column < kSampleColumnCount; ++column)
    s.ColumnWidths[column] =
        ini.ReadInt("ColumnWidths", std::to_string(column), s.ColumnWidths[column]);

  s.Keys = ReadKeys(ini);
  s.RememberedKeys.clear();
}

bool SaveSettings(const TSettings& s, const std::string& fileName) {
  const size_t slash = fileName.rfind('/');
  if (slash != std::string::npos && slash > 0) CreateFolderPath(fileName.substr(0, slash));

  TIniFile ini(fileName);
  ini.WriteInt("General", "TabIndex", s.TabIndex);
  ini.WriteInt("General", "BackColor", static_cast<int32_t>(s.BackColor), true);
  ini.WriteInt("General", "TextColor", static_cast<int32_t>(s.TextColor), true);
  ini.WriteFlag("General", "AddWaveHeader", s.AddWaveHeader);
  ini.WriteFlag("General", "AddFileExtension", s.AddFileExtension);
  ini.WriteFlag("General", "MP3FrameVerification", s.MP3FrameVerification);
  ini.WriteFlag("General", "UsePlayerApp", s.UsePlayerApp);
  ini.WriteFlag("General", "VerboseMode", s.VerboseMode);
  ini.WriteText("General", "SoundApp", s.SoundApp);
  ini.WriteFlag("General", "AllowOneInstanceOnly", s.AllowOneInstanceOnly);
  ini.WriteInt("General", "SortMethodSamples", s.SortMethodSamples);
  ini.WriteInt("General", "SortMethodBrowse", s.SortMethodBrowse);
  ini.WriteFlag("General", "LogVisible", s.LogVisible);
  ini.WriteInt("General", "LogHeight", s.LogHeight);
  // The window fills LogFont with the text of the font in use before saving; while the key is
  // still marked missing it stays missing, so the system font keeps being used.
  if (!s.LogFontMissing) ini.WriteText("General", "LogFont", s.LogFont);
  ini.WriteText("General", "LastBrowsePath", s.LastBrowsePath);
  ini.WriteText("General", "ExtractionPath", s.ExtractionPath);
  ini.WriteFlag("General", "DecodeToWav", s.DecodeToWav);
  ini.WriteFlag("General", "RebuildOgg", s.RebuildOgg);
  ini.WriteFlag("General", "PlayLooped", s.PlayLooped);
  ini.WriteFlag("General", "FolderPerBank", s.FolderPerBank);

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
