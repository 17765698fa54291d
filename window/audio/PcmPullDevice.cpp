// Pull device between a PCM source and an audio output.
#include "window/audio/internal/PcmPullDevice.h"

#include <algorithm>
#include <cstring>

TPcmPullDevice::TPcmPullDevice(IPcmSource& source, const TPcmConverter& converter, QObject* parent)
    : QIODevice(parent), Source(source), Converter(converter) {
  Piece.resize(kPieceFrames * Converter.InChannels());
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TPcmPullDevice::atEnd() const {
  return Ended && PendingOffset >= Pending.size() * sizeof(int16_t);
}

qint64 TPcmPullDevice::bytesAvailable() const {
  const qint64 pending = static_cast<qint64>(Pending.size() * sizeof(int16_t) - PendingOffset);
  if (pending > 0 || Ended) return pending;
  // Nothing converted yet, but a read makes the next piece on demand.
  return static_cast<qint64>(kPieceFrames * Converter.OutChannels() * sizeof(int16_t));
}

void TPcmPullDevice::Refill() {
  Pending.clear();
  PendingOffset = 0;
  while (!Ended && Pending.empty()) {
    const size_t got = Source.Read(Piece.data(), kPieceFrames);
    if (got == 0) {
      Ended = true;
      if (FramesSoFar < Source.Frames()) ErrorText = Source.Error();
      break;
    }
    FramesSoFar += std::min(got, kPieceFrames);
    // Resampling down can turn a piece of a frame or two into nothing: keep reading.
    Converter.Push(Piece.data(), std::min(got, kPieceFrames), Pending);
  }
}

qint64 TPcmPullDevice::readData(char* data, qint64 maxSize) {
  qint64 done = 0;
  while (done < maxSize) {
    size_t pendingBytes = Pending.size() * sizeof(int16_t) - PendingOffset;
    if (pendingBytes == 0) {
      if (Ended) break;
      Refill();
      continue;
    }
    const size_t take = std::min<size_t>(pendingBytes, static_cast<size_t>(maxSize - done));
    std::memcpy(data + done, reinterpret_cast<const char*>(Pending.data()) + PendingOffset, take);
    PendingOffset += take;
    done += static_cast<qint64>(take);
  }
  return done;
}
