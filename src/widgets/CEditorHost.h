#pragma once
// What an editor window asks of the window that hosts it (the main window implements it), so
// that editor windows never reach up into the main window's own classes. GUI thread only.

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace tarvex {

class CLocation;
class TMainForm;

// Where the plug-in and MIDI file dialogs start; the editor windows move them to the folder of the
// file last chosen.
struct CUserFolders {
  std::string VstFolder;
  std::string MidiFolder;
};

// An editor window's question about the rate of a file (or a rate page's choice) it chose,
// kept by the window and answered by the host's timer.
struct CRateCheckRequest {
  const CLocation* m_pLocation = nullptr;  // the asking icon's location
  bool m_bFileWindow = false;              // a read-file or write-file window
  std::uint32_t m_Rate = 0;                // the chosen file's rate (0: the name was cleared)
  bool m_bPending = false;                 // cleared by the answer or by the window withdrawing it
  bool m_bAccepted = false;
};

class CEditorHost {
 public:
  virtual ~CEditorHost() = default;
  // The window closes for good: the host lets go of it.
  virtual void EditorFormClosed(QWidget* form) = 0;
  virtual CUserFolders& Folders() = 0;
  virtual void ShowHelp(int context) = 0;
  // Where a window of the host's that is no editor window (a plug-in's own editor) opens, by its
  // frame: beside `beside` (the window it goes with) where there is room, else at `wanted`, clear
  // of the editor windows and `others` where the screen allows, on the screen always.
  virtual QPoint PlaceWindow(const QWidget& window, std::optional<QRect> beside, QPoint wanted,
                             const std::vector<QRect>& others) = 0;
  // Hands a pending request to the host's timer; the request stays the window's, which waits.
  virtual void AskRateCheck(QWidget* form, CRateCheckRequest* request) = 0;
  // Whether a card of the direction (input when input) dropped beside a card on JACK is to be
  // moved to JACK too; true once, when the drop asked it.
  virtual bool TakeJackRequest(bool input) = 0;
};

// The main window as the widget that owns the dialogs an engine component asks for from its tick
// (which hands the main window over opaquely); null stays null.
QWidget* DialogOwnerOf(TMainForm* mainForm);

}  // namespace tarvex
