// The system and sound objects of the stand-in audio library: a bank opens as one streaming
// sound, each sample is a sub-sound decoded on demand into caller buffers.
#include "fmod.hpp"

#include "Bank.h"
#include "Codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// The bank file, read with positioned reads.
class TBankFile : public TByteSource {
 public:
  explicit TBankFile(int descriptor, uint64_t size) : descriptor_(descriptor), size_(size) {}
  ~TBankFile() override { ::close(descriptor_); }
  TBankFile(const TBankFile&) = delete;
  TBankFile& operator=(const TBankFile&) = delete;

  size_t ReadAt(uint64_t position, void* buffer, size_t count) override {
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
  uint64_t Size() const { return size_; }

 private:
  int descriptor_;
  uint64_t size_;
};

FMOD_RESULT ResultOf(TDecodeStatus status) {
  switch (status) {
    case TDecodeStatus::Ok: return FMOD_OK;
    case TDecodeStatus::Unsupported: return FMOD_ERR_UNSUPPORTED;
    case TDecodeStatus::Damaged: return FMOD_ERR_FILE_BAD;
  }
  return FMOD_ERR_FILE_BAD;
}

class TSystem;

class TSound : public FMOD::Sound {
 public:
  // The whole bank.
  TSound(TSystem* system, std::string name, std::unique_ptr<TBankFile> file,
         std::vector<TSubSound> subSounds)
      : system_(system), name_(std::move(name)), file_(std::move(file)),
        subSounds_(std::move(subSounds)), children_(subSounds_.size()) {}
  // One sub-sound of a bank.
  TSound(TSound* bank, size_t index) : bank_(bank), index_(index) {}

  TSystem* system_ = nullptr;
  std::string name_;
  std::unique_ptr<TBankFile> file_;
  std::vector<TSubSound> subSounds_;
  std::vector<std::unique_ptr<TSound>> children_;
  TSound* active_ = nullptr;  // the sub-sound whose decoder is alive (one at a time: a stream)

  TSound* bank_ = nullptr;
  size_t index_ = 0;
  std::unique_ptr<TDecoder> decoder_;
  FMOD_RESULT failure_ = FMOD_OK;  // sticky until the next seek
  std::vector<uint8_t> pending_;   // decoded bytes of a frame split by the caller's buffer size
  size_t pendingAt_ = 0;

  bool IsSubSound() const { return bank_ != nullptr; }
  const TSubSound& Info() const { return bank_->subSounds_[index_]; }

  uint32_t OutputBits() const {
    switch (Info().Codec) {
      case kCodecPcm8: return 8;
      case kCodecPcm24: return 24;
      case kCodecPcm32: return 32;
      default: return 16;  // 16-bit PCM, float and every compressed codec
    }
  }
  size_t FrameBytes() const { return size_t{Info().Channels} * OutputBits() / 8; }

  // Makes this sub-sound the bank's active one, with a decoder at its beginning.
  FMOD_RESULT Activate() {
    if (bank_->active_ != this) {
      if (bank_->active_ != nullptr) bank_->active_->decoder_.reset();
      bank_->active_ = this;
    }
    pending_.clear();
    pendingAt_ = 0;
    failure_ = FMOD_OK;
    if (decoder_ != nullptr) return ResultOf(decoder_->Restart());
    TDecodeStatus status = TDecodeStatus::Ok;
    decoder_ = CreateDecoder(Info(), *bank_->file_, status);
    if (decoder_ == nullptr) return status == TDecodeStatus::Ok ? FMOD_ERR_UNSUPPORTED
                                                                : ResultOf(status);
    return FMOD_OK;
  }

  FMOD_RESULT Read(uint8_t* out, size_t length, size_t& delivered) {
    delivered = 0;
    if (bank_->active_ != this || decoder_ == nullptr) {
      const FMOD_RESULT result = Activate();
      if (result != FMOD_OK) return result;
    }
    if (failure_ != FMOD_OK) return failure_;
    const size_t frameBytes = FrameBytes();
    while (delivered < length) {
      if (pendingAt_ < pending_.size()) {
        const size_t n = std::min(pending_.size() - pendingAt_, length - delivered);
        std::memcpy(out + delivered, pending_.data() + pendingAt_, n);
        pendingAt_ += n;
        delivered += n;
        continue;
      }
      size_t produced = 0;
      TDecodeStatus status;
      if (length - delivered >= frameBytes) {
        status = decoder_->Read(out + delivered, (length - delivered) / frameBytes * frameBytes,
                                produced);
        delivered += produced;
      } else {
        // Less than a frame is wanted: decode one frame aside and hand out its start.
        pending_.resize(frameBytes);
        status = decoder_->Read(pending_.data(), frameBytes, produced);
        pending_.resize(produced);
        pendingAt_ = 0;
      }
      if (status != TDecodeStatus::Ok) {
        failure_ = ResultOf(status);
        return failure_;
      }
      if (produced == 0) return FMOD_ERR_FILE_EOF;
    }
    return FMOD_OK;
  }
};

class TSystem : public FMOD::System {
 public:
  bool initialised_ = false;
  std::set<TSound*> sounds_;

