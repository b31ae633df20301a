#include "mainwindow/CComponentIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace tarvex {

namespace {

struct IconName {
  int type;
  const char* name;
};
constexpr IconName kNames[] = {
    {14, "CARDIN"},  {15, "READFILE"}, {16, "SIGGEN"},     {17, "LOUDSPEAKER"}, {18, "WRITEFILE"},
    {19, "AMPLIFY"}, {20, "LF_FILTER"}, {21, "FILTER"},    {22, "CX_FILTER"},   {25, "LIMITER"},
    {26, "MUTE"},    {27, "COMPRESSOR"}, {28, "EXPANDER"}, {29, "DELAY"},       {30, "ECHO"},
    {31, "FORK"},    {32, "AVERAGE"},  {33, "ADD"},        {34, "DIFFERENCE"},  {36, "AMP_MOD"},
    {40, "BALANCE"}, {41, "SWAP"},     {42, "VST"}};

// The tile colour of a type's family: sound cards, files, sources and plug-ins, dynamics,
// mixing, and the filters and level controls.
QColor FamilyColour(int type) {
  if (type == 14 || type == 17) return QColor(150, 190, 235);
  if (type == 15 || type == 18) return QColor(170, 215, 160);
  if (type == 16 || type == 42) return QColor(240, 205, 130);
  if (type >= 25 && type <= 28) return QColor(235, 170, 165);
  if (type >= 29 && type <= 30) return QColor(200, 200, 235);
  if (type >= 31) return QColor(215, 185, 230);
  return QColor(225, 225, 210);
}

// A sine of the given cycles and amplitude across [x0, x1] around y.
QPainterPath Wave(double x0, double x1, double y, double amplitude, double cycles) {
  QPainterPath path;
  const int steps = 48;
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const QPointF p(x0 + t * (x1 - x0), y - amplitude * std::sin(t * cycles * 2 * M_PI));
    if (i == 0) path.moveTo(p);
    else path.lineTo(p);
  }
  return path;
}

void Arrow(QPainter& p, QPointF from, QPointF to) {
  p.drawLine(from, to);
  const QPointF d = to - from;
  const double len = std::hypot(d.x(), d.y());
  if (len <= 0) return;
  const QPointF u(d.x() / len, d.y() / len), n(-u.y(), u.x());
  const double head = 14;
  QPolygonF tip;
  tip << to << to - u * head + n * head * 0.6 << to - u * head - n * head * 0.6;
  p.setBrush(p.pen().color());
  p.drawPolygon(tip);
  p.setBrush(Qt::NoBrush);
}

void Document(QPainter& p) {
  QPainterPath page;
  page.moveTo(22, 12);
  page.lineTo(62, 12);
  page.lineTo(78, 28);
  page.lineTo(78, 88);
  page.lineTo(22, 88);
  page.closeSubpath();
  p.drawPath(page);
  p.drawLine(QPointF(62, 12), QPointF(62, 28));
  p.drawLine(QPointF(62, 28), QPointF(78, 28));
}

void Speaker(QPainter& p, double x) {
  QPolygonF cone;
  cone << QPointF(x, 40) << QPointF(x + 14, 40) << QPointF(x + 34, 20) << QPointF(x + 34, 80)
       << QPointF(x + 14, 60) << QPointF(x, 60);
  p.drawPolygon(cone);
}

