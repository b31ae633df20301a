#include "mainwindow/TGraphForm.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>

#include "widgets/TDrawingPanel.h"
#include "widgets/TWrapLayout.h"
#include "dsp/CGraph.h"
#include "mainwindow/TCursorForm.h"
#include "platform/draw/EDDError.h"

namespace tarvex {

TGraphForm::TGraphForm(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  resize(307, 163);
}

TGraphForm::~TGraphForm() {
  CloseCursorForm();
  {
    std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
    m_pLink->m_pForm = nullptr;
    m_pLink->m_pGraph = nullptr;
  }
  m_pGraph.reset();
}

CGraph* TGraphForm::GetGraph() {
  show();
  raise();
  CreateGraph();
  {
    std::lock_guard<std::mutex> lock(m_pLink->m_Mutex);
    m_pLink->m_pForm = this;
    m_pLink->m_pGraph = m_pGraph.get();
  }
  FormResize();
  return m_pGraph.get();
}

QFrame* TGraphForm::Group(QWidget* parent, std::initializer_list<QWidget*> widgets) {
  auto* frame = new QFrame(parent);
  auto* layout = new QHBoxLayout(frame);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(1);
  for (QWidget* w : widgets) {
    w->setParent(frame);
    layout->addWidget(w);
  }
  return frame;
}

TMyComboBox* TGraphForm::Combo(std::initializer_list<const char*> items, int width, const char* hint) {
  auto* box = new TMyComboBox;
  int widest = 0;
  const QFontMetrics metrics(box->font());
  for (const char* i : items) {
    box->addItem(QString::fromLatin1(i));
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(i)));
  }
  // The given width suits the standard font; a larger font widens the box so its longest item still fits.
  box->setFixedWidth(std::max(width, widest + 2 * metrics.averageCharWidth() + 8));
  if (hint) box->setToolTip(QString::fromLatin1(hint));
  return box;
}

TLabelWithMouseLeave* TGraphForm::Label(const char* caption, const char* hint, bool bold) {
  auto* l = new TLabelWithMouseLeave(QString::fromLatin1(caption));
  if (hint) l->setToolTip(QString::fromLatin1(hint));
  if (bold) {
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
  }
  return l;
}

QFrame* TGraphForm::Row(QWidget* parent) {
  auto* row = new QFrame(parent);
  row->setMinimumHeight(27);
  // Controls at their preferred widths, wrapping onto a further line when the window is too narrow
  // for them at the font in use, rather than squeezing them or running past the window's edge.
  auto* l = new TWrapLayout(row);
  l->setContentsMargins(2, 0, 2, 0);
  return row;
}

TCursorForm* TGraphForm::OpenCursorForm(QWidget* opener, bool placeLeft, const QString& windowName,
                                        const QString& xDescription, const QString& xUnits) {
  if (!m_pGraph) return nullptr;
  CloseCursorForm();
  m_pCursorForm = new TCursorForm(window());
  m_pCursorForm->Init(m_pGraph.get(), opener, m_pGraph->ShowXText(), m_pGraph->ShowTotal(), placeLeft, windowName,
                      xDescription, xUnits);
  return m_pCursorForm;
}

TCursorForm* TGraphForm::CursorForm() const { return m_pCursorForm.data(); }

void TGraphForm::CloseCursorForm() {
  if (m_pCursorForm) m_pCursorForm->close();
  m_pCursorForm = nullptr;
}

void TGraphForm::WaitForShowing(TDrawingPanel* panel) {
  for (int i = 0; i < 1000 && !(panel->IsVisible() && panel->IsShowing()); ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!isVisible()) break;  // a hidden window's panel never shows
  }
}

void TGraphForm::FormResize() {
  if (!m_pGraph) return;
  try {
    m_pGraph->Resize();
  } catch (const EDDError& e) {
    qWarning("%s", e.what());
  }
}

void TGraphForm::DrawingPanelPaint() {
  if (!m_pGraph) return;
  try {
    m_pGraph->Paint();
  } catch (const EDDError& e) {
    qWarning("%s", e.what());
  }
}

void TGraphForm::LinkCombo(TMyComboBox* box, CBoxHoverInfo& info, TLabelWithMouseLeave* label,
                           TEnterLeaveUpDown* follower, bool labelHovers) {
  info.label = label;
  info.caption = label ? label->text().toStdString() : "";
  info.follower = follower;
  box->Tag = reinterpret_cast<std::intptr_t>(&info);
  auto enter = [this](QObject* s) { CBoxOrLabelMouseEnter(s); };
  auto leave = [this](QObject* s) { CBoxOrLabelMouseLeave(s); };
  box->OnMouseEnter = enter;
  box->OnMouseLeave = leave;
  if (label) {
    label->Tag = reinterpret_cast<std::intptr_t>(box);
    if (labelHovers) {
      label->OnMouseEnter = enter;
      label->OnMouseLeave = leave;
    }
  }
  if (follower) {
    follower->Tag = reinterpret_cast<std::intptr_t>(box);
    follower->OnMouseEnter = enter;
    follower->OnMouseLeave = leave;
  }
}

void TGraphForm::SetHover(QObject* sender, bool flag) {
  TMyComboBox* box = qobject_cast<TMyComboBox*>(sender);
  if (!box) {
    if (auto* l = qobject_cast<TLabelWithMouseLeave*>(sender)) box = reinterpret_cast<TMyComboBox*>(l->Tag);
    if (auto* u = qobject_cast<TEnterLeaveUpDown*>(sender)) box = reinterpret_cast<TMyComboBox*>(u->Tag);
  }
  if (box && box->Tag) reinterpret_cast<CBoxHoverInfo*>(box->Tag)->hover = flag;
}

void TGraphForm::FitControlPanel(QWidget* container) {
  for (QFrame* panel : container->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    for (TMyComboBox* box : panel->findChildren<TMyComboBox*>(Qt::FindDirectChildrenOnly)) {
      if (!box->Tag) continue;
      CBoxHoverInfo& r = *reinterpret_cast<CBoxHoverInfo*>(box->Tag);
      if (box->Style() == TMyComboBox::TStyle::csDropDown && !r.hover && !box->DroppedDown()) {
        box->SetStyle(TMyComboBox::TStyle::csSimple);
        box->setFixedWidth(box->width() - 20);
        if (r.label) r.label->setText(QString::fromStdString(r.caption));
        r.hover = false;
      } else if (box->Style() == TMyComboBox::TStyle::csSimple && r.hover) {
        panel->setFocus();
        box->SetStyle(TMyComboBox::TStyle::csDropDown);
        box->setFixedWidth(box->width() + 20);
        if (r.label) r.label->setText(QString());
      }
    }
  }
}

bool TGraphForm::Synchronize(CGraphFormLink& link, CGraph* graph, const std::function<void()>& call,
                             const std::function<bool()>& abandon) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  {
    std::lock_guard<std::mutex> lock(link.m_Mutex);
    if (link.m_pForm == nullptr || link.m_pGraph != graph) return false;
    // Queued to the window: if the window goes first, the call is dropped with it.
    QMetaObject::invokeMethod(link.m_pForm, [call, done] {
      call();
      done->set_value();
    }, Qt::QueuedConnection);
  }
  while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
    if (abandon()) return false;
  return true;
}

}  // namespace tarvex
