#pragma once
// The setting descriptor for one element type T; see CBaseSettingInfo.

#include <algorithm>
#include <cstring>
#include <memory>

#include "chart/CBaseSettingInfo.h"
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
