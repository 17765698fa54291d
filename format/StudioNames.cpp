// The RIFF tree of a Studio bank read for its objects: each body chunk through a cursor that
// stops at the chunk's end, each list of elements stepped by its own element size.
#include "format/StudioNames.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "format/ByteLoad.h"
#include "format/StudioBank.h"

namespace {

using namespace studionames;
using studiobank::kChunkHeaderSize;
using studiobank::kListTypeSize;
using studiobank::kMaxListDepth;
using studiobank::kRiffHeaderSize;

// Reads a Studio bank's object tree into flat lists of events, instruments, timelines, waveforms
// and names. ReadStudioBankContents finds the format version first, then TBankWalk descends the
// lists and decodes chunk bodies with TCursor, whose failure flag lets a decoder read several
// fields and check once at the end. Damage is mostly noted in Problems while the walk goes on.
// ReadStudioStringTable rebuilds paths from a tree of fragments, and StudioMetadataEnd finds where
// the sound begins from chunk headers alone.
bool IdIs(const uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Reads fields of one chunk body; any read past its end clears Ok and yields zeros.
class TCursor {
 public:
  explicit TCursor(std::span<const uint8_t> body) : Body_(body) {}
  bool Ok() const { return Ok_; }
  size_t Left() const { return Ok_ ? Body_.size() - At_ : 0; }
  // At_ never exceeds the body size, so the subtraction cannot wrap even for a huge count. A
  // failure is permanent: later reads fail too, even if they would fit.
  bool Need(uint64_t count) {
    if (Ok_ && count <= Body_.size() - At_) return true;
    Ok_ = false;
    return false;
  }
  void Skip(uint64_t count) {
    if (Need(count)) At_ += static_cast<size_t>(count);
  }
  uint8_t U8() { return Need(1) ? Body_[At_++] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = LoadLE16(Body_.data() + At_);
    At_ += 2;
    return v;
  }
  uint32_t U24() {
    if (!Need(3)) return 0;
    const uint32_t v = uint32_t{Body_[At_]} | (uint32_t{Body_[At_ + 1]} << 8) |
                       (uint32_t{Body_[At_ + 2]} << 16);
    At_ += 3;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    const uint32_t v = LoadLE32(Body_.data() + At_);
    At_ += 4;
    return v;
  }
  TStudioGuid Guid() {
    TStudioGuid guid;
    if (Need(kGuidSize)) {
      std::memcpy(guid.Bytes.data(), Body_.data() + At_, kGuidSize);
      At_ += kGuidSize;
    }
    return guid;
  }
  // The variable-length integer: a u16, and a second u16 above its top bit.
  uint32_t X16() {
    // The words 0x8005 and 0x0001 give 5 + 32768 = 32773. If the second word is missing, Ok clears
    // and the low 15 bits are returned.
    const uint32_t a = U16();
    if ((a & 0x8000) == 0) return a;
    return (a & 0x7FFF) | (uint32_t{U16()} << 15);
  }
  // A list of elements of one size: each element's bytes to take (shorter than minSize: the
  // list is damaged).
  template <typename TTake>
  void FixedList(size_t minSize, TTake take) {
    // The lowest bit is no part of the count: a stored 7 means 3 elements.
    const uint32_t count = X16() >> 1;
    // An empty list has no element size after its count, so reading one here would swallow the
    // next field.
    if (count == 0 || !Ok_) return;
    const uint16_t size = U16();
    // The whole list is checked before the first take, so a damaged list delivers no elements. The
    // product is formed in 64 bits to keep a large count from wrapping past the check.
    if (size < minSize || !Need(uint64_t{count} * size)) {
      Ok_ = false;
      return;
    }
    for (uint32_t i = 0; i < count; ++i) {
      // The element is passed at its stored size, which may exceed minSize; callers read the
      // leading bytes they know and the rest is stepped over.
      take(Body_.subspan(At_, size));
      At_ += size;
    }
  }
  // A list whose elements each carry their own u16 size.
  void SkipVariableList() {
    const uint32_t count = X16() >> 1;
    // Sizes differ per element, so the length cannot be checked up front; testing Ok on each turn
    // ends a list with an overlarge count at its first failed read.
    for (uint32_t i = 0; i < count && Ok_; ++i) Skip(U16());
  }
  std::span<const uint8_t> Bytes(uint64_t count) {
    if (!Need(count)) return {};
    const auto bytes = Body_.subspan(At_, static_cast<size_t>(count));
    At_ += static_cast<size_t>(count);
    return bytes;
  }

 private:
  std::span<const uint8_t> Body_;
  size_t At_ = 0;
  bool Ok_ = true;
};

TStudioGuid GuidAt(std::span<const uint8_t> bytes) {
  TCursor cursor(bytes);
  return cursor.Guid();
}

// Id and Body point into the file's bytes, which must outlive the chunk. Id has no terminating
// zero and is compared over four bytes.
struct TChunk {
  const uint8_t* Id = nullptr;
  uint64_t Offset = 0;  // of the chunk header in the file
  std::span<const uint8_t> Body;
};

// The chunks directly inside [begin, end) of the file; false when one reaches past end.
bool ChildChunks(std::span<const uint8_t> file, uint64_t begin, uint64_t end,
                 std::vector<TChunk>& chunks) {
  TSpanByteSource source(file);
  // The level walk checks a chunk's size against end before calling this, so the subspan is in
  // range as long as end is no larger than the file.
  const auto take = [&](const TStudioChunk& chunk) {
    const auto body =
        file.subspan(static_cast<size_t>(chunk.Body()), static_cast<size_t>(chunk.Size));
    chunks.push_back({file.data() + chunk.Position, chunk.Position, body});
    return TChunkStep::Next;
  };
  // On failure, chunks still holds those met before the bad one, and callers go on to use them.
  return WalkStudioChunkLevel(source, begin, end, take) == TChunkWalkEnd::Done;
}

// Chunk headers read through the caller's function: a header it cannot fill reads as missing.
class TChunkHeaderSource final : public IByteSource {
 public:
  explicit TChunkHeaderSource(const std::function<bool(uint64_t, uint8_t*, size_t)>& read)
      : Read_(read) {}
  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
    // The function reports success or failure with no partial count, so a failed read becomes 0
    // bytes and ends the level walk as Cut.
    return Read_(position, static_cast<uint8_t*>(buffer), count) ? count : 0;
  }

 private:
  const std::function<bool(uint64_t, uint8_t*, size_t)>& Read_;
};

class TBankWalk {
 public:
  TBankWalk(std::span<const uint8_t> file, TStudioBankContents& out) : File_(file), Out_(out) {}

