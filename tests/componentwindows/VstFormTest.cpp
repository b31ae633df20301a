// The VST plug-in's editor window over a chart whose engine the test cycles: opening plug-ins
// (the tests' own and Debian's installed ones), the parameter rows edited by typing and keys,
// programs, gestures of the plug-in's own editor, MIDI controllers on parameters, the MIDI page
// with generated MIDI files, and pictures of every page.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QScrollBar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "support/ArtefactPath.h"
#include "support/MidiFileBytes.h"
#include "support/SignalWindowRig.h"
#include "support/TempFolder.h"
#include "support/vst/PlugInHolders.h"
#include "LsanOff.h"
#include "support/EnvVar.h"
#include "TestPlugInAccess.h"
#include "componentwindows/TPlugInEditorForm.h"
#include "componentwindows/TVstForm.h"
#include "devices/CVst.h"
#include "devices/CVstSettings.h"
#include "platform/gui/TMessageBox.h"
#include "platform/vst/PlugInFolders.h"


namespace tarvex {
namespace {

namespace fs = std::filesystem;
using test::Reveal;
using test::SignalWindowRig;

// The window of a VST component over the rig, with the main timer's refresh: the GUI idle work,
// the display record handed to the window and cleared.
class VstWindow {
 public:
  explicit VstWindow(const char* plugIn = nullptr) {
    test::GuiTestApp();  // the seams are kept with the application
    TVstForm::Seams().s_ChooseFile = [this](const char*, const char*, const std::string&) { return m_Chosen; };
    m_pRig = std::make_unique<SignalWindowRig>(kVst, 44100);
    m_pForm = m_pRig->Form<TVstForm>();
    if (plugIn != nullptr) Open(plugIn);
  }
  ~VstWindow() {
    m_pRig.reset();
    TVstForm::Seams().s_ChooseFile = nullptr;
    Devices().PlugInEditorVisible = true;
  }
  void Refresh() {
    IdleVstComponents();
    CComponent* c = m_pRig->m_pComponent;
    if (CInfoForDisplay* info = c->GetInfoForDisplay()) {
      m_pForm->ShowInfoForDisplay(info);
      c->ClearInfoForDisplay();
    }
  }
  void Settle() {
    m_pRig->Settle();
    Refresh();
    Refresh();
  }
  void Open(const std::string& path) {
    m_Chosen = path;
    Reveal(m_pForm->OpenFileButton);
    QTest::mouseClick(m_pForm->OpenFileButton, Qt::LeftButton);
    Settle();
  }
  void UndoStep() {
    m_pRig->UndoStep();
    Refresh();
    Refresh();
  }
  CVstSettings& Live() const { return *static_cast<CVstSettings*>(m_pRig->m_pComponent->GetSettings()); }
  CVstSettings& Copy() const { return *static_cast<CVstSettings*>(m_pRig->m_pCopy.get()); }
  CPlugInHolder* Holder() const { return static_cast<CVst*>(m_pRig->m_pComponent)->Holder(); }
  // Clicks a parameter's value and types text, then Enter; settled, the window also refreshes.
  void Type(int row, const char* text, bool settle = true) {
    Reveal(m_pForm->ValuesDrawingPanel);
    QTest::mouseClick(m_pForm->ValuesDrawingPanel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15 * row + 10));
    ASSERT_TRUE(m_pForm->Edit1->isVisible());
    m_pForm->Edit1->clear();
    QTest::keyClicks(m_pForm->Edit1, text);
    QTest::keyClick(m_pForm->Edit1, Qt::Key_Return);
    if (settle) Settle();
  }
  void Key(int row, Qt::Key key) {
    QTest::mouseClick(m_pForm->ValuesDrawingPanel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 15 * row + 10));
    ASSERT_TRUE(m_pForm->Edit1->isVisible());
    QTest::keyClick(m_pForm->Edit1, key);
    m_pForm->CloseEditBox();
    Settle();
  }

  test::PlugInHolders m_Holders;  // made before the rig and deleted after it
  std::unique_ptr<SignalWindowRig> m_pRig;
  TVstForm* m_pForm = nullptr;
  std::string m_Chosen;
};

// The pixel colour in the middle of a parameter's row of a panel, as drawn.
QRgb RowColour(QWidget* panel, int row) {
  const QImage image = panel->grab().toImage();
  return image.pixel(panel->width() - 3, 15 * row + 4 + 7);
}

// ---- Plug-in page and programs ----

