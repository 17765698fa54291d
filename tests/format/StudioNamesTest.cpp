// The names of Studio projects: the string table, and the way from events through timelines,
// sheets and instruments to the sub-sounds of the banks, on banks the tests write.
#include "format/StudioNames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "format/ByteLoad.h"
#include "format/StudioProject.h"
#include "tests/support/BankWriter.h"
#include "tests/support/StudioProjectWriter.h"

namespace {

TStudioGuid Id(uint32_t n) {
  TStudioGuid g;
  const StudioGuid raw = TestGuid(n);
  std::memcpy(g.Bytes.data(), raw.data(), raw.size());
  return g;
}

Bytes Fsb(int subsounds) {
  Fsb5BankSpec spec;
  for (int i = 0; i < subsounds; ++i)
    spec.Samples.push_back(Fsb5Sample("s" + std::to_string(i), 16, PatternBytes(32, 1)));
  return BuildFsb5(spec);
}

TStudioProject Link(const std::vector<std::pair<std::string, Bytes>>& files) {
  std::vector<TStudioProjectBank> banks;
  for (const auto& [name, bytes] : files) banks.push_back({name, ReadStudioBankContents(bytes)});
  return LinkStudioProject(std::move(banks));
}

const TStudioProjectEvent* EventOf(const TStudioProject& project, const std::string& path) {
  for (const auto& e : project.Events)
    if (e.Path == path) return &e;
  return nullptr;
}

std::vector<TStudioSoundKey> Keys(uint32_t bank, std::vector<std::pair<uint32_t, uint32_t>> list) {
  std::vector<TStudioSoundKey> keys;
  for (const auto& [fsb, sub] : list) keys.push_back({bank, fsb, sub});
  return keys;
}

enum : uint32_t {
  kEngine = 1, kHorn, kBeep, kPause,
  kEngineLine = 0x10, kHornLine, kBeepLine,
  kSheet = 0x20,
  kWave1 = 0x30, kMulti, kWave2, kWave3, kWave4, kWave5, kWave6, kWave7, kNested, kSpeech,
  kRes = 0x50,
  kMasterBus = 0x70, kPlayerVca,
};

// One event bank: "Engine" plays a waveform and a playlist of three on its timeline, one on a
// parameter sheet and one in a transition; "Horn" plays the event "Beep" through an event
// instrument. Two FSBs; the second's sub-sound 0 is left to no event.
StudioBankFileSpec EventBank(uint32_t version) {
  StudioBankFileSpec bank;
  bank.Version = version;
  bank.Events = {{Id(kEngine).Bytes, TestGuid(kEngineLine), {TestGuid(kSheet)}, false},
                 {Id(kHorn).Bytes, TestGuid(kHornLine), {}, false},
                 {Id(kBeep).Bytes, TestGuid(kBeepLine), {}, false}};
  bank.Timelines = {{TestGuid(kEngineLine), {TestGuid(kWave1), TestGuid(kMulti)}, {TestGuid(kWave6)}},
                    {TestGuid(kHornLine), {TestGuid(kNested), TestGuid(kSpeech)}, {}},
                    {TestGuid(kBeepLine), {TestGuid(kWave7)}, {}}};
  bank.Sheets = {{TestGuid(kSheet), {TestGuid(kWave5)}, {}}};
  using T = StudioInstrumentType;
  bank.Instruments = {
      {T::Waveform, TestGuid(kWave1), TestGuid(kRes + 0), {}},
      {T::Multi, TestGuid(kMulti), {}, {TestGuid(kWave2), TestGuid(kWave3), TestGuid(kWave4)}},
      {T::Waveform, TestGuid(kWave2), TestGuid(kRes + 1), {}},
      {T::Waveform, TestGuid(kWave3), TestGuid(kRes + 2), {}},
      {T::Waveform, TestGuid(kWave4), TestGuid(kRes + 3), {}},
      {T::Waveform, TestGuid(kWave5), TestGuid(kRes + 4), {}},
      {T::Waveform, TestGuid(kWave6), TestGuid(kRes + 5), {}},
      {T::Waveform, TestGuid(kWave7), TestGuid(kRes + 6), {}},
      {T::Event, TestGuid(kNested), TestGuid(kBeep), {}},
      {T::Programmer, TestGuid(kSpeech), {}, {}},
  };
  for (int32_t s = 0; s < 6; ++s) bank.Waves.push_back({TestGuid(kRes + s), 0, s});
  bank.Waves.push_back({TestGuid(kRes + 6), 1, 1});
  bank.Fsbs = {Fsb(6), Fsb(2)};
  return bank;
}

StudioBankFileSpec StringsBank() {
  StudioBankFileSpec strings;
  strings.Strings = {{TestGuid(kEngine), "event:/Cars/Engine"},
                     {TestGuid(kHorn), "event:/Cars/Horn"},
                     {TestGuid(kBeep), "event:/Shared/Beep"},
                     {TestGuid(kPause), "snapshot:/Pause"},
                     {TestGuid(kMasterBus), "bus:/"},
                     {TestGuid(kPlayerVca), "vca:/Player"},
                     {TestGuid(0xB0), "bank:/Master"},
                     {TestGuid(0xB1), "bank:/Master.strings"}};
  return strings;
}

StudioBankFileSpec MasterBank() {
  StudioBankFileSpec master;
  master.Events = {{TestGuid(kPause), {}, {}, true}};
  master.Buses = {TestGuid(kMasterBus)};
  master.Vcas = {TestGuid(kPlayerVca)};
  return master;
}

}  // namespace

