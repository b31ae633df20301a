#include "chart/SettingRecords.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Chart files of these tests are written by a program installed in /opt/tarvex; no name is
// looked up on disk.
CTextCoding Coding(const std::string& folder = "/opt/tarvex") {
  CTextCoding coding(folder);
  coding.m_bFindPaths = false;
  return coding;
}

std::unique_ptr<CSettings> Make(std::uint8_t type) {
  SetCurrentCompType(type);
  return CreateSettings(type);
}

void SetText(CBaseSettingInfo* info, const std::string& text) {
  ASSERT_NE(info, nullptr);
  ASSERT_LT(static_cast<int>(text.size()), info->m_nElements);
  std::memset(info->ValueBytes(), 0, static_cast<std::size_t>(info->m_nElements));
  std::memcpy(info->ValueBytes(), text.data(), text.size());
}

std::string TextOf(const CBaseSettingInfo* info) {
  return std::string(static_cast<const char*>(info->ValueBytes()),
                     strnlen(static_cast<const char*>(info->ValueBytes()),
                             static_cast<std::size_t>(info->m_nElements)));
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Repeat(std::uint8_t byte, std::size_t n) { return Bytes(n, byte); }

// Every value of two settings objects of one class is the same.
void ExpectSameValues(const CSettings& a, const CSettings& b, const std::string& what) {
  ASSERT_EQ(a.Count(), b.Count()) << what;
  for (int i = 0; i < a.Count(); ++i) {
    const CBaseSettingInfo* x = a.GetInfoAt(i);
    const CBaseSettingInfo* y = b.GetInfoAt(i);
    EXPECT_EQ(std::memcmp(x->ValueBytes(), y->ValueBytes(),
                          static_cast<std::size_t>(x->m_nElements * x->m_ElementSize)),
              0)
        << what << ": " << x->Name();
  }
}

struct BlockRow {
  const char* what;
  std::uint8_t type;
  std::function<void(CSettings&)> change;
  Bytes bytes;
  // For a text setting: its index and the text read back (names come back in lower case
  // except for the folders, drive and extensions that tokens stand for).
  int textIndex = -1;
  std::string textRead = {};
};

const Bytes kDrums{0x02, 0x05, 0x64, 0x72, 0x75, 0x6D, 0x73, 0x08};  // C:\Wav Files\drums.wav

const std::vector<BlockRow> kBlocks = {
    {"defaults", kAmplify, [](CSettings&) {}, {0x00}},
    {"single float of index 2 (the card's channel mask always differs)", kCardIn,
     [](CSettings& s) { s.GetInfoAt(2)->SetValue(0, 50.0); },
     {0x02, 0x02, 0x00, 0x00, 0x48, 0x42, 0x09, 0x03}},
    {"run 3..5 of nine floats, the middle one at its default", kEcho,
     [](CSettings& s) {
       s.GetInfoAt(2)->SetValue(3, 1.0);
       s.GetInfoAt(2)->SetValue(5, 0.5);
     },
     Cat({{0x01, 0x62, 0x03, 0x03},
          {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x00, 0x3F}})},
    {"elements 0 and 8 differ: all nine written", kEcho,
     [](CSettings& s) {
       s.GetInfoAt(2)->SetValue(0, 80.0);
       s.GetInfoAt(2)->SetValue(8, 0.25);
     },
     Cat({{0x01, 0x22, 0x09},
          {0x00, 0x00, 0xA0, 0x42, 0x00, 0x00, 0x48, 0x42, 0x00, 0x00, 0xC8, 0x41},
          {0x00, 0x00, 0x40, 0x41, 0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x40, 0x40},
          {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E}})},
    {"two descriptors in index order", kEcho,
     [](CSettings& s) {
       s.GetInfoAt(1)->SetValue(0, 250.0);
       s.GetInfoAt(0)->SetValue(0, 5.0);
     },
     {0x02, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x7A, 0x43}},
    {"16-bit shape, and a first element without count", kSigGen,
     [](CSettings& s) {
       s.GetInfoAt(4)->SetValue(0, 3766.0);
       s.GetInfoAt(13)->SetValue(7, -1.0);
     },
     {0x02, 0x04, 0xB6, 0x0E, 0x4D, 0x07, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"bool and signed byte", kFilter,
     [](CSettings& s) {
       s.GetInfoAt(4)->SetValue(0, 1.0);
       s.GetInfoAt(5)->SetValue(0, -40.0);
     },
     {0x02, 0x04, 0x01, 0x05, 0xD8}},
    {"drive, folder and extension tokens", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "C:/Wav Files/Drums.WAV"); },
     Cat({{0x01, 0xA3, 0x80, 0x08}, kDrums}), 3, "C:/Wav Files/drums.wav"},
    {"program folder and plug-in folder", kVst,
     [](CSettings& s) { SetText(s.GetInfoAt(5), "/opt/tarvex/VST Plug-Ins/Delay.dll"); },
     {0x01, 0xA5, 0x80, 0x08, 0x04, 0x06, 0x64, 0x65, 0x6C, 0x61, 0x79, 0x09}, 5,
     "/opt/tarvex/VST Plug-Ins/delay.dll"},
    {"program folder and MIDI folder", kVst,
     [](CSettings& s) { SetText(s.GetInfoAt(1), "/opt/tarvex/MIDI files/Song.MID"); },
     {0x01, 0xA1, 0x80, 0x07, 0x04, 0x07, 0x73, 0x6F, 0x6E, 0x67, 0x0A}, 1,
     "/opt/tarvex/MIDI files/song.mid"},
    {"three characters: no extension token, plain", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "abc"); },
     {0x01, 0x23, 0x03, 0x61, 0x62, 0x63}, 3, "abc"},
    {"extension alone", kReadFile, [](CSettings& s) { SetText(s.GetInfoAt(3), "x.wav"); },
     {0x01, 0xA3, 0x80, 0x02, 0x78, 0x08}, 3, "x.wav"},
    {"extension after a drive token", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "C:/x.wav"); },
     {0x01, 0xA3, 0x80, 0x03, 0x02, 0x78, 0x08}, 3, "C:/x.wav"},
    {"folder name not at the second position is kept", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "D:/Wav Files/a.wav"); },
     {0x01, 0xA3, 0x80, 0x0F, 0x64, 0x3A, 0x5C, 0x77, 0x61, 0x76, 0x20, 0x66, 0x69, 0x6C, 0x65,
      0x73, 0x5C, 0x61, 0x08},
     3, "d:/wav files/a.wav"},
    {"only the first occurrence of an extension counts", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "a.wav.wav"); },
     {0x01, 0x23, 0x09, 0x61, 0x2E, 0x77, 0x61, 0x76, 0x2E, 0x77, 0x61, 0x76}, 3, "a.wav.wav"},
    {"plain text keeps its case, stored with backslashes", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "/Music/AB"); },
     {0x01, 0x23, 0x09, 0x5C, 0x4D, 0x75, 0x73, 0x69, 0x63, 0x5C, 0x41, 0x42}, 3, "/Music/AB"},
    {"one character, plain, without count", kReadFile,
     [](CSettings& s) { SetText(s.GetInfoAt(3), "A"); }, {0x01, 0x03, 0x41}, 3, "A"},
    // A plug-in parameter not set is NaN (it follows the program): never in a file. The set
    // ones are written as runs of their own, a parameter set to 0 among them.
    {"plug-in parameters 0 and 3 set apart: a record each", kVst,
     [](CSettings& s) {
       s.GetInfoAt(7)->SetValue(0, 0.25);
       s.GetInfoAt(7)->SetValue(3, 0.0);
     },
     {0x02, 0x07, 0x00, 0x00, 0x80, 0x3E, 0x47, 0x03, 0x00, 0x00, 0x00, 0x00}},
    {"plug-in parameters 1, 2 and 5: a run and a single", kVst,
     [](CSettings& s) {
       s.GetInfoAt(7)->SetValue(1, 0.5);
       s.GetInfoAt(7)->SetValue(2, 1.0);
       s.GetInfoAt(7)->SetValue(5, 0.75);
     },
     {0x02, 0x67, 0x01, 0x02, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x80, 0x3F, 0x47, 0x05, 0x00,
      0x00, 0x40, 0x3F}},
    {"text among other settings", kWriteFile,
     [](CSettings& s) {
       SetText(s.GetInfoAt(3), "x.wav");
       s.GetInfoAt(6)->SetValue(0, 44100.0);
     },
     {0x02, 0xA3, 0x80, 0x02, 0x78, 0x08, 0x06, 0x44, 0xAC, 0x00, 0x00}, 3, "x.wav"},
};

