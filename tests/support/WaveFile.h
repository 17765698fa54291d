// WAV files made in code: replacement audio for the tests that put samples back into banks.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/BankWriter.h"

// A 16-bit PCM WAV file of interleaved pcm.
Bytes Pcm16Wave(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t rate);

// A ramp of frames x channels values, different in every channel, that no codec step rounds.
std::vector<int16_t> RampPcm(uint32_t frames, uint32_t channels, int16_t step = 37);
