// The QIODevice an audio output pulls from: reads the source a piece at a time on demand and hands
// out its frames as bytes (converted when the output runs in another format). Nothing but one
// piece is held, whatever the sample's length.
#pragma once

#include <QIODevice>
#include <cstdint>
#include <string>
#include <vector>

#include "window/audio/PcmConverter.h"
#include "window/audio/PcmSource.h"

class TPcmPullDevice : public QIODevice {
  Q_OBJECT
 public:
  static constexpr size_t kPieceFrames = 4096;

  // The source must outlive the device; it is read from its current position.
  TPcmPullDevice(IPcmSource& source, const TPcmConverter& converter, QObject* parent = nullptr);

  bool isSequential() const override { return true; }
  bool atEnd() const override;
  qint64 bytesAvailable() const override;

  // Source frames read so far.
  uint64_t FramesRead() const { return FramesSoFar; }
  // Why the source stopped before its end; empty after a clean end or while still reading.
  const std::string& Error() const { return ErrorText; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  void Refill();

  IPcmSource& Source;
  TPcmConverter Converter;
  std::vector<int16_t> Piece;    // one piece as read from the source
  std::vector<int16_t> Pending;  // converted frames not handed out yet
  size_t PendingOffset = 0;      // bytes of Pending already handed out
  uint64_t FramesSoFar = 0;
  bool Ended = false;
  std::string ErrorText;
};
