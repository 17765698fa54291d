// Names and descriptions of the flag bits found in FSB3/FSB4 and FSB5 banks (display only); bits
// the code acts on take their value from FsbLayout.h.
#include "format/FlagTables.h"

#include "format/FsbLayout.h"

// These tables turn the flag bits of a bank or sample into names and descriptions for display. A
// caller hands a flag word to FlagRowsOf with one of the tables, or lets SampleFlagRows pick the
// sample table for the bank format, and gets back copies of the matching rows in table order. The
// tables are constant, so calls share no changing state and need no order. The header's extern
// declarations give these const arrays external linkage and fix their sizes, so adding a row means
// changing the size there as well.
const TFsbFlagInfo FsbGlobalFlags[7] = {
    {"FMOD_FSB_SOURCE_FORMAT", fsb4::kGlobalSourceFormat,
     "Samples stored in original compressed format"},
    {"FMOD_FSB_SOURCE_BASICHEADERS", fsb4::kGlobalBasicHeaders, "Samples have basic headers"},
    {"FMOD_FSB_SOURCE_ENCRYPTED", fsb4::kGlobalEncrypted, "Sample data has been encrypted"},
    {"FMOD_FSB_SOURCE_BIGENDIANPCM", fsb4::kGlobalBigEndianPcm,
     "PCM data is stored in big-endian byte order"},
    {"FMOD_FSB_SOURCE_NOTINTERLEAVED", fsb4::kGlobalNotInterleaved,
     "Sample data is not interleaved"},
    {"FMOD_FSB_SOURCE_MPEG_PADDED", fsb4::kGlobalMpegPadded,
     "MPEG frames are aligned to the nearest 2 bytes, 16 bytes for multichannel (Use Frame "
     "Verification option)"},
    {"FMOD_FSB_SOURCE_MPEG_PADDED4", fsb4::kGlobalMpegPadded4,
     "MPEG frames are aligned to the nearest 4 bytes, 16 bytes for multichannel (Use Frame "
     "Verification option)"},
};

// Stored in this order on purpose: LAYER2 comes after LAYER3, and bit 29 has two names.
const TFsbFlagInfo FsbSampleModeFlags[33] = {
    {"FSOUND_LOOP_OFF", fsb4::kModeLoopOff, "Unknown"},
    {"FSOUND_LOOP_NORMAL", fsb4::kModeLoopNormal, "Unknown"},
    {"FSOUND_LOOP_BIDI", fsb4::kModeLoopBidi, "Unknown"},
    {"FSOUND_8BITS", fsb4::kMode8Bits, "Uses 8-bits per sample"},
    {"FSOUND_16BITS", fsb4::kMode16Bits, "Uses 16-bits per sample"},
    {"FSOUND_MONO", fsb4::kModeMono, "Sample has ONE channel"},
    {"FSOUND_STEREO", fsb4::kModeStereo, "Sample has TWO channels"},
    {"FSOUND_UNSIGNED", fsb4::kModeUnsigned, "Unknown"},
    {"FSOUND_SIGNED", 0x00000100, "Unknown"},
    {"FSOUND_MPEG", fsb4::kModeMpeg, "Sample is stored in MPEG format"},
    {"FSOUND_CHANNELMODE_ALLMONO", 0x00000400, "Sample is a collection of mono channels"},
    {"FSOUND_CHANNELMODE_ALLSTEREO", 0x00000800, "Sample is a collection of stereo channel pairs"},
    {"FSOUND_HW3D", 0x00001000, "Unknown"},
    {"FSOUND_2D", 0x00002000, "Not included in 3D processing"},
    {"FSOUND_SYNCPOINTS_NONAMES", 0x00004000, "Unknown"},
    {"FSOUND_DUPLICATE", 0x00008000, "Unknown"},
    {"FSOUND_CHANNELMODE_PROTOOLS", 0x00010000, "Unknown"},
    {"FSOUND_MPEGACCURATE", 0x00020000, "Unknown"},
    {"FSOUND_HW2D", 0x00080000, "Unknown"},
    {"FSOUND_3D", 0x00100000, "Unknown"},
    {"FSOUND_32BITS", fsb4::kMode32Bits, "Uses 32-bits per sample"},
    {"FSOUND_IMAADPCM", fsb4::kModeImaAdpcm, "Sample is stored in ADPCM format"},
    {"FSOUND_VAG", fsb4::kModeVag, "Unknown"},
    {"FSOUND_XMA", fsb4::kModeXma, "Unknown"},
    {"FSOUND_GCADPCM", fsb4::kModeGcAdpcm, "Unknown"},
    {"FSOUND_MULTICHANNEL", 0x04000000, "Sample contains multiple interleaved channels"},
    {"FSOUND_OGG", fsb4::kModeOgg, "Samples are stored in Ogg/CELT format"},
    {"FSOUND_MPEG_LAYER3", fsb4::kModeMpegLayer3, "Samples are stored in MPEG Layer 3 format"},
    {"FSOUND_MPEG_LAYER2", fsb4::kModeMpegLayer2, "Unknown"},
    {"FSOUND_LOADMEMORYIOP", 0x20000000,
     "PS2 only flag that specifies the name to be a pointer to data for streaming and samples"},
    {"FSOUND_IMAADPCMSTEREO", 0x20000000,
     "IMAADPCM is stereo and not two interleaved mono samples"},
    {"FSOUND_IGNORETAGS", 0x40000000, "Unknown"},
    {"FSOUND_SYNCPOINTS", 0x80000000, "Unknown"},
};

