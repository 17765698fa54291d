// Ogg pages made from packets, laid out exactly as libogg's stream encoder lays them out, with a
// table-driven page checksum that reads eight bytes a step.
//
// The layout: the first page holds the first packet alone. Later pages are cut when asked to
// flush, when 255 segments are waiting, or once more than 4,096 body bytes of at least four
// finished packets are waiting. A page on which no packet ends carries granule position -1. The
// page after the end-of-stream packet is made without asking for a flush.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, most significant bit first, no
// reflection, initial value and final XOR 0), continued from crc over size bytes.
uint32_t OggChecksum(uint32_t crc, const uint8_t* data, size_t size);

class TOggPageWriter {
 public:
  explicit TOggPageWriter(uint32_t serial) : serial_(serial) {}

  // Queues a packet (its bytes are copied). granule is the position after it; endOfStream marks
  // the stream's last packet.
  void AddPacket(const uint8_t* data, size_t size, int64_t granule, bool endOfStream);

  // Makes the packet queued last the stream's last, ending at granule. No page may have been
  // made since it was queued.
  void EndStream(int64_t granule);

  // Makes the next page when one is due, or when flush is set and anything waits. The page's
  // header and body stay valid until the next call of a member.
  bool NextPage(bool flush);

  const uint8_t* Header() const { return header_; }
  size_t HeaderSize() const { return headerSize_; }
  const uint8_t* Body() const { return body_.data() + bodyStart_; }
  size_t BodySize() const { return pageBodySize_; }

 private:
  // A segment's lacing value, with kPacketStart set on the first segment of a packet.
  static constexpr uint16_t kPacketStart = 0x100;

  // Moves the last page's body out of the queued bytes.
  void RetirePage();

  const uint32_t serial_;
  uint32_t pageNumber_ = 0;
  bool firstPageMade_ = false;
  bool endOfStream_ = false;
  int64_t granule_ = 0;  // of the last packet queued

  std::vector<uint8_t> body_;  // queued bytes from bodyStart_ on (the last page's body before it)
  size_t bodyStart_ = 0;
  size_t pageBodySize_ = 0;
  std::vector<uint16_t> lacing_;  // queued segments from lacingStart_ on
  std::vector<int64_t> granules_;
  size_t lacingStart_ = 0;

  // How far the segments waiting for the next page were walked, and what the walk found.
  struct TScan {
    size_t Segments = 0;
    size_t Bytes = 0;
    int Finished = 0;         // packets ending on the page so far
    int FinishedJustNow = 0;  // the same, or 0 when the last segment walked continues a packet
    int64_t Granule = -1;     // of the last packet ending on the page
  };
  TScan scan_;

  uint8_t header_[27 + 255] = {};
  size_t headerSize_ = 0;
};
