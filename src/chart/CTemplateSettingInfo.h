#pragma once
// The setting descriptor for one element type T; see CBaseSettingInfo.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>

#include "chart/CBaseSettingInfo.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/SettingElementTypes.h"

namespace tarvex {

template <typename T> constexpr ElementKind kElementKind = ElementKind::UInt;
template <> inline constexpr ElementKind kElementKind<unsigned int> = ElementKind::UInt;
template <> inline constexpr ElementKind kElementKind<int> = ElementKind::Int;
template <> inline constexpr ElementKind kElementKind<float> = ElementKind::Float;
template <> inline constexpr ElementKind kElementKind<short> = ElementKind::Short;
template <> inline constexpr ElementKind kElementKind<unsigned short> = ElementKind::UShort;
template <> inline constexpr ElementKind kElementKind<PhaseDiff> = ElementKind::PhaseDiff;
template <> inline constexpr ElementKind kElementKind<ShapeType> = ElementKind::ShapeType;
template <> inline constexpr ElementKind kElementKind<unsigned char> = ElementKind::UChar;
template <> inline constexpr ElementKind kElementKind<bool> = ElementKind::Bool;
template <> inline constexpr ElementKind kElementKind<char> = ElementKind::Char;
template <> inline constexpr ElementKind kElementKind<Driver> = ElementKind::Driver;
template <> inline constexpr ElementKind kElementKind<FilterType> = ElementKind::FilterType;

template <typename T>
class CTemplateSettingInfo final : public CBaseSettingInfo {
  using Traits = ElementTraits<T>;

 public:
  // A settings object's descriptor (values = the object's field, not owned), or a change record
  // (ownedValues holds all values). The defaults array is allocated and left for SetDefault.
  CTemplateSettingInfo(const char* name, T* values, std::uint8_t compType, int index,
                       int nElements, bool isString)
      : CBaseSettingInfo(name, compType, index, nElements, sizeof(T), isString),
        m_pValues(values),
        m_pDefaults(std::make_unique<T[]>(static_cast<std::size_t>(m_nElements))) {}

  CTemplateSettingInfo(const char* name, std::unique_ptr<T[]> ownedValues, std::uint8_t compType,
                       int index, int nElements, bool isString)
      : CTemplateSettingInfo(name, ownedValues.get(), compType, index, nElements, isString) {
    m_OwnedValues = std::move(ownedValues);
    m_bOwnsValues = true;
  }

  // Zeroes defaults and values, then sets the first n (0 = all) to the array's values, or to
  // value when there is no array.
  void SetDefault(T value, const T* array = nullptr, int n = 0) {
    if (n <= 0 || n > m_nElements) n = m_nElements;
    for (int i = 0; i < m_nElements; ++i) m_pDefaults[i] = m_pValues[i] = T{};
    for (int i = 0; i < n; ++i) {
      m_pDefaults[i] = array != nullptr ? array[i] : value;
      m_pValues[i] = m_pDefaults[i];
    }
  }

  bool CreateGradModCtrlrs(int totalSamples, int samplesPerStep) override {
    if (!RangeFits(m_SubIndex, m_SubCount) || m_SubCount > m_PrevCount) return false;
    for (int i = 0; i < m_SubCount; ++i) {
      const T newValue = m_pValues[m_SubIndex + i];
      const T oldValue = m_pPrevValues[i];
      if (Traits::Equal(newValue, oldValue)) continue;
      const double start = Traits::ToDouble(oldValue);
      const double end = Traits::ToDouble(newValue);
      // A ramp of no length is one step to the end (a zero length would divide by zero).
      const double step = totalSamples > 0
                              ? (end - start) * samplesPerStep / static_cast<double>(totalSamples)
                              : end - start;
      auto ctrl = std::make_unique<CTemplateGradModCtrlr<T>>(
          m_SubIndex + i, static_cast<float>(start), static_cast<float>(end),
          static_cast<float>(step), samplesPerStep, &m_pValues[m_SubIndex + i]);
      ctrl->Start();
      m_pGradModCtrlrs->Add(ctrl.release());
    }
    return m_pGradModCtrlrs->Count() > 0;
  }

  bool AttachGradModCtrlr(CGradModCtrlr* ctrl) override {
    auto* typed = dynamic_cast<CTemplateGradModCtrlr<T>*>(ctrl);
    if (typed == nullptr || typed->m_ElementIndex < 0 || typed->m_ElementIndex >= m_nElements)
      return false;
    typed->Attach(m_pValues);
    return true;
  }

