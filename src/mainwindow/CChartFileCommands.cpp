#include "mainwindow/CChartFileCommands.h"

#include <QFileDialog>
#include <QLabel>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "chart/COpener.h"
#include "chart/CChartFile.h"
#include "chart/CChartFileReader.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartStructure.h"
#include "chart/CHistory.h"
#include "chart/CRampedSettingsCopy.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "devices/CAsioThing.h"
#include "devices/CVst.h"
#include "dsp/TDisplayThread.h"
#include "mainwindow/CChartEditor.h"
#include "mainwindow/CChartMouse.h"
#include "mainwindow/CChartReflector.h"
#include "mainwindow/CComponentIcons.h"
#include "mainwindow/CDrawnChartState.h"
#include "mainwindow/CRecoveryFile.h"
#include "mainwindow/TMainForm.h"
#include "mainwindow/TSaveChartDialog.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/FileNames.h"
#include "platform/kernel/Kernel.h"

namespace tarvex {

CChartFileCommands::CChartFileCommands(TMainForm& form, CDrawnChartState& state) : m_Form(form), m_State(state) {}

CChartFileCommands::~CChartFileCommands() = default;

void CChartFileCommands::UpdateRecovery() {
  if (!m_pRecovery) return;
  const std::string failure = m_pRecovery->Update(m_Form, m_State.m_DetailEdits);
  if (!failure.empty()) MessageBox(&m_Form, failure, "Recovery", MB_OK | MB_ICONWARNING);
}

bool CChartFileCommands::RecoveryPending() const {
  return m_pRecovery && m_pRecovery->Pending(m_Form, m_State.m_DetailEdits);
}

void CChartFileCommands::RemoveRecovery() {
  if (m_pRecovery) m_pRecovery->Remove();
}

bool CChartFileCommands::OfferRecovery() {
  m_pRecovery = std::make_unique<CRecoveryFile>();
  // Each chart a workbench that is gone left behind, newest first, until one is opened; those of
  // running workbenches are theirs.
  while (m_pRecovery->TakeLeftBehind()) {
    const int answer = MessageBox(&m_Form,
                                  "Tarvex ended without closing the last time.\nOpen the chart as it was then, "
                                  "with its history?",
                                  "Recovery", MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) {
      m_pRecovery->DiscardLeftBehind();
      continue;
    }
    const std::string original = m_pRecovery->LeftOriginalPath();
    if (!OpenChartFile(m_pRecovery->LeftPath(), true)) {
      m_pRecovery->DiscardLeftBehind();
      return false;
    }
    // This workbench's recovery file goes on from there.
    m_pRecovery->AdoptLeftBehind();
    // The chart keeps the name it had: a save goes where it came from, not to the recovery file.
    // Until then it is unsaved work.
    m_ChartPath = original;
    m_bRecovered = true;
    SetChartCaption();
    return true;
  }
  return false;
}

void CChartFileCommands::OpenCommandLineChart(const std::string& name) {
  // A relative name is the user's, from the folder the program was started in: kept whole, it
  // reopens from the recent files wherever the program starts next.
  std::error_code error;
  std::filesystem::path path = std::filesystem::absolute(name, error).lexically_normal();
  if (error) path = name;
  std::string reason;
  if (OpenChartFile(path.string(), false, &reason)) return;
  // The workbench starts empty; the shell that started it is told which chart and why.
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  std::fprintf(stderr, "Tarvex: cannot open the chart \"%s\": %s\n", path.string().c_str(), reason.c_str());
}

bool CChartFileCommands::AtSavedChart() const {
  // Steps through the history that end where the chart was saved or opened change nothing the
  // file holds: the same modifications at the same position.
  if (m_State.m_SavedPosition < -1 || HistoryState().m_TargetIndex.load(std::memory_order_acquire) != m_State.m_SavedPosition ||
      m_State.m_DetailEdits != m_State.m_SavedDetailEdits)
    return false;
  for (int i = 0; i <= HistoryState().m_CurrentAction; ++i)
    if (!HistoryState().m_UserActions.Get(i)->IsNavigation()) return false;
  return true;
}

bool CChartFileCommands::NothingToSave() const {
  if (m_bRecovered) return false;
  if (LoadPending()) return true;
  // A save clears the undo history: a comment given after it leaves no undo step.
  if (HistoryState().m_CurrentAction == -1) return m_State.m_DetailEdits == m_State.m_SavedDetailEdits;
  return AtSavedChart();
}

int CChartFileCommands::AskSaveChart() {
  if (m_bTutorialChart || NothingToSave()) return 7;
  TSaveChartDialog dialog(&m_Form);
  const int answer = dialog.exec();
  // A failed, refused or cancelled save keeps the chart open: nothing is lost.
  if (answer == 6) return SaveChart(false) ? 6 : 2;
  return answer == 7 ? 7 : 2;
}

void CChartFileCommands::SetChartCaption() {
  if (m_ChartPath.empty()) {
    m_Form.setWindowTitle(QString::fromStdString(m_Form.WindowTitle()));
    return;
  }
  const std::string fileName = std::filesystem::path(m_ChartPath).filename().string();
  // A recovered chart is not what its file holds: the caption does not show it as saved there.
  const std::string recovered = m_bRecovered ? " (recovered)" : "";
  m_Form.setWindowTitle(QString::fromStdString(" " + fileName + recovered + " - " + m_Form.WindowTitle()));
}

bool CChartFileCommands::OpenChartFile(const std::string& path, bool noRecent, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason != nullptr) *reason = std::move(why);
    return false;
  };
  const std::string found = FindPathIgnoringCase(path);
  std::error_code error;
  if (!std::filesystem::is_regular_file(found, error))
    return fail(std::filesystem::exists(found, error) ? "not a file" : "no such file");
  CChartFileReader reader{CTextCoding(m_Form.ProgramFolder())};
  // A file that cannot be read is passed over quietly.
  if (!reader.Open(found)) return fail(reader.ErrorText());
  m_bLoading = true;
  m_bRecovered = false;
  std::unique_ptr<CChartFile> file;
  try {
    file = CChartFile::Read(reader);
  } catch (const EChartFileError& e) {
    m_bLoading = false;
    MessageBox(&m_Form, e.what(), e.Caption(), MB_OK);
    return fail(e.what());
  }
  reader.Close();
  ReadOpenedBytes(found);
  // A file of a newer version opens, with a word that not everything is shown as intended.
  if (!file->m_NoticeText.empty()) MessageBox(&m_Form, file->m_NoticeText, file->m_NoticeCaption, MB_OK);
  m_bTutorialChart = file->m_bTutorialChart;
  m_ChartComment = file->m_ChartMemo;
  m_SavedFilePosition = file->m_SavedIndex;
  m_LoadedChanges = std::move(file->m_LoadedChanges);
  // The engine builds the saved chart from the structure's modifications like any edit; the
  // timer puts the file's history in their place once they are applied and drawn.
  std::vector<std::unique_ptr<CChange>> structure =
      CChartStructure::OrderForBuilding(std::move(file->m_StructureChanges));
  std::int32_t recorded = 0;
  m_RefusalsBeforeLoad = m_Form.Engine().ProcessingThread() ? m_Form.Engine().ProcessingThread()->m_RefusedChanges.load(std::memory_order_acquire) : 0;
  for (std::unique_ptr<CChange>& change : structure)
    if (UpdateChangeList(std::move(change), false, true)) ++recorded;
  m_LoadChangeCount = recorded;
  m_ChartPath = found;
  if (!noRecent) m_Form.AddToRecentList();
  SetChartCaption();
  m_bLoading = false;
  // A file without a structure has nothing to wait for.
  if (m_LoadChangeCount == 0) FinishChartLoad();
  return true;
}

