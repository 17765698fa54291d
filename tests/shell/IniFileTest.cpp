// Ini access: lenient integers, private-profile reading rules, in-place writes, atomic replace.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/IniFile.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

// Writes the text byte for byte, so tests decide on "\n" or "\r\n" themselves.
void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, Bytes(text.begin(), text.end()));
}

std::string ReadText(const std::string& path) {
  const Bytes bytes = ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(ParseIniInt, LenientForms) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  };
  // Hex input may fill all 32 bits and wraps to a negative number: 0xFFFFFFFF gives -1, while
  // 0x100000000 needs a 33rd bit and is rejected. Decimal input must fit the signed range, so
  // 2147483648 is rejected as well.
  const Case cases[] = {
      {"42", true, 42},
      {"  42", true, 42},
      {"+7", true, 7},
      {"-2", true, -2},
      {"$FF", true, 255},
      {"xff", true, 255},
      {"X10", true, 16},
      {"0x80000005", true, static_cast<int32_t>(0x80000005u)},
      {"0XFFFFFFFF", true, -1},
      {"-$10", true, -16},
      {"-2147483643", true, -2147483643},
      {"-2147483648", true, INT32_MIN},
      {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0},
      {"0x100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"0x", false, 0},
      {"12a", false, 0},
      {"1 2", false, 0},
      {"yes", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects 12345, so a success that leaves the output unset is caught. After a failure
    // the value is not checked.
    int32_t value = 12345;
    EXPECT_EQ(ParseIniInt(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(IniFile, ReadingRules) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path,
            "; comment=1\n"
            "[General]\n"
            "  Name =  spaced value  \n"
            "Quoted=\"  padded  \"\n"
            "Single='x'\n"
            "Inner=\"a\" and \"b\"\n"
            "Empty=\n"
            "Hex=$1F\n"
            "Long=000000000000042xyz\n"
            "Flag1=TRUE\n"
            "Flag2=yes\n"
            "Flag3=1\n"
            "Bad=12x\n"
            "Leading=   -5\n"
            "[ window ]\n"
            "Width=800\r\n"
            "[General]\n"
            "Name=second section is not read\n");
  TIniFile ini(path);
  // Section and key names match without regard to case, blanks around the value are dropped, and
  // the second [General] is ignored.
  EXPECT_EQ(ini.ReadText("general", "NAME", "d"), "spaced value");
  // Quotes protect the blanks inside them from that trimming.
  EXPECT_EQ(ini.ReadText("General", "Quoted", "d"), "  padded  ");
  EXPECT_EQ(ini.ReadText("General", "Single", "d"), "x");
  EXPECT_EQ(ini.ReadText("General", "Inner", "d"), "a\" and \"b");  // one pair removed
  // A key that is present but empty gives an empty text; the default is only for a missing key or
  // section.
  EXPECT_EQ(ini.ReadText("General", "Empty", "d"), "");
  EXPECT_EQ(ini.ReadText("General", "Missing", "d"), "d");
  EXPECT_EQ(ini.ReadText("Missing", "Name", "d"), "d");
  // An empty section or key name gives an empty text and not the default, whereas ReadInt below
  // falls back to its default.
  EXPECT_EQ(ini.ReadText("", "Name", "d"), "");
  EXPECT_EQ(ini.ReadText("General", "", "d"), "");

  EXPECT_EQ(ini.ReadInt("General", "Hex", 0), 31);
  // The cut falls right after 42, so "xyz" is never seen. "12x" is short enough to be seen whole
  // and fails.
  EXPECT_EQ(ini.ReadInt("General", "Long", 9), 42);  // first 15 characters
  EXPECT_EQ(ini.ReadInt("General", "Bad", 9), 9);
  EXPECT_EQ(ini.ReadInt("General", "Empty", 9), 9);
  EXPECT_EQ(ini.ReadInt("General", "Leading", 9), -5);
  // Blanks inside the brackets of "[ window ]" do not count, and the carriage return is not part
  // of 800.
  EXPECT_EQ(ini.ReadInt("Window", "width", 0), 800);
  EXPECT_EQ(ini.ReadInt("", "Hex", 9), 9);

  EXPECT_TRUE(ini.ReadFlag("General", "Flag1", false));
  // A present value that is not a true form reads as false even with a default of true; only an
  // empty or missing one takes the default.
  EXPECT_FALSE(ini.ReadFlag("General", "Flag2", true));
  EXPECT_TRUE(ini.ReadFlag("General", "Flag3", false));
  EXPECT_TRUE(ini.ReadFlag("General", "Empty", true));
  EXPECT_TRUE(ini.ReadFlag("General", "Missing", true));
  EXPECT_FALSE(ini.ReadFlag("General", "Missing", false));
}

TEST(IniFile, LongTextIsCut) {
  ScratchDir dir;
  WriteText(dir.File("t.ini"), "[S]\nK=" + std::string(600, 'a') + "\n");
  TIniFile ini(dir.File("t.ini"));
  // An overlong value is shortened and still returned, not replaced by the default.
  EXPECT_EQ(ini.ReadText("S", "K", ""), std::string(511, 'a'));
}

TEST(IniFile, WritesInPlaceAndKeepsEverythingElse) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path,
            "; settings\n"
            "[General]\n"
            "TabIndex=1\n"
            "# keep me\n"
            "Other = x\n"
            "\n"
            "[Extra]\n"
            "Mine=kept\n");
  {
    TIniFile ini(path);
    // The key is found without regard to case, and the line keeps the file's own spelling,
    // "TabIndex".
    EXPECT_TRUE(ini.WriteInt("general", "TABINDEX", 3));
    // A new key goes after the last filled line of its section, before the empty line that sets
    // off the next section.
    EXPECT_TRUE(ini.WriteText("General", "NewKey", "v"));
    // A section that does not exist yet is added at the end, after an empty line.
    EXPECT_TRUE(ini.WriteInt("Window", "State", 2));
    EXPECT_FALSE(ini.WriteText("", "K", "v"));
    EXPECT_FALSE(ini.WriteText("S", "", "v"));
    // A line break would split the value, and its second half would be read back as a line of its
    // own.
    EXPECT_FALSE(ini.WriteText("S", "K", "two\nlines"));
    // The file changes only on Flush or destruction.
    EXPECT_EQ(ReadText(path).find("TabIndex=3"), std::string::npos);
  }
  EXPECT_EQ(ReadText(path),
            "; settings\n"
            "[General]\n"
            "TabIndex=3\n"
            "# keep me\n"
            "Other = x\n"
            "NewKey=v\n"
            "\n"
            "[Extra]\n"
            "Mine=kept\n"
            "\n"
            "[Window]\n"
            "State=2\n");
}

TEST(IniFile, KeepsCrLfLineEnds) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path, "[General]\r\nA=1\r\n");
  {
    TIniFile ini(path);
    ini.WriteInt("General", "A", 2);
    // The new line must take over the "\r\n" the file already uses, or the file would end up with
    // mixed line ends.
    ini.WriteInt("General", "B", 3);
  }
  EXPECT_EQ(ReadText(path), "[General]\r\nA=2\r\nB=3\r\n");
}

