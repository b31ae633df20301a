#pragma once
// The window that hosts a plug-in's own editor: a tool window whose native X11 window the
// plug-in draws into.

#include <QWidget>

#include "devices/CPlugInHolder.h"

namespace tarvex {

class TPlugInEditorForm : public QWidget, public CPlugInEditorWindow {
 public:
  explicit TPlugInEditorForm(QWidget* owner);

  void* NativeHandle() override;
  void SetCaption(const char* caption) override;
  void SetClientSize(int width, int height) override;
  void MoveTo(int left, int top) override;
  void Show() override;
  void Hide() override;
  bool IsVisible() const override { return isVisible(); }

 protected:
  // Closing hides the window through the holder's close handler; the window lives on.
  void closeEvent(QCloseEvent* event) override;
  // Framed round its client at its place (mapped before its frame was known), the window goes
  // back to the place its frame was given.
  void moveEvent(QMoveEvent* event) override;
};

// Shown where plug-in editors cannot be embedded.
inline constexpr const char* kNoPlugInEditorMessage =
    "Plug-in editors can be shown only on an X11 display (the xcb platform).";

// Lets the plug-in holders make editor windows owned by owner where the platform embeds them
// (X11); elsewhere clears the factory and returns false, and the editor is not offered.
// GUI thread, once the application object exists.
bool InstallPlugInEditorFactory(QWidget* owner);

}  // namespace tarvex
