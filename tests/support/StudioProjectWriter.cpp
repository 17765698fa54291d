/*
 * Writes small but complete FMOD Studio banks for tests, from plain structs that link events,
 * timelines, instruments, waveforms and FSB5 samples by GUID. Chunk helpers turn each object into
 * bytes, and BuildStudioBankFile gathers them into one project list followed by the sound chunks.
 * It lays the file out twice, because the sound header near the front holds offsets known only
 * once everything before the sounds has been sized. The format version is passed to the object
 * writers whose fields depend on it. The string table comes from a prefix tree flattened into
 * arrays, and two ready-made projects at the end write whole folders.
 */
#include "tests/support/StudioProjectWriter.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <deque>
#include <memory>

namespace {

// The size field holds the body's length without the pad byte. A 5-byte body is written with size
// 5 and takes 6 bytes, so the next chunk starts at an even distance from this one.
void Chunk(ByteWriter& w, const char* id, const Bytes& body) {
  w.Text(id).U32(static_cast<uint32_t>(body.size())).Append(body);
  if (body.size() % 2 != 0) w.U8(0);
}

// A LIST of the given type with a count chunk and then the items.
void List(ByteWriter& w, const char* type, const std::vector<Bytes>& items, bool counted = true) {
  ByteWriter list;
  list.Text(type);
  // An empty list gets no count chunk even when counted is set; it is then a LIST whose body is
  // just the 4-byte type.
  if (counted && !items.empty()) {
    ByteWriter count;
    count.U32(static_cast<uint32_t>(items.size()));
    Chunk(list, "LCNT", count.Data);
  }
  for (const Bytes& item : items) list.Append(item);
  Chunk(w, "LIST", list.Data);
}

// Returns the list as bytes so that it can be an item of another list. Unlike in List, counted is
// off by default, so nested lists carry no "LCNT" unless the caller asks for it.
Bytes ListBytes(const char* type, const std::vector<Bytes>& items, bool counted = false) {
  ByteWriter w;
  List(w, type, items, counted);
  return w.Data;
}

Bytes ChunkBytes(const char* id, const Bytes& body) {
  ByteWriter w;
  Chunk(w, id, body);
  return w.Data;
}

// Writes a number in 16 bits when it is below 0x8000, otherwise in 32: first the low 15 bits with
// the top bit set as a marker, then the rest. 0x12345 becomes 0xA345 and 0x0002, and a reader gets
// it back as 0x2345 + (2 << 15).
void X16(ByteWriter& w, uint32_t v) {
  if (v < 0x8000) {
    w.U16(v);
  } else {
    w.U16((v & 0x7FFF) | 0x8000).U16(v >> 15);
  }
}

void Guid(ByteWriter& w, const StudioGuid& g) { w.Append(Bytes(g.begin(), g.end())); }

// A list of equal-size elements: count with its flag bit, then the size and the elements.
void FixedList(ByteWriter& w, const std::vector<Bytes>& elements) {
  // The count is doubled and its lowest bit set: three elements give 7, none gives 1. An empty
  // list ends right there, without the element size.
  X16(w, static_cast<uint32_t>(elements.size()) * 2 + 1);
  if (elements.empty()) return;
  // The size is taken from the first element alone, so the caller must make all elements equally
  // long; a reader steps through the list by this one number.
  w.U16(static_cast<uint32_t>(elements.front().size()));
  for (const Bytes& e : elements) w.Append(e);
}

// Makes the elements of a timeline's instrument list, each 24 bytes: the instrument's GUID and two
// 32-bit numbers, the same for every box.
std::vector<Bytes> Boxes(const std::vector<StudioGuid>& instruments) {
  std::vector<Bytes> boxes;
  for (const StudioGuid& g : instruments) {
    ByteWriter box;
    Guid(box, g);
    box.U32(0).U32(1000);
    boxes.push_back(box.Data);
  }
  return boxes;
}

// Field order and presence must follow the version, since nothing in the body names its fields;
// one field too many or too few shifts all that come after it. A bank of the default version 0x8d
// takes every branch with >= below and skips the one for versions before 0x3c.
Bytes Event(const StudioEventSpec& e, uint32_t v) {
  ByteWriter w;
  Guid(w, e.Id);
  // A snapshot differs from a plain event here by a second GUID that is not all zero. TestGuid
  // can't return an all-zero one, because it sets the last byte.
  Guid(w, e.Snapshot ? TestGuid(0x5A000000u + e.Id[0]) : StudioGuid{});
  Guid(w, e.Timeline);
  Guid(w, TestGuid(0xB5));
  Guid(w, TestGuid(0xB6));
  w.U32(0).U32(0).U8(0).U32(0);
  std::vector<Bytes> sheets;
  for (const StudioGuid& g : e.Sheets) sheets.push_back(Bytes(g.begin(), g.end()));
  FixedList(w, sheets);
  if (v < 0x3c) w.U16(1);
  w.U16(0).U16(0);
  w.Zeros(16);
  // Each of these adds an empty list, which is just the 16-bit value 1. Version 0x76 gets two of
  // them, 0x83 and later get three.
  if (v >= 0x6b) FixedList(w, {});
  if (v >= 0x76) FixedList(w, {});
  if (v >= 0x83) FixedList(w, {});
  if (v >= 0x89) w.Zeros(8);
  return ListBytes("EVNT", {ChunkBytes("EVTB", w.Data), ListBytes("PRPS", {})});
}

// The instruments placed directly on the timeline go into the first list of "TLNB". Those of a
// transition go into a separate "TRAN" list, so a reader that looks only at the body misses them.
Bytes Timeline(const StudioPlacementSpec& t, uint32_t v) {
  ByteWriter body;
  Guid(body, t.Id);
  if (v < 0x6d) Guid(body, TestGuid(0xEE));
  FixedList(body, Boxes(t.Instruments));
  FixedList(body, {});
  body.U16(1);
  std::vector<Bytes> transitions;
  if (!t.TransitionInstruments.empty()) {
    // The transition's boxes are the third list in the chunk; the two empty ones before them must
    // stay so that the boxes are found in their place.
    ByteWriter trtl;
    trtl.U32(500);
    FixedList(trtl, {});
    FixedList(trtl, {});
    FixedList(trtl, Boxes(t.TransitionInstruments));
    transitions.push_back(ListBytes("TRAN", {ChunkBytes("TRNB", Bytes(20, 0)),
                                             ChunkBytes("TRTL", trtl.Data)}));
  }
  // This nested list asks for a count, but with no transitions it still has none, as List leaves
  // it out for empty lists.
  return ListBytes("TMLN", {ChunkBytes("TLNB", body.Data), ListBytes("TRNS", transitions, true),
                            ChunkBytes("CTRO", Bytes{1, 0})});
}

// The entry size depends on the version: 24 bytes before 0x6a (GUID and two floats), 25 from 0x6a
// to 0x81 (one more byte), and the bare 16-byte GUID from 0x82 on. FixedList records whichever
// applies.
Bytes Sheet(const StudioPlacementSpec& s, uint32_t v) {
  ByteWriter body;
  Guid(body, s.Id);
  Guid(body, TestGuid(0xCA));
  if (v < 0x6d) Guid(body, TestGuid(0xEE));
  std::vector<Bytes> entries;
  for (const StudioGuid& g : s.Instruments) {
    ByteWriter e;
    Guid(e, g);
    if (v < 0x82) e.F32(0).F32(1);
    if (v >= 0x6a && v < 0x82) e.U8(0);
    entries.push_back(e.Data);
  }
  FixedList(body, entries);
  body.U16(0);
  return ListBytes("PMLO", {ChunkBytes("PMLB", body.Data), ChunkBytes("CTRO", Bytes{1, 0})});
}

// The type decides the list's name and the first chunk; the "INST" chunk and the empty property
// list that follow are shared by all types. Target is used by waveform and event instruments,
// Playlist by multi instruments alone.
Bytes Instrument(const StudioInstrumentSpec& i, uint32_t v) {
  ByteWriter body;
  Guid(body, i.Id);
  std::vector<Bytes> items;
  const char* list = "WAIT";
  switch (i.Type) {
    case StudioInstrumentType::Waveform:
      // Before version 0x46 a 32-bit field sits between the instrument's own GUID and the
      // waveform's, so the target starts at byte 20 instead of 16.
      if (v < 0x46) body.U32(0);
      Guid(body, i.Target);
      items.push_back(ChunkBytes("WAIB", body.Data));
      break;
    case StudioInstrumentType::Event:
      list = "EVIT";
      Guid(body, i.Target);
      body.U32(0);
      items.push_back(ChunkBytes("EVIB", body.Data));
      break;
    case StudioInstrumentType::Programmer:
      list = "PRIT";
      // The length of the text that follows; it must change along with "line".
      X16(body, 4);
      body.Text("line");
      items.push_back(ChunkBytes("PRIB", body.Data));
      break;
    case StudioInstrumentType::Multi: {
      list = "MUIT";
      // The body of a multi instrument holds just its own GUID. What it plays is in the "PLST"
      // chunk, one 20-byte entry (GUID and a float) for each playlist item.
      items.push_back(ChunkBytes("MUIB", body.Data));
      ByteWriter playlist;
      playlist.U32(0).U32(1);
      std::vector<Bytes> entries;
      for (const StudioGuid& g : i.Playlist) {
        ByteWriter e;
        Guid(e, g);
        e.F32(1);
        entries.push_back(e.Data);
      }
      FixedList(playlist, entries);
      items.push_back(ChunkBytes("PLST", playlist.Data));
      break;
    }
  }
  ByteWriter inst;
  inst.Zeros(16).U32(0);
  items.push_back(ChunkBytes("INST", inst.Data));
  items.push_back(ListBytes("PRPS", {}));
  return ListBytes(list, items);
}

// Links a waveform's GUID to a sound: the index of the FSB within the bank, then the index of the
// sub-sound within that FSB. Both count from 0.
Bytes Wave(const StudioWaveSpec& w, uint32_t v) {
  ByteWriter body;
  Guid(body, w.Id);
  body.U16(12).U32(static_cast<uint32_t>(w.Fsb)).U32(static_cast<uint32_t>(w.Subsound));
  if (v >= 0x46) body.U32(0);
  return ChunkBytes("WAV ", body.Data);
}

// A node of the radix tree while it is built.
struct TNode {
  std::string Fragment;
  bool HasFragment = false;
  // An index into the GUID-sorted strings, not a GUID; it stays -1 in nodes that have children.
  int Guid = -1;  // for a node without children
  std::vector<std::unique_ptr<TNode>> Children;
};

// Adds to node the subtree for the given paths, each paired with its GUID index. Neighbours with
// the same first letter form a group, which gets one child holding their shared prefix, and the
// remainders are grown below it. "event:/Cars/Engine", "event:/Cars/Horn" and "event:/Shared/Beep"
// give "event:/", under it "Cars/" and "Shared/Beep", and under "Cars/" the leaves "Engine" and
// "Horn".
void Grow(TNode& node, std::vector<std::pair<std::string, int>> paths) {
  std::sort(paths.begin(), paths.end());
  for (size_t at = 0; at < paths.size();) {
    // A path that ends exactly where others go on, or a repeated path, needs a leaf of its own,
    // since a node with children can't hold a GUID index. This leaf has no fragment.
    if (paths[at].first.empty()) {
      auto end = std::make_unique<TNode>();
      end->Guid = paths[at].second;
      node.Children.push_back(std::move(end));
      ++at;
      continue;
    }
    // Grouping ignores case because a node's key stores its first letter in lower case, while the
    // prefix comparison below is exact.
    const auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    size_t next = at + 1;
    while (next < paths.size() && !paths[next].first.empty() &&
           lower(paths[next].first[0]) == lower(paths[at].first[0]))
      ++next;
    // The longest prefix the group shares.
    size_t common = paths[at].first.size();
    for (size_t k = at + 1; k < next; ++k) {
      size_t n = 0;
      while (n < common && n < paths[k].first.size() && paths[k].first[n] == paths[at].first[n]) ++n;
      common = n;
    }
    // For "Ab" and "ac" the shared prefix is empty, so "A" becomes the fragment with "b" below it,
    // and "ac" is added as a sibling.
    if (common == 0) common = 1;  // same first letter in other cases: split after it
    auto child = std::make_unique<TNode>();
    child->HasFragment = true;
    child->Fragment = paths[at].first.substr(0, common);
    // A path alone in its group is its own prefix, so it becomes a leaf at once.
    if (next - at == 1 && paths[at].first.size() == common) {
      child->Guid = paths[at].second;
    } else {
      std::vector<std::pair<std::string, int>> rest;
      for (size_t k = at; k < next; ++k) {
        if (paths[k].first.compare(0, common, child->Fragment) != 0) {
          // A case-only difference in the first letter: a sibling of its own.
          Grow(node, {paths[k]});
          continue;
        }
        rest.push_back({paths[k].first.substr(common), paths[k].second});
      }
      Grow(*child, rest);
    }
    node.Children.push_back(std::move(child));
    at = next;
  }
}

void U24(ByteWriter& w, uint32_t v) { w.U8(v & 0xFF).U8((v >> 8) & 0xFF).U8((v >> 16) & 0xFF); }

}  // namespace

