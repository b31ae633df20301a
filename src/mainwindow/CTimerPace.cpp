#include "mainwindow/CTimerPace.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

namespace tarvex {

CTimerPace::CTimerPace(QTimer* timer, int intervalMs, std::function<bool()> quiet, std::function<bool()> still)
    : m_pTimer(timer), m_IntervalMs(intervalMs), m_Quiet(std::move(quiet)), m_Still(std::move(still)) {
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

CTimerPace::~CTimerPace() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void CTimerPace::AfterTick() {
  if (!m_Quiet()) {
    Hurry();
    return;
  }
  if (m_QuietTicks < kQuietTicks) ++m_QuietTicks;
  // A timer stopped by its owner (a test or bench driving the ticks), or paced faster to follow
  // the engine, is left as it is. Each tick sets the ordinary interval while it runs.
  if (m_QuietTicks < kQuietTicks || !m_pTimer->isActive()) return;
  const int interval = m_pTimer->interval();
  if (interval != m_IntervalMs && interval != kQuietIntervalMs) return;
  const int slow = m_Still && m_Still() ? kStillIntervalMs : kQuietIntervalMs;
  if (interval != slow) m_pTimer->setInterval(slow);
}

bool CTimerPace::Slowed() const {
  return m_pTimer->isActive() && (m_pTimer->interval() == kQuietIntervalMs || m_pTimer->interval() == kStillIntervalMs);
}

void CTimerPace::Hurry() {
  m_QuietTicks = 0;
  if (Slowed()) m_pTimer->setInterval(m_IntervalMs);
}

bool CTimerPace::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Drop:
    case QEvent::Close:
      Hurry();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tarvex
