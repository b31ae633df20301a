// The write-file window: names chosen in the save dialog (extension, case, an existing file and
// the write-options answer, checked with soxi), the maximum length box, the writer's status
// texts, and pictures of both WAV-file windows while a chart plays a file into another.

#include <gtest/gtest.h>

#include <QTest>
#include <cstdio>

#include "support/FileWindowRig.h"
#include "support/SignalWindowRig.h"
#include "widgets/TBevelWithCanvas.h"
#include "componentwindows/TReadFileForm.h"
#include "componentwindows/TWriteFileForm.h"
#include "devices/CReadFileComp.h"
#include "devices/CWriteFileComp.h"
#include "devices/CWriteFileSettings.h"
#include "componentwindows/TOverWriteForm.h"

namespace tarvex {
namespace {

using test::ChangesFrom;
using test::MessageBoxes;
using test::SignalWindowRig;
using test::SoxFile;
using test::TempFolder;

constexpr int kWriteRate = 8000;

std::string Soxi(const std::string& option, const std::string& path) {
  const std::string command = "soxi " + option + " '" + path + "' 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[128];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// A write-file window over a chart at 8000 Hz (the rig's write-file is the window's own
// component; the chart has no source, so the file records silence).
struct WriteRig {
  explicit WriteRig(const SignalWindowRig::Tweak& tweak = {}) : rig(kWriteFile, kWriteRate, tweak) {
    form = rig.Form<TWriteFileForm>();
  }
  CWriteFileComp& Component() const { return *static_cast<CWriteFileComp*>(rig.m_pComponent); }
  const CWriteFileSettings& Copy() const { return static_cast<const CWriteFileSettings&>(*rig.m_pCopy); }
  void Choose(const std::string& name) {
    test::AnswerFileDialog(name);
    test::Reveal(form->OpenFileButton);
    QTest::mouseClick(form->OpenFileButton, Qt::LeftButton);
  }
  // The main timer's duties for the component: its tick (the write-options question) and the
  // window's status display.
  void Tick() {
    Component().Tick(nullptr);
    form->ShowInfoForDisplay(Component().GetInfoForDisplay());
  }
  void TypeMaxLength(const char* text) {
    test::Reveal(form->Edit2);
    QApplication::processEvents();
    form->Edit2->selectAll();
    QTest::keyClicks(form->Edit2, text);
    QTest::keyClick(form->Edit2, Qt::Key_Return);
  }
  SignalWindowRig rig;
  TWriteFileForm* form = nullptr;
};

class WriteFileFormTest : public ::testing::Test {
 protected:
  WriteFileFormTest() { Devices().ShowWriteOptions = &ShowWriteOptionsDialog; }
  ~WriteFileFormTest() override { Devices().ShowWriteOptions = nullptr; }
  TempFolder m_Folder{"tarvex-writeform-"};
};

TEST_F(WriteFileFormTest, ANewNameGetsItsExtensionAndNamesDifferingInCaseAreTwoFiles) {
  WriteRig w;
  const std::string take = (m_Folder.path / "Take").string();
  w.Choose(take);
  EXPECT_EQ(ChangesFrom(0), (std::vector<std::string>{"Setting 0/0/0/0/0 Bits per sample[0]=16 +",
                                                      "Setting 0/0/0/0/0 Number of channels[0]=2 +",
                                                      "Setting 0/0/0/0/0 Sample rate[0]=8000",
                                                      "Setting 0/0/0/0/0 File name[0]=47"}));
  EXPECT_EQ(w.Copy().m_FileName, take + ".wav");
  w.rig.Settle();
  EXPECT_EQ(w.form->FileNameLabel->text(), " Take.wav");
  EXPECT_FALSE(w.form->BitsCBox->isEnabled());
  // The same name again: the dialog closes and nothing is recorded.
  const int before = HistoryState().m_ChangeList.Count();
  w.Choose(take + ".wav");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), before);
  // The name in lower case is another file.
  w.Choose((m_Folder.path / "take.wav").string());
  w.rig.Settle();
  EXPECT_EQ(w.Copy().m_FileName, (m_Folder.path / "take.wav").string());
  EXPECT_STREQ(w.Component().Writer()->FileName(), (m_Folder.path / "take.wav").c_str());