StudioGuid TestGuid(uint32_t n) {
  StudioGuid g{};
  // Big-endian in the leading bytes, so raw-byte order follows n.
  g[0] = static_cast<uint8_t>(n >> 24);
  g[1] = static_cast<uint8_t>(n >> 16);
  g[2] = static_cast<uint8_t>(n >> 8);
  g[3] = static_cast<uint8_t>(n);
  // Keeps even TestGuid(0) different from the all-zero GUID, which stands for "none" in an event's
  // second GUID.
  g[15] = 0x5D;
  return g;
}

// Needs at least one string: a root without children would be taken for a leaf with index -1.
// Sorting the pairs puts the GUIDs in byte order, and the index in that order is what the leaves
// store.
Bytes BuildStudioStringTable(std::vector<std::pair<StudioGuid, std::string>> strings) {
  std::sort(strings.begin(), strings.end());
  TNode root;
  std::vector<std::pair<std::string, int>> paths;
  for (size_t i = 0; i < strings.size(); ++i)
    paths.push_back({strings[i].second, static_cast<int>(i)});
  Grow(root, paths);

  // Breadth first, so each node's children are contiguous.
  std::vector<const TNode*> order{&root};
  std::vector<uint32_t> parent{0xFFFFFF};
  std::vector<uint32_t> firstChild;
  for (size_t i = 0; i < order.size(); ++i) {
    // Children are appended when their parent is visited, so the current length of order is the
    // index the first child will get. For a leaf the number is meaningless and isn't used.
    firstChild.push_back(static_cast<uint32_t>(order.size()));
    for (const auto& child : order[i]->Children) {
      order.push_back(child.get());
      parent.push_back(static_cast<uint32_t>(i));
    }
  }
  ByteWriter blob;
  std::vector<Bytes> nodes;
  std::vector<uint32_t> leaf(strings.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const TNode& node = *order[i];
    uint32_t key = 0xFFFFFF;
    if (node.HasFragment) {
      // The low 24 bits are the fragment's offset in the text blob, the top 8 its first letter in
      // lower case. With "bus:/" at offset 0, "event:/" starts at 6, after the closing zero, and
      // gets 0x65000006. Nodes without a fragment keep 0xFFFFFF.
      key = static_cast<uint32_t>(blob.Size()) |
            (static_cast<uint32_t>(std::tolower(static_cast<unsigned char>(node.Fragment[0]))) << 24);
      blob.Text(node.Fragment).U8(0);
    }
    // An inner node packs its child count above the index of its first child: two children from
    // node 1 on give 0x02000001. A leaf stores its GUID index instead, and its zero top byte tells
    // the two apart. This holds for up to 255 children and 24-bit indices.
    uint32_t child = (static_cast<uint32_t>(node.Children.size()) << 24) | firstChild[i];
    if (node.Children.empty()) {
      child = static_cast<uint32_t>(node.Guid);
      leaf[static_cast<size_t>(node.Guid)] = static_cast<uint32_t>(i);
    }
    ByteWriter e;
    e.U32(key).U32(child);
    nodes.push_back(e.Data);
  }
  ByteWriter w;
  w.U32(1);
  FixedList(w, nodes);
  std::vector<Bytes> guids;
  for (const auto& [g, path] : strings) guids.push_back(Bytes(g.begin(), g.end()));
  FixedList(w, guids);
  X16(w, static_cast<uint32_t>(blob.Size()));
  w.Append(blob.Data);
  X16(w, static_cast<uint32_t>(leaf.size()));
  // For each GUID, in sorted order, the node where its path ends. With the parent table after it,
  // a path can be put together from the leaf upwards, until the root's parent 0xFFFFFF.
  for (const uint32_t l : leaf) U24(w, l);
  X16(w, static_cast<uint32_t>(parent.size()));
  for (const uint32_t p : parent) U24(w, p);
  return w.Data;
}

