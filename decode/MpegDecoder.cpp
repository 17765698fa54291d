// MPEG audio sub-sounds: padded MPEG frames, one or several interleaved streams, decoded with
// libmpg123 to 16-bit PCM.
//
// Banks pad each stored frame to an alignment boundary: 2 or 4 bytes (FSB4 padding flags), 4 in
// FSB5, 16 in sub-sounds of more than 2 channels. The filler bytes are whatever the writer left
// there, not always zeros (real FSB4 banks hold 0xC2, 0x80, 0x20, 0x65 after odd-length frames),
// so they are never looked at: after a frame the decoder skips to the boundary and expects the
// next header there. Should the boundary hold none, the end of the frame itself, the other
// boundaries banks use and then a short search (kMaxFillerSearch bytes) are tried, and a run of
// zero bytes of any length is stepped over as before; bytes before the next boundary at the end
// of the data are filler too. Anything else between frames is damage.
//
// Sub-sounds of more than 2 channels hold several mono or stereo streams whose frames take turns,
// one frame of each stream in order. The stream layout is read from the first frames (their
// channel counts add up to the sub-sound's channels). Each stream has its own libmpg123 handle;
// the output frame holds the channels of stream 0, then of stream 1, and so on (6 channels in
// 3 stereo streams: L0 R0 L1 R1 L2 R2).
//
// Length: the output starts with the decoder's first sample, as the bank counts it: a bank's
// sample count covers every audio frame in full, the encoder delay included. A LAME/Info frame
// at the start of a stream is no audio and is skipped (libmpg123 does), but the delay and padding
// it records are not trimmed (no gapless mode), nor do its frame and byte counts end the stream.
// Output stops after exactly SampleCount frames. When
// every stored frame is whole but they decode to fewer frames, silence fills up to SampleCount
// when no more than kMaxSilentTailFrames are missing (more is damage);
// data cut inside a frame, or foreign bytes between frames, report Damaged once the samples
// decoded before that point have been delivered.
#include "decode/Decoder.h"
#include "decode/internal/ByteWindow.h"
#include "format/MpegFrame.h"

#include <mpg123.h>

#include <initializer_list>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// A stream that runs this many samples ahead of another one means the frames no longer take
// turns as they should; stop rather than buffer without bound.
constexpr size_t kMaxStreamLead = 64 * 1152 * 2;
// decode_frame calls per fed frame before the frame is considered stuck.
constexpr int kMaxDecodeCalls = 16;

void InitMpg123Once() {
  static std::once_flag once;
  std::call_once(once, [] { mpg123_init(); });
}

// How far past the end of a frame a header is searched for when no boundary holds one.
constexpr size_t kMaxFillerSearch = 16;

enum class TFrameResult { Frame, End, Damaged };

// True when a frame header of the stream (any stream without a reference) lies skip bytes on.
bool HeaderAt(TByteWindow& window, size_t skip, const TMpegFrameHeader* reference,
              TMpegFrameHeader& info) {
  const uint8_t* p = window.Peek(skip + kMpegHeaderSize);
  if (!p) return false;
  const auto parsed = DecodeMpegFrameHeader(p + skip);
  if (!parsed || (reference && !SameMpegStream(*parsed, *reference))) return false;
  info = *parsed;
  return true;
}

// Bytes from offset to the next multiple of alignment.
size_t ToBoundary(uint64_t offset, uint32_t alignment) {
  return alignment <= 1 ? 0 : static_cast<size_t>((alignment - offset % alignment) % alignment);
}

// Steps over the filler after the previous frame and returns the next whole frame.
TFrameResult NextFrame(TByteWindow& window, const TMpegFrameHeader* reference, uint32_t alignment,
                       const uint8_t*& frame, TMpegFrameHeader& info) {
  if (window.Remaining() == 0) return TFrameResult::End;
  const uint64_t at = window.Offset();
  bool found = false;
  size_t skip = 0;
  for (const uint32_t boundary : {alignment, 1u, 2u, 4u, 16u}) {
    skip = ToBoundary(at, boundary);
    if ((found = HeaderAt(window, skip, reference, info))) break;
  }
  if (!found && reference) {
    for (skip = 1; skip <= kMaxFillerSearch; ++skip) {
      if ((found = HeaderAt(window, skip, reference, info))) break;
    }
  }
  if (!found) {
    // The filler after the last frame ends the data.
    if (window.Remaining() <= ToBoundary(at, alignment)) {
      window.Skip(static_cast<size_t>(window.Remaining()));
      return TFrameResult::End;
    }
    // Runs of zero bytes of any length are padding too.
    for (const uint8_t* p = window.Peek(1); p && *p == 0; p = window.Peek(1)) window.Skip(1);
    if (window.Remaining() == 0) return TFrameResult::End;
    if (!HeaderAt(window, 0, reference, info)) return TFrameResult::Damaged;
    skip = 0;
  }
  window.Skip(skip);
  frame = window.Peek(info.FrameSize);
  if (!frame) return TFrameResult::Damaged;
  window.Skip(info.FrameSize);
  return TFrameResult::Frame;
}

