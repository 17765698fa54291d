// Looks for encoder settings that make given Vorbis setup headers: runs libvorbisenc (and the
// variants with other block sizes) over a range of settings and prints each listed CRC32 the
// first time a setting makes it. A tool for finding new settings for the setup index, not part
// of the build.
//
// Build from the work tree (one command line):
//   g++ -std=c++20 -O2 -I. -o /tmp/vorbis-setup-search scripts/vorbis-setup-search.cpp
//     decode/setups/{VorbisBits,VorbisSetupPacket,StockVorbisSetup,VorbisSetupAssembly}.cpp
//     -lvorbisenc -lvorbis -logg -lz
// Usage:
//   vorbis-setup-search LIST.tsv CH_FIRST CH_LAST RATE_FIRST RATE_LAST RATE_STEP Q_FIRST Q_LAST
// LIST.tsv holds a CRC32 in hex and the packet size on each line ('#' starts a comment line);
// qualities are in hundredths. Each setting is tried as libvorbisenc makes it, uncoupled, and as
// the variant of its rate and quality where there is one.
#include "decode/setups/StockVorbisSetup.h"
#include "decode/setups/VorbisSetupAssembly.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

namespace {

// The setup header libvorbisenc writes with coupling off; nothing when it refuses.
std::optional<std::vector<uint8_t>> Uncoupled(uint32_t channels, uint32_t rate, int32_t quality) {
  std::optional<std::vector<uint8_t>> packet;
  vorbis_info info;
  vorbis_info_init(&info);
  int coupling = 0;
  if (vorbis_encode_setup_vbr(&info, channels, rate, quality / 100.0f) == 0 &&
      vorbis_encode_ctl(&info, OV_ECTL_COUPLING_SET, &coupling) == 0 &&
      vorbis_encode_setup_init(&info) == 0) {
    vorbis_dsp_state dsp;
    if (vorbis_analysis_init(&dsp, &info) == 0) {
      vorbis_comment comment;
      vorbis_comment_init(&comment);
      ogg_packet id, comments, setup;
      if (vorbis_analysis_headerout(&dsp, &comment, &id, &comments, &setup) == 0)
        packet.emplace(setup.packet, setup.packet + setup.bytes);
      vorbis_comment_clear(&comment);
      vorbis_dsp_clear(&dsp);
    }
  }
  vorbis_info_clear(&info);
  return packet;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: %s LIST.tsv CH_FIRST CH_LAST RATE_FIRST RATE_LAST RATE_STEP "
                         "Q_FIRST Q_LAST\n", argv[0]);
    return 2;
  }
  std::map<uint32_t, size_t> listed;  // CRC, size
  std::ifstream list(argv[1]);
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string crc;
    size_t size = 0;
    if (line.empty() || line[0] == '#' || !(fields >> crc >> size)) continue;
    listed[static_cast<uint32_t>(std::stoul(crc, nullptr, 16))] = size;
  }
  const auto number = [&](int i) { return std::atol(argv[i]); };
  std::map<uint32_t, std::string> found;
  const auto check = [&](const std::vector<uint8_t>& packet, const std::string& how) {
    const auto crc = static_cast<uint32_t>(crc32(0, packet.data(), packet.size()));
    if (!listed.contains(crc) || !found.emplace(crc, how).second) return;
    std::printf("%08x\t%zu\t%s\n", crc, packet.size(), how.c_str());
  };
  for (long ch = number(2); ch <= number(3); ++ch)
    for (long rate = number(4); rate <= number(5); rate += std::max(1L, number(6)))
      for (long q = number(7); q <= number(8); ++q) {
        const auto c = static_cast<uint32_t>(ch);
        const auto r = static_cast<uint32_t>(rate);
        const auto quality = static_cast<int32_t>(q);
        const std::string at = std::to_string(ch) + " ch " + std::to_string(rate) + " Hz q " +
                               std::to_string(q);
        if (const auto stock = StockVorbisSetup(c, r, quality)) check(stock->Packet, at);
        if (ch > 1)
          if (const auto packet = Uncoupled(c, r, quality)) check(*packet, at + " uncoupled");
        const TVorbisSetupRecipe recipe = VorbisVariantRecipe(r, quality);
        if (ch <= 2 && recipe != TVorbisSetupRecipe::Stock)
          if (const auto variant = MakeVorbisSetup({c, r, quality, recipe}))
            check(variant->Packet, at + " variant " + std::to_string(static_cast<int>(recipe)));
      }
  std::printf("%zu of %zu listed setups found\n", found.size(), listed.size());
  return 0;
}
