// A real Studio project read from its folder: every event, snapshot and link of the reference
// listing beside it, found from any of its banks.
#include "reader/StudioProjectFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "reader/BankReader.h"
#include "tests/support/BankWriter.h"
#include "tests/support/ScratchDir.h"

namespace {

const std::filesystem::path kProject =
    std::filesystem::path(HARVANE_CORPUS) / "fmod-gdextension";

// Event headers with their "->" lines, and the lines of sub-sounds no event reaches.
struct TListing {
  std::map<std::string, std::set<std::string>> Events;
  std::set<std::string> Unreached;
  bool operator==(const TListing&) const = default;
};

TListing ReadExpected() {
  TListing listing;
  std::ifstream in(kProject / "expected-events.txt");
  std::string line;
  std::string event;
  bool unreached = false;
  while (std::getline(in, line)) {
    if (line.rfind("## SUB-SOUNDS", 0) == 0) unreached = true;
    if (line.empty() || line[0] == '#') continue;
    if (unreached) {
      listing.Unreached.insert(line);
    } else if (line.rfind("    -> ", 0) == 0) {
      listing.Events[event].insert(line);
    } else {
      event = line;
      listing.Events[event];
    }
  }
  return listing;
}

// The sub-sound names of each bank's first FSB, read by the bank reader.
std::map<std::string, std::vector<std::string>> SubsoundNames(const TStudioProject& project) {
  std::map<std::string, std::vector<std::string>> names;
  for (const TStudioProjectBank& bank : project.Banks) {
    TBankReader reader;
    auto& list = names[bank.FileName];
    if (!reader.OpenFile((kProject / bank.FileName).string()) || !reader.Load()) continue;
    for (const auto& sample : reader.Samples()) list.push_back(sample.NameText());
  }
  return names;
}

TListing Render(const TStudioProject& project) {
  const auto names = SubsoundNames(project);
  auto soundLine = [&](const TStudioSoundKey& key) {
    const std::string& bank = project.Banks[key.Bank].FileName;
    const auto& list = names.at(bank);
    const std::string name = key.Subsound < list.size() ? list[key.Subsound] : "?";
    return bank + " #" + std::to_string(key.Fsb) + ":" + std::to_string(key.Subsound) + " \"" +
           name + "\"";
  };
  TListing listing;
  for (const TStudioProjectEvent& event : project.Events) {
    std::string head = event.Path + " " + event.Id.Text() + " [" +
                       project.Banks[event.Bank].FileName + "]";
    if (event.Snapshot) head += " (snapshot body)";
    auto& lines = listing.Events[head];
    for (const TStudioSoundKey& key : event.Sounds) lines.insert("    -> " + soundLine(key));
  }
  for (uint32_t b = 0; b < project.Banks.size(); ++b) {
    const auto& list = names.at(project.Banks[b].FileName);
    for (uint32_t s = 0; s < list.size(); ++s) {
      const TStudioSoundKey key{b, 0, s};
      const TStudioSoundUse* use = project.SoundUse(key);
      if (use == nullptr || use->Events.empty()) listing.Unreached.insert(soundLine(key));
    }
  }
  return listing;
}

}  // namespace

TEST(StudioProject, CorpusProjectGivesTheReferenceEventsAndLinks) {
  if (!std::filesystem::exists(kProject / "expected-events.txt")) GTEST_SKIP() << "no corpus";
  const TListing expected = ReadExpected();
  ASSERT_EQ(expected.Events.size(), 7u);
  // Found from any of its banks: the same project.
  for (const char* start : {"Vehicles.bank", "Master.strings.bank"}) {
    const TStudioProject project = LoadStudioProject((kProject / start).string());
    EXPECT_TRUE(project.Problems.empty()) << project.Problems.front();
    ASSERT_EQ(project.Banks.size(), 4u);
    const TListing got = Render(project);
    EXPECT_EQ(got.Events, expected.Events) << start;
    EXPECT_EQ(got.Unreached, expected.Unreached) << start;
    // The dialogue bank is an audio table: its sounds are marked so, and no event plays them.
    const int32_t dialogue = project.BankIndex("Dialogue_EN.bank");
    ASSERT_GE(dialogue, 0);
    for (uint32_t s = 0; s < 3; ++s) {
      const TStudioSoundUse* use = project.SoundUse({static_cast<uint32_t>(dialogue), 0, s});
      ASSERT_NE(use, nullptr);
      EXPECT_TRUE(use->AudioTable);
    }
  }
}

TEST(StudioProject, CorpusProjectNamesBusesAndParameters) {
  if (!std::filesystem::exists(kProject / "Master.bank")) GTEST_SKIP() << "no corpus";
  const TStudioProject project = LoadStudioProject((kProject / "Master.bank").string());
  std::set<std::string> buses;
  for (const TStudioProjectObject& object : project.Objects)
    if (object.Kind == TStudioObjectKind::Bus) buses.insert(object.Path);
  EXPECT_TRUE(buses.contains("bus:/")) << buses.size();
  for (const std::string& bus : buses) EXPECT_EQ(bus.rfind("bus:/", 0), 0u) << bus;
}

// The audio of a bank built as several files: the ".assets.bank" beside any of its parts, else
// (when asked) the ".streams.bank"; never the bank itself, nor anything but a regular file.
TEST(StudioProject, SoundFileBesideABankOfSeveralFiles) {
  using P = TStudioSoundParts;
  struct Case {
    std::vector<std::string> Files;  // in the folder; a name ending in "/" is a folder
    std::string Bank;
    P Parts;
    std::string Found;  // empty: none
  };
  const std::vector<Case> cases = {
      {{"Music.bank", "Music.assets.bank"}, "Music.bank", P::Assets, "Music.assets.bank"},
      {{"Music.streams.bank", "Music.assets.bank"}, "Music.streams.bank", P::Assets,
       "Music.assets.bank"},
      {{"Music.bank", "Music.streams.bank"}, "Music.bank", P::Assets, ""},
      {{"Music.bank", "Music.streams.bank"}, "Music.bank", P::AssetsOrStreams,
       "Music.streams.bank"},
      {{"Music.bank", "Music.assets.bank", "Music.streams.bank"}, "Music.bank",
       P::AssetsOrStreams, "Music.assets.bank"},
      {{"Music.assets.bank"}, "Music.assets.bank", P::AssetsOrStreams, ""},
      {{"Music.assets.bank", "Music.streams.bank"}, "Music.assets.bank", P::AssetsOrStreams,
       "Music.streams.bank"},
      {{"MUSIC.BANK", "MUSIC.assets.bank"}, "MUSIC.BANK", P::Assets, "MUSIC.assets.bank"},
      {{"Music.bank", "Music.assets.bank/"}, "Music.bank", P::AssetsOrStreams, ""},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    for (const std::string& file : c.Files) {
      if (file.back() == '/')
        std::filesystem::create_directory(dir.File(file));
      else
        WriteBytes(dir.File(file), Bytes{1, 2, 3});
    }
    const std::string found = StudioSoundFileBeside(dir.File(c.Bank), c.Parts);
    EXPECT_EQ(found, c.Found.empty() ? std::string() : dir.File(c.Found))
        << c.Bank << " among " << c.Files.size() << " files";
  }
}
