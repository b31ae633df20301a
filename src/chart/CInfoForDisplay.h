#pragma once
// Base of the records a component hands to its editor window (device channel tables, plug-in,
// file-reader and file-writer state); the GUI thread shows one and then hands it back.

namespace tarvex {

class CInfoForDisplay {
 public:
  CInfoForDisplay() = default;
  CInfoForDisplay(const CInfoForDisplay&) = default;
  CInfoForDisplay& operator=(const CInfoForDisplay&) = default;
  virtual ~CInfoForDisplay() = default;
};

}  // namespace tarvex
