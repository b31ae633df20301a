#pragma once
// The MIDI input as the editor windows' sliders use it: created on the first controller
// assignment, deleted when its last slider goes unless it feeds the plug-ins, and waking the
// GUI as soon as a controller message gave a slider a new target. GUI thread.

namespace tarvex {

class CMidiIn;
class TMyTrackBar;

// The current MIDI input, created (device 0, opened in the background) when none exists; the
// wake is installed first.
CMidiIn* SliderMidiInput();
// Takes the slider off the list of the input it was added to; deletes that input when no slider
// is left and it does not feed the plug-ins (joining its thread first).
void ReleaseSliderFromMidiInput(TMyTrackBar* slider);
// Installs the wake: at most one wake is queued at a time, and the queued one moves every
// slider to its latest target.
void InstallSliderWake();

}  // namespace tarvex