bool CChartFileCommands::IsLoadReplayDone() const {
  return m_LoadChangeCount != 0 && m_LoadChangeCount == m_State.m_WindowPosition + 1 && m_Form.Engine().ProcessingThread() &&
         m_Form.Engine().ProcessingThread()->m_AppliedIndex.load(std::memory_order_acquire) == m_State.m_WindowPosition;
}

void CChartFileCommands::ReadOpenedBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  m_OpenedBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  std::error_code error;
  // Not read whole: a save waits for the load instead.
  if (std::filesystem::file_size(path, error) != m_OpenedBytes.size() || error) m_OpenedBytes = {};
}

void CChartFileCommands::FinishChartLoad() {
  m_LoadChangeCount = 0;
  m_OpenedBytes = {};
  // A component or link of the file that found no place in the rebuilt chart is missing from it:
  // the person is told, rather than shown a chart that looks whole.
  const std::uint32_t refused =
      m_Form.Engine().ProcessingThread() ? m_Form.Engine().ProcessingThread()->m_RefusedChanges.load(std::memory_order_acquire) - m_RefusalsBeforeLoad : 0;
  if (refused != 0)
    m_LoadShortText = "The chart " + std::filesystem::path(m_ChartPath).filename().string() +
                      " did not open as it was saved: " + std::to_string(refused) +
                      (refused == 1 ? " component or link" : " components or links") +
                      " of it found no place in the chart and " + (refused == 1 ? "is" : "are") +
                      " missing. Its history may no longer fit the chart.";
  // The display thread is kept out while the list is replaced.
  TDisplayThread* display = m_Form.Engine().DisplayThread();
  bool displaySuspended = false;
  if (display != nullptr && !display->Suspended() && !display->Finished()) {
    display->RequestSuspend();
    displaySuspended = m_Form.Engine().WaitFor([display] { return display->Suspended() || display->Finished(); }, m_Form.Engine().EngineWaitMs());
  }
  {
    const auto lock = LockHistory();
    DiscardAllChanges();
    for (std::unique_ptr<CChange>& change : m_LoadedChanges) HistoryState().m_ChangeList.Add(change.release());
    m_LoadedChanges.clear();
    // The rebuilt chart is the state at the saved position of the loaded history; the callback
    // leaves the list alone while this thread holds it, and puts itself there at a cycle's start.
    ResetEngine(m_SavedFilePosition);
  }
  m_State.m_WindowPosition = m_SavedFilePosition;
  m_State.m_SavedPosition = m_SavedFilePosition;
  m_State.m_SavedDetailEdits = m_State.m_DetailEdits;
  // The changes that rebuilt the structure are not undoable.
  m_Form.ClearUndoRedo();
  HistoryState().m_pChangeToTime = nullptr;
  m_Form.UpdateDoPrevious();
  m_Form.ShowModCommentAtPosition();  // the loaded history's comment at the saved position
  if (displaySuspended) display->Resume();
}

