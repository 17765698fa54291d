// LAME and libvorbisenc driven for test audio: raw MPEG frames and bare Vorbis packets.
#include "tests/support/TestEncoders.h"

#include <lame/lame.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>

#include "decode/Crc32.h"
#include "format/MpegFrame.h"

namespace testencoders {

// Encodes interleaved PCM at a constant bitrate and returns the bare frames. The result is empty
// when LAME refuses the settings or fails while encoding; the encoder is closed on every path.
Bytes EncodeMp3(uint32_t channels, uint32_t rate, const std::vector<int16_t>& pcm) {
  lame_global_flags* lame = lame_init();
  lame_set_num_channels(lame, static_cast<int>(channels));
  lame_set_in_samplerate(lame, static_cast<int>(rate));
  lame_set_out_samplerate(lame, static_cast<int>(rate));
  lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
  lame_set_brate(lame, channels == 1 ? 64 : 128);
  // Keeps LAME from putting its own info frame first, so the output starts with audio;
  // LameInfoFrame makes such a frame when a test wants one.
  lame_set_bWriteVbrTag(lame, 0);
  lame_set_quality(lame, 7);
  Bytes out;
  if (lame_init_params(lame) == 0) {
    const size_t frames = pcm.size() / channels;
    // Room for the worst case of 1.25 bytes per sample plus 7200, and more for what the flush
    // adds.
    out.resize(frames * 5 / 4 + 7200 + 16384);
    // The interleaved call takes a non-const pointer, so it gets a copy of the caller's samples.
    std::vector<int16_t> copy(pcm);
    const int n =
        channels == 1
            ? lame_encode_buffer(lame, copy.data(), copy.data(), static_cast<int>(frames),
                                 out.data(), static_cast<int>(out.size()))
            : lame_encode_buffer_interleaved(lame, copy.data(), static_cast<int>(frames),
                                             out.data(), static_cast<int>(out.size()));
    // The flush brings out the frames LAME still holds back; without it the end of the sound would
    // be lost. It writes right after the first n bytes.
    const int m =
        n < 0 ? -1 : lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n);
    out.resize(n < 0 || m < 0 ? 0 : static_cast<size_t>(n + m));
  }
  lame_close(lame);
  return out;
}

