// Ogg Vorbis rebuild of FSB5 Vorbis samples: fresh headers, copied packets, exact granules.
//
// Granule positions follow the Vorbis rule: the first audio packet yields no frame; every later
// packet finishes prev/4 + cur/4 frames, prev and cur being the block sizes of the previous
// packet and this one, each given by the packet's mode number and the mode's block flag in the
// setup header. libvorbis parses the setup (it also checks it against the channel count) and
// tells the block size each mode number selects, so no bit reader of our own walks the setup
// packet. Pages are made by our own page writer, laid out as libogg lays them out.
//
// End of the stream: the first packet whose granule reaches the declared sample count becomes
// the last one, with the end-of-stream flag and the sample count as its granule, which tells a
// decoder to drop the frames past it. Later packets cannot add a frame before that point and are
// left out. When the packets run out before the sample count, the last page carries the granule
// they reach: the stream then plays what the bank holds instead of promising frames it has not.
//
// The data may end in zero bytes (banks align each sample's data to 32 bytes): a packet size
// of 0 followed only by zeros, or a single zero byte, is a clean end.
#include "decode/ogg/OggVorbisRebuild.h"

#include "decode/ogg/OggPageWriter.h"
#include "format/VorbisHeader.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

const char* const kOggRebuildVendor = "Harvane Ogg Vorbis rebuild";

bool TMemoryPacketSource::Read(uint64_t offset, uint8_t* out, size_t size) {
  if (offset > size_ || size > size_ - offset) return false;
  if (size > 0) std::memcpy(out, data_ + offset, size);
  return true;
}

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMaxChannels = 255;  // the identification header stores one byte
constexpr uint32_t kMinBlockSize = 64;
constexpr uint32_t kMaxBlockSize = 8192;
constexpr size_t kPaddingChunk = 4096;  // bytes checked at a time after a zero packet size
// Granule positions are signed 64-bit; the count stays far enough below for the last packet's
// overshoot.
constexpr uint64_t kMaxSampleCount = uint64_t{1} << 62;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

bool IsBlockSize(uint32_t v) {
  return v >= kMinBlockSize && v <= kMaxBlockSize && (v & (v - 1)) == 0;
}