  // An existing file without extension is refused; so is a name too long for the setting.
  MessageBoxes boxes;
  std::FILE* f = std::fopen((m_Folder.path / "plain").c_str(), "w");
  std::fclose(f);
  const int count = HistoryState().m_ChangeList.Count();
  w.Choose((m_Folder.path / "plain").string());
  w.Choose((m_Folder.path / (std::string(260, 'x') + ".wav")).string());
  EXPECT_EQ(boxes.m_Shown, (std::vector<std::string>{
                               ": File must have extension wav.\nPlease select another file.",
                               ": The file's full name is longer than 255 characters.\nPlease select another file."}));
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), count);
}

// An existing mono file of one second, chosen in a window set to stereo: the window takes the
// file's format; erase leaves only the new half second, write after adds it to the second.
TEST_F(WriteFileFormTest, AnExistingFileIsErasedOrWrittenAfterAsTheWriteOptionsSay) {
  for (const bool after : {false, true}) {
    SCOPED_TRACE(after ? "write after" : "erase");
    const std::string path = SoxFile(m_Folder.path, after ? "after.wav" : "erase.wav", "-r 8000 -c 1 -b 16",
                                     "synth 1 sine 300");
    {
      WriteRig w;
      w.Choose(path);
      ASSERT_EQ(w.Copy().m_FileName, path);
      w.rig.Settle();
      QTimer::singleShot(0, [after] {
        auto* dialog = qobject_cast<TWriteOptionsForm*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (after) QTest::mouseClick(dialog->WriteAfterRadioBtn, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
        QTest::mouseClick(dialog->OkButton, Qt::LeftButton);
      });
      // The main timer's ticks run the copy an append needs in slices, the window following.
      std::vector<std::string> statuses;
      for (int i = 0; i < 50; ++i) {
        w.Tick();
        if (statuses.empty() || statuses.back() != w.form->StatusLabel->text().toStdString())
          statuses.push_back(w.form->StatusLabel->text().toStdString());
        w.rig.Run(10);
      }
      EXPECT_EQ(statuses.back(), "recording");
    }  // the chart goes, the file is closed
    EXPECT_EQ(Soxi("-c", path), "1");
    // Appending keeps the old second and adds what came after the copy (the frames during
    // the copy are dropped).
    const double seconds = std::stod(Soxi("-D", path));
    if (after) {
      EXPECT_GT(seconds, 1.3);
      EXPECT_LE(seconds, 1.5);
    } else {
      EXPECT_NEAR(seconds, 0.5, 0.01);
    }
  }
}

// An existing file the writer cannot take as it is: the over-write warning names the problem;
// Cancel keeps the dialog and records nothing, Over-write takes the name with the window's format.
TEST_F(WriteFileFormTest, AFileOfAFormatNotWrittenAsksBeforeItIsOverWritten) {
  const std::string path = SoxFile(m_Folder.path, "float.wav", "-r 8000 -c 1 -b 32 -e floating-point", "synth 0.2 sine 300");
  WriteRig w;
  for (const bool overWrite : {false, true}) {
    std::string reason;
    // The warning comes up inside the file dialog's accept: answered once it is the modal window.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* warning = qobject_cast<TOverWriteForm*>(QApplication::activeModalWidget());
      if (warning == nullptr) return;
      poll.stop();
      reason = warning->Label1->text().toStdString();
      QTest::mouseClick(overWrite ? warning->O_WButton : warning->Button2, Qt::LeftButton);
    });
    poll.start();
    w.Choose(path);
    EXPECT_EQ(reason, "File does not have PCM format.");
    if (!overWrite) {
      EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
    }
  }
  EXPECT_EQ(w.Copy().m_FileName, path);
  EXPECT_EQ(w.Copy().m_BitsPerSample, 16);
  EXPECT_EQ(w.Copy().m_NumChannels, 2);
}