namespace {

void PutBE32(Bytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// CRC-16 with the reflected polynomial 0xA001 from 0, as the LAME extension carries it.
uint16_t LameCrc16(const uint8_t* p, size_t n) {
  uint16_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= p[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

}  // namespace

// Builds a silent frame with an "Info" tag that has the audio's own format, so it can go before
// the first frame. Returns nothing if the header isn't Layer III or the frame is too small.
Bytes LameInfoFrame(const uint8_t* firstHeader, uint32_t frames, uint32_t bytes, uint32_t delay,
                    uint32_t padding) {
  // The first frame's header without its padding slot, and marked as carrying no CRC.
  const uint32_t word = (MpegHeaderWord(firstHeader) & ~0x200u) | 0x10000u;
  const auto header = DecodeMpegFrameHeader(word);
  if (!header || header->Layer != 3) return {};
  // The tag sits after the side information, whose size depends on MPEG version and channel count.
  // For MPEG-1 stereo that is 4 + 32 = byte 36.
  const size_t sideInfo = header->Version == 1 ? (header->Channels == 1 ? 17 : 32)
                                               : (header->Channels == 1 ? 9 : 17);
  const size_t tag = kMpegHeaderSize + sideInfo;
  if (header->FrameSize < tag + 16 + 36) return {};
  Bytes frame(header->FrameSize, 0);
  PutBE32(frame, 0, word);
  std::copy_n("Info", 4, frame.begin() + static_cast<ptrdiff_t>(tag));
  PutBE32(frame, tag + 4, 0x3);  // the frame count and the byte count follow
  PutBE32(frame, tag + 8, frames);
  PutBE32(frame, tag + 12, bytes);
  const size_t lame = tag + 16;
  std::copy_n("LAME3.100", 9, frame.begin() + static_cast<ptrdiff_t>(lame));
  frame[lame + 9] = 0x01;    // tag revision 0, constant bitrate
  frame[lame + 10] = 0xA0;   // lowpass 16 kHz
  frame[lame + 20] = static_cast<uint8_t>(std::min<uint32_t>(header->Bitrate / 1000, 255));
  // Delay and padding share three bytes, 12 bits each. Delay 576 (0x240) and padding 1000 (0x3E8)
  // give 0x24, 0x03, 0xE8; higher bits are dropped, so both must stay below 4096.
  frame[lame + 21] = static_cast<uint8_t>(delay >> 4);
  frame[lame + 22] = static_cast<uint8_t>(((delay & 0xF) << 4) | ((padding >> 8) & 0xF));
  frame[lame + 23] = static_cast<uint8_t>(padding);
  if (frame.size() < 192) return {};
  // Covers bytes 0 to 189, so it has to come after every other field is set.
  const uint16_t crc = LameCrc16(frame.data(), 190);
  frame[190] = static_cast<uint8_t>(crc >> 8);
  frame[191] = static_cast<uint8_t>(crc);
  return frame;
}

// Runs libvorbis from PCM to packets, without an Ogg container. Quality is in hundredths, so 50
// means 0.5. If the encoder refuses the settings, the result stays empty.
VorbisEncoded EncodeVorbis(uint32_t channels, uint32_t rate, int quality,
                           const std::vector<float>& pcm) {
  VorbisEncoded e;
  vorbis_info vi;
  vorbis_info_init(&vi);
  if (vorbis_encode_init_vbr(&vi, static_cast<long>(channels), static_cast<long>(rate),
                             static_cast<float>(quality) / 100.0f) != 0) {
    vorbis_info_clear(&vi);
    return e;
  }
  e.BlockSizes[0] = static_cast<uint32_t>(vorbis_info_blocksize(&vi, 0));
  e.BlockSizes[1] = static_cast<uint32_t>(vorbis_info_blocksize(&vi, 1));
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_packet id, comments, setup, op;
  vorbis_analysis_headerout(&vd, &vc, &id, &comments, &setup);
  // The three header packets point into memory owned by the encoder, so they are copied before it
  // goes on.
  e.SetupCrc = Crc32(setup.packet, static_cast<size_t>(setup.bytes));
  e.Identification.assign(id.packet, id.packet + id.bytes);
  e.Comment.assign(comments.packet, comments.packet + comments.bytes);
  e.Setup.assign(setup.packet, setup.packet + setup.bytes);

  const size_t frames = pcm.size() / channels;
  // Takes out every block that is ready and every packet it yields. It runs after each write, and
  // Frames ends up as the position stated by the last packet that has one.
  const auto drain = [&] {
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &op) == 1) {
        e.Packets.emplace_back(op.packet, op.packet + op.bytes);
        if (op.granulepos >= 0) e.Frames = static_cast<uint64_t>(op.granulepos);
      }
    }
  };
  for (size_t done = 0; done < frames;) {
    const size_t n = std::min<size_t>(4096, frames - done);
    float** buffer = vorbis_analysis_buffer(&vd, static_cast<int>(n));
    for (size_t f = 0; f < n; ++f)
      for (uint32_t c = 0; c < channels; ++c) buffer[c][f] = pcm[(done + f) * channels + c];
    vorbis_analysis_wrote(&vd, static_cast<int>(n));
    done += n;
    drain();
  }
  // Writing 0 samples marks the end of the stream, which lets the encoder release its last blocks;
  // the second drain collects them.
  vorbis_analysis_wrote(&vd, 0);
  drain();
  // Cleared in reverse order of setup, as the block depends on the analysis state, and that on vi.
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return e;
}

// Puts a 16-bit little-endian length before each packet: 300 bytes give 0x2C, 0x01. Packets must
// be shorter than 65536 bytes for the length to fit.
Bytes PackVorbisPackets(const std::vector<Bytes>& packets) {
  Bytes out;
  for (const Bytes& p : packets) {
    out.push_back(static_cast<uint8_t>(p.size() & 0xFF));
    out.push_back(static_cast<uint8_t>(p.size() >> 8));
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

}  // namespace testencoders
