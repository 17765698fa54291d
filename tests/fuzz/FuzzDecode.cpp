// Fuzz target of the decoding library: arbitrary bytes opened as a bank from memory (the first
// bank the scan finds), every sub-sound read to its end in pieces whose size the input steers.
// Seeds itself with small Opus and VAG banks built in code when its corpus folder is empty.
// The work of one input is bounded: at most kMaxSubSounds sub-sounds and kMaxBytesPerSubSound
// decoded bytes each, so a declared length of a billion frames cannot stall the run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "decode/Decode.h"
#include "tests/fuzz/FuzzSeeds.h"

namespace {

constexpr size_t kMaxSubSounds = 16;
constexpr size_t kMaxBytesPerSubSound = 4 << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzseed::WriteSeeds(*argc, *argv, fuzzseed::OpusVagBanks());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t steer = size > 0 ? data[0] : 0;
  auto source = std::make_shared<TMemoryByteSource>(std::vector<uint8_t>(data, data + size));
  TDecodeError error = TDecodeError::None;
  const auto bank = TSoundBank::Open(source, size, kFirstBankInFile, error);
  if (!bank) return 0;
  const size_t pieces[4] = {1, 7, 4096, 65536};
  std::vector<uint8_t> buffer(65536);
  const size_t count = std::min(bank->SubSounds().size(), kMaxSubSounds);
  for (size_t i = 0; i < count; ++i) {
    // Vorbis too: the build-time setup index answers a CRC it does not know at once, and one it
    // knows costs a single setup made by libvorbisenc.
    auto stream = bank->OpenStream(i, error);
    if (!stream) continue;
    const size_t piece = pieces[(steer >> (2 * (i % 4))) & 3];
    size_t total = 0;
    while (total < kMaxBytesPerSubSound) {
      size_t got = 0;
      error = stream->Read(buffer.data(), piece, got);
      if (got > piece) __builtin_trap();  // never more than asked for
      total += got;
      if (error != TDecodeError::None || got < piece) break;
    }
    if ((steer & 0x80) != 0) stream->Seek(stream->Info().FrameCount / 2);
  }
  return 0;
}
