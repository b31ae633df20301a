#pragma once
// The modification that changes one setting of one component: a range of elements from old to
// new values, applied at once or ramped over the change's delay, and the target of slider merges.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CBaseSettingInfo.h"
#include "chart/CChange.h"
#include "chart/CGradModCtrlr.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CComponent;

class CModifyComp final : public CChange {
 public:
  // change: the setting change record, taken over. stepSamples other than 0 makes the change
  // gradual.
  CModifyComp(const CLocation* location, std::uint8_t kind, std::uint32_t duration,
              std::int32_t stepSamples, bool background, std::unique_ptr<CBaseSettingInfo> change);
  ~CModifyComp() override;

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return false; }
  std::uint8_t GetRecordFlags(const CChartFileStream& file) const override;
  // Forward: the component takes the new values of the range (nothing for a background change);
  // undone: the old ones. A ramp of this change still running stops first. Nothing when prepared
  // that way: it ran already, its component held out of the frames. Engine thread.
  void DoChange(bool undo) override;
  std::unique_ptr<CChange> Clone() const override;
  bool IsGradual() const override { return m_bGradual; }
  std::atomic<bool>* ReExecuteMark() override { return &m_bReExecute; }
  // A change, not gradual, of a component whose setting changes stay short (see CComponent).
  bool AppliesInCallback(bool undo) const override;
  // Asks the component whether what the new (undo: old) value opens is ready.
  bool ReadyToApply(bool undo) const override;
  bool TryClaim() override;
  void Release() override;
  void Detach(CComponentChart& chart) override;
  bool HasRampControllers() const override { return !m_pCtrlrs->Empty(); }

  // Takes this change's controllers out of the component's running record and, with
  // restorePrevious, puts the old values back. Engine thread.
  void ApplyValue(bool restorePrevious);
  // Starts the ramp over the delay on the component at the location (nothing at rate 0).
  // skipCancel: the next application keeps the controllers running. prepared: takes what
  // PrepareRamp made instead of allocating (only when RampReady). Engine thread.
  void StartGradual(bool skipCancel, bool prepared = false);
  // Makes what starting the ramp needs, so that a start in the low-latency host's callback
  // allocates nothing: the record a setting without a running ramp takes, with its controllers
  // made at the component's rate, the one controller a ramp joined to the setting's running record
  // takes, and room in the lists the start adds to. Processing thread, holding m_HistoryMutex
  // (ramps start and end only with it held) and not m_ChartMutex.
  void PrepareRamp();
  // Whether StartGradual(..., true) now allocates, throws and waits for nothing: prepared at the
  // component's rate, room in every list, and room in the borrowed CDeferredFrees for the record
  // the start may retire. Engine thread, in a step lent by the processing thread.
  bool RampReady() const;
  // Frees what the start did not take. Processing thread, holding m_HistoryMutex, once the step
  // it prepared for ran or was withdrawn.
  void DropPreparedRamp();
  // Whether applying, undoing or dropping the ramp (ApplyValue(true)) allocates nothing: the
  // component is there, its setting applies in the callback, and the borrowed CDeferredFrees has
  // room for the record it may retire. Engine thread, in a lent step.
  bool EndsRampInCallback() const;
  // A slider merge: the first element of the range takes the newer change's value and the change
  // is marked to be applied again; index is its place in the modification list. Waits, calling
  // pump, while the engine applies this change. GUI thread, holding m_HistoryMutex.
  void MergeFrom(const CModifyComp& newer, std::int32_t index, void (*pump)() = nullptr);
  // Same component (location words but the connector) and same setting and range.
  bool SameSetting(const CModifyComp& other) const;

  // Hand-over with the engine: 0 free, kBusy while the GUI merges, kExecuting while the engine
  // applies. Claimed by compare-exchange, so the two sides never pass at once.
  static constexpr std::uint8_t kBusy = 1;
  static constexpr std::uint8_t kExecuting = 2;
  std::atomic<std::uint8_t> m_HandOver{0};
  // The next application leaves the controllers in the running record. Engine thread.
  bool m_bSkipCancel = false;
  // The replay has reached this change, and its ramp starts once the engine has applied the
  // changes before it in the same cycle, one of which may make the component or give it its
  // rate. Engine thread.
  bool m_bStartPending = false;
  // The controllers this change made; owned.
  std::unique_ptr<TTypedList<CGradModCtrlr>> m_pCtrlrs;
  std::atomic<bool> m_bReExecute{false};
  bool m_bGradual;
  bool m_bBackground;
  // Ramp started and the change not applied since; read by the GUI.
  std::atomic<bool> m_bRamping{false};
  std::int32_t m_StepSamples;
  std::unique_ptr<CBaseSettingInfo> m_pChange;

 private:
  // The running record (with the prepared single controller) or the prepared record, with its
  // controllers in m_pCtrlrs; null when no controller is made.
  CBaseSettingInfo* TakePreparedRecord(CComponent& component, CBaseSettingInfo* running);

  // What PrepareRamp made (the engine takes it in a lent step, the processing thread frees the
  // rest): a copy of the change record with the ramp's controllers, a copy holding the first
  // element alone with its one controller, the rate they were made at, and larger storage for
  // the running record's controller list and the component's record list (TTypedList::TakeRoom).
  bool m_bRampPrepared = false;
  std::unique_ptr<CBaseSettingInfo> m_pRampRecord;
  std::unique_ptr<CBaseSettingInfo> m_pRampSingle;
  std::int32_t m_RampRate = 0;
  std::vector<CGradModCtrlr*> m_RunningRoom;
  std::vector<CBaseSettingInfo*> m_RecordRoom;
};

}  // namespace tarvex
