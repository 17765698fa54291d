// The program's settings: every key of the settings file, its default, and where the file lives.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "reader/ReadingOptions.h"

inline constexpr int kSampleColumnCount = 23;
// Built-in widths of the sample list columns 0..22 (the defaults of section ColumnWidths).
inline constexpr std::array<int32_t, kSampleColumnCount> kBuiltInColumnWidths = {
    220, 52, 52, 52, 80, 80, 72, 60, 60, 70, 66, 56, 54, 60, 60, 40, 50, 50, 50, 50, 50, 50, 50};

// VerboseMode and the keys of section Keys are what the reader is told (the reader is lent the
// settings as its options), so a change here is seen by the reader as it is made.
struct TSettings : TReadingOptions {
  TSettings() { VerboseMode = true; }
  // General
  int32_t TabIndex = 0;  // the log page on screen, 0..3
  uint32_t BackColor = 0x80000005;
  uint32_t TextColor = 0x80000008;
  bool AddWaveHeader = true;
  bool AddFileExtension = true;
  bool MP3FrameVerification = true;
  // Samples the decoding library can decode are extracted as PCM WAV files instead of copies.
  bool DecodeToWav = false;
  // FSB5 Vorbis samples are extracted as Ogg Vorbis streams with rebuilt headers.
  bool RebuildOgg = true;
  // Playback repeats a sample's loop until it is stopped.
  bool PlayLooped = false;
  // The window extracts into a folder of the bank's name inside the extraction folder.
  bool FolderPerBank = false;
  // Console runs (/N) extract each sample of a Studio project into the folder of the event that
  // plays it; not kept in the ini file.
  bool NameByEvent = false;
  bool UsePlayerApp = true;
  std::string SoundApp;
  bool AllowOneInstanceOnly = false;
  int32_t SortMethodSamples = 2;
  int32_t SortMethodBrowse = 1;
  bool LogVisible = true;
  int32_t LogHeight = 210;  // at least 50
  bool LogFontMissing = true;  // key absent: use the system font
  std::string LogFont;         // FontToText form, when present
  std::string LastBrowsePath;
  std::string ExtractionPath;
  // Window
  int32_t Width = 1280;
  int32_t Height = 720;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t State = 0;  // 0 normal, 1 minimised, 2 maximised
  // ColumnWidths
  std::array<int32_t, kSampleColumnCount> ColumnWidths = kBuiltInColumnWidths;
  // Keys (held with the reading options): those of section Keys, from Key1, Key2, ... up to the
  // first one missing, then those named since the start (/K, the key dialog). The section is
  // written only when the user asks the window to remember a key:
  // the keys the user asked to remember since the start, as typed, which saving adds to section
  // Keys (the window keeps each for the session as well, in the form that fits).
  std::vector<std::string> RememberedKeys;
  // Not in the file: the private folder that an empty ExtractionPath stands for (made with mode
  // 0700 and checked before anything is written into it; saving writes ExtractionPath empty
  // while it names that folder), and whether the file was larger than kMaxIniBytes (only that
  // much of it was read, and saving does not write it).
  std::string PrivateExtractionPath;
  bool SettingsFileCut = false;
};

// Adds a key the user asked to remember (as typed, \xNN standing for a byte) to
// RememberedKeys. False, adding nothing, for an empty key or one that Keys or RememberedKeys
// already hold (in either variant, however it is written).
bool RememberKey(TSettings& settings, const std::string& key);

// Why the program's folder, which would hold the settings file, does not: the folder, or a
// settings file in it, belongs to another user (not the superuser), or others may write it (the
// folder without a sticky bit). Empty when it holds them, or would not anyway.
std::string PassedOverSettingsFolder(const std::string& programDir);
// The folder that holds the settings file: the program's folder when a settings file exists
// there or the folder is writable, and no other user may have written it; else
// $XDG_CONFIG_HOME/Harvane.
std::string SettingsFolder(const std::string& programDir);
// "Harvane.ini" in that folder, or "config.ini" when only that one exists (reading only).
std::string SettingsReadPath(const std::string& programDir);
std::string SettingsWritePath(const std::string& programDir);

// Reads every key; screen size gives the defaults of Left and Top ((screen - window) / 2). With a
// screen size, the window's size is at most the screen's and its position keeps it on the screen.
void LoadSettings(TSettings& settings, const std::string& fileName, int32_t screenWidth,
                  int32_t screenHeight);
// Writes every key in the documented order; geometry only when State is 0. Section Keys keeps
// what it holds and gains the remembered keys it lacks (SaveRememberedKeys).
bool SaveSettings(const TSettings& settings, const std::string& fileName);
// Adds each remembered key that section Keys of the file does not hold yet under the next
// free number (Key1, Key2, ...), written so that reading it back gives the same key; the rest
// of the file stays as it is.
bool SaveRememberedKeys(const TSettings& settings, const std::string& fileName);