struct TMpegStream {
  uint32_t Channels = 0;
  mpg123_handle* Handle = nullptr;
  std::vector<int16_t> Pcm;
  size_t ReadIndex = 0;

  size_t AvailableFrames() const { return (Pcm.size() - ReadIndex) / Channels; }
};

class TMpegDecoder final : public IDecoder {
 public:
  TMpegDecoder(const TSubSound& sound, TByteSource& source)
      : window_(source, sound.DataOffset, sound.DataOffset + sound.DataSize),
        sampleCount_(sound.FrameCount),
        channels_(sound.Channels),
        alignment_(sound.MpegAlignment) {}

  ~TMpegDecoder() override { CloseStreams(); }

  // Reads the stream layout from the first frames and opens one handle per stream.
  TDecodeStatus Open() {
    const uint8_t* frame = nullptr;
    TMpegFrameHeader info;
    std::vector<uint32_t> layout;
    uint32_t total = 0;
    while (total < channels_) {
      const TFrameResult r = NextFrame(window_, layout.empty() ? nullptr : &reference_,
                                       alignment_, frame, info);
      if (r == TFrameResult::Damaged) return TDecodeStatus::Damaged;
      if (r == TFrameResult::End) {
        if (layout.empty() && sampleCount_ == 0) return TDecodeStatus::Ok;
        return TDecodeStatus::Damaged;
      }
      if (layout.empty()) reference_ = info;
      if (channels_ <= 2) {
        // One stream; libmpg123 mixes down or doubles a channel when the frames differ.
        layout.push_back(channels_);
        total = channels_;
      } else {
        layout.push_back(info.Channels);
        total += info.Channels;
      }
    }
    if (total != channels_) return TDecodeStatus::Damaged;
    layout_ = std::move(layout);
    return Restart();
  }

  uint32_t Bits() const override { return 16; }

  TDecodeStatus Restart() override {
    CloseStreams();
    window_.Rewind();
    delivered_ = 0;
    nextStream_ = 0;
    ended_ = false;
    damaged_ = false;
    for (const uint32_t channels : layout_) {
      TMpegStream stream;
      stream.Channels = channels;
      stream.Handle = OpenHandle(channels);
      if (!stream.Handle) {
        CloseStreams();
        return TDecodeStatus::Unsupported;
      }
      streams_.push_back(std::move(stream));
    }
    return TDecodeStatus::Ok;
  }

  TDecodeStatus Read(uint8_t* out, size_t capacity, size_t& produced) override {
    produced = 0;
    const size_t frameBytes = size_t{channels_} * 2;
    if (delivered_ >= sampleCount_) return TDecodeStatus::Ok;
    if (damaged_) return TDecodeStatus::Damaged;
    if (capacity < frameBytes) return TDecodeStatus::Unsupported;
    size_t room = capacity / frameBytes;
    while (room > 0 && delivered_ < sampleCount_) {
      size_t ready = SIZE_MAX;
      for (const auto& s : streams_) ready = std::min(ready, s.AvailableFrames());
      if (ended_) {
        // Silence stands in for what the streams lack, up to the bound: past it, what the
        // streams still hold is delivered and the sub-sound is damaged.
        size_t decodedLeft = 0;
        for (const auto& s : streams_) decodedLeft = std::max(decodedLeft, s.AvailableFrames());
        const uint64_t missing = sampleCount_ - delivered_;
        if (missing > decodedLeft + kMaxSilentTailFrames) {
          if (decodedLeft == 0) {
            damaged_ = true;
            break;
          }
          ready = decodedLeft;
        } else {
          ready = SIZE_MAX;
        }
      }
      const uint64_t wanted = std::min<uint64_t>(room, sampleCount_ - delivered_);
      const size_t take = static_cast<size_t>(std::min<uint64_t>(ready, wanted));
      if (take > 0) {
        Interleave(out + produced, take);
        produced += take * frameBytes;
        room -= take;
        delivered_ += take;
        continue;
      }
      if (!DecodeNextFrame()) {
        damaged_ = true;
        break;
      }
    }
    if (damaged_ && produced == 0) return TDecodeStatus::Damaged;
    return TDecodeStatus::Ok;
  }

