#pragma once
// The modification that connects an output of one series to an input of another, linking or
// merging the series and joining their sub-groups and groups, or removes such a connection,
// splitting them apart again. Both directions are exact inverses, series order included.

#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CComponentChart.h"

namespace tarvex {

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

  bool m_bDisconnect;
  // Series of the downstream part standing before the upstream series in the joined list.
  std::int32_t m_SeriesOffset;
  // For each downstream series, its position in the joined series list; null for none.
  std::unique_ptr<std::vector<std::int32_t>> m_pSeriesOrder;
  CLocation m_OtherEnd;

 private:
  void Connect(CComponentChart& chart);
  void Disconnect(CComponentChart& chart);
};

// The connection operations on a component chart. Engine thread.
namespace connection {
// Connects output slot a.m_Connector of the series at a to input slot b.m_Connector of the series
// at b, joining sub-groups and groups.
void ConnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                   const std::vector<std::int32_t>* order);
// Removes that connection, splitting a merged series; returns the downstream series.
CComponentSeries* DisconnectSeries(CComponentChart& chart, const CLocation& a, const CLocation& b,
                                   std::int32_t offset);
// Every series linked to start, directly or through others, in either direction.
std::vector<CComponentSeries*> CollectConnectedSeries(CComponentSeries* start, bool upstream);
}  // namespace connection

}  // namespace tarvex