  // The begin position lies just after the list type. A list with a chunk that overruns it is
  // reported, but its earlier chunks are still decoded; nesting beyond the limit abandons the
  // list.
  void Walk(uint64_t begin, uint64_t end, int depth) {
    std::vector<TChunk> chunks;
    if (!ChildChunks(File_, begin, end, chunks))
      Problem(begin, "LIST", "a chunk reaches past the list that holds it");
    if (depth > kMaxListDepth) {
      Problem(begin, "LIST", "lists nest too deep");
      return;
    }
    // A list that holds an instrument's body is that instrument, with its playlist and timeline.
    TStudioInstrument instrument;
    bool isInstrument = false;
    // The playlist and placement are remembered and decoded after the loop, because they may come
    // before the instrument body they belong to. The pointers stay valid since chunks is not
    // changed any more.
    const std::span<const uint8_t>* playlist = nullptr;
    const std::span<const uint8_t>* placement = nullptr;
    uint64_t playlistAt = 0;
    for (const TChunk& chunk : chunks) {
      const uint8_t* id = chunk.Id;
      if (IdIs(id, "LIST")) {
        if (chunk.Body.size() < kListTypeSize) continue;
        const uint64_t body = chunk.Offset + kChunkHeaderSize;
        if (IdIs(chunk.Body.data(), "TMLN")) {
          // The current timeline is kept as an index, since a nested list may grow Timelines and
          // move its elements. Restoring the outer value lets chunks after a nested timeline reach
          // the right one again.
          const size_t outer = Timeline_;
          Timeline_ = Out_.Timelines.size();
          Out_.Timelines.push_back({});
          Walk(body + kListTypeSize, body + chunk.Body.size(), depth + 1);
          Timeline_ = outer;
        } else {
          Walk(body + kListTypeSize, body + chunk.Body.size(), depth + 1);
        }
        continue;
      }
      if (InstrumentBody(chunk, instrument)) {
        isInstrument = true;
      } else if (IdIs(id, "PLST")) {
        playlist = &chunk.Body;
        playlistAt = chunk.Offset;
      } else if (IdIs(id, "INST")) {
        placement = &chunk.Body;
      } else {
        Object(chunk);
      }
    }
    // Without an instrument body, a playlist or placement in this list has no owner and is
    // dropped.
    if (!isInstrument) return;
    if (playlist != nullptr) {
      TCursor cursor(*playlist);
      cursor.Skip(8);  // play and select modes
      cursor.FixedList(kGuidSize, [&](std::span<const uint8_t> e) {
        instrument.Children.push_back(GuidAt(e));
      });
      if (!cursor.Ok()) Problem(playlistAt, "PLST", "its playlist ends early");
    }
    if (placement != nullptr && placement->size() >= kGuidSize)
      instrument.Timeline = GuidAt(*placement);
    // Nested lists were walked inside the loop, so instruments found in them stand before this one
    // in the output.
    Out_.Instruments.push_back(std::move(instrument));
  }