// A hand-made table of two paths sharing their first letter ("ab", "ac"): root, "a", then "b"
// and "c" as leaves holding GUID indexes 0 and 1. And the GUID text of a known GUID.
TEST(StudioNames, StringTableAndGuidText) {
  const Bytes guids = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ByteWriter w;
  w.U32(1).U16(9).U16(8);  // four nodes of 8 bytes
  w.U32(0xFFFFFF).U32(0x01000001);
  w.U32(0x61000000).U32(0x02000002);
  w.U32(0x62000002).U32(0);
  w.U32(0x63000004).U32(1);
  w.U16(5).U16(16).Append(guids);
  w.U16(6).Text("a").U8(0).Text("b").U8(0).Text("c").U8(0);
  w.U16(2).Append({2, 0, 0, 3, 0, 0});
  w.U16(4).Append({0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 1, 0, 0});
  std::vector<TStudioName> names;
  ASSERT_TRUE(ReadStudioStringTable(w.Data, names));
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0].Path, "ab");
  EXPECT_EQ(names[1].Path, "ac");
  EXPECT_EQ(names[1].Id.Bytes[0], 2);

  // The same table with node 3 its own parent (a loop), or node 2's parent out of range: the
  // other path stays.
  for (const auto& [patch, value, kept] :
       {std::tuple{w.Data.size() - 3, 3, "ab"}, std::tuple{w.Data.size() - 6, 9, "ac"}}) {
    Bytes broken = w.Data;
    broken[patch] = static_cast<uint8_t>(value);
    names.clear();
    EXPECT_FALSE(ReadStudioStringTable(broken, names));
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].Path, kept);
  }

  TStudioGuid g;
  const Bytes raw = {0xb4, 0x63, 0x83, 0x0c, 0xaf, 0x23, 0x9c, 0x4f,
                     0xaf, 0x4b, 0x09, 0x51, 0xbf, 0xd3, 0x7d, 0x84};
  std::memcpy(g.Bytes.data(), raw.data(), raw.size());
  EXPECT_EQ(g.Text(), "{0c8363b4-23af-4f9c-af4b-0951bfd37d84}");
}

