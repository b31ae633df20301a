#pragma once
// The workbench's main window.

#include <QMainWindow>
#include <memory>

class QAction;
class QTimer;

namespace tarvex {

class TDisplayThread;
class TScopeForm;
class TSpecForm;

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The display part of start-up: the display thread (suspended), both display windows in
  // their panels with their graphs, then the thread resumed.
  void StartUp();
  // Waits, pumping events, until the display thread is idle (at most 3000 ms), suspends and
  // destroys it; true when it gave up waiting.
  bool StopDisplayThread();
  // The main timer's display part: the collapsible combo boxes and the spectrum's refresh.
  void Timer1Timer();
  void Spectrum1Click();
  void Oscilloscope1Click();

  TScopeForm* ScopeForm() const { return m_pScopeForm; }
  TSpecForm* SpecForm() const { return m_pSpecForm; }
  TDisplayThread* DisplayThread() const { return m_pDisplayThread.get(); }
  QWidget* Scope_Panel = nullptr;
  QWidget* Spec_Panel = nullptr;
  QAction* Oscilloscope1 = nullptr;
  QAction* Spectrum1 = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShutDownDisplays();

  QTimer* m_pTimer1 = nullptr;
  bool m_bStarted = false;
  std::unique_ptr<TDisplayThread> m_pDisplayThread;
  TScopeForm* m_pScopeForm = nullptr;
  TSpecForm* m_pSpecForm = nullptr;
};

}  // namespace tarvex
