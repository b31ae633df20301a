#pragma once
// The help window: shows the HTML help pages kept beside the program in the folder "Tarvex Help",
// the contents page and one page per help context.

#include <QPointer>
#include <QTextBrowser>
#include <optional>
#include <string>

namespace tarvex {

class THelpWindow : public QTextBrowser {
  Q_OBJECT
 public:
  explicit THelpWindow(QWidget* parent = nullptr);

  // The page of a help context: 0 the contents, otherwise the context's own page.
  static std::string PageName(int context);
  // Shows a page of the folder and brings the window up; false (nothing shown) when the page is
  // missing. GUI thread.
  // While a modal dialog waits the window belongs to that dialog, so that it opens in front and
  // takes the keyboard; it goes back to its owner when the dialog closes.
  bool ShowPage(const std::string& folder, int context);
  // Moves the window's frame to `frame` and keeps it there once the window manager frames it.
  void PlaceAt(QPoint frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // Makes the window `owner`'s, keeping its place and whether it is shown.
  void BelongTo(QWidget* owner);
  QPointer<QWidget> m_pOwner;
  std::optional<QPoint> m_PlacedAt;
};

}  // namespace tarvex
