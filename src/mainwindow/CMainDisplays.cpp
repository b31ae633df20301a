#include "mainwindow/CMainDisplays.h"

#include <QLayout>

#include "dsp/TDisplayThread.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"

namespace tarvex {

CMainDisplays::CMainDisplays() = default;

CMainDisplays::~CMainDisplays() {
  // The thread goes before the windows whose graphs it updates.
  m_pThread.reset();
  DeleteWindows();
}

void CMainDisplays::CreateThread() { m_pThread = std::make_unique<TDisplayThread>(); }

void CMainDisplays::CreateWindows(QWidget* scopePanel, QWidget* specPanel) {
  m_pScopeForm = new TScopeForm(scopePanel);
  scopePanel->layout()->addWidget(m_pScopeForm);
  m_pSpecForm = new TSpecForm(specPanel);
  specPanel->layout()->addWidget(m_pSpecForm);
}

void CMainDisplays::HandOverGraphs() {
  m_pThread->SetGraphs(m_pScopeForm->GetGraph(), m_pSpecForm->GetGraph());
  TDisplayThread* thread = m_pThread.get();
  // A paint the thread waits for is abandoned once the thread is told to end. The thread holds
  // the windows' links, not the windows: it may be left behind running after they are gone.
  m_pThread->SetSynchronizer([thread, scope = m_pScopeForm->Link(), spec = m_pSpecForm->Link()](
                                 CGraph* graph, const std::function<void()>& call) {
    const auto abandon = [thread] { return thread->Terminated(); };
    return TGraphForm::Synchronize(*scope, graph, call, abandon) || TGraphForm::Synchronize(*spec, graph, call, abandon);
  });
}

TThread* CMainDisplays::Thread() { return m_pThread.get(); }

bool CMainDisplays::ThreadIdle() const { return m_pThread && m_pThread->Sleeping(); }

void CMainDisplays::PrepareStop() {
  if (m_pThread) m_pThread->SetPriority(TThreadPriority::tpNormal);
}

void CMainDisplays::DestroyThread() { m_pThread.reset(); }

void CMainDisplays::LeaveBehind() {
  (void)m_pThread.release();  // still running: never destroyed, never joined
  for (QWidget* window : {static_cast<QWidget*>(m_pScopeForm), static_cast<QWidget*>(m_pSpecForm)}) {
    if (window == nullptr) continue;
    window->hide();
    window->setParent(nullptr);  // the panels no longer free it
  }
  m_pScopeForm = nullptr;
  m_pSpecForm = nullptr;
}

void CMainDisplays::RefreshWindows() {
  if (m_pScopeForm != nullptr && m_pScopeForm->isVisible()) m_pScopeForm->UpdateControlPanels();
  if (m_pSpecForm != nullptr && m_pSpecForm->isVisible()) {
    m_pSpecForm->RefreshFromGraph();
    m_pSpecForm->UpdateControlPanels();
  }
}

void CMainDisplays::DeleteWindows() {
  delete m_pScopeForm;
  m_pScopeForm = nullptr;
  delete m_pSpecForm;
  m_pSpecForm = nullptr;
}

}  // namespace tarvex