TEST(SettingRecords, SettingsBlocksByteForByte) {
  for (const BlockRow& row : kBlocks) {
    auto settings = Make(row.type);
    row.change(*settings);
    CChartFileWriter w(Coding());
    settings->Write(w);
    EXPECT_EQ(w.Bytes(), row.bytes) << row.what;

    CChartFileReader r(w.Bytes(), Coding());
    auto read = ReadSettings(r, row.type);
    ASSERT_NE(read, nullptr) << row.what;
    EXPECT_TRUE(r.AtEnd()) << row.what;
    if (row.textIndex >= 0) {
      EXPECT_EQ(TextOf(read->GetInfoAt(row.textIndex)), row.textRead) << row.what;
      SetText(settings->GetInfoAt(row.textIndex), row.textRead);
    }
    ExpectSameValues(*settings, *read, row.what);

    CChartFileWriter again(Coding());
    read->Write(again);
    EXPECT_EQ(again.Bytes(), row.bytes) << row.what << ": written again";
  }
}

TEST(SettingRecords, StringTableTurnsRepeatedTextsIntoReferences) {
  struct Step {
    std::string text;
    Bytes bytes;
    std::string read;
  };
  const std::vector<Step> steps = {
      {"C:/Wav Files/Drums.WAV", Cat({{0x01, 0xA3, 0x80, 0x08}, kDrums}), "C:/Wav Files/drums.wav"},
      {"C:/Wav Files/Drums.WAV", {0x01, 0xA3, 0x80, 0x02, 0x01, 0x01}, "C:/Wav Files/drums.wav"},
      {"ab", {0x01, 0x23, 0x02, 0x61, 0x62}, "ab"},
      // A reference is as long as the text: written plain, and entered again.
      {"ab", {0x01, 0x23, 0x02, 0x61, 0x62}, "ab"},
      {"x.wav", {0x01, 0xA3, 0x80, 0x02, 0x78, 0x08}, "x.wav"},
      // Equal ignoring case: entry 3 (after the two entries of "ab").
      {"X.WAV", {0x01, 0xA3, 0x80, 0x02, 0x01, 0x04}, "x.wav"},
      {"a", {0x01, 0x03, 0x61}, "a"},
      // A reference longer than the one-character text: coded, with its count.
      {"A", {0x01, 0xA3, 0x80, 0x02, 0x01, 0x05}, "a"},
  };
  CChartFileWriter w(Coding());
  Bytes expected;
  for (const Step& step : steps) {
    auto s = Make(kReadFile);
    SetText(s->GetInfoAt(3), step.text);
    s->Write(w);
    expected = Cat({expected, step.bytes});
  }
  EXPECT_EQ(w.Bytes(), expected);
  EXPECT_EQ(w.Coding().Table().Count(), 5);

  CChartFileReader r(w.Bytes(), Coding());
  CChartFileWriter again(Coding());
  for (const Step& step : steps) {
    auto s = ReadSettings(r, kReadFile);
    EXPECT_EQ(TextOf(s->GetInfoAt(3)), step.read) << step.text;
    s->Write(again);
  }
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(r.Coding().Table().Count(), 5);
  EXPECT_EQ(again.Bytes(), expected);
}

