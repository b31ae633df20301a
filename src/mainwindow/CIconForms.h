#pragma once
// The main window's side of the editor windows: each icon's one window is created, attached in
// the order the window relies on, shown, hidden and focused from the icon's double click and its
// "Show/hide dialog" command; executed changes reach the windows; the main timer's refresh hands
// them their component's state; a saved chart keeps the windows' places and MIDI links.
// GUI thread only.

#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace tarvex {

class CChartStructure;
class CImageChart;
class CImageInfo;
class TComponentForm;
class TImage;
class TMainForm;

// Installs the plug-in editors' window factory, the double click, "Show/hide dialog", the
// reflection hooks (windows made, placed, held disabled, their rate pages refilled and shown) and
// the refresh after a navigation on the main window.
void InstallIconForms(TMainForm& form);
// Binds a new window to its icon (attach order) and lists it with the main window.
void AttachComponentForm(TMainForm& main, TComponentForm* form, TImage* icon);
// Shows and raises the icon's window, creating and attaching it first when it has none (beside
// the icon unless the icon keeps a place).
void ShowComponentForm(TMainForm& main, TImage* icon);
// "Show/hide dialog": the icon's window closes (the icon keeps its place for the next one, and
// the main window's list lets it go); an icon without a window gets one.
void ShowHideComponentForm(TMainForm& main, TImage* icon);
// The icon's window, or null.
TComponentForm* IconForm(const CImageInfo* info);
// The icon goes: its window really closes now (its MIDI sliders leave the input, it lets go of
// the settings copy) and is freed once the events that reach it are done.
void CloseIconFormForGood(QWidget* form);
// Whether the widget is an editor window.
bool IsEditorWindow(const QWidget* widget);
// The icon's window shows the failure panel for its component's error text again.
void ShowIconFormError(const CImageInfo* info);
// Whether the last recorded setting change came from a slider or from numeric entry, so that the
// delay dialog offers to make it gradual; the dialog clears it.
bool& GradualPossible();
// The timer's refresh of one icon's window: the try-again request, the display record, the
// failure panel and the slider waiting for the focus. Called while the engine is held off.
void RefreshIconForm(TImage* icon);
// The timer's refresh of the settings that running ramps moved, for every icon's window at once:
// the window waits for the host's callback once at most, a few milliseconds, and what it could
// not read then waits for the next refresh.
void ShowRampedSettings(const CImageChart& chart);
// Where another of the main window's top-level windows (a plug-in's own editor, the help window)
// stands when it shows, by its frame: at the right of `beside` (the frame of the window it goes
// with), else at its left, else below it, else at `wanted`, the first of these on the screen, off
// the bars and the comment and clear of the shown editor windows and `others`; failing all, the
// free place nearest the first (see CWindowPlaces::Place).
QPoint PlaceOtherWindow(TMainForm& main, const QWidget& window, std::optional<QRect> beside, QPoint wanted,
                        const std::vector<QRect>& others = {});
// `at`, for the window's frame, moved onto the main window's screen and below its bars.
QPoint OnMainScreen(TMainForm& main, const QWidget& window, QPoint at);
// The drawn chart's part of a described chart: each window's place as the icon keeps it and the
// sliders bound to controllers, icon by icon in chart order.
void DescribeEditorWindows(const CImageChart& chart, CChartStructure& structure);

}  // namespace tarvex