 private:
  static constexpr size_t kNone = static_cast<size_t>(-1);

  void Problem(uint64_t offset, const char* id, const char* what) {
    char line[160];
    // The precision in %.4s stops at four characters, and snprintf cuts a line that would not fit
    // the buffer.
    std::snprintf(line, sizeof line, "chunk \"%.4s\" at 0x%08llX: %s", id,
                  static_cast<unsigned long long>(offset), what);
    Out_.Problems.emplace_back(line);
  }
  void Damaged(const TChunk& chunk) {
    char id[5] = {};
    std::memcpy(id, chunk.Id, 4);
    Problem(chunk.Offset, id, "it ends early");
  }

  // Fills instrument and returns true as soon as the id matches, even when the body ends early:
  // the damage is reported and the instrument is kept with zeros for what was missing.
  bool InstrumentBody(const TChunk& chunk, TStudioInstrument& instrument) {
    static constexpr std::pair<const char*, TStudioInstrumentKind> kBodies[] = {
        {"WAIB", TStudioInstrumentKind::Waveform}, {"MUIB", TStudioInstrumentKind::Multi},
        {"SPIB", TStudioInstrumentKind::Scatterer}, {"EVIB", TStudioInstrumentKind::Event},
        {"PRIB", TStudioInstrumentKind::Other},    {"CMDB", TStudioInstrumentKind::Other},
        {"SLNB", TStudioInstrumentKind::Other},    {"EFIB", TStudioInstrumentKind::Other},
    };
    for (const auto& [id, kind] : kBodies) {
      if (!IdIs(chunk.Id, id)) continue;
      TCursor cursor(chunk.Body);
      instrument.Id = cursor.Guid();
      instrument.Kind = kind;
      if (kind == TStudioInstrumentKind::Waveform) {
        // Versions below 0x46 have four more bytes before the waveform GUID; not skipping them
        // would shift the GUID.
        if (Out_.Version < 0x46) cursor.Skip(4);  // loading mode
        instrument.Waveform = cursor.Guid();
      } else if (kind == TStudioInstrumentKind::Event) {
        instrument.Event = cursor.Guid();
      }
      if (!cursor.Ok()) Damaged(chunk);
      return true;
    }
    return false;
  }

  // Boxes of a timeline: the instrument GUID leads each element.
  void Boxes(TCursor& cursor, std::vector<TStudioGuid>& instruments) {
    cursor.FixedList(kGuidSize, [&](std::span<const uint8_t> e) {
      instruments.push_back(GuidAt(e));
    });
  }

