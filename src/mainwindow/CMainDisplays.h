#pragma once
// The program's display thread with its oscilloscope and spectrum windows, as the main window
// starts, refreshes and stops them.

#include <memory>

#include "mainwindow/CMainFormServices.h"

namespace tarvex {

class TDisplayThread;
class TScopeForm;
class TSpecForm;

class CMainDisplays : public CDisplayWindows {
 public:
  CMainDisplays();
  ~CMainDisplays() override;

  void CreateThread() override;
  void CreateWindows(QWidget* scopePanel, QWidget* specPanel) override;
  void HandOverGraphs() override;
  TThread* Thread() override;
  bool ThreadIdle() const override;
  void PrepareStop() override;
  void DestroyThread() override;
  void LeaveBehind() override;
  void RefreshWindows() override;
  void DeleteWindows() override;

  TDisplayThread* DisplayThread() const { return m_pThread.get(); }
  TScopeForm* m_pScopeForm = nullptr;
  TSpecForm* m_pSpecForm = nullptr;

 private:
  std::unique_ptr<TDisplayThread> m_pThread;
};

}  // namespace tarvex
