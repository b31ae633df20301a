#pragma once
// The modification that puts one component into the chart, creating the group, sub-group and
// series it needs, or takes one out, removing every level it leaves empty.

#include <cstdint>
#include <memory>
#include <optional>

#include "chart/CChange.h"
#include "chart/CComponent.h"
#include "chart/CSettings.h"
#include "chart/CSpareParts.h"
#include "chart/CompType.h"

namespace tarvex {

class CDeferredFrees;

class CInsOrDel final : public CChange {
 public:
  // settings: taken over (null for the types without settings); every insertion makes the
  // component from a clone of it.
  CInsOrDel(CompType type, std::unique_ptr<CSettings> settings, CLocation location, bool deletes,
            std::uint8_t kind, std::int32_t channels, bool newSeries, std::uint32_t duration,
            std::int32_t formTop = -1, std::int32_t formLeft = -1);

  // A component made for it and never placed leaves the failed list (FreeUnplacedComponent).
  // GUI thread, outside its hold of the engine's changes.
  ~CInsOrDel() override;

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return m_bDelete; }
  std::uint8_t GetRecordFlags(const CChartFileStream& file) const override;
  // Inserts when undo equals m_bDelete, deletes otherwise. A location or type that does not fit
  // the chart is refused (EChangeError) with the chart untouched. Engine thread.
  void DoChange(bool undo) override;
  std::unique_ptr<CChange> Clone() const override;
  // An insertion makes its component, which may open files or load a plug-in.
  bool NeedsPreparing(bool undo) const override { return undo == m_bDelete && !m_pPrepared; }
  // An insertion waits for the files its settings name.
  bool ReadyToApply(bool undo) const override {
    return undo != m_bDelete || !m_pSettings || m_pSettings->FilesReady();
  }
  // The processing thread hands over the component it made, outside the lock, from a copy of
  // this change's type, settings and channels, with the rate its settings were applied at (none
  // when not applied); the next insertion takes it instead of making one, and applies its settings
  // again only when its sub-group's rate differs. Processing thread, holding m_HistoryMutex.
  void SetPrepared(std::unique_ptr<CComponent> component, std::optional<std::int32_t> appliedAtRate) {
    m_pPrepared = std::move(component);
    m_PreparedRate = appliedAtRate;
  }

  // Makes applying the change (undone when undo) a step that allocates nothing and is not
  // refused: an insertion's component made and its settings applied at the rate of the sub-group
  // it goes into, the group, sub-group and series it starts made, and room reserved in every list
  // the step adds to (a list of the chart gets larger storage that the step swaps in). Parts
  // taken out go to the scope given, which gets room for them. False when
  // the change cannot be so prepared (it would be refused, its component is not made yet, or its
  // settings, applied only in place, are more than a short step: see
  // CComponent::SetUpAppliesInCallback). Processing thread, holding m_HistoryMutex, in the engine's
  // editing scope while the GUI holds none of the engine's lists.
  bool PrepareAllocationFree(bool undo, CDeferredFrees& frees);

  bool m_bDelete;
  // The component is alone in its series: re-inserting it makes a new group, sub-group and
  // series at the location.
  bool m_bNewSeries;
  std::int32_t m_FormTop;
  std::int32_t m_FormLeft;
  std::int32_t m_Channels;
  CompType m_Type;
  std::unique_ptr<CSettings> m_pSettings;

 private:
  std::unique_ptr<CComponent> m_pPrepared;
  std::optional<std::int32_t> m_PreparedRate;
  // Made by PrepareAllocationFree for an insertion: the levels it starts and room in the lists it
  // adds to.
  CSpareParts m_Spare;

  // Why the insertion or the deletion does not fit the chart as it stands, or null.
  const char* InsertMisfit() const;
  const char* DeleteMisfit() const;
  void Insert();
  void Delete();
};

}  // namespace tarvex
