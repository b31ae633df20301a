#include "chart/CBaseSettingInfo.h"

#include <algorithm>
#include <cstring>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"

namespace tarvex {

CBaseSettingInfo::CBaseSettingInfo(const char* name, std::uint8_t compType, int index,
                                   int nElements, int elementSize, bool isString)
    : m_ElementSize(elementSize),
      m_pGradModCtrlrs(std::make_unique<TTypedList<CGradModCtrlr>>(false)),
      m_bString(isString),
      m_CompType(compType),
      m_Index(index),
      m_nElements(nElements < 0 ? 0 : nElements) {
  if (name != nullptr) std::strncpy(m_Name, name, kMaxNameLength);
  m_Name[kMaxNameLength] = '\0';
}

CBaseSettingInfo::~CBaseSettingInfo() = default;

bool CBaseSettingInfo::SetRange(int first, int count) {
  if (!RangeFits(first, count)) return false;
  m_SubIndex = first;
  m_SubCount = count;
  m_SubBytes = count * m_ElementSize;
  return true;
}

bool CBaseSettingInfo::HasName(const char* name) const {
  return name != nullptr && std::strncmp(m_Name, name, kMaxNameLength + 1) == 0;
}

bool CBaseSettingInfo::StepGradModCtrlrs() {
  bool moved = false;
  // Every controller steps in every frame, so each keeps its own period.
  for (CGradModCtrlr* ctrl : *m_pGradModCtrlrs) moved = ctrl->Step() || moved;
  return moved;
}

bool CBaseSettingInfo::RemoveGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls) {
  if (ctrls != nullptr && !ctrls->Empty()) {
    const int p = m_pGradModCtrlrs->IndexOf(ctrls->Get(0));
    if (p >= 0) {
      const int n = std::min(ctrls->Count(), m_pGradModCtrlrs->Count() - p);
      for (int i = 0; i < n; ++i) m_pGradModCtrlrs->Extract(p);
    }
  }
  if (m_pGradModCtrlrs->Empty()) return false;
  int lo = m_pGradModCtrlrs->Get(0)->m_ElementIndex;
  int hi = lo;
  for (const CGradModCtrlr* ctrl : *m_pGradModCtrlrs) {
    lo = std::min(lo, static_cast<int>(ctrl->m_ElementIndex));
    hi = std::max(hi, static_cast<int>(ctrl->m_ElementIndex));
  }
  m_SubIndex = lo;
  m_SubCount = hi - lo + 1;
  m_SubBytes = m_SubCount * m_ElementSize;
  return true;
}

void CBaseSettingInfo::RestartGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls) {
  if (ctrls == nullptr || ctrls->Empty()) return;
  const int p = m_pGradModCtrlrs->IndexOf(ctrls->Get(0));
  if (p < 0) return;
  const int end = std::min(p + ctrls->Count(), m_pGradModCtrlrs->Count());
  for (int i = p; i < end; ++i) m_pGradModCtrlrs->Get(i)->Start();
}

CBaseSettingInfo* CBaseSettingInfo::PrepareGradModRecord(TTypedList<CGradModCtrlr>* ctrls,
                                                         int totalSamples, int stepSamples,
                                                         CBaseSettingInfo* running) {
  if (ctrls == nullptr) return nullptr;
  // A period of 0 or less would never let a controller step.
  if (stepSamples < 1) stepSamples = 1;
  int oldCount = 0;
  int first = 0;
  int count = 0;
  CBaseSettingInfo* rec = running;
  std::unique_ptr<CBaseSettingInfo> clone;
  if (running != nullptr) {
    oldCount = running->m_pGradModCtrlrs->Count();
    first = running->m_SubIndex;
    count = running->m_SubCount;
    if (!CopyFirstValueTo(running)) return nullptr;
  } else {
    clone = CloneChange();
    rec = clone.get();
  }
  if (!ctrls->Empty()) {
    for (CGradModCtrlr* ctrl : *ctrls) {
      rec->m_pGradModCtrlrs->Add(ctrl);
      rec->AttachGradModCtrlr(ctrl);
    }
  } else {
    rec->CreateGradModCtrlrs(totalSamples, stepSamples);
    for (int i = oldCount; i < rec->m_pGradModCtrlrs->Count(); ++i)
      ctrls->Add(rec->m_pGradModCtrlrs->Get(i));
    if (rec->m_pGradModCtrlrs->Empty()) return nullptr;  // the clone goes with `clone`
  }
  if (running != nullptr) running->UniteRange(m_SubIndex, first, count);
  return clone ? clone.release() : rec;
}

