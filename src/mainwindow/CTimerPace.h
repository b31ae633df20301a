#pragma once
// The main timer's pace: slows the timer while its ticks find nothing to follow and nothing can
// change without the user, and restores the ordinary interval at the first input event. GUI
// thread only.

#include <QObject>
#include <functional>

class QTimer;

namespace tarvex {

class CTimerPace : public QObject {
 public:
  // Quiet ticks in a row before the timer slows down.
  static constexpr int kQuietTicks = 7;
  // The interval while quiet: deferred work that comes without input (a device failing, a
  // parked device) is still served within it.
  static constexpr int kQuietIntervalMs = 1000;

  // Watches the application's input events. quiet: whether the tick just run left nothing to do.
  CTimerPace(QTimer* timer, int intervalMs, std::function<bool()> quiet);
  ~CTimerPace() override;

  // After each tick: counts the quiet ticks and slows the running timer after enough of them;
  // any other tick restores the ordinary interval.
  void AfterTick();
  // The ordinary interval again, at once (a timer stopped by its owner stays stopped).
  void Hurry();
  bool Slowed() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QTimer* m_pTimer;
  int m_IntervalMs;
  std::function<bool()> m_Quiet;
  int m_QuietTicks = 0;
};

}  // namespace tarvex
