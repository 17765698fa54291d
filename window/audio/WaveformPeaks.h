// Minimum and maximum per display column and channel, gathered from PCM pieces as they are read:
// the only memory a waveform needs, whatever the sample's length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct TWaveformPeaks {
  uint32_t Channels = 0;
  uint32_t Rate = 0;
  uint64_t Frames = 0;    // frames the columns stand for
  uint32_t Columns = 0;   // column c covers frames [c * Frames / Columns, (c+1) * Frames / Columns)
  uint32_t Complete = 0;  // columns 0 .. Complete-1 hold their final values
  std::vector<int16_t> Min, Max;  // [column * Channels + channel]

  bool Empty() const { return Columns == 0; }
  int16_t MinAt(uint32_t column, uint32_t channel) const {
    return Min[column * Channels + channel];
  }
  int16_t MaxAt(uint32_t column, uint32_t channel) const {
    return Max[column * Channels + channel];
  }
};

// Fills TWaveformPeaks from consecutive pieces of interleaved frames.
class TPeakAccumulator {
 public:
  // At most `columns` columns; fewer when the sample has fewer frames than that.
  TPeakAccumulator(uint32_t channels, uint32_t rate, uint64_t frames, uint32_t columns);

  void Add(const int16_t* pcm, size_t frames);
  // Marks every column complete: the source has ended (columns it never reached stay flat).
  void Finish();

  const TWaveformPeaks& Peaks() const { return Result; }

 private:
  uint64_t ColumnEnd(uint32_t column) const;

  TWaveformPeaks Result;
  uint64_t NextFrame = 0;      // index of the next frame
  uint32_t Column = 0;     // column that NextFrame falls in
  uint64_t CurrentColumnEnd = 0;  // first frame past Column
  bool Touched = false;    // Column has seen a frame
};
