// What the waveform benchmarks measure with: memory figures of this process, the longest stall
// of a live event loop, and the moment a waveform view first paints columns.
#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>

#include "window/audio/WaveformView.h"

namespace waveformbench {

// A status line of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline long StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(status, line))
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

// Resets VmHWM to the current RSS, so that the next peak belongs to what follows.
inline bool ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

inline double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The longest gap between 5 ms timer ticks while the loop runs.
struct TTickWatch {
  QTimer timer;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  double longest = 0;
  TTickWatch() {
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [this] {
      const auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, Ms(now - last));
      last = now;
    });
  }
  void Start() {
    last = std::chrono::steady_clock::now();
    longest = 0;
    timer.start();
  }
};

// Notes when the view first paints with computed columns.
class TFirstPaint : public QObject {
 public:
  explicit TFirstPaint(TWaveformView* view) : view_(view) {}
  bool seen = false;
  std::chrono::steady_clock::time_point at;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen && watched == view_ && event->type() == QEvent::Paint &&
        view_->Peaks().Complete > 0) {
      seen = true;
      at = std::chrono::steady_clock::now();
    }
    return false;
  }

 private:
  TWaveformView* view_;
};

}  // namespace waveformbench
