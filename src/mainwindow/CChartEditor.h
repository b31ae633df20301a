#pragma once
// The chart editor's rules: which component may be dropped on which connector, which series ends
// may be linked, what a disconnection splits off and which icons may be deleted, each turned into
// the recorded modifications that the engine then applies and the drawn chart reflects. It reads
// the drawn chart only and changes nothing in place. GUI thread only.

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "chart/CChange.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "mainwindow/CImageChart.h"
#include "mainwindow/CRateRules.h"
#include "widgets/CEditorHost.h"

namespace tarvex {

// false for the sinks (sound-card output, write file).
bool IsNotSinkType(CompType type);

class CChartEditor {
 public:
  // Records one modification (ownership passes); false when the history refused it.
  using Recorder = std::function<bool(std::unique_ptr<CChange>)>;
  // A MIDI controller assignment of one slider of an editor window.
  struct CMidiAssignment {
    CMidiControlInfo m_Control;
    std::int32_t m_InfoIndex;
    std::int32_t m_Element;
  };
  // Flags of the modification that removes a slider's assignment.
  static constexpr std::uint8_t kMidiRemoveFlags = 0x38;

  CChartEditor(CImageChart& chart, CRateRules& rates) : m_Chart(chart), m_Rates(rates) {}

  // An editor window's rate check, kept until the main timer answers it (one at a time: a new
  // request replaces one still waiting, whose window no longer waits).
  void AskRateCheck(QWidget* form, CRateCheckRequest* request);
  bool RateCheckPending() const;
  // The main timer's side of the rate check: checks the rate, records the filter resets that go
  // with an accepted one (continued: the window records the rate next) and answers. A nested
  // call, from a message box of the check, does nothing.
  void ServeRateCheck();
  // A drop of a sound-card input (output) while an output (input) card already uses JACK asks
  // the new card's window, made by the reflection of the drop on a later tick, to move its card
  // to JACK within the drop's edit: true once for the direction asked, which clears both.
  bool TakeJackRequest(bool input);

  // --- dropping a component ---
  bool CanDropOnConnector(const TBetterBevel* connector, CompType type) const;
  // The place a drop on the connector (null: on empty panel) inserts at, and the channels per
  // connector of the new component.
  void DropPlace(const TBetterBevel* connector, CompType type, CLocation& loc, int& channels) const;
  // Records the insertion with its rate and analysis-point modifications as one edit; false when
  // nothing was recorded (a refused rate, a cancelled question).
  bool InsertComponent(CompType type, const CLocation& loc, int channels);

  // --- connecting ---
  // Whether a drag from the free end source may link to channel targetChannel of target.
  bool CanConnect(const TBetterBevel* source, const TBetterBevel* target, int targetChannel) const;
  // Records the link of source's channel sourceChannel to target's targetChannel (already checked).
  bool Connect(const TBetterBevel* source, int sourceChannel, const TBetterBevel* target, int targetChannel);

  // --- disconnecting and deleting ---
  // where: a connector location whose fifth word names the slot, or (deleting) an end of a
  // one-icon series (index 0 input, 1 output).
  bool Disconnect(const CLocation& where, bool deleting);
  bool CanDelete(const TImage* icon) const;
  // end with index and slot set for k (0, 1 input slots; 2, 3 output slots) when that slot is
  // linked, else null.
  CLocation* ConnectedEnd(CLocation* end, int k) const;
  // The popup menu's Delete: a lone icon linked to others loses its links one per reflected
  // disconnection first (ContinueDeletion), then the component. The linked end icon of a longer
  // series whose removal leaves its series linked by one channel goes the same way, and the link
  // is then made again: a one-channel link joins its two series into one, and the history must
  // never hold two series so linked, since its inverses (a link made again by Undo, a chart
  // rebuilt from its file) always join them.
  void Delete(TImage* icon);
  // After a change of the deletion in progress was reflected: disconnects the pending icon's next
  // linked end, or, when none is left, makes it the pending deletion; once the deletion itself
  // was reflected, makes the link again where one is due.
  void ContinueDeletion();
  // Records the deletion of the icon's component (its links are gone).
  bool DeleteComponent(TImage* icon);
  // Forgets the deletion in progress and the pending deletion (the chart was closed).
  void Reset();
  TImage* PendingIcon() const { return m_pPendingIcon; }
  // Whether a deletion waits for a reflection before its next step.
  bool DeletionInProgress() const { return m_pPendingIcon || m_bRelinkDue; }
  QPointer<TImage> m_pPendingDeletion;

  // What the editor reads from elsewhere: the analysed connector, an editor window's MIDI
  // assignments and its driver, and storing the windows' positions.
  std::function<TBetterBevel*()> m_AnalysedConnector;
  std::function<std::vector<CMidiAssignment>(const TImage* icon)> m_MidiAssignments;
  std::function<void()> m_StoreFormPositions;
  Recorder m_Recorder;

  // The series holding the icon and the location of a series' connector.
  CImageSeries* SeriesAt(const CLocation& loc) const { return m_Chart.GetSeries(&loc); }
  // Records the changes in order, all but the last continued; the last too when lastContinued.
  bool Record(CEditChanges& changes, bool lastContinued);

 private:
  int SeriesIndex(const CImageSubGroup& subGroup, const CImageSeries* series) const;
  bool AsioUsedBy(CompType type) const;
  // Whether the part after a cut inside the series stays linked to the part before it.
  bool CutHalvesStayJoined(const CImageSeries& series) const;

  // Whether deleting the icon at loc leaves its series linked by one channel; if so, notes the
  // link to make again and sets end to the connector location whose link goes first.
  bool PlanRelink(const CLocation& loc, CLocation& end);
  void ForgetRelink();
  // Makes the link noted by PlanRelink, from the end of the series of m_pRelinkOut to the
  // connector in front of m_pRelinkIn.
  void Relink();

  CImageChart& m_Chart;
  CRateRules& m_Rates;
  QPointer<TImage> m_pPendingIcon;
  int m_NextEnd = 0;
  QPointer<TImage> m_pRelinkOut;
  QPointer<TImage> m_pRelinkIn;
  int m_RelinkOutSlot = 0;
  int m_RelinkInSlot = 0;
  // The deletion was recorded; the link follows once it is drawn.
  bool m_bRelinkDue = false;
  bool m_bCheckingRate = false;
  QPointer<QWidget> m_pRateCheckForm;
  CRateCheckRequest* m_pRateCheck = nullptr;  // the window's own; valid while m_pRateCheckForm lives
  bool m_bJackInputPending = false;
  bool m_bJackOutputPending = false;
};

}  // namespace tarvex