void CBaseSettingInfo::UniteRange(int index, int first, int count) {
  const int lo = std::min(index, first);
  const int hi = std::max(index, first + count - 1);
  m_SubIndex = lo;
  m_SubCount = hi - lo + 1;
  m_SubBytes = m_SubCount * m_ElementSize;
}

void CBaseSettingInfo::CopyBindingsFrom(const CBaseSettingInfo& src) {
  m_pSliders = src.m_pSliders;
  m_pValueLabels = src.m_pValueLabels;
  m_pCompanion = src.m_pCompanion;
  m_Scale = src.m_Scale;
  m_bNaNUnset = src.m_bNaNUnset;
}

}  // namespace tarvex

// ---- chart files ----

namespace tarvex {

namespace {

// n bytes of a text setting as stored in a file: the text's '/' become '\'; bytes behind the
// terminator are kept as they are.
std::string StoredBytes(const char* values, int n) {
  std::string bytes(values, static_cast<std::size_t>(n));
  const std::size_t end = bytes.find('\0');
  for (std::size_t i = 0; i < bytes.size() && i < end; ++i)
    if (bytes[i] == '/') bytes[i] = '\\';
  return bytes;
}

void WritePadded(CChartFileWriter& file, const std::string& text, int length) {
  file.WriteBytes(text.data(), text.size());
  for (int i = static_cast<int>(text.size()); i < length; ++i) file.WriteByte(0);
}

}  // namespace

bool CBaseSettingInfo::IsText() const { return m_bString && Kind() == ElementKind::Char; }

std::uint8_t CBaseSettingInfo::ChangeFlags(const CChartFileStream& file) {
  const CChartDeltaState& st = file.State();
  std::uint8_t flags = 0;
  if (m_Index != st.m_LastSettingIndex) flags |= kChangeIndexDiffers;
  if (m_SubIndex != st.m_LastFirstElement) flags |= kChangeFirstDiffers;
  m_bTypeDiffers = m_CompType != st.m_LastCompType;
  if (m_bTypeDiffers) flags |= kChangeTypeDiffers;
  m_ChangeFlags = flags;
  return flags;
}

CBaseSettingInfo::CChangeLayout CBaseSettingInfo::ChangeLayout(const CTextCoding& coding) const {
  CChangeLayout layout;
  layout.length = m_SubCount;
  if (!IsText()) return layout;
  // The new text may refer to the old one, which the file's table holds by then.
  layout.oldText = coding.EncodeSettingString(CTextCoding::ToStoredText(Text(true, 0)));
  layout.newText = coding.EncodeSettingString(
      CTextCoding::ToStoredText(Text(false, m_SubIndex)),
      layout.oldText.reference ? nullptr : &layout.oldText.coded);
  const int oldLength = static_cast<int>(layout.oldText.written.size());
  const int newLength = static_cast<int>(layout.newText.written.size());
  if (oldLength != newLength) layout.length = std::max(oldLength, newLength);
  layout.coded = layout.length != m_SubCount;
  return layout;
}

std::uint8_t CBaseSettingInfo::SettingFlags(const CChartFileStream& file,
                                            const CChangeLayout& layout) const {
  const CChartDeltaState& st = file.State();
  std::uint8_t flags = 0;
  if (m_PageIndex != st.m_LastPageIndex) flags |= kSettingPageDiffers;
  if (layout.coded) flags |= kSettingCoded;
  if (layout.length != st.m_LastElementCount) flags |= kSettingCountDiffers;
  return flags;
}

std::uint8_t CBaseSettingInfo::SettingFlags(const CChartFileStream& file) const {
  return SettingFlags(file, ChangeLayout(file.Coding()));
}

bool CBaseSettingInfo::IsStringCoded(const CTextCoding& coding) const {
  if (!IsText()) return false;
  const auto differs = [&](const std::string& text) {
    const std::string stored = CTextCoding::ToStoredText(text);
    return coding.EncodeSettingString(stored).written != stored;
  };
  return differs(Text(false, 0)) || (HasPrevValues() && differs(Text(true, 0)));
}

void CBaseSettingInfo::WriteTextValues(CChartFileWriter& file, const char* values, int n) const {
  CStringTable& table = file.Coding().Table();
  const CWrittenText w =
      file.Coding().EncodeSettingString(CTextCoding::ToStoredText(Text(false, 0)));
  const int length = static_cast<int>(w.written.size());
  if (length != n) {
    std::uint8_t h = static_cast<std::uint8_t>((m_Index & kValueIndexMask) | kValueExtension);
    if (n > 1 || length != 1) h |= kValueCount;
    file.WriteByte(h);
    file.WriteByte(kExtensionCoded);
    if (h & kValueCount) file.WriteVarLen(static_cast<std::uint32_t>(length));
    file.WriteBytes(w.written.data(), w.written.size());
    if (!w.reference) table.Add(w.coded);
  } else {
    std::uint8_t h = static_cast<std::uint8_t>(m_Index & kValueIndexMask);
    if (n > 1) h |= kValueCount;
    file.WriteByte(h);
    if (n > 1) file.WriteVarLen(static_cast<std::uint32_t>(n));
    const std::string bytes = StoredBytes(values, n);
    file.WriteBytes(bytes.data(), bytes.size());
    AddAsRead(table, bytes);
  }
}

void CBaseSettingInfo::WriteTextChange(CChartFileWriter& file, const CChangeLayout& layout,
                                       const char* prev, const char* values) const {
  CStringTable& table = file.Coding().Table();
  if (layout.coded) {
    WritePadded(file, layout.oldText.written, layout.length);
    WritePadded(file, layout.newText.written, layout.length);
    if (!layout.oldText.reference) table.Add(layout.oldText.coded);
    if (!layout.newText.reference) table.Add(layout.newText.coded);
  } else {
    const std::string oldBytes = StoredBytes(prev, m_SubCount);
    const std::string newBytes = StoredBytes(values + m_SubIndex, m_SubCount);
    file.WriteBytes(oldBytes.data(), oldBytes.size());
    file.WriteBytes(newBytes.data(), newBytes.size());
    AddAsRead(table, oldBytes);
    AddAsRead(table, newBytes);
  }
}

std::string CBaseSettingInfo::ReadText(CChartFileReader& file, int count, bool coded,
                                       int room) const {
  if (count < 0 || count > m_nElements) CChartFileReader::Refuse();
  std::string text = file.Coding().FromStoredText(DecodeSettingString(file, count, coded));
  // File names hold no control characters; one left after decoding would be read as a token
  // (or a table reference) when the chart is saved again.
  if (std::any_of(text.begin(), text.end(), [](char c) { return c > 0 && c < 0x20; }))
    CChartFileReader::Refuse();
  // A longer name cut to fit would name another file.
  if (static_cast<int>(text.size()) > room)
    CChartFileReader::Refuse("The chart names a file whose name is too long (more than " +
                             std::to_string(room) + " characters):\n" + text);
  return text;
}

}  // namespace tarvex