  ~TSystem() {
    for (TSound* sound : sounds_) delete sound;
  }
};

TSystem* Impl(FMOD::System* system) { return static_cast<TSystem*>(system); }
TSound* Impl(FMOD::Sound* sound) { return static_cast<TSound*>(sound); }

constexpr uint32_t kClampedLength = 0xFFFFFFFF;

}  // namespace

FMOD_RESULT FMOD::System_Create(System** system) {
  if (system == nullptr) return FMOD_ERR_INVALID_PARAM;
  *system = new (std::nothrow) TSystem();
  return *system == nullptr ? FMOD_ERR_MEMORY : FMOD_OK;
}

FMOD_RESULT FMOD_System_Create(FMOD::System** system) { return FMOD::System_Create(system); }

namespace FMOD {

FMOD_RESULT System::init(int maxchannels, FMOD_INITFLAGS, void*) {
  TSystem* self = Impl(this);
  if (maxchannels < 0 || maxchannels > 4095) return FMOD_ERR_INVALID_PARAM;
  if (self->initialised_) return FMOD_ERR_INITIALIZED;
  self->initialised_ = true;
  return FMOD_OK;
}

FMOD_RESULT System::getVersion(unsigned int* version) {
  if (version == nullptr) return FMOD_ERR_INVALID_PARAM;
  *version = FMOD_VERSION;
  return FMOD_OK;
}

FMOD_RESULT System::createSound(const char* name, FMOD_MODE, FMOD_CREATESOUNDEXINFO* exinfo,
                                Sound** sound) {
  TSystem* self = Impl(this);
  if (sound == nullptr) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (name == nullptr || exinfo != nullptr) return FMOD_ERR_INVALID_PARAM;
  if (!self->initialised_) return FMOD_ERR_UNINITIALIZED;

  const int descriptor = ::open(name, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return FMOD_ERR_FILE_NOTFOUND;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return FMOD_ERR_FILE_NOTFOUND;
  }
  auto file = std::make_unique<TBankFile>(descriptor, static_cast<uint64_t>(status.st_size));
  const std::optional<uint64_t> offset = FindBank(*file, file->Size());
  if (!offset) return FMOD_ERR_FORMAT;
  std::vector<TSubSound> subSounds;
  const FMOD_RESULT result = ParseBank(*file, file->Size(), *offset, subSounds);
  if (result != FMOD_OK) return result;

  std::string shortName = name;
  const size_t slash = shortName.find_last_of('/');
  if (slash != std::string::npos) shortName.erase(0, slash + 1);
  auto* bank = new (std::nothrow) TSound(self, shortName, std::move(file), std::move(subSounds));
  if (bank == nullptr) return FMOD_ERR_MEMORY;
  self->sounds_.insert(bank);
  *sound = bank;
  return FMOD_OK;
}

FMOD_RESULT System::close() {
  // Closing a system that was never initialised is harmless, so that it can still be released.
  Impl(this)->initialised_ = false;
  return FMOD_OK;
}

FMOD_RESULT System::release() {
  delete Impl(this);
  return FMOD_OK;
}

FMOD_RESULT Sound::release() {
  TSound* self = Impl(this);
  if (self->IsSubSound()) return FMOD_OK;  // sub-sounds belong to their bank
  self->system_->sounds_.erase(self);
  delete self;
  return FMOD_OK;
}

FMOD_RESULT Sound::getNumSubSounds(int* numsubsounds) {
  if (numsubsounds == nullptr) return FMOD_ERR_INVALID_PARAM;
  const TSound* self = Impl(this);
  *numsubsounds = self->IsSubSound() ? 0 : static_cast<int>(self->subSounds_.size());
  return FMOD_OK;
}

FMOD_RESULT Sound::getSubSound(int index, Sound** subsound) {
  if (subsound == nullptr) return FMOD_ERR_INVALID_PARAM;
  *subsound = nullptr;
  TSound* self = Impl(this);
  if (self->IsSubSound() || index < 0 || static_cast<size_t>(index) >= self->subSounds_.size()) {
    return FMOD_ERR_SUBSOUNDS;
  }
  std::unique_ptr<TSound>& child = self->children_[static_cast<size_t>(index)];
  if (child == nullptr) {
    child.reset(new (std::nothrow) TSound(self, static_cast<size_t>(index)));
    if (child == nullptr) return FMOD_ERR_MEMORY;
  }
  // Opening the stream of the sub-sound tells at once whether it can be decoded.
  const FMOD_RESULT result = child->Activate();
  if (result != FMOD_OK) return result;
  *subsound = child.get();
  return FMOD_OK;
}

FMOD_RESULT Sound::getName(char* name, int namelen) {
  if (name == nullptr || namelen <= 0) return FMOD_ERR_INVALID_PARAM;
  const TSound* self = Impl(this);
  const std::string& text = self->IsSubSound() ? self->Info().Name : self->name_;
  const size_t length = std::min(text.size(), static_cast<size_t>(namelen - 1));
  std::memcpy(name, text.data(), length);
  name[length] = '\0';
  return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype) {
  if (length == nullptr) return FMOD_ERR_INVALID_PARAM;
  *length = 0;
  const TSound* self = Impl(this);
  if (!self->IsSubSound()) return FMOD_OK;
  const TSubSound& info = self->Info();
  uint64_t value = 0;
  switch (lengthtype) {
    case FMOD_TIMEUNIT_PCM:
      value = info.SampleCount;
      break;
    case FMOD_TIMEUNIT_PCMBYTES: {
      // A length beyond 32 bits is cut to the last whole frame that fits.
      const uint64_t frameBytes = self->FrameBytes();
      value = info.SampleCount * frameBytes;
      if (value > kClampedLength) value = kClampedLength / frameBytes * frameBytes;
      break;
    }
    case FMOD_TIMEUNIT_MS:
      value = info.Frequency == 0 ? 0 : info.SampleCount * 1000 / info.Frequency;
      break;
    default:
      return FMOD_ERR_INVALID_PARAM;
  }
  *length = static_cast<unsigned int>(std::min<uint64_t>(value, kClampedLength));
  return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
  const TSound* self = Impl(this);
  if (frequency != nullptr) {
    *frequency = self->IsSubSound() ? static_cast<float>(self->Info().Frequency) : 0.0f;
  }
  if (volume != nullptr) *volume = 1.0f;
  if (pan != nullptr) *pan = 0.0f;
  if (priority != nullptr) *priority = 128;
  return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, int* priority) {
  return getDefaults(frequency, nullptr, nullptr, priority);
}

FMOD_RESULT Sound::getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels,
                             int* bits) {
  const TSound* self = Impl(this);
  if (type != nullptr) *type = FMOD_SOUND_TYPE_FSB;
  int outChannels = 0;
  int outBits = 0;
  if (self->IsSubSound()) {
    outChannels = static_cast<int>(self->Info().Channels);
    outBits = static_cast<int>(self->OutputBits());
  }
  if (format != nullptr) {
    *format = outBits == 8    ? FMOD_SOUND_FORMAT_PCM8
              : outBits == 16 ? FMOD_SOUND_FORMAT_PCM16
              : outBits == 24 ? FMOD_SOUND_FORMAT_PCM24
              : outBits == 32 ? FMOD_SOUND_FORMAT_PCM32
                              : FMOD_SOUND_FORMAT_NONE;
  }
  if (channels != nullptr) *channels = outChannels;
  if (bits != nullptr) *bits = outBits;
  return FMOD_OK;
}

