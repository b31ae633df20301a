#include "mainwindow/TMainForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QMenuBar>
#include <QTimer>

#include "dsp/TDisplayThread.h"
#include "mainwindow/TScopeForm.h"
#include "mainwindow/TSpecForm.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle("Tarvex");
  resize(900, 600);
  auto* central = new QWidget(this);
  auto* layout = new QHBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addStretch(1);  // the drawn chart's place
  auto* displays = new QVBoxLayout;
  Scope_Panel = new QWidget(central);
  Spec_Panel = new QWidget(central);
  for (QWidget* p : {Scope_Panel, Spec_Panel}) {
    p->setMinimumSize(420, 230);
    auto* l = new QVBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    displays->addWidget(p, 1);
  }
  layout->addLayout(displays);
  setCentralWidget(central);

  QMenu* view = menuBar()->addMenu("&View");
  Oscilloscope1 = view->addAction("Oscilloscope");
  Spectrum1 = view->addAction("Spectrum");
  for (QAction* a : {Oscilloscope1, Spectrum1}) {
    a->setCheckable(true);
    a->setChecked(true);
  }
  connect(Oscilloscope1, &QAction::triggered, this, [this] { Oscilloscope1Click(); });
  connect(Spectrum1, &QAction::triggered, this, [this] { Spectrum1Click(); });

  // The first tick runs start-up proper, later ones every 150 ms.
  m_pTimer1 = new QTimer(this);
  m_pTimer1->setInterval(500);
  connect(m_pTimer1, &QTimer::timeout, this, [this] {
    if (!m_bStarted) {
      m_bStarted = true;
      StartUp();
      m_pTimer1->setInterval(150);
      return;
    }
    Timer1Timer();
  });
  m_pTimer1->start();
}

TMainForm::~TMainForm() { ShutDownDisplays(); }

void TMainForm::StartUp() {
  m_bStarted = true;
  m_pDisplayThread = std::make_unique<TDisplayThread>();
  m_pScopeForm = new TScopeForm(Scope_Panel);
  Scope_Panel->layout()->addWidget(m_pScopeForm);
  m_pSpecForm = new TSpecForm(Spec_Panel);
  Spec_Panel->layout()->addWidget(m_pSpecForm);
  CGraph* scope = m_pScopeForm->GetGraph();
  CGraph* spec = m_pSpecForm->GetGraph();
  m_pDisplayThread->SetGraphs(scope, spec);
  TDisplayThread* thread = m_pDisplayThread.get();
  m_pDisplayThread->SetSynchronizer([thread](CGraph* graph, const std::function<void()>& call) {
    return TGraphForm::Synchronize(graph, call, [thread] { return thread->Terminated(); });
  });
  m_pDisplayThread->Resume();
}

void TMainForm::Timer1Timer() {
  if (m_pScopeForm && m_pScopeForm->isVisible()) m_pScopeForm->UpdateControlPanels();
  if (m_pSpecForm && m_pSpecForm->isVisible()) {
    m_pSpecForm->RefreshFromGraph();
    m_pSpecForm->UpdateControlPanels();
  }
}

void TMainForm::Spectrum1Click() {
  if (m_pSpecForm) m_pSpecForm->SetVisible(Spectrum1->isChecked());
}

void TMainForm::Oscilloscope1Click() {
  if (m_pScopeForm) m_pScopeForm->SetVisible(Oscilloscope1->isChecked());
}

bool TMainForm::StopDisplayThread() {
  if (!m_pDisplayThread) return false;
  bool gaveUp = false;
  const std::uint64_t start = GetTickCount64();
  while (!m_pDisplayThread->Sleeping() && !m_pDisplayThread->Suspended() && !m_pDisplayThread->Finished()) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (GetTickCount64() - start > 3000) {
      gaveUp = true;
      break;
    }
  }
  if (gaveUp) {
    m_pDisplayThread->Terminate();  // a paint it waits for is abandoned
  } else if (!m_pDisplayThread->Suspended() && !m_pDisplayThread->Finished()) {
    m_pDisplayThread->Suspend();
  }
  m_pDisplayThread.reset();
  return gaveUp;
}

void TMainForm::ShutDownDisplays() {
  StopDisplayThread();
  // The windows outlive the thread; deleting them deletes their graphs.
  delete m_pScopeForm;
  m_pScopeForm = nullptr;
  delete m_pSpecForm;
  m_pSpecForm = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  ShutDownDisplays();
  event->accept();
}

}  // namespace tarvex