// The plug-in dialog offers the plug-in folders that exist in its side bar, in their order, and
// starts in the first that holds a plug-in library: one of VST_PATH's, or where Debian installs
// plug-ins when VST_PATH names none. Cancelled, it records nothing.
TEST(VstWindow, PlugInDialogOffersThePlugInFolders) {
  const test::TempFolder temp("tarvex-vst-folders-");
  const fs::path dir = temp.path;
  const fs::path empty = dir / "empty", with = dir / "with", missing = dir / "missing", home = dir / "home";
  fs::create_directories(empty);
  fs::create_directories(with);
  fs::create_directories(home / ".vst");
  std::ofstream(with / "gain.so") << "x";
  const bool debian = vst::HoldsPlugIns("/usr/lib/vst");  // dpf-plugins-vst
  struct Row {
    std::string vstPath;
    std::vector<fs::path> listed;  // in this order, among the others
    fs::path start;
  };
  const std::string path = empty.string() + ":" + missing.string() + ":" + with.string();
  const Row rows[] = {
      {path, {empty, with, home / ".vst"}, with},
      {missing.string(), {home / ".vst"}, debian ? fs::path("/usr/lib/vst") : fs::path()},
  };
  const test::EnvVar homeVar("HOME", home.c_str());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vstPath);
    const test::EnvVar vstPath("VST_PATH", row.vstPath.c_str());
    VstWindow w;
    TVstForm::Seams().s_ChooseFile = nullptr;
    const int recorded = HistoryState().m_ChangeList.Count();
    QStringList side;
    QString start;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      for (const QUrl& url : dialog->sidebarUrls()) side << url.toLocalFile();
      start = dialog->directory().absolutePath();
      if (&row == &rows[0]) test::SaveWindowPicture(dialog, "plugin-dialog-folders.png");
      dialog->reject();
    });
    Reveal(w.m_pForm->OpenFileButton);
    QTest::mouseClick(w.m_pForm->OpenFileButton, Qt::LeftButton);
    qsizetype last = -1;
    for (const fs::path& folder : row.listed) {
      const qsizetype at = side.indexOf(QString::fromStdString(folder.string()));
      EXPECT_GT(at, last) << folder << " in " << side.join(", ").toStdString();
      last = at;
    }
    EXPECT_EQ(side.contains("/usr/lib/vst"), fs::is_directory("/usr/lib/vst"));
    EXPECT_FALSE(side.contains(QString::fromStdString(missing.string()))) << "a missing folder is not offered";
    if (!row.start.empty()) {
      EXPECT_EQ(start.toStdString(), row.start.string());
    }
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), recorded);
  }
}

// The tests' plug-in reports a long effect name, product and program name; the window shows
// them cut to what the record holds, lists three parameters and three programs, and Close brings
// back "No plug-in selected ".
TEST(VstWindow, OpenShowsPlugInAndCloseEmptiesIt) {
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  ASSERT_NE(w.Holder(), nullptr);
  EXPECT_STREQ(w.Live().m_VstFileName, TEST_PLUGIN_default);
  EXPECT_FALSE(f->EffectValLabel->font().italic());
  // The long effect name and product differ once cut to their fields: both show, bounded.
  const QString name = f->EffectValLabel->text();
  EXPECT_EQ(name.indexOf("  -  "), 32) << name.toStdString();
  EXPECT_LE(name.size(), 32 + 5 + 64);
  EXPECT_EQ(f->VendorValLabel->text(), "Test Vendor");
  EXPECT_EQ(f->VendorVerValLabel->text(), "4321");
  EXPECT_EQ(f->NumInputsValLabel->text(), "2");
  EXPECT_EQ(f->IsSynthValLabel->text(), "yes");
  EXPECT_EQ(f->TakesMidiValLabel->text(), "yes");
  EXPECT_EQ(f->HasEditorLabel->text(), "no");
  // The main window enabling the window's controls leaves "show editor" off for it.
  f->EnableControls(true);
  f->UpdateControls(nullptr);
  EXPECT_FALSE(f->ShowEditorChkBox->isEnabled());
  EXPECT_TRUE(f->ProgramComboBox->isEnabled());
  ASSERT_EQ(f->ProgramComboBox->count(), 3);
  EXPECT_EQ(f->ProgramComboBox->itemText(1), "Bright");
  EXPECT_EQ(f->ProgramComboBox->itemText(2).size(), 24);
  ASSERT_EQ(f->m_ParamCount, 3);
  EXPECT_EQ(f->RowText(0, 0), "0    Gain");
  EXPECT_EQ(f->RowText(1, 0), "1    Pan");
  EXPECT_EQ(f->RowText(0, 2), "0.5");
  EXPECT_TRUE(f->ClearButton->isEnabled());
  // Opened from the Plug-in page: the list fills the Parameters page once it shows, the values
  // column at its right edge.
  Reveal(f->ValuesDrawingPanel);
  QTest::qWait(20);
  const int listWidth = f->ParamScrollBox->viewport()->width();
  EXPECT_GT(listWidth, 300);
  EXPECT_EQ(f->ParamHolder->width(), listWidth);
  EXPECT_EQ(f->ValuesDrawingPanel->geometry().right() + 1, listWidth);
  // The window stretches no further than its longest page needs.
  EXPECT_EQ(f->maximumHeight(), f->MaxWindowHeight());
  f->resize(f->width(), 3000);
  EXPECT_EQ(f->height(), f->MaxWindowHeight());

  Reveal(f->ClearButton);
  QTest::mouseClick(f->ClearButton, Qt::LeftButton);
  w.Settle();
  EXPECT_EQ(w.Live().m_VstFileName[0], 0);
  EXPECT_EQ(f->EffectValLabel->text(), "No plug-in selected ");
  EXPECT_TRUE(f->EffectValLabel->font().italic());
  EXPECT_EQ(f->VendorValLabel->text(), " - ");
  EXPECT_FALSE(f->ClearButton->isEnabled());
  EXPECT_EQ(f->m_ParamCount, 0);
}

// A plug-in with an editor where editors cannot be embedded: the page says why it offers none.
TEST(VstWindow, EditorThatCannotBeEmbedded) {
  Devices().PlugInEditorFactory = nullptr;
  VstWindow w(TEST_PLUGIN_EDITOR);
  TVstForm* f = w.m_pForm;
  EXPECT_EQ(f->HasEditorLabel->text(), "yes");
  EXPECT_FALSE(f->ShowEditorChkBox->isEnabled());
  EXPECT_TRUE(f->NoEmbedLabel->isVisibleTo(f->PlugInTabSheet));
  EXPECT_EQ(f->NoEmbedLabel->text(), kNoPlugInEditorMessage);
}

