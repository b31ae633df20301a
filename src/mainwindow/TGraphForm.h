#pragma once
// Base of the oscilloscope and spectrum windows: owns one graph on a drawing panel, passes the
// panel's resize and paint to it, and keeps the rows of small combo boxes compact (a combo box
// widens with its drop-down button only while the mouse rests on it, its label or its up-down).

#include <QPointer>
#include <QWidget>
#include <initializer_list>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "widgets/TMyComboBox.h"

class QFrame;

namespace tarvex {

class CGraph;
class TDrawingPanel;
class TCursorForm;

// One collapsible combo box's hover state, label and design caption, and its follower.
struct CBoxHoverInfo {
  bool hover = false;
  TLabelWithMouseLeave* label = nullptr;
  std::string caption;
  QWidget* follower = nullptr;
};

class TGraphForm;

// What the display thread holds of one graph window: the graph it shows and the window, cleared
// when the window goes (the thread may outlive it). Any thread, under m_Mutex.
struct CGraphFormLink {
  std::mutex m_Mutex;
  TGraphForm* m_pForm = nullptr;
  CGraph* m_pGraph = nullptr;
};

class TGraphForm : public QWidget {
  Q_OBJECT
 public:
  explicit TGraphForm(QWidget* parent);
  // Deletes the graph (after the display thread has stopped).
  ~TGraphForm() override;

  // Shows the window, builds its graph and its drawing surface, and returns the graph.
  CGraph* GetGraph();
  CGraph* Graph() const { return m_pGraph.get(); }

  virtual void CreateGraph() = 0;
  virtual void SetVisible(bool shown) = 0;
  virtual void UpdateControlPanels() = 0;
  virtual void RefreshFromGraph() {}

  // Opens the graph's cursor window beside the main window; the window remembers it until
  // it closes.
  TCursorForm* OpenCursorForm(QWidget* opener, bool placeLeft, const QString& windowName, const QString& xDescription,
                              const QString& xUnits);
  void CloseCursorForm();
  TCursorForm* CursorForm() const;

  void FitControlPanel(QWidget* container);
  void SetHover(QObject* sender, bool flag);
  void CBoxOrLabelMouseEnter(QObject* sender) { SetHover(sender, true); }
  void CBoxOrLabelMouseLeave(QObject* sender) { SetHover(sender, false); }
  void FormResize();
  void DrawingPanelPaint();

  // The window's link for the display thread (see CGraphFormLink). GUI thread.
  std::shared_ptr<CGraphFormLink> Link() const { return m_pLink; }
  // Runs call on the GUI thread on behalf of the display thread and waits for it; gives up
  // (false) when abandon() turns true first, or when the linked window is gone or shows another
  // graph. Display thread.
  static bool Synchronize(CGraphFormLink& link, CGraph* graph, const std::function<void()>& call,
                          const std::function<bool()>& abandon);

 protected:
  // Links a combo box with its record, label and follower through their Tag fields and binds
  // their hover events.
  void LinkCombo(TMyComboBox* box, CBoxHoverInfo& info, TLabelWithMouseLeave* label, TEnterLeaveUpDown* follower,
                 bool labelHovers = true);
  // Design helpers: a small panel holding a label with its combo box (and up-down); a combo box
  // of fixed width with its items and hint; a label with its caption, hint and weight.
  static QFrame* Group(QWidget* parent, std::initializer_list<QWidget*> widgets);
  static TMyComboBox* Combo(std::initializer_list<const char*> items, int width, const char* hint);
  static TLabelWithMouseLeave* Label(const char* caption, const char* hint, bool bold = false);
  // A row of the control panel: at least 27 pixels high, its groups side by side, wrapping onto
  // further lines when the window is too narrow for them.
  static QFrame* Row(QWidget* parent);
  // Waits, pumping events, until the panel is shown.
  void WaitForShowing(TDrawingPanel* panel);

  std::unique_ptr<CGraph> m_pGraph;
  std::shared_ptr<CGraphFormLink> m_pLink = std::make_shared<CGraphFormLink>();
  QPointer<TCursorForm> m_pCursorForm;
};

}  // namespace tarvex
