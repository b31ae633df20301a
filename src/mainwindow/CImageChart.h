#pragma once
// The drawn chart: the main window's picture of the component chart, with the same four levels
// addressed by the same locations. Its items are icons (one TImage per component, with its
// CImageInfo); connectors (TBetterBevel, each with an owned CLocation in its Tag) stand in front
// of every icon and after the last one of each series. GUI thread only.

#include <QLabel>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chart/CChart.h"
#include "chart/CChartStructure.h"
#include "chart/CRates.h"
#include "chart/CSettings.h"
#include "widgets/TBevelWithCanvas.h"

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
  // A double click (the editor window's show/hide) and the context menu request, with the
  // position in the icon.
  std::function<void(TImage* icon)> OnDoubleClick;
  std::function<void(TImage* icon, QPoint at)> OnContextMenu;
  // A left click: pressed and released on the icon.
  std::function<void(TImage* icon)> OnClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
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
  // The component's editor window; null for types without one, until it is first shown and after
  // the user closed it.
  QPointer<QWidget> m_pForm;
  TBetterBevel* m_pConnector = nullptr;
  // The window's remembered place (-1: none; it stands beside the icon and follows it).
  std::int32_t m_EditorTop = -1;
  std::int32_t m_EditorLeft = -1;
  // The controller links of an icon without a window (closed by "Show/hide dialog", or not made
  // yet), for the icon's next window (and a chart saved meanwhile).
  std::vector<CChartStructure::CSliderLink> m_KeptLinks;
};

// A connector's location (its owned Tag), or null.
inline CLocation* ConnectorLocation(const TBetterBevel* bevel) {
  return bevel != nullptr ? reinterpret_cast<CLocation*>(bevel->Tag) : nullptr;
}
// Deletes a connector with its location.
void DeleteConnector(TBetterBevel* bevel);

// Connector heights: two channels = palette icon height + 4, one channel = half of it + 4.
// The chart icons' size, and the connector heights that follow from it.
inline constexpr int kChartIconSize = 23;
inline constexpr int TwoChannelConnectorHeight = kChartIconSize + 4;
inline constexpr int OneChannelConnectorHeight = kChartIconSize / 2 + 4;
// A connector of one or two channels takes its height; any other count leaves it alone.
void SetConnectorHeight(int channels, TBetterBevel* bevel);
// A click on a chart icon: its editor window, when it exists and is visible, takes the focus.
void RaiseIconForm(TImage* icon);
// A connector's channel count, from its height; a vertical connector carries one.
int ConnectorChannels(const TBetterBevel* bevel);

// The grid the drawn chart is placed on: small or large icons.
struct CChartGrid {
  int m_ConnectorOffset;  // connector top relative to its icon's top
  int m_ColumnPitch;
  int m_RowPitch;
  int m_IconSize;  // full connector width
};
inline constexpr CChartGrid kSmallGrid{-2, 60, 45, 37};
inline constexpr CChartGrid kLargeGrid{1, 80, 60, 50};

class CImageSeries : public CSeries<TImage, CImageSeries> {
 public:
  CImageSeries() = default;
  // Deletes the trailing and vertical connectors, then the icons.
  ~CImageSeries();

  // The grid of every drawn chart, kept with the application. GUI thread.
  static void SetGridSize(bool large);
  static const CChartGrid& Grid();

  // source[slot] when upstream, else target[slot]; null for a slot other than 0 or 1.
  CImageSeries* Neighbour(int slot, bool upstream) const;
  // The slot of the neighbour reached through slot other than the one that reaches back here.
  int OtherSlot(int slot, bool viaTarget) const;
  // Links output outSlot of a to input inSlot of b, or, when force or when a's other output
  // already feeds b slot to slot, absorbs b into a; true when b was absorbed (b is then to be
  // removed from its sub-group and deleted by the caller).
  static bool Link(CImageSeries* a, CImageSeries* b, int outSlot, int inSlot, bool force);
  // Appends b's icons, takes its links and its connectors (deleting this series' own).
  void Absorb(CImageSeries* b);
  // Takes from's targets (their sources re-pointed here), target slots and output channels.
  void TakeLinks(CImageSeries* from);
  // Deletes the trailing and vertical connectors and takes from's (from keeps none).
  void TakeConnectors(CImageSeries* from);
  // Moves the icons from index on into a new series that takes this series' links and
  // connectors; with two channels this series stays linked to it on the slot other than slot.
  CImageSeries* SplitOff(int index, int slot, int channels);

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
  // The channels the icon takes in, as its component counts them: 0 for no icon and for a type
  // without inputs (its connector is drawn disabled at no channel height); 2 when the connector in
  // front of the icon has the two-channel height; else 1.
  int GetItemChannels(const TImage* icon) const override;
  // The channels the icon gives out over all its outputs, as a series ending in it counts them.
  int GetOutChannels(const TImage* icon) const;
  // Whether a link from a series end giving outChannels into the series that starts with firstIn
  // joins the two into one series, as the engine's link does: one channel on both sides.
  bool OneChannelJoins(int outChannels, const TImage* firstIn) const {
    return outChannels == 1 && GetItemChannels(firstIn) == 1;
  }

  TImage* GetImage(const CLocation* loc) const { return GetItem(loc); }

  // Deletes every icon's CImageInfo (closing the editor windows), then every level.
  void Clear();

  // Joins the series at out (its output slot in the connector word) to the series at in (input
  // slot), linking or merging them, and joins their sub-groups and groups; order places the
  // joined sub-group's series. Sets the two merged flags. The caller has checked both ends.
  void MergeSubGroups(const CLocation& out, const CLocation& in, const std::vector<std::int32_t>* order);
  // The structural inverse: cuts the link at out (as the joined chart addresses it with moved
  // series before it), splitting a merged series, and moves the downstream part to in's
  // sub-group and group when they differ. Returns the downstream series; split tells whether it
  // was split off a merged series. Null when the ends do not fit the chart (nothing changed).
  // upstream: the series the link was cut from.
  CImageSeries* SplitAt(const CLocation& out, const CLocation& in, std::int32_t moved, bool& split,
                        CImageSeries*& upstream);
  // Every series linked to start (downstream or upstream, with sideways steps), in walk order.
  // startLooksBack false: no sideways step from start itself (the series' own sources feed a part
  // of it that is not walked, as the part before a cut inside the series).
  std::vector<CImageSeries*> CollectConnectedSeries(CImageSeries* start, bool upstream, bool sideways,
                                                    bool startLooksBack = true);

  // The series at which the outermost connected-series walk began; null outside a walk.
  CImageSeries* m_pWalkStart = nullptr;
  bool m_bSeriesMerged = false;
  bool m_bSubGroupsMerged = false;
};

}  // namespace tarvex
