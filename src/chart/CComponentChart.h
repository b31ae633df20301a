#pragma once
// The engine's chart: groups timed and processed block by block, sub-groups sharing a sample rate,
// series of components linked output to input.
//
// Threads: the chart is edited and run on the thread that runs the engine. The GUI reads it (the
// lookups and walks) only while the engine applies no change.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "chart/CChart.h"
#include "chart/CComponent.h"
#include "chart/EngineState.h"

namespace tarvex {

class CComponentSeries;
class CComponentSubGroup;
class CComponentGroup;

class CComponentSeries : public CSeries<CComponent, CComponentSeries> {
 public:
  // Runs one frame through the components from m_InValues and hands the two output values to the
  // targets' input slots.
  void Process();

  // Values delivered to the two input slots by the series that feed them.
  float m_InValues[2] = {0.0f, 0.0f};
};

class CComponentSubGroup : public CSubGroup<CComponentSeries, CComponent> {
 public:
  // Sets the rate, then tells every component in series order (each sees the new rate through its
  // rate pointer).
  void SetSampleRate(int rate);
  // One pass of the frame walk over this sub-group: runs every ready series until a pass runs
  // none; m_bDone tells whether all have run. The processing thread runs a precomputed order
  // instead; this is the walk that order is derived from.
  void Process();
};

class CComponentGroup : public CGroup<CComponentSubGroup> {
 public:
  CComponentGroup();
  // Clears the cut-block record when it names this group; frees the orders still waiting.
  ~CComponentGroup();

  // Whether a block is due: the clocking card has a ready buffer; on the low-latency host, a
  // buffer switch came for a group that holds a card of the host, or frames are owed to a group
  // that runs at its own rate (TakeHostBuffer); otherwise the tick clock has reached the group's
  // time. Engine thread.
  bool IsDue();
  // One pass over the groups on the low-latency host: when the host switched buffers (switched),
  // a group that holds a card of the host is due for one block, and any other group is owed the
  // frames its own rate gives for the time since its last frame on the tick clock, at most
  // kHostCatchUpBuffers buffers' time (size frames at hostRate) of them; so it runs in real time at
  // its own rate beside the host's, never a burst of blocks. Engine thread, before IsDue in the pass.
  void TakeHostBuffer(bool switched, std::uint32_t size, double hostRate);
  static constexpr double kHostCatchUpBuffers = 4.0;
  // Where the next block starts: a group owed fewer frames than a block runs the block's last
  // frames only (so that a block cut for a timed change ends where the owed frames end); 0
  // otherwise. Engine thread.
  int BlockStart() const;
  // Whether a card the low-latency host serves stands at the head or tail of a series. Engine
  // thread.
  bool HoldsHostCard() const;
  // Processes frames from..to-1 and advances the group's clocks by their duration (a whole block
  // when the block holds no samples). Engine thread; allocates nothing once the order is built.
  void ProcessBuffer(int from, int to);
  // One frame of the whole group in data-flow order.
  void ProcessSample();
  // Hands the analysis point's values of this frame to the displays.
  void FeedGraphs();
  // Block size and duration from the first sub-group's rate, or the low-latency size: the pending
  // one, else the running host's buffer size.
  void ComputeBufferTiming();
  // Picks this group's clocking card and flags its device; does not touch other groups' devices
  // (CComponentChart::SelectTimingMasters clears the flags before a full re-pick).
  void SelectTimingMaster();
  // The first component with a running clock device (an open sound card) at the head or tail of
  // a series, or null.
  CComponent* FindSoundCard() const;
  // Ready buffers of the clocking card's device, or -1 without one.
  std::int32_t ClockReadyCount() const;
  // Builds the processing order for the chart's structure as it stands and takes it up at once.
  // A thread on which no other thread runs this group's frames (the processing thread holding
  // m_ChartMutex, or the thread that runs the frames outside the low-latency host's mode).
  void RebuildOrder();
  // Builds an order for the structure as it stands, when neither the running nor the published
  // one was built for it, and publishes it for the frames to take up at their next cycle; an
  // untaken order it replaces is freed. The processing thread, holding m_HistoryMutex (the
  // structure changes only with it held) but not necessarily m_ChartMutex; allocates.
  void PublishOrder();
  // Takes up a published order: the walk's order and blocks are swapped with it (no allocation,
  // no free), every component of the group reads silence until a frame sets its input, and the
  // replaced order waits in m_pRetiredOrder. Does nothing while the previous replaced order is
  // not yet freed. The thread that runs the frames, holding m_ChartMutex, at a cycle's start.
  void TakePublishedOrder();
  // Whether no published order waits to be taken up. Any thread.
  bool OrderTaken() const { return m_pNextOrder.load(std::memory_order_acquire) == nullptr; }
  // Frees the order the frames replaced, if any. Not the audio thread.
  void FreeRetiredOrder();
  // Rate of the first sub-group, 0 when none.
  std::int32_t Rate() const;

  // Group time in tick-clock milliseconds; the block is due when the tick clock reaches it.
  double m_ClockMs;
  double m_BlockMs = 0.0;
  std::uint32_t m_BlockSamples = 0;
  CComponent* m_pClockCard = nullptr;
  // This group's own stream time; published as m_StreamClockMs while its blocks run, so that
  // several groups do not advance one shared clock several times over.
  double m_StreamMs = 0.0;
  // On the low-latency host (engine thread): passes over the groups took the host's buffers
  // (m_bOnHost); the group runs at its own rate and is owed m_HostFramesOwed frames; or, holding
  // a card of the host, one block is due for the buffer switch taken.
  bool m_bOnHost = false;
  bool m_bOwnRateOnHost = false;
  double m_HostFramesOwed = 0.0;
  bool m_bHostBlockDue = false;

