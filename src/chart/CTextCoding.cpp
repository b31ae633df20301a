#include "chart/CTextCoding.h"

#include <algorithm>

#include "platform/kernel/FileNames.h"

namespace tarvex {

namespace {

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Replace(std::string_view text, char from, char to) {
  std::string out(text);
  std::replace(out.begin(), out.end(), from, to);
  return out;
}

}  // namespace

std::string LowerCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerChar(c);
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

int CStringTable::Find(std::string_view text, const std::string* pending) const {
  for (std::size_t i = 0; i < m_Entries.size(); ++i)
    if (EqualIgnoringCase(m_Entries[i], text)) return static_cast<int>(i);
  if (pending != nullptr && m_Count < kReferable && EqualIgnoringCase(*pending, text))
    return m_Count;
  return -1;
}

void CStringTable::Add(std::string_view text) {
  if (m_Count < kReferable) m_Entries.emplace_back(text);
  ++m_Count;
}

const std::string* CStringTable::Entry(int index) const {
  if (index < 0 || index >= static_cast<int>(m_Entries.size())) return nullptr;
  return &m_Entries[static_cast<std::size_t>(index)];
}

void CStringTable::Clear() {
  m_Entries.clear();
  m_Count = 0;
}

void AddAsRead(CStringTable& table, std::string_view fieldBytes) {
  if (!fieldBytes.empty() && fieldBytes[0] == kTokenReference) return;
  table.Add(fieldBytes.substr(0, fieldBytes.find('\0')));
}

std::string ReplacePrefixWithToken(std::string text, std::string_view pattern, char token,
                                   std::size_t position) {
  if (pattern.empty()) return text;
  const std::size_t at = text.find(LowerCase(pattern));
  if (at != position) return text;
  text.replace(at, pattern.size(), 1, token);
  return text;
}

std::string ExpandToken(std::string text, std::string_view replacement, char token,
                        std::size_t position) {
  if (position < text.size() && text[position] == token) text.replace(position, 1, replacement);
  return text;
}

CTextCoding::CTextCoding() : CTextCoding(ProgramFolder()) {}

CTextCoding::CTextCoding(const std::string& programFolder)
    : m_StoredFolder(ToStoredText(programFolder) + "\\") {}

std::string CTextCoding::CodeText(std::string_view storedText) const {
  std::string t = LowerCase(storedText);
  t = ReplacePrefixWithToken(std::move(t), m_StoredFolder, kTokenProgramFolder, 0);
  t = ReplacePrefixWithToken(std::move(t), "C:\\", kTokenDriveC, 0);
  t = ReplacePrefixWithToken(std::move(t), "Wav Files\\", kTokenWavFiles, 1);
  t = ReplacePrefixWithToken(std::move(t), "VST Plug-Ins\\", kTokenVstPlugIns, 1);
  t = ReplacePrefixWithToken(std::move(t), "MIDI files\\", kTokenMidiFiles, 1);
  // Each extension is looked for at the end of the text as it stands after the one before.
  for (const auto& [ext, token] : {std::pair{".wav", kTokenWav}, std::pair{".dll", kTokenDll},
                                   std::pair{".mid", kTokenMid}}) {
    if (t.size() >= 4) t = ReplacePrefixWithToken(std::move(t), ext, token, t.size() - 4);
  }
  return t;
}

CWrittenText CTextCoding::EncodeSettingString(std::string_view storedText,
                                              const std::string* pending) const {
  CWrittenText out;
  out.coded = CodeText(storedText);
  const int entry = m_Table.Find(out.coded, pending);
  if (entry >= 0) {
    out.written = {kTokenReference, static_cast<char>(entry + 1)};
    out.reference = true;
  } else {
    out.written = out.coded;
  }
  return out;
}

std::string CTextCoding::ExpandSettingTokens(std::string_view codedText) const {
  std::string t(codedText);
  if (t.size() > 1) {
    switch (t[1]) {
      case kTokenVstPlugIns: t = ExpandToken(std::move(t), "VST Plug-Ins\\", kTokenVstPlugIns, 1); break;
      case kTokenWavFiles: t = ExpandToken(std::move(t), "Wav Files\\", kTokenWavFiles, 1); break;
      case kTokenMidiFiles: t = ExpandToken(std::move(t), "MIDI files\\", kTokenMidiFiles, 1); break;
      default: break;
    }
  }
  if (!t.empty()) {
    if (t[0] == kTokenProgramFolder)
      t = ExpandToken(std::move(t), m_StoredFolder, kTokenProgramFolder, 0);
    else if (t[0] == kTokenDriveC)
      t = ExpandToken(std::move(t), "C:\\", kTokenDriveC, 0);
  }
  if (!t.empty()) {
    const std::size_t last = t.size() - 1;
    switch (t[last]) {
      case kTokenWav: t = ExpandToken(std::move(t), ".wav", kTokenWav, last); break;
      case kTokenDll: t = ExpandToken(std::move(t), ".dll", kTokenDll, last); break;
      case kTokenMid: t = ExpandToken(std::move(t), ".mid", kTokenMid, last); break;
      default: break;
    }
  }
  return t;
}

std::string CTextCoding::ToStoredText(std::string_view settingText) {
  return Replace(settingText, '/', '\\');
}

std::string CTextCoding::FromStoredText(std::string_view storedText) const {
  std::string text = Replace(storedText, '\\', '/');
  return m_bFindPaths ? FindPathIgnoringCase(text) : text;
}

}  // namespace tarvex
