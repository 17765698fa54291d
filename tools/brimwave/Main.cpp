// brimwave: writes every sub-sound of a sound bank as a PCM WAV file, letting the audio library
// decode them. Each file is named after its sub-sound; a later sub-sound of a name already used
// gets " (k)" before the extension.
#include <fmod.hpp>
#include <fmod_errors.h>

#include "format/WaveHeader.h"
#include "reader/BinaryFile.h"
#include "tools/ToolOutput.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr unsigned int kHeaderVersion = 0x00010600;
constexpr FMOD_MODE kBankMode = FMOD_CREATESTREAM | FMOD_ACCURATETIME;  // 0x4080
constexpr size_t kNameBytes = 100;
constexpr size_t kPieceBytes = 65536;
constexpr uint32_t kWaveHeaderBytes = 44;
// Largest data size a WAV header can state.
constexpr uint64_t kMaxWaveData = 0xFFFFFFFFull - (kWaveHeaderBytes - 8);

struct THandles {
  FMOD::System* System = nullptr;
  FMOD::Sound* Sound = nullptr;
  ~THandles() {
    if (Sound != nullptr) Sound->release();
    if (System != nullptr) {
      System->close();
      System->release();
    }
  }
};

// Name for a sub-sound without one: the bank's file name without its folder and without its
// extension (the part from its last "."), "_", the index; the file lands in the current folder
// like every other.
std::string FallbackName(const std::string& bankPath, int index) {
  std::string stem = bankPath.substr(bankPath.find_last_of('/') + 1);
  const size_t dot = stem.find_last_of('.');
  if (dot != std::string::npos && dot > 0) stem.erase(dot);
  return SafeFileName(stem) + "_" + std::to_string(index);
}

// The plain 44-byte header; channels and bits go in as 8-bit values.
std::vector<uint8_t> WaveHeader(uint32_t rate, int bits, int channels, uint32_t dataSize) {
  const TWaveFormat format{rate, static_cast<uint8_t>(channels), static_cast<uint8_t>(bits)};
  return PcmWaveHeader(format, dataSize, TWaveHeaderKind::Plain);
}

