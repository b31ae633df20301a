#pragma once
// A component's settings: an ordered, owning list of setting descriptors whose values are the
// settings object's own fields. The index at which a constructor registers a setting names that
// setting in change records and chart files, so registration order never changes.

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "chart/CTemplateSettingInfo.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CComponent;
class CChartFileWriter;

// The type code of the component whose settings are being made; every new descriptor takes it.
// Written by whoever makes or clones settings just before doing so (GUI or engine thread).
std::uint8_t CurrentCompType();
void SetCurrentCompType(std::uint8_t type);

class CSettings {
 public:
  CSettings();
  CSettings(const CSettings&) = delete;
  CSettings& operator=(const CSettings&) = delete;
  virtual ~CSettings();

  // A deep copy of the same class: its defaults, then every descriptor's values in index order.
  virtual std::unique_ptr<CSettings> Clone() const = 0;
  // An object of the same class and shape with its defaults; reads none of this object's values.
  virtual std::unique_ptr<CSettings> Blank() const = 0;
  // Whether the files and libraries a component made with these settings opens are ready, so
  // that inserting it waits for nothing; asks the opener for them when not. Engine thread.
  virtual bool FilesReady() const { return true; }

  // The first descriptor whose values are the given field, or null.
  template <typename T>
  CTemplateSettingInfo<T>* GetInfo(T* field) const {
    for (CBaseSettingInfo* info : *m_pInfos)
      if (info->RefersTo(field)) return dynamic_cast<CTemplateSettingInfo<T>*>(info);
    return nullptr;
  }
  // The descriptor at a setting index, or null when the index is outside the list.
  CBaseSettingInfo* GetInfoAt(int index) const;
  // The first descriptor with the given name, or null.
  CBaseSettingInfo* FindInfo(const char* name) const;
  int Count() const { return m_nInfos; }
  // Copies every descriptor of src into this object's descriptor of the same index, keeping
  // src's component type (the copy describes the same component). Allocates nothing.
  void CopyInfosFrom(const CSettings& src);
  // The settings block of a chart file: the number of descriptors that differ from their
  // defaults, then their value records in index order (a single 0 for default settings).
  void Write(CChartFileWriter& file) const;

  std::int32_t m_NextIndex = 0;
  std::int32_t m_nInfos = 0;
  std::unique_ptr<TTypedList<CBaseSettingInfo>> m_pInfos;
  std::string m_ErrorText;
  // The engine's component made from these settings (icon copies only); null while none.
  // GUI thread only: the main timer links and unlinks it.
  CComponent* m_pComponent = nullptr;

 protected:
  // Registers a setting: a descriptor over field (count elements) at the next index, with the
  // current component type, its defaults set from value or from the array.
  template <typename T>
  CTemplateSettingInfo<T>* Register(const char* name, T* field, T value, int count = 1,
                                    bool isString = false, const T* array = nullptr) {
    auto* info = new CTemplateSettingInfo<T>(name, field, CurrentCompType(), m_NextIndex++, count,
                                             isString);
    info->SetDefault(value, array, 0);
    m_pInfos->Add(info);
    m_nInfos = m_NextIndex;
    return info;
  }
};

// Gives a settings class S its Blank (a default S) and its Clone: a blank, then the source's values.
template <typename S>
class CTemplateSettings : public CSettings {
 public:
  std::unique_ptr<CSettings> Clone() const override {
    std::unique_ptr<CSettings> copy = Blank();
    copy->CopyInfosFrom(*this);
    return copy;
  }
  std::unique_ptr<CSettings> Blank() const override {
    if constexpr (std::is_default_constructible_v<S>)
      return std::make_unique<S>();
    else
      return static_cast<const S*>(this)->MakeBlank();
  }
};

}  // namespace tarvex
