#pragma once
// Makes in the drawn chart each modification the engine has executed (or undone): icons,
// connectors, series, sub-groups and groups appear, merge, split and vanish; settings copies,
// rates and the analysed connector follow. A modification that does not fit the drawn chart
// (the engine refused it too) is passed over. Structural steps only mark the layout as due; the
// main timer lays the chart out once after all of a tick's reflections. GUI thread only.

#include <functional>

#include "chart/CChange.h"
#include "mainwindow/CImageChart.h"

namespace tarvex {

class CAnalyse;
class CInsOrDel;
class CModMidi;
class CModifyComp;
class CModifyConnection;
class CModifySRate;
class TChartConnector;
class CChartView;

class CChartReflector {
 public:
  explicit CChartReflector(CChartView& form) : m_Form(form) {}

  // Dispatch by the change's class; any other class does nothing.
  void ReflectChange(CChange* change, bool undo);
  // Whether a structural change waits for the layout; cleared by the caller after laying out.
  bool m_bLayoutDue = false;

  // A connector on the drawing panel with an owned copy of loc: channels -1 makes a vertical
  // connector, 0 a disabled one of the default height.
  TChartConnector* CreateConnectorBevel(const CLocation& loc, int channels);
  // The series' output channels from its last icon; the trailing connector's height and
  // enabled state follow.
  void SetSeriesChannels(CImageSeries* series);

  // An editor window that was moved away from the place it was put at beside its icon leaves its
  // place with the icon, where the platform reports positions; a window still beside its icon
  // stays unremembered (it follows the icon, and a saved chart keeps no place for it), and a
  // remembered place is never overwritten.
  static void StoreFormPosition(CImageInfo* info);
  void StoreFormPositions();
  static bool PlatformReportsPositions();

  // Hooks for the rate rules and the editor windows, installed by their owners (may be empty):
  // the supported rates of a sub-group are to be recomputed; an icon was made (its editor window
  // may be made and bound); a setting change reached an icon's settings copy; the rate of the
  // sub-group the icon lies in (now) changed; a MIDI assignment is to be applied (new: the record
  // to apply).
  std::function<void(CImageSubGroup* subGroup)> ComputeSupportedRates;
  // The sub-group's supported rates were recomputed: the rate pages of its windows refill.
  std::function<void(CImageSubGroup* subGroup)> SupportedRatesChanged;
  // A rate change was reflected that the icon's window caused (its rate page shows).
  std::function<void(TImage* icon)> RateChangeCaused;
  // After the layout that follows an insertion, deletion or link: windows without a remembered
  // place are placed beside their icons.
  std::function<void()> PlaceForms;
  bool m_bPlaceFormsDue = false;
  // The drawn chart shows what the engine has applied (short of the target, perhaps, for the
  // length of a timed replay or a paused run): the windows made meanwhile paint, still disabled.
  std::function<void()> ReleaseHeldForms;
  // The editor windows PlaceForms made since the caller last cleared these, and the time their
  // making and showing took (the tick's budget counts them apart from the layout).
  int m_FormsMade = 0;
  qint64 m_FormsMadeNs = 0;
  std::function<void(TImage* icon)> IconCreated;
  std::function<void(TImage* icon, const CModifyComp& change, bool undo)> SettingChanged;
  std::function<void(CImageSubGroup* subGroup, TImage* icon)> RateChanged;
  std::function<void(TImage* icon, const CModMidi& change, bool undo)> ApplyMidi;

 private:
  void Insert(const CInsOrDel& change);
  void Remove(const CInsOrDel& change);
  void ReflectConnection(const CModifyConnection& change, bool undo);
  void ReflectSettingChange(const CModifyComp& change, bool undo);
  void ReflectRateChange(const CModifySRate& change, bool undo);
  void ReflectAnalyse(const CAnalyse& change, bool undo);
  void ReflectMidiChange(const CModMidi& change, bool undo);
  // Sub-group lists of rate-bound and filter icons for an icon.
  static bool IsRateBound(const TImage* icon);
  // Every connector of the chart gets the location it stands at.
  void Relabel();
  void Recompute(CImageSubGroup* subGroup) {
    if (subGroup == nullptr) return;
    if (ComputeSupportedRates) ComputeSupportedRates(subGroup);
    if (SupportedRatesChanged) SupportedRatesChanged(subGroup);
  }

  CChartView& m_Form;
};

}  // namespace tarvex