// Decodes one sub-sound into its file in pieces; the header written first is completed with
// the number of bytes delivered. The file is made new beside its final name, never over the bank
// being read, and put in place when whole. Returns false when it could not be created or
// written (nothing is left of it then).
bool WriteSubSound(FMOD::Sound* sub, const std::string& fileName,
                   const std::optional<TFileIdentity>& bank, uint32_t rate, int bits,
                   int channels, uint64_t wanted, std::vector<uint8_t>& buffer) {
  TBinaryFile file;
  if (!OpenWriteFile(fileName, file, true, 1, bank)) {
    std::fprintf(stderr, "brimwave: cannot create the output file \"%s\": %s\n",
                 fileName.c_str(), IoErrorText(file.IoError()).c_str());
    return false;
  }
  std::vector<uint8_t> header = WaveHeader(rate, bits, channels, 0);
  bool written = file.Write(header.data(), header.size()) == static_cast<int64_t>(header.size());
  uint64_t delivered = 0;
  FMOD_RESULT result = FMOD_OK;
  for (;;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(wanted - delivered, kPieceBytes));
    unsigned int read = 0;
    result = sub->readData(buffer.data(), static_cast<unsigned int>(piece), &read);
    if (read > piece) read = static_cast<unsigned int>(piece);
    written = written && file.Write(buffer.data(), read) == static_cast<int64_t>(read);
    delivered += read;
    if (!written || delivered == wanted || result != FMOD_OK || read == 0) break;
  }
  if (result != FMOD_OK) std::fputs(FMOD_ErrorString(result), stdout);
  const std::vector<uint8_t> trailer = WaveTrailer(static_cast<uint32_t>(delivered));
  written = written &&
            file.Write(trailer.data(), trailer.size()) == static_cast<int64_t>(trailer.size());
  header = WaveHeader(rate, bits, channels, static_cast<uint32_t>(delivered));
  written = written && file.Seek(0) &&
            file.Write(header.data(), header.size()) == static_cast<int64_t>(header.size());
  if (!written) file.Close();
  written = written && file.Commit();
  if (!written) {
    std::fprintf(stderr, "brimwave: cannot write the output file \"%s\": %s\n",
                 fileName.c_str(), IoErrorText(file.IoError()).c_str());
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '\0') {
    std::fputs("brimwave: no bank file was given.\nUsage: brimwave <filepath>\n", stderr);
    return 2;
  }
  const std::string bankPath = argv[1];
  THandles handles;
  FMOD_System_Create(&handles.System);
  if (handles.System == nullptr) {
    std::fputs(FMOD_ErrorString(FMOD_ERR_MEMORY), stdout);
    return FMOD_ERR_MEMORY;
  }
  unsigned int version = 0;
  handles.System->getVersion(&version);
  if (version < kHeaderVersion) {
    std::printf("FMOD lib version%u less than header version %u", version, kHeaderVersion);
    return 1;
  }
  handles.System->init(32, FMOD_INIT_NORMAL, nullptr);
  FMOD_RESULT result = handles.System->createSound(bankPath.c_str(), kBankMode, nullptr,
                                                   &handles.Sound);
  if (result != FMOD_OK) {
    std::fputs(FMOD_ErrorString(result), stdout);
    return result;
  }
  int count = 0;
  result = handles.Sound->getNumSubSounds(&count);
  if (result != FMOD_OK) {
    std::fputs(FMOD_ErrorString(result), stdout);
    return result;
  }

  std::vector<uint8_t> buffer(kPieceBytes);
  // The bank itself is never written over, whatever a sub-sound is named.
  const std::optional<TFileIdentity> bankFile = IdentityOfPath(bankPath);
  bool allWritten = true;
  TFileNameSet written;  // the file names this run has used
  for (int i = 0; i < count; ++i) {
    FMOD::Sound* sub = nullptr;
    result = handles.Sound->getSubSound(i, &sub);
    if (result != FMOD_OK || sub == nullptr) {
      std::printf("%s\n", FMOD_ErrorString(result != FMOD_OK ? result : FMOD_ERR_INVALID_HANDLE));
      continue;
    }
    sub->seekData(0);
    float frequency = 0.0f;
    int priority = 0;
    sub->getDefaults(&frequency, &priority);
    FMOD_SOUND_TYPE type = FMOD_SOUND_TYPE_UNKNOWN;
    FMOD_SOUND_FORMAT format = FMOD_SOUND_FORMAT_NONE;
    int channels = 0;
    int bits = 0;
    sub->getFormat(&type, &format, &channels, &bits);
    unsigned int length = 0;
    sub->getLength(&length, FMOD_TIMEUNIT_PCM);
    char name[kNameBytes] = {};
    sub->getName(name, kNameBytes);

    // A name an earlier sub-sound's file took gets a " (k)" tag, so no sound is written over;
    // the line printed names the file as written.
    int tag = 0;
    const std::string fileName = written.Take(
        (name[0] == '\0' ? FallbackName(bankPath, i) : SafeFileName(name)) + ".wav", tag);
    const std::string outName = fileName.substr(0, fileName.size() - 4);
    std::printf("%s\n", outName.c_str());
    std::fflush(stdout);

    // Computed in 64 bits: the 32-bit product of frames, channels and bits wraps for long
    // sub-sounds. A WAV file cannot state more than 4 GiB of data.
    const uint64_t frameBits = static_cast<uint64_t>(channels < 0 ? 0 : channels) *
                               static_cast<uint64_t>(bits < 0 ? 0 : bits);
    uint64_t wanted = uint64_t{length} * frameBits / 8;
    if (wanted > kMaxWaveData) {
      const uint64_t frameBytes = frameBits / 8 == 0 ? 1 : frameBits / 8;
      wanted = kMaxWaveData / frameBytes * frameBytes;
    }
    if (!WriteSubSound(sub, fileName, bankFile, TruncatedRate(frequency), bits, channels,
                       wanted, buffer)) {
      allWritten = false;
    }
    std::fflush(stdout);
  }
  return allWritten ? 0 : 1;
}
