// The read-file window on sox-made files: what the open dialog says of each file or what one
// choice records (in order, as one undo step) and what the component then plays; the position
// slider, the scrub buttons, pause (also on a file without samples) and loop.

#include <gtest/gtest.h>

#include <QTest>
#include <climits>

#include "support/FileWindowRig.h"
#include "support/SignalWindowRig.h"
#include "componentwindows/TReadFileForm.h"
#include "devices/CReadFileComp.h"
#include "devices/CReadFileSettings.h"

namespace tarvex {
namespace {

using test::ChangesFrom;
using test::MessageBoxes;
using test::SignalWindowRig;
using test::SoxFile;
using test::TempFolder;

constexpr int kRate = 44100;

class ReadFileFormTest : public ::testing::Test {
 protected:
  ReadFileFormTest() : m_Rig(kReadFile, kRate, {}, (m_Folder.path / "played.wav").string()) {
    m_pForm = m_Rig.Form<TReadFileForm>();
  }

  // Chooses the file through the window's Open button and the dialog, the rate check answering.
  void Choose(const std::string& path, bool acceptRate = true) {
    test::RateCheckAnswer answer(acceptRate);
    test::AnswerFileDialog(path);
    QTest::mouseClick(m_pForm->OpenFileButton, Qt::LeftButton);
  }
  CReadFileComp& Component() const { return *static_cast<CReadFileComp*>(m_Rig.m_pComponent); }
  const CReadFileSettings& Copy() const { return static_cast<const CReadFileSettings&>(*m_Rig.m_pCopy); }