void CChartFileCommands::Open1Click() {
  HistoryState().m_bMergeWindow = false;
  m_Form.ChartOpenDialog->selectFile(QString());
  if (m_Form.ChartOpenDialog->exec() != QDialog::Accepted || m_Form.ChartOpenDialog->selectedFiles().isEmpty()) return;
  const std::string path = m_Form.ChartOpenDialog->selectedFiles().front().toStdString();
  if (CloseChart(false) != 2) OpenChartFile(path, false);
  m_Form.Engine().ResumeEngine();
}

void CChartFileCommands::Save1Click() {
  // The history is cleared once the chart is in its file, so that closing asks again only after
  // further edits.
  if (SaveChart(false)) m_Form.ClearUndoRedo();
}

void CChartFileCommands::Saveas1Click() {
  if (SaveChart(true)) m_Form.ClearUndoRedo();
}

void CChartFileCommands::Close1Click() {
  CloseChart(false);
  m_Form.Engine().ResumeEngine();
}

bool CChartFileCommands::ChartSaveDialogCanClose(const std::string& path) {
  const std::filesystem::path chosen(path);
  if (chosen.has_extension() && chosen.extension().string() != ".trx") {
    MessageBox(&m_Form, "File must have extension .trx", "", MB_OK);
    return false;
  }
  if (chosen.filename().string() == m_Form.TutorialChartName()) {
    // Only the real tutorial chart, known by its first four bytes, is protected.
    std::uint8_t magic[4] = {};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const bool read = file != nullptr && std::fread(magic, 1, 4, file) == 4;
    if (file != nullptr) std::fclose(file);
    const std::uint32_t value = static_cast<std::uint32_t>(magic[0]) | static_cast<std::uint32_t>(magic[1]) << 8 |
                                static_cast<std::uint32_t>(magic[2]) << 16 | static_cast<std::uint32_t>(magic[3]) << 24;
    if (read && value == kTutorialMagic) {
      MessageBox(&m_Form,
                 m_Form.TutorialChartName() + " cannot be modified or over-written.\n" +
                     "If you wish to save your current chart, please\nselect another file name.",
                 "Read-only file", MB_OK);
      return false;
    }
  }
  return true;
}