  bool CopyFirstValueTo(CBaseSettingInfo* dest) const override {
    auto* d = Same(dest);
    if (d == nullptr || m_SubIndex < 0 || m_SubIndex >= m_nElements ||
        m_SubIndex >= d->m_nElements || m_PrevCount < 1 || d->m_PrevCount < 1)
      return false;
    d->m_SubIndex = m_SubIndex;
    d->m_SubCount = 1;
    d->m_pValues[m_SubIndex] = m_pValues[m_SubIndex];
    d->m_pPrevValues[0] = m_pPrevValues[0];
    return true;
  }

  bool RefersTo(const void* p) const override { return p == m_pValues; }

  std::unique_ptr<CBaseSettingInfo> CreateChange(float value, int index) const override {
    if (index < 0 || index >= m_nElements) return nullptr;
    const T stored = Traits::FromDouble(static_cast<double>(value) / m_Scale);
    auto values = CopyOfValues();
    values[index] = stored;
    auto record = std::make_unique<CTemplateSettingInfo<T>>(m_Name, std::move(values), m_CompType,
                                                            m_Index, m_nElements, m_bString);
    record->SetRange(index, 1);
    record->m_PageIndex = m_PageIndex;
    record->AllocPrev();
    record->m_pPrevValues[0] = m_pValues[index];
    record->CopyBindingsFrom(*this);
    return record;
  }

  bool CopyValueFrom(const CBaseSettingInfo* src) override {
    const auto* s = dynamic_cast<const CTemplateSettingInfo<T>*>(src);
    if (s == nullptr || m_SubIndex < 0 || m_SubIndex >= m_nElements || m_SubIndex >= s->m_nElements)
      return false;
    m_pValues[m_SubIndex] = s->m_pValues[m_SubIndex];
    return true;
  }

  bool TakeOldValuesFrom(const CBaseSettingInfo* src) override {
    const auto* s = Same(src);
    if (s == nullptr || m_bString || !m_pPrevValues || m_SubCount > m_PrevCount ||
        !s->RangeFits(m_SubIndex, m_SubCount))
      return false;
    std::copy_n(s->m_pValues + m_SubIndex, m_SubCount, m_pPrevValues.get());
    return true;
  }

  bool CopyFrom(const CBaseSettingInfo* src) override {
    const auto* s = Same(src);
    if (s == nullptr || s->m_nElements != m_nElements) return false;
    m_SubIndex = s->m_SubIndex;
    m_SubCount = s->m_SubCount;
    m_SubBytes = s->m_SubBytes;
    m_bString = s->m_bString;
    std::memcpy(m_pValues, s->m_pValues, sizeof(T) * static_cast<std::size_t>(m_nElements));
    return true;
  }

  bool CopyRangeFrom(const CBaseSettingInfo* src) override {
    const auto* s = Same(src);
    if (s == nullptr || !s->RangeFits(s->m_SubIndex, s->m_SubCount) ||
        !RangeFits(s->m_SubIndex, s->m_SubCount))
      return false;
    std::copy_n(s->m_pValues + s->m_SubIndex, s->m_SubCount, m_pValues + s->m_SubIndex);
    return true;
  }

  bool CopyRangeTo(CBaseSettingInfo* dest, bool previous) const override {
    auto* d = Same(dest);
    if (d == nullptr || !RangeFits(m_SubIndex, m_SubCount) || !d->RangeFits(m_SubIndex, m_SubCount))
      return false;
    if (previous) {
      if (m_SubCount > m_PrevCount) return false;
      std::copy_n(m_pPrevValues.get(), m_SubCount, d->m_pValues + m_SubIndex);
    } else {
      std::copy_n(m_pValues + m_SubIndex, m_SubCount, d->m_pValues + m_SubIndex);
    }
    return true;
  }

  std::unique_ptr<CBaseSettingInfo> CloneChange() const override {
    auto record = std::make_unique<CTemplateSettingInfo<T>>(m_Name, CopyOfValues(), m_CompType,
                                                            m_Index, m_nElements, m_bString);
    if (!record->SetRange(m_SubIndex, m_SubCount)) record->SetRange(0, 0);
    record->m_PageIndex = m_PageIndex;
    record->AllocPrev();
    if (m_pPrevValues)
      std::copy_n(m_pPrevValues.get(), std::min(m_PrevCount, record->m_SubCount),
                  record->m_pPrevValues.get());
    record->CopyBindingsFrom(*this);
    return record;
  }

