#pragma once
// The recovery file of the open chart: the chart and its whole history in the chart file format,
// rewritten after each recorded user action, removed when the workbench closes, and offered at
// a later start when its workbench ended without closing (e.g. a plug-in crashed it). Each
// running workbench keeps its own, in a folder named after its process and locked while it
// lives, so that another workbench offers only those whose writer is gone.

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>

#include "platform/kernel/CFileLock.h"

namespace tarvex {

class TMainForm;

class CRecoveryFile {
 public:
  // Makes this workbench's folder ($XDG_CONFIG_HOME/Tarvex/Recovery/<process>-<n>) and holds its
  // lock until Remove or the end of the process.
  CRecoveryFile();
  ~CRecoveryFile();
  CRecoveryFile(const CRecoveryFile&) = delete;
  CRecoveryFile& operator=(const CRecoveryFile&) = delete;

  // This workbench's file, beside a side file naming the chart it was written for.
  const std::string& Path() const { return m_Path; }
  bool Exists() const;

  // Takes the newest recovery folder left by a workbench that is gone (its lock free), passing
  // over those whose writer lives; false when none is left. The folder is held locked until it is
  // adopted, discarded or the next one is taken.
  bool TakeLeftBehind();
  // The chart file of the folder taken, and the chart it was written for ("" for a chart never
  // saved).
  std::string LeftPath() const;
  std::string LeftOriginalPath() const;
  // The folder taken becomes this workbench's own (its file holds the chart just opened from
  // it); this workbench's empty folder goes.
  void AdoptLeftBehind();
  // Removes the folder taken (the user did not want it).
  void DiscardLeftBehind();

  // Rewrites the file when the history, the user's steps in it or a comment, delay or loop of it changed
  // since the last write and has stood for a second, as a save writes it (also while the engine
  // has not reached the target, e.g. stuck in a plug-in); removes it when there is nothing to
  // recover. A folder removed meanwhile is made again; a write that fails is tried again at the
  // next change. Returns, once until a write succeeds again, why unsaved work is not protected;
  // empty otherwise. detailEdits: how many comments, delays and loops were given to changes so
  // far. GUI thread, from the main timer (the engine is held only within the window's bounded
  // wait).
  std::string Update(TMainForm& form, std::uint64_t detailEdits);
  // Update has a state still to try: the timer keeps ticking until it is written or failed.
  // GUI thread.
  bool Pending(TMainForm& form, std::uint64_t detailEdits) const;
  // Removes the folder with the files and lets go of the lock (a clean close). GUI thread.
  void Remove();

  // The folder holding every workbench's recovery folder.
  static std::string RecoveryRoot();

 private:
  // Makes and locks this workbench's folder; false, with the reason, when it cannot.
  bool MakeFolder(std::string& reason);
  // This workbench's folder is in place with the lock it holds (not removed behind its back).
  bool FolderInPlace() const;
  // Removes the chart files of this workbench's folder, keeping the folder and its lock.
  void RemoveFiles();
  void ReleaseLeftBehind();

  std::string m_Folder;
  std::string m_Path;
  // The lock of this workbench's folder (let go once removed) and of a folder taken from a
  // workbench that is gone (none while none is taken).
  CFileLock m_Lock;
  std::string m_LeftFolder;
  CFileLock m_LeftLock;
  // What the file holds: the history, the user's place in it, the chart's name and its details.
  // Not the drawn position: a timed replay moves it without changing any of these.
  using Signature = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::string, std::uint64_t>;
  static Signature None() { return {-2, -2, -2, "", 0}; }
  static Signature Current(TMainForm& form, std::uint64_t detailEdits);
  Signature m_Written = None();
  // The state whose write failed (tried again once the state changes), and whether the person
  // has been told since the last write that succeeded.
  Signature m_Failed = None();
  bool m_bFailureTold = false;
  // The state last seen by Update and since when: it is written once it has stood this long.
  static constexpr std::chrono::milliseconds kSettleTime{1000};
  Signature m_Seen = None();
  std::chrono::steady_clock::time_point m_SeenAt;
};

}  // namespace tarvex