Bytes BuildStudioBankFile(const StudioBankFileSpec& spec) {
  const uint32_t v = spec.Version;
  // Lays out the whole file with the given sound offsets and reports in placed where each FSB
  // really landed. Missing offsets are written as 0 in the same 4 bytes, so the layout doesn't
  // depend on them.
  auto build = [&](const std::vector<uint32_t>& offsets, std::vector<uint32_t>& placed) {
    ByteWriter project;
    project.Text("PROJ");
    {
      ByteWriter bnki;
      Guid(bnki, spec.BankId);
      bnki.Zeros(16);
      Chunk(project, "BNKI", bnki.Data);
    }
    std::vector<Bytes> items;
    for (const StudioGuid& g : spec.Buses) {
      ByteWriter b;
      Guid(b, g);
      b.Zeros(26);
      items.push_back(ListBytes("MBUS", {ChunkBytes("MBSB", b.Data), ChunkBytes("BUS ", Bytes(44, 0))}));
    }
    List(project, "MBSS", items);
    items.clear();
    for (const StudioGuid& g : spec.Vcas) {
      ByteWriter b;
      Guid(b, g);
      items.push_back(ListBytes("VCA ", {ChunkBytes("VCAB", b.Data)}));
    }
    List(project, "VCAS", items);
    items.clear();
    for (const auto& e : spec.Events) items.push_back(Event(e, v));
    List(project, "EVTS", items);
    items.clear();
    for (const auto& t : spec.Timelines) items.push_back(Timeline(t, v));
    List(project, "TLNS", items);
    items.clear();
    for (const auto& s : spec.Sheets) items.push_back(Sheet(s, v));
    List(project, "PMLS", items);
    // Instruments are sorted into one list per type; each of the four lists is written even when
    // it is empty.
    for (const auto& [type, name] :
         {std::pair{StudioInstrumentType::Multi, "MUIS"}, {StudioInstrumentType::Event, "EVIS"},
          {StudioInstrumentType::Programmer, "PRIS"}, {StudioInstrumentType::Waveform, "WAIS"}}) {
      items.clear();
      for (const auto& i : spec.Instruments)
        if (i.Type == type) items.push_back(Instrument(i, v));
      List(project, name, items);
    }
    items.clear();
    for (const auto& w : spec.Waves) items.push_back(Wave(w, v));
    List(project, "WAVS", items, false);
    items.clear();
    for (const auto& e : spec.Events)
      if (e.Snapshot) {
        ByteWriter b;
        Guid(b, e.Id);
        items.push_back(ListBytes("SNAP", {ChunkBytes("SNAB", b.Data)}));
      }
    List(project, "SNAS", items);
    {
      ByteWriter sndh;
      if (!spec.Fsbs.empty()) {
        // The same shape as FixedList, with 8-byte elements: the FSB's offset from the start of
        // the file and its size, without padding.
        X16(sndh, static_cast<uint32_t>(spec.Fsbs.size()) * 2 + 1);
        sndh.U16(8);
        for (size_t k = 0; k < spec.Fsbs.size(); ++k)
          sndh.U32(k < offsets.size() ? offsets[k] : 0).U32(static_cast<uint32_t>(spec.Fsbs[k].size()));
      }
      Chunk(project, "SNDH", sndh.Data);
    }
    // Without strings the chunk is still there, but empty.
    Chunk(project, "STDT", spec.Strings.empty() ? Bytes{} : BuildStudioStringTable(spec.Strings));
    {
      ByteWriter stbl;
      if (spec.AudioTableFsb >= 0) {
        stbl.U32(1).U32(static_cast<uint32_t>(spec.AudioTableFsb));
        // Two parallel arrays of equal length follow, each with its own count: 64-bit keys, then
        // 24-bit sub-sound indices. The key at position k belongs to the index at position k.
        X16(stbl, static_cast<uint32_t>(spec.AudioTableSubsounds.size()));
        for (size_t k = 0; k < spec.AudioTableSubsounds.size(); ++k) stbl.U64(0x1000 + k);
        X16(stbl, static_cast<uint32_t>(spec.AudioTableSubsounds.size()));
        for (const uint32_t s : spec.AudioTableSubsounds) U24(stbl, s);
      }
      Chunk(project, "STBL", stbl.Data);
    }
    ByteWriter out;
    out.Text("RIFF").U32(0).Text("FEV ");
    ByteWriter fmt;
    fmt.U32(v).U32(v - 1);
    Chunk(out, "FMT ", fmt.Data);
    Chunk(out, "LIST", project.Data);
    placed.clear();
    for (const Bytes& fsb : spec.Fsbs) {
      // The body starts after the chunk's 8-byte header. If out holds 1000 bytes, the body starts
      // at 1008, 16 zeros follow, and the FSB lands at 1024, a multiple of 32.
      const size_t bodyStart = out.Size() + 8;
      const size_t padding = (32 - bodyStart % 32) % 32;
      ByteWriter sound;
      sound.Zeros(padding).Append(fsb);
      placed.push_back(static_cast<uint32_t>(bodyStart + padding));
      Chunk(out, "SND ", sound.Data);
    }
    // The RIFF size leaves out its own 8-byte header and can be filled in only now that all sound
    // chunks are written.
    out.PatchU32(4, static_cast<uint32_t>(out.Size() - 8));
    return out.Data;
  };
  std::vector<uint32_t> placed;
  // The first pass only finds the offsets; its bytes are dropped. The second has the same layout,
  // so the offsets it writes into "SNDH" are right.
  build({}, placed);
  const std::vector<uint32_t> offsets = placed;
  return build(offsets, placed);
}