  // Decodes one chunk that is neither a list nor part of an instrument. The fields are read
  // strictly in stored order, as each read moves the cursor, and unknown ids are ignored.
  void Object(const TChunk& chunk) {
    const uint8_t* id = chunk.Id;
    TCursor cursor(chunk.Body);
    const uint32_t v = Out_.Version;
    if (IdIs(id, "EVTB")) {
      TStudioEvent event;
      event.Id = cursor.Guid();
      // A nonzero second GUID is what marks the event as a snapshot.
      event.Snapshot = !cursor.Guid().IsZero();
      event.Timeline = cursor.Guid();
      cursor.Skip(16 + 16 + 4 + 4 + 1 + 4);  // input bus, master track, limits, scheduling
      cursor.FixedList(kGuidSize, [&](std::span<const uint8_t> e) {
        event.Sheets.push_back(GuidAt(e));
      });
      // Remembers whether the part up to the sheets was whole. Damage further on is then reported
      // without losing the event, while damage before this point drops it.
      const bool head = cursor.Ok();
      // Event-triggered instruments close the body of newer versions.
      if (v >= 0x83) {
        cursor.SkipVariableList();  // user float properties
        cursor.SkipVariableList();  // user string properties
        cursor.Skip(16);            // two floats, an integer, flags
        // Nothing is taken from these two lists, but they must be stepped over to reach the
        // triggered instruments.
        cursor.FixedList(0, [](std::span<const uint8_t>) {});  // tracks
        cursor.FixedList(0, [](std::span<const uint8_t>) {});  // parameter ids
        cursor.FixedList(kGuidSize, [&](std::span<const uint8_t> e) {
          event.TriggeredInstruments.push_back(GuidAt(e));
        });
      }
      if (!cursor.Ok()) Damaged(chunk);
      if (head) Out_.Events.push_back(std::move(event));
    } else if (IdIs(id, "TLNB")) {
      // Timeline bodies count just inside a "TMLN" list, which created the entry being filled.
      if (Timeline_ == kNone) return;
      TStudioPlacement& timeline = Out_.Timelines[Timeline_];
      timeline.Id = cursor.Guid();
      // Versions below 0x6d carry one more GUID here, as in the sheet body further down.
      if (v < 0x6d) cursor.Skip(kGuidSize);
      Boxes(cursor, timeline.Instruments);
      Boxes(cursor, timeline.Instruments);
      if (!cursor.Ok()) Damaged(chunk);
    } else if (IdIs(id, "TRTL")) {
      if (Timeline_ == kNone || chunk.Body.empty()) return;
      TStudioPlacement& timeline = Out_.Timelines[Timeline_];
      cursor.Skip(4);
      cursor.FixedList(0, [](std::span<const uint8_t>) {});
      // These boxes are added to those already gathered for the same timeline, and its Id is left
      // alone.
      Boxes(cursor, timeline.Instruments);
      Boxes(cursor, timeline.Instruments);
      if (!cursor.Ok()) Damaged(chunk);
    } else if (IdIs(id, "PMLB")) {
      TStudioPlacement sheet;
      sheet.Id = cursor.Guid();
      cursor.Skip(kGuidSize);  // the parameter
      if (v < 0x6d) cursor.Skip(kGuidSize);
      Boxes(cursor, sheet.Instruments);
      if (!cursor.Ok()) Damaged(chunk);
      Out_.Sheets.push_back(std::move(sheet));
    } else if (IdIs(id, "WAV ")) {
      TStudioWaveform waveform;
      waveform.Id = cursor.Guid();
      cursor.Skip(2);
      waveform.FsbIndex = static_cast<int32_t>(cursor.U32());
      waveform.SubsoundIndex = static_cast<int32_t>(cursor.U32());
      // Indices of 2^31 and above turn negative in the cast and are refused along with a short
      // body, so recorded waveforms have indices of 0 or more.
      if (cursor.Ok() && waveform.FsbIndex >= 0 && waveform.SubsoundIndex >= 0)
        Out_.Waveforms.push_back(waveform);
      else
        Damaged(chunk);
    } else if (IdIs(id, "PRMB")) {
      TStudioName parameter;
      parameter.Id = cursor.Guid();
      cursor.Skip(8);
      // A length beyond the body yields an empty name; the parameter is still kept, with the
      // damage reported.
      const auto name = cursor.Bytes(cursor.X16());
      parameter.Path.assign(name.begin(), name.end());
      if (!cursor.Ok()) Damaged(chunk);
      Out_.Parameters.push_back(std::move(parameter));
    } else if (IdIs(id, "BNKI")) {
      Out_.BankId = cursor.Guid();
    } else if (IdIs(id, "IBSB") || IdIs(id, "GBSB") || IdIs(id, "RBSB") || IdIs(id, "MBSB") ||
               IdIs(id, "PTRB")) {
      // The size is tested first so that a short body adds no all-zero GUID.
      if (chunk.Body.size() >= kGuidSize) Out_.Buses.push_back(cursor.Guid());
    } else if (IdIs(id, "VCAB")) {
      if (chunk.Body.size() >= kGuidSize) Out_.Vcas.push_back(cursor.Guid());
    } else if (IdIs(id, "SNAB")) {
      if (chunk.Body.size() >= kGuidSize) Out_.Snapshots.push_back(cursor.Guid());
    } else if (IdIs(id, "SNDH")) {
      // An empty body is valid and is left before the cursor could report a missing count as
      // damage.
      if (chunk.Body.empty()) return;
      cursor.FixedList(8, [&](std::span<const uint8_t> e) {
        Out_.Sounds.push_back({LoadLE32(e.data()), LoadLE32(e.data() + 4)});
      });
      if (!cursor.Ok()) Damaged(chunk);
    } else if (IdIs(id, "STDT")) {
      if (chunk.Body.empty()) return;
      if (!ReadStudioStringTable(chunk.Body, Out_.Strings)) {
        Out_.StringsDamaged = true;
        Problem(chunk.Offset, "STDT", "its string table is damaged; the paths read before the "
                                      "damage are kept");
      }
    } else if (IdIs(id, "STBL")) {
      if (chunk.Body.empty()) return;
      cursor.Skip(4);
      const int32_t fsb = static_cast<int32_t>(cursor.U32());
      cursor.Skip(uint64_t{cursor.X16()} * 8);
      const uint32_t count = cursor.X16();
      // The complete index array is checked before anything is stored, so a damaged table leaves
      // the output untouched.
      if (!cursor.Need(uint64_t{count} * 3) || fsb < 0) {
        Damaged(chunk);
        return;
      }
      Out_.AudioTableFsb = fsb;
      for (uint32_t i = 0; i < count; ++i) Out_.AudioTableSubsounds.push_back(cursor.U24());
    }
  }