// Every way from an event to its sub-sounds, read alike in each format version's layout:
// timeline boxes, a playlist of three, a sheet, a transition, a nested event, two FSBs.
TEST(StudioNames, EventsReachTheirSubsoundsInEveryVersion) {
  for (const uint32_t version : {0x40u, 0x6au, 0x78u, 0x8du, 0x92u}) {
    SCOPED_TRACE(version);
    const Bytes events = BuildStudioBankFile(EventBank(version));
    const TStudioBankContents contents = ReadStudioBankContents(events);
    EXPECT_EQ(contents.Version, version);
    EXPECT_TRUE(contents.Problems.empty()) << contents.Problems.front();
    ASSERT_EQ(contents.Sounds.size(), 2u);
    for (const auto& block : contents.Sounds)
      EXPECT_EQ(0, std::memcmp(events.data() + block.Offset, "FSB5", 4));

    const TStudioProject project = Link({{"Master.strings.bank", BuildStudioBankFile(StringsBank())},
                                         {"Master.bank", BuildStudioBankFile(MasterBank())},
                                         {"Cars.bank", events}});
    EXPECT_TRUE(project.Problems.empty());
    const uint32_t cars = static_cast<uint32_t>(project.BankIndex("Cars.bank"));
    const auto* engine = EventOf(project, "event:/Cars/Engine");
    const auto* horn = EventOf(project, "event:/Cars/Horn");
    const auto* beep = EventOf(project, "event:/Shared/Beep");
    ASSERT_TRUE(engine && horn && beep);
    EXPECT_EQ(engine->Sounds, Keys(cars, {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}}));
    EXPECT_EQ(horn->Sounds, Keys(cars, {{1, 1}}));
    EXPECT_EQ(beep->Sounds, Keys(cars, {{1, 1}}));

    // The beep is played by both: the horn only through its nested event.
    const TStudioSoundUse* use = project.SoundUse({cars, 1, 1});
    ASSERT_NE(use, nullptr);
    EXPECT_EQ(project.EventPaths({cars, 1, 1}),
              (std::vector<std::string>{"event:/Cars/Horn", "event:/Shared/Beep"}));
    EXPECT_EQ(use->Direct, (std::vector<bool>{false, true}));
    EXPECT_EQ(project.SoundUse({cars, 1, 0}), nullptr);

    const auto* pause = EventOf(project, "snapshot:/Pause");
    ASSERT_NE(pause, nullptr);
    EXPECT_TRUE(pause->Snapshot);
    std::vector<std::pair<TStudioObjectKind, std::string>> objects;
    for (const auto& o : project.Objects) objects.push_back({o.Kind, o.Path});
    EXPECT_EQ(objects, (std::vector<std::pair<TStudioObjectKind, std::string>>{
                           {TStudioObjectKind::Bus, "bus:/"},
                           {TStudioObjectKind::Event, "event:/Cars/Engine"},
                           {TStudioObjectKind::Event, "event:/Cars/Horn"},
                           {TStudioObjectKind::Event, "event:/Shared/Beep"},
                           {TStudioObjectKind::Snapshot, "snapshot:/Pause"},
                           {TStudioObjectKind::Vca, "vca:/Player"}}));
  }
}

