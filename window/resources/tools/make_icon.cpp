// Draws the program icon (256 x 256 PNG): a sound bank drawer with a waveform coming out of it.
// Build and run once by hand; the PNG it writes is kept in the resources:
//   g++ -std=c++20 -fPIC make_icon.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_icon
//   QT_QPA_PLATFORM=offscreen ./make_icon ../icons/harvane.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_icon OUT.png\n");
    return 2;
  }
  QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);

  // Rounded tile.
  QLinearGradient tile(0, 0, 0, 256);
  tile.setColorAt(0, QColor(0x2B, 0x5C, 0x8A));
  tile.setColorAt(1, QColor(0x14, 0x2E, 0x4A));
  p.setPen(Qt::NoPen);
  p.setBrush(tile);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);

  // The bank: a box with a lid line.
  QLinearGradient box(0, 130, 0, 220);
  box.setColorAt(0, QColor(0xF2, 0xB1, 0x3A));
  box.setColorAt(1, QColor(0xC9, 0x7C, 0x14));
  p.setBrush(box);
  p.setPen(QPen(QColor(0x5A, 0x34, 0x06), 5));
  p.drawRoundedRect(QRectF(46, 136, 164, 82), 10, 10);
  p.drawLine(QPointF(46, 160), QPointF(210, 160));
  p.setBrush(QColor(0x5A, 0x34, 0x06));
  p.drawRoundedRect(QRectF(108, 176, 40, 12), 5, 5);

  // The waveform rising out of the open bank.
  QPainterPath wave;
  for (int x = 0; x <= 170; ++x) {
    const double t = x / 170.0;
    const double envelope = std::sin(t * M_PI);
    const double y = 92 - 46 * envelope * std::sin(t * 6 * M_PI);
    if (x == 0) wave.moveTo(43 + x, y);
    else wave.lineTo(43 + x, y);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x7F, 0xE0, 0xFF), 11, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wave);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wave);
  p.end();
  return image.save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
}
