#pragma once
// The main timer's pace: slows the timer while its ticks find nothing to follow, and stills it
// while besides nothing can change without the user; restores the ordinary interval at the first
// input event. GUI thread only.

#include <QObject>
#include <functional>

class QTimer;

namespace tarvex {

class CTimerPace : public QObject {
 public:
  // Quiet ticks in a row before the timer slows down.
  static constexpr int kQuietTicks = 7;
  // The interval while quiet but something may still change without input (a controller's
  // sliders, a plug-in's idle work): that is served within it.
  static constexpr int kQuietIntervalMs = 1000;
  // The interval while quiet and nothing can change without input: the longest a timer takes
  // (24 days), so that an idle program does not wake; an event brings the pace back.
  static constexpr int kStillIntervalMs = 0x7fffffff;

  // Watches the application's input events. quiet: whether the tick just run left nothing to do;
  // still: whether besides nothing can change until an event comes.
  CTimerPace(QTimer* timer, int intervalMs, std::function<bool()> quiet, std::function<bool()> still);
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
  std::function<bool()> m_Still;
  int m_QuietTicks = 0;
};

}  // namespace tarvex