FMOD_RESULT Sound::seekData(unsigned int pcm) {
  TSound* self = Impl(this);
  if (!self->IsSubSound()) return FMOD_ERR_UNSUPPORTED;
  const FMOD_RESULT result = self->Activate();
  if (result != FMOD_OK || pcm == 0) return result;
  // Other positions: decode from the beginning and drop what lies before.
  std::vector<uint8_t> scratch(65536);
  size_t left = pcm;
  while (left > 0) {
    size_t got = 0;
    const FMOD_RESULT step = self->Read(scratch.data(), std::min(left, scratch.size()), got);
    left -= got;
    if (step != FMOD_OK) return step == FMOD_ERR_FILE_EOF ? FMOD_ERR_INVALID_PARAM : step;
  }
  return FMOD_OK;
}

FMOD_RESULT Sound::readData(void* buffer, unsigned int length, unsigned int* read) {
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && length > 0) return FMOD_ERR_INVALID_PARAM;
  TSound* self = Impl(this);
  if (!self->IsSubSound()) return FMOD_ERR_UNSUPPORTED;
  size_t delivered = 0;
  const FMOD_RESULT result = self->Read(static_cast<uint8_t*>(buffer), length, delivered);
  if (read != nullptr) *read = static_cast<unsigned int>(delivered);
  return result;
}

}  // namespace FMOD