// A shorter name leaves zeros behind its terminator; a name the setting cannot hold is refused
// with a message and nothing is recorded.
TEST(VstWindow, FileNamesAreWrittenWholeOrRefused) {
  VstWindow w;
  std::vector<std::string> messages;
  SetMessageBoxHook([&](const std::string& text, const std::string&, std::uint32_t) {
    messages.push_back(text);
    return IDOK;
  });
  w.m_pForm->RecordPlugInFileChange("/nowhere/a-long-plug-in-name.so");
  w.m_pForm->RecordPlugInFileChange("/x.so");
  const CVstSettings& copy = w.Copy();
  EXPECT_STREQ(copy.m_VstFileName, "/x.so");
  for (int i = 5; i < 40; ++i) EXPECT_EQ(copy.m_VstFileName[i], 0) << i;
  const int before = HistoryState().m_ChangeList.Count();
  w.m_pForm->RecordPlugInFileChange(std::string(300, 'a').c_str());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), before);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_STREQ(copy.m_VstFileName, "/x.so");
  SetMessageBoxHook(nullptr);
}

// With program 1 chosen and two parameters modified, opening another plug-in records the reset
// of the parameters, program 0 and the file name as one undo step; one undo brings all back.
TEST(VstWindow, OpeningAnotherPlugInIsOneUndoStep) {
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  Reveal(f->ProgramComboBox);
  f->ProgramComboBox->setFocus();
  QTest::keyClick(f->ProgramComboBox, Qt::Key_Down);
  w.Settle();
  ASSERT_EQ(w.Live().m_ProgramIndex, 1);
  EXPECT_EQ(w.Holder()->ParamValue(0), 0.25f) << "program 1's gain";
  w.Type(0, "0.7");
  w.Type(2, "0.2");
  EXPECT_FLOAT_EQ(w.Holder()->ParamValue(0), 0.7f);
  EXPECT_EQ(f->m_ModFirst, 0);
  EXPECT_EQ(f->m_ModLast, 2);
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 0), TVstForm::kModifiedColour);
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 1), TVstForm::kValuesColour);
  QTest::mouseClick(f->HighLightCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 0), TVstForm::kValuesColour) << "highlighting off";
  QTest::mouseClick(f->HighLightCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));

  const int before = HistoryState().m_ChangeList.Count();
  w.Open(TEST_PLUGIN_NO_MIDI);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), before + 3);
  EXPECT_STREQ(w.Live().m_VstFileName, TEST_PLUGIN_NO_MIDI);
  EXPECT_EQ(w.Live().m_ProgramIndex, 0);
  EXPECT_TRUE(f->NotUseMidiLabel->isVisibleTo(f->MidiTabSheet));

  w.UndoStep();
  EXPECT_STREQ(w.Live().m_VstFileName, TEST_PLUGIN_default);
  EXPECT_EQ(w.Live().m_ProgramIndex, 1);
  EXPECT_FLOAT_EQ(w.Live().m_ModParams[0], 0.7f);
  EXPECT_FLOAT_EQ(w.Live().m_ModParams[2], 0.2f);
  EXPECT_FLOAT_EQ(w.Holder()->ParamValue(0), 0.7f);
}

// The plug-in switching its program by itself (as through its own editor) is recorded as
// "Program index", after the reset of the modified parameters, in one undo step.
TEST(VstWindow, ProgramChosenByThePlugInIsRecorded) {
  VstWindow w(TEST_PLUGIN_default);
  w.Type(1, "0.9");
  const int before = HistoryState().m_ChangeList.Count();
  PlugInChangesItself(*w.Holder(), 2, 0.3f);
  PlugInCallsHost(*w.Holder(), audioMasterUpdateDisplay);
  w.Refresh();
  ASSERT_EQ(HistoryState().m_ChangeList.Count(), before + 2);
  EXPECT_EQ(w.Copy().m_ProgramIndex, 2);
  w.Settle();
  EXPECT_EQ(w.Live().m_ProgramIndex, 2);
  EXPECT_EQ(w.m_pForm->ProgramComboBox->currentIndex(), 2);
  EXPECT_FLOAT_EQ(w.Live().m_ModParams[1], 0.5f) << "parameter 1 back to its program value";
}

// ---- Parameters ----

