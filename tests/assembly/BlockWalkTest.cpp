// The block walk against the frame walk: a chart of forks and adds driven by timed histories whose
// changes and ramps land at the edges of the walk's blocks renders the same file, and hands the
// displays the same frames, whatever the block length (0 is the frame walk itself).

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "assembly/AddEchoForkSeries.h"
#include "assembly/CChartRenderer.h"
#include "chart/CHistory.h"
#include "chart/CInsOrDel.h"
#include "chart/CModifyComp.h"
#include "chart/CModifyConnection.h"
#include "chart/CModifySRate.h"
#include "chart/CompType.h"
#include "chart/CreateSettings.h"
#include "chart/EngineState.h"
#include "chart/TProcessingThrd.h"
#include "chart/CGraphFeed.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;

// One timed modification after the chart is built; at 1000 Hz a millisecond is one frame.
struct Timed {
  enum Kind { kSet, kInsertCompressor, kDeleteCompressor, kAnalyse } kind;
  int component;  // kSet: 0 first generator, 1 filter, 2 second generator, 3 amplifier
  const char* setting;
  int element;
  float value;
  std::uint32_t delayMs;
  std::int32_t stepSamples = 0;  // a ramp over its delay, one step per so many frames
  bool background = false;
  CLocation analysed{0, 0, 2, 1};
};

// Keeps every frame the engine hands to the oscilloscope.
class RecordingFeed final : public CGraphFeed {
 public:
  RecordingFeed() { m_Frames.reserve(1 << 16); }
  void PutFrame(float ch0, float ch1) noexcept override {
    if (m_Frames.size() + 2 <= m_Frames.capacity()) {
      m_Frames.push_back(ch0);
      m_Frames.push_back(ch1);
    }
  }
  void RequestSampleRate(int) noexcept override {}
  std::vector<float> m_Frames;
};

std::vector<char> FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

class BlockWalk : public ::testing::Test {
 protected:
  void TearDown() override {
    SetBlockWalkFrames(kMaxBlockFrames);
    EngineState().m_pScopeFeed.store(nullptr);
  }

  // One sub-group at 1000 Hz: series 0 generator -> nine-band filter (bands apart), series 1
  // generator -> amplifier, series 2 add (fed by both) -> echo -> fork -> 24-bit write-file,
  // analysed at the echo's input; then the case's timed changes.
  std::vector<std::unique_ptr<CChange>> History(const std::vector<Timed>& timed,
                                                std::int32_t& built) {
    std::vector<std::unique_ptr<CChange>> h;
    auto defaults = [](CompType type) {
      SetCurrentCompType(type);
      return CreateSettings(type);
    };
    auto insert = [&](CompType type, std::unique_ptr<CSettings> settings, CLocation at,
                      std::int32_t channels, bool remove = false, std::uint32_t delay = 0) {
      h.push_back(std::make_unique<CInsOrDel>(type, std::move(settings), at, remove, 0, channels,
                                              false, delay));
    };
    std::unique_ptr<CSettings> settings[4] = {defaults(kSigGen), defaults(kFilter),
                                              defaults(kSigGen), defaults(kAmplify)};
    const CLocation at[4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 1, 1}};
    auto set = [&](int component, const char* name, int element, float value,
                   std::uint32_t delay, std::int32_t step, bool background) {
      CBaseSettingInfo* info = settings[component]->FindInfo(name);
      std::unique_ptr<CBaseSettingInfo> record = info->CreateChange(value, element);
      info->SetValue(element, value);
      CLocation where = at[component];
      h.push_back(std::make_unique<CModifyComp>(&where, 0, delay, step, background,
                                                std::move(record)));
    };
    settings[1]->FindInfo("Band Levels")->SetValue(2, 30.0f);
    settings[2]->FindInfo("Frequency")->SetValue(0, 170.0f);
    auto writer = defaults(kWriteFile);
    const std::string wav = Out().string();
    std::memcpy(writer->FindInfo("File name")->ValueBytes(), wav.c_str(), wav.size() + 1);
    writer->FindInfo("Bits per sample")->SetValue(0, 24);

    insert(kSigGen, defaults(kSigGen), at[0], 1);
    h.push_back(std::make_unique<CModifySRate>(&at[0], 0, 1000, 0, 0));
    insert(kFilter, settings[1]->Clone(), at[1], 2);
    insert(kSigGen, settings[2]->Clone(), at[2], 1);
    insert(kAmplify, defaults(kAmplify), at[3], 2);
    test::AppendAddEchoForkSeries(h, defaults, std::move(writer));
    const CLocation out1(0, 0, 1, 2, 0), in1(0, 0, 2, 0, 1);
    h.push_back(std::make_unique<CModifyConnection>(&out1, &in1, false, nullptr, 0, 0, 0));
    h.push_back(std::make_unique<CAnalyse>(nullptr, CLocation(0, 0, 2, 1), 0, 0));
    built = static_cast<std::int32_t>(h.size()) - 1;