TEST(SettingRecords, OnlyTheFirst255TextsCanBeReferredTo) {
  // A reference byte holds entry index + 1, at most 255: later texts are written in full.
  const auto name = [](int i) { return "take " + std::to_string(1000 + i); };
  std::vector<std::string> texts;
  for (int i = 0; i < 256; ++i) texts.push_back(name(i));
  texts.push_back(name(255));  // the 256th entry: no reference can name it
  texts.push_back(name(254));  // the 255th: reference byte 0xFF
  texts.push_back(name(0));
  CChartFileWriter w(Coding());
  for (const std::string& t : texts) {
    auto s = Make(kReadFile);
    SetText(s->GetInfoAt(3), t);
    s->Write(w);
  }
  const Bytes& all = w.Bytes();
  const Bytes plainLast = Cat({{0x01, 0x23, 0x09}, Bytes(texts[255].begin(), texts[255].end())});
  const Bytes tail = Cat({plainLast, {0x01, 0xA3, 0x80, 0x02, 0x01, 0xFF},
                          {0x01, 0xA3, 0x80, 0x02, 0x01, 0x01}});
  ASSERT_GE(all.size(), tail.size());
  EXPECT_EQ(Bytes(all.end() - static_cast<std::ptrdiff_t>(tail.size()), all.end()), tail);

  CChartFileReader r(all, Coding());
  CChartFileWriter again(Coding());
  for (const std::string& t : texts) {
    auto s = ReadSettings(r, kReadFile);
    EXPECT_EQ(TextOf(s->GetInfoAt(3)), t);
    s->Write(again);
  }
  EXPECT_EQ(again.Bytes(), all);
}

