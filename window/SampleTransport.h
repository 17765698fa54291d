// The row above the waveform on the "Sample" page: a play/stop button and the position and
// length of the selected sample ("0:01.5 / 0:03.2").
#pragma once

#include <QWidget>
#include <cstdint>

class QAction;
class QLabel;
class QToolButton;

class TSampleTransport : public QWidget {
  Q_OBJECT

 public:
  // The button triggers `play` (which plays or stops) and is enabled with it.
  explicit TSampleTransport(QAction* play, QWidget* parent = nullptr);

  // The length shown; 0 frames or rate for no single sample selected.
  void SetLength(uint64_t frames, uint32_t rate);
  // The frame being heard, -1 when nothing plays.
  void SetPosition(int64_t frame);
  void SetPlaying(bool playing);

  QString TimeText() const;
  QToolButton* Button() const { return PlayButton; }

 private:
  void ShowTime();

  QAction* PlayAction;
  QToolButton* PlayButton;
  QLabel* Time;
  uint64_t Frames = 0;
  uint32_t Rate = 0;
  int64_t Position = -1;
};

// m:ss.t of a frame count at a rate ("0:03.2", "12:04.0").
QString FrameTimeText(uint64_t frames, uint32_t rate);
