// WAV files made in code: replacement audio for the tests that put samples back into banks.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tests/support/BankWriter.h"

// A 16-bit PCM WAV file of interleaved pcm, with a "smpl" loop (first and last frame) when given.
Bytes Pcm16Wave(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate,
                std::optional<std::pair<uint32_t, uint32_t>> loop = std::nullopt);

// A ramp of frames x channels values, different in every channel, that no codec step rounds.
std::vector<int16_t> RampPcm(uint32_t frames, uint32_t channels, int16_t step = 37);
