#pragma once
// The sound-card windows over an input card -> output card chart, each following the engine as
// the main window does, with a timer standing in for the main timer's refresh of the windows and
// every message box answered OK and kept.

#include <QComboBox>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "support/SignalWindowRig.h"
#include "componentwindows/TCardInputForm.h"
#include "devices/CCardSettings.h"
#include "devices/CSoundCard.h"
#include "platform/gui/TMessageBox.h"
#include "widgets/CEditorHost.h"

namespace tarvex::test {

// The main window's side for the card windows: the JACK request a drop of a card leaves.
struct CardWindowHost : CEditorHost {
  void EditorFormClosed(QWidget*) override {}
  CUserFolders& Folders() override { return m_Folders; }
  void ShowHelp(int) override {}
  QPoint PlaceWindow(const QWidget&, std::optional<QRect>, QPoint wanted, const std::vector<QRect>&) override { return wanted; }
  void AskRateCheck(QWidget*, CRateCheckRequest*) override {}
  bool TakeJackRequest(bool input) override {
    if (!m_bJackPending[input ? 0 : 1]) return false;
    m_bJackPending[0] = m_bJackPending[1] = false;
    return true;
  }
  bool m_bJackPending[2] = {};  // input, output
  CUserFolders m_Folders;
};

// Both cards in one series (input then output) with a window each, following the engine as the
// main window does; a timer stands in for the main timer's refresh of the windows.
class CardPairRig : public test::EngineFollowRig {
 public:
  using Tweak = std::function<void(CCardSettings&, bool input)>;
  // devices: the cards open their devices (the JACK server's tests).
  explicit CardPairRig(const Tweak& tweak = {}, bool devices = false, int rate = 48000) {
    Devices().CardsWithoutDevices = !devices;
    std::vector<std::unique_ptr<CComponent>> comps;
    for (int d = 0; d < 2; ++d) {
      const bool input = d == 0;
      const auto type = static_cast<std::uint8_t>(input ? kCardIn : kCardOut);
      SetCurrentCompType(type);
      CCardSettings s;
      s.m_DriverType = Driver::MME;
      if (tweak) tweak(s, input);
      comps.push_back(CreateComponent(static_cast<CompType>(type), &s, 2));
      m_pComponents[d] = comps.back().get();
      m_pCopies[d] = s.Clone();
      m_pCopies[d]->m_pComponent = m_pComponents[d];
    }
    CComponentGroup* group = AddGroup(m_Chart, rate);
    m_pSubGroup = group->m_pSubGroups->Get(0);
    AddSeries(m_pSubGroup, std::move(comps));
    group->ComputeBufferTiming();
    m_Rates = {44100, 48000};
    for (int d = 0; d < 2; ++d) {
      m_Locations[d] = CLocation(0, 0, 0, static_cast<std::uint16_t>(d));
      SetCurrentCompType(d == 0 ? kCardIn : kCardOut);
      m_pForms[d] = static_cast<TCardInputForm*>(CreateComponentForm(nullptr, d == 0 ? kCardIn : kCardOut));
      m_pForms[d]->m_pHost = &m_Host;
      m_pForms[d]->AttachToIcon(&m_Icons[d], m_pCopies[d].get(), &m_Locations[d], &m_Rates, &m_pSubGroup->m_Rate, 0, -1, -1);
      m_pForms[d]->UpdateControls(nullptr);
      m_pForms[d]->show();
    }
    SetMessageBoxHook([this](const std::string& text, const std::string&, std::uint32_t) {
      m_Messages.push_back(text);
      return IDOK;
    });
    QObject::connect(&m_Refresh, &QTimer::timeout, [this] { Refresh(); });
    m_Refresh.start(5);
  }
  ~CardPairRig() override {
    m_Refresh.stop();
    SetMessageBoxHook({});
    for (TCardInputForm* form : m_pForms) {
      form->m_bHideOnClose = false;
      delete form;
    }
    Devices().CardsWithoutDevices = false;
  }
  TCardInputForm* In() const { return m_pForms[0]; }
  TCardInputForm* Out() const { return m_pForms[1]; }
  const CCardSettings& Live(int d) const { return *static_cast<const CCardSettings*>(m_pComponents[d]->GetSettings()); }

  // The main timer's part: each window sees its card's display record (or none).
  void Refresh() {
    for (int d = 0; d < 2; ++d) {
      if (!m_bLiveDisplay) {
        m_pForms[d]->ShowInfoForDisplay(m_pDisplay[d]);
        continue;
      }
      // The main timer's refresh, with the engine held off its changes, and the idle work.
      if (d == 0) {
        ReopenClaimedDevices();
        KickDeviceWatchdogs();
        DeleteParkedDevices();
      }
      const bool held = HoldEngineChanges();
      auto* card = static_cast<CSoundCard*>(m_pComponents[d]);
      if (held) {
        m_pForms[d]->ShowInfoForDisplay(card->GetInfoForDisplay());
        card->ClearInfoForDisplay();
        m_pForms[d]->FollowErrorText();
      }
      ReleaseEngineChanges();
    }
  }
  void Reflect(CChange* change, bool undo) override {
    if (auto* m = dynamic_cast<CModifyComp*>(change)) {
      const int d = m->m_Location.m_Index;
      m->m_pChange->CopyRangeTo(m_pCopies[d]->GetInfoAt(m->m_pChange->m_Index), undo);
      m_pForms[d]->ShowChange(m->m_pChange.get());
    }
  }

  CardWindowHost m_Host;
  CComponent* m_pComponents[2] = {};
  std::unique_ptr<CSettings> m_pCopies[2];
  CLocation m_Locations[2];
  QPointer<QWidget> m_Icons[2];
  TCardInputForm* m_pForms[2] = {};
  CInfoForDisplay* m_pDisplay[2] = {};
  bool m_bLiveDisplay = false;  // the cards' own display records instead of m_pDisplay
  std::vector<std::string> m_Messages;
  QTimer m_Refresh;
};

// The recorded setting changes from index first on: "<card> <name>=<value>" with a "|" after
// each that ends an undo step.
inline std::vector<std::string> Recorded(int first) {
  std::vector<std::string> out;
  for (int i = first; i < HistoryState().m_ChangeList.Count(); ++i) {
    auto* m = dynamic_cast<CModifyComp*>(HistoryState().m_ChangeList.Get(i));
    if (m == nullptr) continue;
    std::string s = std::string(m->m_Location.m_Index == 0 ? "in " : "out ") + m->m_pChange->Name() + "=" +
                    std::to_string(static_cast<int>(m->m_pChange->GetValue(m->m_pChange->m_SubIndex)));
    if (m->m_Kind == 0) s += " |";
    out.push_back(s);
  }
  return out;
}

inline void Choose(QComboBox* box, int index) {
  Reveal(box);
  QApplication::processEvents();
  box->setFocus();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

}  // namespace tarvex::test