 private:
  mpg123_handle* OpenHandle(uint32_t channels) const {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle) return nullptr;
    // Whole frames are fed one at a time, so the parser need not look ahead for the next one.
    // Nothing is trimmed: no gapless mode, and the lengths an Info frame states are not used.
    const bool ok =
        mpg123_param(handle, MPG123_ADD_FLAGS,
                     MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_IGNORE_STREAMLENGTH, 0) ==
            MPG123_OK &&
        mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0) == MPG123_OK &&
        mpg123_format_none(handle) == MPG123_OK &&
        mpg123_format(handle, static_cast<long>(reference_.SampleRate),
                      channels == 1 ? MPG123_MONO : MPG123_STEREO,
                      MPG123_ENC_SIGNED_16) == MPG123_OK &&
        mpg123_open_feed(handle) == MPG123_OK;
    if (!ok) {
      mpg123_delete(handle);
      return nullptr;
    }
    return handle;
  }

  void CloseStreams() {
    for (auto& s : streams_) mpg123_delete(s.Handle);
    streams_.clear();
  }

  // Feeds the next stored frame to the stream whose turn it is; false on damage.
  bool DecodeNextFrame() {
    const uint8_t* frame = nullptr;
    TMpegFrameHeader info;
    const TFrameResult r = NextFrame(window_, &reference_, alignment_, frame, info);
    if (r == TFrameResult::End) {
      ended_ = true;
      return true;
    }
    if (r == TFrameResult::Damaged) return false;
    TMpegStream& stream = streams_[nextStream_];
    nextStream_ = (nextStream_ + 1) % streams_.size();
    if (mpg123_feed(stream.Handle, frame, info.FrameSize) != MPG123_OK) return false;
    for (int call = 0; call < kMaxDecodeCalls; ++call) {
      off_t number = 0;
      unsigned char* audio = nullptr;
      size_t bytes = 0;
      const int rc = mpg123_decode_frame(stream.Handle, &number, &audio, &bytes);
      if (rc == MPG123_NEED_MORE) break;
      if (rc == MPG123_NEW_FORMAT) {
        long rate = 0;
        int channels = 0, encoding = 0;
        mpg123_getformat(stream.Handle, &rate, &channels, &encoding);
        if (static_cast<uint32_t>(channels) != stream.Channels ||
            encoding != MPG123_ENC_SIGNED_16)
          return false;
        continue;
      }
      if (rc != MPG123_OK) return false;
      if (bytes % (sizeof(int16_t) * stream.Channels) != 0) return false;
      const size_t old = stream.Pcm.size();
      stream.Pcm.resize(old + bytes / sizeof(int16_t));
      std::memcpy(stream.Pcm.data() + old, audio, bytes);
      if (stream.Pcm.size() - stream.ReadIndex > kMaxStreamLead) return false;
    }
    return true;
  }

  void Interleave(uint8_t* out, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
      for (auto& s : streams_) {
        for (uint32_t c = 0; c < s.Channels; ++c) {
          int16_t v = 0;
          if (s.ReadIndex < s.Pcm.size()) v = s.Pcm[s.ReadIndex++];
          const auto u = static_cast<uint16_t>(v);
          *out++ = static_cast<uint8_t>(u & 0xFF);
          *out++ = static_cast<uint8_t>(u >> 8);
        }
      }
    }
    for (auto& s : streams_) {
      if (s.ReadIndex == s.Pcm.size()) {
        s.Pcm.clear();
        s.ReadIndex = 0;
      } else if (s.ReadIndex >= 16384) {
        s.Pcm.erase(s.Pcm.begin(), s.Pcm.begin() + static_cast<ptrdiff_t>(s.ReadIndex));
        s.ReadIndex = 0;
      }
    }
  }

  TByteWindow window_;
  uint64_t sampleCount_;
  uint32_t channels_;
  uint32_t alignment_;
  TMpegFrameHeader reference_;
  std::vector<uint32_t> layout_;
  std::vector<TMpegStream> streams_;
  size_t nextStream_ = 0;
  uint64_t delivered_ = 0;
  bool ended_ = false;
  bool damaged_ = false;
};

}  // namespace

std::unique_ptr<IDecoder> CreateMpegDecoder(const TSubSound& sound, TByteSource& source,
                                            TDecodeStatus& status) {
  if (sound.Channels == 0 || sound.Channels > kMaxMpegChannels) {
    status = TDecodeStatus::Unsupported;
    return nullptr;
  }
  if (sound.DataOffset > UINT64_MAX - sound.DataSize) {
    status = TDecodeStatus::Damaged;
    return nullptr;
  }
  InitMpg123Once();
  auto decoder = std::make_unique<TMpegDecoder>(sound, source);
  status = decoder->Open();
  if (status != TDecodeStatus::Ok) return nullptr;
  return decoder;
}
