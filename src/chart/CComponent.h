#pragma once
// A processing component of a chart: takes one sample frame in, produces one frame out, owns its
// settings copy and the records of the gradual changes running on it.
//
// Threads: Process, ProcessFrame, the settings operations, SetSampleRate and the gradual-record
// operations run on the thread that runs the engine (the processing thread, or the low-latency
// host's thread), never two at once for one component. GetInfoForDisplay, ClearInfoForDisplay,
// Tick and TryAgain run on the GUI thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "chart/CBaseSettingInfo.h"
#include "chart/CGradModCtrlr.h"
#include "chart/CInfoForDisplay.h"
#include "chart/CompType.h"
#include "chart/EngineState.h"
#include "chart/TTypedList.h"

namespace tarvex {

class CClockDevice;
class CSettings;
class TMainForm;

// The input frame a component reads, where it lies: the previous component's output or the
// series' input slots, rather than a copy in every component. Read-only; it reads as an array of
// floats (`m_In[0]`, or passed as `const float*`). Before the first frame it is silence.
class CInputFrame {
 public:
  static constexpr int kMaxValues = 32;
  operator const float*() const { return m_pValues; }
  void Set(const float* values) { m_pValues = values; }
  void Silence() { m_pValues = kSilence; }

 private:
  static constexpr float kSilence[kMaxValues] = {};
  const float* m_pValues = kSilence;
};

class CComponent {
 public:
  // Room for any device or driver text with the file name it concerns; a longer text ends at its
  // last whole word with "...".
  static constexpr std::size_t kErrorTextSize = 1024;
  static constexpr int kMaxValues = 32;

  CComponent(const CComponent&) = delete;
  CComponent& operator=(const CComponent&) = delete;
  // Leaves the serviced list (when on it), then deletes the running gradual records.
  virtual ~CComponent();

  // Computes m_Out from m_In for one frame. Engine thread; allocates nothing.
  virtual void Process() = 0;
  // The record the editor window shows, or null. GUI thread.
  virtual CInfoForDisplay* GetInfoForDisplay() { return nullptr; }
  // Called after the window has shown the record. GUI thread.
  virtual void ClearInfoForDisplay() {}
  // Applies every setting (after the sample rate); nothing for a component without settings.
  virtual void ApplyAllSettings() = 0;
  // Copies a change record's range (its old values when previous) into the component's own
  // descriptor of the same index and lets the component react.
  virtual void ApplySettingChange(CBaseSettingInfo* change, bool previous) = 0;
  // The direction a sound card plays (0 input, 1 output); -1 for every other component.
  virtual int CardDirection() const { return -1; }
  // Whether the low-latency host serves the component (a sound card on its driver): applying its
  // settings again has the host take its channels anew or restart, its cycles stopped meanwhile.
  // Any thread.
  virtual bool ServedByHost() const { return false; }
  // Whether the first ApplyAllSettings, which a sound card gets only once it stands in the chart,
  // is a short step the low-latency host's callback may run as the card goes in (it allocates,
  // opens and waits for nothing). Processing thread, holding m_HistoryMutex.
  virtual bool SetUpAppliesInCallback() const { return false; }
  // Whether a setting change is a short step the low-latency host's callback may apply (one that
  // opens a file or loads a plug-in is applied by the processing thread instead).
  virtual bool SettingChangeAppliesInCallback(const CBaseSettingInfo* change) const {
    (void)change;
    return true;
  }
  // Whether the frames may leave the component out while the processing thread applies a setting
  // change the callback may not apply, off the chart's lock. Processing thread, holding m_HistoryMutex.
  virtual bool SettingChangeMayBeHeldOut(const CBaseSettingInfo* change) const {
    (void)change;
    return CardDirection() < 0;
  }
  // Whether what applying (undo: undoing) a setting change opens is ready, so that the change
  // applies without waiting; asks the opener for it when not. Engine thread, never waits.
  virtual bool SettingChangeReady(const CBaseSettingInfo* change, bool undo) {
    (void)change;
    (void)undo;
    return true;
  }
  // The component's own settings, or null for a component without settings.
  virtual CSettings* GetSettings() = 0;
  // Re-derives the rate-dependent state; may write m_ErrorText when that fails.
  virtual void SetSampleRate(int rate) { (void)rate; }
  // Periodic service on the GUI thread; true when the component did something.
  virtual bool Tick(TMainForm* mainForm) {
    (void)mainForm;
    return false;
  }
  // The user asked to try a failed component again. GUI thread.
  virtual void TryAgain() {}
  // The open device that can clock this component's group (a sound card's), or null.
  virtual CClockDevice* ClockDevice() const { return nullptr; }

