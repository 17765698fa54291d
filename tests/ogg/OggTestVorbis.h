// Real Vorbis data for the Ogg rebuild tests and benchmark: libvorbisenc packets laid out the way
// banks store them (u16 LE size before each audio packet, no headers), a reference decode of the
// bare packets with libvorbis, and a reader of Ogg streams in memory through libvorbisfile.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "decode/ogg/OggVorbisRebuild.h"
#include "tests/support/TestEncoders.h"

// Status names in test messages.
inline void PrintTo(TOggRebuildStatus status, std::ostream* os) {
  static const char* const kNames[] = {"Ok", "Damaged", "Unsupported", "ReadFailed",
                                       "WriteFailed"};
  *os << kNames[static_cast<int>(status)];
}

namespace oggtest {

using Bytes = std::vector<uint8_t>;

using TEncoded = testencoders::VorbisEncoded;

// A tone of its own frequency per channel, so that swapped or mixed channels show.
inline std::vector<float> Tones(uint32_t channels, uint32_t rate, size_t frames) {
  std::vector<float> pcm(frames * channels);
  for (size_t f = 0; f < frames; ++f)
    for (uint32_t c = 0; c < channels; ++c) {
      const double t = static_cast<double>(f) / rate;
      pcm[f * channels + c] =
          static_cast<float>(0.4 * std::sin(2 * M_PI * ((330.0 + 190.0 * c) * t + 250.0 * t * t)));
    }
  return pcm;
}

// The tones with white noise added: packets of a size music gives, not the few bytes a clean
// tone needs.
inline std::vector<float> NoisyTones(uint32_t channels, uint32_t rate, size_t frames) {
  std::vector<float> pcm = Tones(channels, rate, frames);
  uint32_t seed = 1;
  for (float& v : pcm) {
    seed = seed * 1664525u + 1013904223u;
    v += static_cast<float>(seed >> 8) / 16777216.0f * 0.4f - 0.2f;
  }
  return pcm;
}

// pcm interleaved in -1..1; quality in hundredths (40 = 0.40). Empty packets on failure.
inline TEncoded Encode(uint32_t channels, uint32_t rate, int quality,
                       const std::vector<float>& pcm) {
  return testencoders::EncodeVorbis(channels, rate, quality, pcm);
}

// Packets as a bank stores them: each behind its size as u16 LE.
inline Bytes Pack(const std::vector<Bytes>& packets) {
  return testencoders::PackVorbisPackets(packets);
}

inline TOggVorbisInput InputFor(const TEncoded& e, uint32_t channels, uint32_t rate,
                                uint64_t sampleCount) {
  TOggVorbisInput in;
  in.Channels = channels;
  in.Rate = rate;
  in.SampleCount = sampleCount;
  in.SetupPacket = e.Setup;
  in.BlockSizes[0] = e.BlockSizes[0];
  in.BlockSizes[1] = e.BlockSizes[1];
  in.Serial = 0x2A;
  return in;
}

// Decodes the bare packets with libvorbis straight from the encoder's headers, as a bank's
// decoder does: interleaved floats, at most maxFrames frames. Empty when libvorbis refuses.
inline std::vector<float> DecodePackets(const TEncoded& e, uint64_t maxFrames) {
  std::vector<float> out;
  vorbis_info vi;
  vorbis_comment vc;
  vorbis_info_init(&vi);
  vorbis_comment_init(&vc);
  Bytes headers[3] = {e.Identification, e.Comment, e.Setup};
  bool ok = true;
  for (int i = 0; i < 3 && ok; ++i) {
    ogg_packet p{};
    p.packet = headers[i].data();
    p.bytes = static_cast<long>(headers[i].size());
    p.b_o_s = i == 0;
    p.packetno = i;
    ok = vorbis_synthesis_headerin(&vi, &vc, &p) == 0;
  }
  vorbis_dsp_state vd;
  vorbis_block vb;
  if (ok && vorbis_synthesis_init(&vd, &vi) == 0) {
    vorbis_block_init(&vd, &vb);
    const auto channels = static_cast<size_t>(vi.channels);
    int64_t number = 3;
    for (const Bytes& packet : e.Packets) {
      ogg_packet p{};
      p.packet = const_cast<uint8_t*>(packet.data());
      p.bytes = static_cast<long>(packet.size());
      p.granulepos = -1;
      p.packetno = number++;
      if (vorbis_synthesis(&vb, &p) == 0) vorbis_synthesis_blockin(&vd, &vb);
      float** pcm = nullptr;
      int n;
      while ((n = vorbis_synthesis_pcmout(&vd, &pcm)) > 0) {
        for (int f = 0; f < n && out.size() / channels < maxFrames; ++f)
          for (size_t c = 0; c < channels; ++c) out.push_back(pcm[c][f]);
        vorbis_synthesis_read(&vd, n);
      }
    }
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
  }
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

// Collects the Ogg stream in memory.
class TVectorSink final : public TOggPageSink {
 public:
  bool Write(const uint8_t* data, size_t size) override {
    Data.insert(Data.end(), data, data + size);
    return true;
  }
  Bytes Data;
};

// What libvorbisfile makes of an Ogg stream in memory.
struct TOggRead {
  bool Opened = false;
  long Channels = 0, Rate = 0;
  int64_t PcmTotal = -1;
  std::vector<float> Pcm;  // interleaved
  std::vector<std::string> Comments;
  std::string Vendor;
  bool Clean = false;  // decoding ended without an error
};

inline TOggRead ReadOgg(const Bytes& data) {
  struct TCursor {
    const Bytes* Data;
    size_t Position;
  } cursor{&data, 0};
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* out, size_t size, size_t count, void* source) -> size_t {
    auto* c = static_cast<TCursor*>(source);
    const size_t n = std::min(size * count, c->Data->size() - c->Position);
    std::memcpy(out, c->Data->data() + c->Position, n);
    c->Position += n;
    return size ? n / size : 0;
  };
  callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) -> int {
    auto* c = static_cast<TCursor*>(source);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? static_cast<int64_t>(c->Position)
                                              : static_cast<int64_t>(c->Data->size());
    const int64_t to = base + offset;
    if (to < 0 || to > static_cast<int64_t>(c->Data->size())) return -1;
    c->Position = static_cast<size_t>(to);
    return 0;
  };
  callbacks.tell_func = [](void* source) -> long {
    return static_cast<long>(static_cast<TCursor*>(source)->Position);
  };
  TOggRead r;
  OggVorbis_File vf;
  if (ov_open_callbacks(&cursor, &vf, nullptr, 0, callbacks) != 0) return r;
  r.Opened = true;
  const vorbis_info* vi = ov_info(&vf, -1);
  r.Channels = vi->channels;
  r.Rate = vi->rate;
  r.PcmTotal = ov_pcm_total(&vf, -1);
  if (const vorbis_comment* vc = ov_comment(&vf, -1)) {
    r.Vendor = vc->vendor ? vc->vendor : "";
    for (int i = 0; i < vc->comments; ++i) r.Comments.emplace_back(vc->user_comments[i]);
  }
  int section = 0;
  for (;;) {
    float** pcm = nullptr;
    const long n = ov_read_float(&vf, &pcm, 4096, &section);
    if (n == 0) {
      r.Clean = true;
      break;
    }
    if (n < 0) break;
    for (long f = 0; f < n; ++f)
      for (long c = 0; c < r.Channels; ++c) r.Pcm.push_back(pcm[c][f]);
  }
  ov_clear(&vf);
  return r;
}

}  // namespace oggtest
