// Build tool: paints the program's icon, the shapes of data/tarvex.svg, into PNG files of the
// hicolor theme's sizes. Usage: tarvex_make_icons <folder>; writes <folder>/<n>x<n>/apps/tarvex.png.

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cstdio>

namespace {

// The icon on its 256-unit square, as the SVG draws it.
void Paint(QPainter& p) {
  const QColor background(0x1d, 0x3f, 0x6e), accent(0xf0, 0xa0, 0x30);
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 40, 40);
  QPainterPath wave(QPointF(28, 100));
  wave.cubicTo(61, 30, 94, 30, 128, 100);
  wave.cubicTo(162, 170, 195, 170, 228, 100);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wave);
  p.setPen(QPen(accent, 10, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(28, 196), QPointF(228, 196));
  p.setPen(Qt::NoPen);
  p.setBrush(accent);
  p.drawRoundedRect(QRectF(52, 170, 52, 52), 8, 8);
  p.drawRoundedRect(QRectF(152, 170, 52, 52), 8, 8);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tarvex_make_icons <folder>\n");
    return 2;
  }
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 256.0, size / 256.0);
    Paint(painter);
    painter.end();
    const QString folder = QString("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
    if (!QDir().mkpath(folder) || !image.save(folder + "/tarvex.png", "PNG")) {
      std::fprintf(stderr, "tarvex_make_icons: cannot write %s\n", qPrintable(folder + "/tarvex.png"));
      return 1;
    }
  }
  return 0;
}