  TempFolder m_Folder{"tarvex-readform-"};
  SignalWindowRig m_Rig;
  TReadFileForm* m_pForm = nullptr;
};

// Each file: what the dialog says (nothing recorded), or the changes one choice records as one
// undo step and the format the component then plays at the sub-group's new rate.
TEST_F(ReadFileFormTest, EachFileIsRefusedWithItsMessageOrRecordedAsOneStep) {
  struct Row {
    const char* name;
    const char* format;
    const char* message;  // null: accepted
    int bits, channels, rate;
  };
  const Row rows[] = {
      {"mono8.wav", "-r 22050 -c 1 -b 8", nullptr, 8, 1, 22050},
      {"Stereo16.WAV", "-r 44100 -c 2 -b 16", nullptr, 16, 2, 44100},
      {"stereo24.wav", "-t wavpcm -r 22050 -c 2 -b 24", nullptr, 24, 2, 22050},
      // Rates a sound card's table does not list: the sub-group takes the file's rate all the same.
      {"cd-rom-xa.wav", "-r 37800 -c 2 -b 16", nullptr, 16, 2, 37800},
      {"hires.wav", "-r 88200 -c 1 -b 16", nullptr, 16, 1, 88200},
      {"float.wav", "-r 44100 -c 2 -b 32 -e floating-point",
       "Unsupported format: File does not have PCM format.\n\nPlease select another file.", 0, 0, 0},
      {"wrong.wav.aiff", "-r 44100 -c 2 -b 16",
       "Unsupported file type: File must have extension wav.\n\nPlease select another file.", 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = SoxFile(m_Folder.path, row.name, row.format, "synth 1 sine 440");
    const int first = HistoryState().m_ChangeList.Count();
    const std::int32_t rateBefore = m_Rig.m_pSubGroup->m_Rate.load();
    MessageBoxes boxes;
    Choose(path);
    if (row.message != nullptr) {
      EXPECT_EQ(boxes.m_Shown, std::vector<std::string>{row.message});
      EXPECT_EQ(HistoryState().m_ChangeList.Count(), first) << "a refused file records nothing";
      continue;
    }
    EXPECT_TRUE(boxes.m_Shown.empty()) << boxes.m_Shown.front();
    std::vector<std::string> expected;
    const bool newRate = row.rate != rateBefore;
    if (newRate) expected.push_back("Rate 0/0/0/0/0 " + std::to_string(rateBefore) + "->0 +");
    for (const auto& [name, v] : {std::pair{"Bits per sample", row.bits}, {"Number of channels", row.channels},
                                  {"Sample rate", row.rate}})
      expected.push_back("Setting 0/0/0/0/0 " + std::string(name) + "[0]=" + std::to_string(v) + " +");
    const std::vector<std::string> got = ChangesFrom(first);
    ASSERT_EQ(got.size(), expected.size() + 2 + (newRate ? 1 : 0));
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(got[i], expected[i]);
    EXPECT_NE(got[expected.size()].find("Data length"), std::string::npos);
    EXPECT_NE(got[expected.size() + 1].find("File name"), std::string::npos);
    if (newRate) {
      EXPECT_EQ(got.back(), "Rate 0/0/0/0/0 0->" + std::to_string(row.rate));
    } else {
      EXPECT_EQ(got.back().find(" +"), std::string::npos) << "the name ends the step: " << got.back();
    }
    EXPECT_STREQ(Copy().m_FileName, path.c_str());
    m_Rig.Settle();
    EXPECT_STREQ(Component().m_pReader->FileName(), path.c_str());
    EXPECT_EQ(Component().m_pReader->m_Format.wBitsPerSample, row.bits);
    EXPECT_EQ(m_Rig.m_pSubGroup->m_Rate.load(), row.rate);
    EXPECT_FALSE(Component().HasError()) << Component().m_ErrorText;
    const std::uint32_t start = Component().m_pReader->Position();
    m_Rig.Run(200);
    // It plays at its rate: 200 ms of frames, give or take the block of 100 ms under way.
    const double frames = (Component().m_pReader->Position() - start) / (row.bits / 8.0 * row.channels);
    EXPECT_NEAR(frames, 0.2 * row.rate, 0.1 * row.rate + 1) << "it plays at its rate";
    EXPECT_EQ(m_pForm->NumBitsLabel->text().toInt(), row.bits);
    // The next edit is a step of its own: its undo leaves the file.
    test::Reveal(m_pForm->LoopCheckBox);
    QApplication::processEvents();
    const int loop = HistoryState().m_ChangeList.Count();
    QTest::mouseClick(m_pForm->LoopCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, m_pForm->LoopCheckBox->height() / 2));
    EXPECT_EQ(ChangesFrom(loop), std::vector<std::string>{"Setting 0/0/0/0/0 Loop[0]=1"});
    m_Rig.Settle();
    m_Rig.UndoStep();
    EXPECT_EQ(Component().GetSettings()->FindInfo("Loop")->GetValue(0), 0.0);
    EXPECT_STREQ(Copy().m_FileName, path.c_str());
    EXPECT_EQ(m_Rig.m_pSubGroup->m_Rate.load(), row.rate);
    // The whole choice is one step: its undo leaves the sub-group's rate and no file.
    const std::string before = Copy().m_FileName;
    m_Rig.UndoStep();
    EXPECT_NE(std::string(Copy().m_FileName), before);
    EXPECT_EQ(m_Rig.m_pSubGroup->m_Rate.load(), rateBefore);
    m_Rig.Settle();
    ClearHistory();
    m_Rig.m_WindowPosition = -1;
  }
}

TEST_F(ReadFileFormTest, ARefusedRateOrATooLongNameKeepsTheDialogAndRecordsNothing) {
  const std::string other = SoxFile(m_Folder.path, "other.wav", "-r 22050 -c 1 -b 16", "synth 0.1 sine 440");
  MessageBoxes boxes;
  Choose(other, false);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
  // A full name the setting cannot hold whole is refused, not cut.
  const std::string longName = (m_Folder.path / (std::string(260, 'n') + ".wav")).string();
  Choose(longName);
  ASSERT_EQ(boxes.m_Shown.size(), 1u);
  EXPECT_EQ(boxes.m_Shown[0],
            "File name too long: The file's full name is longer than 255 characters.\n\nPlease select another file.");
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), 0);
}

