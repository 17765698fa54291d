// The FMOD-flavoured layer the two tools call, over the decoding library: a bank opens as one
// streaming sound, each sample is a sub-sound whose PCM stream is opened on demand. Only one
// sub-sound of a bank has a live stream at a time, as with a streamed FMOD sound.
#include "fmod.hpp"

#include "decode/Decode.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

// Damage in the bank's tables and damage in sample data both become FMOD_ERR_FILE_BAD, so callers
// cannot tell them apart. The final return covers values outside the listed ones.
FMOD_RESULT ResultOf(TDecodeError error) {
  switch (error) {
    case TDecodeError::None: return FMOD_OK;
    case TDecodeError::FileNotFound: return FMOD_ERR_FILE_NOTFOUND;
    case TDecodeError::NotABank: return FMOD_ERR_FORMAT;
    case TDecodeError::BankDamaged: return FMOD_ERR_FILE_BAD;
    case TDecodeError::NoSuchSubSound: return FMOD_ERR_SUBSOUNDS;
    case TDecodeError::Unsupported: return FMOD_ERR_UNSUPPORTED;
    case TDecodeError::DataDamaged: return FMOD_ERR_FILE_BAD;
    case TDecodeError::InvalidArgument: return FMOD_ERR_INVALID_PARAM;
    case TDecodeError::OutOfMemory: return FMOD_ERR_MEMORY;
  }
  return FMOD_ERR_FILE_BAD;
}

class TSystem;

// Serves as either a whole bank or one of its sub-sounds, depending on the constructor. A bank
// uses the first group of fields and a sub-sound the second; parent_ being null is what tells them
// apart.
class TSound : public FMOD::Sound {
 public:
  // The whole bank.
  TSound(TSystem* system, std::string name, std::unique_ptr<TSoundBank> bank)
      : system_(system), name_(std::move(name)), bank_(std::move(bank)),
        children_(bank_->SubSounds().size()) {}
  // One sub-sound of a bank.
  TSound(TSound* parent, size_t index) : parent_(parent), index_(index) {}

  TSystem* system_ = nullptr;
  std::string name_;
  // Must stay declared before children_: the constructor sizes children_ from bank_, and members
  // are initialised in declaration order. It also makes the children and their streams go before
  // the bank on destruction.
  std::unique_ptr<TSoundBank> bank_;
  // One slot per sample, null until getSubSound first asks for it. The bank owns these objects.
  std::vector<std::unique_ptr<TSound>> children_;
  TSound* active_ = nullptr;  // the sub-sound whose stream is alive

  TSound* parent_ = nullptr;
  size_t index_ = 0;
  std::unique_ptr<TPcmStream> stream_;

  bool IsSubSound() const { return parent_ != nullptr; }
  // For sub-sounds only, as it goes through parent_, which is null in a whole bank. The same holds
  // for FrameBytes, Activate and Read.
  const TSubSoundInfo& Info() const { return parent_->bank_->SubSounds()[index_]; }
  // Bytes of one sample across all channels: 2 channels of 16 bits give 4.
  size_t FrameBytes() const { return size_t{Info().Channels} * Info().BitsPerSample / 8; }

  // Makes this sub-sound the bank's active one, with its stream at the beginning.
  FMOD_RESULT Activate() {
    if (parent_->active_ != this) {
      // The old stream is dropped before a new one is opened, so two are not alive together. The
      // other sub-sound keeps its object but loses its reading position.
      if (parent_->active_ != nullptr) parent_->active_->stream_.reset();
      parent_->active_ = this;
    }
    // An existing stream is rewound rather than reopened, so activating the same sub-sound again
    // also returns to its start.
    if (stream_ != nullptr) return ResultOf(stream_->Restart());
    TDecodeError error = TDecodeError::None;
    stream_ = parent_->bank_->OpenStream(index_, error);
    return ResultOf(error);
  }