TEST(IniFile, ValuesReadBackUnchanged) {
  // Each value would be changed by plain writing and the reading rules if it has outer blanks or a
  // matching pair of quotes, so the writer has to protect these. The unmatched quotes and the "="
  // and ";" cases must come through as well.
  const std::string values[] = {"plain",       " lead",  "trail ", "\ttab", "\"quoted\"",
                                "'single'",    "\"",     "'",      "",      "a \"b\" c",
                                "\"mixed'",    "x=y=z",  "; not a comment"};
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  {
    TIniFile ini(path);
    for (size_t i = 0; i < std::size(values); ++i)
      ini.WriteText("S", "K" + std::to_string(i), values[i]);
  }
  // A second object reads the file from disk, so the check covers the written form and not lines
  // still held in memory.
  TIniFile ini(path);
  for (size_t i = 0; i < std::size(values); ++i)
    EXPECT_EQ(ini.ReadText("S", "K" + std::to_string(i), "?"), values[i]) << values[i];
}

TEST(IniFile, IntegerAndFlagEncodings) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  {
    TIniFile ini(path);
    ini.WriteInt("S", "Dec", -12);
    // The hex form shows the 32 bits as unsigned, so this negative number is written as
    // 0x80000005, which ParseIniInt turns back into the same value. Smaller numbers get no leading
    // zeros.
    ini.WriteInt("S", "Color", static_cast<int32_t>(0x80000005u), true);
    ini.WriteInt("S", "White", 0xFFFFFF, true);
    ini.WriteInt("S", "Small", 0xF, true);
    ini.WriteFlag("S", "On", true);
    ini.WriteFlag("S", "Off", false);
  }
  EXPECT_EQ(ReadText(path),
            "[S]\nDec=-12\nColor=0x80000005\nWhite=0xFFFFFF\nSmall=0xF\nOn=1\nOff=0\n");
}

