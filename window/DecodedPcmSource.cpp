// The decoding library's streams as 16-bit PCM sources for the player and the waveform view.
#include "window/DecodedPcmSource.h"

#include "shell/SampleExport.h"
#include "window/audio/LoopedPcmSource.h"

#include <algorithm>
#include <cstring>

namespace {

// Frames asked of the stream at once when the caller asks for more.
constexpr size_t kPieceFrames = 8192;

}  // namespace

// Keeps the top 16 bits of each value and drops the rest without rounding: the 24-bit bytes 56 34
// 12 become 0x1234. Unsigned 8-bit input is centred first, so 0 gives -32768, 128 gives 0 and 255
// gives 32512. `values` counts single channel values, not frames, and a width outside the four
// cases yields silence.
void ConvertToPcm16(const uint8_t* in, uint32_t bits, size_t values, int16_t* out) {
  switch (bits) {
    case 8:
      for (size_t i = 0; i < values; ++i)
        out[i] = static_cast<int16_t>((static_cast<int32_t>(in[i]) - 128) * 256);
      break;
    case 16:
      for (size_t i = 0; i < values; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[2 * i] | (in[2 * i + 1] << 8)));
      break;
    case 24:
      // The upper two bytes of each little-endian value.
      for (size_t i = 0; i < values; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[3 * i + 1] | (in[3 * i + 2] << 8)));
      break;
    case 32:
      for (size_t i = 0; i < values; ++i)
        out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[4 * i + 2] | (in[4 * i + 3] << 8)));
      break;
    default:
      std::fill(out, out + values, int16_t{0});
  }
}

// The stream must not be null. Info and FrameBytes are read through the member, as the parameter
// has been moved from by then; this relies on Stream being declared before both.
TDecodedPcmSource::TDecodedPcmSource(std::unique_ptr<TPcmStream> stream)
    : Stream(std::move(stream)), Info(Stream->Info()), FrameBytes(Stream->FrameBytes()) {}

std::optional<TPcmLoop> TDecodedPcmSource::Loop() const {
  if (!Info.Loop) return std::nullopt;
  return TPcmLoop{Info.Loop->Start, Info.Loop->End};
}

bool TDecodedPcmSource::Seek(uint64_t frame) {
  // After an error the shortcut is off, so a seek to the same frame still reaches the stream and
  // can clear the error.
  if (frame == Position && ErrorText.empty()) return true;
  const TDecodeError result = Stream->Seek(frame);
  Carried = 0;
  Ended = false;
  if (result != TDecodeError::None) {
    ErrorText = DecodeErrorText(result);
    Position = 0;
    return false;
  }
  ErrorText.clear();
  Position = frame;
  return true;
}

// Decodes in pieces of at most kPieceFrames until the request is met or the stream ends, so 20000
// frames take pieces of 8192, 8192 and 3616. A return below `frames` means the end or an error,
// which Error() tells apart. Once Ended is set, further calls return 0 until a seek reaches the
// stream.
size_t TDecodedPcmSource::Read(int16_t* out, size_t frames) {
  if (out == nullptr || FrameBytes == 0 || Info.Channels == 0) return 0;
  const uint32_t bits = Info.BitsPerSample;
  size_t done = 0;
  while (done < frames && !Ended) {
    const size_t want = std::min(frames - done, kPieceFrames);
    const size_t capacity = want * FrameBytes;
    if (Bytes.size() < capacity + FrameBytes) Bytes.resize(capacity + FrameBytes);
    const size_t asked = capacity - Carried;
    size_t produced = 0;
    const TDecodeError result = Stream->Read(Bytes.data() + Carried, asked, produced);
    // The count is capped at what was asked, so the whole frames can't exceed `want` and overrun
    // the caller's buffer.
    const size_t have = Carried + std::min(produced, asked);
    const size_t whole = have / FrameBytes;
    ConvertToPcm16(Bytes.data(), bits, whole * Info.Channels, out + done * Info.Channels);
    done += whole;
    Position += whole;
    Carried = have - whole * FrameBytes;
    if (Carried != 0) std::memmove(Bytes.data(), Bytes.data() + whole * FrameBytes, Carried);
    // Frames that came with the error are already converted and counted, so the caller still gets
    // them.
    if (result != TDecodeError::None) {
      ErrorText = DecodeErrorText(result);
      Ended = true;
    } else if (produced < asked) {
      Ended = true;  // a short piece is the stream's end
    }
  }
  return done;
}

std::unique_ptr<IPcmSource> OpenDecodedSample(const TSampleLocation& where, std::string& error) {
  std::unique_ptr<TSoundBank> bank;
  // A replaced sample lies alone in a bank of its own.
  size_t index = static_cast<size_t>(where.Index);
  if (where.Replaced) {
    TDecodeError opened = TDecodeError::None;
    bank = where.Replaced.Open(opened);
    if (!bank) error = DecodeErrorText(opened);
    // From here `index` addresses the opened bank, while where.Index is still the sample's own
    // number; the check below tests it for being negative in both cases.
    index = 0;
  } else {
    bank = OpenDecodedBank(where.Bank, where.Offset, error);
  }
  if (!bank) return nullptr;
  const auto& subSounds = bank->SubSounds();
  if (where.Index < 0 || index >= subSounds.size()) {
    error = DecodeErrorText(TDecodeError::NoSuchSubSound);
    return nullptr;
  }
  const TSubSoundInfo& info = subSounds[index];
  if (!info.Decodable) {
    error = info.NotDecodableReason.empty() ? std::string(DecodeErrorText(TDecodeError::Unsupported))
                                            : info.NotDecodableReason;
    return nullptr;
  }
  const uint32_t bits = info.BitsPerSample;
  // ConvertToPcm16 would turn other widths into silence, so they are refused here with a message.
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    error = "decoded PCM of " + std::to_string(bits) + " bits per sample cannot be shown";
    return nullptr;
  }
  TDecodeError result = TDecodeError::None;
  std::unique_ptr<TPcmStream> stream = bank->OpenStream(index, result);
  if (!stream) {
    error = DecodeErrorText(result);
    return nullptr;
  }
  return std::make_unique<TDecodedPcmSource>(std::move(stream));
}

std::unique_ptr<IPcmSource> OpenDecodedSampleAt(const TSampleLocation& where, uint64_t frame,
                                                const std::atomic<bool>& cancel,
                                                std::string& error) {
  std::unique_ptr<IPcmSource> source = OpenDecodedSample(where, error);
  std::vector<int16_t> noHead;
  // A failed open stops before the skip and leaves its own error in place; a failed skip discards
  // the opened source.
  if (!source || !SkipToStart(*source, frame, false, cancel, noHead, error)) return nullptr;
  return source;
}

TPcmSourceFactory DecodedSampleFactory(TSampleLocation where) {
  // The lambda owns its copy of the location, whose shared pointer keeps the opened bank alive as
  // long as the factory exists. Each call makes an independent source.
  return [where = std::move(where)](std::string& error) { return OpenDecodedSample(where, error); };
}