bool CChartFileCommands::SaveChart(bool asNew) {
  std::string path = m_ChartPath;
  if (asNew || path.empty()) {
    // Propose the first "ChartN.trx" that does not exist in the Charts folder.
    const std::string folder = m_Form.ChartsFolder();
    m_Form.ChartSaveDialog->setDirectory(QString::fromStdString(folder));
    for (int i = 1; i <= 100; ++i) {
      const std::string name = "Chart" + std::to_string(i) + ".trx";
      std::error_code error;
      if (!std::filesystem::exists(folder + "/" + name, error)) {
        m_Form.ChartSaveDialog->selectFile(QString::fromStdString(name));
        break;
      }
    }
    // A cancelled dialog saves nothing, and a close that asked to save does not go on.
    if (m_Form.ChartSaveDialog->exec() != QDialog::Accepted || m_Form.ChartSaveDialog->selectedFiles().isEmpty()) return false;
    path = m_Form.ChartSaveDialog->selectedFiles().front().toStdString();
    if (!path.empty() && !std::filesystem::path(path).has_extension()) path += ".trx";
  }
  CChartFileSaver saver;
  if (saver.RefusesTutorial(path, m_bTutorialChart)) {
    MessageBox(&m_Form, saver.ErrorText(), saver.ErrorCaption(), MB_OK);
    return false;
  }
  if (!WriteChartFile(path)) return false;
  m_bRecovered = false;
  // The chart takes the name only once the file holds it.
  if (path != m_ChartPath) {
    m_ChartPath = path;
    m_Form.AddToRecentList();
  }
  SetChartCaption();
  m_State.m_SavedPosition = m_State.m_WindowPosition;
  m_State.m_SavedDetailEdits = m_State.m_DetailEdits;
  return true;
}

bool CChartFileCommands::EngineHangsInPlugIn() {
  // A plug-in call running this long when the engine did not pause for a save is a hang.
  constexpr std::uint64_t kStalledBeforeSaveMs = 1000;
  CStalledPlugIn stalled;
  return FindStalledPlugIn(GetTickCount64(), kStalledBeforeSaveMs, stalled);
}

bool CChartFileCommands::WriteChartFile(const std::string& path, bool quiet, std::string* failure) {
  CChartFileSaver saver;
  bool saved = false;
  // A chart still loading is not in the engine yet (its history is not even in the list): its
  // file is written as it was read, never the engine's chart.
  bool held = !LoadPending();
  if (LoadPending() && !m_OpenedBytes.empty()) {
    saved = saver.Save(path, [this](CChartFileWriter& file) { file.WriteBytes(m_OpenedBytes.data(), m_OpenedBytes.size()); },
                       CTextCoding(m_Form.ProgramFolder()));
    if (!saved && failure != nullptr) *failure = saver.ErrorText();
    if (!saved && !quiet) MessageBox(&m_Form, saver.ErrorText(), saver.ErrorCaption(), MB_OK | MB_ICONERROR);
    return saved;
  }
  // The chart is described with the engine held (the low-latency host's callback goes on running
  // the chart, and copies the settings a ramp writes for the description at a cycle's start); the
  // file is written holding only the modification list, which the callback may find held without
  // losing its cycle. The list is edited on this thread only, and the structure and the applied
  // position are taken together.
  CChartStructure structure;
  CRampedSettingsCopy ramped;
  std::int32_t applied = m_State.m_WindowPosition;
  bool ownCopies = true;
  const auto describe = [&] {
    structure.Describe(*m_Form.Engine().ComponentChart(), EngineState().m_pAnalysed.load(std::memory_order_acquire),
                       ownCopies ? &ramped : nullptr);
    // Editor-window positions are the drawn chart's: those read from the file or remembered from
    // shown windows (where the platform reports positions) are saved again, with the MIDI links.
    m_Form.Reflector().StoreFormPositions();
    if (m_DescribeEditorWindows) m_DescribeEditorWindows(structure);
    // The structure is the engine's chart: the saved position is the one it has applied.
    if (m_Form.Engine().ProcessingThread()) applied = m_Form.Engine().ProcessingThread()->m_AppliedIndex.load(std::memory_order_acquire);
  };
  if (held) held = m_Form.Engine().WithEngineHeld(describe, true, &ramped);
  // An engine stuck in a plug-in's block never comes to rest, yet changes no structure meanwhile:
  // its frames keep the chart, and no change applies while this thread holds the list. One stuck
  // in a plug-in's settings call inside a change keeps the list: nothing is saved then, and this
  // thread does not wait for it.
  std::unique_lock<std::mutex> hangLock;
  if (!held && !LoadPending() && EngineHangsInPlugIn()) {
    hangLock = std::unique_lock<std::mutex>(HistoryState().m_HistoryMutex, std::defer_lock);
    for (int tries = 0; tries < 20 && !hangLock.try_lock(); ++tries) Sleep(1);
    if (hangLock.owns_lock()) {
      ownCopies = false;
      describe();
      held = true;
    }
  }
  if (held) {
    const auto lock = hangLock.owns_lock() ? std::move(hangLock) : LockHistory();
    saved = saver.SaveChart(path, m_ChartComment, applied, HistoryState().m_ChangeList, structure, CTextCoding(m_Form.ProgramFolder()));
  }
  if (!held) {
    if (failure != nullptr) *failure = "The engine did not pause for the write.";
    if (!quiet)
      MessageBox(&m_Form, "The chart could not be saved as " + path + ".\nThe engine did not pause for the save.",
                 "Save chart", MB_OK | MB_ICONERROR);
    return false;
  }
  if (!saved && failure != nullptr) *failure = saver.ErrorText();
  if (!saved && !quiet) MessageBox(&m_Form, saver.ErrorText(), saver.ErrorCaption(), MB_OK | MB_ICONERROR);
  return saved;
}