  int FirstNonDefault() const override {
    for (int i = 0; i < m_nElements; ++i)
      if (!Traits::Equal(m_pValues[i], m_pDefaults[i])) return i;
    return -1;
  }
  int LastNonDefault() const override {
    for (int i = m_nElements - 1; i >= 0; --i)
      if (!Traits::Equal(m_pValues[i], m_pDefaults[i])) return i;
    return -1;
  }

  bool IsNonZero(bool previous) const override {
    if (previous) return m_PrevCount > 0 && !Traits::IsZero(m_pPrevValues[0]);
    if (m_SubIndex < 0 || m_SubIndex >= m_nElements) return false;
    return !Traits::IsZero(m_pValues[m_SubIndex]);
  }

  float GetScaledValue(int index) const override {
    if (index < 0 || index >= m_nElements) return 0.0f;
    return static_cast<float>(Traits::ToDouble(m_pValues[index]) * m_Scale);
  }

  void ReadValues(CChartFileReader& file, int first, int count, bool coded) override {
    if constexpr (kIsChar) {
      if (m_bString) {
        // The text from element 0, with the rest of the values cleared behind it.
        const std::string text = ReadText(file, count, coded, m_nElements - 1);
        const int length = static_cast<int>(text.size());
        if (!RangeFits(first, length)) CChartFileReader::Refuse();
        std::fill_n(m_pValues, m_nElements, T{});
        std::copy_n(text.data(), length, m_pValues);
        SetRange(first, length);
        return;
      }
    }
    if (!RangeFits(first, count)) CChartFileReader::Refuse();
    for (int i = 0; i < count; ++i) m_pValues[first + i] = ReadElement(file);
    SetRange(first, count);
  }

  std::unique_ptr<CBaseSettingInfo> ReadChange(CChartFileReader& file, std::uint8_t flags2,
                                               std::uint8_t settingFlags) const override {
    CChartDeltaState& st = file.State();
    if (settingFlags & kSettingCountDiffers)
      st.m_LastElementCount = static_cast<std::int32_t>(file.ReadVarLen());
    if (flags2 & kChangeFirstDiffers)
      st.m_LastFirstElement = static_cast<std::int32_t>(file.ReadVarLen());
    if (settingFlags & kSettingPageDiffers) st.m_LastPageIndex = file.ReadByte();
    const int count = st.m_LastElementCount;
    const int first = st.m_LastFirstElement;

    auto values = CopyOfValues();
    if constexpr (kIsChar) {
      if (IsText()) {
        const bool coded = (settingFlags & kSettingCoded) != 0;
        const std::string oldText = ReadText(file, count, coded, m_nElements - 1);
        const std::string newText = ReadText(file, count, coded, m_nElements - 1);
        // The record covers the longer text and a terminator.
        const int subCount = static_cast<int>(std::max(oldText.size(), newText.size())) + 1;
        if (!RangeFits(first, subCount)) CChartFileReader::Refuse();
        std::copy_n(newText.data(), newText.size(), values.get() + first);
        values[first + static_cast<int>(newText.size())] = T{};
        return MakeRecord(std::move(values), oldText.data(), static_cast<int>(oldText.size()),
                          first, subCount, st.m_LastPageIndex);
      }
    }
    if (!RangeFits(first, count)) CChartFileReader::Refuse();
    const auto prev = std::make_unique<T[]>(static_cast<std::size_t>(count) + 1);
    for (int i = 0; i < count; ++i) prev[i] = ReadElement(file);
    for (int i = 0; i < count; ++i) values[first + i] = ReadElement(file);
    return MakeRecord(std::move(values), prev.get(), count, first, count, st.m_LastPageIndex);
  }

  int ValueRecordCount() const override {
    int records = 0;
    ForEachWrittenRun([&](int, int) { ++records; });
    return records;
  }

  void WriteValues(CChartFileWriter& file) const override {
    if constexpr (kIsChar) {
      if (m_bString) {
        if (const int last = LastNonDefault(); last >= 0) WriteTextValues(file, m_pValues, last + 1);
        return;
      }
    }
    ForEachWrittenRun([&](int first, int n) {
      std::uint8_t h = static_cast<std::uint8_t>(m_Index & kValueIndexMask);
      if (first > 0) h |= kValueFirst;
      if (n > 1) h |= kValueCount;
      file.WriteByte(h);
      if (first > 0) file.WriteVarLen(static_cast<std::uint32_t>(first));
      if (n > 1) file.WriteVarLen(static_cast<std::uint32_t>(n));
      for (int i = first; i < first + n; ++i) WriteElement(file, m_pValues[i]);
    });
  }

