// Settings file: defaults, the reading rules of each key, saving and the file's location.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "format/BankCipher.h"
#include "reader/TextFormat.h"
#include "shell/HarvaneApp.h"
#include "shell/Settings.h"
#include "shell/CommandLine.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

TSettings Load(const std::string& content, int32_t screenWidth = 1920,
               int32_t screenHeight = 1080) {
  ScratchDir dir;
  WriteText(dir.File("Harvane.ini"), content);
  TSettings settings;
  LoadSettings(settings, dir.File("Harvane.ini"), screenWidth, screenHeight);
  return settings;
}

// Keys as the ini holds them (\xNN standing for a byte), as bytes.
std::vector<TBankKey> KeysOf(std::initializer_list<std::string> typed) {
  std::vector<TBankKey> keys;
  for (const std::string& key : typed) keys.push_back(KeyFromText(key));
  return keys;
}

}  // namespace

TEST(Settings, DefaultsWithoutFile) {
  ScratchDir dir;
  TSettings s;
  s.TabIndex = 2;
  s.VerboseMode = false;
  LoadSettings(s, dir.File("Harvane.ini"), 1920, 1080);
  EXPECT_EQ(s.TabIndex, 0);
  EXPECT_EQ(s.BackColor, 0x80000005u);
  EXPECT_EQ(s.TextColor, 0x80000008u);
  EXPECT_TRUE(s.AddWaveHeader && s.AddFileExtension && s.MP3FrameVerification &&
              s.UsePlayerApp && s.VerboseMode && s.LogVisible);
  EXPECT_FALSE(s.AllowOneInstanceOnly || s.PlayLooped);
  EXPECT_EQ(s.SortMethodSamples, 2);
  EXPECT_EQ(s.SortMethodBrowse, 1);
  EXPECT_EQ(s.LogHeight, 210);
  EXPECT_TRUE(s.LogFontMissing);
  EXPECT_EQ(s.Width, 1280);
  EXPECT_EQ(s.Height, 720);
  EXPECT_EQ(s.Left, 320);
  EXPECT_EQ(s.Top, 180);
  EXPECT_EQ(s.State, 0);
  EXPECT_EQ(s.ColumnWidths, kBuiltInColumnWidths);
  EXPECT_FALSE(std::filesystem::exists(dir.File("Harvane.ini")));  // reading creates nothing
}

TEST(Settings, ReadingRulesOfKeys) {
  TSettings s = Load(
      "[General]\nTabIndex=7\nBackColor=16777215\nTextColor=0xFF\nVerboseMode=yes\n"
      "AddWaveHeader=TRUE\nAddFileExtension=0\nUsePlayerApp=\nLogHeight=10\nLogFont=\n"
      "SortMethodSamples=-3\nExtractionPath=\" /out \"\n"
      "[Window]\nWidth=2000\nHeight=x\nState=2\n"
      "[ColumnWidths]\n0=300\n22=$10\n");
  EXPECT_EQ(s.TabIndex, 3);
  EXPECT_EQ(s.BackColor, 0xFFFFFFu);
  EXPECT_EQ(s.TextColor, 0xFFu);
  EXPECT_FALSE(s.VerboseMode);
  EXPECT_TRUE(s.AddWaveHeader);
  EXPECT_FALSE(s.AddFileExtension);
  EXPECT_TRUE(s.UsePlayerApp);  // empty gives the default
  EXPECT_EQ(s.LogHeight, 50);
  EXPECT_FALSE(s.LogFontMissing);
  EXPECT_EQ(s.LogFont, "");
  EXPECT_EQ(s.SortMethodSamples, -3);
  EXPECT_EQ(s.ExtractionPath, " /out ");
  EXPECT_EQ(s.Width, 1920);  // never larger than the screen
  EXPECT_EQ(s.Height, 720);
  EXPECT_EQ(s.Left, 0);  // (1920 - 1920) / 2
  EXPECT_EQ(s.Top, 180);
  EXPECT_EQ(s.State, 2);
  EXPECT_EQ(s.ColumnWidths[0], 300);
  EXPECT_EQ(s.ColumnWidths[1], kBuiltInColumnWidths[1]);
  EXPECT_EQ(s.ColumnWidths[22], 16);

  EXPECT_EQ(Load("[General]\nTabIndex=-2\n").TabIndex, 0);
  EXPECT_EQ(Load("[Window]\nWidth=1281\n", 0, 0).Left, -640);  // halves rounded toward zero
  EXPECT_EQ(Load("[General]\nBackColor=-2147483643\n").BackColor, 0x80000005u);
}

