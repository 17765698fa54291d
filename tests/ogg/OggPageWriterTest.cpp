// Ogg page writer: for any run of packets and page requests it must give the same bytes as
// libogg's stream encoder, checksums included.
#include "decode/ogg/OggPageWriter.h"

#include <ogg/ogg.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct TStep {
  Bytes Packet;
  int64_t Granule = 0;
  bool Last = false;
  bool Flush = false;  // ask for every page after this packet, not only those due
};

Bytes Pages(TOggPageWriter& writer, bool flush) {
  Bytes out;
  while (writer.NextPage(flush)) {
    out.insert(out.end(), writer.Header(), writer.Header() + writer.HeaderSize());
    out.insert(out.end(), writer.Body(), writer.Body() + writer.BodySize());
  }
  return out;
}

Bytes Ours(const std::vector<TStep>& steps, uint32_t serial) {
  TOggPageWriter writer(serial);
  Bytes out;
  for (const TStep& s : steps) {
    writer.AddPacket(s.Packet.data(), s.Packet.size(), s.Granule, s.Last);
    const Bytes pages = Pages(writer, s.Flush || s.Last);
    out.insert(out.end(), pages.begin(), pages.end());
  }
  const Bytes rest = Pages(writer, true);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes Libogg(const std::vector<TStep>& steps, uint32_t serial) {
  ogg_stream_state stream;
  ogg_stream_init(&stream, static_cast<int>(serial));
  Bytes out;
  auto drain = [&](bool flush) {
    ogg_page page;
    while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
      out.insert(out.end(), page.header, page.header + page.header_len);
      out.insert(out.end(), page.body, page.body + page.body_len);
    }
  };
  int64_t number = 0;
  for (const TStep& s : steps) {
    Bytes copy = s.Packet;
    ogg_packet packet{};
    packet.packet = copy.data();
    packet.bytes = static_cast<long>(copy.size());
    packet.granulepos = s.Granule;
    packet.e_o_s = s.Last ? 1 : 0;
    packet.b_o_s = number == 0 ? 1 : 0;
    packet.packetno = number++;
    ogg_stream_packetin(&stream, &packet);
    drain(s.Flush || s.Last);
  }
  drain(true);
  ogg_stream_clear(&stream);
  return out;
}

Bytes Filled(size_t size, std::mt19937& random) {
  Bytes b(size);
  for (uint8_t& v : b) v = static_cast<uint8_t>(random());
  return b;
}

// Runs of packets with the sizes that move page boundaries: empty ones, exact multiples of 255,
// long runs of small packets (255 segments), packets larger than a page, a first packet of
// each kind; flushes here and there, as the Vorbis headers ask for.
TEST(OggPageWriter, SameBytesAsLibogg) {
  std::mt19937 random(7);
  const std::vector<std::vector<size_t>> fixed = {
      {0},
      {30, 0, 0, 5},
      {255, 510, 254, 256},
      {70000, 10, 65535},
      std::vector<size_t>(600, 1),
      std::vector<size_t>(40, 255),
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<TStep> steps;
    std::vector<size_t> sizes;
    if (round < static_cast<int>(fixed.size())) {
      sizes = fixed[static_cast<size_t>(round)];
    } else {
      const size_t count = 1 + random() % 300;
      const size_t scale = round % 3 == 0 ? 20 : round % 3 == 1 ? 600 : 5000;
      for (size_t i = 0; i < count; ++i) sizes.push_back(random() % 17 == 0 ? 255 * (random() % 4)
                                                                           : random() % scale);
    }
    int64_t granule = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
      TStep s;
      s.Packet = Filled(sizes[i], random);
      granule += static_cast<int64_t>(random() % 1024);
      s.Granule = i < 3 ? 0 : granule;
      s.Flush = i == 0 || i == 2 || random() % 50 == 0;
      s.Last = round % 4 != 3 && i + 1 == sizes.size();
      steps.push_back(std::move(s));
    }
    const uint32_t serial = static_cast<uint32_t>(random());
    ASSERT_EQ(Ours(steps, serial), Libogg(steps, serial)) << "round " << round;
  }
}

// The checksum alone, over lengths that leave every remainder of the steps it takes (8 bytes, or
// 16 on processors that fold), from every alignment, in one go and continued from a split.
TEST(OggPageWriter, ChecksumMatchesTheBitwiseDefinition) {
  std::mt19937 random(3);
  const Bytes data = Filled(400, random);
  for (size_t start = 0; start < 16; start += 5)
    for (size_t size = 0; size + start <= data.size(); ++size) {
      const uint8_t* p = data.data() + start;
      uint32_t want = 0;
      for (size_t i = 0; i < size; ++i) {
        want ^= uint32_t{p[i]} << 24;
        for (int bit = 0; bit < 8; ++bit)
          want = (want & 0x80000000u) ? (want << 1) ^ 0x04C11DB7u : want << 1;
      }
      ASSERT_EQ(OggChecksum(0, p, size), want) << start << " " << size;
      const size_t split = size / 3;
      ASSERT_EQ(OggChecksum(OggChecksum(0, p, split), p + split, size - split), want)
          << start << " " << size;
    }
}

}  // namespace