// Typed values and the step keys of the edit box, with the clamping and rounding of the steps;
// each reaches the plug-in, doubles its output as its gain says, and one undo restores it.
TEST(VstWindow, ParameterEntryByTypingAndKeys) {
  VstWindow w(TEST_PLUGIN_default);
  const struct {
    const char* what;
    const char* preset;
    Qt::Key key;
    float expected;
  } rows[] = {
      {"typed above the range", "1.5", Qt::Key_unknown, 1.0f},
      {"typed below the range", "-1", Qt::Key_unknown, 0.0f},
      {"page up near the top", "0.95", Qt::Key_PageUp, 1.0f},
      {"down near the bottom", "0.004", Qt::Key_Down, 0.0f},
      {"up rounds to thousandths", "0.3334", Qt::Key_Up, 0.343f},
      {"page down", "0.5", Qt::Key_PageDown, 0.4f},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    w.Type(0, r.preset);
    const float before = w.Live().m_ModParams[0];
    const int count = HistoryState().m_ChangeList.Count();
    if (r.key != Qt::Key_unknown) w.Key(0, r.key);
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), count + (r.key != Qt::Key_unknown ? 1 : 0));
    EXPECT_NEAR(w.Live().m_ModParams[0], r.expected, 1e-6);
    EXPECT_NEAR(w.Holder()->ParamValue(0), r.expected, 1e-6) << "in the plug-in";
    EXPECT_NEAR(w.Holder()->PlugIn().GetParameter(0), r.expected, 1e-6);
    EXPECT_EQ(w.m_pForm->RowText(0, 2), QString::number(w.Holder()->ParamValue(0), 'g', 3));
    float out[2] = {};
    Channels ch;
    ch.in[0] = 0.5f;
    // The plug-in's answer comes a block late.
    for (int i = 0; i <= CPlugInHolder::kBlockFrames; ++i) w.Holder()->ProcessFrame(ch.inputs, ch.outputs);
    out[0] = ch.out[0];
    EXPECT_NEAR(out[0], 0.5f * 2.0f * r.expected, 1e-5) << "output level";
    if (r.key != Qt::Key_unknown) {
      w.UndoStep();
      EXPECT_NEAR(w.Live().m_ModParams[0], before, 1e-6);
      EXPECT_NEAR(w.Holder()->ParamValue(0), before, 1e-6);
    }
  }
}

// A parameter change the engine has given the plug-in while the plug-in is processing a block
// when the window refreshes (it reports the value a refresh later): the icon's copy keeps what
// the engine holds, the row shows it at once, and a parameter never set still follows the
// program in the engine.
TEST(VstWindow, AParameterChangeShownWhileThePlugInProcessesKeepsItsValue) {
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  w.Type(0, "0.25");
  TMyTrackBar* slider = f->CreateParamTrackBar(1);
  ASSERT_NE(slider, nullptr);
  void* lib = dlopen(TEST_PLUGIN_default, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto hold = reinterpret_cast<void (*)(bool)>(dlsym(lib, "TestPlugInHoldProcess"));
  // The window's refresh while the plug-in processes a block on another thread: it skips the
  // plug-in's report.
  const auto refreshWhileProcessing = [&] {
    hold(true);
    std::thread engine([&] {
      Channels ch;
      for (int i = 0; i < CPlugInHolder::kBlockFrames; ++i) w.Holder()->ProcessFrame(ch.inputs, ch.outputs);
    });
    while (w.Holder()->ProcessingSince() == 0) std::this_thread::yield();
    w.Refresh();
    EXPECT_TRUE(w.Holder()->RefreshSkipped());
    hold(false);
    engine.join();
  };
  const struct {
    const char* what;
    std::function<void()> edit;
    int row;
  } steps[] = {
      {"typed", [&] { w.Type(0, "0.75", false); w.m_pRig->Settle(); }, 0},
      {"moved by its controller",
       [&] {
         slider->SetPosition(100);
         f->ParamTrackBarChange(slider);
         w.m_pRig->Settle();
       },
       1},
      {"the controller's move undone", [&] { w.m_pRig->UndoStep(); }, 1},
      {"the typed value undone", [&] { w.m_pRig->UndoStep(); }, 0},
      {"redone", [&] { ASSERT_TRUE(Redo()); w.m_pRig->Settle(); }, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.edit();
    refreshWhileProcessing();
    const float held = w.Live().m_ModParams[s.row];
    ASSERT_FALSE(CVstSettings::FollowsProgram(held));
    EXPECT_EQ(w.Copy().m_ModParams[s.row], held) << "the icon's copy";
    EXPECT_EQ(f->RowText(s.row, 2), QString::number(held, 'g', 3)) << "the row shown";
    w.Refresh();
    EXPECT_EQ(w.Copy().m_ModParams[s.row], held);
    EXPECT_FLOAT_EQ(w.Holder()->ParamValue(s.row), held) << "in the plug-in";
    EXPECT_EQ(f->RowText(s.row, 2), QString::number(held, 'g', 3));
  }
  EXPECT_TRUE(CVstSettings::FollowsProgram(w.Live().m_ModParams[2])) << "never set";
  dlclose(lib);
}

// The installed plug-ins of dpf-plugins-vst: each opens in the window with the parameters and
// programs it reports, and a typed value reaches it.
TEST(VstWindow, InstalledPlugIns) {
  const fs::path folder = "/usr/lib/vst";
  std::vector<fs::path> found;
  if (fs::is_directory(folder))
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().extension() == ".so" && e.path().filename().string().find("-vst") != std::string::npos)
        found.push_back(e.path());
  if (found.empty()) GTEST_SKIP() << "dpf-plugins-vst is not installed";
  std::sort(found.begin(), found.end());
  VstWindow w;
  int opened = 0;
  int longLists = 0;
  for (const fs::path& path : found) {
    // glBars draws with OpenGL and has no parameters worth a row.
    if (path.filename() == "glBars-vst.so") continue;
    SCOPED_TRACE(path.string());
    // Kept mapped to the end, so that what the library keeps of its own is named by it (and
    // suppressed) rather than left to an unknown module.
    if (void* library = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE)) dlclose(library);
    w.Open(path.string());
    CPlugInHolder* h = w.Holder();
    if (h == nullptr || !h->m_bLoaded) continue;
    ++opened;
    TVstForm* f = w.m_pForm;
    EXPECT_EQ(f->m_ParamCount, std::min<int>(h->NumParams(), TVstForm::kMaxHidden));
    EXPECT_EQ(f->ProgramComboBox->count(), h->NumPrograms());
    EXPECT_NE(f->EffectValLabel->text(), "No plug-in selected ");
    if (f->m_ParamCount == 0) continue;
    EXPECT_EQ(f->RowText(0, 0).mid(5), QString::fromLocal8Bit(h->m_Info.m_pParamNames[0]).left(30));
    if (f->m_ParamCount > 8) {
      // A list longer than the scroll box: only the rows it shows are drawn.
      f->PageControl->setCurrentWidget(f->ParamsTabSheet);
      f->resize(f->width(), 200);
      QApplication::processEvents();
      EXPECT_EQ(f->VisibleRows().first, 0);
      EXPECT_LT(f->VisibleRows().second, f->m_ParamCount);
      f->ParamScrollBox->verticalScrollBar()->setValue(f->ParamScrollBox->verticalScrollBar()->maximum());
      EXPECT_GT(f->VisibleRows().first, 0);
      EXPECT_EQ(f->VisibleRows().second, f->m_ParamCount);
      f->ParamScrollBox->verticalScrollBar()->setValue(0);
      ++longLists;
    }
    w.Type(0, "0.25");
    EXPECT_NEAR(h->ParamValue(0), 0.25, 1e-6);
    // The plug-in may round it to its own steps; the row shows the text it then reports.
    EXPECT_EQ(f->RowText(0, 1), QString::fromLocal8Bit(h->m_Info.m_pParamTexts[0]).left(20));
  }
  EXPECT_GT(opened, 5);
  EXPECT_GT(longLists, 0);
}

