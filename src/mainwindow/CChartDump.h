#pragma once
// A text picture of the drawn chart for tests and debugging: every sub-group with its rate,
// every series with its row, column, links and link x, every icon with its type, location and
// geometry, every connector with its location, geometry, channels, state and colour. GUI thread.

#include <string>

namespace tarvex {

class TMainForm;

// One line per item; structure and geometry only, so equal charts give equal texts.
std::string DumpDrawnChart(const TMainForm& form);

}  // namespace tarvex
