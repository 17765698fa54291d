// Parsing and writing the Vorbis setup header packet.
#include "decode/setups/VorbisSetupPacket.h"

#include "decode/setups/internal/VorbisBits.h"

#include <algorithm>
#include <cmath>

namespace {

// Takes a Vorbis setup header packet apart into plain structs, writes such structs back as a
// packet, and splits or joins packets at the end of their codebooks. TSetupParser moves one bit
// reader forward through the signature, codebooks, time values, floors, residues, mappings, modes
// and framing bit. The number of books, floors and residues is known before anything refers to
// them, so cross references are checked as they are read. The writer repeats the same order and
// bit widths without checking values, so a change to a field on one side must be matched on the
// other. Codebooks are measured and kept as raw bits, not decoded.
constexpr uint32_t kCodebookSync = 0x564342;  // "BCV"
constexpr uint32_t kMaxFloor1Values = 65;    // the two ends included
constexpr uint32_t kMaxResidueSize = 1u << 24;

// Parsing stops at the first fault; the message names the section and the item.
class TSetupParser {
 public:
  TSetupParser(const uint8_t* data, size_t size, uint32_t channels)
      : bits_(data, size), channels_(channels) {}

  std::optional<TVorbisSetupPacket> Parse(std::string* error);

 private:
  bool Fail(const std::string& what) {
    // The first message wins: a later Fail on the way out cannot hide the original cause. The
    // false result lets callers write "return Fail(...)".
    if (error_.empty()) error_ = what + " (at bit " + std::to_string(bits_.Position()) + ")";
    return false;
  }
  // True means the reader is still good; false means a read ran past the end and the message is
  // recorded. A failed read yields 0, so this has to be asked before a value just read is judged,
  // or a short packet would be reported as a bad value.
  bool Truncated(const std::string& where) {
    return bits_.Failed() ? Fail(where + ": packet ends early") : true;
  }
  bool Codebook(TVorbisCodebook& book, const std::string& where);
  bool Floor(TVorbisFloor& floor, const std::string& where);
  bool Residue(TVorbisResidue& residue, const std::string& where);
  bool Mapping(TVorbisMapping& mapping, const std::string& where);
  bool BookNumber(uint32_t book, const std::string& where) {
    return book < books_ ? true
                         : Fail(where + ": book " + std::to_string(book) + " of " +
                                std::to_string(books_));
  }