void PutText(Bytes& out, const std::string& text) {
  PutVorbisU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 0;
    if (lead < 0x80)
      length = 1;
    else if ((lead & 0xE0) == 0xC0)
      length = 2;
    else if ((lead & 0xF0) == 0xE0)
      length = 3;
    else if ((lead & 0xF8) == 0xF0)
      length = 4;
    if (length == 0 || length > text.size() - i) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

void PutUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Vorbis comments are UTF-8. Sample names are single-byte text in the Windows code page of the
// tool that wrote the bank, unless they already are UTF-8; a name field ends at its first NUL.
std::string CommentTitle(const std::string& name) {
  const std::string title = name.substr(0, name.find('\0'));
  if (IsUtf8(title)) return title;
  // Windows-1252 at 0x80..0x9F (0 where it has no character); Latin-1 elsewhere.
  static const uint16_t kCp1252[32] = {
      0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
  std::string out;
  for (const char ch : title) {
    const auto b = static_cast<uint8_t>(ch);
    const uint32_t c = b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : b;
    PutUtf8(out, c != 0 ? c : 0xFFFD);
  }
  return out;
}

Bytes CommentHeader(const std::string& name) {
  const std::string title = CommentTitle(name);
  Bytes h = {3, 'v', 'o', 'r', 'b', 'i', 's'};
  PutText(h, kOggRebuildVendor);
  PutVorbisU32(h, title.empty() ? 0 : 1);
  if (!title.empty()) PutText(h, "TITLE=" + title);
  h.push_back(1);  // framing bit
  return h;
}

// The average bitrate the data gives over the declared length: a hint for players, 0 when it
// does not fit the field.
uint32_t NominalBitrate(uint64_t dataSize, const TOggVorbisInput& input) {
  const double bits = static_cast<double>(dataSize) * 8.0 * input.Rate /
                      static_cast<double>(input.SampleCount);
  return bits >= 1.0 && bits <= static_cast<double>(INT32_MAX) ? static_cast<uint32_t>(bits) : 0;
}

std::string CheckInput(const TOggVorbisInput& input) {
  if (input.Channels == 0 || input.Channels > kMaxChannels)
    return Format("channel count %u is outside 1..%u", input.Channels, kMaxChannels);
  if (input.Rate == 0 || input.Rate > static_cast<uint32_t>(INT32_MAX))
    return Format("sample rate %u is outside 1..%d", input.Rate, INT32_MAX);
  for (int i = 0; i < 2; ++i)
    if (!IsBlockSize(input.BlockSizes[i]))
      return Format("%s block size %u is not a power of two in %u..%u",
                    i == 0 ? "short" : "long", input.BlockSizes[i], kMinBlockSize,
                    kMaxBlockSize);
  if (input.BlockSizes[0] > input.BlockSizes[1])
    return Format("short block size %u is above the long block size %u", input.BlockSizes[0],
                  input.BlockSizes[1]);
  if (input.SampleCount == 0) return "sample count 0: nothing to play";
  if (input.SampleCount > kMaxSampleCount)
    return Format("sample count %llu is above %llu",
                  static_cast<unsigned long long>(input.SampleCount),
                  static_cast<unsigned long long>(kMaxSampleCount));
  if (input.SetupPacket.empty()) return "no setup header";
  return {};
}

// Walks the u16 LE sizes and packets of the sample's data, never past its end. The data is read
// a window at a time; when a window cannot be read, the bytes the next step needs are read alone,
// so that a read error stops the walk exactly where the data cannot be had.
class TPacketReader {
 public:
  enum TNext { nxPacket, nxEnd, nxDamaged, nxReadFailed };

  explicit TPacketReader(TOggPacketSource& source) : source_(source), size_(source.Size()) {}

  // The next packet: its bytes stay valid until the next call. position_ is then its data
  // offset (the size field's).
  TNext Next(const uint8_t*& packet, size_t& packetSize) {
    position_ = next_;
    const uint64_t left = size_ - next_;
    if (left == 0) return nxEnd;
    const uint8_t* sizeBytes = BytesAt(next_, left == 1 ? 1 : 2);
    if (sizeBytes == nullptr) return nxReadFailed;
    if (left == 1) {
      if (sizeBytes[0] == 0) return nxEnd;
      reason_ = Format("a single byte 0x%02X at data offset 0x%llX, too short for a packet size",
                       sizeBytes[0], Ull(next_));
      return nxDamaged;
    }
    const uint32_t stored = sizeBytes[0] | (uint32_t{sizeBytes[1]} << 8);
    if (stored == 0) return ZeroTail(next_ + 2);
    if (stored > left - 2) {
      reason_ = Format(
          "packet size %u at data offset 0x%llX runs past the end of the data (size 0x%llX)",
          stored, Ull(next_), Ull(size_));
      return nxDamaged;
    }
    packet = BytesAt(next_ + 2, stored);
    if (packet == nullptr) return nxReadFailed;
    packetSize = stored;
    next_ += 2 + uint64_t{stored};
    return nxPacket;
  }

  uint64_t Position() const { return position_; }
  const std::string& Reason() const { return reason_; }
  void SetReason(std::string reason) { reason_ = std::move(reason); }

  static unsigned long long Ull(uint64_t v) { return static_cast<unsigned long long>(v); }

 private:
  // Small enough that pages leave while a long sample is still being read.
  static constexpr size_t kWindowBytes = 16 * 1024;

  // size bytes at offset (offset + size <= size_), valid until the next call; null when they
  // cannot be read.
  const uint8_t* BytesAt(uint64_t offset, size_t size) {
    if (offset >= windowStart_ && offset - windowStart_ + size <= windowSize_)
      return window_.data() + (offset - windowStart_);
    size_t fill = static_cast<size_t>(std::min<uint64_t>(std::max(size, kWindowBytes),
                                                         size_ - offset));
    if (window_.size() < fill) window_.resize(fill);
    windowStart_ = offset;
    windowSize_ = 0;
    if (!source_.Read(offset, window_.data(), fill)) {
      fill = size;
      if (!source_.Read(offset, window_.data(), fill)) {
        reason_ = Format("cannot read %zu bytes at data offset 0x%llX", size, Ull(offset));
        return nullptr;
      }
    }
    windowSize_ = fill;
    return window_.data();
  }

  // A zero packet size ends the packets when only zero bytes follow it (alignment padding).
  TNext ZeroTail(uint64_t from) {
    for (uint64_t at = from; at < size_;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kPaddingChunk, size_ - at));
      const uint8_t* chunk = BytesAt(at, n);
      if (chunk == nullptr) return nxReadFailed;
      const uint8_t* nonZero = std::find_if(chunk, chunk + n, [](uint8_t b) { return b != 0; });
      if (nonZero != chunk + n) {
        reason_ = Format(
            "packet size 0 at data offset 0x%llX, but data follows (byte 0x%02X at 0x%llX)",
            Ull(next_), *nonZero, Ull(at + static_cast<uint64_t>(nonZero - chunk)));
        return nxDamaged;
      }
      at += n;
    }
    next_ = size_;
    return nxEnd;
  }

  TOggPacketSource& source_;
  const uint64_t size_;
  uint64_t next_ = 0;
  uint64_t position_ = 0;
  std::string reason_;
  std::vector<uint8_t> window_;
  uint64_t windowStart_ = 0;
  size_t windowSize_ = 0;
};

