#pragma once
// The modification that connects an output of one series to an input of another, linking or
// merging the series and joining their sub-groups and groups, or removes such a connection,
// splitting them apart again. Both directions are exact inverses, series order included.

#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CComponentChart.h"
#include "chart/CSpareParts.h"

namespace tarvex {

class CDeferredFrees;

// What a connect or disconnect adds to the chart, made beforehand so that applying it allocates
// nothing: the spare parts, and room for collecting the series that move. The thread that
// applies the change.
struct CConnectionRoom : CSpareParts {
  // The collected series, then a pending list for each depth of the collection's recursion.
  std::vector<std::vector<CComponentSeries*>> m_Collect;
};

class CModifyConnection final : public CChange {
 public:
  // location: the upstream end (series, its component count, output slot); other: the
  // downstream end (series, 0, input slot); both as they stand without the connection. order:
  // copied when given.
  CModifyConnection(const CLocation* location, const CLocation* other, bool disconnect,
                    const std::vector<std::int32_t>* order, std::int32_t offset, std::uint8_t kind,
                    std::uint32_t duration);

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return m_bDisconnect; }
  std::uint8_t GetRecordFlags(const CChartFileStream& file) const override;
  // Connects when undo equals m_bDisconnect, disconnects otherwise. Ends that do not fit the
  // chart are refused (EChangeError) before anything changes. Engine thread.
  void DoChange(bool undo) override;
  std::unique_ptr<CChange> Clone() const override;
  // Makes applying the change (undone when undo) a step that allocates nothing and is not
  // refused: the group, sub-group and series it starts made, room reserved in every list it adds
  // to, and room in frees for what it takes out. False, with nothing made, when the chart does not
  // fit the change (applying it then refuses it). Processing thread, holding m_HistoryMutex, in
  // the engine's editing scope.
  bool PrepareAllocationFree(bool undo, CDeferredFrees& frees);

  bool m_bDisconnect;
  // Series of the downstream part standing before the upstream series in the joined list.
  std::int32_t m_SeriesOffset;
  // For each downstream series, its position in the joined series list; null for none.
  std::unique_ptr<std::vector<std::int32_t>> m_pSeriesOrder;
  CLocation m_OtherEnd;

 private:
  CConnectionRoom m_Room;

  // Why connecting or disconnecting does not fit the chart as it stands and at which end, or
  // nothing (null what).
  struct Misfit {
    const char* what = nullptr;
    const CLocation* at = nullptr;
  };
  Misfit ConnectMisfit(const CComponentChart& chart) const;
  Misfit DisconnectMisfit(const CComponentChart& chart) const;
  void Connect(CComponentChart& chart);
  void Disconnect(CComponentChart& chart);
};

// The connection operations on a component chart. Engine thread.
namespace connection {
// Connects output slot a.m_Connector of the series at a to input slot b.m_Connector of the series
// at b, joining sub-groups and groups. What it takes out is retired (RetirePart); room: what it
// adds, made beforehand, or null.
void ConnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                   const std::vector<std::int32_t>* order, CConnectionRoom* room = nullptr);
// Removes that connection, splitting a merged series; returns the downstream series.
CComponentSeries* DisconnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                                   std::int32_t offset, CConnectionRoom* room = nullptr);
// Every series linked to start, directly or through others, in either direction.
std::vector<CComponentSeries*> CollectConnectedSeries(CComponentSeries* start, bool upstream);
}  // namespace connection

}  // namespace tarvex