  TVorbisBitReader bits_;
  uint32_t channels_;
  // Parse sets each of these from the packet just before it reads that section, and the checks on
  // references compare against them. Floors and residues need books_, and mappings need floors_
  // and residues_.
  uint32_t books_ = 0;
  uint32_t floors_ = 0;
  uint32_t residues_ = 0;
  std::string error_;
};

// The largest r with r^dimensions <= entries: the lookup type 1 value count.
uint32_t Lookup1Values(uint32_t entries, uint32_t dimensions) {
  const auto fits = [&](uint64_t r) {
    uint64_t power = 1;
    for (uint32_t d = 0; d < dimensions; ++d) {
      power *= r;
      // Leaving at the first excess keeps power below 2^32 before each multiplication, so the
      // 64-bit product cannot overflow however many dimensions there are.
      if (power > entries) return false;
    }
    return true;
  };
  // Start from the floating-point root and correct its rounding.
  auto r = static_cast<uint64_t>(std::pow(static_cast<double>(entries), 1.0 / dimensions));
  while (r > 0 && !fits(r)) --r;
  while (fits(r + 1)) ++r;
  return static_cast<uint32_t>(r);
}

// Walks over one codebook to find where it ends, since its length is not stored, then copies that
// stretch of bits. The code lengths and lookup values are read only to get past them.
bool TSetupParser::Codebook(TVorbisCodebook& book, const std::string& where) {
  const size_t start = bits_.Position();
  // A second reader left at the codebook's first bit; the copy at the end reads from it once the
  // length is known.
  TVorbisBitReader from = bits_;
  // When the packet is short, Truncated records that and the && stops there; otherwise Fail names
  // the real fault. Both ways the result is false. The same pattern is used for the other type
  // checks.
  if (bits_.Read(24) != kCodebookSync) return Truncated(where) && Fail(where + ": no sync pattern");
  book.Dimensions = bits_.Read(16);
  book.Entries = bits_.Read(24);
  if (!Truncated(where)) return false;
  // Lookup1Values depends on this check, because it divides by the dimensions and loops on them.
  if (book.Dimensions == 0 || book.Entries == 0) return Fail(where + ": no dimensions or entries");
  if (bits_.Read(1)) {  // ordered: runs of entries of each length
    uint32_t length = bits_.Read(5) + 1;
    for (uint32_t entry = 0; entry < book.Entries; ++length) {
      // The width shrinks with the entries left: with 8 left a run takes 4 bits, and after a run
      // of 3 the 5 left need 3 bits. A run of 0 is allowed and makes no progress, but length still
      // grows, so the limit of 32 ends the loop.
      const uint32_t run = bits_.Read(VorbisIlog(book.Entries - entry));
      if (!Truncated(where)) return false;
      if (length > 32 || run > book.Entries - entry) return Fail(where + ": bad length run");
      entry += run;
    }
  } else {
    const bool sparse = bits_.Read(1);
    // Each entry takes at least one bit, either its sparse flag or its 5-bit length, so a count
    // above the bits left cannot fit. Testing it here avoids a long loop over a short packet.
    if (book.Entries > bits_.Remaining()) return Truncated(where) && Fail(where + ": too long");
    for (uint32_t entry = 0; entry < book.Entries && !bits_.Failed(); ++entry)
      if (!sparse || bits_.Read(1)) bits_.Read(5);
  }
  const uint32_t lookup = bits_.Read(4);
  if (!Truncated(where)) return false;
  if (lookup == 1 || lookup == 2) {
    bits_.Read(32);  // minimum
    bits_.Read(32);  // delta
    const uint32_t valueBits = bits_.Read(4) + 1;
    bits_.Read(1);  // sequence flag
    // Type 1 stores one value list shared by the dimensions, type 2 a value for each dimension of
    // each entry. The 64-bit product matters: 24 bits times 16 bits does not fit in 32.
    const uint64_t values = lookup == 1 ? Lookup1Values(book.Entries, book.Dimensions)
                                        : uint64_t{book.Entries} * book.Dimensions;
    if (!Truncated(where)) return false;
    // Bounds the loop below by the packet's real size before it starts.
    if (values * valueBits > bits_.Remaining()) return Fail(where + ": lookup values beyond the end");
    for (uint64_t i = 0; i < values; ++i) bits_.Read(valueBits);
  } else if (lookup != 0) {
    return Fail(where + ": lookup type " + std::to_string(lookup));
  }
  if (!Truncated(where)) return false;

  // Keep the stored bits as they are, to be copied unchanged into other packets.
  book.BitCount = bits_.Position() - start;
  // The codebook may begin in the middle of a byte; rewriting it moves its first bit to bit 0 of
  // Bits. Pieces are at most 32 bits, the most Read takes, so 70 bits go as 32, 32 and 6.
  TVorbisBitWriter copy;
  for (size_t left = book.BitCount; left > 0;) {
    const unsigned take = static_cast<unsigned>(std::min<size_t>(left, 32));
    copy.Write(from.Read(take), take);
    left -= take;
  }
  book.Bits = copy.Bytes();
  return true;
}

// Fills the fields of type 0 or type 1 and leaves the other type's at their defaults. Book
// references are checked against books_, so the codebooks must have been read before.
bool TSetupParser::Floor(TVorbisFloor& floor, const std::string& where) {
  floor.Type = bits_.Read(16);
  if (floor.Type == 0) {
    floor.Order = bits_.Read(8);
    floor.Rate = bits_.Read(16);
    floor.BarkMapSize = bits_.Read(16);
    floor.AmplitudeBits = bits_.Read(6);
    floor.AmplitudeOffset = bits_.Read(8);
    const uint32_t count = bits_.Read(4) + 1;
    for (uint32_t i = 0; i < count; ++i) {
      floor.Books.push_back(bits_.Read(8));
      if (!Truncated(where) || !BookNumber(floor.Books.back(), where)) return false;
    }
    return Truncated(where);
  }
  if (floor.Type != 1) return Truncated(where) && Fail(where + ": type " + std::to_string(floor.Type));
  const uint32_t partitions = bits_.Read(5);
  uint32_t classes = 0;
  for (uint32_t i = 0; i < partitions; ++i) {
    floor.PartitionClasses.push_back(bits_.Read(4));
    // The number of classes is not stored; it is the highest class number used plus one. Partition
    // classes 0, 2, 1 mean that three class records follow. This also keeps the Classes[c] lookups
    // below in range.
    classes = std::max(classes, floor.PartitionClasses.back() + 1);
  }
  for (uint32_t c = 0; c < classes; ++c) {
    TVorbisFloorClass cls;
    cls.Dimensions = bits_.Read(3) + 1;
    cls.SubclassBits = bits_.Read(2);
    if (cls.SubclassBits) {
      cls.MasterBook = static_cast<int32_t>(bits_.Read(8));
      if (!Truncated(where) || !BookNumber(static_cast<uint32_t>(cls.MasterBook), where))
        return false;
    }
    for (uint32_t k = 0; k < (1u << cls.SubclassBits); ++k) {
      // Stored one higher than the book number, so that 0 can mean no book: 0 becomes -1 and 5
      // becomes book 4. With SubclassBits 0 there is still one such entry.
      const int32_t book = static_cast<int32_t>(bits_.Read(8)) - 1;
      if (!Truncated(where) || (book >= 0 && !BookNumber(static_cast<uint32_t>(book), where)))
        return false;
      cls.SubBooks.push_back(book);
    }
    floor.Classes.push_back(std::move(cls));
  }
  floor.Multiplier = bits_.Read(2) + 1;
  floor.RangeBits = bits_.Read(4);
  // Starts at 2 for the implied ends, which leaves at most 63 stored values. Up to 31 partitions
  // of 8 dimensions could ask for 248, so the sum is tested before each partition's values are
  // read.
  uint32_t values = 2;
  for (const uint32_t c : floor.PartitionClasses) {
    values += floor.Classes[c].Dimensions;
    if (values > kMaxFloor1Values) return Fail(where + ": more than 65 X values");
    for (uint32_t d = 0; d < floor.Classes[c].Dimensions; ++d)
      floor.XList.push_back(bits_.Read(floor.RangeBits));
  }
  return Truncated(where);
}

bool TSetupParser::Residue(TVorbisResidue& residue, const std::string& where) {
  residue.Type = bits_.Read(16);
  if (residue.Type > 2) return Truncated(where) && Fail(where + ": type " + std::to_string(residue.Type));
  residue.Begin = bits_.Read(24);
  residue.End = bits_.Read(24);
  residue.PartitionSize = bits_.Read(24) + 1;
  const uint32_t classifications = bits_.Read(6) + 1;
  residue.ClassBook = bits_.Read(8);
  if (!Truncated(where) || !BookNumber(residue.ClassBook, where)) return false;
  if (residue.Begin > residue.End || residue.End > kMaxResidueSize)
    return Fail(where + ": range " + std::to_string(residue.Begin) + " to " +
                std::to_string(residue.End));
  for (uint32_t c = 0; c < classifications; ++c) {
    uint32_t cascade = bits_.Read(3);
    const bool high = bits_.Read(1);
    // The low 3 bits come first and the upper 5 only when the flag is set. Low bits 5 with high
    // bits 2 give 5 | 16 = 21, which is stages 0, 2 and 4.
    if (high) cascade |= bits_.Read(5) << 3;
    residue.Cascades.push_back(cascade);
    // The flag is kept because it may be set with all five high bits zero; without it the writer
    // would produce a shorter packet.
    residue.LongCascades.push_back(high);
  }
  // A second pass, because all the cascades are stored before the first book number. BookList
  // holds one number per set bit, so a cascade of 21 adds three.
  for (const uint32_t cascade : residue.Cascades)
    for (uint32_t stage = 0; stage < 8; ++stage)
      if (cascade & (1u << stage)) {
        residue.BookList.push_back(bits_.Read(8));
        if (!Truncated(where) || !BookNumber(residue.BookList.back(), where)) return false;
      }
  return Truncated(where);
}

bool TSetupParser::Mapping(TVorbisMapping& mapping, const std::string& where) {
  mapping.Type = bits_.Read(16);
  if (mapping.Type != 0) return Truncated(where) && Fail(where + ": type " + std::to_string(mapping.Type));
  uint32_t submaps = 1;
  mapping.SubmapsStored = bits_.Read(1);
  if (mapping.SubmapsStored) submaps = bits_.Read(4) + 1;
  mapping.CouplingStored = bits_.Read(1);
  if (mapping.CouplingStored) {
    const uint32_t steps = bits_.Read(8) + 1;
    // Six channels give the width of 5, which is 3 bits. With one channel the width is 0, both
    // numbers read as 0, and the equality test below rejects the coupling.
    const unsigned width = VorbisIlog(channels_ - 1);
    for (uint32_t i = 0; i < steps; ++i) {
      TVorbisCoupling c;
      c.Magnitude = bits_.Read(width);
      c.Angle = bits_.Read(width);
      if (!Truncated(where)) return false;
      if (c.Magnitude == c.Angle || c.Magnitude >= channels_ || c.Angle >= channels_)
        return Fail(where + ": coupling of channels " + std::to_string(c.Magnitude) + " and " +
                    std::to_string(c.Angle));
      mapping.Coupling.push_back(c);
    }
  }
  mapping.Reserved = bits_.Read(2);
  if (!Truncated(where)) return false;
  if (mapping.Reserved != 0) return Fail(where + ": reserved bits set");
  // With a single submap no channel assignment is stored and Mux stays empty.
  if (submaps > 1)
    for (uint32_t ch = 0; ch < channels_; ++ch) {
      mapping.Mux.push_back(bits_.Read(4));
      if (!Truncated(where)) return false;
      if (mapping.Mux.back() >= submaps) return Fail(where + ": channel in a submap beyond the count");
    }
  for (uint32_t i = 0; i < submaps; ++i) {
    TVorbisSubmap s;
    s.Time = bits_.Read(8);
    s.Floor = bits_.Read(8);
    s.Residue = bits_.Read(8);
    if (!Truncated(where)) return false;
    if (s.Floor >= floors_ || s.Residue >= residues_)
      return Fail(where + ": submap names floor " + std::to_string(s.Floor) + " and residue " +
                  std::to_string(s.Residue));
    mapping.Submaps.push_back(s);
  }
  return true;
}

std::optional<TVorbisSetupPacket> TSetupParser::Parse(std::string* error) {
  TVorbisSetupPacket setup;
  auto failed = [&]() -> std::optional<TVorbisSetupPacket> {
    if (error) *error = error_.empty() ? "bad setup header" : error_;
    return std::nullopt;
  };
  // Must come before the mappings, where channels_ - 1 would wrap around for 0 channels.
  if (channels_ == 0 || channels_ > 255) {
    Fail("channel count " + std::to_string(channels_));
    return failed();
  }
  static const uint8_t kSignature[7] = {5, 'v', 'o', 'r', 'b', 'i', 's'};
  for (const uint8_t expected : kSignature)
    if (bits_.Read(8) != expected) {
      Fail(bits_.Failed() ? "packet ends early" : "not a setup header");
      return failed();
    }

  // Stored counts are one less than the real ones, here and in the sections below, so a section
  // holds at least one item.
  books_ = bits_.Read(8) + 1;
  for (uint32_t i = 0; i < books_; ++i) {
    TVorbisCodebook book;
    if (!Codebook(book, "codebook " + std::to_string(i))) return failed();
    setup.Codebooks.push_back(std::move(book));
  }
  const uint32_t times = bits_.Read(6) + 1;
  for (uint32_t i = 0; i < times; ++i) {
    setup.Times.push_back(bits_.Read(16));
    if (!Truncated("time domain")) return failed();
    if (setup.Times.back() != 0) {
      Fail("time domain transform type " + std::to_string(setup.Times.back()));
      return failed();
    }
  }
  floors_ = bits_.Read(6) + 1;
  for (uint32_t i = 0; i < floors_; ++i) {
    TVorbisFloor floor;
    if (!Floor(floor, "floor " + std::to_string(i))) return failed();
    setup.Floors.push_back(std::move(floor));
  }
  residues_ = bits_.Read(6) + 1;
  for (uint32_t i = 0; i < residues_; ++i) {
    TVorbisResidue residue;
    if (!Residue(residue, "residue " + std::to_string(i))) return failed();
    setup.Residues.push_back(std::move(residue));
  }
  const uint32_t mappings = bits_.Read(6) + 1;
  for (uint32_t i = 0; i < mappings; ++i) {
    TVorbisMapping mapping;
    if (!Mapping(mapping, "mapping " + std::to_string(i))) return failed();
    setup.Mappings.push_back(std::move(mapping));
  }
  const uint32_t modes = bits_.Read(6) + 1;
  for (uint32_t i = 0; i < modes; ++i) {
    TVorbisMode mode;
    mode.BlockFlag = bits_.Read(1);
    mode.WindowType = bits_.Read(16);
    mode.TransformType = bits_.Read(16);
    mode.Mapping = bits_.Read(8);
    if (!Truncated("mode " + std::to_string(i))) return failed();
    if (mode.WindowType || mode.TransformType || mode.Mapping >= mappings) {
      Fail("mode " + std::to_string(i) + ": window, transform or mapping out of range");
      return failed();
    }
    setup.Modes.push_back(mode);
  }
  // A failed read gives 0 and so also lands here; Failed then tells a missing bit from a clear
  // one.
  if (bits_.Read(1) != 1) {
    Fail(bits_.Failed() ? "packet ends before the framing bit" : "framing bit not set");
    return failed();
  }
  return setup;
}

}  // namespace

