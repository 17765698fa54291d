// Per-column minimum and maximum of streamed PCM.
#include "window/audio/WaveformPeaks.h"

#include <algorithm>

TPeakAccumulator::TPeakAccumulator(uint32_t channels, uint32_t rate, uint64_t frames,
                                   uint32_t columns) {
  peaks_.Channels = std::max<uint32_t>(channels, 1);
  peaks_.Rate = rate;
  peaks_.Frames = frames;
  peaks_.Columns = static_cast<uint32_t>(std::min<uint64_t>(columns, frames));
  const size_t values = static_cast<size_t>(peaks_.Columns) * peaks_.Channels;
  peaks_.Min.assign(values, 0);
  peaks_.Max.assign(values, 0);
  columnEnd_ = ColumnEnd(0);
}

uint64_t TPeakAccumulator::ColumnEnd(uint32_t column) const {
  if (peaks_.Columns == 0) return 0;
  // Frames <= 2^32 and Columns < 2^32 in practice; __int128 keeps it exact for anything.
  return static_cast<uint64_t>(static_cast<unsigned __int128>(column + 1) * peaks_.Frames /
                               peaks_.Columns);
}

void TPeakAccumulator::Add(const int16_t* pcm, size_t frames) {
  const uint32_t channels = peaks_.Channels;
  size_t i = 0;
  while (i < frames && column_ < peaks_.Columns) {
    // The run of this piece that lies in the current column.
    const uint64_t inColumn = columnEnd_ - frame_;
    const size_t run = static_cast<size_t>(std::min<uint64_t>(inColumn, frames - i));
    int16_t* mins = &peaks_.Min[static_cast<size_t>(column_) * channels];
    int16_t* maxs = &peaks_.Max[static_cast<size_t>(column_) * channels];
    const int16_t* p = pcm + i * channels;
    if (!touched_) {
      for (uint32_t c = 0; c < channels; ++c) mins[c] = maxs[c] = p[c];
      touched_ = true;
    }
    for (size_t f = 0; f < run; ++f, p += channels) {
      for (uint32_t c = 0; c < channels; ++c) {
        mins[c] = std::min(mins[c], p[c]);
        maxs[c] = std::max(maxs[c], p[c]);
      }
    }
    i += run;
    frame_ += run;
    if (frame_ == columnEnd_) {
      ++column_;
      touched_ = false;
      peaks_.Complete = column_;
      columnEnd_ = ColumnEnd(column_);
    }
  }
}

void TPeakAccumulator::Finish() { peaks_.Complete = peaks_.Columns; }
