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
#include <string>

#include "chart/CGradModCtrlr.h"
#include "chart/CTextCoding.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CChartFileStream;
class CChartFileReader;
class CChartFileWriter;

// Bits of a setting change record in a chart file. Class flags of its second flag byte:
enum : std::uint8_t {
  kChangeIndexDiffers = 0x10,  // the setting index follows
  kChangeFirstDiffers = 0x20,  // the first element follows
  kChangeTypeDiffers = 0x40,   // the component type follows
  kChangeHasSettingFlags = 0x80
};
// Its setting flag byte:
enum : std::uint8_t {
  kSettingGradual = 0x01, kSettingBackground = 0x02, kSettingPageDiffers = 0x04,
  kSettingCoded = 0x08, kSettingCountDiffers = 0x10
};
// A value record of a settings block: header byte and extension byte.
enum : std::uint8_t {
  kValueIndexMask = 0x1F, kValueCount = 0x20, kValueFirst = 0x40, kValueExtension = 0x80,
  kExtensionTwoBytes = 0x40, kExtensionCoded = 0x80
};
// A settings block can name at most this many descriptors (the index has five bits).
inline constexpr int kMaxWrittenSettings = 32;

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
  // On a change record: its old values become src's values of the same elements (same element
  // type only, not for a text). False, nothing changed, otherwise.
  virtual bool TakeOldValuesFrom(const CBaseSettingInfo* src) = 0;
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
  // On a modification's change record: the running record to put on the component for a ramp
  // of totalSamples in steps of stepSamples. Without a running record of the setting, a clone of
  // this record with its controllers (null, nothing kept, when no element changes); with one,
  // that record, whose range takes this record's first element alone, joined to the range it
  // had. ctrls (the modification's own list) gains the controllers made, or its controllers are
  // re-pointed at the record and restarted. Engine thread.
  CBaseSettingInfo* PrepareGradModRecord(TTypedList<CGradModCtrlr>* ctrls, int totalSamples,
                                         int stepSamples, CBaseSettingInfo* running);
  // The smallest range holding element index and elements first to first + count - 1.
  void UniteRange(int index, int first, int count);

  // --- chart files ---
  // The class flags of this change record against the file's delta state: 0x10 setting index
  // differs, 0x20 first element differs, 0x40 component type differs; also sets
  // m_bTypeDiffers and m_ChangeFlags.
  std::uint8_t ChangeFlags(const CChartFileStream& file);
  // The bits of the setting flag byte that the record decides: 0x04 page index differs, 0x08
  // texts written coded, 0x10 written count differs (the caller adds gradual and background).
  std::uint8_t SettingFlags(const CChartFileStream& file) const;
  // A text setting whose current or old text differs from its written form in this coding
  // (the table is only asked); false for every other setting.
  bool IsStringCoded(const CTextCoding& coding) const;
  // Reads one value record's values (first, count and coding from its header) into this
  // descriptor; refuses (EChartFileError) a range outside the values and a text that does not
  // fit them.
  virtual void ReadValues(CChartFileReader& file, int first, int count, bool coded) = 0;
  // A new change record read from the file: count, first element and page index (present as
  // the flags say, else from the delta state), then the old and new values. Called on the
  // descriptor of a default settings object, whose values fill the rest of the record.
  virtual std::unique_ptr<CBaseSettingInfo> ReadChange(CChartFileReader& file,
                                                       std::uint8_t flags2,
                                                       std::uint8_t settingFlags) const = 0;
  // How many value records WriteValues writes: 0 when all values are defaults, else 1, or one
  // per run of set elements around NaN elements (which a file never holds).
  virtual int ValueRecordCount() const = 0;
  // This descriptor's value records of a settings block; nothing when all values are defaults.
  virtual void WriteValues(CChartFileWriter& file) const = 0;
  // This change record's body up to its new values, and the delta state updated. A NaN element
  // is written as the other value of its pair (old or new), or 0 when both are NaN. flags: the
  // caller's gradual and background bits; the others are the record's own (SettingFlags).
  virtual void WriteChange(CChartFileWriter& file, std::uint8_t flags) = 0;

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
  // A NaN element means "not set" (the value comes from elsewhere, as a plug-in parameter from
  // its program). Files never hold it: a value record leaves such elements out, and a NaN read
  // from a file (as older charts hold) is taken as not set instead of refused.
  bool m_bNaNUnset = false;

 protected:
  CBaseSettingInfo(const char* name, std::uint8_t compType, int index, int nElements,
                   int elementSize, bool isString);
  // Copies name-independent identity: bindings, scale and page index.
  void CopyBindingsFrom(const CBaseSettingInfo& src);

  // A text setting's text (up to its terminator): the old one, or the current one from
  // element from. Empty for other settings.
  virtual std::string Text(bool previous, int from) const = 0;
  // Whether this is a change record holding old values.
  virtual bool HasPrevValues() const = 0;

  // How a change record's texts are written: coded or plain, and the count written.
  struct CChangeLayout {
    bool coded = false;
    int length = 0;
    CWrittenText oldText;
    CWrittenText newText;
  };
  CChangeLayout ChangeLayout(const CTextCoding& coding) const;
  std::uint8_t SettingFlags(const CChartFileStream& file, const CChangeLayout& layout) const;
  bool IsText() const;

  // Text parts of the chart-file operations, for text settings (one-byte elements).
  void WriteTextValues(CChartFileWriter& file, const char* values, int n) const;
  void WriteTextChange(CChartFileWriter& file, const CChangeLayout& layout, const char* prev,
                       const char* values) const;
  // Reads a text field of count bytes and gives the setting's text; refuses one longer than room
  // characters or holding a control character.
  std::string ReadText(CChartFileReader& file, int count, bool coded, int room) const;
};

}  // namespace tarvex