  // Runs one frame: takes the two input values, clears the second output, processes, then steps
  // every running gradual record (a moved record acts from the next frame). Returns m_Out.
  // Inline, as the frame walk calls it for every component and frame; the records are stepped
  // out of line, and only when there are some. Engine thread; allocates nothing.
  // The input is read where it lies and must stay there while the frame runs (as the walk's
  // outputs and input slots do).
  float* ProcessFrame(const float* input) {
    m_In.Set(input);
    m_Out[1] = 0.0f;
    Process();
    if (!m_pGradMods->Empty()) StepGradMods();
    return m_Out;
  }
  // Runs a block of frames, as ProcessFrame would one after another: frame i's two input values
  // at input[2 * i], its two carried outputs to output[2 * i] (output may be input). The walk calls
  // it only while no gradual record runs on the component and no change falls inside the block, so
  // an override loops its own kernel over the block. Engine thread; allocates nothing.
  virtual void ProcessBlock(const float* input, float* output, int frames) {
    for (int i = 0; i < frames; ++i) {
      const float* out = ProcessFrame(input + 2 * i);
      const float second = out[1];
      output[2 * i] = out[0];
      output[2 * i + 1] = second;
    }
  }
  // Whether ProcessBlock is the component's own block loop. The walk runs consecutive components
  // without one frame by frame through them all, as the frame walk does, so that their per-frame
  // recurrences overlap instead of each running the block alone. Any thread; constant.
  virtual bool HasBlockLoop() const { return false; }
  // A component held out of the frames (CEngineState) still steps its running gradual records
  // with every frame, so that its ramps land where and when they would have; what they moved
  // reaches the component only once it is taken back (ApplyHeldOutGradMods), as another thread
  // works on it meanwhile. Engine thread, with the chart held; allocates nothing.
  void StepHeldOutGradMods();
  // Applies the records that moved while the component was held out, in list order. Engine
  // thread, or a holder of the chart, before any change to the records applies.
  void ApplyHeldOutGradMods();
  // Makes the component's output its analysis point.
  void ResetChannelMap() { m_bAnalyseOutput.store(true, std::memory_order_release); }
  // The first running record of the setting index, or null.
  CBaseSettingInfo* FindGradModRecord(int settingIndex) const;
  // Takes the record over when the setting has none running; otherwise restarts the given
  // controllers inside the running record, and the record stays with the caller.
  void AddGradModRecord(CBaseSettingInfo* record, const TTypedList<CGradModCtrlr>* ctrls);
  // Takes one modification's controllers out of the setting's running record (retiring the record,
  // RetirePart, when none remain); with applyPrevious, restores the change's old values.
  void CancelGradMod(bool applyPrevious, CBaseSettingInfo* change,
                     const TTypedList<CGradModCtrlr>* ctrls);

  // Writes the error text, cut to fit (an empty text means the component works), then the failure
  // flag HasError reads. Any thread: the engine's cycle, the processing thread's steps (also on a
  // component held out of the frames), the GUI thread in a display refresh (a sound card reporting
  // its device). Off the cycle it takes the text's lock; the cycle never does.
  void SetErrorText(const char* text);
  // A copy of the error text, taken under the text's lock: a step on the processing thread may be
  // writing it meanwhile. GUI thread (holding the engine's changes, so no cycle writes it), or any
  // thread while no engine runs.
  std::string ErrorText() const;
  // Whether the last text written was a failure. Reads the flag, never the text, which the window's
  // refresh may be writing meanwhile. Any thread.
  bool HasError() const { return m_bFailed.load(std::memory_order_acquire); }

  // The sample rate of the sub-group that holds the component; null until it is inserted.
  const std::atomic<std::int32_t>* m_pRate = nullptr;
  std::unique_ptr<TTypedList<CBaseSettingInfo>> m_pGradMods;
  // True while ApplyAllSettings runs: a whole re-application, not a single change.
  bool m_bApplyingAll = false;
  // The two values of the current frame's input (see CInputFrame).
  CInputFrame m_In;
  float m_Out[kMaxValues] = {};
  // Linear gain of the level-carrying components.
  float m_Level = 0.0f;
  // A gradual controller moved a setting since the GUI last refreshed the editor window.
  // Set by the engine, cleared by the GUI.
  std::atomic<bool> m_bCtrlrChanged{false};
  // As analysis point: true shows the output values, false the input values.
  std::atomic<bool> m_bAnalyseOutput{false};
  // Needs periodic Tick on the GUI thread (file writer, plug-in).
  bool m_bNeedsTick = false;
  int m_Channels = 1;
  // The type code and the channel count the component factory made it with (0 and 1 for a
  // component made otherwise); a saved chart describes the component by them.
  CompType m_Type = 0;
  int m_InsertedChannels = 1;
  int m_InChannels = 0;
  int m_OutChannels = 0;
  // Written through SetErrorText only. Read through ErrorText() while another thread may write it;
  // the engine asks HasError instead.
  char m_ErrorText[kErrorTextSize] = {};

 protected:
  CComponent(int numInputs, int numOutputs, int channels);

 private:
  // Steps every running gradual record once and applies the ones that moved.
  void StepGradMods();
  // The records that moved while held out, by place in m_pGradMods (the last bit for the 64th
  // and any after it). Engine thread.
  std::uint64_t m_HeldOutMoved = 0;
  // Set with the error text by SetErrorText: whether it is a failure.
  std::atomic<bool> m_bFailed{false};
  // Guards m_ErrorText between the threads off the cycle: the processing thread writes it in steps
  // the window's refresh does not hold back (a change applied to the component held out of the
  // frames, or undone there), while the refresh reads or writes it. Held for a copy only. The cycle
  // never takes it: it writes the text in the changes it applies, which the edit hand-over
  // (m_EngineEdits, m_bUpdating) keeps apart from the refresh, and the processing thread writes
  // off the cycle only what no cycle touches then (held out, or with the chart or the list held).
  mutable std::mutex m_ErrorTextMutex;
};

}  // namespace tarvex
