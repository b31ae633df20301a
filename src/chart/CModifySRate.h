#pragma once
// The three small modifications: a sub-group's sample rate (CModifySRate), the analysis point of
// the displays (CAnalyse), and a slider's MIDI controller assignment (CModMidi), which the main
// window applies to the editor window and the engine passes over.

#include <cstdint>
#include <memory>

#include "chart/CChange.h"

namespace tarvex {

// Tells both displays the rate of the values they now receive. Engine thread.
void RequestGraphSampleRate(int rate);

class CModifySRate final : public CChange {
 public:
  // location: its group and sub-group words name the sub-group.
  CModifySRate(const CLocation* location, std::int32_t oldRate, std::int32_t newRate,
               std::uint8_t kind, std::uint32_t duration);

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return m_NewRate % 1000 == 0; }
  // Body: the old rate, then the new one (in kilohertz when the class bit is set).
  // The sub-group takes the new rate (the old one when undone) and its group is re-timed; when
  // prepared that way, its components already have the rate and only the sub-group stores it.
  // Engine thread.
  void DoChange(bool undo) override;
  std::unique_ptr<CChange> Clone() const override;

  std::int32_t m_OldRate;
  // 0: the sub-group has no rate.
  std::int32_t m_NewRate;
};

class CAnalyse final : public CChange {
 public:
  // previous: the analysis point before the change (null or group 127 for none).
  CAnalyse(const CLocation* previous, const CLocation& newLocation, std::uint8_t kind,
           std::uint32_t duration);

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return m_NewLocation.IsNone(); }
  // The analysis point moves to m_NewLocation (back to m_Location when undone): an index below
  // the series' component count is that component's input, the count is the last component's
  // output. Engine thread.
  void DoChange(bool undo) override;
  std::unique_ptr<CChange> Clone() const override;
  // Moving the point only stores it: the callback applies it, unless the connector is not there
  // (the refusal builds its text).
  bool AppliesInCallback(bool undo) const override;

  CLocation m_NewLocation;
};

// A slider's MIDI controller assignment.
struct CMidiControlInfo {
  std::uint8_t m_Status = 0;      // status byte with the channel in its low four bits
  std::uint8_t m_Controller = 0;  // status and controller both 0: no controller
  float m_Min = 0.0f;
  float m_Max = 0.0f;
  float m_Third = 0.0f;
  // 0x10, 0x20, 0x40: the minimum, maximum and third value differ between the two records.
  static std::uint8_t GetChangeFlags(const CMidiControlInfo& newer, const CMidiControlInfo& older);
  friend bool operator==(const CMidiControlInfo&, const CMidiControlInfo&) = default;
};

class CModMidi final : public CChange {
 public:
  // Flags: which parts differ.
  static constexpr std::uint8_t kController = 8, kMin = 16, kMax = 32, kThird = 64;

  CModMidi(const CLocation* location, const CMidiControlInfo& oldInfo,
           const CMidiControlInfo& newInfo, std::int32_t infoIndex, std::int32_t element,
           std::uint8_t flags, std::uint8_t kind, std::uint32_t duration);

  void WriteData(CChartFileWriter& file) const override;
  bool GetRecordBit() const override { return (m_Flags & kController) != 0; }
  std::uint8_t GetRecordFlags(const CChartFileStream& file) const override;
  // Nothing: the assignment acts on the editor window, on the GUI thread.
  void DoChange(bool undo) override { (void)undo; }
  bool AppliesInCallback(bool undo) const override {
    (void)undo;
    return true;
  }
  std::unique_ptr<CChange> Clone() const override;

  CMidiControlInfo m_OldInfo;
  CMidiControlInfo m_NewInfo;
  std::int32_t m_InfoIndex;
  std::int32_t m_Element;
  std::uint8_t m_Flags;
};

}  // namespace tarvex