TEST(SettingRecords, ProgramFolderTokenFollowsTheProgram) {
  auto s = Make(kVst);
  SetText(s->GetInfoAt(5), "/opt/tarvex/VST Plug-Ins/Delay.dll");
  CChartFileWriter w(Coding("/opt/tarvex"));
  s->Write(w);
  CChartFileReader r(w.Bytes(), Coding("/usr/lib/tarvex"));
  auto read = ReadSettings(r, kVst);
  EXPECT_EQ(TextOf(read->GetInfoAt(5)), "/usr/lib/tarvex/VST Plug-Ins/delay.dll");
}

TEST(SettingRecords, UnusedExtensionBytesAreSkipped) {
  // X & 0x40 announces two bytes that no writer makes; a reader steps over them.
  const Bytes bytes{0x01, 0xA3, 0xC0, 0xAA, 0xBB, 0x03, 0x61, 0x62, 0x63};
  CChartFileReader r(bytes, Coding());
  auto s = ReadSettings(r, kReadFile);
  EXPECT_EQ(TextOf(s->GetInfoAt(3)), "abc");
  EXPECT_TRUE(r.AtEnd());
}

TEST(SettingRecords, TypesWithoutSettingsReadNothing) {
  const Bytes bytes{0x05};
  for (const std::uint8_t type : {std::uint8_t{0}, std::uint8_t{kFork}, std::uint8_t{23}}) {
    CChartFileReader r(bytes, Coding());
    EXPECT_EQ(ReadSettings(r, type), nullptr);
    EXPECT_EQ(r.Remaining(), 1u);
  }
  const Bytes empty{0x00};
  CChartFileReader r(empty, Coding());
  auto band = ReadSettings(r, kCxFilter);  // settings without descriptors: a block of 00
  ASSERT_NE(band, nullptr);
  EXPECT_EQ(band->Count(), 0);
}

TEST(SettingRecords, EverySettingsClassSurvivesWriteAndRead) {
  for (int code = kFirstCompType; code <= kLastCompType; ++code) {
    const auto type = static_cast<std::uint8_t>(code);
    auto s = Make(type);
    if (!s) continue;
    // A five-bit index names every descriptor of a settings block.
    EXPECT_LE(s->Count(), kMaxWrittenSettings) << code;
    for (int i = 0; i < s->Count(); ++i) {
      CBaseSettingInfo* info = s->GetInfoAt(i);
      if (info->m_bString) {
        SetText(info, "/opt/tarvex/Wav Files/take " + std::to_string(i) + ".wav");
        continue;
      }
      for (int e = 0; e < info->m_nElements; ++e) info->SetValue(e, info->GetDefault(e) + 1 + e % 7);
    }
    CChartFileWriter w(Coding());
    s->Write(w);
    CChartFileReader r(w.Bytes(), Coding());
    auto read = ReadSettings(r, type);
    ASSERT_NE(read, nullptr) << code;
    EXPECT_TRUE(r.AtEnd()) << code;
    ExpectSameValues(*s, *read, "type " + std::to_string(code));
    CChartFileWriter again(Coding());
    read->Write(again);
    EXPECT_EQ(again.Bytes(), w.Bytes()) << code;
  }
}

// A change record of a text setting as an editor window makes it: the range from element 0
// covers the longer of the new text with its terminator and the old text.
std::unique_ptr<CBaseSettingInfo> TextChange(std::uint8_t type, int index,
                                             const std::string& oldText,
                                             const std::string& newText, int count) {
  auto s = Make(type);
  auto* info = dynamic_cast<CTemplateSettingInfo<char>*>(s->GetInfoAt(index));
  auto record = info->CloneChange();
  auto* typed = static_cast<CTemplateSettingInfo<char>*>(record.get());
  std::memcpy(typed->m_pValues, newText.data(), newText.size());
  typed->SetRange(0, count);
  typed->AllocPrev();
  std::memcpy(typed->m_pPrevValues.get(), oldText.data(), oldText.size());
  return record;
}

// Elements first to first + count - 1 of a float setting's change record.
std::unique_ptr<CBaseSettingInfo> FloatRun(std::uint8_t type, int index, int first,
                                           std::vector<float> oldValues,
                                           std::vector<float> newValues) {
  auto s = Make(type);
  auto record = s->GetInfoAt(index)->CloneChange();
  auto* typed = static_cast<CTemplateSettingInfo<float>*>(record.get());
  typed->SetRange(first, static_cast<int>(newValues.size()));
  typed->AllocPrev();
  for (std::size_t i = 0; i < newValues.size(); ++i) {
    typed->m_pValues[first + static_cast<int>(i)] = newValues[i];
    typed->m_pPrevValues[i] = oldValues[i];
  }
  return record;
}

