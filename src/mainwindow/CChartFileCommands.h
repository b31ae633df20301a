#pragma once
// The main window's chart-file commands: open (from the dialog, the recent files, the command
// line or the recovery file), save, save as and close, the question whether to save, and the
// load that waits for the engine and the drawn chart to rebuild the file's chart before its
// history takes the place of the rebuilding changes. GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/CChange.h"

namespace tarvex {

class CChartStructure;
class CRecoveryFile;
class TMainForm;
struct CDrawnChartState;

class CChartFileCommands {
 public:
  CChartFileCommands(TMainForm& form, CDrawnChartState& state);
  ~CChartFileCommands();

  // Opens a chart file; a missing or unreadable file returns false without a message, a refused
  // one after the reader's message. On success the path joins the recent files (unless
  // noRecent), the caption names the file, and the engine builds the saved chart; the timer
  // installs the file's history once the engine and the drawn chart have followed. When it
  // fails, reason (if given) says why in a line.
  bool OpenChartFile(const std::string& path, bool noRecent, std::string* reason = nullptr);
  // Opens the chart named on the command line, a relative name from the current folder; one line
  // on standard error names the chart and the reason when it cannot be opened.
  void OpenCommandLineChart(const std::string& name);
  // Offers the recovery file left by a workbench that did not close; true when it was opened.
  bool OfferRecovery();
  // Keeps the recovery file up to date on a timer tick; removes it when the window closes.
  void UpdateRecovery();
  // A recovery write is still to come (the timer must not go still before it).
  bool RecoveryPending() const;
  void RemoveRecovery();
  // This workbench's recovery file, once start-up has set it up.
  const CRecoveryFile* Recovery() const { return m_pRecovery.get(); }
  // Asks whether to save a changed chart (not the tutorial chart): 6 saved, 7 discarded, 2 keep
  // it open (also when the save failed or its dialog was cancelled); 7 without a question when
  // there is nothing to save.
  int AskSaveChart();
  // Only Back and Forward steps since the last save or opening, ending at the saved position, and
  // no comment, delay or loop given since.
  bool AtSavedChart() const;
  // Nothing the chart file would hold has changed since the last save or opening (or, for a chart
  // never saved, since it was started); a chart still loading is as it was opened, unless it came
  // from the recovery file.
  bool NothingToSave() const;

  // The File menu's chart commands.
  void Open1Click();
  void Save1Click();
  void Saveas1Click();
  void Close1Click();
  // Closes the chart, first asking to save unless noQuestion: 6 saved, 7 not saved, 2 kept open
  // (cancelled, the save failed, or the engine did not let go of the chart in time).
  int CloseChart(bool noQuestion);
  // Saves the chart, through the save dialog when it has no file yet or asNew; true only when
  // the file was written (false: cancelled, refused or failed, each failure with its message).
  bool SaveChart(bool asNew);
  // The save dialog's check of the chosen name; false (after its message) keeps the dialog open.
  bool ChartSaveDialogCanClose(const std::string& path);
  // Writes the chart and its history to path (while a load is pending, the file it came from as it
  // was read); quiet: a failure shows no message (the recovery file). failure (if given) says why
  // it failed.
  bool WriteChartFile(const std::string& path, bool quiet = false, std::string* failure = nullptr);
  // Whether the engine has been in one plug-in's process call long enough to count as hung: it
  // may then never come to rest nor reach the target, yet the chart it holds (the drawn one) can
  // be saved. GUI thread.
  static bool EngineHangsInPlugIn();

  // A chart load whose structure the engine and the drawn chart have both reached.
  bool IsLoadReplayDone() const;
  // Puts the loaded history in place of the changes that rebuilt the chart.
  void FinishChartLoad();
  // The message of a load that came out short, once; empty when there is none.
  std::string TakeLoadShortText() { return std::exchange(m_LoadShortText, {}); }

  const std::string& ChartPath() const { return m_ChartPath; }
  bool TutorialChart() const { return m_bTutorialChart; }
  bool Recovered() const { return m_bRecovered; }
  bool LoadPending() const { return m_LoadChangeCount != 0; }
  // A chart file is being read: the drawn chart is not laid out meanwhile.
  bool Loading() const { return m_bLoading; }
  // The chart's own comment record, saved in the file's header.
  CMemoTextInfo& ChartComment() { return m_ChartComment; }
  const CMemoTextInfo& ChartComment() const { return m_ChartComment; }

  // Adds the editor windows' places and MIDI links to the structure a save writes (installed by
  // the main window; may be empty).
  std::function<void(CChartStructure& structure)> m_DescribeEditorWindows;

 private:
  void SetChartCaption();
  // Keeps the bytes of the file a load reads (none when it cannot be read whole).
  void ReadOpenedBytes(const std::string& path);

  TMainForm& m_Form;
  CDrawnChartState& m_State;
  std::string m_ChartPath;
  bool m_bTutorialChart = false;
  // The chart came from the recovery file: it is not what its file holds until it is saved.
  bool m_bRecovered = false;
  bool m_bLoading = false;
  CMemoTextInfo m_ChartComment;
  // A chart load: the history read from the file, the position it was saved at, and how many
  // modifications rebuild its structure (0: no load pending).
  std::vector<std::unique_ptr<CChange>> m_LoadedChanges;
  // The file of that load as it was read: while the engine has not rebuilt its chart (a plug-in
  // still opening), a save writes these bytes, the chart as it was opened.
  std::vector<std::uint8_t> m_OpenedBytes;
  std::int32_t m_SavedFilePosition = -1;
  std::int32_t m_LoadChangeCount = 0;
  // The engine's count of refused modifications when the chart's structure was handed to it, and
  // the message of a load that came out short, shown once the engine is let go.
  std::uint32_t m_RefusalsBeforeLoad = 0;
  std::string m_LoadShortText;
  std::unique_ptr<CRecoveryFile> m_pRecovery;
};

}  // namespace tarvex