    CLocation analysed(0, 0, 2, 1);
    for (const Timed& t : timed) {
      switch (t.kind) {
        case Timed::kSet:
          set(t.component, t.setting, t.element, t.value, t.delayMs, t.stepSamples, t.background);
          break;
        case Timed::kInsertCompressor:
        case Timed::kDeleteCompressor:
          insert(kCompressor, defaults(kCompressor), CLocation(0, 0, 2, 1), 1,
                 t.kind == Timed::kDeleteCompressor, t.delayMs);
          break;
        case Timed::kAnalyse:
          h.push_back(std::make_unique<CAnalyse>(&analysed, t.analysed, 0, t.delayMs));
          analysed = t.analysed;
          break;
      }
    }
    return h;
  }

  struct Rendered {
    std::vector<char> file;
    std::vector<float> fed;
  };
  // Renders the case's history with the walk's blocks of blockFrames frames.
  Rendered Render(const std::vector<Timed>& timed, int blockFrames) {
    SetBlockWalkFrames(blockFrames);
    RecordingFeed feed;
    std::int32_t built = -1;
    std::vector<std::unique_ptr<CChange>> history = History(timed, built);
    {
      CChartRenderer engine;
      EngineState().m_pScopeFeed.store(&feed);
      {
        std::lock_guard<std::mutex> lock(HistoryState().m_HistoryMutex);
        for (std::unique_ptr<CChange>& change : history) HistoryState().m_ChangeList.Add(change.release());
      }
      HistoryState().m_TargetIndex = built;
      engine.Engine().ProcessCycle();
      HistoryState().m_TargetIndex = static_cast<std::int32_t>(HistoryState().m_ChangeList.Count()) - 1;
      engine.Render(1.5);
      EXPECT_EQ(engine.Engine().m_AppliedIndex.load(), HistoryState().m_TargetIndex.load());
      EXPECT_EQ(engine.ComponentErrors(), "");
    }  // the write-file completes its file
    Rendered r{FileBytes(Out()), std::move(feed.m_Frames)};
    fs::remove(Out());
    return r;
  }
  fs::path Out() const { return m_Temp.path / "out.wav"; }

  test::TempFolder m_Temp{"tarvex-blockwalk-"};
};

// The group's block is 100 frames; the walk's blocks of 16 frames start again at every cut, so a
// change 16 frames after the last lands on a block's first frame, 15 after on the frame after a
// block's last, 17 after leaves a block of one frame, and 99 or 100 meet the group's block end.
TEST_F(BlockWalk, RendersTheFrameWalksSamplesAndDisplayFramesAtEveryBlockEdge) {
  struct Case {
    const char* name;
    std::vector<Timed> timed;
  };
  const Case cases[] = {
      {"changes on the first frame of a block",
       {{Timed::kSet, 0, "Frequency", 0, 440.0f, 16}, {Timed::kSet, 3, "Level", 0, 40.0f, 32},
        {Timed::kSet, 1, "Band Levels", 4, 20.0f, 100}}},
      {"changes on the last frame of a block",
       {{Timed::kSet, 0, "Frequency", 0, 440.0f, 15}, {Timed::kSet, 3, "Level", 0, 40.0f, 31},
        {Timed::kSet, 1, "Band Levels", 4, 20.0f, 99}}},
      {"blocks of one frame",
       {{Timed::kSet, 0, "Frequency", 0, 440.0f, 17}, {Timed::kSet, 3, "Level", 0, 40.0f, 1},
        {Timed::kSet, 2, "Frequency", 0, 230.0f, 1}, {Timed::kSet, 1, "Band Levels", 4, 20.0f, 99}}},
      {"ramps starting and ending inside blocks",
       {{Timed::kSet, 0, "Level", 0, 60.0f, 41, 3},
        {Timed::kSet, 3, "Level", 0, 40.0f, 37, 5, true},  // runs on under the next changes
        {Timed::kSet, 2, "Frequency", 0, 500.0f, 7}, {Timed::kSet, 1, "Band Levels", 4, 20.0f, 23, 1},
        {Timed::kSet, 0, "Frequency", 0, 300.0f, 50, 7}}},
      {"an inserted and a deleted component between the add and the fork",
       {{Timed::kInsertCompressor, 0, nullptr, 0, 0.0f, 13},
        {Timed::kSet, 3, "Level", 0, 400.0f, 29},
        {Timed::kDeleteCompressor, 0, nullptr, 0, 0.0f, 51}}},
      {"the analysis point moved to an output and to a series' first input",
       {{Timed::kAnalyse, 0, nullptr, 0, 0.0f, 19, 0, false, CLocation(0, 0, 0, 2)},
        {Timed::kSet, 0, "Frequency", 0, 440.0f, 33},
        {Timed::kAnalyse, 0, nullptr, 0, 0.0f, 21, 0, false, CLocation(0, 0, 2, 0)}}},
      // Both components of the second series step records, so the walk takes them frame by
      // frame together; the analysis point between them, then at their output, cuts that run.
      {"the analysis point inside and after a run of components stepping ramps",
       {{Timed::kAnalyse, 0, nullptr, 0, 0.0f, 3, 0, false, CLocation(0, 0, 1, 1)},
        {Timed::kSet, 2, "Frequency", 0, 500.0f, 90, 3, true},
        {Timed::kSet, 3, "Level", 0, 40.0f, 70, 5, true},
        {Timed::kAnalyse, 0, nullptr, 0, 0.0f, 35, 0, false, CLocation(0, 0, 1, 2)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rendered reference = Render(c.timed, 0);
    ASSERT_GT(reference.file.size(), 44u + 3u * 1000u);
    ASSERT_GT(reference.fed.size(), 2u * 1000u);
    for (int frames : {1, 16, kMaxBlockFrames}) {
      SCOPED_TRACE(testing::Message() << "blocks of " << frames << " frames");
      const Rendered walked = Render(c.timed, frames);
      EXPECT_TRUE(walked.file == reference.file);
      EXPECT_TRUE(walked.fed == reference.fed);
    }
  }
}

}  // namespace
}  // namespace tarvex