std::unique_ptr<CBaseSettingInfo> Single(std::uint8_t type, int index, float value, int element,
                                         std::uint8_t page = 0) {
  auto s = Make(type);
  s->GetInfoAt(index)->m_PageIndex = page;
  return s->GetInfoAt(index)->CreateChange(value, element);
}

struct ChangeRow {
  const char* what;
  std::unique_ptr<CBaseSettingInfo> record;
  bool gradual;
  bool background;
  std::int32_t step;
  std::uint8_t flags2;  // the class flags of the record's second flag byte
  Bytes body;
  std::string oldRead = {};  // texts as read back
  std::string newRead = {};
};

std::vector<ChangeRow> ChangeRows() {
  std::vector<ChangeRow> rows;
  rows.push_back({"first record: the type differs from 16", Single(kAmplify, 0, 50.0f, 0), false,
                  false, 0, 0x40, {0x13, 0x00, 0x00, 0xC8, 0x41, 0x00, 0x00, 0x48, 0x42}});
  rows.push_back({"same setting again: nothing but the values", Single(kAmplify, 0, 75.0f, 0),
                  false, false, 0, 0x00, {0x00, 0x00, 0xC8, 0x41, 0x00, 0x00, 0x96, 0x42}});
  rows.push_back({"gradual, with page, index, first and type", Single(kEcho, 2, 7.0f, 4, 2), true,
                  false, 8, 0xF0,
                  {0x05, 0x1E, 0x02, 0x04, 0x02, 0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0xE0, 0x40,
                   0x08}});
  rows.push_back({"background, page back to 0", Single(kEcho, 0, 3.0f, 0), false, true, 0, 0xB0,
                  {0x06, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00}});
  rows.push_back({"coded texts whose length differs from the last count",
                  TextChange(kWriteFile, 3, "", "C:/Wav Files/Drums.WAV", 23), false, false, 0,
                  0xD0, Cat({{0x18, 0x12, 0x03, 0x08}, Repeat(0, 8), kDrums}), "",
                  "C:/Wav Files/drums.wav"});
  rows.push_back({"old text is a reference to the table",
                  TextChange(kWriteFile, 3, "C:/Wav Files/Drums.WAV", "abc", 22), false, false,
                  0, 0x80, {0x18, 0x03, 0x01, 0x02, 0x00, 0x61, 0x62, 0x63},
                  "C:/Wav Files/drums.wav", "abc"});
  rows.push_back({"written forms of equal length: plain", TextChange(kWriteFile, 3, "ab", "abc", 4),
                  false, false, 0, 0x80,
                  {0x10, 0x04, 0x61, 0x62, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00}, "ab", "abc"});
  rows.push_back({"a run of three floats", FloatRun(kEcho, 2, 2, {25, 12, 6}, {1, 2, 3}), false,
                  false, 0, 0xF0,
                  {0x10, 0x1E, 0x02, 0x03, 0x02, 0x00, 0x00, 0xC8, 0x41, 0x00, 0x00, 0x40, 0x41,
                   0x00, 0x00, 0xC0, 0x40, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00,
                   0x00, 0x40, 0x40}});
  return rows;
}