TEST_F(WriteFileFormTest, AOneSecondMaximumAtEightKilohertzMonoSixteenBitHoldsSixteenThousandBytes) {
  const std::string path = (m_Folder.path / "limit.wav").string();
  {
    WriteRig w;
    test::Reveal(w.form->ChnlsCBox);
    w.form->ChnlsCBox->setFocus();
    QTest::keyClick(w.form->ChnlsCBox, Qt::Key_Up);
    w.TypeMaxLength("1");
    w.rig.Settle();
    ASSERT_EQ(w.Copy().m_NumChannels, 1);
    ASSERT_EQ(w.Copy().m_MaximumLength, 1.0f);
    w.Choose(path);
    w.rig.Settle();
    w.rig.Run(2000);
    w.Tick();
    EXPECT_EQ(w.form->StatusLabel->text(), "end of file");
  }
  EXPECT_EQ(Soxi("-s", path), "8000");
  EXPECT_EQ(std::filesystem::file_size(path), 44u + 16000u);
}

TEST_F(WriteFileFormTest, MaximumLengthEntriesAndTheReminder) {
  WriteRig w;
  std::uint32_t now = 100000;
  w.form->m_Tick = [&now] { return now; };
  MessageBoxes boxes;
  w.TypeMaxLength("12.");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0) << "an unfinished number is not recorded";
  EXPECT_EQ(w.form->Edit2->text(), "3600");
  // A negative length is recorded as typed, without a range check: the writer takes it as no limit.
  w.TypeMaxLength("-3");
  w.rig.Settle();
  EXPECT_EQ(w.rig.ComponentValue("Maximum length"), -3.0);
  EXPECT_TRUE(boxes.m_Shown.empty());
  w.TypeMaxLength("2.5");
  w.rig.Settle();
  EXPECT_EQ(w.rig.ComponentValue("Maximum length"), 2.5);

  // Typed without Enter: after 5 s the reminder blinks for 5 s, then the typed value goes.
  w.form->Edit2->selectAll();
  QTest::keyClicks(w.form->Edit2, "7");
  EXPECT_TRUE(w.form->SetMaxLenButton->isEnabled());
  CWriteFileInfoForDisplay idle;
  idle.m_Length = -1.0f;
  now += 5001;
  w.form->ShowInfoForDisplay(&idle);
  EXPECT_TRUE(w.form->Label7->isVisible());
  now += 501;
  w.form->ShowInfoForDisplay(&idle);
  EXPECT_FALSE(w.form->Label7->isVisible());
  EXPECT_EQ(w.form->Edit2->text(), "");
  now += 101;
  w.form->ShowInfoForDisplay(&idle);
  EXPECT_EQ(w.form->Edit2->text(), "7");
  now += 5000;
  w.form->ShowInfoForDisplay(&idle);
  EXPECT_EQ(w.form->Edit2->text(), "2.5");
  EXPECT_FALSE(w.form->Label7->isVisible());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 2) << "-3 and 2.5";
}

