// The public face of the decoding library: banks from files or byte sources, sub-sound facts,
// and PCM streams that hand out any number of bytes per read.
#include "decode/Decode.h"

#include "decode/Bank.h"
#include "decode/Codecs.h"
#include "decode/VorbisSetups.h"
#include "decode/internal/EncryptedBank.h"
#include "format/BankModel.h"
#include "format/CodecTable.h"
#include "format/FsbLayout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Opens a bank, describes its sub-sounds and streams their PCM. TSoundBank::Open settles on a
// source and offset, walks the bank there, and passes the model to Held, which builds the TData
// that the bank and its streams share. OpenStream joins that data to a decoder, and
// TPcmStream::Read fits the decoder's whole frames to buffers of any size. Decoder statuses are
// translated to TDecodeError on the way out. A failed stream keeps returning its error until
// Restart or Seek clears it.
TDecodeError ErrorOf(TDecodeStatus status) {
  switch (status) {
    case TDecodeStatus::Ok: return TDecodeError::None;
    case TDecodeStatus::Unsupported: return TDecodeError::Unsupported;
    case TDecodeStatus::Damaged: return TDecodeError::DataDamaged;
  }
  return TDecodeError::DataDamaged;
}

// These widths size the frames in TPcmStream::FrameBytes, so they must match what the decoder for
// each codec writes.
uint32_t OutputBits(uint32_t codec) {
  switch (codec) {
    case fsbcodec::Pcm8: return 8;
    case fsbcodec::Pcm24: return 24;
    case fsbcodec::Pcm32: return 32;
    default: return 16;  // 16-bit PCM, float and every compressed codec
  }
}

// Empty when the bank's facts allow decoding, otherwise why not.
std::string WhyNotDecodable(const TSubSound& sound) {
  // The first reason found is the one reported, so the codec itself is judged before any detail of
  // the sub-sound.
  if (!CodecDecoded(sound.Codec)) return CodecNotDecodedText(sound.Codec);
  if (sound.Codec == fsbcodec::Vorbis && !sound.HasVorbisCrc)
    return "the Vorbis sub-sound names no setup header";
  if (sound.Channels == 0) return "the sub-sound has no channels";
  if (sound.Channels > kFsbMaxChannels) return "the sub-sound has more channels than can be held";
  if (sound.Codec == fsbcodec::Mpeg && sound.Channels > kMaxMpegChannels) {
    return "MPEG sub-sounds of more than 64 channels are not decoded";
  }
  if (sound.Codec == fsbcodec::Opus) return WhyNotDecodableOpus(sound);
  return std::string();
}

TSubSoundInfo InfoOf(const TSubSound& sound, uint32_t index) {
  TSubSoundInfo info;
  info.Index = index;
  info.Name = sound.Name;
  info.Codec = sound.Codec;
  info.CodecName = CodecLibraryName(sound.Codec);
  info.Rate = sound.Frequency;
  info.Channels = sound.Channels;
  info.FrameCount = sound.FrameCount;
  info.BitsPerSample = OutputBits(sound.Codec);
  if (sound.HasLoop) info.Loop = TLoopPoints{sound.LoopStart, sound.LoopEnd};
  info.NotDecodableReason = WhyNotDecodable(sound);
  // Derived from the reason, so the flag and the text cannot contradict each other.
  info.Decodable = info.NotDecodableReason.empty();
  return info;
}

}  // namespace

// The texts are string literals: callers may keep the pointer and must not free it. The line after
// the switch covers values outside the enum.
const char* DecodeErrorText(TDecodeError error) {
  switch (error) {
    case TDecodeError::None: return "No error.";
    case TDecodeError::FileNotFound: return "The file could not be found or opened.";
    case TDecodeError::NotABank: return "The file does not hold a sound bank that can be opened.";
    case TDecodeError::BankDamaged:
      return "The bank's tables are damaged or reach outside the file.";
    case TDecodeError::NoSuchSubSound: return "The sub-sound index is outside the bank.";
    case TDecodeError::Unsupported: return "The audio format of this sub-sound cannot be decoded.";
    case TDecodeError::DataDamaged: return "The sub-sound's audio data is damaged.";
    case TDecodeError::InvalidArgument: return "A parameter was not valid.";
    case TDecodeError::OutOfMemory: return "There was not enough memory.";
  }
  return "Unknown error.";
}

