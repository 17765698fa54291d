// Output names and rates of the console decoders.
#include "tools/ToolOutput.h"

#include <cmath>

uint32_t TruncatedRate(float frequency) {
  if (!(frequency > 0.0f)) return 0;
  if (frequency >= 4294967295.0f) return 0xFFFFFFFF;
  return static_cast<uint32_t>(std::trunc(frequency));
}
