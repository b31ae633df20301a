#pragma once
// The chart structure section of a chart file: a description of the drawn chart (components with
// their types, channels, settings, editor-window positions and MIDI slider links, each
// sub-group's rate, the connections between series and the analysis point), written from that
// description and read back as the run of modifications that rebuilds the chart through the
// engine like any edit. GUI thread (or the one thread that owns the file).

#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "chart/CLocation.h"
#include "chart/CSettings.h"
#include "chart/CompType.h"

namespace tarvex {

class CChartFileReader;
class CChartFileWriter;
class CRampedSettingsCopy;

class CChartStructure {
 public:
  // One slider of an editor window bound to a MIDI controller.
  struct CSliderLink {
    std::int32_t m_SettingIndex = 0;
    std::int32_t m_Element = 0;
    std::uint8_t m_Status = 0;      // status byte with the channel
    std::uint8_t m_Controller = 0;
    std::int32_t m_Min = 0;         // slider positions
    std::int32_t m_Max = 0;
  };
  struct CIcon {
    CompType m_Type = 0;
    // Channels of the connector in front of the icon (1 or 2).
    std::int32_t m_ConnectorChannels = 1;
    // The icon's settings copy; null writes the type's defaults (for a type with settings).
    std::unique_ptr<CSettings> m_pSettings;
    bool m_bHasEditor = false;
    // Stored editor-window position; top -1: none stored.
    std::int32_t m_Top = -1;
    std::int32_t m_Left = -1;
    std::vector<CSliderLink> m_Links;  // written only when the icon has an editor window
  };
  struct CSeriesInfo {
    std::vector<CIcon> m_Icons;
    // Per input: whether a series feeds it, and that series' location with the feeding output's
    // number as its connector word.
    bool m_bHasSource[2] = {false, false};
    CLocation m_Source[2];
  };
  struct CSubGroupInfo {
    std::int32_t m_Rate = 0;
    std::vector<CSeriesInfo> m_Series;
  };
  struct CGroupInfo {
    std::vector<CSubGroupInfo> m_SubGroups;
  };

  // Writes the section: the analysis flag and location, then one component record per icon,
  // series by series. The previous location is cleared first and after the analysis location.
  void Write(CChartFileWriter& file) const;

  // Reads the section to the end of the file and gives the modifications that rebuild it, in
  // file order: per record its insertion, MIDI assignments and (for a series' first record) the
  // connections of its inputs; each sub-group's rate change after its last record; the analysis
  // change last. Refuses (EChartFileError) a record cut off by the end of the file.
  static std::vector<std::unique_ptr<CChange>> ReadModifications(CChartFileReader& file);

  // The description that a run of structure modifications builds, where no drawn chart exists
  // (the offline renderer, checks of a reopened file). The editor windows are those of the
  // types that have one. False when the modifications do not build a chart in order (an
  // insertion, rate or connection outside what the run built so far).
  bool Rebuild(const std::vector<std::unique_ptr<CChange>>& modifications);

  // The description of a live chart: each component by the type and channels it was made with
  // and a copy of its current settings, each sub-group's rate, the series feeding each series'
  // inputs, and the analysis point (analysed: the component whose signal the displays show, or
  // null). Editor-window positions and MIDI links are the drawn chart's and are not described.
  // The caller keeps the engine off the chart meanwhile, or off every setting but those of the
  // components ramped holds copies of, which are read from the copies.
  void Describe(const CComponentChart& chart, const CComponent* analysed,
                const CRampedSettingsCopy* ramped = nullptr);

  // The structure's modifications in the order the engine builds the chart from them: each
  // sub-group's rate change moves up to just after the sub-group's first insertion, since a
  // write-file takes its rate once, when its file is created; a series' link from a series that
  // comes later in its sub-group moves down to just after that series is built.
  static std::vector<std::unique_ptr<CChange>> OrderForBuilding(
      std::vector<std::unique_ptr<CChange>> modifications);

  // Whether icons of the type have an editor window.
  static bool TypeHasEditor(CompType type);
  // An icon of the type with its default settings and the editor window its type has, behind a
  // connector of the channels given (1 for a type without inputs).
  static CIcon DefaultIcon(CompType type, std::int32_t connectorChannels = 2);

  bool m_bHasAnalysis = false;
  CLocation m_Analysis;
  std::vector<CGroupInfo> m_Groups;

 private:
  static std::vector<std::unique_ptr<CChange>> LinksAfterTheirSources(
      std::vector<std::unique_ptr<CChange>> modifications);
  void WriteComponentRecord(CChartFileWriter& file, std::size_t index, const CSeriesInfo& series,
                            const CSubGroupInfo& subGroup, const CLocation& location) const;
};

}  // namespace tarvex
