// Builds FMOD Studio .bank files (RIFF form "FEV ") around an FSB5 bank for tests.
#pragma once

#include "tests/support/BankWriter.h"

struct StudioBankSpec {
  Bytes Fsb5;                  // the sound data; empty gives an empty "SNDH"
  bool NestSndhInList = true;  // "SNDH" inside a "LIST" as FMOD's tools write it
  bool OddChunk = true;        // a chunk of odd size (with its pad byte) before "SNDH"
};

// RIFF "FEV ", a format chunk, the project list with "SNDH", then "SND " whose body is zero
// padding up to a 32-byte aligned file offset followed by the FSB5.
Bytes BuildStudioBank(const StudioBankSpec& spec);
// Where BuildStudioBank put the FSB5 of a bank with that spec.
size_t StudioBankSoundOffset(const StudioBankSpec& spec);