TEST(SettingRecords, SettingChangeRecordsByteForByte) {
  std::vector<ChangeRow> rows = ChangeRows();
  CChartFileWriter w(Coding());
  Bytes expected;
  for (ChangeRow& row : rows) {
    const std::size_t before = w.Bytes().size();
    EXPECT_EQ(SettingChangeRecordFlags(w, *row.record, row.gradual, row.background), row.flags2)
        << row.what;
    WriteSettingChange(w, *row.record, row.gradual, row.background, row.step);
    EXPECT_EQ(Bytes(w.Bytes().begin() + static_cast<std::ptrdiff_t>(before), w.Bytes().end()),
              row.body)
        << row.what;
    expected = Cat({expected, row.body});
  }
  ASSERT_FALSE(w.Failed());
  // The last values are the last record's: a coded text leaves its coded length behind.
  EXPECT_EQ(w.State().m_LastElementCount, 3);
  EXPECT_EQ(w.State().m_LastCompType, kEcho);

  CChartFileReader r(w.Bytes(), Coding());
  CChartFileWriter again(Coding());
  for (const ChangeRow& row : rows) {
    CSettingChangeBody body = ReadSettingChange(r, row.flags2);
    const CBaseSettingInfo& in = *row.record;
    CBaseSettingInfo& out = *body.m_pRecord;
    EXPECT_EQ(body.m_StepSamples, row.step) << row.what;
    EXPECT_EQ(body.Background(), row.background) << row.what;
    EXPECT_EQ(out.m_CompType, in.m_CompType) << row.what;
    EXPECT_EQ(out.m_Index, in.m_Index) << row.what;
    EXPECT_EQ(out.m_PageIndex, in.m_PageIndex) << row.what;
    EXPECT_EQ(out.m_SubIndex, in.m_SubIndex) << row.what;
    if (in.m_bString) {
      // The record read covers the longer text and its terminator.
      const auto longer = std::max(row.oldRead.size(), row.newRead.size());
      EXPECT_EQ(out.m_SubCount, static_cast<int>(longer) + 1) << row.what;
      const auto* typed = static_cast<const CTemplateSettingInfo<char>*>(&out);
      EXPECT_EQ(std::string(typed->m_pPrevValues.get()), row.oldRead) << row.what;
      EXPECT_EQ(TextOf(&out), row.newRead) << row.what;
    } else {
      EXPECT_EQ(out.m_SubCount, in.m_SubCount) << row.what;
      for (int i = 0; i < in.m_SubCount; ++i) {
        EXPECT_EQ(out.GetPrevValue(i), in.GetPrevValue(i)) << row.what;
        EXPECT_EQ(out.GetValue(in.m_SubIndex + i), in.GetValue(in.m_SubIndex + i)) << row.what;
      }
    }
    EXPECT_EQ(SettingChangeRecordFlags(again, out, body.m_StepSamples != 0, body.Background()),
              row.flags2)
        << row.what;
    WriteSettingChange(again, out, body.m_StepSamples != 0, body.Background(),
                       body.m_StepSamples);
  }
  EXPECT_TRUE(r.AtEnd());
  EXPECT_EQ(again.Bytes(), expected);
}

TEST(SettingRecords, IsStringCodedAsksTheTableWithoutChangingIt) {
  CTextCoding coding = Coding();
  auto s = Make(kReadFile);
  CBaseSettingInfo* name = s->GetInfoAt(3);
  SetText(name, "take one");
  EXPECT_FALSE(name->IsStringCoded(coding));
  SetText(name, "Take one");
  EXPECT_TRUE(name->IsStringCoded(coding));
  SetText(name, "/opt/tarvex/x");
  EXPECT_TRUE(name->IsStringCoded(coding));
  SetText(name, "take one");
  coding.Table().Add("take one");
  EXPECT_TRUE(name->IsStringCoded(coding));  // it would be a reference
  EXPECT_EQ(coding.Table().Count(), 1);
  EXPECT_FALSE(s->GetInfoAt(0)->IsStringCoded(coding));

  auto record = TextChange(kReadFile, 3, "Old", "new", 4);
  EXPECT_TRUE(record->IsStringCoded(Coding()));
}