  FMOD_RESULT Read(uint8_t* out, size_t length, size_t& delivered) {
    delivered = 0;
    // Reading a sub-sound after another became active starts it again from its beginning, not from
    // where it stopped.
    if (parent_->active_ != this || stream_ == nullptr) {
      const FMOD_RESULT result = Activate();
      if (result != FMOD_OK) return result;
    }
    const TDecodeError error = stream_->Read(out, length, delivered);
    if (error != TDecodeError::None) return ResultOf(error);
    // A short read is reported as end of file, yet its bytes are valid: asking for 4096 with 1000
    // left gives delivered = 1000 and FMOD_ERR_FILE_EOF.
    return delivered < length ? FMOD_ERR_FILE_EOF : FMOD_OK;
  }
};

class TSystem : public FMOD::System {
 public:
  bool initialised_ = false;
  // Owns the whole-bank sounds not yet released; sub-sounds are not listed, as their bank owns
  // them.
  std::set<TSound*> sounds_;

  ~TSystem() {
    // Deletes directly instead of calling release(), which would erase from the set while this
    // loop walks it. Sound pointers still held by a caller are dangling afterwards.
    for (TSound* sound : sounds_) delete sound;
  }
};

// The unchecked casts hold because the systems and sounds handed out here are created as TSystem
// and TSound.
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
  // The channel count is only checked for range and not kept, since nothing here plays sound.
  if (maxchannels < 0 || maxchannels > 4095) return FMOD_ERR_INVALID_PARAM;
  // A second init is refused until close() resets the flag.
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
  // The result pointer is checked and cleared before the other checks, so any later failure leaves
  // the caller with null.
  if (sound == nullptr) return FMOD_ERR_INVALID_PARAM;
  *sound = nullptr;
  if (name == nullptr || exinfo != nullptr) return FMOD_ERR_INVALID_PARAM;
  if (!self->initialised_) return FMOD_ERR_UNINITIALIZED;

  TDecodeError error = TDecodeError::None;
  // The bank's tables are opened here, while sample streams wait until getSubSound. The mode
  // argument has no effect.
  std::unique_ptr<TSoundBank> bank = TSoundBank::OpenFile(name, kFirstBankInFile, error);
  if (bank == nullptr) return ResultOf(error);

  std::string shortName = name;
  // The sound is named by the part after the last slash: "music/theme.fsb" becomes "theme.fsb".
  const size_t slash = shortName.find_last_of('/');
  if (slash != std::string::npos) shortName.erase(0, slash + 1);
  auto* whole = new (std::nothrow) TSound(self, shortName, std::move(bank));
  if (whole == nullptr) return FMOD_ERR_MEMORY;
  self->sounds_.insert(whole);
  *sound = whole;
  return FMOD_OK;
}

FMOD_RESULT System::close() {
  // Closing a system that was never initialised is harmless, so that it can still be released.
  Impl(this)->initialised_ = false;
  return FMOD_OK;
}

FMOD_RESULT System::release() {
  // Also deletes every bank sound still registered, so release sounds before the system or not at
  // all.
  delete Impl(this);
  return FMOD_OK;
}

FMOD_RESULT Sound::release() {
  TSound* self = Impl(this);
  if (self->IsSubSound()) return FMOD_OK;  // sub-sounds belong to their bank
  // Unregisters before deleting; otherwise the system's destructor would delete the same sound a
  // second time.
  self->system_->sounds_.erase(self);
  delete self;
  return FMOD_OK;
}

FMOD_RESULT Sound::getNumSubSounds(int* numsubsounds) {
  if (numsubsounds == nullptr) return FMOD_ERR_INVALID_PARAM;
  const TSound* self = Impl(this);
  *numsubsounds = self->IsSubSound() ? 0 : static_cast<int>(self->children_.size());
  return FMOD_OK;
}

FMOD_RESULT Sound::getSubSound(int index, Sound** subsound) {
  if (subsound == nullptr) return FMOD_ERR_INVALID_PARAM;
  *subsound = nullptr;
  TSound* self = Impl(this);
  // Sub-sounds have no children of their own, so asking one for a sub-sound fails like a bad
  // index.
  if (self->IsSubSound() || index < 0 || static_cast<size_t>(index) >= self->children_.size()) {
    return FMOD_ERR_SUBSOUNDS;
  }
  std::unique_ptr<TSound>& child = self->children_[static_cast<size_t>(index)];
  // Created once and then reused, so repeated calls for one index return the same pointer. Every
  // successful call also rewinds that sub-sound and ends the stream of the one active before.
  if (child == nullptr) {
    child.reset(new (std::nothrow) TSound(self, static_cast<size_t>(index)));
    if (child == nullptr) return FMOD_ERR_MEMORY;
  }
  // Opening the stream of the sub-sound tells at once whether it can be decoded.
  const FMOD_RESULT result = child->Activate();
  // The child stays in its slot after a failure, so a later call tries to open its stream again.
  if (result != FMOD_OK) return result;
  *subsound = child.get();
  return FMOD_OK;
}

