#include "chart/CChartStructure.h"

#include <cmath>
#include <deque>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "chart/CChartFileReader.h"
#include "chart/CChartFileWriter.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CRates.h"
#include "chart/CreateSettings.h"
#include "chart/CRampedSettingsCopy.h"
#include "chart/EngineState.h"
#include "chart/SettingRecords.h"

namespace tarvex {

namespace {

// Component flags of a component record.
enum : std::uint8_t {
  kNoEditor = 0x02, kFirstOfSeries = 0x04, kStartsSubGroup = 0x08, kStartsGroup = 0x10,
  kInput0Connected = 0x20, kInput1Connected = 0x40, kHasPosition = 0x80
};
constexpr std::uint8_t kInputConnected[2] = {kInput0Connected, kInput1Connected};
// Extension byte: the editor-window position follows.
constexpr std::uint8_t kPositionFollows = 0x01;
// Flags of a MIDI slider link: the identity is set, the minimum and the maximum follow.
constexpr std::uint8_t kLinkMin = 0x10, kLinkMax = 0x20, kLinkWritten = 0x38;
// A word of the read position that no record has set yet.
constexpr std::uint16_t kUnset = 65535;

// A slider position kept as a float, back as the 32-bit integer it came from (clamped, since
// a float of 2^31 has no integer).
std::int32_t SliderPosition(float value) {
  if (!(value > -2147483648.0f)) return value != value ? 0 : INT32_MIN;
  if (value >= 2147483648.0f) return INT32_MAX;
  return static_cast<std::int32_t>(value);
}

// The list entry at index, made at the end of the list when index is its size and the level
// below starts at its first entry; false when the index lies beyond.
template <typename T>
bool AppendSlot(std::vector<T>& list, std::size_t index, bool firstBelow) {
  if (index < list.size()) return true;
  if (index > list.size() || !firstBelow) return false;
  list.emplace_back();
  return true;
}

}  // namespace

bool CChartStructure::TypeHasEditor(CompType type) {
  return !(type == 23 || type == 24 || (type >= 31 && type <= 39) || type == 41);
}

CChartStructure::CIcon CChartStructure::DefaultIcon(CompType type,
                                                    std::int32_t connectorChannels) {
  CIcon icon;
  icon.m_Type = type;
  icon.m_ConnectorChannels = NumInputs(type) == 0 ? 1 : connectorChannels;
  SetCurrentCompType(type);
  icon.m_pSettings = CreateSettings(type);
  icon.m_bHasEditor = TypeHasEditor(type);
  return icon;
}

void CChartStructure::Write(CChartFileWriter& file) const {
  file.ClearPreviousLocation();
  file.WriteByte(m_bHasAnalysis ? 1 : 0);
  if (m_bHasAnalysis) file.WriteLocationDelta(m_Analysis);
  file.ClearPreviousLocation();
  // A chart whose first group, sub-group or series is missing or empty has nothing to describe.
  if (m_Groups.empty() || m_Groups[0].m_SubGroups.empty() ||
      m_Groups[0].m_SubGroups[0].m_Series.empty() ||
      m_Groups[0].m_SubGroups[0].m_Series[0].m_Icons.empty())
    return;
  for (std::size_t g = 0; g < m_Groups.size(); ++g) {
    const CGroupInfo& group = m_Groups[g];
    for (std::size_t sg = 0; sg < group.m_SubGroups.size(); ++sg) {
      const CSubGroupInfo& subGroup = group.m_SubGroups[sg];
      for (std::size_t s = 0; s < subGroup.m_Series.size(); ++s) {
        const CSeriesInfo& series = subGroup.m_Series[s];
        const CLocation location(static_cast<std::uint16_t>(g), static_cast<std::uint16_t>(sg),
                                 static_cast<std::uint16_t>(s), 0, 0);
        for (std::size_t i = 0; i < series.m_Icons.size(); ++i)
          WriteComponentRecord(file, i, series, subGroup, location);
      }
    }
  }
}

void CChartStructure::WriteComponentRecord(CChartFileWriter& file, std::size_t index,
                                           const CSeriesInfo& series,
                                           const CSubGroupInfo& subGroup,
                                           const CLocation& location) const {
  const CIcon& icon = series.m_Icons[index];
  file.WriteVarLen(0);
  file.WriteVarLen(icon.m_Type);
  const int inputs = NumInputs(icon.m_Type);
  const std::int32_t channels = inputs == 0 ? 1 : icon.m_ConnectorChannels / inputs;
  std::uint8_t k = icon.m_bHasEditor ? 0 : kNoEditor;
  if (index == 0) {
    k |= kFirstOfSeries;
    if (location.m_Series == 0) {
      k |= kStartsSubGroup;
      if (location.m_SubGroup == 0) k |= kStartsGroup;
    }
    for (int input = 0; input < 2; ++input)
      if (series.m_bHasSource[input]) k |= kInputConnected[input];
  }
  file.WriteVarLen(static_cast<std::uint32_t>(channels));
  if (icon.m_Top != -1) k |= kHasPosition;
  file.WriteByte(k);
  if (k & kHasPosition) {
    file.WriteByte(kPositionFollows);
    file.WriteVarLen(static_cast<std::uint32_t>(icon.m_Top));
    file.WriteVarLen(static_cast<std::uint32_t>(icon.m_Left));
  }
  if (k & kStartsSubGroup) file.WriteVarLen(static_cast<std::uint32_t>(subGroup.m_Rate));
  // The block is there exactly when the type has settings, as the reader expects.
  SetCurrentCompType(icon.m_Type);
  if (std::unique_ptr<CSettings> defaults = CreateSettings(icon.m_Type))
    (icon.m_pSettings ? *icon.m_pSettings : *defaults).Write(file);
  if (!icon.m_bHasEditor) {
    file.WriteVarLen(0);
  } else {
    file.WriteVarLen(static_cast<std::uint32_t>(icon.m_Links.size()));
    for (const CSliderLink& link : icon.m_Links) {
      file.WriteVarLen(static_cast<std::uint32_t>(link.m_SettingIndex));
      file.WriteVarLen(static_cast<std::uint32_t>(link.m_Element));
      file.WriteByte(kLinkWritten);
      file.WriteByte(link.m_Status);
      file.WriteByte(link.m_Controller);
      file.WriteU32(static_cast<std::uint32_t>(link.m_Min));
      file.WriteU32(static_cast<std::uint32_t>(link.m_Max));
    }
  }
  for (int input = 0; input < 2; ++input)
    if (k & kInputConnected[input]) file.WriteLocationDelta(series.m_Source[input]);
}

std::vector<std::unique_ptr<CChange>> CChartStructure::ReadModifications(CChartFileReader& file) {
  std::vector<std::unique_ptr<CChange>> out;
  file.ClearPreviousLocation();
  const CLocation analysis = file.ReadByte() != 0 ? file.ReadLocationDelta() : CLocation();
  file.ClearPreviousLocation();

  CLocation pos(kUnset, kUnset, kUnset, kUnset, kUnset);
  std::int32_t pendingRate = 0;
  // Memory a modification holds besides its settings, roughly.
  constexpr std::uint64_t kModificationFootprint = 512;
  // What the engine gives each series and each group it builds besides their components: a
  // series a block of the block walk, a group a block for the displays (kMaxBlockFrames frames of
  // two values each). A few bytes of file open a group, so the budget must count them too.
  constexpr std::uint64_t kEngineBlockFootprint = 2ull * kMaxBlockFrames * sizeof(float);
  // The section has no end marker: the file ends after a whole record.
  while (!file.AtEnd()) {
    file.Allocate(kModificationFootprint);
    file.ReadVarLen();  // reserved
    const auto type = static_cast<CompType>(file.ReadVarLen() & 0xFF);
    if (type == 0) break;
    const auto channels = static_cast<std::int32_t>(file.ReadVarLen());
    const std::uint8_t k = file.ReadByte();
    std::int32_t top = -1;
    std::int32_t left = -1;
    if (k & kHasPosition) {
      // Without its position bit the extension carries nothing known: no stored position.
      if (file.ReadByte() & kPositionFollows) {
        top = static_cast<std::int32_t>(file.ReadVarLen());
        left = static_cast<std::int32_t>(file.ReadVarLen());
      }
    }
    if (k & kStartsSubGroup) {
      if (pos.m_SubGroup != kUnset)
        out.push_back(std::make_unique<CModifySRate>(&pos, 0, pendingRate, 0, 0));
      const std::uint32_t rate = file.ReadVarLen();
      if (!CRates::IsSubGroupRate(rate)) CChartFileReader::Refuse();
      pendingRate = static_cast<std::int32_t>(rate);
    }
    if (k & kFirstOfSeries) {
      file.Allocate(kEngineBlockFootprint);
      pos.m_Index = 0;
      ++pos.m_Series;
      if (k & kStartsSubGroup) {
        pos.m_Series = 0;
        ++pos.m_SubGroup;
        if (k & kStartsGroup) {
          file.Allocate(kEngineBlockFootprint);
          pos.m_SubGroup = 0;
          ++pos.m_Group;
        }
      }
    } else {
      ++pos.m_Index;
    }
    // Records before the first one that starts a group belong nowhere.
    if (pos.m_Group == kUnset) pos = CLocation(CLocation::kNone, 0, 0, 0, 0);

    out.push_back(std::make_unique<CInsOrDel>(type, ReadSettings(file, type), pos, false, 0,
                                              channels, false, 0, top, left));
    const std::uint32_t links = file.ReadCount();  // a link takes at least five bytes
    for (std::uint32_t n = 0; n < links; ++n) {
      file.Allocate(kModificationFootprint);
      const auto settingIndex = static_cast<std::int32_t>(file.ReadVarLen());
      const auto element = static_cast<std::int32_t>(file.ReadVarLen());
      const std::uint8_t flags = file.ReadByte();
      CMidiControlInfo assigned;
      assigned.m_Status = file.ReadByte();
      assigned.m_Controller = file.ReadByte();
      if (flags & kLinkMin) assigned.m_Min = static_cast<float>(static_cast<std::int32_t>(file.ReadU32()));
      if (flags & kLinkMax) assigned.m_Max = static_cast<float>(static_cast<std::int32_t>(file.ReadU32()));
      out.push_back(std::make_unique<CModMidi>(&pos, CMidiControlInfo{}, assigned, settingIndex,
                                               element, flags, 0, 0));
    }
    if (k & kFirstOfSeries) {
      for (std::uint16_t input = 0; input < 2; ++input) {
        if ((k & kInputConnected[input]) == 0) continue;
        const CLocation source = file.ReadLocationDelta();
        CLocation target = pos;
        target.m_Connector = input;
        out.push_back(std::make_unique<CModifyConnection>(&source, &target, false, nullptr, 0, 0,
                                                          0));
      }
    }
  }
  if (pos.m_SubGroup != kUnset)
    out.push_back(std::make_unique<CModifySRate>(&pos, 0, pendingRate, 0, 0));
  if (analysis.m_Group != kUnset)
    out.push_back(std::make_unique<CAnalyse>(nullptr, analysis, 0, 0));
  return out;
}

void CChartStructure::Describe(const CComponentChart& chart, const CComponent* analysed,
                               const CRampedSettingsCopy* ramped) {
  m_bHasAnalysis = false;
  m_Analysis = CLocation();
  m_Groups.clear();
  // Where each series stands, for the links between series.
  std::unordered_map<const CComponentSeries*, CLocation> seriesAt;
  const auto& groups = *chart.m_pGroups;
  for (int g = 0; g < groups.Count(); ++g) {
    const auto& subGroups = *groups.Get(g)->m_pSubGroups;
    for (int sg = 0; sg < subGroups.Count(); ++sg) {
      const auto& series = *subGroups.Get(sg)->m_pSeries;
      for (int s = 0; s < series.Count(); ++s)
        seriesAt[series.Get(s)] = CLocation(static_cast<std::uint16_t>(g),
                                            static_cast<std::uint16_t>(sg),
                                            static_cast<std::uint16_t>(s), 0, 0);
    }
  }
  m_Groups.resize(static_cast<std::size_t>(groups.Count()));
  for (int g = 0; g < groups.Count(); ++g) {
    const auto& subGroups = *groups.Get(g)->m_pSubGroups;
    CGroupInfo& group = m_Groups[static_cast<std::size_t>(g)];
    group.m_SubGroups.resize(static_cast<std::size_t>(subGroups.Count()));
    for (int sg = 0; sg < subGroups.Count(); ++sg) {
      const CComponentSubGroup* subGroup = subGroups.Get(sg);
      CSubGroupInfo& info = group.m_SubGroups[static_cast<std::size_t>(sg)];
      info.m_Rate = subGroup->m_Rate.load(std::memory_order_acquire);
      const auto& seriesList = *subGroup->m_pSeries;
      info.m_Series.resize(static_cast<std::size_t>(seriesList.Count()));
      for (int s = 0; s < seriesList.Count(); ++s) {
        const CComponentSeries* series = seriesList.Get(s);
        CSeriesInfo& out = info.m_Series[static_cast<std::size_t>(s)];
        for (int input = 0; input < 2; ++input) {
          const auto found = seriesAt.find(series->m_pSource[input]);
          if (found == seriesAt.end()) continue;
          out.m_bHasSource[input] = true;
          out.m_Source[input] = found->second;
          out.m_Source[input].m_Connector = static_cast<std::uint16_t>(series->m_SourceSlot[input]);
        }
        const auto& items = *series->m_pItems;
        for (int i = 0; i < items.Count(); ++i) {
          CComponent* component = items.Get(i);
          CIcon icon;
          icon.m_Type = component->m_Type;
          const int inputs = NumInputs(component->m_Type);
          icon.m_ConnectorChannels = inputs == 0 ? 1 : component->m_InsertedChannels * inputs;
          const CSettings* copy = ramped != nullptr ? ramped->Find(component) : nullptr;
          if (const CSettings* settings = copy != nullptr ? copy : component->GetSettings()) {
            SetCurrentCompType(component->m_Type);
            icon.m_pSettings = settings->Clone();
          }
          icon.m_bHasEditor = TypeHasEditor(component->m_Type);
          out.m_Icons.push_back(std::move(icon));
          if (component != analysed) continue;
          // The connector shown: in front of the component, or behind it for its output (the
          // trailing connector after the series' last component).
          m_bHasAnalysis = true;
          m_Analysis = seriesAt[series];
          const bool output = component->m_bAnalyseOutput.load(std::memory_order_acquire);
          m_Analysis.m_Index = static_cast<std::uint16_t>(output ? i + 1 : i);
        }
      }
    }
  }
}

std::vector<std::unique_ptr<CChange>> CChartStructure::OrderForBuilding(
    std::vector<std::unique_ptr<CChange>> changes) {
  // Rate changes by sub-group, in file order.
  std::map<std::pair<std::uint16_t, std::uint16_t>, std::deque<std::size_t>> rates;
  for (std::size_t i = 0; i < changes.size(); ++i)
    if (dynamic_cast<const CModifySRate*>(changes[i].get()) != nullptr)
      rates[{changes[i]->m_Location.m_Group, changes[i]->m_Location.m_SubGroup}].push_back(i);
  std::vector<std::unique_ptr<CChange>> order;
  order.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i]) continue;  // moved up already
    const bool insertion = dynamic_cast<const CInsOrDel*>(changes[i].get()) != nullptr;
    const std::pair<std::uint16_t, std::uint16_t> subGroup{changes[i]->m_Location.m_Group,
                                                           changes[i]->m_Location.m_SubGroup};
    order.push_back(std::move(changes[i]));
    if (!insertion) continue;
    auto found = rates.find(subGroup);
    if (found == rates.end()) continue;
    std::deque<std::size_t>& pending = found->second;
    while (!pending.empty() && pending.front() < i) pending.pop_front();
    if (pending.empty()) continue;
    order.push_back(std::move(changes[pending.front()]));
    pending.pop_front();
  }
  return LinksAfterTheirSources(std::move(order));
}