// A gesture in the plug-in's own editor, begun and ended with the host calls, is one change of
// the moved range with the values before the gesture as previous values; moves without those
// calls are recorded once the editor has been quiet for a while.
TEST(VstWindow, EditorGesturesAreOneChange) {
  // An editor window that never shows: lets the holder count the editor's moves without an X server.
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(new CountedEditorWindow); };
  {
    VstWindow w(TEST_PLUGIN_EDITOR);
    w.Refresh();
    CPlugInHolder* h = w.Holder();
    ASSERT_NE(h, nullptr);
    void* lib = dlopen(TEST_PLUGIN_EDITOR, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    auto instanceOf = reinterpret_cast<int (*)(const AEffect*)>(dlsym(lib, "TestPlugInInstanceOf"));
    auto call = reinterpret_cast<std::intptr_t (*)(int, std::int32_t, std::int32_t, float)>(
        dlsym(lib, "TestPlugInEditorCall"));
    const int instance = instanceOf(h->m_pEffect);
    TVstForm::Seams().s_EditorQuietMs = 100000;

    const int count = HistoryState().m_ChangeList.Count();
    call(instance, audioMasterBeginEdit, 1, 0.0f);
    for (float v : {0.6f, 0.7f, 0.8f}) {
      call(instance, audioMasterAutomate, 1, v);
      w.Refresh();
    }
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), count) << "nothing while the gesture lasts";
    call(instance, audioMasterEndEdit, 1, 0.0f);
    w.Refresh();
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), count + 1);
    auto* change = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last());
    ASSERT_NE(change, nullptr);
    const CBaseSettingInfo* record = change->m_pChange.get();
    EXPECT_STREQ(record->Name(), "Mod params");
    EXPECT_EQ(record->m_SubIndex, 1);
    EXPECT_EQ(record->m_SubCount, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(record->GetValue(1)), 0.8f);
    EXPECT_FLOAT_EQ(static_cast<float>(record->GetPrevValue(0)), 0.5f);
    EXPECT_TRUE(TComponentForm::LastRecorded().m_bGradualPossible) << "several steps";
    w.Settle();
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), count + 1);
    w.UndoStep();
    EXPECT_FLOAT_EQ(h->ParamValue(1), 0.5f);

    // No brackets: nothing until the editor has been quiet.
    TVstForm::Seams().s_EditorQuietMs = 50;
    const int next = HistoryState().m_ChangeList.Count();
    call(instance, audioMasterAutomate, 0, 0.9f);
    w.Refresh();
    call(instance, audioMasterAutomate, 2, 0.1f);
    w.Refresh();
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), next);
    QTest::qWait(80);
    w.Refresh();
    ASSERT_EQ(HistoryState().m_ChangeList.Count(), next + 1);
    const CBaseSettingInfo* range = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Last())->m_pChange.get();
    EXPECT_EQ(range->m_SubIndex, 0);
    EXPECT_EQ(range->m_SubCount, 3);
    w.Settle();
    EXPECT_FLOAT_EQ(w.Live().m_ModParams[0], 0.9f);
    EXPECT_FLOAT_EQ(w.Live().m_ModParams[2], 0.1f);
    TVstForm::Seams().s_EditorQuietMs = 400;

    // The user closes the plug-in's editor window: the box follows, nothing is recorded.
    EXPECT_TRUE(w.m_pForm->ShowEditorChkBox->isChecked());
    const int shown = HistoryState().m_ChangeList.Count();
    Devices().PlugInEditorVisible = false;
    w.Refresh();
    EXPECT_FALSE(w.m_pForm->ShowEditorChkBox->isChecked());
    EXPECT_FALSE(Devices().PlugInEditorVisible.load());
    EXPECT_EQ(HistoryState().m_ChangeList.Count(), shown);
    dlclose(lib);
  }
  Devices().PlugInEditorFactory = nullptr;
}

