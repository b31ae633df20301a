#include "componentwindows/PlugInFileDialog.h"

#include <QFileDialog>
#include <QList>
#include <QUrl>
#include <filesystem>
#include <system_error>

#include "widgets/TFileDialogFit.h"
#include "platform/vst/PlugInFolders.h"

namespace tarvex {

std::string PlugInStartFolder(const std::string& remembered) {
  if (!remembered.empty() && vst::HoldsPlugIns(remembered)) return remembered;
  for (const std::string& folder : vst::PlugInFolders())
    if (vst::HoldsPlugIns(folder)) return folder;
  return remembered;
}

std::string ChoosePlugInFile(QWidget* parent, const char* caption, const char* filter, const std::string& remembered) {
  QFileDialog dialog(parent, caption, QString::fromStdString(PlugInStartFolder(remembered)), filter);
  // The side bar is the dialog's own; a desktop's dialog would not show these folders.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  FitFileDialogColumns(&dialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  QList<QUrl> side;
  for (const std::string& folder : vst::PlugInFolders()) {
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) side.push_back(QUrl::fromLocalFile(QString::fromStdString(folder)));
  }
  dialog.setSidebarUrls(side);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front().toStdString();
}

}  // namespace tarvex
