// Setup headers as Debian's libvorbisenc writes them through its public VBR interface.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct TStockVorbisSetup {
  std::vector<uint8_t> Packet;  // the whole setup header packet
  uint32_t BlockSizes[2] = {};  // short and long
  double LowpassKhz = 0;        // the encoder's lowpass for these settings
};

// vorbis_encode_init_vbr(channels, rate, qualityHundredths / 100); nothing when the encoder
// rejects the settings.
std::optional<TStockVorbisSetup> StockVorbisSetup(uint32_t channels, uint32_t rate,
                                                  int32_t qualityHundredths);

// How many setups libvorbisenc has been asked for in this process (for tests that check a lookup
// made none).
uint64_t StockVorbisSetupsMade();