// Charts written before unset plug-in parameters were left out hold them as NaN bytes: such a
// NaN reads as "follows the program" in a settings block and in a change record, and is written
// again without NaN. Only that setting takes NaN, and not even it an infinity.
TEST(SettingRecords, NaNOfAPlugInParameterReadsAsNotSet) {
  const Bytes nan{0x00, 0x00, 0xC0, 0x7F};
  const Bytes quarter{0x00, 0x00, 0x80, 0x3E};
  const Bytes half{0x00, 0x00, 0x00, 0x3F};
  // Parameters 0 and 3 set, the two between NaN, as one run.
  CChartFileReader block(Cat({{0x01, 0x27, 0x04}, quarter, nan, nan, half}), Coding());
  auto read = ReadSettings(block, kVst);
  ASSERT_NE(read, nullptr);
  const CBaseSettingInfo* mod = read->GetInfoAt(7);
  EXPECT_EQ(mod->GetValue(0), 0.25);
  EXPECT_TRUE(std::isnan(mod->GetValue(1)) && std::isnan(mod->GetValue(2)));
  EXPECT_EQ(mod->GetValue(3), 0.5);
  CChartFileWriter again(Coding());
  read->Write(again);
  EXPECT_EQ(again.Bytes(), Cat({{0x02, 0x07}, quarter, {0x47, 0x03}, half}));
  // Read back, the two records are one range, as the component applies it: 0 to 3.
  CChartFileReader records(again.Bytes(), Coding());
  auto reread = ReadSettings(records, kVst);
  EXPECT_EQ(reread->GetInfoAt(7)->m_SubIndex, 0);
  EXPECT_EQ(reread->GetInfoAt(7)->m_SubCount, 4);

  // A change of parameter 2 from not set to 0.5, and one from 0.5 back to not set.
  const std::uint8_t flags2 = kChangeTypeDiffers | kChangeIndexDiffers | kChangeFirstDiffers;
  const Bytes body1 = Cat({{kSettingCountDiffers, kVst, 0x07, 0x01, 0x02}, nan, half});
  CChartFileReader changes(Cat({body1, half, nan}), Coding());
  CSettingChangeBody set = ReadSettingChange(changes, flags2 | kChangeHasSettingFlags);
  ASSERT_NE(set.m_pRecord, nullptr);
  EXPECT_TRUE(std::isnan(set.m_pRecord->GetPrevValue(0)));
  EXPECT_EQ(set.m_pRecord->GetValue(2), 0.5);
  CSettingChangeBody unset = ReadSettingChange(changes, 0);
  EXPECT_EQ(unset.m_pRecord->GetPrevValue(0), 0.5);
  EXPECT_TRUE(std::isnan(unset.m_pRecord->GetValue(2)));
  EXPECT_TRUE(changes.AtEnd());
  // Written again, the NaN of each takes the other value of its pair: undoing or redoing leaves
  // the plug-in's parameter where it was, as following the program did.
  CChartFileWriter rewritten(Coding());
  WriteSettingChange(rewritten, *set.m_pRecord, false, false, 0);
  WriteSettingChange(rewritten, *unset.m_pRecord, false, false, 0);
  EXPECT_EQ(rewritten.Bytes(),
            Cat({{kVst, 0x07, 0x02}, half, half, half, half}));

  CChartFileReader infinite(Cat({{0x01, 0x07}, {0x00, 0x00, 0x80, 0x7F}}), Coding());
  EXPECT_THROW(ReadSettings(infinite, kVst), EChartFileError) << "an infinite parameter";
  CChartFileReader otherFloat(Cat({{0x01, 0x00}, nan}), Coding());
  EXPECT_THROW(ReadSettings(otherFloat, kAmplify), EChartFileError) << "NaN in another float setting";
}

struct RefusalRow {
  const char* what;
  std::uint8_t type;
  Bytes bytes;
};

TEST(SettingRecords, MalformedSettingsBlocksAreRefused) {
  Bytes tooLong = {0x01, 0xA3, 0x80, 0x81, 0x7B, 0x04};  // folder token + 250 characters
  tooLong.resize(tooLong.size() + 250, 'a');
  const RefusalRow rows[] = {
      {"index naming no descriptor", kAmplify, {0x01, 0x05, 0x00, 0x00, 0x80, 0x3F}},
      {"run beyond the element count", kEcho, Cat({{0x01, 0x62, 0x08, 0x02}, Repeat(0, 8)})},
      {"first element far beyond", kEcho, Cat({{0x01, 0x42, 0xFF, 0xFF, 0xFF, 0x7F}, Repeat(0, 4)})},
      {"more records than bytes", kAmplify, {0x05, 0x00}},
      {"value cut off", kCardIn, {0x01, 0x02, 0x00, 0x00}},
      {"reference to a missing entry", kReadFile, {0x01, 0xA3, 0x80, 0x02, 0x01, 0x05}},
      {"reference without its index", kReadFile, {0x01, 0x83, 0x80, 0x01}},
      {"text field longer than the setting", kReadFile,
       Cat({{0x01, 0x23, 0x82, 0x2C}, Repeat('a', 300)})},
      {"control character in a name", kReadFile, {0x01, 0x23, 0x03, 0x61, 0x0B, 0x62}},
      {"text cut off", kReadFile, {0x01, 0x23, 0x09, 0x61, 0x62}},
      {"variable-length integer of five bytes", kEcho, {0x01, 0x62, 0x80, 0x80, 0x80, 0x80, 0x00}},
  };
  for (const RefusalRow& row : rows) {
    CChartFileReader r(row.bytes, Coding());
    try {
      ReadSettings(r, row.type);
      ADD_FAILURE() << row.what << ": accepted";
    } catch (const EChartFileError& e) {
      EXPECT_STREQ(e.what(), "Not a valid chart!") << row.what;
    }
  }
}