std::vector<std::unique_ptr<CChange>> CChartStructure::LinksAfterTheirSources(
    std::vector<std::unique_ptr<CChange>> changes) {
  // The file keeps a series' links with its first icon, and a link's source series may stand
  // later in the sub-group (the engine processes series in an order of its own). Such a link waits
  // until the next series starts, or the end, once its source series is built whole.
  using SeriesKey = std::tuple<std::uint16_t, std::uint16_t, std::uint16_t>;
  const auto key = [](const CLocation& at) { return SeriesKey{at.m_Group, at.m_SubGroup, at.m_Series}; };
  std::set<SeriesKey> built;
  std::vector<std::unique_ptr<CChange>> waiting;
  std::vector<std::unique_ptr<CChange>> order;
  order.reserve(changes.size());
  const auto release = [&] {
    for (std::unique_ptr<CChange>& link : waiting)
      if (link && built.count(key(link->m_Location)) != 0) order.push_back(std::move(link));
    std::erase(waiting, nullptr);
  };
  for (std::unique_ptr<CChange>& change : changes) {
    if (const auto* ins = dynamic_cast<const CInsOrDel*>(change.get()); ins != nullptr && !ins->m_bDelete) {
      if (ins->m_Location.m_Index == 0) release();
      built.insert(key(ins->m_Location));
    } else if (const auto* link = dynamic_cast<const CModifyConnection*>(change.get());
               link != nullptr && !link->m_bDisconnect && built.count(key(link->m_Location)) == 0) {
      waiting.push_back(std::move(change));
      continue;
    }
    order.push_back(std::move(change));
  }
  release();
  // A link whose source never comes is left for the engine to refuse, as it stood.
  for (std::unique_ptr<CChange>& link : waiting) order.push_back(std::move(link));
  return order;
}