TEST(Settings, SaveAndLoadRoundTrip) {
  ScratchDir dir;
  const std::string path = dir.File("Harvane.ini");
  WriteText(path, "; my settings\n[General]\nUnknownKey=stays\n");
  TSettings out;
  out.TabIndex = 2;
  out.BackColor = 0xFFFFFF;
  out.TextColor = 0x80000008;
  out.AddWaveHeader = false;
  out.MP3FrameVerification = false;
  out.SoundApp = "/usr/bin/player";
  out.AllowOneInstanceOnly = true;
  out.SortMethodSamples = -5;
  out.LogVisible = false;
  out.LogHeight = 300;
  out.LogFontMissing = false;
  out.LogFont = "\"Courier New\" 10 bi";
  out.LastBrowsePath = "/banks/";
  out.ExtractionPath = "/out dir/ ";
  out.Width = 800;
  out.Height = 600;
  out.Left = -4;
  out.Top = 7;
  out.ColumnWidths[5] = 99;
  ASSERT_TRUE(SaveSettings(out, path));

  const std::string text = ReadText(path);
  EXPECT_EQ(text.rfind("; my settings\n[General]\nUnknownKey=stays\nTabIndex=2\n", 0), 0u) << text;
  EXPECT_NE(text.find("BackColor=0xFFFFFF\n"), std::string::npos);
  EXPECT_NE(text.find("TextColor=0x80000008\n"), std::string::npos);
  EXPECT_NE(text.find("ExtractionPath=\"/out dir/ \"\n"), std::string::npos);

  TSettings in;
  LoadSettings(in, path, 1920, 1080);
  EXPECT_EQ(in.TabIndex, 2);
  EXPECT_EQ(in.BackColor, out.BackColor);
  EXPECT_FALSE(in.AddWaveHeader);
  EXPECT_FALSE(in.MP3FrameVerification);
  EXPECT_EQ(in.SoundApp, out.SoundApp);
  EXPECT_TRUE(in.AllowOneInstanceOnly);
  EXPECT_EQ(in.SortMethodSamples, -5);
  EXPECT_FALSE(in.LogVisible);
  EXPECT_EQ(in.LogHeight, 300);
  EXPECT_FALSE(in.LogFontMissing);
  EXPECT_EQ(in.LogFont, out.LogFont);
  EXPECT_EQ(in.LastBrowsePath, out.LastBrowsePath);
  EXPECT_EQ(in.ExtractionPath, out.ExtractionPath);
  EXPECT_EQ(in.Width, 800);
  EXPECT_EQ(in.Height, 600);
  EXPECT_EQ(in.Left, -4);
  EXPECT_EQ(in.Top, 7);
  EXPECT_EQ(in.ColumnWidths, out.ColumnWidths);
}

TEST(Settings, NonNormalStateKeepsStoredGeometry) {
  ScratchDir dir;
  const std::string path = dir.File("Harvane.ini");
  WriteText(path, "[Window]\nWidth=900\nHeight=500\nLeft=10\nTop=20\n");
  TSettings maximised;
  maximised.State = 2;
  maximised.Width = 1920;
  ASSERT_TRUE(SaveSettings(maximised, path));
  TSettings in;
  LoadSettings(in, path, 1920, 1080);
  EXPECT_EQ(in.State, 2);
  EXPECT_EQ(in.Width, 900);
  EXPECT_EQ(in.Height, 500);
  EXPECT_EQ(in.Left, 10);
  EXPECT_EQ(in.Top, 20);
  // A still missing log font stays missing, so the system font keeps being used.
  EXPECT_EQ(ReadText(path).find("LogFont"), std::string::npos);
}

TEST(Settings, FileLocationAndLegacyName) {
  ScratchDir dir;
  const std::string program = dir.Path() + "/";
  // A writable program folder holds the settings, also before any file exists.
  EXPECT_EQ(SettingsReadPath(program), program + "Harvane.ini");
  EXPECT_EQ(SettingsWritePath(program), program + "Harvane.ini");

  WriteText(dir.File("config.ini"), "[General]\nTabIndex=1\n");
  EXPECT_EQ(SettingsReadPath(program), program + "config.ini");
  EXPECT_EQ(SettingsWritePath(program), program + "Harvane.ini");

  TSettings s;
  LoadSettings(s, SettingsReadPath(program), 1920, 1080);
  EXPECT_EQ(s.TabIndex, 1);
  ASSERT_TRUE(SaveSettings(s, SettingsWritePath(program)));
  EXPECT_EQ(SettingsReadPath(program), program + "Harvane.ini");  // the saved file wins now
}