// What libvorbis makes of the three headers: the block size each audio packet selects by its
// first byte, or why the headers are refused. A packet's type bit and mode number lie in the low
// seven bits of its first byte (a setup has at most 64 modes), so a table of 128 answers, asked
// of libvorbis once per setup, stands for its answer on every packet.
struct TCheckedSetup {
  uint32_t Channels = 0;
  uint32_t BlockSizes[2] = {0, 0};
  Bytes Setup;
  std::string Refusal;                      // empty when the headers are accepted
  std::array<uint16_t, 128> BlockSizeOf{};  // 0: no audio packet, or its mode is out of range
};

using TCheckedSetupPtr = std::shared_ptr<const TCheckedSetup>;

bool SameSetup(const TCheckedSetup& checked, const TOggVorbisInput& input) {
  return checked.Channels == input.Channels && checked.BlockSizes[0] == input.BlockSizes[0] &&
         checked.BlockSizes[1] == input.BlockSizes[1] && checked.Setup == input.SetupPacket;
}

// Setups checked lately, shared by every thread. A bank's samples mostly share a few setups, so a
// handful covers a whole run; the oldest goes first.
class TCheckedSetups {
 public:
  TCheckedSetupPtr Find(const TOggVorbisInput& input) {
    std::lock_guard lock(mutex_);
    for (const TCheckedSetupPtr& checked : kept_)
      if (SameSetup(*checked, input)) return checked;
    return nullptr;
  }

  void Keep(TCheckedSetupPtr checked) {
    if (checked->Setup.size() > kMaxKeptSetupBytes) return;
    std::lock_guard lock(mutex_);
    if (kept_.size() == kMaxKept) kept_.erase(kept_.begin());
    kept_.push_back(std::move(checked));
  }

 private:
  static constexpr size_t kMaxKept = 16;
  static constexpr size_t kMaxKeptSetupBytes = 64 * 1024;
  std::mutex mutex_;
  std::vector<TCheckedSetupPtr> kept_;
};

TCheckedSetups checkedSetups;

// libvorbis header state, released on every way out.
class TVorbisHeaders {
 public:
  TVorbisHeaders() {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
  }
  ~TVorbisHeaders() {
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }
  TVorbisHeaders(const TVorbisHeaders&) = delete;
  TVorbisHeaders& operator=(const TVorbisHeaders&) = delete;

  // The header's error code, 0 when libvorbis takes it.
  int In(const Bytes& bytes, int number) {
    ogg_packet packet{};
    packet.packet = const_cast<uint8_t*>(bytes.data());
    packet.bytes = static_cast<long>(bytes.size());
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.packetno = number;
    return vorbis_synthesis_headerin(&info_, &comment_, &packet);
  }

