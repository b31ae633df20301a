#pragma once
// Setting descriptor: describes one setting of a settings object (name, element type and count,
// current and default values), and, in its change-record form, one recorded change of a setting
// (an owned copy of all values, a changed range and the old values of that range).
//
// Every operation that takes an element index or a range from a caller checks it against the
// element counts and refuses (returns false or null) rather than write outside a value array:
// ranges come from chart files as well as from the program itself.

#include <cstdint>
#include <memory>

#include "chart/CGradModCtrlr.h"
#include "chart/TTypedList.h"

namespace tarvex {

// Element type tags, one per descriptor instance.
enum class ElementKind : std::uint8_t {
  UInt, Int, Float, Short, UShort, PhaseDiff, ShapeType, UChar, Bool, Char, Driver, FilterType
};

class CBaseSettingInfo {
 public:
  static constexpr int kMaxNameLength = 31;

  CBaseSettingInfo(const CBaseSettingInfo&) = delete;
  CBaseSettingInfo& operator=(const CBaseSettingInfo&) = delete;
  // Frees the owned arrays and the controller list (not the controllers: their modification
  // owns them).
  virtual ~CBaseSettingInfo();

  // --- change records and gradual controllers ---
  // Makes a started controller for every element of the range whose new value differs from its
  // old one and appends it to m_pGradModCtrlrs; true when that list is not empty afterwards.
  virtual bool CreateGradModCtrlrs(int totalSamples, int samplesPerStep) = 0;
  // Points a controller of this element type at this descriptor's values and starts it; false
  // (nothing done) when the controller's element lies outside the values.
  virtual bool AttachGradModCtrlr(CGradModCtrlr* ctrl) = 0;
  // dest takes this record's first range element (new value and old value); range count 1.
  virtual bool CopyFirstValueTo(CBaseSettingInfo* dest) const = 0;
  virtual bool RefersTo(const void* p) const = 0;
  // New change record setting element index to the displayed value (divided by m_Scale); null
  // when index is outside the element count. The caller owns the record.
  virtual std::unique_ptr<CBaseSettingInfo> CreateChange(float value, int index) const = 0;
  // Element m_SubIndex of the values takes src's value of that element (same element type only).
  virtual bool CopyValueFrom(const CBaseSettingInfo* src) = 0;
  // Copies src's range fields, string flag and all values (same element type and count only).
  virtual bool CopyFrom(const CBaseSettingInfo* src) = 0;
  // Copies src's range of values into the same elements of this descriptor.
  virtual bool CopyRangeFrom(const CBaseSettingInfo* src) = 0;
  // Writes this record's range (old values when previous, else new) into dest's values.
  virtual bool CopyRangeTo(CBaseSettingInfo* dest, bool previous) const = 0;
  virtual std::unique_ptr<CBaseSettingInfo> CloneChange() const = 0;
  // Index of the first element that differs from its default, or -1.
  virtual int FirstNonDefault() const = 0;
  // Index of the last element that differs from its default, or -1.
  virtual int LastNonDefault() const = 0;
  // Whether the first element of the range (old value when previous) is non-zero; for a text,
  // whether it is non-empty.
  virtual bool IsNonZero(bool previous) const { (void)previous; return false; }
  // Element index converted by the element type's signedness, times m_Scale; 0 outside the range.
  virtual float GetScaledValue(int index) const { (void)index; return 0.0f; }

  // --- running gradual records (a record in a component's list of running changes) ---
  // One frame for every controller of the record, in list order; true when any wrote its
  // target. Engine thread; allocates nothing.
  bool StepGradModCtrlrs();
  // Takes one modification's controllers (a run starting at ctrls' first) out of the record, not
  // destroying them, and narrows the range to the controllers left; true while any remain.
  bool RemoveGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls);
  // Starts one modification's controllers again where they stand in the record.
  void RestartGradModCtrlrs(const TTypedList<CGradModCtrlr>* ctrls);

  // --- raw access, for the chart file and for tests ---
  virtual ElementKind Kind() const = 0;
  // Element index as a double (by the element's signedness); 0 outside the range.
  virtual double GetValue(int index) const = 0;
  virtual double GetDefault(int index) const = 0;
  virtual double GetPrevValue(int index) const = 0;
  // Sets element index from a double with the element type's conversion; false outside.
  virtual bool SetValue(int index, double value) = 0;
  // The value array as bytes (m_nElements x m_ElementSize of them).
  virtual const void* ValueBytes() const = 0;
  virtual void* ValueBytes() = 0;

  // Sets the changed range; false (nothing changed) unless 0 <= first and first + count <=
  // m_nElements.
  bool SetRange(int first, int count);
  // Whether first and count lie inside the value array.
  bool RangeFits(int first, int count) const {
    return first >= 0 && count >= 0 && first <= m_nElements && count <= m_nElements - first;
  }
  const char* Name() const { return m_Name; }
  bool HasName(const char* name) const;

  std::uint8_t m_bTypeDiffers = 0;
  std::uint8_t m_ChangeFlags = 0;
  std::int32_t m_ElementSize = 0;
  std::unique_ptr<TTypedList<CGradModCtrlr>> m_pGradModCtrlrs;
  bool m_bString = false;
  std::uint8_t m_CompType = 0;
  std::int32_t m_Index = 0;
  std::uint8_t m_PageIndex = 0;
  std::int32_t m_nElements = 0;
  std::int32_t m_SubIndex = 0;
  std::int32_t m_SubCount = 0;
  std::int32_t m_SubBytes = 0;
  char m_Name[kMaxNameLength + 1] = {};
  // Editor-window bindings: stored and copied by the descriptor, never read by it.
  void* m_pSliders = nullptr;
  void* m_pValueLabels = nullptr;
  void* m_pCompanion = nullptr;
  float m_Scale = 1.0f;

 protected:
  CBaseSettingInfo(const char* name, std::uint8_t compType, int index, int nElements,
                   int elementSize, bool isString);
  // Copies name-independent identity: bindings, scale and page index.
  void CopyBindingsFrom(const CBaseSettingInfo& src);
};

}  // namespace tarvex