// A plug-in loaded shows its editor and ticks "show editor", also after the person closed the
// editor before with its own close box; the box hides and shows it again.
TEST(VstWindow, ALoadedPlugInShowsItsEditorAfterOneWasClosed) {
  static CountedEditorWindow* s_Last = nullptr;
  Devices().PlugInEditorFactory = [] { return static_cast<CPlugInEditorWindow*>(s_Last = new CountedEditorWindow); };
  {
    VstWindow w(TEST_PLUGIN_EDITOR);
    w.Settle();
    ASSERT_NE(s_Last, nullptr);
    EXPECT_TRUE(s_Last->visible) << "shown at once";
    EXPECT_TRUE(w.m_pForm->ShowEditorChkBox->isChecked());
    s_Last->m_OnClose(s_Last);
    w.Settle();
    EXPECT_FALSE(s_Last->visible);
    EXPECT_FALSE(w.m_pForm->ShowEditorChkBox->isChecked());

    // A plug-in without an editor: the box stays unticked, and editors show again.
    w.Open(TEST_PLUGIN_default);
    w.Settle();
    EXPECT_TRUE(Devices().PlugInEditorVisible.load());
    EXPECT_FALSE(w.m_pForm->ShowEditorChkBox->isChecked());
    // The editor's plug-in taken back shows its editor.
    s_Last = nullptr;
    w.Open(TEST_PLUGIN_EDITOR);
    w.Settle();
    EXPECT_TRUE(w.m_pForm->ShowEditorChkBox->isChecked());
    ASSERT_NE(s_Last, nullptr);
    EXPECT_TRUE(s_Last->visible);

    // The box hides the editor and shows it again.
    Reveal(w.m_pForm->ShowEditorChkBox);
    for (const bool shown : {false, true}) {
      QTest::mouseClick(w.m_pForm->ShowEditorChkBox, Qt::LeftButton, Qt::NoModifier, QPoint(5, w.m_pForm->ShowEditorChkBox->height() / 2));
      w.Settle();
      EXPECT_EQ(Devices().PlugInEditorVisible.load(), shown);
      EXPECT_EQ(s_Last->visible, shown);
    }
  }
  Devices().PlugInEditorFactory = nullptr;
}

// A controller on a parameter: an executed assignment (as from a chart file or a redo) makes the
// hidden slider, the value cell turns yellow; removing it destroys the slider; the controller's
// moves are recorded as "Mod params".
TEST(VstWindow, MidiControllerOnAParameter) {
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  const int mod = f->GetInfoIndex("Mod params");
  // A right click on a value opens the learn dialog on a hidden slider made for it; cancelled, the
  // slider stays without a controller and nothing is recorded.
  const int start = HistoryState().m_ChangeList.Count();
  bool dialogSeen = false;
  QTimer::singleShot(50, [&] {
    if (QWidget* dialog = QApplication::activeModalWidget()) {
      dialogSeen = true;
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
  });
  Reveal(f->ValuesDrawingPanel);
  QTest::mouseClick(f->ValuesDrawingPanel, Qt::RightButton, Qt::NoModifier, QPoint(10, 15 * 0 + 10));
  EXPECT_TRUE(dialogSeen);
  ASSERT_NE(f->m_ppHiddenSliders[0], nullptr);
  EXPECT_FALSE(f->m_ppHiddenSliders[0]->HasController());
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), start);
  CMidiControlInfo cc;
  cc.m_Status = 0xB0;
  cc.m_Controller = 7;
  cc.m_Min = 0;
  cc.m_Max = 100;
  const CLocation at(0, 0, 0, 0);
  ASSERT_TRUE(UpdateChangeList(std::make_unique<CModMidi>(&at, CMidiControlInfo{}, cc, mod, 2,
                                                          CModMidi::kController | CModMidi::kMin | CModMidi::kMax, 0, 0),
                               false, false));
  w.Settle();
  ASSERT_NE(f->m_ppHiddenSliders[2], nullptr) << "made by the executed assignment";
  TMyTrackBar* slider = f->m_ppHiddenSliders[2];
  EXPECT_TRUE(slider->HasController());
  EXPECT_FALSE(slider->isVisible());
  EXPECT_GE(f->MidiSliders().IndexOf(slider), 0);
  Reveal(f->ValuesDrawingPanel);
  QApplication::processEvents();
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 2), TVstForm::kMidiSliderColour);
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 1), TVstForm::kValuesColour);

  const int count = HistoryState().m_ChangeList.Count();
  slider->SetPosition(40);
  f->ParamTrackBarChange(slider);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), count + 1);
  w.Settle();
  EXPECT_FLOAT_EQ(w.Holder()->ParamValue(2), 0.4f);

  w.UndoStep();  // the controller's move
  w.UndoStep();  // the assignment
  EXPECT_EQ(f->m_ppHiddenSliders[2], nullptr);
  QApplication::processEvents();
  EXPECT_EQ(RowColour(f->ValuesDrawingPanel, 2), TVstForm::kValuesColour);
  ASSERT_TRUE(Redo());
  w.Settle();
  ASSERT_NE(f->m_ppHiddenSliders[2], nullptr) << "a redo makes it again";
  EXPECT_TRUE(f->m_ppHiddenSliders[2]->HasController());
}