FMOD_RESULT Sound::getName(char* name, int namelen) {
  if (name == nullptr || namelen <= 0) return FMOD_ERR_INVALID_PARAM;
  const TSound* self = Impl(this);
  const std::string& text = self->IsSubSound() ? self->Info().Name : self->name_;
  // Leaves room for the terminator: with namelen 100 at most 99 bytes are copied, and longer names
  // are cut without an error.
  const size_t length = std::min(text.size(), static_cast<size_t>(namelen - 1));
  std::memcpy(name, text.data(), length);
  name[length] = '\0';
  return FMOD_OK;
}

FMOD_RESULT Sound::getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype) {
  if (length == nullptr) return FMOD_ERR_INVALID_PARAM;
  *length = 0;
  const TSound* self = Impl(this);
  // A whole bank reports length 0 with success, whatever unit was asked for.
  if (!self->IsSubSound()) return FMOD_OK;
  const TSubSoundInfo& info = self->Info();
  uint64_t value = 0;
  switch (lengthtype) {
    case FMOD_TIMEUNIT_PCM:
      value = info.FrameCount;
      break;
    case FMOD_TIMEUNIT_PCMBYTES: {
      // A length beyond 32 bits is cut to the last whole frame that fits.
      const uint64_t frameBytes = self->FrameBytes();
      value = info.FrameCount * frameBytes;
      // With 6-byte frames the limit becomes 4294967295 / 6 * 6 = 4294967292. The division cannot
      // be by zero, because a zero frame size makes value 0.
      if (value > kClampedLength) value = kClampedLength / frameBytes * frameBytes;
      break;
    }
    case FMOD_TIMEUNIT_MS:
      // Multiplies before dividing to keep the fraction: 66150 frames at 44100 Hz give 1500 ms. A
      // rate of zero gives 0 instead of dividing by it.
      value = info.Rate == 0 ? 0 : info.FrameCount * 1000 / info.Rate;
      break;
    default:
      return FMOD_ERR_INVALID_PARAM;
  }
  *length = static_cast<unsigned int>(std::min<uint64_t>(value, kClampedLength));
  return FMOD_OK;
}

FMOD_RESULT Sound::getDefaults(float* frequency, float* volume, float* pan, int* priority) {
  const TSound* self = Impl(this);
  // Each output is optional, which lets the two-argument overload pass null for volume and pan.
  if (frequency != nullptr) {
    *frequency = self->IsSubSound() ? static_cast<float>(self->Info().Rate) : 0.0f;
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
  // A whole bank keeps zero channels and bits, and so reports FMOD_SOUND_FORMAT_NONE.
  if (self->IsSubSound()) {
    outChannels = static_cast<int>(self->Info().Channels);
    outBits = static_cast<int>(self->Info().BitsPerSample);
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
  // Activate has already put the stream at its beginning, so position 0 needs nothing more.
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
  // Cleared before any check, so a refused call reports 0 bytes instead of leaving the caller's
  // old value.
  if (read != nullptr) *read = 0;
  if (buffer == nullptr && length > 0) return FMOD_ERR_INVALID_PARAM;
  TSound* self = Impl(this);
  if (!self->IsSubSound()) return FMOD_ERR_UNSUPPORTED;
  size_t delivered = 0;
  const FMOD_RESULT result = self->Read(static_cast<uint8_t*>(buffer), length, delivered);
  // Set even when result is an error or end of file, so callers should take these bytes before
  // acting on the result.
  if (read != nullptr) *read = static_cast<unsigned int>(delivered);
  return result;
}

}  // namespace FMOD
