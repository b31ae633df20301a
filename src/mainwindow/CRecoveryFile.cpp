#include "mainwindow/CRecoveryFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "chart/CChange.h"
#include "chart/CHistory.h"
#include "chart/CUserAction.h"
#include "chart/EngineState.h"
#include "mainwindow/TMainForm.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {

namespace {

namespace fs = std::filesystem;

constexpr const char* kChartFile = "Chart.trx";
// Held locked by the folder's workbench while it runs.
constexpr const char* kLockFile = "lock";

std::string ReadSideFile(const std::string& folder) {
  std::ifstream in(folder + "/" + kChartFile + ".chart");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::string CRecoveryFile::RecoveryRoot() {
  return (fs::path(TRegistry::FileName()).parent_path() / "Recovery").string();
}

CRecoveryFile::CRecoveryFile() {
  // A folder that cannot be made now is tried again at the first change (Update).
  std::string reason;
  MakeFolder(reason);
}

bool CRecoveryFile::MakeFolder(std::string& reason) {
  m_Lock.Unlock();
  m_Folder.clear();
  std::error_code error;
  const fs::path root = RecoveryRoot();
  // The first failure says why (a read-only file system, a file in the way): the attempts after
  // it fail for the same cause with a vaguer reason.
  const auto failed = [&reason](std::string why) {
    if (reason.empty()) reason = std::move(why);
  };
  fs::create_directories(root, error);
  if (error) {
    failed("The folder " + root.string() + " cannot be made: " + error.message() + ".");
    m_Folder = (root / std::to_string(CurrentProcessId())).string();
    m_Path = m_Folder + "/" + kChartFile;
    return false;
  }
  const std::string process = std::to_string(CurrentProcessId());
  // Locked under a name no workbench looks at, then put in place, so that a folder in place
  // without its lock held is always one whose workbench is gone. The number after the process
  // passes over a folder a gone workbench of the same process number left.
  for (int n = 1; n < 1000 && !m_Lock.Held(); ++n) {
    const std::string name = process + "-" + std::to_string(n);
    const fs::path named = root / name;
    if (fs::exists(named, error)) continue;
    const fs::path made = root / ("." + name);
    fs::remove_all(made, error);
    if (!fs::create_directory(made, error) || !m_Lock.TryLock((made / kLockFile).string())) {
      failed("The folder " + made.string() + " cannot be made and locked" + (error ? ": " + error.message() : "") + ".");
      continue;
    }
    fs::rename(made, named, error);
    if (error) {
      failed("The folder " + named.string() + " cannot be put in place: " + error.message() + ".");
      m_Lock.Unlock();
      fs::remove_all(made, error);
      continue;
    }
    m_Folder = named.string();
  }
  if (m_Folder.empty()) m_Folder = (root / process).string();  // no lock: nothing is written
  m_Path = m_Folder + "/" + kChartFile;
  return m_Lock.Held();
}

bool CRecoveryFile::FolderInPlace() const {
  std::error_code error;
  return m_Lock.Held() && fs::is_regular_file(fs::path(m_Folder) / kLockFile, error);
}

CRecoveryFile::~CRecoveryFile() {
  // A folder with nothing to recover goes with its workbench.
  if (!Exists()) Remove();
}

bool CRecoveryFile::Exists() const {
  std::error_code error;
  return std::filesystem::is_regular_file(m_Path, error);
}

bool CRecoveryFile::TakeLeftBehind() {
  ReleaseLeftBehind();
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, fs::path>> found;
  for (fs::directory_iterator it(RecoveryRoot(), error), end; !error && it != end; it.increment(error)) {
    const fs::path folder = it->path();
    const std::string name = folder.filename().string();
    std::error_code ignored;
    if (name.empty() || name.front() == '.' || folder == fs::path(m_Folder) || !it->is_directory(ignored)) continue;
    const fs::file_time_type written = fs::last_write_time(folder / kChartFile, ignored);
    found.emplace_back(ignored ? fs::file_time_type::min() : written, folder);
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [written, folder] : found) {
    CFileLock lock;
    if (!lock.TryLock((folder / kLockFile).string())) continue;  // its workbench runs
    std::error_code ignored;
    if (!fs::is_regular_file(folder / kChartFile, ignored)) {
      fs::remove_all(folder, ignored);  // a gone workbench with nothing to recover
      continue;
    }
    m_LeftFolder = folder.string();
    m_LeftLock = std::move(lock);
    return true;
  }
  return false;
}

std::string CRecoveryFile::LeftPath() const { return m_LeftFolder.empty() ? "" : m_LeftFolder + "/" + kChartFile; }

std::string CRecoveryFile::LeftOriginalPath() const { return m_LeftFolder.empty() ? "" : ReadSideFile(m_LeftFolder); }

void CRecoveryFile::AdoptLeftBehind() {
  if (m_LeftFolder.empty() || !m_Lock.Held()) return;
  std::error_code error;
  fs::remove_all(m_Folder, error);
  fs::rename(m_LeftFolder, m_Folder, error);
  if (error) m_Folder = m_LeftFolder;  // it keeps its name
  m_Path = m_Folder + "/" + kChartFile;
  m_Lock = std::move(m_LeftLock);
  m_LeftFolder.clear();
  m_Written = m_Seen = m_Failed = None();
}

void CRecoveryFile::DiscardLeftBehind() {
  std::error_code error;
  if (!m_LeftFolder.empty()) fs::remove_all(m_LeftFolder, error);
  ReleaseLeftBehind();
}

void CRecoveryFile::ReleaseLeftBehind() {
  m_LeftFolder.clear();
  m_LeftLock.Unlock();
}

CRecoveryFile::Signature CRecoveryFile::Current(TMainForm& form, std::uint64_t detailEdits) {
  return {HistoryState().m_ChangeList.Count(), HistoryState().m_UserActions.Count(), HistoryState().m_CurrentAction,
          form.ChartPath(), detailEdits};
}

bool CRecoveryFile::Pending(TMainForm& form, std::uint64_t detailEdits) const {
  const Signature now = Current(form, detailEdits);
  return now != m_Written && now != m_Failed;
}

std::string CRecoveryFile::Update(TMainForm& form, std::uint64_t detailEdits) {
  const Signature now = Current(form, detailEdits);
  if (now == m_Written || now == m_Failed) return {};
  if (HistoryState().m_ChangeList.Count() == 0 && HistoryState().m_UserActions.Count() == 0) {
    if (m_Lock.Held()) RemoveFiles();
    m_Written = now;
    return {};
  }
  // Written once the edits pause, not at every tick of a slider drag: each write holds the engine
  // for a moment.
  const auto clock = std::chrono::steady_clock::now();
  if (now != m_Seen) {
    m_Seen = now;
    m_SeenAt = clock;
    return {};
  }
  // The changes of a chart being opened are not its history yet.
  if (clock - m_SeenAt < kSettleTime || form.LoadPending()) return {};
  // The chart the engine holds, at the position it applied, with the whole history: what a save
  // writes, wherever the engine stands (an engine stuck on its way to the target never gets there).
  std::string reason;
  if ((FolderInPlace() || MakeFolder(reason)) && form.WriteChartFile(m_Path, true, &reason)) {
    // The chart's own name, so that the recovered chart saves where it came from.
    const std::string side = m_Path + ".chart";
    const std::string temporary = side + ".new";
    bool sideWritten = false;
    {
      std::ofstream out(temporary, std::ios::trunc);
      out << form.ChartPath();
      sideWritten = static_cast<bool>(out.flush());
    }
    std::error_code error;
    if (sideWritten) std::filesystem::rename(temporary, side, error);
    if (sideWritten && !error) {
      m_Written = now;
      m_bFailureTold = false;
      return {};
    }
    reason = "The file " + side + " cannot be written" + (error ? ": " + error.message() : "") + ".";
  }
  // Tried once per state: a write that failed (an engine that did not pause is not waited for
  // again at every tick) is tried again at the next change.
  m_Failed = now;
  if (m_bFailureTold) return {};
  m_bFailureTold = true;
  return "Unsaved work is not protected against a crash: the recovery file could not be written.\n\n" + reason +
         "\n\nIt is tried again at the next change.";
}

void CRecoveryFile::RemoveFiles() {
  // The file, its side file and the saver's backup of the previous file; the lock stays.
  std::error_code error;
  for (fs::directory_iterator it(m_Folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->path().filename() != kLockFile) fs::remove_all(it->path(), ignored);
  }
}

void CRecoveryFile::Remove() {
  ReleaseLeftBehind();
  std::error_code error;
  // The folder goes before its lock: a workbench that then takes the lock finds nothing.
  if (m_Lock.Held()) fs::remove_all(m_Folder, error);
  m_Lock.Unlock();
  m_Written = m_Seen = m_Failed = None();
}

}  // namespace tarvex
