// The FMOD-flavoured interface the console tools are written against, a thin layer over the
// decoding library (decode/Decode.h): system and sound objects that open sound banks and decode
// their sub-sounds to PCM, with the calls, constants and results the tools use.
#pragma once

// Result of every call. Texts for each value come from FMOD_ErrorString in fmod_errors.h.
typedef enum FMOD_RESULT {
  FMOD_OK = 0,
  FMOD_ERR_INVALID_PARAM = 1,
  FMOD_ERR_INVALID_HANDLE = 2,
  FMOD_ERR_UNINITIALIZED = 3,
  FMOD_ERR_INITIALIZED = 4,
  FMOD_ERR_FILE_NOTFOUND = 5,
  FMOD_ERR_FILE_BAD = 6,
  FMOD_ERR_FILE_EOF = 7,
  FMOD_ERR_FORMAT = 8,
  FMOD_ERR_UNSUPPORTED = 9,
  FMOD_ERR_MEMORY = 10,
  FMOD_ERR_SUBSOUNDS = 11,
} FMOD_RESULT;

// Version word of this library: high 16 bits major, then minor and development bytes.
#define FMOD_VERSION 0x00010600

typedef unsigned int FMOD_MODE;
#define FMOD_DEFAULT 0x00000000
#define FMOD_SOFTWARE 0x00000040
#define FMOD_CREATESTREAM 0x00000080
#define FMOD_ACCURATETIME 0x00004000

typedef unsigned int FMOD_INITFLAGS;
#define FMOD_INIT_NORMAL 0x00000000

typedef unsigned int FMOD_TIMEUNIT;
#define FMOD_TIMEUNIT_MS 0x00000001
#define FMOD_TIMEUNIT_PCM 0x00000002
#define FMOD_TIMEUNIT_PCMBYTES 0x00000004

typedef enum FMOD_SOUND_TYPE {
  FMOD_SOUND_TYPE_UNKNOWN = 0,
  FMOD_SOUND_TYPE_FSB = 1,
} FMOD_SOUND_TYPE;

typedef enum FMOD_SOUND_FORMAT {
  FMOD_SOUND_FORMAT_NONE = 0,
  FMOD_SOUND_FORMAT_PCM8 = 1,
  FMOD_SOUND_FORMAT_PCM16 = 2,
  FMOD_SOUND_FORMAT_PCM24 = 3,
  FMOD_SOUND_FORMAT_PCM32 = 4,
} FMOD_SOUND_FORMAT;

// Extended creation information is not offered; callers pass a null pointer.
typedef struct FMOD_CREATESOUNDEXINFO FMOD_CREATESOUNDEXINFO;

namespace FMOD {

class Sound;

class System {
 public:
  FMOD_RESULT init(int maxchannels, FMOD_INITFLAGS flags, void* extradriverdata);
  FMOD_RESULT getVersion(unsigned int* version);
  // Opens a bank file (or the first bank inside a larger file) as one sound with a sub-sound
  // per sample. Sub-sounds are decoded on demand, piece by piece.
  FMOD_RESULT createSound(const char* name, FMOD_MODE mode, FMOD_CREATESOUNDEXINFO* exinfo,
                          Sound** sound);
  FMOD_RESULT close();
  FMOD_RESULT release();

 protected:
  System() = default;
  ~System() = default;
};

class Sound {
 public:
  FMOD_RESULT release();
  FMOD_RESULT getNumSubSounds(int* numsubsounds);
  FMOD_RESULT getSubSound(int index, Sound** subsound);
  FMOD_RESULT getName(char* name, int namelen);
  FMOD_RESULT getLength(unsigned int* length, FMOD_TIMEUNIT lengthtype);
  // Both calling forms: frequency, volume, pan, priority; and frequency, priority.
  FMOD_RESULT getDefaults(float* frequency, float* volume, float* pan, int* priority);
  FMOD_RESULT getDefaults(float* frequency, int* priority);
  FMOD_RESULT getFormat(FMOD_SOUND_TYPE* type, FMOD_SOUND_FORMAT* format, int* channels,
                        int* bits);
  // Moves decoding to a position in PCM bytes of the decoded data (0 = the beginning).
  FMOD_RESULT seekData(unsigned int pcm);
  // Decodes up to length bytes. FMOD_OK when all of them were delivered, FMOD_ERR_FILE_EOF
  // when the end came first, an error when the data is damaged; read says how many arrived.
  FMOD_RESULT readData(void* buffer, unsigned int length, unsigned int* read);

 protected:
  Sound() = default;
  ~Sound() = default;
};

FMOD_RESULT System_Create(System** system);

}  // namespace FMOD

FMOD_RESULT FMOD_System_Create(FMOD::System** system);
