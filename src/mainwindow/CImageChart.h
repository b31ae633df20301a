#pragma once
// The drawn chart: the main window's picture of the component chart, with the same four levels
// addressed by the same locations. Its items are icons (one TImage per component, with its
// CImageInfo); connectors (TBetterBevel, each with an owned CLocation in its Tag) stand in front
// of every icon and after the last one of each series. GUI thread only.

#include <QLabel>
#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>

#include "chart/CChart.h"
#include "chart/CRates.h"
#include "chart/CSettings.h"
#include "componentwindows/TBevelWithCanvas.h"

namespace tarvex {

class CImageSeries;
class CImageSubGroup;
class CImageGroup;
class CImageInfo;

// One icon of the palette or of the drawn chart; its Tag is its CImageInfo.
class TImage : public QLabel {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr) : QLabel(parent) {}
  // Deletes the CImageInfo it still carries.
  ~TImage() override;
  CImageInfo* Tag = nullptr;
};

// What an icon carries: its type, its settings copy, its editor window and its connector.
class CImageInfo {
 public:
  explicit CImageInfo(std::uint8_t type) : m_Type(type) {}
  CImageInfo(const CImageInfo&) = delete;
  CImageInfo& operator=(const CImageInfo&) = delete;
  // Closes and frees the editor window, then the settings copy and the connector with its location.
  ~CImageInfo();

  std::uint8_t m_Type;
  std::unique_ptr<CSettings> m_pSettings;
  // The component's editor window; null for types without one and after the user closed it.
  QPointer<QWidget> m_pForm;
  TBetterBevel* m_pConnector = nullptr;
  std::int32_t m_EditorTop = -1;
  std::int32_t m_EditorLeft = -1;
};

// A connector's location (its owned Tag), or null.
inline CLocation* ConnectorLocation(const TBetterBevel* bevel) {
  return bevel != nullptr ? reinterpret_cast<CLocation*>(bevel->Tag) : nullptr;
}
// Deletes a connector with its location.
void DeleteConnector(TBetterBevel* bevel);

// Connector heights: two channels = palette icon height + 4, one channel = half of it + 4.
inline int TwoChannelConnectorHeight = 27;
inline int OneChannelConnectorHeight = 15;

class CImageSeries : public CSeries<TImage, CImageSeries> {
 public:
  CImageSeries() = default;
  // Deletes the trailing and vertical connectors, then the icons.
  ~CImageSeries();

  std::int32_t m_LinkX[2] = {0, 0};
  std::int32_t m_LinkXCandidate = 0;
  std::int32_t m_CandidateIndex = 0;
  std::int32_t m_CandidateBase = 0;
  std::int32_t m_Column = 0;
  std::int32_t m_Row = 0;
  TBetterBevel* m_pTrailingConnector = nullptr;
  TBetterBevel* m_pVerticalConnectors[2] = {nullptr, nullptr};
};

class CImageSubGroup : public CSubGroup<CImageSeries, TImage> {
 public:
  CImageSubGroup();

  // Appends this sub-group's filter and rate-bound icons to the target's lists.
  void CopyIconLists(CImageSubGroup& target) const;

  // The rates every rate-bound series end supports, in candidate order, then zeros.
  std::array<std::uint32_t, CRates::kCount> m_SupportedRates{};
  std::array<std::uint32_t, CRates::kCount> m_CandidateRates{};
  TTypedList<TImage> m_FilterIcons{false};
  TTypedList<TImage> m_RateBoundIcons{false};
};

class CImageGroup : public CGroup<CImageSubGroup> {};

class CImageChart : public CChart<CImageGroup, CImageSubGroup, CImageSeries, TImage> {
 public:
  // 0 for no icon; 2 when the connector in front of the icon has the two-channel height; else 1.
  int GetItemChannels(const TImage* icon) const override;

  TImage* GetImage(const CLocation* loc) const { return GetItem(loc); }

  // Deletes every icon's CImageInfo (closing the editor windows), then every level.
  void Clear();

  // The series at which the outermost connected-series walk began; null outside a walk.
  CImageSeries* m_pWalkStart = nullptr;
  bool m_bSeriesMerged = false;
  bool m_bSubGroupsMerged = false;
};

}  // namespace tarvex
