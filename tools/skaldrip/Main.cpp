// skaldrip: lists the sub-sounds of a "Tarnholm 2" sound bank or writes each one as a WAV file
// beside the bank, letting the audio library decode them.
#include <fmod.hpp>
#include <fmod_errors.h>

#include "format/WaveHeader.h"
#include "reader/BinaryFile.h"
#include "reader/TextFormat.h"
#include "tools/ToolOutput.h"

#include <cstdint>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

enum class TCommand { List, Extract, Usage };

constexpr unsigned kTransferBytes = 65536;
// The exit code of a run in which an output file could not be created or finished, when no
// read failed after it.
constexpr int kExitOutputFailed = 1;
constexpr FMOD_MODE kBankMode = FMOD_SOFTWARE | FMOD_CREATESTREAM | FMOD_ACCURATETIME;  // 0x40C0

// The one transfer buffer, reused for every read of every sub-sound.
std::vector<char> TransferBuffer(kTransferBytes);

void Line(std::ostream& stream, const std::string& text) { stream << text << std::endl; }

void PrintUsage() {
  Line(std::cout, "");
  Line(std::cout, "Tarnholm 2 - FSB Decompressor v0.0");
  Line(std::cout, "");
  Line(std::cout, "Usage: skaldrip <command> <filepath>");
  Line(std::cout, "");
  Line(std::cout, "Commands:");
  Line(std::cout, "    l   list");
  Line(std::cout, "    x   extract");
}

void PrintFailure(const std::string& what, FMOD_RESULT result) {
  Line(std::cerr, "  " + what + " (" + std::to_string(static_cast<int>(result)) + ") " +
                      FMOD_ErrorString(result));
}

// The System with the result of its creation; closed, then released when the close succeeds.
struct TSystemHolder {
  FMOD::System* System = nullptr;
  FMOD_RESULT Result = FMOD_ERR_UNINITIALIZED;
  TSystemHolder() { Result = FMOD_System_Create(&System); }
  ~TSystemHolder() {
    if (Result == FMOD_OK && System != nullptr && System->close() == FMOD_OK) System->release();
  }
  TSystemHolder(const TSystemHolder&) = delete;
  TSystemHolder& operator=(const TSystemHolder&) = delete;
};

// The bank's Sound with the result of its creation; released when that was FMOD_OK.
struct TSoundHolder {
  FMOD::Sound* Sound = nullptr;
  FMOD_RESULT Result = FMOD_ERR_UNINITIALIZED;
  TSoundHolder() = default;
  ~TSoundHolder() {
    if (Result == FMOD_OK && Sound != nullptr) Sound->release();
  }
  TSoundHolder(const TSoundHolder&) = delete;
  TSoundHolder& operator=(const TSoundHolder&) = delete;
};

std::string Padded(int value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return text;
}

bool WriteWaveHeader(TBinaryFile& file, FMOD::Sound* sub, uint32_t dataSize) {
  file.Seek(0);
  float frequency = 0.0f;
  int channels = 0;
  int bits = 0;
  sub->getDefaults(&frequency, nullptr, nullptr, nullptr);
  sub->getFormat(nullptr, nullptr, &channels, &bits);
  const TWaveFormat format{TruncatedRate(frequency), static_cast<uint32_t>(channels),
                           static_cast<uint32_t>(bits)};
  const std::vector<uint8_t> header =
      PcmWaveHeader(format, dataSize, TWaveHeaderKind::ExtensibleWhenNeeded);
  return file.Write(header.data(), header.size()) == static_cast<int64_t>(header.size());
}