// The symbol of a type in a 100 x 100 box.
void Symbol(QPainter& p, int type) {
  switch (type) {
    case 14:  // sound-card input: a microphone
      p.drawRoundedRect(QRectF(38, 12, 24, 44), 12, 12);
      p.drawArc(QRectF(28, 30, 44, 40), 180 * 16, 180 * 16);
      p.drawLine(QPointF(50, 70), QPointF(50, 86));
      p.drawLine(QPointF(36, 86), QPointF(64, 86));
      break;
    case 15:  // read file: a page with an arrow out of it
      Document(p);
      Arrow(p, QPointF(34, 60), QPointF(68, 60));
      break;
    case 16:  // signal generator: a sine
      p.drawPath(Wave(12, 88, 50, 28, 1.5));
      break;
    case 17:  // sound-card output: a loudspeaker
      Speaker(p, 14);
      p.drawArc(QRectF(48, 32, 20, 36), -60 * 16, 120 * 16);
      p.drawArc(QRectF(46, 20, 36, 60), -60 * 16, 120 * 16);
      break;
    case 18:  // write file: a page with an arrow into it
      Document(p);
      Arrow(p, QPointF(8, 56), QPointF(56, 56));
      break;
    case 19:  // amplify: a fader
      p.drawLine(QPointF(50, 10), QPointF(50, 90));
      p.setBrush(p.pen().color());
      p.drawRect(QRectF(34, 36, 32, 14));
      p.setBrush(Qt::NoBrush);
      for (int y = 20; y <= 80; y += 20) p.drawLine(QPointF(24, y), QPointF(30, y));
      break;
    case 20: {  // low-frequency filter: flat, then falling
      QPainterPath curve;
      curve.moveTo(10, 35);
      curve.lineTo(45, 35);
      curve.cubicTo(65, 35, 70, 60, 90, 85);
      p.drawPath(curve);
      break;
    }
    case 21:  // nine-band filter: band levels
      for (int i = 0; i < 5; ++i) {
        const double h = (i % 2 == 0 ? 54.0 : 34.0) + (i == 2 ? 16 : 0);
        p.drawLine(QPointF(18 + i * 16, 88), QPointF(18 + i * 16, 88 - h));
      }
      break;
    case 22: {  // band pass: one bump
      QPainterPath curve;
      curve.moveTo(8, 82);
      curve.cubicTo(40, 82, 38, 18, 50, 18);
      curve.cubicTo(62, 18, 60, 82, 92, 82);
      p.drawPath(curve);
      break;
    }
    case 25:  // limiter: a wave cut flat between two lines
      p.drawLine(QPointF(8, 30), QPointF(92, 30));
      p.drawLine(QPointF(8, 70), QPointF(92, 70));
      p.setClipRect(QRectF(0, 30, 100, 40));
      p.drawPath(Wave(12, 88, 50, 36, 1.5));
      p.setClipping(false);
      break;
    case 26:  // noise mute: a loudspeaker crossed out
      Speaker(p, 8);
      p.drawLine(QPointF(58, 36), QPointF(86, 64));
      p.drawLine(QPointF(86, 36), QPointF(58, 64));
      break;
    case 27:  // compressor: arrows pressing in
      Arrow(p, QPointF(50, 6), QPointF(50, 40));
      Arrow(p, QPointF(50, 94), QPointF(50, 60));
      p.drawLine(QPointF(14, 50), QPointF(86, 50));
      break;
    case 28:  // expander: arrows spreading out
      Arrow(p, QPointF(50, 42), QPointF(50, 8));
      Arrow(p, QPointF(50, 58), QPointF(50, 92));
      p.drawLine(QPointF(14, 50), QPointF(86, 50));
      break;
    case 29:  // delay: a clock
      p.drawEllipse(QRectF(14, 14, 72, 72));
      p.drawLine(QPointF(50, 50), QPointF(50, 24));
      p.drawLine(QPointF(50, 50), QPointF(68, 58));
      break;
    case 30:  // echo: impulses dying away
      for (int i = 0; i < 4; ++i) p.drawLine(QPointF(18 + i * 20, 86), QPointF(18 + i * 20, 86 - 66.0 / (i + 1)));
      p.drawLine(QPointF(10, 86), QPointF(90, 86));
      break;
    case 31:  // fork: one line into two
      p.drawLine(QPointF(8, 50), QPointF(44, 50));
      p.drawLine(QPointF(44, 50), QPointF(88, 20));
      p.drawLine(QPointF(44, 50), QPointF(88, 80));
      break;
    case 32:  // average: two lines into one, with a mean bar
      p.drawLine(QPointF(10, 20), QPointF(50, 50));
      p.drawLine(QPointF(10, 80), QPointF(50, 50));
      p.drawLine(QPointF(50, 50), QPointF(90, 50));
      p.drawLine(QPointF(62, 32), QPointF(86, 32));
      break;
    case 33:  // add: a plus sign
      p.drawLine(QPointF(50, 16), QPointF(50, 84));
      p.drawLine(QPointF(16, 50), QPointF(84, 50));
      break;
    case 34:  // difference: a minus sign between two inputs
      p.drawLine(QPointF(16, 50), QPointF(84, 50));
      p.drawPoint(QPointF(50, 26));
      p.drawPoint(QPointF(50, 74));
      break;
    case 36: {  // amplitude modulation: a wave in an envelope
      QPainterPath path;
      const int steps = 80;
      for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const double env = 10 + 28 * std::sin(t * M_PI);
        const QPointF pt(10 + t * 80, 50 - env * std::sin(t * 3 * 2 * M_PI));
        if (i == 0) path.moveTo(pt);
        else path.lineTo(pt);
      }
      p.drawPath(path);
      break;
    }
    case 40:  // balance: a beam on a pivot
      p.drawLine(QPointF(12, 36), QPointF(88, 56));
      p.drawLine(QPointF(50, 46), QPointF(50, 84));
      p.drawLine(QPointF(32, 84), QPointF(68, 84));
      break;
    case 41:  // swap: two crossing arrows
      Arrow(p, QPointF(10, 26), QPointF(88, 74));
      Arrow(p, QPointF(10, 74), QPointF(88, 26));
      break;
    case 42:  // plug-in: a plug
      p.drawRoundedRect(QRectF(26, 36, 48, 36), 6, 6);
      p.drawLine(QPointF(40, 12), QPointF(40, 36));
      p.drawLine(QPointF(60, 12), QPointF(60, 36));
      p.drawLine(QPointF(50, 72), QPointF(50, 92));
      break;
    default:
      break;
  }
}

}  // namespace