TEST(Settings, UnwritableProgramFolderUsesConfigHome) {
  ScratchDir dir;
  const std::string config = dir.File("xdg");
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  // A folder that cannot be written even by the superuser: under a file.
  WriteBytes(dir.File("notafolder"), {0});
  const std::string program = dir.File("notafolder") + "/bin/";
  EXPECT_EQ(SettingsFolder(program), config + "/Harvane/");
  EXPECT_EQ(SettingsWritePath(program), config + "/Harvane/Harvane.ini");
  TSettings s;
  s.TabIndex = 3;
  EXPECT_TRUE(SaveSettings(s, SettingsWritePath(program)));  // creates the folder
  TSettings in;
  LoadSettings(in, SettingsReadPath(program), 0, 0);
  EXPECT_EQ(in.TabIndex, 3);
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// Keys of encrypted banks: Key1, Key2, ... up to the first one missing, kept as typed (the
// ini trims the value; \x20 keeps a leading space); saving leaves the section as it was.
TEST(Settings, KeysSection) {
  EXPECT_EQ(Load("[Keys]\nKey1=DFm3t\nKey2=\\x20spaced key\\x00\nKey4=after a gap\n").Keys,
            KeysOf({"DFm3t", "\\x20spaced key\\x00"}));
  EXPECT_TRUE(Load("[General]\nKey1=not here\n").Keys.empty());

  ScratchDir dir;
  const std::string path = dir.File("Harvane.ini");
  WriteText(path, "[Keys]\nKey1=DFm3t\n");
  TSettings s;
  LoadSettings(s, path, 1920, 1080);
  s.Keys.push_back(KeyFromText("not agreed to"));
  ASSERT_TRUE(SaveSettings(s, path));
  TSettings again;
  LoadSettings(again, path, 1920, 1080);
  EXPECT_EQ(again.Keys, KeysOf({"DFm3t"}));
}

// Remembering keys: a key already known (as typed, as bytes, or in its other variant) and an
// empty one are refused; the new ones go under the next free numbers, around a key past a gap
// and never twice, written so that they read back as the same bytes; the rest of the file stays.
TEST(Settings, RememberedKeysGoUnderTheNextFreeNumbers) {
  ScratchDir dir;
  const std::string path = dir.File("Harvane.ini");
  WriteText(path, "; bank keys\n[Keys]\nKey1=DFm3t\nKey2=other\nKey4=past the gap\n"
                  "[General]\nPlayLooped=1\n");
  TSettings s;
  LoadSettings(s, path, 1920, 1080);
  EXPECT_TRUE(s.PlayLooped);
  const TBankKey known = KeyFromText("DFm3t");
  std::string alternative;
  for (uint8_t b : StandardKey(known, TKeyVariant::Alternative))
    alternative += Format("\\x%.2X", static_cast<unsigned>(b));
  for (const std::string& same : {std::string("DFm3t"), std::string("\\x44Fm3t"), alternative,
                                  std::string()})
    EXPECT_FALSE(RememberKey(s, same)) << same;
  EXPECT_TRUE(RememberKey(s, " spaced\\x00 "));
  EXPECT_TRUE(RememberKey(s, "past the gap"));  // not read, but in the file
  EXPECT_TRUE(RememberKey(s, "third"));
  EXPECT_FALSE(RememberKey(s, "third"));
  EXPECT_EQ(s.RememberedKeys.size(), 3u);

  ASSERT_TRUE(SaveRememberedKeys(s, path));
  const std::string saved = ReadText(path);
  EXPECT_EQ(saved.find("; bank keys\n[Keys]\nKey1=DFm3t\nKey2=other\n"), 0u) << saved;
  EXPECT_NE(saved.find("Key3=\\x20spaced\\x00\\x20\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Key5=third\n"), std::string::npos) << saved;
  TSettings again;
  LoadSettings(again, path, 1920, 1080);
  EXPECT_EQ(again.Keys, KeysOf({"DFm3t", "other", "\\x20spaced\\x00\\x20", "past the gap",
                                 "third"}));
  EXPECT_EQ(again.Keys[2], KeyFromText(" spaced\\x00 "));
  EXPECT_TRUE(again.RememberedKeys.empty());

  // Saving every setting once more adds nothing: the file already holds them.
  s.PlayLooped = false;
  ASSERT_TRUE(SaveSettings(s, path));
  LoadSettings(again, path, 1920, 1080);
  EXPECT_EQ(again.Keys.size(), 5u);
  EXPECT_FALSE(again.PlayLooped);
}

// The saved window is never larger than the screen (60000 x 60000 would take gigabytes), a size
// of nothing is the default, and at least 64 pixels of it stay on the screen each way.
TEST(Settings, WindowGeometryIsKeptToTheScreen) {
  struct TCase {
    const char* Window;
    int32_t Width, Height, Left, Top;
  };
  const TCase cases[] = {
      {"Width=60000\nHeight=60000\n", 1920, 1080, 0, 0},
      {"Width=-5\nHeight=0\n", 1280, 720, 320, 180},
      {"Width=800\nHeight=600\nLeft=50000\nTop=-50000\n", 800, 600, 1920 - 64, 64 - 600},
      {"Width=800\nHeight=600\nLeft=-4\nTop=7\n", 800, 600, -4, 7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Window);
    const TSettings s = Load(std::string("[Window]\n") + c.Window);
    EXPECT_EQ(s.Width, c.Width);
    EXPECT_EQ(s.Height, c.Height);
    EXPECT_EQ(s.Left, c.Left);
    EXPECT_EQ(s.Top, c.Top);
  }
  // Without a screen (a console run) the values are taken as they are.
  EXPECT_EQ(Load("[Window]\nWidth=60000\n", 0, 0).Width, 60000);
}

// The private folder that an empty ExtractionPath stands for is not saved, also when
// $XDG_RUNTIME_DIR is unset (the folder then lies in the temporary folder); a folder the user
// chose is. A path that names the private folder (saved so by an earlier version) is taken as
// that folder again, which is checked before each use.
TEST(Settings, ThePrivateExtractionFolderIsNeverSaved) {
  ScratchDir dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string savedRuntime = runtime != nullptr ? runtime : "";
  const char* tmp = std::getenv("TMPDIR");
  const std::string savedTmp = tmp != nullptr ? tmp : "";
  unsetenv("XDG_RUNTIME_DIR");
  setenv("TMPDIR", dir.Path().c_str(), 1);
  const std::string ini = dir.File("Harvane.ini");
  const std::string privateFolder =
      dir.Path() + "/Harvane-" + std::to_string(static_cast<unsigned>(getuid())) + "/";

  THarvaneApp app;
  LoadSettings(app.Settings, ini, 0, 0);
  CompleteExtractionPath(app.Settings);
  EXPECT_EQ(app.Settings.ExtractionPath, privateFolder);
  EXPECT_EQ(app.Settings.PrivateExtractionPath, privateFolder);
  ASSERT_TRUE(SaveSettings(app.Settings, ini));
  EXPECT_NE(ReadText(ini).find("ExtractionPath=\n"), std::string::npos) << ReadText(ini);

  // Saved by an earlier version: still the private folder, refused while it is not private.
  WriteText(ini, "[General]\nExtractionPath=" + privateFolder + "\n");
  THarvaneApp again;
  LoadSettings(again.Settings, ini, 0, 0);
  CompleteExtractionPath(again.Settings);
  EXPECT_EQ(again.Settings.PrivateExtractionPath, privateFolder);
  std::filesystem::create_directory(privateFolder);
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_read |
                                                  std::filesystem::perms::group_exec);
  // Refused before anything is looked up in the (empty) bank, with a line.
  const auto refused = [&] {
    const size_t before = again.Logs.Logs[logExtraction].size();
    ExtractSampleToFolder(again, again.Settings, again.Logs, 0, std::string());
    return again.Logs.Logs[logExtraction].size() > before;
  };
  EXPECT_TRUE(refused());
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);
  EXPECT_FALSE(refused());

  // A folder the user chose is saved as it is.
  again.Settings.ExtractionPath = dir.File("mine") + "/";
  ASSERT_TRUE(SaveSettings(again.Settings, ini));
  EXPECT_NE(ReadText(ini).find("ExtractionPath=" + dir.File("mine") + "/\n"), std::string::npos);

  if (runtime != nullptr) setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
  if (tmp != nullptr) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
}

