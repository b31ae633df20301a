#include "platform/draw/TCanvas.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <optional>

#include "platform/draw/TCanvasImageQt.h"

namespace tarvex {

namespace {

bool FontsAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QFont StockFont(TStockFont font) {
  if (font == TStockFont::OemFixed) {
    QFont f(QStringLiteral("Monospace"));
    f.setStyleHint(QFont::TypeWriter);
    f.setPixelSize(12);
    return f;
  }
  QFont f(QStringLiteral("Sans Serif"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  return f;
}

// One painter for one call, with the canvas's lock held.
class Session {
 public:
  Session(QImage& image, std::mutex* lock) : m_Lock(lock ? std::unique_lock(*lock) : std::unique_lock<std::mutex>()) {
    if (!image.isNull()) m_Painter.emplace(&image);
  }
  QPainter* operator->() { return &*m_Painter; }
  bool Ok() const { return m_Painter.has_value() && m_Painter->isActive(); }

 private:
  std::unique_lock<std::mutex> m_Lock;
  std::optional<QPainter> m_Painter;
};

QPen MakePen(TColor colour, int width) {
  QPen pen(ToQColor(colour));
  pen.setWidth(width <= 1 ? 0 : width);  // width 0: a cosmetic one-pixel pen
  pen.setCapStyle(Qt::SquareCap);
  return pen;
}

}  // namespace

TCanvas::TCanvas(TCanvasImage& image, std::mutex* lock) : m_Image(image), m_pLock(lock) {}
TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int x, int y) { m_Pos = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  {
    Session s(m_Image.GetImpl().image, m_pLock);
    if (s.Ok()) {
      s->setPen(MakePen(m_PenColor, m_PenWidth));
      s->drawLine(m_Pos.x, m_Pos.y, x, y);
    }
  }
  m_Pos = {x, y};
  if (m_OnChanged) m_OnChanged();
}

void TCanvas::Polyline(const TPoint* points, int count) {
  if (count < 2) return;
  Session s(m_Image.GetImpl().image, m_pLock);
  if (!s.Ok()) return;
  s->setPen(MakePen(m_PenColor, m_PenWidth));
  for (int i = 1; i < count; ++i) s->drawLine(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  Session s(m_Image.GetImpl().image, m_pLock);
  if (!s.Ok()) return;
  s->fillRect(left, top, right - left, bottom - top, ToQColor(m_BrushColor));
  s->setPen(MakePen(m_PenColor, 1));
  s->setBrush(Qt::NoBrush);
  s->drawRect(left, top, right - left - 1, bottom - top - 1);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  if (m_OnText) m_OnText(x, y, text);
  if (!FontsAvailable() || text.empty()) return;
  {
    Session s(m_Image.GetImpl().image, m_pLock);
    if (!s.Ok()) return;
    const QFont font = StockFont(m_Font);
    const QFontMetrics fm(font);
    const QString t = QString::fromStdString(text);
    int left = x;
    if (m_bCentred) left = x - fm.horizontalAdvance(t) / 2;
    s->setFont(font);
    s->setPen(ToQColor(m_PenColor));
    s->drawText(left, y + fm.ascent(), t);
  }
  if (m_OnChanged) m_OnChanged();
}

TSize TCanvas::TextExtent(const std::string& text) const {
  if (!FontsAvailable()) return {static_cast<std::int32_t>(7 * text.size()), 13};
  const QFontMetrics fm(StockFont(m_Font));
  return {fm.horizontalAdvance(QString::fromStdString(text)), fm.height()};
}

int TCanvas::Width() const { return m_Image.Width(); }
int TCanvas::Height() const { return m_Image.Height(); }

TCanvasImage::TCanvasImage(int width, int height, TColor colour) : m_pImpl(std::make_unique<Impl>()) {
  if (width > 0 && height > 0) {
    m_pImpl->image = QImage(width, height, QImage::Format_RGB32);
    if (!m_pImpl->image.isNull()) m_pImpl->image.fill(ToQColor(colour));
  }
}

TCanvasImage::~TCanvasImage() = default;
bool TCanvasImage::IsNull() const { return m_pImpl->image.isNull(); }
int TCanvasImage::Width() const { return m_pImpl->image.width(); }
int TCanvasImage::Height() const { return m_pImpl->image.height(); }

TColor TCanvasImage::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  const QRgb p = m_pImpl->image.pixel(x, y);
  return RGB(qRed(p), qGreen(p), qBlue(p));
}

void TCanvasImage::Fill(TColor colour) {
  if (!IsNull()) m_pImpl->image.fill(ToQColor(colour));
}

void TCanvasImage::Reset(int width, int height, TColor colour) {
  m_pImpl->image = QImage();
  if (width > 0 && height > 0) {
    m_pImpl->image = QImage(width, height, QImage::Format_RGB32);
    if (!m_pImpl->image.isNull()) m_pImpl->image.fill(ToQColor(colour));
  }
}

void TCanvasImage::CopyFrom(const TCanvasImage& other) { m_pImpl->image = other.m_pImpl->image; }

bool TCanvasImage::SavePng(const std::string& path) const {
  return m_pImpl->image.save(QString::fromStdString(path), "PNG");
}

}  // namespace tarvex