// A split build: the events in X.bank with an empty SNDH, the waveforms and the sound data in
// X.assets.bank. The sub-sounds are the assets bank's.
TEST(StudioNames, SplitAssetsBankHoldsTheSounds) {
  StudioBankFileSpec metadata = EventBank(0x8e);
  StudioBankFileSpec assets;
  assets.Version = 0x8e;
  assets.BankId = TestGuid(0xB7);
  assets.Waves = metadata.Waves;
  assets.Fsbs = metadata.Fsbs;
  metadata.Waves.clear();
  metadata.Fsbs.clear();
  const TStudioProject project = Link({{"Cars.assets.bank", BuildStudioBankFile(assets)},
                                       {"Cars.bank", BuildStudioBankFile(metadata)},
                                       {"Master.strings.bank", BuildStudioBankFile(StringsBank())}});
  const uint32_t store = static_cast<uint32_t>(project.BankIndex("Cars.assets.bank"));
  const auto* engine = EventOf(project, "event:/Cars/Engine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(project.Banks[engine->Bank].FileName, "Cars.bank");
  EXPECT_EQ(engine->Sounds.size(), 6u);
  for (const auto& key : engine->Sounds) EXPECT_EQ(key.Bank, store);
  EXPECT_TRUE(project.Banks[project.BankIndex("Cars.bank")].Contents.Sounds.empty());
}

// Playlists that hold each other and events that nest each other: every walk ends, and each
// event reaches the sound the cycle leads to.
TEST(StudioNames, ReferenceCyclesEnd) {
  StudioBankFileSpec bank;
  using T = StudioInstrumentType;
  bank.Events = {{TestGuid(kEngine), TestGuid(kEngineLine), {}, false},
                 {TestGuid(kHorn), TestGuid(kHornLine), {}, false}};
  bank.Timelines = {{TestGuid(kEngineLine), {TestGuid(kMulti), TestGuid(kNested)}, {}},
                    {TestGuid(kHornLine), {TestGuid(kSpeech)}, {}}};
  bank.Instruments = {{T::Multi, TestGuid(kMulti), {}, {TestGuid(kWave2), TestGuid(kMulti)}},
                      {T::Multi, TestGuid(kWave2), {}, {TestGuid(kMulti), TestGuid(kWave1)}},
                      {T::Waveform, TestGuid(kWave1), TestGuid(kRes), {}},
                      {T::Event, TestGuid(kNested), TestGuid(kHorn), {}},
                      {T::Event, TestGuid(kSpeech), TestGuid(kEngine), {}}};
  bank.Waves = {{TestGuid(kRes), 0, 0}};
  bank.Fsbs = {Fsb(1)};
  const TStudioProject project = Link({{"Loop.bank", BuildStudioBankFile(bank)}});
  ASSERT_EQ(project.Events.size(), 2u);
  for (const auto& event : project.Events) EXPECT_EQ(event.Sounds, Keys(0, {{0, 0}}));
  EXPECT_EQ(project.SoundUse({0, 0, 0})->Direct, (std::vector<bool>{true, false}));
}

// A damaged string table is said once; the names before the damage and everything else of the
// project remain, and an event without a name goes by its GUID.
TEST(StudioNames, DamagedStringTableIsSaidOnce) {
  Bytes strings = BuildStudioBankFile(StringsBank());
  // The last parent link points past the nodes.
  const size_t stdt = [&] {
    for (size_t i = 0; i + 4 < strings.size(); ++i)
      if (std::memcmp(strings.data() + i, "STDT", 4) == 0) return i;
    return size_t{0};
  }();
  ASSERT_NE(stdt, 0u);
  const size_t end = stdt + 8 + (strings[stdt + 4] | (strings[stdt + 5] << 8));
  strings[end - 1] = 0x7F;
  const TStudioProject project = Link({{"Master.strings.bank", strings},
                                       {"Cars.bank", BuildStudioBankFile(EventBank(0x8d))}});
  ASSERT_EQ(project.Problems.size(), 1u);
  EXPECT_NE(project.Problems[0].find("Master.strings.bank: chunk \"STDT\""), std::string::npos);
  EXPECT_EQ(project.Events.size(), 3u);
  size_t named = 0;
  for (const auto& event : project.Events) named += event.Path.rfind("event:/", 0) == 0;
  EXPECT_LT(named, 3u);
  for (const auto& event : project.Events) EXPECT_EQ(event.Sounds.empty(), false) << event.Path;
}

// Every cut of a bank, and every byte of it overwritten, reads without a fault: nothing outside
// the bytes given, and a damaged chunk named rather than followed.
TEST(StudioNames, CutAndDamagedBanksStayInsideTheirBytes) {
  const Bytes whole = BuildStudioBankFile(EventBank(0x8d));
  for (size_t cut = 0; cut < whole.size(); cut += 7) {
    const Bytes part(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut));
    const TStudioBankContents contents = ReadStudioBankContents(part);
    EXPECT_EQ(contents.IsStudioBank, cut >= 12);
  }
  // A RIFF size too small to reach past its own form type ends the walk before any chunk.
  for (uint32_t riffSize : {0u, 1u, 3u}) {
    Bytes small = whole;
    StoreLE32(&small[4], riffSize);
    EXPECT_TRUE(ReadStudioBankContents(small).Sounds.empty());
  }
  for (size_t at = 12; at < 1200 && at < whole.size(); ++at) {
    Bytes damaged = whole;
    damaged[at] ^= 0xA5;
    Link({{"A.bank", damaged}});
  }
}