int CChartFileCommands::CloseChart(bool noQuestion) {
  HistoryState().m_bMergeWindow = false;
  const int result = noQuestion ? 7 : AskSaveChart();
  if (result == 2) return 2;
  m_Form.Timer1->stop();
  m_bTutorialChart = false;
  TProcessingThrd* engine = m_Form.Engine().ProcessingThread();
  if (engine != nullptr) {
    // The engine deletes its components on its own thread; meanwhile the write-file and plug-in
    // components finish their work here, and devices waiting for a reopen are served.
    engine->m_bClearChart.store(true, std::memory_order_release);
    engine->Wake();
    const bool cleared = m_Form.Engine().WaitFor(
        [this, engine] {
          {
            // The engine deletes components (which leave the list) holding the lock.
            std::unique_lock<std::mutex> lock(HistoryState().m_HistoryMutex, std::try_to_lock);
            if (lock.owns_lock())
              for (int i = 0; i < EngineState().m_ServicedComponents.Count(); ++i) EngineState().m_ServicedComponents.Get(i)->Tick(&m_Form);
          }
          return !engine->m_bClearChart.load(std::memory_order_acquire) &&
                 Devices().m_pAsioThing.load(std::memory_order_acquire) == nullptr;
        },
        m_Form.Engine().EngineWaitMs());
    if (!cleared || !m_Form.Engine().SuspendEngine()) {
      engine->m_bClearChart.store(false, std::memory_order_release);
      m_Form.Timer1->start();
      MessageBox(&m_Form, "The chart could not be closed: the engine did not let go of it in time.", "Close chart",
                 MB_OK | MB_ICONERROR);
      return 2;
    }
  }
  // Opens that never returned were the closed chart's: their slots serve the next one.
  COpener::GiveBackAll();
  m_Form.ImageChart()->Clear();
  m_Form.LayoutChart(false);
  m_Form.ClearUndoRedo();
  EngineState().m_FailedComponents.Clear();
  ClearHistory();
  m_LoadedChanges.clear();
  m_LoadChangeCount = 0;
  m_OpenedBytes = {};
  EngineState().m_pAnalysed.store(nullptr, std::memory_order_release);
  EngineState().m_pAnalysedSubGroup.store(nullptr, std::memory_order_release);
  // No signal: both display windows drop their rings and erase the last trace.
  RequestGraphSampleRate(0);
  m_State.m_pAnalysedConnector = nullptr;
  m_State.m_pPendingDeletion = nullptr;
  m_Form.ChartEditor().Reset();
  m_Form.ChartMouse().Reset();
  m_State.m_pPrevGradualChange = nullptr;
  m_State.m_WindowPosition = -1;
  m_Form.setWindowTitle(QString::fromStdString(m_Form.WindowTitle()));
  m_Form.Save1->setEnabled(false);
  m_ChartPath.clear();
  m_bRecovered = false;
  m_Form.Recent().RebuildReopenMenu();  // the first entry may be reopened again
  m_State.m_SavedPosition = -2;
  m_State.m_SavedDetailEdits = m_State.m_DetailEdits;
  m_Form.Engine().ResumeEngine();
  // Only one input card and one loudspeaker may be in a chart: both may be dropped again.
  for (TImage* icon : m_Form.PaletteImages()) {
    const CImageInfo* info = TMainForm::GetImageInfo(icon);
    if (info != nullptr && (info->m_Type == 14 || info->m_Type == 17)) m_Form.EnablePaletteIcon(info->m_Type, true);
  }
  m_Form.Timer1->start();
  m_Form.Doprev1->setEnabled(false);
  m_ChartComment = CMemoTextInfo{};
  m_State.ModComment = CMemoTextInfo{};
  m_Form.CommentLabel->clear();
  m_Form.CommentLabel->hide();
  return result;
}

}  // namespace tarvex
