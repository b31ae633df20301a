#pragma once
// The coding of text settings (file names) in chart files: lower case, folder and extension
// tokens that keep a chart independent of the program's folder, and a per-file table of texts
// that turns a repeated text into a two-byte reference.
//
// Chart files hold Windows-style names ('\' between folders). Setting values on this system
// hold '/' names; the coding converts at its boundary (ToStoredText, FromStoredText), so the
// bytes of a chart file are the same whichever system wrote them.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The texts written (or read) in full in one chart file, in file order. Only the first 255
// can be named by a reference byte, so only those are kept; later ones are only counted.
class CStringTable {
 public:
  static constexpr int kReferable = 255;

  // Index of the first kept entry equal to text ignoring ASCII case, or -1. When none is, and
  // pending is given, the entry that appending pending would make is considered too.
  int Find(std::string_view text, const std::string* pending = nullptr) const;
  void Add(std::string_view text);
  // The kept entry at index, or null when there is none.
  const std::string* Entry(int index) const;
  // Every text appended since the last Clear, kept or not.
  int Count() const { return m_Count; }
  void Clear();

 private:
  std::vector<std::string> m_Entries;
  int m_Count = 0;
};

// A text's coded form and what is written for it: the coded text itself, or a reference
// (0x01, entry index + 1) to an equal table entry.
struct CWrittenText {
  std::string coded;
  std::string written;
  bool reference = false;
};

// Text tokens of the chart file (one byte each).
enum : char {
  kTokenReference = 0x01, kTokenDriveC = 0x02, kTokenProgramFolder = 0x04,
  kTokenWavFiles = 0x05, kTokenVstPlugIns = 0x06, kTokenMidiFiles = 0x07,
  kTokenWav = 0x08, kTokenDll = 0x09, kTokenMid = 0x0a
};

// One chart file's text coding: the program's folder that the folder token stands for, the
// file's string table, and whether decoded names are looked up on disk ignoring case.
class CTextCoding {
 public:
  // The program's folder is that of the running executable.
  CTextCoding();
  // programFolder: a '/' folder without a final '/'.
  explicit CTextCoding(const std::string& programFolder);

  // The program's folder in stored form, followed by '\'.
  const std::string& StoredProgramFolder() const { return m_StoredFolder; }
  CStringTable& Table() { return m_Table; }
  const CStringTable& Table() const { return m_Table; }

  // Lower-cases a stored text and replaces its folder and extension prefixes by tokens.
  std::string CodeText(std::string_view storedText) const;
  // The written form of a stored text against the table (which is not changed); pending: a
  // coded text about to be appended, which a reference may already name.
  CWrittenText EncodeSettingString(std::string_view storedText,
                                   const std::string* pending = nullptr) const;
  // Expands the tokens of a coded text (second position, first position, then last).
  std::string ExpandSettingTokens(std::string_view codedText) const;

  // A setting's text as stored in a file, and back; back also finds the file ignoring case
  // when m_bFindPaths is set.
  static std::string ToStoredText(std::string_view settingText);
  std::string FromStoredText(std::string_view storedText) const;

  // Look decoded names up on disk ignoring case (off for tests that must not touch files).
  bool m_bFindPaths = true;

 private:
  std::string m_StoredFolder;
  CStringTable m_Table;
};

// Appends a text field as it stands in the file (up to its first zero) unless it is a
// reference; what writer and reader both do with every text written in full.
void AddAsRead(CStringTable& table, std::string_view fieldBytes);

// Replaces pattern (compared in lower case) by token when its first occurrence in text starts
// exactly at position.
std::string ReplacePrefixWithToken(std::string text, std::string_view pattern, char token,
                                   std::size_t position);
// Replaces the one character at position by replacement when that character is token.
std::string ExpandToken(std::string text, std::string_view replacement, char token,
                        std::size_t position);
// ASCII lower case; other bytes (UTF-8 sequences) are kept.
std::string LowerCase(std::string_view text);
bool EqualIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tarvex