bool CChartStructure::Rebuild(const std::vector<std::unique_ptr<CChange>>& modifications) {
  m_bHasAnalysis = false;
  m_Analysis = CLocation();
  m_Groups.clear();
  const auto subGroupAt = [&](const CLocation& at) -> CSubGroupInfo* {
    if (at.m_Group >= m_Groups.size()) return nullptr;
    auto& subGroups = m_Groups[at.m_Group].m_SubGroups;
    return at.m_SubGroup < subGroups.size() ? &subGroups[at.m_SubGroup] : nullptr;
  };
  const auto seriesAt = [&](const CLocation& at) -> CSeriesInfo* {
    CSubGroupInfo* sg = subGroupAt(at);
    return sg != nullptr && at.m_Series < sg->m_Series.size() ? &sg->m_Series[at.m_Series]
                                                              : nullptr;
  };
  for (const std::unique_ptr<CChange>& change : modifications) {
    const CLocation& at = change->m_Location;
    if (const auto* ins = dynamic_cast<const CInsOrDel*>(change.get())) {
      if (ins->m_bDelete) return false;
      // Each insertion appends: a new group, sub-group, series or icon at the end of its list.
      if (!AppendSlot(m_Groups, at.m_Group, at.m_SubGroup == 0)) return false;
      auto& subGroups = m_Groups[at.m_Group].m_SubGroups;
      if (!AppendSlot(subGroups, at.m_SubGroup, at.m_Series == 0)) return false;
      auto& series = subGroups[at.m_SubGroup].m_Series;
      if (!AppendSlot(series, at.m_Series, at.m_Index == 0)) return false;
      auto& icons = series[at.m_Series].m_Icons;
      if (at.m_Index != icons.size()) return false;
      CIcon icon;
      icon.m_Type = ins->m_Type;
      const int inputs = NumInputs(ins->m_Type);
      icon.m_ConnectorChannels = inputs == 0 ? 1 : ins->m_Channels * inputs;
      if (ins->m_pSettings) {
        SetCurrentCompType(ins->m_Type);
        icon.m_pSettings = ins->m_pSettings->Clone();
      }
      icon.m_bHasEditor = TypeHasEditor(ins->m_Type);
      icon.m_Top = ins->m_FormTop;
      icon.m_Left = ins->m_FormLeft;
      icons.push_back(std::move(icon));
    } else if (const auto* rate = dynamic_cast<const CModifySRate*>(change.get())) {
      CSubGroupInfo* sg = subGroupAt(at);
      if (sg == nullptr) return false;
      sg->m_Rate = rate->m_NewRate;
    } else if (const auto* midi = dynamic_cast<const CModMidi*>(change.get())) {
      CSeriesInfo* s = seriesAt(at);
      if (s == nullptr || at.m_Index >= s->m_Icons.size()) return false;
      s->m_Icons[at.m_Index].m_Links.push_back(
          {midi->m_InfoIndex, midi->m_Element, midi->m_NewInfo.m_Status,
           midi->m_NewInfo.m_Controller, SliderPosition(midi->m_NewInfo.m_Min),
           SliderPosition(midi->m_NewInfo.m_Max)});
    } else if (const auto* link = dynamic_cast<const CModifyConnection*>(change.get())) {
      const CLocation& target = link->m_OtherEnd;
      CSeriesInfo* s = seriesAt(target);
      if (link->m_bDisconnect || s == nullptr || target.m_Connector > 1) return false;
      s->m_bHasSource[target.m_Connector] = true;
      s->m_Source[target.m_Connector] = at;
    } else if (const auto* analyse = dynamic_cast<const CAnalyse*>(change.get())) {
      m_bHasAnalysis = !analyse->m_NewLocation.IsNone();
      m_Analysis = analyse->m_NewLocation;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace tarvex
