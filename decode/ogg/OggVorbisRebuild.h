// Rebuilds a playable Ogg Vorbis stream from the headerless Vorbis packets of an FSB5 sample by
// copying the packets behind three fresh Vorbis headers; nothing is decoded.
//
// An FSB5 Vorbis sample stores only its audio packets, each behind its size as u16 LE. The
// rebuild writes the identification header (from the sample's channels and rate and the block
// sizes of its setup), a comment header naming the sample, the setup header as given, then the
// audio packets with their granule positions, the last page ending exactly at the sample count.
// Pages stream out one by one, so memory stays bounded whatever the sample's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TOggVorbisInput {
  uint32_t Channels = 0;             // from the bank, 1..255
  uint32_t Rate = 0;                 // Hz, from the bank
  uint64_t SampleCount = 0;          // frames the bank declares
  std::vector<uint8_t> SetupPacket;  // the whole Vorbis setup header packet
  uint32_t BlockSizes[2] = {0, 0};   // short, long: powers of two, 64..8192, short <= long
  // The sample's name, UTF-8 or single-byte Windows-1252 text (converted), up to its first NUL;
  // no TITLE comment when empty.
  std::string Title;
  uint32_t Serial = 0;               // Ogg stream serial number
};

// The sample's stored data: exactly its range of the bank. The rebuild never asks for bytes
// outside 0..Size(), so a source needs no bounds checks of its own beyond that range.
class TOggPacketSource {
 public:
  virtual ~TOggPacketSource() = default;
  virtual uint64_t Size() const = 0;
  // Reads size bytes at offset (offset + size <= Size()); false on an input/output error.
  virtual bool Read(uint64_t offset, uint8_t* out, size_t size) = 0;
};

// Receives the Ogg stream, page by page (each page as its header and then its body).
class TOggPageSink {
 public:
  virtual ~TOggPageSink() = default;
  // False on an input/output error; the rebuild then stops at once.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
};

// A source over bytes already in memory (the caller keeps them alive).
class TMemoryPacketSource final : public TOggPacketSource {
 public:
  TMemoryPacketSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, uint8_t* out, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
};

enum class TOggRebuildStatus {
  Ok,           // a complete stream was written
  Damaged,      // the packets are damaged; see TOggRebuildResult for what was written
  Unsupported,  // the input cannot make a Vorbis stream (channels, rate, block sizes, setup)
  ReadFailed,   // the source reported an input/output error
  WriteFailed,  // the sink reported an input/output error
};

struct TOggRebuildResult {
  TOggRebuildStatus Status = TOggRebuildStatus::Unsupported;
  // Audio packets written. Packets past the declared sample count add no audible frame and are
  // left out.
  uint64_t Packets = 0;
  // Granule position of the last page, the stream's length in frames: SampleCount, or less when
  // the packets end before it (the reason then says so, with status Ok).
  uint64_t Frames = 0;
  // Whether a stream was written. With Damaged: true when the damage came after the first audio
  // packet; the stream written ends cleanly after the last good packet and plays up to there.
  // Unsupported, and damage in the first packet, write nothing.
  bool Written = false;
  // Empty for a full-length Ok; otherwise what went wrong, naming the value, its data offset
  // and the bound, for the extraction log.
  std::string Reason;
};

// The vendor string of the comment headers we write.
extern const char* const kOggRebuildVendor;

TOggRebuildResult RebuildOggVorbis(const TOggVorbisInput& input, TOggPacketSource& source,
                                   TOggPageSink& sink);