// Bits are listed in ascending order and each has one name, so 0x21 gives FSB5_SAMPLE_EXTRAPARAMS,
// then FSB5_SAMPLE_STEREO.
const TFsbFlagInfo Fsb5SampleFlags[7] = {
    {"FSB5_SAMPLE_EXTRAPARAMS", 0x00000001, "The sample has extra parameters, such as loop info"},
    {"FSB5_SAMPLE_02", 0x00000002, "Unknown"},
    {"FSB5_SAMPLE_04", 0x00000004, "Unknown"},
    {"FSB5_SAMPLE_08", 0x00000008, "Unknown"},
    {"FSB5_SAMPLE_MPEG_PADDED4", 0x00000010,
     "MPEG frames are aligned to nearest 4 byte (Use Frame Verification option)"},
    {"FSB5_SAMPLE_STEREO", 0x00000020, "Sample has TWO channels"},
    {"FSB5_SAMPLE_40", 0x00000040, "Unknown"},
};

// Tests each row independently, so one bit can yield two rows: 0x20000010 in FsbSampleModeFlags
// gives FSOUND_16BITS, FSOUND_LOADMEMORYIOP and FSOUND_IMAADPCMSTEREO. Bits that no row names are
// dropped without notice, and a value of 0 gives an empty list. The copied rows point at string
// literals, so they stay valid for the whole run.
std::vector<TFsbFlagInfo> FlagRowsOf(std::span<const TFsbFlagInfo> table, uint32_t value) {
  std::vector<TFsbFlagInfo> rows;
  for (const TFsbFlagInfo& row : table) {
    // A zero Value would pass the mask test for every input, so it is excluded first; this also
    // skips the zero-filled rows left when an array is declared longer than its initializer.
    // Comparing with row.Value rather than with 0 makes a row of several bits match only when all
    // of them are set.
    if (row.Value != 0 && (value & row.Value) == row.Value) rows.push_back(row);
  }
  return rows;
}

// The format must be known because the same bit means different things: 0x20 is FSB5_SAMPLE_STEREO
// in an FSB5 bank but FSOUND_MONO in the older ones.
std::vector<TFsbFlagInfo> SampleFlagRows(bool fsb5, uint32_t flags) {
  return fsb5 ? FlagRowsOf(Fsb5SampleFlags, flags) : FlagRowsOf(FsbSampleModeFlags, flags);
}