// ---- MIDI page ----

struct MidiFiles {
  std::string Write(const char* name, const test::Bytes& bytes) const {
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  test::TempFolder temp{"tarvex-vst-midi-"};
  const fs::path folder = temp.path;
};

// A format 1 file with a tempo track and named tracks, 96 ticks per quarter at 120 bpm.
test::Bytes Format1(int tracks, std::uint32_t lengthTicks) {
  std::vector<test::TrackBytes> t(1);
  t[0].Tempo(0, 500000).End(lengthTicks);
  for (int k = 1; k < tracks; ++k) {
    test::TrackBytes track;
    track.Name(0, "Track " + std::to_string(k)).Msg(0, 0x90, 60, 100).Msg(lengthTicks, 0x80, 60, 0).End();
    t.push_back(track);
  }
  return test::MidiFileBytes(1, 96, t);
}

TEST(VstWindow, MidiPageTracksSelectionAndTimes) {
  MidiFiles files;
  const std::string one = files.Write("one.mid", test::MidiFileBytes(0, 96, {test::TrackBytes().Name(0, "Melody").Msg(0, 0x90, 60, 100).Msg(192, 0x80, 60, 0).End()}));
  const std::string four = files.Write("four.mid", Format1(4, 384));
  const std::string many = files.Write("many.mid", Format1(70, 96));
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  EXPECT_EQ(f->TotalTimeValLabel->text(), " - ");
  EXPECT_FALSE(f->CloseMidiFileButton->isEnabled());

  const auto openMidi = [&](const std::string& path) {
    w.m_Chosen = path;
    Reveal(f->OpenMidiFileButton);
    QTest::mouseClick(f->OpenMidiFileButton, Qt::LeftButton);
    w.Settle();
  };
  openMidi(one);
  EXPECT_EQ(f->m_TrackCount, 1);
  // A format 0 file's one track has a box, and its bit 0 lets the track's notes through.
  ASSERT_EQ(f->m_ppTrackBoxes.size(), 1u);
  EXPECT_EQ(f->m_ppTrackBoxes[0]->text(), "Melody");
  QTest::mouseClick(f->m_ppTrackBoxes[0], Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  w.Settle();
  EXPECT_EQ(static_cast<unsigned char>(w.Live().m_SelectedTracks[0]), 0x01);
  EXPECT_EQ(f->TotalTimeValLabel->text(), "1.00");
  EXPECT_EQ(f->MidiFileValLabel->text(), "one.mid");
  EXPECT_TRUE(f->CloseMidiFileButton->isEnabled());

  openMidi(four);
  ASSERT_EQ(f->m_ppTrackBoxes.size(), 3u);
  EXPECT_EQ(f->m_ppTrackBoxes[1]->text(), "Track 2");
  EXPECT_EQ(f->TotalTimeValLabel->text(), "2.00");
  // Box 1 (track 2) sets bit 1 of byte 0.
  QTest::mouseClick(f->m_ppTrackBoxes[1], Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  w.Settle();
  EXPECT_EQ(static_cast<unsigned char>(w.Live().m_SelectedTracks[0]), 0x02);
  // Playing, the current time is that of the last event played: the file's end after 2 s.
  w.m_pRig->Run(2100);
  w.Refresh();
  EXPECT_EQ(f->CurTimeValLabel->text(), "2");

  openMidi(many);
  ASSERT_EQ(f->m_ppTrackBoxes.size(), 64u) << "64 boxes at most";
  EXPECT_EQ(w.Live().m_SelectedTracks[0], 0) << "a new file clears the selection";
  QTest::mouseClick(f->m_ppTrackBoxes[9], Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  w.Settle();
  EXPECT_EQ(static_cast<unsigned char>(w.Live().m_SelectedTracks[1]), 0x02) << "box 9: byte 1, bit 1";
  for (int b : {0, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(w.Live().m_SelectedTracks[b], 0);

  // Opening with a selection: the clearing and the name in one undo step.
  const int before = HistoryState().m_ChangeList.Count();
  openMidi(four);
  EXPECT_EQ(HistoryState().m_ChangeList.Count(), before + 2);
  w.UndoStep();
  EXPECT_STREQ(w.Live().m_MidiFileName, many.c_str());
  EXPECT_EQ(static_cast<unsigned char>(w.Live().m_SelectedTracks[1]), 0x02);
  EXPECT_TRUE(f->m_ppTrackBoxes[9]->isChecked());

  // Pause and loop reach the component.
  Reveal(f->LoopCheckBox);
  QTest::mouseClick(f->LoopCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  QTest::mouseClick(f->PauseCheckBox, Qt::LeftButton, Qt::NoModifier, QPoint(6, 6));
  w.Settle();
  EXPECT_TRUE(w.Live().m_bLoop);
  EXPECT_TRUE(w.Live().m_bPaused);

  QTest::mouseClick(f->CloseMidiFileButton, Qt::LeftButton);
  w.Settle();
  EXPECT_EQ(w.Live().m_MidiFileName[0], 0);
  EXPECT_TRUE(f->m_ppTrackBoxes.empty());
  EXPECT_EQ(f->TotalTimeValLabel->text(), " - ");
  EXPECT_EQ(TVstForm::FormatCurrentTime(12.349f), "12.34");
}

// ---- Pictures ----

// The window with the tests' plug-in on each page, kept as artefacts (*-xvfb.png under Xvfb).
TEST(VstWindowPictures, EachPage) {
  test::GuiTestApp();
  const bool onX = QGuiApplication::platformName() == "xcb";
  MidiFiles files;
  VstWindow w(TEST_PLUGIN_default);
  TVstForm* f = w.m_pForm;
  w.Type(1, "0.8");
  w.m_Chosen = files.Write("four.mid", Format1(4, 384));
  QTest::mouseClick(f->OpenMidiFileButton, Qt::LeftButton);
  w.Settle();
  f->resize(f->width(), 300);
  const char* names[] = {"plug-in", "parameters", "midi"};
  for (int page = 0; page < 3; ++page) {
    f->PageControl->setCurrentIndex(page);
    QApplication::processEvents();
    test::SaveWindowPicture(f, std::string("window-vst-") + names[page] + (onX ? "-xvfb" : "") + ".png");
  }
}

// A plug-in's own editor embedded in its window (X server only).
TEST(VstWindowPictures, EmbeddedEditor) {
  test::GuiTestApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X server: " << kNoPlugInEditorMessage;
  const char* path = "/usr/lib/vst/3BandEQ-vst.so";
  if (!fs::exists(path)) GTEST_SKIP() << path << " is not installed";
  const test::LsanOff lsanOff;
  QWidget owner;
  ASSERT_TRUE(InstallPlugInEditorFactory(&owner));
  {
    VstWindow w(path);
    for (int i = 0; i < 20; ++i) {
      w.Refresh();
      QTest::qWait(20);
    }
    EXPECT_TRUE(w.m_pForm->ShowEditorChkBox->isChecked());
    // The plug-in draws into its own X window, which only the screen shows.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (dynamic_cast<CPlugInEditorWindow*>(top) != nullptr && top->isVisible()) {
        QTest::qWait(300);
        const QRect r = top->frameGeometry();
        const QImage shot = top->screen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        EXPECT_TRUE(shot.save(QString::fromStdString(test::ArtefactPath("window-vst-embedded-editor-xvfb.png"))));
        int colours = 0;
        QRgb last = 0;
        for (int y = 0; y < shot.height(); y += 7)
          for (int x = 0; x < shot.width(); x += 7)
            if (shot.pixel(x, y) != last) {
              last = shot.pixel(x, y);
              ++colours;
            }
        EXPECT_GT(colours, 20) << "the plug-in drew its editor";
      }
    test::SaveWindowPicture(w.m_pForm, "window-vst-with-editor-xvfb.png");
  }
  Devices().PlugInEditorFactory = nullptr;
}

// A plug-in's own editor opens beside its plug-in window, on the screen, wherever that window
// stands: the window's pages (the MIDI one too) stay within reach of the mouse (X server only).
TEST(VstWindowPictures, TheEditorLeavesThePlugInWindowUncovered) {
  test::GuiTestApp();
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "no X server: " << kNoPlugInEditorMessage;
  QWidget owner;
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* where;
    QRect window;
  } cases[] = {{"over the editor's usual place", {150, 150, 400, 300}},
               {"wide, with no room at its right", {450, 150, screen.right() - 450 - 100, 300}},
               {"at the screen's left edge", {screen.left(), 100, 400, 300}},
               {"away from the editor's usual place", {screen.right() - 420, 120, 400, 300}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    VstWindow w;
    ASSERT_TRUE(InstallPlugInEditorFactory(&owner));  // into the window's own devices
    TVstForm* f = w.m_pForm;
    f->resize(c.window.size());
    f->move(c.window.topLeft());
    QApplication::processEvents();
    w.Open(TEST_PLUGIN_EDITOR);
    for (int i = 0; i < 5; ++i) {
      w.Refresh();
      QTest::qWait(20);
    }
    QWidget* editor = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (dynamic_cast<CPlugInEditorWindow*>(top) != nullptr && top->isVisible()) editor = top;
    ASSERT_NE(editor, nullptr);
    const QRect window = f->frameGeometry();
    EXPECT_FALSE(editor->frameGeometry().intersects(window)) << "editor at " << editor->x() << "," << editor->y();
    EXPECT_TRUE(screen.contains(editor->frameGeometry()));
    // A click on the MIDI tab turns the plug-in window's page, whose controls the mouse reaches.
    QTabBar* tabs = f->PageControl->tabBar();
    const QPoint midiTab = tabs->tabRect(2).center();
    EXPECT_EQ(QApplication::widgetAt(tabs->mapToGlobal(midiTab)), tabs);
    QTest::mouseClick(tabs, Qt::LeftButton, Qt::NoModifier, midiTab);
    EXPECT_EQ(f->PageControl->currentIndex(), 2);
    QApplication::processEvents();
    QWidget* midiOpen = f->OpenMidiFileButton;
    EXPECT_EQ(QApplication::widgetAt(midiOpen->mapToGlobal(midiOpen->rect().center())), midiOpen);
    QTest::qWait(100);
    const QRect both = window.united(editor->frameGeometry());
    const QImage shot = f->screen()->grabWindow(0, both.x(), both.y(), both.width(), both.height()).toImage();
    EXPECT_TRUE(shot.save(QString::fromStdString(test::ArtefactPath(
        std::string("window-vst-editor-beside-") + std::to_string(&c - cases) + "-xvfb.png"))));
  }
  Devices().PlugInEditorFactory = nullptr;
}

}  // namespace
}  // namespace tarvex