TEST(IniFile, AtomicReplaceLeavesNoTemporaryAndKeepsMode) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  WriteText(path, "[S]\nA=1\n");
  // An atomic replace puts a new file in place of the old one, so the old mode has to be carried
  // over; 0640 differs from the usual 0644 and shows whether it was.
  chmod(path.c_str(), 0640);
  // Holds the permission bits, not an inode number.
  const auto inodeBefore = std::filesystem::status(path).permissions();
  {
    TIniFile ini(path);
    ini.WriteInt("S", "A", 2);
    EXPECT_TRUE(ini.Flush());
    // With no pending change Flush reports success, so false always means that a write did not
    // happen.
    EXPECT_TRUE(ini.Flush());  // nothing pending
  }
  EXPECT_EQ(std::filesystem::status(path).permissions(), inodeBefore);
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path()))
    ++files;
  // A temporary file left behind would make this 2.
  EXPECT_EQ(files, 1);
  EXPECT_EQ(ReadText(path), "[S]\nA=2\n");
}

TEST(IniFile, NothingWrittenWithoutChangesAndFailedWriteReported) {
  ScratchDir dir;
  {
    TIniFile ini(dir.File("untouched.ini"));
    // Reading from a file that does not exist gives the default and must not create the file.
    EXPECT_EQ(ini.ReadInt("S", "A", 4), 4);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("untouched.ini")));

  // The parent folder is missing and is not created, so the write has to fail and be reported.
  TIniFile ini(dir.File("missing-folder/t.ini"));
  ini.WriteInt("S", "A", 1);
  EXPECT_FALSE(ini.Flush());
}

TEST(IniFile, LinkedFileStaysALink) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.File("real"));
  WriteText(dir.File("real/t.ini"), "[S]\nA=1\n");
  std::filesystem::create_symlink(dir.File("real/t.ini"), dir.File("link.ini"));
  {
    TIniFile ini(dir.File("link.ini"));
    // Replacing the path itself would turn the link into a plain file and leave the real one at
    // A=1, so the write has to go to the link's target.
    ini.WriteInt("S", "A", 2);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
  EXPECT_EQ(ReadText(dir.File("real/t.ini")), "[S]\nA=2\n");
}

// In a folder another user controls (theirs, or open to others' writing), or through a link
// another user made, the settings file is not written: a link planted there would take the
// write to any file. The file a link leads to is also left alone when its own folder is such a
// folder.
TEST(IniFile, NotWrittenInAFolderAnotherUserControls) {
  ScratchDir dir;
  const std::string victim = dir.File("victim");
  WriteText(victim, "keep\n");
  struct TCase {
    const char* Name;
    std::string Folder;
    bool Link;
  };
  // "foreign" tests a plain file in another user's folder. In the other cases t.ini is a link to
  // victim, so a write that followed it would change the text "keep".
  const std::vector<TCase> cases = {{"foreign", dir.File("foreign"), false},
                                    {"open", dir.File("open"), true},
                                    {"foreign link", dir.File("theirs"), true},
                                    {"shared", dir.File("shared"), true}};
  for (const TCase& c : cases) {
    std::filesystem::create_directory(c.Folder);
    const std::string path = c.Folder + "/t.ini";
    if (c.Link) std::filesystem::create_symlink(victim, path);
    else WriteText(path, "[S]\nA=1\n");
    // Name is a char pointer; as std::string the comparisons below look at the text and not at the
    // address.
    const std::string name = c.Name;
    if (name == "open" || name == "shared") chmod(c.Folder.c_str(), name == "open" ? 0777 : 01777);
    // lchown changes the owner of the link itself; chown would follow it and give victim away. The
    // sticky folder stays this user's, so the foreign link is what must cause the refusal.
    if (name == "shared" && lchown(path.c_str(), 65534, 65534) != 0) continue;  // not the superuser
    if ((name == "foreign" || name == "foreign link") &&
        chown(c.Folder.c_str(), 65534, 65534) != 0)
      continue;
    TIniFile ini(path);
    ini.WriteInt("S", "A", 2);
    EXPECT_FALSE(ini.Flush()) << c.Name;
    // Checked in each case that runs, so damage from an earlier one cannot go unnoticed.
    EXPECT_EQ(ReadText(victim), "keep\n") << c.Name;
    if (!c.Link) {
      EXPECT_EQ(ReadText(path), "[S]\nA=1\n");
    }
  }
  // A link of this user's own to a file in a folder of another user: that file stays too.
  const std::string elsewhere = dir.File("elsewhere");
  std::filesystem::create_directory(elsewhere);
  WriteText(elsewhere + "/t.ini", "keep\n");
  // The link and its folder belong to this user, so only a look at the target's folder can lead to
  // the refusal.
  std::filesystem::create_symlink(elsewhere + "/t.ini", dir.File("mine.ini"));
  if (chown(elsewhere.c_str(), 65534, 65534) == 0) {
    TIniFile ini(dir.File("mine.ini"));
    ini.WriteInt("S", "A", 2);
    EXPECT_FALSE(ini.Flush());
    EXPECT_EQ(ReadText(elsewhere + "/t.ini"), "keep\n");
  }
}