  std::span<const uint8_t> File_;
  TStudioBankContents& Out_;
  size_t Timeline_ = kNone;
};

}  // namespace

bool TStudioGuid::IsZero() const {
  return std::all_of(Bytes.begin(), Bytes.end(), [](uint8_t b) { return b == 0; });
}

std::string TStudioGuid::Text() const {
  const uint8_t* b = Bytes.data();
  char text[40];
  // The first three groups are little-endian numbers, so the bytes 78 56 34 12 print as 12345678;
  // the last eight bytes print in stored order. The text takes 38 characters and a terminator,
  // which fits the buffer.
  std::snprintf(text, sizeof text,
                "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", LoadLE32(b), LoadLE16(b + 4),
                LoadLE16(b + 6), b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

size_t TStudioGuidHash::operator()(const TStudioGuid& guid) const {
  // The factor keeps two equal halves from cancelling to zero and makes the order of the halves
  // matter.
  return static_cast<size_t>(LoadLE64(guid.Bytes.data()) ^ (LoadLE64(guid.Bytes.data() + 8) * 31));
}

// A false result has two meanings: a damaged layout returns before names is touched, while a
// damaged path is skipped and the sound ones are still added.
bool ReadStudioStringTable(std::span<const uint8_t> body, std::vector<TStudioName>& names) {
  TCursor cursor(body);
  const uint32_t type = cursor.U32();
  std::vector<std::pair<uint32_t, uint32_t>> nodes;
  cursor.FixedList(8, [&](std::span<const uint8_t> e) {
    nodes.push_back({LoadLE32(e.data()), LoadLE32(e.data() + 4)});
  });
  std::vector<TStudioGuid> guids;
  cursor.FixedList(kGuidSize, [&](std::span<const uint8_t> e) { guids.push_back(GuidAt(e)); });
  const std::span<const uint8_t> blob = cursor.Bytes(cursor.X16());
  const uint32_t leafCount = cursor.X16();
  // Each GUID has one leaf, so the counts must agree for leaf[i] to belong to guids[i]. Checking
  // the bytes before the vector is sized also keeps a false count from causing a large allocation.
  if (type != 1 || !cursor.Ok() || leafCount != guids.size() ||
      !cursor.Need(uint64_t{leafCount} * 3))
    return false;
  std::vector<uint32_t> leaf(leafCount);
  for (uint32_t& l : leaf) l = cursor.U24();
  const uint32_t parentCount = cursor.X16();
  // The parent array is indexed by node number; equal counts let the one range check in the walk
  // cover both arrays.
  if (parentCount != nodes.size() || !cursor.Need(uint64_t{parentCount} * 3)) return false;
  std::vector<uint32_t> parent(parentCount);
  for (uint32_t& p : parent) p = cursor.U24();

  // Bottom-up: from the node where a path ends to the root, at most one step per node and per
  // byte of a path, so a cycle in the parent links ends the walk instead of looping.
  bool whole = true;
  std::vector<std::span<const uint8_t>> fragments;
  for (size_t i = 0; i < guids.size(); ++i) {
    fragments.clear();
    // Fragments are gathered from the end of the path: a leaf "click" under "ui/" under "event:/"
    // collects those three in that order, and joining them in reverse gives "event:/ui/click".
    uint32_t node = leaf[i];
    size_t steps = 0;
    size_t length = 0;
    bool ok = true;
    while (node != kNoNode) {
      // Every node but the root and a path's end consumes a byte of the path.
      if (node >= nodes.size() || ++steps > std::min(nodes.size(), kMaxPathBytes + 2)) {
        ok = false;
        break;
      }
      // The text offset is the low 24 bits of the first word; the top byte is masked off.
      const uint32_t offset = nodes[node].first & 0xFFFFFF;
      // A node without text adds nothing to the path but is still followed to its parent.
      if (offset != kNoNode) {
        if (offset >= blob.size()) {
          ok = false;
          break;
        }
        const auto rest = blob.subspan(offset);
        // A fragment with no zero byte runs to the end of the blob.
        const auto zero = std::find(rest.begin(), rest.end(), uint8_t{0});
        const auto fragment = rest.first(static_cast<size_t>(zero - rest.begin()));
        length += fragment.size();
        if (length > kMaxPathBytes) {
          ok = false;
          break;
        }
        fragments.push_back(fragment);
      }
      node = parent[node];
    }
    if (!ok) {
      whole = false;
      continue;
    }
    TStudioName name;
    name.Id = guids[i];
    name.Path.reserve(length);
    for (auto f = fragments.rbegin(); f != fragments.rend(); ++f) name.Path.append(f->begin(), f->end());
    names.push_back(std::move(name));
  }
  // The sort covers names that were in the vector before the call too, so the order by Id holds
  // after several tables are read into it.
  std::sort(names.begin(), names.end(),
            [](const TStudioName& a, const TStudioName& b) { return a.Id < b.Id; });
  return whole;
}

TStudioBankContents ReadStudioBankContents(std::span<const uint8_t> bank) {
  TStudioBankContents out;
  if (!IsStudioBank(bank)) return out;
  out.IsStudioBank = true;
  // The end is held to the bytes given, which the chunk subspans rely on.
  const uint64_t end = std::min<uint64_t>(bank.size(), uint64_t{8} + LoadLE32(bank.data() + 4));
  std::vector<TChunk> top;
  const bool whole = ChildChunks(bank, kRiffHeaderSize, end, top);
  TBankWalk walk(bank, out);
  // The version gets a pass of its own because field layouts depend on it, and the lists must not
  // be decoded before it is known.
  for (const TChunk& chunk : top) {
    if (IdIs(chunk.Id, "FMT ") && chunk.Body.size() >= 4) out.Version = LoadLE32(chunk.Body.data());
  }
  for (const TChunk& chunk : top) {
    if (!IdIs(chunk.Id, "LIST") || chunk.Body.size() < kListTypeSize) continue;
    const uint64_t body = chunk.Offset + kChunkHeaderSize;
    walk.Walk(body + kListTypeSize, body + chunk.Body.size(), 1);
  }
  if (!whole)
    out.Problems.emplace_back("the bank's chunks reach past the end of the file");
  return out;
}

// Gives the position where the sound data starts, or the end of the RIFF data when no "SND " chunk
// is met; 0 means the header is unreadable or no Studio bank. A list at 12 with a 100-byte body
// puts the next header at 120, which is returned if that chunk is "SND ".
uint64_t StudioMetadataEnd(const std::function<bool(uint64_t, uint8_t*, size_t)>& readHeader,
                           uint64_t fileSize) {
  uint8_t header[kRiffHeaderSize];
  if (fileSize < kRiffHeaderSize || !readHeader(0, header, kRiffHeaderSize) ||
      !IsStudioBank(std::span<const uint8_t>(header, kRiffHeaderSize)))
    return 0;
  const uint64_t end = std::min<uint64_t>(fileSize, uint64_t{8} + LoadLE32(header + 4));
  TChunkHeaderSource source(readHeader);
  TStudioChunk last;
  const auto untilSound = [](const TStudioChunk& chunk) {
    return chunk.Is("SND ") ? TChunkStep::Stop : TChunkStep::Next;
  };
  switch (WalkStudioChunkLevel(source, kRiffHeaderSize, end, untilSound, &last)) {
    case TChunkWalkEnd::Stopped:
    // For Cut this is the place of the header that could not be read, so the result covers the
    // chunks walked before it.
    case TChunkWalkEnd::Cut: return last.Position;
    // Sound data cut short by the end of the file starts the sound all the same.
    case TChunkWalkEnd::PastEnd: return last.Is("SND ") ? last.Position : end;
    default: return end;
  }
}