// A chain of events each nesting the next, each with a sound of its own: the links through
// nested events grow with the square of the chain. Past the project's bound they stop, said
// once, and the direct links all remain.
TEST(StudioNames, NestingChainsAreBounded) {
  constexpr uint32_t n = 1500;  // n * n / 2 links through nesting: past the bound
  StudioBankFileSpec bank;
  using T = StudioInstrumentType;
  Fsb5BankSpec fsb;
  for (uint32_t e = 0; e < n; ++e) {
    const uint32_t base = 0x100000 + e * 8;
    bank.Events.push_back({TestGuid(base), TestGuid(base + 1), {}, false});
    std::vector<StudioGuid> boxes = {TestGuid(base + 2)};
    if (e + 1 < n) boxes.push_back(TestGuid(base + 3));
    bank.Timelines.push_back({TestGuid(base + 1), boxes, {}});
    bank.Instruments.push_back({T::Waveform, TestGuid(base + 2), TestGuid(base + 4), {}});
    bank.Instruments.push_back({T::Event, TestGuid(base + 3), TestGuid(base + 8), {}});
    bank.Waves.push_back({TestGuid(base + 4), 0, static_cast<int32_t>(e)});
    fsb.Samples.push_back(Fsb5Sample("", 1, PatternBytes(2, 1)));
  }
  bank.Fsbs = {BuildFsb5(fsb)};
  const TStudioProject project = Link({{"Chain.bank", BuildStudioBankFile(bank)}});
  ASSERT_EQ(project.Problems.size(), 1u);
  EXPECT_NE(project.Problems[0].find("nest"), std::string::npos);
  size_t links = 0;
  for (const auto& event : project.Events) links += event.Sounds.size();
  EXPECT_LE(links, studioproject::kMaxLinks);
  for (uint32_t s = 0; s < n; ++s) {
    const TStudioSoundUse* use = project.SoundUse({0, 0, s});
    ASSERT_NE(use, nullptr);
    EXPECT_FALSE(use->Events.empty());
  }
}

// Where a bank's metadata ends, on hand-made files: the first top-level "SND " (one inside a
// list is not it, a pad byte is passed), else the end of the RIFF form or of the file; the
// header that could not be read; 0 for what is no Studio bank.
TEST(StudioNames, MetadataEndsAtTheSoundChunk) {
  // RIFF "FEV " [FMT  4] [LIST 13: "PROJ" [SND  1] pad] pad [SND  8] at 0x28, 0x38 bytes.
  ByteWriter w;
  w.Text("RIFF").U32(0).Text("FEV ");
  w.Text("FMT ").U32(4).U32(0x8d);                          // 0x0C
  w.Text("LIST").U32(13).Text("PROJ").Text("SND ").U32(1);  // 0x18, the inner "SND " at 0x24
  w.U8(0x5A).U8(0);                                          // its byte, the list's pad byte
  w.Text("SND ").U32(8).U64(0);                              // 0x2E
  w.PatchU32(4, static_cast<uint32_t>(w.Size() - 8));
  const Bytes bank = w.Data;
  ASSERT_EQ(bank.size(), 0x3Eu);
  auto withSize = [&](uint32_t riffSize, size_t cut) {
    Bytes b(bank.begin(), bank.begin() + static_cast<ptrdiff_t>(cut));
    StoreLE32(&b[4], riffSize);
    return b;
  };
  Bytes noSound = bank;
  std::memcpy(&noSound[0x2E], "SNDX", 4);
  Bytes plusTail = noSound;
  plusTail.resize(plusTail.size() + 10, 0);
  Bytes hugeChunk = noSound;
  StoreLE32(&hugeChunk[0x10], 0xFFFFFFF0u);
  Bytes wave = bank;
  std::memcpy(&wave[8], "WAVE", 4);
  struct Case {
    const char* What;
    Bytes File;
    uint64_t ReadableBytes;
    uint64_t End;
  };
  const std::vector<Case> cases = {
      {"the top-level sound chunk", bank, bank.size(), 0x2E},
      {"sound data cut short by the file's end", withSize(0x36, 0x3A), 0x3A, 0x2E},
      {"no sound chunk: the RIFF form's end", plusTail, plusTail.size(), 0x3E},
      {"a RIFF size past the file: the file's end", withSize(0x100, 0x2E), 0x2E, 0x2E},
      {"a chunk past the RIFF form's end", hugeChunk, hugeChunk.size(), 0x3E},
      {"a RIFF size below its form type", withSize(2, 0x20), 0x20, 10},
      {"a header that cannot be read", noSound, 0x1C, 0x18},
      {"another RIFF form", wave, wave.size(), 0},
      {"a file shorter than a RIFF header", Bytes(bank.begin(), bank.begin() + 11), 11, 0},
  };
  for (const Case& c : cases) {
    const auto read = [&](uint64_t position, uint8_t* bytes, size_t count) {
      if (position > c.ReadableBytes || count > c.ReadableBytes - position) return false;
      std::memcpy(bytes, c.File.data() + position, count);
      return true;
    };
    EXPECT_EQ(StudioMetadataEnd(read, c.File.size()), c.End) << c.What;
  }
}