TEST(SettingRecords, NameThatWouldNotFitIsRefusedNotCut) {
  // "/opt/tarvex/" and 243 characters are 255: they fit; one more does not.
  for (const int extra : {243, 244}) {
    Bytes bytes = {0x01, 0xA3, 0x80, 0x81, static_cast<std::uint8_t>(extra + 1 - 128), 0x04};
    bytes.resize(bytes.size() + static_cast<std::size_t>(extra), 'a');
    CChartFileReader r(bytes, Coding());
    const std::string expected = "/opt/tarvex/" + std::string(static_cast<std::size_t>(extra), 'a');
    if (extra == 243) {
      auto s = ReadSettings(r, kReadFile);
      EXPECT_EQ(TextOf(s->GetInfoAt(3)), expected);
      continue;
    }
    try {
      ReadSettings(r, kReadFile);
      ADD_FAILURE() << "a name of 256 characters was accepted";
    } catch (const EChartFileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "The chart names a file whose name is too long (more than 255 characters):\n" +
                    expected);
    }
  }
}

TEST(SettingRecords, MalformedSettingChangesAreRefused) {
  struct Row {
    const char* what;
    std::uint8_t flags2;
    Bytes bytes;
  };
  const Row rows[] = {
      {"type without settings", 0x40, {0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"index naming no descriptor", 0x50, {0x13, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                            0x00}},
      {"range beyond the element count", 0xF0,
       Cat({{0x10, 0x1E, 0x02, 0x03, 0x08}, Repeat(0, 24)})},
      {"text field longer than the setting", 0xD0,
       Cat({{0x18, 0x12, 0x03, 0x82, 0x2C}, Repeat('a', 600)})},
      {"reference to a missing entry", 0xD0, {0x18, 0x12, 0x03, 0x02, 0x01, 0x01, 0x61, 0x00}},
      {"ramp step cut off", 0xC0, {0x01, 0x13, 0x00, 0x00, 0xC8, 0x41, 0x00, 0x00, 0x48, 0x42}},
  };
  for (const Row& row : rows) {
    CChartFileReader r(row.bytes, Coding());
    EXPECT_THROW(ReadSettingChange(r, row.flags2), EChartFileError) << row.what;
  }
}

TEST(SettingRecords, TruncatedAtAnyOffsetIsRefused) {
  // Settings blocks and setting change records, one after the other as a file holds them.
  CChartFileWriter w(Coding());
  for (const BlockRow& row : kBlocks) {
    auto s = Make(row.type);
    row.change(*s);
    s->Write(w);
  }
  std::vector<ChangeRow> changes = ChangeRows();
  for (ChangeRow& row : changes)
    WriteSettingChange(w, *row.record, row.gradual, row.background, row.step);
  const Bytes& all = w.Bytes();

  const auto readAll = [&](std::span<const std::uint8_t> bytes) {
    CChartFileReader r(bytes, Coding());
    for (const BlockRow& row : kBlocks) ReadSettings(r, row.type);
    for (const ChangeRow& row : changes) ReadSettingChange(r, row.flags2);
  };
  readAll(all);
  for (std::size_t cut = 0; cut < all.size(); ++cut)
    EXPECT_THROW(readAll(std::span(all.data(), cut)), EChartFileError) << "cut at " << cut;
}

class SettingRecordsOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_Dir / "Wav Files" / "Loops");
    std::ofstream(m_Dir / "Wav Files" / "Loops" / "Drums.WAV") << "x";
  }
  test::TempFolder m_Temp{"tarvex-records-"};
  const std::filesystem::path m_Dir = m_Temp.path;
};

TEST_F(SettingRecordsOnDisk, StoredNamesAreFoundIgnoringCase) {
  const std::string real = (m_Dir / "Wav Files" / "Loops" / "Drums.WAV").string();
  auto s = Make(kReadFile);
  SetText(s->GetInfoAt(3), real);
  CChartFileWriter w(CTextCoding(m_Dir.string()));
  s->Write(w);
  // Stored lower-cased after the folder tokens: 04 05 "loops\drums" 08.
  const Bytes coded = Cat({{0x04, 0x05}, Bytes{'l', 'o', 'o', 'p', 's', '\\', 'd', 'r', 'u', 'm', 's'},
                           {0x08}});
  EXPECT_EQ(Bytes(w.Bytes().end() - static_cast<std::ptrdiff_t>(coded.size()), w.Bytes().end()),
            coded);

  CChartFileReader found(w.Bytes(), CTextCoding(m_Dir.string()));
  EXPECT_EQ(TextOf(ReadSettings(found, kReadFile)->GetInfoAt(3)), real);

  CTextCoding exact(m_Dir.string());
  exact.m_bFindPaths = false;
  CChartFileReader asStored(w.Bytes(), exact);
  EXPECT_EQ(TextOf(ReadSettings(asStored, kReadFile)->GetInfoAt(3)),
            (m_Dir / "Wav Files" / "loops" / "drums.wav").string());
}

}  // namespace
}  // namespace tarvex