 private:
  struct Step {
    CComponentSeries* series;
    int first;  // range of m_Components
    int end;
    float* target[2];  // input value to write, or null
  };
  // An order built for one structure: the steps of the frame walk, the block walk's plan and
  // blocks, and every component of the group (read as silence when it is taken up).
  struct BuiltOrder;
  // Builds the order the frame walk would follow over the structure as it stands. Reads the
  // structure only (any thread that keeps it from changing); allocates.
  std::unique_ptr<BuiltOrder> BuildOrder() const;
  // Swaps the walk's order with built; built then holds the replaced one.
  void SwapOrder(BuiltOrder& built);
  // Runs frames frames in the built order, each handed to the displays when feed is set: a block
  // at a time where the plan allows, else frame by frame.
  void RunOrder(int frames, bool feed);
  // The frame walk: every step of the order for one frame, then the next frame; with kPassOver,
  // heldOut (the component held out of the frames) and every component whose rate is heldOutRate
  // (a sub-group held out) are passed over, silence going on in their place.
  template <bool kPassOver>
  void RunFrames(int frames, bool feed, const CComponent* heldOut, const std::atomic<std::int32_t>* heldOutRate);

  // The block walk: each step runs its series over a block of frames (its components' ProcessBlock,
  // in place in the series' block) and writes the block's output values into its targets'
  // blocks. The order writes a target before the target runs, so every component sees the values
  // it would frame by frame; a plan where a step writes a series that ran before it (it reads the
  // value a frame late) or where two sound cards of one direction share the host's frame
  // position keeps the frame walk.
  struct BlockStep {
    float* block;      // 2 values per frame, kMaxBlockFrames frames
    bool fed[2];       // the input slot is written by an earlier step of the order
    float* target[2];  // the target's block at its slot, or null
  };
  // Derives the block walk's plan and sizes its blocks for a built order (the thread that builds it).
  static void PlanBlockWalk(BuiltOrder& built);
  // Runs frames (at most kMaxBlockFrames) as one block; analysed is the index in m_Components of
  // the analysis point when feed is set, else -1.
  void RunBlock(int frames, int analysed, bool analyseOutput);

  // The order the frames run. Engine thread (the callback in the low-latency host's mode) reads
  // it holding m_ChartMutex; replaced only by TakePublishedOrder or RebuildOrder, which swap it
  // whole with a built one.
  std::vector<Step> m_Order;
  std::vector<CComponent*> m_Components;
  std::vector<BlockStep> m_BlockSteps;
  std::vector<float> m_BlockValues;
  // The analysis point's values of a block, for the displays.
  std::vector<float> m_FeedValues;
  bool m_bFrameWalkOnly = false;
  std::uint64_t m_OrderGeneration = 0;  // 0: never built
  // An order built for a newer structure, waiting for the frames to take it up. Audio thread takes
  // it by exchange; the processing thread publishes it by exchange.
  std::atomic<BuiltOrder*> m_pNextOrder{nullptr};
  // The order the frames replaced, waiting to be freed. Audio thread stores it (only when empty);
  // the processing thread frees it after taking it by exchange.
  std::atomic<BuiltOrder*> m_pRetiredOrder{nullptr};
  // Structure generation of the order last built for this group. The thread that builds them.
  std::uint64_t m_BuiltGeneration = 0;
};

// Sets the block length of the block walk of the engine state in use (clamped to
// 0..kMaxBlockFrames); 0 runs the frame walk, frame by frame, the reference the block walk must
// match sample for sample. Any thread; the engine reads it at every processed buffer. A state
// made later takes it over (CEngineState::TakeChoicesOf).
void SetBlockWalkFrames(int frames);
// The block length SetBlockWalkFrames set (0: the frame walk). Any thread.
int BlockWalkFrames();

class CComponentChart : public CChart<CComponentGroup, CComponentSubGroup, CComponentSeries,
                                      CComponent> {
 public:
  int GetItemChannels(const CComponent* item) const override {
    return item != nullptr ? item->m_InChannels : 0;
  }
  CComponent* GetComponent(const CLocation* loc) const { return GetItem(loc); }

  // Clears the clocking flags of both current cards' devices once, then lets every group pick
  // its card.
  void SelectTimingMasters();
  // Every group is re-timed for its rate (or the pending low-latency size).
  void ComputeBufferTimings();
  // Every group's processing order is built and taken up at once (see RebuildOrder).
  void RebuildOrders();
  // Every group whose order is older than the structure gets a new one published (see
  // PublishOrder); every published order not yet taken up is taken up (TakePublishedOrders); the
  // replaced orders are freed (FreeRetiredOrders).
  void PublishOrders();
  void TakePublishedOrders();
  bool OrdersTaken() const;
  void FreeRetiredOrders();
};

// Structure generation of the component charts: the changes that insert, delete or connect bump
// it, and each group rebuilds its processing order before its next frame. Engine thread.
void StructureChanged();

// The location of a component in the chart, or the not-found location (group 127, the other
// words 0). The connector word of a found location is 0.
CLocation GetComponentLocation(const CComponentChart& chart, const CComponent* component);

}  // namespace tarvex