std::string ComponentBitmapName(int type) {
  for (const IconName& n : kNames)
    if (n.type == type) return n.name;
  return {};
}

std::string ComponentLookName(int type, bool large, bool dragging) {
  std::string name = ComponentBitmapName(type);
  if (dragging) name = "DRAG_" + name;
  if (!large) name = "SMALL_" + name;
  return name;
}

int ComponentIconSize(bool large) { return large ? 29 : 23; }

QPixmap ComponentIcon(int type, bool large, bool dragging, qreal dpr) {
  const int side = ComponentIconSize(large);
  if (dpr <= 0) dpr = 1;
  QPixmap pixmap(static_cast<int>(std::ceil(side * dpr)), static_cast<int>(std::ceil(side * dpr)));
  pixmap.setDevicePixelRatio(dpr);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0.5, 0.5, side - 1.0, side - 1.0);
  // The dragging look: a pale tile with a dashed rim, the symbol in grey.
  const QColor fill = dragging ? QColor(236, 236, 236) : FamilyColour(type);
  const QColor ink = dragging ? QColor(130, 130, 130) : QColor(20, 20, 20);
  p.setBrush(fill);
  p.setPen(QPen(ink, 1, dragging ? Qt::DashLine : Qt::SolidLine));
  p.drawRoundedRect(tile, 3, 3);
  if (ComponentBitmapName(type).empty()) return pixmap;
  const double inset = large ? 3.5 : 3.0;
  const double scale = (side - 2 * inset) / 100.0;
  p.translate(inset, inset);
  p.scale(scale, scale);
  // About 1.6 device-independent pixels whatever the size.
  p.setPen(QPen(ink, (large ? 1.8 : 1.6) / scale, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  Symbol(p, type);
  return pixmap;
}

}  // namespace tarvex
