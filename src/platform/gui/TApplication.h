#pragma once
// The application object with the hooks the GUI class library offered and Qt lacks: an idle
// handler that runs whenever the event queue has run dry, a message handler that sees every left
// mouse button press and release of the application once, a key handler that sees each press
// and release of every window of the program once (the keyboard's auto-repeat filtered out), and
// a shortcut handler that sees every key press once, repeats included.

#include <QApplication>
#include <cstdint>
#include <functional>

class QKeyEvent;

namespace tarvex {

inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x201;
inline constexpr std::uint32_t WM_LBUTTONUP = 0x202;

// The Windows virtual-key code of a Qt key (function keys, letters, digits), 0 for others.
std::uint16_t VirtualKeyOf(int qtKey);

class TApplication : public QApplication {
  Q_OBJECT
 public:
  using IdleHandler = std::function<void()>;
  using MessageHandler = std::function<void(std::uint32_t message)>;
  using KeyHandler = std::function<void(std::uint16_t virtualKey, bool down)>;
  using ShortCutHandler = std::function<void(QObject* receiver, QKeyEvent* key)>;

  // Gives the process a private runtime folder first when the session has none.
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  // The application object, or null when the application is not a TApplication.
  static TApplication* Instance();

  bool notify(QObject* receiver, QEvent* event) override;

  IdleHandler OnIdle;
  MessageHandler OnMessage;
  // A key goes down once and up once however long it is held: X11 repeats a held key as
  // release/press pairs, which never reach this handler.
  KeyHandler OnKey;
  // Sees each key press once, at its first delivery: a press addressed to a top-level window is
  // handed over with that window's widget as the receiver.
  ShortCutHandler OnShortCut;

  // Runs the idle handler once (waits that pump events call it, since they never let the queue
  // run dry). Never nests.
  void RunIdle();

 private:
  // The key event being delivered: a window forwards it to its widgets as the same object, and
  // the hooks see it only at its first delivery.
  QEvent* m_pDelivering = nullptr;
  bool m_bInIdle = false;
};

// Processes every pending event once (the class library's ProcessMessages). GUI thread.
void ProcessMessages();

}  // namespace tarvex
