#include "mainwindow/CRecoveryFile.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "chart/CChange.h"
#include "chart/CHistory.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "mainwindow/TMainForm.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {

CRecoveryFile::CRecoveryFile()
    : m_Folder((std::filesystem::path(TRegistry::FileName()).parent_path() / "Recovery").string()),
      m_Path(m_Folder + "/Chart.trx") {}

bool CRecoveryFile::Exists() const {
  std::error_code error;
  return std::filesystem::is_regular_file(m_Path, error);
}

std::string CRecoveryFile::OriginalPath() const {
  std::ifstream in(m_Path + ".chart");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void CRecoveryFile::Update(TMainForm& form) {
  const Signature now{HistoryState().m_ChangeList.Count(), HistoryState().m_UserActions.Count(), HistoryState().m_CurrentAction, form.DrawnState().m_WindowPosition,
                      form.ChartPath()};
  if (now == m_Written) return;
  if (HistoryState().m_ChangeList.Count() == 0 && HistoryState().m_UserActions.Count() == 0) {
    Remove();
    m_Written = now;
    return;
  }
  // Written once the edits pause, not at every tick of a slider drag: each write holds the engine
  // for a moment.
  const auto clock = std::chrono::steady_clock::now();
  if (now != m_Seen) {
    m_Seen = now;
    m_SeenAt = clock;
    return;
  }
  if (clock - m_SeenAt < kSettleTime) return;
  // Only a chart the engine has caught up with is described, as a save would.
  if (form.LoadPending() || form.DrawnState().m_WindowPosition != HistoryState().m_TargetIndex.load(std::memory_order_acquire) ||
      !EngineAtTarget())
    return;
  // Tried once per state: an engine that did not pause is not waited for again at every tick.
  m_Written = now;
  std::error_code error;
  std::filesystem::create_directories(m_Folder, error);
  if (!form.WriteChartFile(m_Path, true)) return;
  // The chart's own name, so that the recovered chart saves where it came from.
  const std::string side = m_Path + ".chart";
  const std::string temporary = side + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << form.ChartPath();
  }
  std::filesystem::rename(temporary, side, error);
}

void CRecoveryFile::Remove() {
  // The folder holds the file, its side file and the saver's backup of the previous file.
  std::error_code error;
  std::filesystem::remove_all(m_Folder, error);
  m_Written = m_Seen = Signature{-2, -2, -2, -2, ""};
}

}  // namespace tarvex