  void WriteChange(CChartFileWriter& file, std::uint8_t flags) override {
    if (!RangeFits(m_SubIndex, m_SubCount) || m_SubCount >= m_PrevCount) {
      file.Fail("A setting change of \"" + std::string(m_Name) + "\" cannot be written.");
      return;
    }
    const CChangeLayout layout = ChangeLayout(file.Coding());
    ChangeFlags(file);
    CChartDeltaState& st = file.State();
    const std::uint8_t s = static_cast<std::uint8_t>(
        (flags & (kSettingGradual | kSettingBackground)) | SettingFlags(file, layout));
    if (s != 0) file.WriteByte(s);
    if (m_bTypeDiffers) {
      file.WriteVarLen(m_CompType);
      st.m_LastCompType = m_CompType;
    }
    if (m_ChangeFlags & kChangeIndexDiffers) file.WriteVarLen(static_cast<std::uint32_t>(m_Index));
    if (s & kSettingCountDiffers) file.WriteVarLen(static_cast<std::uint32_t>(layout.length));
    if (m_ChangeFlags & kChangeFirstDiffers)
      file.WriteVarLen(static_cast<std::uint32_t>(m_SubIndex));
    if (s & kSettingPageDiffers) file.WriteByte(m_PageIndex);
    if (IsText()) {
      if constexpr (kIsChar) WriteTextChange(file, layout, m_pPrevValues.get(), m_pValues);
    } else {
      for (int i = 0; i < m_SubCount; ++i)
        WriteElement(file, Written(m_pPrevValues[i], m_pValues[m_SubIndex + i]));
      for (int i = 0; i < m_SubCount; ++i)
        WriteElement(file, Written(m_pValues[m_SubIndex + i], m_pPrevValues[i]));
    }
    st.m_LastSettingIndex = m_Index;
    st.m_LastFirstElement = m_SubIndex;
    st.m_LastElementCount = layout.length;
    st.m_LastPageIndex = m_PageIndex;
  }

  ElementKind Kind() const override { return kElementKind<T>; }
  double GetValue(int index) const override {
    return index >= 0 && index < m_nElements ? Traits::ToDouble(m_pValues[index]) : 0.0;
  }
  double GetDefault(int index) const override {
    return index >= 0 && index < m_nElements ? Traits::ToDouble(m_pDefaults[index]) : 0.0;
  }
  double GetPrevValue(int index) const override {
    return index >= 0 && index < m_PrevCount ? Traits::ToDouble(m_pPrevValues[index]) : 0.0;
  }
  bool SetValue(int index, double value) override {
    if (index < 0 || index >= m_nElements) return false;
    m_pValues[index] = Traits::FromDouble(value);
    return true;
  }
  const void* ValueBytes() const override { return m_pValues; }
  void* ValueBytes() override { return m_pValues; }

  // The old values of the range, with one zero element behind them (a text's terminator).
  // Allocates m_SubBytes + 1 elements, all zero.
  void AllocPrev() {
    m_PrevCount = m_SubBytes + 1;
    m_pPrevValues = std::make_unique<T[]>(static_cast<std::size_t>(m_PrevCount));
  }
  int PrevCount() const { return m_PrevCount; }

  bool m_bOwnsValues = false;
  T* m_pValues;
  std::unique_ptr<T[]> m_pPrevValues;
  std::unique_ptr<T[]> m_pDefaults;

 private:
  static CTemplateSettingInfo* Same(CBaseSettingInfo* other) {
    return dynamic_cast<CTemplateSettingInfo*>(other);
  }
  static const CTemplateSettingInfo* Same(const CBaseSettingInfo* other) {
    return dynamic_cast<const CTemplateSettingInfo*>(other);
  }
  std::unique_ptr<T[]> CopyOfValues() const {
    auto values = std::make_unique<T[]>(static_cast<std::size_t>(m_nElements));
    std::copy_n(m_pValues, m_nElements, values.get());
    return values;
  }