// The settings file can name the player program the window runs: one in a program folder that
// another user owns or may write into (without a sticky bit), or one that another user owns or
// may write, is passed over for $XDG_CONFIG_HOME/Harvane, with one line in the "Sound Bank" log.
TEST(Settings, ProgramFolderOthersMayWriteHoldsNoSettings) {
  struct TCase {
    const char* Name;
    mode_t FolderMode;
    mode_t FileMode;
    uid_t FileOwner;  // 0: this user's
    const char* Refusal;  // empty: the program folder's file is read
  };
  const TCase cases[] = {
      {"private", 0755, 0644, 0, ""},
      {"sticky, own file", 01777, 0644, 0, ""},
      {"world-writable folder", 0777, 0644, 0, "other users may write into the folder"},
      {"group-writable folder", 0775, 0644, 0, "other users may write into the folder"},
      {"group-writable file", 0755, 0664, 0, "other users may write into Harvane.ini"},
      {"sticky, another user's file", 01777, 0644, 4242, "Harvane.ini belongs to another user"},
  };
  const char* old = std::getenv("XDG_CONFIG_HOME");
  const std::string saved = old ? old : "";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    const std::string config = dir.File("xdg");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string program = dir.File("bin") + "/";
    std::filesystem::create_directory(program);
    WriteText(program + "Harvane.ini", "[General]\nSoundApp=/planted/player\n");
    ASSERT_EQ(chmod((program + "Harvane.ini").c_str(), c.FileMode), 0);
    if (c.FileOwner != 0 && chown((program + "Harvane.ini").c_str(), c.FileOwner, getgid()) != 0)
      GTEST_SKIP() << "changing a file's owner needs the superuser";
    ASSERT_EQ(chmod(program.c_str(), c.FolderMode), 0);
    const bool trusted = std::string(c.Refusal).empty();

    EXPECT_EQ(PassedOverSettingsFolder(program), c.Refusal);
    const std::string expected = trusted ? program : config + "/Harvane/";
    EXPECT_EQ(SettingsReadPath(program), expected + "Harvane.ini");
    EXPECT_EQ(SettingsWritePath(program), expected + "Harvane.ini");

    THarvaneApp app;
    app.ProgramDir = program;
    LoadSettings(app.Settings, SettingsReadPath(program), 0, 0);
    ReportSettingsFile(app.Logs, app.Settings, app.ProgramDir, SettingsReadPath(program));
    EXPECT_EQ(app.Settings.SoundApp, trusted ? "/planted/player" : "");
    const std::vector<TLogEntry>& lines = app.Logs.Lines(logSoundBank);
    if (trusted) {
      EXPECT_TRUE(lines.empty());
    } else {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].Text, "The program folder  @  " + program + "  holds no settings (" +
                                   c.Refusal + "): they are read from  @  " + config +
                                   "/Harvane/Harvane.ini");
    }
  }
  if (old) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}