size_t TMemoryByteSource::ReadAt(uint64_t position, void* buffer, size_t count) {
  // Tested first so the subtraction below cannot wrap. Of 10 bytes, a read of 4 at position 8
  // gives 2, and one at position 10 gives 0.
  if (position >= bytes_.size()) return 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - position));
  std::memcpy(buffer, bytes_.data() + position, n);
  return n;
}

// Filled once by Held and read-only afterwards. Sounds and Infos run in parallel: the same index
// means the same sub-sound in both.
struct TSoundBank::TData {
  std::shared_ptr<IByteSource> Source;
  uint64_t Offset = 0;
  bool Encrypted = false;
  std::vector<TSubSound> Sounds;
  std::vector<TSubSoundInfo> Infos;
};

std::shared_ptr<TFileByteSource> TFileByteSource::Open(const std::string& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  // Only regular files are accepted, since st_size is taken as the number of bytes that can be
  // read.
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return nullptr;
  }
  std::shared_ptr<TFileByteSource> source(
      new (std::nothrow) TFileByteSource(descriptor, static_cast<uint64_t>(status.st_size)));
  // Without an object there is no destructor to close the descriptor, so it is closed here.
  if (source == nullptr) ::close(descriptor);
  return source;
}

TFileByteSource::~TFileByteSource() { ::close(descriptor_); }

