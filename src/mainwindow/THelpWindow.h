#pragma once
// The help window: shows the HTML help pages kept beside the program in the folder "Tarvex Help",
// the contents page and one page per help context.

#include <QTextBrowser>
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
  bool ShowPage(const std::string& folder, int context);
};

}  // namespace tarvex