  long BlockSize(uint8_t firstByte) {
    ogg_packet packet{};
    packet.packet = &firstByte;
    packet.bytes = 1;
    return vorbis_packet_blocksize(&info_, &packet);
  }

 private:
  vorbis_info info_;
  vorbis_comment comment_;
};

// Asks libvorbis about the three headers; reason says why when it refuses one. A refused setup is
// an answer worth keeping; the identification and comment headers are ours and always taken.
TCheckedSetupPtr CheckHeaders(const TOggVorbisInput& input, const Bytes& identification,
                              const Bytes& comments, std::string& reason) {
  auto checked = std::make_shared<TCheckedSetup>();
  checked->Channels = input.Channels;
  checked->BlockSizes[0] = input.BlockSizes[0];
  checked->BlockSizes[1] = input.BlockSizes[1];
  checked->Setup = input.SetupPacket;
  TVorbisHeaders headers;
  static const char* const kNames[] = {"identification", "comment", "setup"};
  const Bytes* packets[] = {&identification, &comments, &input.SetupPacket};
  for (int number = 0; number < 3; ++number) {
    const int error = headers.In(*packets[number], number);
    if (error == 0) continue;
    reason = Format("libvorbis rejects the %s header (error %d)", kNames[number], error);
    if (number < 2) return nullptr;
    reason += Format(": it does not fit %u channels, or it is no Vorbis setup header",
                     input.Channels);
    checked->Refusal = reason;
    return checked;
  }
  for (uint32_t byte = 0; byte < checked->BlockSizeOf.size(); ++byte) {
    const long size = headers.BlockSize(static_cast<uint8_t>(byte));
    checked->BlockSizeOf[byte] = size > 0 ? static_cast<uint16_t>(size) : 0;
  }
  return checked;
}

// The Ogg stream, written page by page to the sink.
class TRebuilder {
 public:
  TRebuilder(const TOggVorbisInput& input, TOggPageSink& sink)
      : input_(input), sink_(sink), pages_(input.Serial) {}

  TOggRebuildResult Run(TOggPacketSource& source);

 private:
  // The packet's block size by its mode number; 0 when the mode is out of range or the packet
  // is no audio packet.
  uint32_t BlockSize(const uint8_t* packet) const {
    return setup_->BlockSizeOf[packet[0] & 0x7F];
  }

  // Hands a packet to the stream and writes the pages it completes; the last one flushes all.
  bool Submit(const Bytes& bytes, int64_t granule, bool last, TOggRebuildResult& r) {
    pages_.AddPacket(bytes.data(), bytes.size(), granule, last);
    return WritePages(last, r);
  }

  bool WritePages(bool flush, TOggRebuildResult& r) {
    while (pages_.NextPage(flush)) {
      if (!sink_.Write(pages_.Header(), pages_.HeaderSize()) ||
          !sink_.Write(pages_.Body(), pages_.BodySize())) {
        r.Status = TOggRebuildStatus::WriteFailed;
        r.Reason = "cannot write the Ogg stream";
        return false;
      }
      r.Written = true;
    }
    return true;
  }

  const TOggVorbisInput& input_;
  TOggPageSink& sink_;
  TOggPageWriter pages_;
  TCheckedSetupPtr setup_;
};