// Lines added to a section move the ones after it: later writes and reads still find each key
// on its own line, whatever was inserted before it.
TEST(IniFile, KeysStayFoundAsLinesAreInserted) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  // "[a]" is a second section A, as names ignore case, so "shadowed" must not be found through A.
  WriteText(path, "[A]\na=1\n\n[B]\nb=2\n[a]\nshadowed=3\n[C]\nc=4\n");
  {
    TIniFile ini(path);
    // Moves [B], [a] and [C] down by one line. The next insert moves [C] again, and a3 moves all
    // three once more before "c" and "b" are looked up.
    EXPECT_TRUE(ini.WriteText("A", "a2", "x"));
    EXPECT_TRUE(ini.WriteText("B", "b2", "y"));
    EXPECT_TRUE(ini.WriteText("A", "a3", "z"));
    EXPECT_TRUE(ini.WriteText("C", "c", "5"));
    EXPECT_TRUE(ini.WriteText("B", "b", "6"));
    EXPECT_TRUE(ini.WriteText("D", "d", "7"));
    EXPECT_TRUE(ini.WriteText("D", "d2", "8"));
    // Pending writes are visible to reads on the same object before anything reaches the disk.
    EXPECT_EQ(ini.ReadText("a", "A3", "-"), "z");
    EXPECT_EQ(ini.ReadText("A", "shadowed", "-"), "-");  // only the first [A] counts
    EXPECT_EQ(ini.ReadText("c", "C", "-"), "5");
  }
  EXPECT_EQ(ReadText(path),
            "[A]\na=1\na2=x\na3=z\n\n[B]\nb=6\nb2=y\n[a]\nshadowed=3\n[C]\nc=5\n\n[D]\nd=7\nd2=8\n");
}

// Only the first MiB of a larger file is read (whole lines), and such a file is never written:
// saving it would lose the rest.
TEST(IniFile, ReadsAtMostOneMebibyteAndKeepsALargerFile) {
  ScratchDir dir;
  const std::string path = dir.File("t.ini");
  // The filler lines are 27 bytes long, so the loop stops between 100 and 74 bytes short of the
  // limit. That leaves 67 to 93 dashes for the next line, and the unsigned subtraction cannot
  // wrap.
  std::string text = "[General]\nFirst=1\n";
  while (text.size() < kMaxIniBytes - 100) text += "; filler line of a comment\n";
  // A line that starts 5 bytes before the end of the first MiB.
  text += ";" + std::string(kMaxIniBytes - 5 - text.size() - 2, '-') + "\n";
  // The text is now exactly kMaxIniBytes - 5 long, the 2 being the ";" and the line end. Only
  // "Strad" falls inside the limit, so the key must be dropped and not read in part.
  text += "Straddling=2\nLast=3\n";
  for (int i = 0; i < 100000; ++i) text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  WriteText(path, text);
  {
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadText("General", "First", "-"), "1");
    EXPECT_EQ(ini.ReadText("General", "Straddling", "-"), "-");
    EXPECT_EQ(ini.ReadText("General", "Key99999", "-"), "-");
    EXPECT_TRUE(ini.Cut());
    // The change is accepted in memory; it is Flush that refuses to write a file that was cut.
    EXPECT_TRUE(ini.WriteText("General", "First", "changed"));
    EXPECT_FALSE(ini.Flush());
  }
  // Compared after the object is gone, so the write on destruction must have been refused too.
  EXPECT_EQ(ReadText(path), text);
  WriteText(path, "[General]\nFirst=1\n");
  EXPECT_FALSE(TIniFile(path).Cut());
}