// Writes one sub-sound; returns the result of its last read. The file is made new beside its
// final name and put in place when whole; written is false (with a line on standard error) when
// it could not be created or finished, and nothing is left of it then.
FMOD_RESULT ExtractSubSound(FMOD::Sound* sub, const std::string& fileName,
                            const std::optional<TFileIdentity>& bank, bool& readAny,
                            bool& written) {
  sub->seekData(0);
  TBinaryFile file;
  written = OpenWriteFile(fileName, file, true, 1, bank);
  if (!written) {
    Line(std::cerr, "  Failed to create the file " + fileName + " (" +
                        IoErrorText(file.IoError()) + ")");
    return FMOD_OK;
  }
  readAny = true;
  unsigned int length = 0;
  if (sub->getLength(&length, FMOD_TIMEUNIT_PCMBYTES) != FMOD_OK) length = 0;
  bool ok = WriteWaveHeader(file, sub, length);
  unsigned int remaining = length;
  FMOD_RESULT result = FMOD_OK;
  while (ok) {
    const unsigned int chunk = remaining < kTransferBytes ? remaining : kTransferBytes;
    unsigned int read = 0;
    result = sub->readData(TransferBuffer.data(), chunk, &read);
    if (read > chunk) read = chunk;
    ok = file.Write(TransferBuffer.data(), read) == static_cast<int64_t>(read);
    remaining -= read;
    // A read that delivers nothing would otherwise repeat for ever.
    if (remaining == 0 || result != FMOD_OK || read == 0) break;
  }
  if (ok) {
    const std::vector<uint8_t> trailer = WaveTrailer(length - remaining);
    ok = file.Write(trailer.data(), trailer.size()) == static_cast<int64_t>(trailer.size());
  }
  // A failed read keeps what was decoded before it; a failed write keeps nothing.
  if (!ok) file.Close();
  written = ok && file.Commit();
  if (!written) {
    Line(std::cerr, "  Failed to write the file " + fileName + " (" +
                        IoErrorText(file.IoError()) + ")");
  }
  return result;
}

FMOD_RESULT ProcessBank(FMOD::System* system, const std::string& bankPath, TCommand command) {
  Line(std::cout, bankPath);
  TSoundHolder bank;
  bank.Result = system->createSound(bankPath.c_str(), kBankMode, nullptr, &bank.Sound);
  if (bank.Result != FMOD_OK || bank.Sound == nullptr) {
    const FMOD_RESULT result = bank.Result != FMOD_OK ? bank.Result : FMOD_ERR_INVALID_HANDLE;
    PrintFailure("Failed to create FMOD::Sound", result);
    return result;
  }
  int count = 0;
  FMOD_RESULT result = bank.Sound->getNumSubSounds(&count);
  if (result != FMOD_OK) {
    PrintFailure("Failed to get the number of sub sounds", result);
    return result;
  }
  const int width = static_cast<int>(std::to_string(count < 0 ? 0 : count).size());
  // The bank itself is never written over, whatever a sub-sound is named.
  const std::optional<TFileIdentity> bankFile = IdentityOfPath(bankPath);
  FMOD_RESULT lastRead = FMOD_OK;
  bool allWritten = true;
  for (int i = 0; i < count; ++i) {
    FMOD::Sound* sub = nullptr;
    char name[256] = {};
    if (bank.Sound->getSubSound(i, &sub) != FMOD_OK || sub == nullptr ||
        sub->getName(name, sizeof name) != FMOD_OK || name[0] == '\0') {
      continue;
    }
    // Shown escaped: a name must not send control sequences to the terminal.
    Line(std::cout, "  " + Padded(i, width) + " - " + EscapeControlCharacters(name));
    if (command == TCommand::List) continue;
    const std::string fileName =
        bankPath + "." + Padded(i, width) + "." + SafeFileName(name) + ".wav";
    bool readAny = false;
    bool written = false;
    const FMOD_RESULT read = ExtractSubSound(sub, fileName, bankFile, readAny, written);
    if (readAny) lastRead = read;
    if (!written) allWritten = false;
  }
  if (lastRead == FMOD_OK && !allWritten) return static_cast<FMOD_RESULT>(kExitOutputFailed);
  return lastRead;
}

TCommand CommandFrom(const std::string& argument) {
  size_t at = 0;
  if (!argument.empty() && (argument[0] == '-' || argument[0] == '/')) at = 1;
  if (at >= argument.size()) return TCommand::Usage;
  if (argument[at] == 'l') return TCommand::List;
  if (argument[at] == 'x') return TCommand::Extract;
  return TCommand::Usage;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc <= 1) {
    PrintUsage();
    return 0;
  }
  TCommand command = TCommand::Extract;
  if (argc == 3) command = CommandFrom(argv[1]);
  if (argc > 3 || command == TCommand::Usage) {
    PrintUsage();
    return 2;
  }
  const std::string bankPath = argv[argc - 1];

  TSystemHolder system;
  if (system.Result != FMOD_OK || system.System == nullptr) {
    const FMOD_RESULT result = system.Result != FMOD_OK ? system.Result : FMOD_ERR_INVALID_HANDLE;
    PrintFailure("Failed to create FMOD::System", result);
    return result;
  }
  const FMOD_RESULT init = system.System->init(16, FMOD_INIT_NORMAL, nullptr);
  if (init != FMOD_OK) {
    PrintFailure("Failed to initialize FMOD::System", init);
    return init;
  }
  return ProcessBank(system.System, bankPath, command);
}
