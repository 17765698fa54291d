// The play/stop button and the time display of the "Sample" page.
#include "window/SampleTransport.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

// Shows a play button and a time line, both driven from outside. A click only triggers the shared
// action; the button's text and icon change when SetPlaying is called, while SetLength and
// SetPosition store their values and redraw the time. Times are cut to tenths, not rounded: 143000
// frames at 44100 Hz are 32 tenths, "0:03.2".
QString FrameTimeText(uint64_t frames, uint32_t rate) {
  const uint64_t tenths = rate == 0 ? 0 : frames * 10 / rate;
  return QString("%1:%2.%3")
      .arg(tenths / 600)
      .arg((tenths / 10) % 60, 2, 10, QChar('0'))
      .arg(tenths % 10);
}

TSampleTransport::TSampleTransport(QAction* play, QWidget* parent)
    : QWidget(parent), PlayAction(play), PlayButton(new QToolButton(this)), Time(new QLabel(this)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 2, 2, 2);
  row->setSpacing(6);
  PlayButton->setObjectName("PlayButton");
  PlayButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  PlayButton->setAutoRaise(true);
  Time->setObjectName("PlayTime");
  row->addWidget(PlayButton);
  row->addWidget(Time);
  row->addStretch(1);
  connect(PlayButton, &QToolButton::clicked, PlayAction, &QAction::trigger);
  // The signal does not say which property changed, so both are copied each time.
  connect(PlayAction, &QAction::changed, this, [this] {
    PlayButton->setEnabled(PlayAction->isEnabled());
    PlayButton->setToolTip(PlayAction->toolTip());
  });
  PlayButton->setEnabled(PlayAction->isEnabled());
  // Gives the button its first text and icon, which the constructor does not set elsewhere.
  SetPlaying(false);
  ShowTime();
}

void TSampleTransport::SetLength(uint64_t frames, uint32_t rate) {
  Frames = frames;
  Rate = rate;
  ShowTime();
}

void TSampleTransport::SetPosition(int64_t frame) {
  Position = frame;
  ShowTime();
}

void TSampleTransport::SetPlaying(bool playing) {
  PlayButton->setText(playing ? "Stop" : "Play");
  PlayButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
  // Stopping resets the position, which ShowTime then displays as 0:00.0.
  if (!playing) SetPosition(-1);
}

QString TSampleTransport::TimeText() const { return Time->text(); }

void TSampleTransport::ShowTime() {
  // Without a rate frames cannot become time, so the label is emptied.
  if (Rate == 0) {
    Time->clear();
    return;
  }
  const uint64_t at = Position < 0 ? 0 : static_cast<uint64_t>(Position);
  Time->setText(FrameTimeText(at, Rate) + " / " + FrameTimeText(Frames, Rate));
}