namespace {

// Each sample is 32 bytes, 16 frames of 16-bit mono. The seeds start again at 1 for every FSB, so
// the first samples of two FSBs are made from the same seed.
Bytes NamedFsb(std::initializer_list<const char*> names) {
  Fsb5BankSpec spec;
  uint8_t seed = 1;
  for (const char* name : names)
    spec.Samples.push_back(Fsb5Sample(name, 16, PatternBytes(32, seed++)));
  return BuildFsb5(spec);
}

}  // namespace

void WriteCarsProject(const std::string& folder, bool secondFsb, bool split) {
  std::filesystem::create_directories(folder);
  StudioBankFileSpec strings;
  strings.Strings = {{TestGuid(1), "event:/Cars/Engine"},
                     {TestGuid(2), "event:/Cars/Horn"},
                     {TestGuid(3), "event:/Shared/Beep"},
                     {TestGuid(4), "bus:/"}};
  WriteBytes(folder + "/Master.strings.bank", BuildStudioBankFile(strings));
  StudioBankFileSpec master;
  master.Buses = {TestGuid(4)};
  WriteBytes(folder + "/Master.bank", BuildStudioBankFile(master));
  using T = StudioInstrumentType;
  StudioBankFileSpec cars;
  cars.Events = {{TestGuid(1), TestGuid(11), {}, false},
                 {TestGuid(2), TestGuid(12), {}, false},
                 {TestGuid(3), TestGuid(13), {}, false}};
  cars.Timelines = {{TestGuid(11), {TestGuid(20)}, {}},
                    {TestGuid(12), {TestGuid(23)}, {}},
                    {TestGuid(13), {TestGuid(24)}, {}}};
  // "Horn" shows the longest chain: event 2, timeline 12, instrument 23, which targets event 3,
  // then timeline 13, instrument 24 and waveform 33, sub-sound 2, "c".
  cars.Instruments = {{T::Multi, TestGuid(20), {}, {TestGuid(21), TestGuid(22)}},
                      {T::Waveform, TestGuid(21), TestGuid(31), {}},
                      {T::Waveform, TestGuid(22), TestGuid(32), {}},
                      {T::Event, TestGuid(23), TestGuid(3), {}},
                      {T::Waveform, TestGuid(24), TestGuid(33), {}}};
  cars.Waves = {{TestGuid(31), 0, 0}, {TestGuid(32), 0, 1}, {TestGuid(33), 0, 2}};
  cars.Fsbs = {NamedFsb({"a", "b", "c"})};
  if (secondFsb) cars.Fsbs.push_back(NamedFsb({"d"}));
  if (split) {
    StudioBankFileSpec assets;
    // The other banks keep the default BankId; the assets bank gets a different one to be told
    // apart from "Cars.bank".
    assets.BankId = TestGuid(0xB9);
    assets.Waves = cars.Waves;
    assets.Fsbs = cars.Fsbs;
    cars.Waves.clear();
    cars.Fsbs.clear();
    WriteBytes(folder + "/Cars.assets.bank", BuildStudioBankFile(assets));
  }
  WriteBytes(folder + "/Cars.bank", BuildStudioBankFile(cars));
}