// Works for both floor types without asking which it is, since parsing fills Books for type 0 and
// Classes for type 1. Master book 3 with sub-books -1, 3 and 1 gives 1, 3.
std::vector<uint32_t> TVorbisFloor::ReferencedBooks() const {
  std::vector<uint32_t> books = Books;
  for (const TVorbisFloorClass& c : Classes) {
    if (c.SubclassBits) books.push_back(static_cast<uint32_t>(c.MasterBook));
    for (const int32_t b : c.SubBooks)
      if (b >= 0) books.push_back(static_cast<uint32_t>(b));
  }
  // Sorting must come first, as std::unique removes only equal neighbours.
  std::sort(books.begin(), books.end());
  books.erase(std::unique(books.begin(), books.end()), books.end());
  return books;
}

std::optional<TVorbisSetupPacket> ParseVorbisSetup(const uint8_t* data, size_t size,
                                                   uint32_t channels, std::string* error) {
  TSetupParser parser(data, size, channels);
  auto setup = parser.Parse(error);
  if (!setup) return std::nullopt;
  return setup;
}

// Counts are written as size minus one, so each section needs at least one item, as a parsed
// packet has. The channel count must be the one used for parsing, since it sets the width of the
// coupling fields.
std::vector<uint8_t> WriteVorbisSetup(const TVorbisSetupPacket& setup, uint32_t channels) {
  TVorbisBitWriter out;
  for (const char c : {'\5', 'v', 'o', 'r', 'b', 'i', 's'}) out.Write(static_cast<uint8_t>(c), 8);
  out.Write(static_cast<uint32_t>(setup.Codebooks.size() - 1), 8);
  for (const TVorbisCodebook& book : setup.Codebooks) out.WriteBits(book.Bits, book.BitCount);
  out.Write(static_cast<uint32_t>(setup.Times.size() - 1), 6);
  for (const uint32_t t : setup.Times) out.Write(t, 16);

  out.Write(static_cast<uint32_t>(setup.Floors.size() - 1), 6);
  for (const TVorbisFloor& f : setup.Floors) {
    out.Write(f.Type, 16);
    if (f.Type == 0) {
      out.Write(f.Order, 8);
      out.Write(f.Rate, 16);
      out.Write(f.BarkMapSize, 16);
      out.Write(f.AmplitudeBits, 6);
      out.Write(f.AmplitudeOffset, 8);
      out.Write(static_cast<uint32_t>(f.Books.size() - 1), 4);
      for (const uint32_t b : f.Books) out.Write(b, 8);
      continue;
    }
    out.Write(static_cast<uint32_t>(f.PartitionClasses.size()), 5);
    for (const uint32_t c : f.PartitionClasses) out.Write(c, 4);
    for (const TVorbisFloorClass& c : f.Classes) {
      out.Write(c.Dimensions - 1, 3);
      out.Write(c.SubclassBits, 2);
      if (c.SubclassBits) out.Write(static_cast<uint32_t>(c.MasterBook), 8);
      for (const int32_t b : c.SubBooks) out.Write(static_cast<uint32_t>(b + 1), 8);
    }
    out.Write(f.Multiplier - 1, 2);
    out.Write(f.RangeBits, 4);
    for (const uint32_t x : f.XList) out.Write(x, f.RangeBits);
  }

  out.Write(static_cast<uint32_t>(setup.Residues.size() - 1), 6);
  for (const TVorbisResidue& r : setup.Residues) {
    out.Write(r.Type, 16);
    out.Write(r.Begin, 24);
    out.Write(r.End, 24);
    out.Write(r.PartitionSize - 1, 24);
    out.Write(static_cast<uint32_t>(r.Cascades.size() - 1), 6);
    out.Write(r.ClassBook, 8);
    for (size_t i = 0; i < r.Cascades.size(); ++i) {
      // The long form is used when it was stored that way or when the high stages need it, so a
      // cascade raised above 7 after parsing is still written whole.
      const bool high = r.LongCascades[i] || (r.Cascades[i] >> 3) != 0;
      out.Write(r.Cascades[i] & 7, 3);
      out.Write(high, 1);
      if (high) out.Write(r.Cascades[i] >> 3, 5);
    }
    for (const uint32_t b : r.BookList) out.Write(b, 8);
  }

  out.Write(static_cast<uint32_t>(setup.Mappings.size() - 1), 6);
  const unsigned channelBits = VorbisIlog(channels - 1);
  for (const TVorbisMapping& m : setup.Mappings) {
    out.Write(m.Type, 16);
    // The stored flag preserves a count of 1 that was written out; the size test covers submaps
    // added since. Coupling below follows the same rule.
    const bool submaps = m.SubmapsStored || m.Submaps.size() > 1;
    out.Write(submaps, 1);
    if (submaps) out.Write(static_cast<uint32_t>(m.Submaps.size() - 1), 4);
    const bool coupling = m.CouplingStored || !m.Coupling.empty();
    out.Write(coupling, 1);
    if (coupling) {
      out.Write(static_cast<uint32_t>(m.Coupling.size() - 1), 8);
      for (const TVorbisCoupling& c : m.Coupling) {
        out.Write(c.Magnitude, channelBits);
        out.Write(c.Angle, channelBits);
      }
    }
    out.Write(m.Reserved, 2);
    if (m.Submaps.size() > 1)
      for (const uint32_t mux : m.Mux) out.Write(mux, 4);
    for (const TVorbisSubmap& s : m.Submaps) {
      out.Write(s.Time, 8);
      out.Write(s.Floor, 8);
      out.Write(s.Residue, 8);
    }
  }

  out.Write(static_cast<uint32_t>(setup.Modes.size() - 1), 6);
  for (const TVorbisMode& mode : setup.Modes) {
    out.Write(mode.BlockFlag, 1);
    out.Write(mode.WindowType, 16);
    out.Write(mode.TransformType, 16);
    out.Write(mode.Mapping, 8);
  }
  out.Write(1, 1);
  return out.Bytes();
}

