#pragma once
// What the tests of the two WAV-file windows share: sox-made files in a folder of their own, the
// file dialog answered with a name as a person types it, message boxes answered and kept, and
// the modifications since a point as lines of text.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"
#include "support/ChangeText.h"
#include "chart/CHistory.h"
#include "platform/gui/TMessageBox.h"

namespace tarvex::test {

// Makes a WAV file with sox: args are sox's output options and effects after the file name,
// e.g. "-r 22050 -c 1 -b 8", "synth 0.5 sine 440".
inline std::string SoxFile(const std::filesystem::path& folder, const std::string& name, const std::string& format,
                           const std::string& effects) {
  const std::string path = (folder / name).string();
  const std::string command = "sox -n " + format + " '" + path + "' " + effects + " 2>/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

// The message boxes shown while it lives, answered with OK.
class MessageBoxes {
 public:
  MessageBoxes() {
    SetMessageBoxHook([this](const std::string& text, const std::string& caption, std::uint32_t) {
      m_Shown.push_back(caption + ": " + text);
      return IDOK;
    });
  }
  ~MessageBoxes() { SetMessageBoxHook({}); }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;
  std::vector<std::string> m_Shown;
};

// Once the file dialog is up: the name typed into it and Enter, then (when still open, the name
// refused) Escape. Waits up to 10 s for the dialog, so that a test never hangs on it.
inline void AnswerFileDialog(const std::string& name) {
  auto* poll = new QTimer;
  poll->setInterval(5);
  auto tries = std::make_shared<int>(0);
  QObject::connect(poll, &QTimer::timeout, [poll, name, tries] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      if (++*tries > 2000) poll->deleteLater();
      return;
    }
    poll->stop();
    poll->deleteLater();
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    QDialog* asDialog = dialog;
    if (edit != nullptr) {
      edit->setText(QString::fromStdString(name));
      asDialog->accept();
    }
    if (dialog->isVisible()) asDialog->reject();
  });
  poll->start();
}

// The modifications recorded from index first on, one line each.
inline std::vector<std::string> ChangesFrom(int first) {
  std::vector<std::string> out;
  for (int i = first; i < HistoryState().m_ChangeList.Count(); ++i) out.push_back(Describe(*HistoryState().m_ChangeList.Get(i)));
  return out;
}

}  // namespace tarvex::test