TEST_F(WriteFileFormTest, StatusTextsLengthAndTheWriteOptionsCloseBox) {
  WriteRig w;
  std::uint32_t now = 1000;
  w.form->m_Tick = [&now] { return now; };
  const struct {
    int status;
    const char* text;
  } rows[] = {{0, "recording"}, {1, "end of file"}, {2, "unknown"}, {3, " off "},
              {4, " paused"},   {9, "unknown"}, {6, " backing up"}, {5, " rearranging"}};
  CWriteFileInfoForDisplay info;
  info.m_Length = 10.0f;
  info.m_Position = 4.0f;
  for (const auto& row : rows) {
    now += 200;
    info.m_Status = row.status;
    w.form->ShowInfoForDisplay(&info);
    EXPECT_EQ(w.form->StatusLabel->text(), row.text);
  }
  EXPECT_EQ(w.form->m_ShownLength, 10.0f);
  EXPECT_TRUE(w.form->PosNumBev->isVisible());
  EXPECT_NE(w.form->m_pProgressBar, nullptr) << "a rearrangement shows its progress";
  info.m_Status = 0;
  w.form->ShowInfoForDisplay(&info);
  EXPECT_EQ(w.form->m_pProgressBar, nullptr);

  // Closed during a rearrangement: the window waits a second after the last progress step.
  w.form->SetProgress(40);
  const std::uint32_t waitedFrom = now;
  w.form->m_Tick = [&now] { return ++now; };
  w.form->close();
  EXPECT_GE(now - waitedFrom, 1000u);
  EXPECT_LE(now - waitedFrom, 1010u);
  EXPECT_EQ(w.form->m_pProgressBar, nullptr);
  EXPECT_FALSE(w.form->isVisible());
  w.form->m_Tick = [&now] { return now; };

  TWriteOptionsForm options(nullptr);
  EXPECT_EQ(options.m_Result, kEraseAllExistingContents);
  QTimer::singleShot(0, [&options] {
    QTest::mouseClick(options.WriteAfterRadioBtn, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
    options.close();
  });
  EXPECT_EQ(options.exec(), kWriteAfterLastSample);

  // Without a rate no file can be chosen.
  w.rig.m_pSubGroup->m_Rate.store(0);
  MessageBoxes boxes;
  QTest::mouseClick(w.form->OpenFileButton, Qt::LeftButton);
  EXPECT_EQ(boxes.m_Shown, std::vector<std::string>{"Sample rate is zero: Cannot write to a file at sample rate of zero"});
  w.rig.m_pSubGroup->m_Rate.store(kWriteRate);
}

// Both WAV-file windows while a chart plays a file into another: artefacts/window-read-file.png
// and window-write-file.png (with -xvfb when drawn on a real X server).
TEST(FileWindowPictures, ReadAndWriteWhilePlayingAndRecording) {
  TempFolder folder("tarvex-filepictures-");
  const std::string source = SoxFile(folder.path, "source.wav", "-r 44100 -c 2 -b 16", "synth 3 sine 440");
  SignalWindowRig rig(kReadFile, 44100, {}, (folder.path / "recorded.wav").string());
  auto* read = rig.Form<TReadFileForm>();
  ASSERT_NE(read, nullptr);
  {
    test::RateCheckAnswer answer(true);
    test::AnswerFileDialog(source);
    QTest::mouseClick(read->OpenFileButton, Qt::LeftButton);
  }
  rig.Settle();
  // The write-file's own window, over a copy of its settings.
  CComponent* writer = rig.m_pSubGroup->m_pSeries->Get(0)->m_pItems->Get(1);
  std::unique_ptr<CSettings> copy = writer->GetSettings()->Clone();
  copy->m_pComponent = writer;
  CLocation at(0, 0, 0, 1);
  QPointer<QWidget> icon;
  auto* write = static_cast<TWriteFileForm*>(CreateComponentForm(nullptr, kWriteFile));
  write->AttachToIcon(&icon, copy.get(), &at, &rig.m_Rates, &rig.m_pSubGroup->m_Rate, 0, -1, -1);
  write->show();
  write->UpdateControls(nullptr);
  for (int i = 0; i < 8; ++i) {
    rig.Run(200);
    read->ShowInfoForDisplay(rig.m_pComponent->GetInfoForDisplay());
    write->ShowInfoForDisplay(writer->GetInfoForDisplay());
    QTest::qWait(160);
  }
  EXPECT_EQ(write->StatusLabel->text(), "recording");
  EXPECT_NE(read->StartPosNumLabel->text(), "-");
  EXPECT_EQ(read->PositionMyTBar->SelEnd(), read->PositionMyTBar->GetPosition()) << "the played band follows";
  EXPECT_GT(read->PositionMyTBar->SelEnd(), 0);
  test::Reveal(read->PositionMyTBar);
  const bool onX = QGuiApplication::platformName() == "xcb";
  test::SaveWindowPicture(read, std::string("window-read-file") + (onX ? "-xvfb" : "") + ".png");
  test::SaveWindowPicture(write, std::string("window-write-file") + (onX ? "-xvfb" : "") + ".png");
  write->m_bHideOnClose = false;
  delete write;
}

}  // namespace
}  // namespace tarvex
