// Per-column minimum and maximum of streamed PCM.
#include "window/audio/WaveformPeaks.h"

#include <algorithm>

// Reduces interleaved 16-bit PCM to a minimum and maximum per column and channel as it streams
// past. The constructor sizes the result and finds the first column's end; Add then walks each
// piece run by run and closes a column when the next frame reaches its end. Pieces must come in
// frame order, since only the running frame index places them.
TPeakAccumulator::TPeakAccumulator(uint32_t channels, uint32_t rate, uint64_t frames,
                                   uint32_t columns) {
  Result.Channels = std::max<uint32_t>(channels, 1);
  Result.Rate = rate;
  Result.Frames = frames;
  // With no more columns than frames, each column covers at least one frame, so Add moves forward
  // on each pass.
  Result.Columns = static_cast<uint32_t>(std::min<uint64_t>(columns, frames));
  const size_t values = static_cast<size_t>(Result.Columns) * Result.Channels;
  Result.Min.assign(values, 0);
  Result.Max.assign(values, 0);
  CurrentColumnEnd = ColumnEnd(0);
}

uint64_t TPeakAccumulator::ColumnEnd(uint32_t column) const {
  // Rounding down spreads the remainder: 10 frames in 4 columns end at 2, 5, 7 and 10.
  if (Result.Columns == 0) return 0;
  // Frames <= 2^32 and Columns < 2^32 in practice; __int128 keeps it exact for anything.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(column + 1) * Result.Frames /
                               Result.Columns);
}

void TPeakAccumulator::Add(const int16_t* pcm, size_t frames) {
  const uint32_t channels = Result.Channels;
  size_t i = 0;
  while (i < frames && Column < Result.Columns) {
    // The run of this piece that lies in the current column.
    const uint64_t inColumn = CurrentColumnEnd - NextFrame;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(inColumn, frames - i));
    int16_t* mins = &Result.Min[static_cast<size_t>(Column) * channels];
    int16_t* maxs = &Result.Max[static_cast<size_t>(Column) * channels];
    const int16_t* p = pcm + i * channels;
    // The column's first frame seeds both extremes; the initial zeros would otherwise stretch a
    // column whose samples all lie above zero down to it.
    if (!Touched) {
      for (uint32_t c = 0; c < channels; ++c) mins[c] = maxs[c] = p[c];
      Touched = true;
    }
    for (size_t f = 0; f < run; ++f, p += channels) {
      for (uint32_t c = 0; c < channels; ++c) {
        mins[c] = std::min(mins[c], p[c]);
        maxs[c] = std::max(maxs[c], p[c]);
      }
    }
    i += run;
    NextFrame += run;
    if (NextFrame == CurrentColumnEnd) {
      ++Column;
      Touched = false;
      Result.Complete = Column;
      CurrentColumnEnd = ColumnEnd(Column);
    }
  }
}

void TPeakAccumulator::Finish() { Result.Complete = Result.Columns; }