TOggRebuildResult TRebuilder::Run(TOggPacketSource& source) {
  TOggRebuildResult r;
  r.Reason = CheckInput(input_);
  if (!r.Reason.empty()) return r;

  const Bytes identification =
      VorbisIdentificationHeader(input_.Channels, input_.Rate, input_.BlockSizes,
                                 NominalBitrate(source.Size(), input_));
  const Bytes comments = CommentHeader(input_.Title);
  setup_ = checkedSetups.Find(input_);
  if (!setup_) {
    setup_ = CheckHeaders(input_, identification, comments, r.Reason);
    if (!setup_) return r;
    checkedSetups.Keep(setup_);
  }
  if (!setup_->Refusal.empty()) {
    r.Reason = setup_->Refusal;
    return r;
  }

  // The first packet is read before anything is written: a sample without one good audio
  // packet gives no stream at all.
  TPacketReader reader(source);
  const uint8_t* packet = nullptr;
  size_t packetSize = 0;
  switch (reader.Next(packet, packetSize)) {
    case TPacketReader::nxPacket:
      break;
    case TPacketReader::nxEnd:
      r.Status = TOggRebuildStatus::Damaged;
      r.Reason = "no audio packets in the data";
      return r;
    case TPacketReader::nxDamaged:
      r.Status = TOggRebuildStatus::Damaged;
      r.Reason = reader.Reason();
      return r;
    case TPacketReader::nxReadFailed:
      r.Status = TOggRebuildStatus::ReadFailed;
      r.Reason = reader.Reason();
      return r;
  }
  uint32_t previous = BlockSize(packet);
  if (previous == 0) {
    r.Status = TOggRebuildStatus::Damaged;
    r.Reason = Format("packet at data offset 0x%llX: no audio packet, or its mode number is "
                      "out of range",
                      TPacketReader::Ull(reader.Position()));
    return r;
  }

  // The identification header alone on the first page; comment and setup on pages of their
  // own, so that the first audio packet starts a fresh page.
  if (!Submit(identification, 0, false, r) || !WritePages(true, r) ||
      !Submit(comments, 0, false, r) || !Submit(input_.SetupPacket, 0, false, r) ||
      !WritePages(true, r))
    return r;

  // The packet read last is held in the page writer, its pages not yet made, until the next
  // one tells whether the stream ends with it.
  uint64_t granule = 0;  // after the held packet
  uint64_t count = 1;    // audio packets read so far, the held one included
  pages_.AddPacket(packet, packetSize, 0, false);
  TOggRebuildStatus endStatus = TOggRebuildStatus::Ok;
  for (;;) {
    if (count >= 2 && granule >= input_.SampleCount) {
      pages_.EndStream(static_cast<int64_t>(input_.SampleCount));
      if (!WritePages(true, r)) return r;
      r.Status = TOggRebuildStatus::Ok;
      r.Packets = count;
      r.Frames = input_.SampleCount;
      r.Reason.clear();
      return r;
    }
    const TPacketReader::TNext step = reader.Next(packet, packetSize);
    if (step == TPacketReader::nxPacket) {
      const uint32_t current = BlockSize(packet);
      if (current > 0) {
        if (!WritePages(false, r)) return r;
        granule += static_cast<uint64_t>(previous / 4 + current / 4);
        previous = current;
        pages_.AddPacket(packet, packetSize, static_cast<int64_t>(granule), false);
        ++count;
        continue;
      }
      reader.SetReason(Format("packet at data offset 0x%llX: no audio packet, or its mode "
                              "number is out of range",
                              TPacketReader::Ull(reader.Position())));
      endStatus = TOggRebuildStatus::Damaged;
    } else if (step == TPacketReader::nxDamaged) {
      endStatus = TOggRebuildStatus::Damaged;
    } else if (step == TPacketReader::nxReadFailed) {
      endStatus = TOggRebuildStatus::ReadFailed;
    }
    // The packets end here, before the declared length: close the stream after the held one.
    pages_.EndStream(static_cast<int64_t>(granule));
    if (!WritePages(true, r)) return r;
    r.Status = endStatus;
    r.Packets = count;
    r.Frames = granule;
    r.Reason = endStatus == TOggRebuildStatus::Ok
                   ? Format("the packets end at frame %llu, before the declared %llu",
                            TPacketReader::Ull(granule),
                            TPacketReader::Ull(input_.SampleCount))
                   : reader.Reason();
    return r;
  }
}

}  // namespace

TOggRebuildResult RebuildOggVorbis(const TOggVorbisInput& input, TOggPacketSource& source,
                                   TOggPageSink& sink) {
  TRebuilder rebuilder(input, sink);
  return rebuilder.Run(source);
}
