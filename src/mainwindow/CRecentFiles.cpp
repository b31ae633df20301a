#include "mainwindow/CRecentFiles.h"

#include <QFileDialog>
#include <QMenu>
#include <algorithm>
#include <filesystem>

#include "mainwindow/CPlugInTrust.h"
#include "mainwindow/TMainForm.h"
#include "platform/gui/TMessageBox.h"
#include "platform/kernel/DataFolder.h"
#include "platform/kernel/FileNames.h"
#include "platform/registry/TRegistry.h"

namespace tarvex {

namespace {

constexpr const char* kFoldersKey = "Software\\Hollenby\\Tarvex\\Folders";
constexpr const char* kRecentKey = "Software\\Hollenby\\Tarvex\\Recent files";

}  // namespace

void CRecentFiles::InitFolders() {
  MakeProgramFolders(m_Form.ProgramFolder());
  // The "Charts" folder may only now exist: the chart dialogs start there, not in the folder the
  // program was started from.
  for (QFileDialog* dialog : {m_Form.ChartOpenDialog, m_Form.ChartSaveDialog})
    dialog->setDirectory(QString::fromStdString(m_Form.ChartsFolder()));
  // An installed program keeps its tutorial chart with its shipped files; the user's own
  // "Charts" folder gets a copy, so that the chart dialogs find it.
  const std::string shipped = ShippedFolderFor(tarvex::ProgramFolder()) + "/" + kChartsFolder + "/" + m_Form.TutorialChartName();
  const std::string own = m_Form.ChartsFolder() + "/" + m_Form.TutorialChartName();
  std::error_code error;
  if (shipped != own && std::filesystem::exists(shipped, error) && !std::filesystem::exists(own, error))
    std::filesystem::copy_file(shipped, own, error);
  m_Folders.VstFolder = m_Form.ProgramFolder() + "/" + kVstFolder;
  m_Folders.MidiFolder = m_Form.ProgramFolder() + "/" + kMidiFolder;
  LoadAllowedPlugIns();
  TRegistry registry;
  if (registry.OpenKey(kFoldersKey, false)) {
    const std::string vst = registry.ReadString("VST");
    const std::string midi = registry.ReadString("MIDI");
    if (!vst.empty() && std::filesystem::is_directory(vst)) m_Folders.VstFolder = vst;
    if (!midi.empty() && std::filesystem::is_directory(midi)) m_Folders.MidiFolder = midi;
    registry.CloseKey();
  }
  m_RecentFiles.clear();
  m_bReadFailed = false;
  if (registry.OpenKey(kRecentKey, false)) {
    for (int i = 0; i < kMaxRecentFiles; ++i) {
      std::string name = registry.ReadString(std::to_string(i));
      // An empty value ends the list; so does a damaged one (a control character), which also
      // keeps the submenu disabled.
      if (name.empty()) break;
      if (std::any_of(name.begin(), name.end(), [](char c) { return c >= 1 && c <= 30; })) {
        m_bReadFailed = true;
        break;
      }
      // A bare name is a chart of the program's "Charts" folder.
      if (name.find('/') == std::string::npos) name = m_Form.ProgramFolder() + "/" + kChartsFolder + "/" + name;
      m_RecentFiles.push_back(name);
    }
    registry.CloseKey();
  }
  RebuildReopenMenu();
}

void CRecentFiles::SaveRegistrySettings() {
  TRegistry registry;
  if (registry.OpenKey(kFoldersKey, true)) {
    registry.WriteString("VST", m_Folders.VstFolder);
    registry.WriteString("MIDI", m_Folders.MidiFolder);
    registry.CloseKey();
  }
  registry.DeleteKey(kRecentKey);
  if (registry.OpenKey(kRecentKey, true)) {
    const std::string charts = m_Form.ProgramFolder() + "/" + kChartsFolder + "/";
    for (std::size_t i = 0; i < m_RecentFiles.size(); ++i) {
      const std::string& path = m_RecentFiles[i];
      const bool inCharts = path.rfind(charts, 0) == 0 && path.find('/', charts.size()) == std::string::npos;
      registry.WriteString(std::to_string(i), inCharts ? path.substr(charts.size()) : path);
    }
    registry.CloseKey();
  }
}

void CRecentFiles::AddToRecentList() {
  if (m_Form.ChartPath().empty()) return;
  // The entries read before a damaged value stay below the new one.
  m_bReadFailed = false;
  std::erase(m_RecentFiles, m_Form.ChartPath());
  m_RecentFiles.insert(m_RecentFiles.begin(), m_Form.ChartPath());
  if (m_RecentFiles.size() > static_cast<std::size_t>(kMaxRecentFiles)) m_RecentFiles.resize(kMaxRecentFiles);
  RebuildReopenMenu();
}

void CRecentFiles::RebuildReopenMenu() {
  if (m_Form.Reopen1 == nullptr) return;
  m_Form.Reopen1->clear();
  const std::string charts = m_Form.ProgramFolder() + "/" + kChartsFolder + "/";
  for (std::size_t i = 0; i < m_RecentFiles.size(); ++i) {
    const std::string& path = m_RecentFiles[i];
    const bool inCharts = path.rfind(charts, 0) == 0 && path.find('/', charts.size()) == std::string::npos;
    std::string text = "&";
    text += std::to_string(i);
    text += "   ";
    text += inCharts ? path.substr(charts.size()) : path;
    QAction* item = m_Form.Reopen1->addAction(QString::fromStdString(text));
    QObject::connect(item, &QAction::triggered, &m_Form, [this, i] { RecentFileItemClick(static_cast<int>(i)); });
    // The open chart is the first entry: reopening it is pointless.
    if (i == 0 && !m_Form.ChartPath().empty()) item->setEnabled(false);
  }
  if (!m_RecentFiles.empty()) {
    m_Form.Reopen1->addSeparator();
    QAction* clear = m_Form.Reopen1->addAction("      Clear list");
    QObject::connect(clear, &QAction::triggered, &m_Form, [this] {
      if (MessageBox(&m_Form, "Do you want to clear the list of recently opened files?", "     Clear list?",
                     MB_YESNO | MB_ICONQUESTION) == IDYES)
        ClearRecentMenu();
    });
  }
  m_Form.Reopen1->setEnabled(!m_RecentFiles.empty() && !m_bReadFailed);
}

void CRecentFiles::RecentFileItemClick(int index) {
  if (index < 0 || index >= static_cast<int>(m_RecentFiles.size())) return;
  const std::string path = m_RecentFiles[static_cast<std::size_t>(index)];
  // The engine first finishes what it was doing; a chart it never leaves is closed all the same.
  m_Form.Engine().WaitForEngineIdle();
  if (m_Form.CloseChart(false) != 2) m_Form.OpenChartFile(path, false);
  m_Form.Engine().ResumeEngine();
}

void CRecentFiles::ClearRecentMenu() {
  m_RecentFiles.clear();
  RebuildReopenMenu();
}

}  // namespace tarvex