// A new file holds every key, in the documented order and encodings; reading it back and saving
// it to a new file gives the same bytes.
TEST(Settings, FullFileIsWrittenInOrderAndReadsBackAlike) {
  ScratchDir dir;
  TSettings s;
  s.TabIndex = 1;
  s.BackColor = 0xFF;
  s.SoundApp = " /usr/bin/play ";
  s.LogFontMissing = false;
  s.LogFont = "\"Tahoma\" 8 b";
  s.LastBrowsePath = "/banks";
  s.ExtractionPath = "/out/";
  s.DecodeToWav = true;
  s.Width = 800;
  s.Height = 600;
  s.Left = -4;
  s.Top = 7;
  s.ColumnWidths[22] = 99;
  ASSERT_TRUE(RememberKey(s, "DFm3t"));
  const std::string first = dir.File("first.ini");
  ASSERT_TRUE(SaveSettings(s, first));
  std::string columns;
  for (int column = 0; column < kSampleColumnCount; ++column)
    columns += std::to_string(column) + "=" +
               std::to_string(column == 22 ? 99 : kBuiltInColumnWidths[column]) + "\n";
  EXPECT_EQ(ReadText(first),
            "[General]\nTabIndex=1\nBackColor=0xFF\nTextColor=0x80000008\nAddWaveHeader=1\n"
            "AddFileExtension=1\nMP3FrameVerification=1\nUsePlayerApp=1\nVerboseMode=1\n"
            "SoundApp=\" /usr/bin/play \"\nAllowOneInstanceOnly=0\nSortMethodSamples=2\n"
            "SortMethodBrowse=1\nLogVisible=1\nLogHeight=210\nLogFont=\"Tahoma\" 8 b\n"
            "LastBrowsePath=/banks\nExtractionPath=/out/\nDecodeToWav=1\nRebuildOgg=1\n"
            "PlayLooped=0\nFolderPerBank=0\n"
            "\n[Window]\nState=0\nWidth=800\nHeight=600\nLeft=-4\nTop=7\n"
            "\n[ColumnWidths]\n" +
                columns + "\n[Keys]\nKey1=DFm3t\n");

  TSettings again;
  LoadSettings(again, first, 1920, 1080);
  const std::string second = dir.File("second.ini");
  ASSERT_TRUE(SaveSettings(again, second));
  // Keys read are not written again: only the remembered ones are added.
  EXPECT_EQ(ReadText(second), ReadText(first).substr(0, ReadText(first).find("\n[Keys]")));
}