void WriteTwoFsbProject(const std::string& folder) {
  std::filesystem::create_directories(folder);
  StudioBankFileSpec strings;
  strings.Strings = {{TestGuid(1), "event:/Cars/Engine"}, {TestGuid(2), "event:/Cars/Radio"}};
  WriteBytes(folder + "/Master.strings.bank", BuildStudioBankFile(strings));
  WriteBytes(folder + "/Master.bank", BuildStudioBankFile(StudioBankFileSpec{}));
  using T = StudioInstrumentType;
  StudioBankFileSpec cars;
  cars.Events = {{TestGuid(1), TestGuid(11), {}, false}, {TestGuid(2), TestGuid(12), {}, false}};
  cars.Timelines = {{TestGuid(11), {TestGuid(20)}, {}}, {TestGuid(12), {TestGuid(23)}, {}}};
  cars.Instruments = {{T::Multi, TestGuid(20), {}, {TestGuid(21), TestGuid(22)}},
                      {T::Waveform, TestGuid(21), TestGuid(31), {}},
                      {T::Waveform, TestGuid(22), TestGuid(32), {}},
                      {T::Waveform, TestGuid(23), TestGuid(33), {}}};
  // FSB and sub-sound index differ on purpose in meaning: {1, 1} is "e" and {1, 0} is "d". No
  // waveform refers to {0, 1}, so "b" is in the bank without being played.
  cars.Waves = {{TestGuid(31), 0, 0}, {TestGuid(32), 1, 1}, {TestGuid(33), 1, 0}};
  cars.Fsbs = {NamedFsb({"a", "b"}), NamedFsb({"d", "e"})};
  WriteBytes(folder + "/Cars.bank", BuildStudioBankFile(cars));
}