// Over 50 MB the byte positions outgrow 32-bit products: the slider's half records the frame
// at half the data, the scrub buttons step a second back (twice) and forward and stop one frame
// before the end, and a drag merges into one modification.
TEST_F(ReadFileFormTest, PositionsOfALargeFileFromSliderAndScrubButtons) {
  const std::string path = SoxFile(m_Folder.path, "large.wav", "-r 44100 -c 2 -b 16", "synth 300 sine 440 vol 0.1");
  ASSERT_GT(std::filesystem::file_size(path), 50u * 1000 * 1000);
  Choose(path);
  m_Rig.Settle();
  const std::uint32_t length = Copy().m_DataLength;
  ASSERT_EQ(length, 300u * 44100 * 4);
  test::Reveal(m_pForm->PositionMyTBar);
  QTest::mouseClick(m_pForm->PauseSpeedBtn, Qt::LeftButton);
  m_Rig.Settle();
  ASSERT_TRUE(Copy().m_bPaused);

  int first = HistoryState().m_ChangeList.Count();
  m_pForm->PositionMyTBar->setFocus();
  for (int i = 0; i < 5; ++i) QTest::keyClick(m_pForm->PositionMyTBar, Qt::Key_PageUp);
  m_Rig.Settle();
  const std::int64_t half = std::int64_t{length} * m_pForm->PositionMyTBar->GetPosition() / 100;
  ASSERT_EQ(m_pForm->PositionMyTBar->GetPosition(), 50);
  EXPECT_EQ(Copy().m_Position, half - half % 4);
  EXPECT_EQ(Component().m_pReader->Position(), static_cast<std::uint32_t>(half - half % 4));

  // A drag to the end: one modification.
  first = HistoryState().m_ChangeList.Count();
  test::DragSlider(m_pForm->PositionMyTBar, true);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), first + 1);
  m_Rig.Settle();
  EXPECT_EQ(Copy().m_Position, static_cast<int>(length));

  // Scrubbing while playing: forward from near the end stops one byte before it, on a frame.
  QTest::mouseClick(m_pForm->PauseSpeedBtn, Qt::LeftButton);
  m_Rig.Settle();
  m_pForm->m_DisplayedPosition = length - 1000;
  m_pForm->m_bForwardHeld = true;
  first = HistoryState().m_ChangeList.Count();
  m_pForm->ScrubStep();
  m_pForm->m_bForwardHeld = false;
  EXPECT_EQ(Copy().m_Position, static_cast<int>(length - 4));
  // Rewind half a second after the start: the start.
  m_pForm->m_DisplayedPosition = 44100 * 2;
  m_pForm->m_bRewindHeld = true;
  m_pForm->ScrubStep();
  m_pForm->m_bRewindHeld = false;
  EXPECT_EQ(Copy().m_Position, 0);
  EndChangeMerge();
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), first + 1) << "a held scrub button merges its steps";
}

TEST_F(ReadFileFormTest, PauseOnAFileWithoutSamplesAndLoopAndClose) {
  const std::string path = SoxFile(m_Folder.path, "empty.wav", "-r 44100 -c 2 -b 16", "trim 0 0");
  Choose(path);
  m_Rig.Settle();
  ASSERT_EQ(Copy().m_DataLength, 0u);
  test::Reveal(m_pForm->PauseSpeedBtn);
  QApplication::processEvents();
  const int first = HistoryState().m_ChangeList.Count();
  QTest::mouseClick(m_pForm->PauseSpeedBtn, Qt::LeftButton);
  const std::vector<std::string> got = ChangesFrom(first);
  EXPECT_EQ(got, (std::vector<std::string>{"Setting 0/0/0/0/0 Paused[0]=1 +", "Setting 0/0/0/0/0 Position[0]=0"}));
  m_Rig.Settle();
  EXPECT_TRUE(Component().m_pReader->IsOpen());

  test::Reveal(m_pForm->LoopCheckBox);
  QApplication::processEvents();
  QTest::mouseClick(m_pForm->LoopCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, m_pForm->LoopCheckBox->height() / 2));
  m_Rig.Settle();
  EXPECT_TRUE(Component().GetSettings()->FindInfo("Loop")->GetValue(0) != 0.0);

  // Closing the only rate-bound file: the rate to 0 and the empty name, one step.
  const int closing = HistoryState().m_ChangeList.Count();
  {
    test::RateCheckAnswer answer(true);
    test::Reveal(m_pForm->ClearButton);
    QTest::mouseClick(m_pForm->ClearButton, Qt::LeftButton);
  }
  const std::vector<std::string> closed = ChangesFrom(closing);
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0], "Rate 0/0/0/0/0 44100->0 +");
  m_Rig.Settle();
  EXPECT_STREQ(Copy().m_FileName, "");
  EXPECT_EQ(m_pForm->F_NameLabel->text(), " no file selected ");
  EXPECT_FALSE(m_pForm->PauseSpeedBtn->isEnabled());
  EXPECT_TRUE(m_pForm->OpenFileButton->isEnabled());
}

}  // namespace
}  // namespace tarvex
