// Pull device between a PCM source and an audio output.
#include "window/audio/internal/PcmPullDevice.h"

#include <algorithm>
#include <cstring>

TPcmPullDevice::TPcmPullDevice(IPcmSource& source, const TPcmConverter& converter, QObject* parent)
    : QIODevice(parent), source_(source), converter_(converter) {
  piece_.resize(kPieceFrames * converter_.InChannels());
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool TPcmPullDevice::atEnd() const {
  return ended_ && pendingOffset_ >= pending_.size() * sizeof(int16_t);
}

qint64 TPcmPullDevice::bytesAvailable() const {
  const qint64 pending = static_cast<qint64>(pending_.size() * sizeof(int16_t) - pendingOffset_);
  if (pending > 0 || ended_) return pending;
  // Nothing converted yet, but a read makes the next piece on demand.
  return static_cast<qint64>(kPieceFrames * converter_.OutChannels() * sizeof(int16_t));
}

void TPcmPullDevice::Refill() {
  pending_.clear();
  pendingOffset_ = 0;
  while (!ended_ && pending_.empty()) {
    const size_t got = source_.Read(piece_.data(), kPieceFrames);
    if (got == 0) {
      ended_ = true;
      if (framesRead_ < source_.Frames()) error_ = source_.Error();
      break;
    }
    framesRead_ += std::min(got, kPieceFrames);
    // Resampling down can turn a piece of a frame or two into nothing: keep reading.
    converter_.Push(piece_.data(), std::min(got, kPieceFrames), pending_);
  }
}

qint64 TPcmPullDevice::readData(char* data, qint64 maxSize) {
  qint64 done = 0;
  while (done < maxSize) {
    size_t pendingBytes = pending_.size() * sizeof(int16_t) - pendingOffset_;
    if (pendingBytes == 0) {
      if (ended_) break;
      Refill();
      continue;
    }
    const size_t take = std::min<size_t>(pendingBytes, static_cast<size_t>(maxSize - done));
    std::memcpy(data + done, reinterpret_cast<const char*>(pending_.data()) + pendingOffset_, take);
    pendingOffset_ += take;
    done += static_cast<qint64>(take);
  }
  return done;
}