  static constexpr bool kIsChar = std::is_same_v<T, char>;
  using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
                                  std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint32_t>>;

  // Elements are stored little-endian; a bool from a file is true for any non-zero byte.
  static void WriteElement(CChartFileWriter& file, T value) {
    const auto bits = std::bit_cast<Bits>(value);
    if constexpr (sizeof(T) == 1) file.WriteByte(bits);
    else if constexpr (sizeof(T) == 2) file.WriteU16(bits);
    else file.WriteU32(bits);
  }
  // The runs a settings block holds: from the first element that differs from its default to the
  // last, split around NaN elements (not set, never written); f(first, count) for each.
  template <typename F>
  void ForEachWrittenRun(F f) const {
    const int first = FirstNonDefault();
    if (first < 0) return;
    const int last = LastNonDefault();
    for (int i = first; i <= last;) {
      if (IsNaN(m_pValues[i])) {
        ++i;
        continue;
      }
      int end = i;
      while (end < last && !IsNaN(m_pValues[end + 1])) ++end;
      f(i, end - i + 1);
      i = end + 1;
    }
  }
  static bool IsNaN(T value) {
    if constexpr (std::is_floating_point_v<T>) return value != value;
    else return false;
  }
  // What a change record writes for value: itself, or when it is NaN (not set) its pair's value,
  // or 0 when that is NaN too. A file holds no NaN.
  static T Written(T value, T pair) {
    if (!IsNaN(value)) return value;
    return IsNaN(pair) ? T{} : pair;
  }

  T ReadElement(CChartFileReader& file) const {
    Bits bits;
    if constexpr (sizeof(T) == 1) bits = file.ReadByte();
    else if constexpr (sizeof(T) == 2) bits = file.ReadU16();
    else bits = file.ReadU32();
    if constexpr (std::is_same_v<T, bool>) {
      return bits != 0;
    } else {
      const T value = std::bit_cast<T>(bits);
      // No setting holds an infinity, nor NaN but as "not set"; others come from a damaged file.
      if constexpr (std::is_floating_point_v<T>) {
        if (m_bNaNUnset && std::isnan(value)) return std::numeric_limits<T>::quiet_NaN();
        if (!std::isfinite(value)) CChartFileReader::Refuse();
      }
      return value;
    }
  }

  // A change record of this setting with the given values, old values and range.
  std::unique_ptr<CBaseSettingInfo> MakeRecord(std::unique_ptr<T[]> values, const T* prev,
                                               int prevCount, int first, int count,
                                               std::uint8_t page) const {
    auto record = std::make_unique<CTemplateSettingInfo<T>>(m_Name, std::move(values), m_CompType,
                                                            m_Index, m_nElements, m_bString);
    record->SetRange(first, count);
    record->AllocPrev();
    std::copy_n(prev, std::min(prevCount, record->m_PrevCount), record->m_pPrevValues.get());
    record->CopyBindingsFrom(*this);
    record->m_PageIndex = page;
    return record;
  }

  std::string Text(bool previous, int from) const override {
    if constexpr (kIsChar) {
      if (previous) {
        if (!m_pPrevValues) return {};
        return std::string(m_pPrevValues.get(),
                           strnlen(m_pPrevValues.get(), static_cast<std::size_t>(m_PrevCount)));
      }
      if (from < 0 || from >= m_nElements) return {};
      return std::string(m_pValues + from,
                         strnlen(m_pValues + from, static_cast<std::size_t>(m_nElements - from)));
    }
    (void)previous;
    (void)from;
    return {};
  }
  bool HasPrevValues() const override { return m_pPrevValues != nullptr; }

  std::unique_ptr<T[]> m_OwnedValues;
  int m_PrevCount = 0;  // elements allocated in m_pPrevValues
};

extern template class CTemplateSettingInfo<unsigned int>;
extern template class CTemplateSettingInfo<int>;
extern template class CTemplateSettingInfo<float>;
extern template class CTemplateSettingInfo<short>;
extern template class CTemplateSettingInfo<unsigned short>;
extern template class CTemplateSettingInfo<PhaseDiff>;
extern template class CTemplateSettingInfo<ShapeType>;
extern template class CTemplateSettingInfo<unsigned char>;
extern template class CTemplateSettingInfo<bool>;
extern template class CTemplateSettingInfo<char>;
extern template class CTemplateSettingInfo<Driver>;
extern template class CTemplateSettingInfo<FilterType>;

}  // namespace tarvex