namespace {
// Codebooks begin at bit 64, and from there each follows the last without padding.
constexpr size_t kCodebooksStart = 8 * 8;  // the signature's 7 bytes and the book count
}  // namespace

// Appends everything bit by bit, so a codebook that ends inside a byte is followed directly by the
// next. The caller supplies 1 to 256 codebooks, as the count field has 8 bits.
std::vector<uint8_t> JoinVorbisSetup(std::span<const TVorbisBitsView> codebooks,
                                     TVorbisBitsView rest) {
  TVorbisBitWriter out;
  for (const char c : {'\5', 'v', 'o', 'r', 'b', 'i', 's'}) out.Write(static_cast<uint8_t>(c), 8);
  out.Write(static_cast<uint32_t>(codebooks.size() - 1), 8);
  for (const TVorbisBitsView& book : codebooks) out.WriteBits(book.Data, book.BitCount);
  out.WriteBits(rest.Data, rest.BitCount);
  return out.Bytes();
}

// The packet must be the one parsed came from: the sum of its BitCounts is trusted to find where
// the codebooks end.
std::vector<uint8_t> VorbisSetupBitsAfterCodebooks(const std::vector<uint8_t>& packet,
                                                   const TVorbisSetupPacket& parsed,
                                                   size_t& bitCount) {
  size_t start = kCodebooksStart;
  for (const TVorbisCodebook& book : parsed.Codebooks) start += book.BitCount;
  TVorbisBitReader in(packet.data(), packet.size());
  for (size_t skip = start; skip > 0;) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(skip, 32));
    in.Read(n);
    skip -= n;
  }
  TVorbisBitWriter out;
  // Counts to the end of the last byte, so the framing bit and the padding after it are carried
  // along, and joining restores the packet's exact length.
  bitCount = packet.size() * 8 - start;
  for (size_t left = bitCount; left > 0;) {
    const unsigned n = static_cast<unsigned>(std::min<size_t>(left, 32));
    out.Write(in.Read(n), n);
    left -= n;
  }
  return out.Bytes();
}