// pread leaves the descriptor's file offset alone, so streams sharing this source do not move each
// other's position. Interrupted and partial reads are continued; at the end of the file or on an
// error the count so far is returned, and callers must compare it with what they asked for.
size_t TFileByteSource::ReadAt(uint64_t position, void* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t got = ::pread(descriptor_, static_cast<uint8_t*>(buffer) + done, count - done,
                                static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

TSoundBank::TSoundBank(std::shared_ptr<const TData> data) : data_(std::move(data)) {}
TSoundBank::~TSoundBank() = default;

uint64_t TSoundBank::Offset() const { return data_->Offset; }
bool TSoundBank::Encrypted() const { return data_->Encrypted; }
const std::vector<TSubSoundInfo>& TSoundBank::SubSounds() const { return data_->Infos; }

std::unique_ptr<TSoundBank> TSoundBank::OpenFile(const std::string& path, uint64_t offset,
                                                 TDecodeError& error,
                                                 const std::vector<std::vector<uint8_t>>& keys) {
  error = TDecodeError::FileNotFound;
  std::shared_ptr<TFileByteSource> source = TFileByteSource::Open(path);
  if (source == nullptr) return nullptr;
  // Taken before the call because the order in which arguments are evaluated is not fixed, and
  // source may already have been moved from.
  const uint64_t size = source->Size();
  return Open(std::move(source), size, offset, error, keys);
}

std::unique_ptr<TSoundBank> TSoundBank::Open(std::shared_ptr<IByteSource> source, uint64_t size,
                                             uint64_t offset, TDecodeError& error,
                                             const std::vector<std::vector<uint8_t>>& keys) {
  error = TDecodeError::InvalidArgument;
  if (source == nullptr) return nullptr;
  bool decrypted = false;
  // Encrypted banks are tried before anything else. A match replaces both source and offset, so
  // everything later, including the streams, reads through the new source.
  const TEncryptedBank encrypted = FindEncryptedBank(source, size, offset, keys);
  if (encrypted.Source != nullptr) {
    source = encrypted.Source;
    offset = encrypted.Offset;
    decrypted = true;
  } else if (offset == kFirstBankInFile) {
    // Without a given offset, the studio bank lookup goes first and the scan for a header is the
    // fallback. A caller's explicit offset skips both and goes straight to the walk.
    std::optional<uint64_t> found = StudioBankSoundOffset(*source, size);
    if (!found) found = FindBank(*source, size);
    error = TDecodeError::NotABank;
    if (!found) return nullptr;
    offset = *found;
  }
  TBankModel model;
  // This fails only when no bank can be walked at the offset. Damage the walk records in the model
  // is judged later, by SubSoundsOf in Held.
  if (!WalkBank(*source, size, offset, model)) {
    error = TDecodeError::NotABank;
    return nullptr;
  }
  return Held(std::move(source), model, decrypted, error);
}

// For callers that have already walked the bank. The source must be the one the model's offsets
// refer to, and encrypted is only recorded for Encrypted().
std::unique_ptr<TSoundBank> TSoundBank::FromModel(std::shared_ptr<IByteSource> source,
                                                  const TBankModel& model, bool encrypted,
                                                  TDecodeError& error) {
  error = TDecodeError::InvalidArgument;
  if (source == nullptr) return nullptr;
  return Held(std::move(source), model, encrypted, error);
}

std::unique_ptr<TSoundBank> TSoundBank::Held(std::shared_ptr<IByteSource> source,
                                             const TBankModel& model, bool encrypted,
                                             TDecodeError& error) {
  auto data = std::make_shared<TData>();
  // The sub-sounds are copies without views into the model, so the model may be destroyed once
  // this returns.
  switch (SubSoundsOf(model, data->Sounds)) {
    case TBankStatus::Ok: break;
    case TBankStatus::NotABank: error = TDecodeError::NotABank; return nullptr;
    case TBankStatus::Damaged: error = TDecodeError::BankDamaged; return nullptr;
  }
  data->Source = std::move(source);
  data->Offset = model.Offset;
  data->Encrypted = encrypted;
  data->Infos.reserve(data->Sounds.size());
  for (size_t i = 0; i < data->Sounds.size(); ++i) {
    data->Infos.push_back(InfoOf(data->Sounds[i], static_cast<uint32_t>(i)));
  }
  error = TDecodeError::None;
  return std::unique_ptr<TSoundBank>(new TSoundBank(std::move(data)));
}

struct TPcmStream::TState {
  // Keeps the bank's data alive for the stream, even after the TSoundBank is gone. It must stay
  // declared before Decoder: members are destroyed in reverse order, and the decoder was created
  // with references into this data.
  std::shared_ptr<const TSoundBank::TData> Bank;
  size_t Index = 0;
  std::unique_ptr<IDecoder> Decoder;
  TDecodeError Failure = TDecodeError::None;  // sticky until Restart or Seek
  std::vector<uint8_t> Pending;  // decoded bytes of a frame split by the caller's buffer size
  size_t PendingAt = 0;

  const TSubSound& Sound() const { return Bank->Sounds[Index]; }
  const TSubSoundInfo& Info() const { return Bank->Infos[Index]; }
};

TPcmStream::TPcmStream(std::unique_ptr<TState> state) : state_(std::move(state)) {}
TPcmStream::~TPcmStream() = default;

TDecodeError TSoundBank::VorbisPackets(size_t index, TVorbisPackets& packets) const {
  packets = TVorbisPackets{};
  if (index >= data_->Sounds.size()) return TDecodeError::NoSuchSubSound;
  const TSubSound& sound = data_->Sounds[index];
  if (sound.Codec != fsbcodec::Vorbis || !sound.HasVorbisCrc) return TDecodeError::Unsupported;
  // Filled in before the setup is looked up, so a caller that gets Unsupported for an unknown
  // setup can still see its checksum and where the data lies. DataOffset is a position for
  // ReadStored.
  packets.SetupCrc = sound.VorbisCrc;
  packets.DataOffset = sound.DataOffset;
  packets.DataSize = sound.DataSize;
  auto setup = FindVorbisSetup(sound.VorbisCrc);
  if (!setup) return TDecodeError::Unsupported;
  packets.SetupPacket = std::move(setup->Packet);
  packets.BlockSizes[0] = setup->BlockSizes[0];
  packets.BlockSizes[1] = setup->BlockSizes[1];
  return TDecodeError::None;
}

size_t TSoundBank::ReadStored(uint64_t position, void* buffer, size_t count) const {
  return data_->Source->ReadAt(position, buffer, count);
}

std::unique_ptr<TPcmStream> TSoundBank::OpenStream(size_t index, TDecodeError& error) const {
  if (index >= data_->Sounds.size()) {
    error = TDecodeError::NoSuchSubSound;
    return nullptr;
  }
  auto state = std::make_unique<TPcmStream::TState>();
  state->Bank = data_;
  state->Index = index;
  TDecodeStatus status = TDecodeStatus::Ok;
  state->Decoder = CreateDecoder(data_->Sounds[index], *data_->Source, status);
  if (state->Decoder == nullptr) {
    // A null decoder with status Ok would otherwise report None together with a null stream.
    error = status == TDecodeStatus::Ok ? TDecodeError::Unsupported : ErrorOf(status);
    return nullptr;
  }
  error = TDecodeError::None;
  return std::unique_ptr<TPcmStream>(new TPcmStream(std::move(state)));
}

const TSubSoundInfo& TPcmStream::Info() const { return state_->Info(); }

uint32_t TPcmStream::FrameBytes() const {
  // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes, mono at 24 bits gives 3.
  return Info().Channels * Info().BitsPerSample / 8;
}

TDecodeError TPcmStream::Read(void* buffer, size_t capacity, size_t& produced) {
  produced = 0;
  TState& s = *state_;
  if (buffer == nullptr && capacity > 0) return TDecodeError::InvalidArgument;
  // Failed streams deliver nothing more; going on after damage would ask the decoder for data from
  // an uncertain state.
  if (s.Failure != TDecodeError::None) return s.Failure;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  const size_t frameBytes = FrameBytes();
  while (produced < capacity) {
    // Left-over bytes go out first, since they come before anything the decoder delivers next. For
    // 4-byte frames and room for 10, 8 bytes are decoded in place, one frame is decoded into
    // Pending, 2 of its bytes fill the buffer and 2 wait for the next call.
    if (s.PendingAt < s.Pending.size()) {
      const size_t n = std::min(s.Pending.size() - s.PendingAt, capacity - produced);
      std::memcpy(out + produced, s.Pending.data() + s.PendingAt, n);
      s.PendingAt += n;
      produced += n;
      continue;
    }
    size_t got = 0;
    TDecodeStatus status;
    if (capacity - produced >= frameBytes) {
      status = s.Decoder->Read(out + produced, (capacity - produced) / frameBytes * frameBytes,
                               got);
      // Counted before the status is checked, so frames decoded ahead of an error still reach the
      // caller along with it.
      produced += got;
    } else {
      // Less than a frame is wanted: decode one frame aside and hand out its start.
      s.Pending.resize(frameBytes);
      status = s.Decoder->Read(s.Pending.data(), frameBytes, got);
      s.Pending.resize(got);
      s.PendingAt = 0;
    }
    if (status != TDecodeStatus::Ok) {
      s.Failure = ErrorOf(status);
      return s.Failure;
    }
    // The decoder had room for at least one frame, so nothing produced without an error can only
    // mean the end.
    if (got == 0) break;  // the end of the sub-sound
  }
  return TDecodeError::None;
}

TDecodeError TPcmStream::Restart() {
  TState& s = *state_;
  // Bytes left from the old position would otherwise be played before the first frame.
  s.Pending.clear();
  s.PendingAt = 0;
  // A successful restart stores None here, which lifts an earlier failure.
  s.Failure = ErrorOf(s.Decoder->Restart());
  return s.Failure;
}

TDecodeError TPcmStream::Seek(uint64_t frame) {
  const TDecodeError restarted = Restart();
  if (restarted != TDecodeError::None || frame == 0) return restarted;
  // Checked after the restart, so a refused seek leaves the stream at its start. A frame equal to
  // FrameCount is allowed and leaves the stream at its end.
  if (frame > Info().FrameCount) return TDecodeError::InvalidArgument;
  // The decoders decode from the start: what lies before the frame is decoded and dropped.
  std::vector<uint8_t> scratch(65536);
  // Counted in bytes, so a piece may end inside a frame: 65536 bytes are 21845 frames of 3 bytes
  // and 1 byte over. Read keeps the other 2 in Pending for the next round, and as the total is
  // whole frames, the seek ends on a frame boundary.
  uint64_t left = frame * FrameBytes();
  while (left > 0) {
    size_t got = 0;
    const TDecodeError error =
        Read(scratch.data(), static_cast<size_t>(std::min<uint64_t>(left, scratch.size())), got);
    if (error != TDecodeError::None) return error;
    // The audio ended before the frame was reached, although FrameCount promised it.
    if (got == 0) return TDecodeError::InvalidArgument;
    left -= got;
  }
  return TDecodeError::None;
}
