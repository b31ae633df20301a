#include "platform/gui/TMessageBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <vector>

#include "platform/gui/ApplicationShared.h"

namespace tarvex {

namespace {
// The application's hook: message boxes are asked for by code that holds no window.
struct CMessageBoxHook {
  MessageBoxHook m_Hook;
};
MessageBoxHook& Hook() { return ApplicationShared<CMessageBoxHook>().m_Hook; }
}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, std::uint32_t flags) {
  if (Hook()) return Hook()(text, caption, flags);
  QMessageBox box(owner);
  box.setWindowTitle(QString::fromStdString(caption));
  box.setText(QString::fromStdString(text));
  switch (flags & 0xF0) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct Button { const char* text; int id; };
  std::vector<Button> buttons = {{"OK", IDOK}};
  switch (flags & 0xF) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNOCANCEL: buttons = {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"&Yes", IDYES}, {"&No", IDNO}}; break;
    default: break;
  }
  QAbstractButton* escape = nullptr;
  std::vector<std::pair<QAbstractButton*, int>> answers;
  for (const Button& b : buttons) {
    QPushButton* button = box.addButton(b.text, QMessageBox::ActionRole);
    if (answers.empty()) box.setDefaultButton(button);
    answers.emplace_back(button, b.id);
    if (b.id == IDCANCEL || (b.id == IDNO && escape == nullptr) || buttons.size() == 1) escape = button;
  }
  box.setEscapeButton(escape);
  box.exec();
  for (const auto& [button, id] : answers)
    if (box.clickedButton() == button) return id;
  return answers.size() == 1 ? IDOK : IDCANCEL;
}

}  // namespace tarvex
