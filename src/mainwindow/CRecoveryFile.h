#pragma once
// The recovery file of the open chart: the chart and its whole history in the chart file format,
// rewritten after each recorded user action, removed when the workbench closes, and offered at
// the next start when it is still there (the workbench ended without closing, e.g. a plug-in
// crashed it).

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>

namespace tarvex {

class TMainForm;

class CRecoveryFile {
 public:
  // The file in a folder of its own in the settings folder ($XDG_CONFIG_HOME/Tarvex/Recovery),
  // beside a side file naming the chart it was written for.
  CRecoveryFile();

  const std::string& Path() const { return m_Path; }
  bool Exists() const;
  // The chart file the recovered chart came from ("" for a chart never saved).
  std::string OriginalPath() const;
  // Rewrites the file when the history or its position changed since the last write, has stood
  // for a second and the engine stands at the target; removes it when there is nothing to
  // recover. GUI thread, from
  // the main timer (the engine is held only within the window's bounded wait).
  void Update(TMainForm& form);
  // Removes the folder with the files (a clean close). GUI thread.
  void Remove();

 private:
  std::string m_Folder;
  std::string m_Path;
  using Signature = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::string>;
  Signature m_Written{-2, -2, -2, -2, ""};
  // The state last seen by Update and since when: it is written once it has stood this long.
  static constexpr std::chrono::milliseconds kSettleTime{1000};
  Signature m_Seen{-2, -2, -2, -2, ""};
  std::chrono::steady_clock::time_point m_SeenAt;
};

}  // namespace tarvex
