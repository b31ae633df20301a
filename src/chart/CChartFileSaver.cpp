#include "chart/CChartFileSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "chart/CChartFile.h"
#include "chart/CChartFileWriter.h"

namespace tarvex {

namespace {

std::string Reason(const char* what, const std::string& name, int error) {
  return std::string(what) + " " + name + ": " + std::strerror(error);
}

// Makes the directory entries of a rename durable; a folder that cannot be synced costs
// nothing but that guarantee.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

bool CChartFileSaver::Fail(const std::string& path, const std::string& reason) {
  m_ErrorText = "The chart could not be saved as " + path + ".\n" + reason;
  m_ErrorCaption = "Save chart";
  return false;
}

bool CChartFileSaver::Save(const std::string& path,
                           const std::function<void(CChartFileWriter&)>& write,
                           const CTextCoding& coding) {
  m_ErrorText.clear();
  m_ErrorCaption.clear();
  namespace fs = std::filesystem;
  const fs::path target(path);
  if (!target.has_filename()) return Fail(path, "The name names no file.");
  const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
  const std::string name = target.filename().string();

  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) return Fail(path, "A folder or device has that name.");
  if (!exists && errno != ENOENT) return Fail(path, Reason("Cannot look at", path, errno));

  // The temporary file lies in the destination's folder, so that the final rename stays within
  // one file system and replaces the name in one step.
  std::string temp = folder + "/." + name + ".XXXXXX";
  std::vector<char> pattern(temp.begin(), temp.end());
  pattern.push_back('\0');
  const int fd = ::mkstemp(pattern.data());
  if (fd < 0) return Fail(path, Reason("Cannot create a file in", folder, errno));
  temp = pattern.data();
  (void)::fchmod(fd, exists ? (existing.st_mode & 07777) : NewFileMode());
  ::close(fd);

  CChartFileWriter writer(coding);
  if (writer.Open(temp)) write(writer);
  if (!writer.Close()) {
    ::unlink(temp.c_str());
    return Fail(path, writer.ErrorText());
  }

  const std::string backup = folder + "/" + kBackupName;
  // A chart saved under the backup's own name replaces itself: there is no other file to keep.
  const bool makeBackup = exists && name != kBackupName;
  if (makeBackup) {
    if (::unlink(backup.c_str()) != 0 && errno != ENOENT) {
      const int error = errno;
      ::unlink(temp.c_str());
      return Fail(path, Reason("Cannot delete the old backup", backup, error));
    }
    if (::rename(path.c_str(), backup.c_str()) != 0) {
      const int error = errno;
      ::unlink(temp.c_str());
      return Fail(path, Reason("Cannot move the previous chart to", backup, error));
    }
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    if (makeBackup) (void)::rename(backup.c_str(), path.c_str());
    ::unlink(temp.c_str());
    return Fail(path, Reason("Cannot rename the new chart to", path, error));
  }
  SyncFolder(folder);
  return true;
}

bool CChartFileSaver::SaveChart(const std::string& path, const CMemoTextInfo& chartMemo,
                                std::int32_t drawnIndex, const TTypedList<CChange>& changes,
                                const CChartStructure& structure, const CTextCoding& coding) {
  return Save(
      path,
      [&](CChartFileWriter& file) {
        CChartFile::Write(file, chartMemo, drawnIndex, changes, structure);
      },
      coding);
}

bool CChartFileSaver::RefusesTutorial(const std::string& path, bool tutorialChart) {
  if (!tutorialChart || std::filesystem::path(path).filename().string() != kTutorialName)
    return false;
  m_ErrorText = std::string(kTutorialName) + " cannot be modified or over-written.\n" +
                "If you wish to save this chart, please click on\n" +
                "\"Save As\" in the File menu and select another file name.";
  m_ErrorCaption = "Read-only file";
  return true;
}

}  // namespace tarvex
