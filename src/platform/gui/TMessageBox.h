#pragma once
// Message boxes with the class library's button sets, answers and captions. Tests (and any
// caller that must not block) can answer them through a hook instead of a modal box.

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace tarvex {

inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Shows a modal message box and returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO); Esc
// answers Cancel, or No when there is no Cancel button. GUI thread.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, std::uint32_t flags);

// Answers every message box instead of showing it; an empty hook shows them again. GUI thread,
// once the application object exists (the hook is kept with it).
using MessageBoxHook = std::function<int(const std::string& text, const std::string& caption, std::uint32_t flags)>;
void SetMessageBoxHook(MessageBoxHook hook);

}  // namespace tarvex
