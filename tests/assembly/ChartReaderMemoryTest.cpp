// What a chart of many groups costs when it opens: the chart reader reads it, the engine builds
// every group from the structure's modifications and builds each group's processing order.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "assembly/CChartRenderer.h"
#include "chart/CChartFileSaver.h"
#include "chart/CChartStructure.h"
#include "chart/CompType.h"
#include "support/AllocationCounter.h"
#include "support/TempFolder.h"

namespace tarvex {
namespace {

// A chart of groups, each a generator feeding an amplifier in a sub-group of its own at the rate.
std::string SaveGeneratorGroups(const std::string& path, int groups, int rate) {
  CChartStructure s;
  s.m_Groups.resize(static_cast<std::size_t>(groups));
  for (CChartStructure::CGroupInfo& g : s.m_Groups) {
    g.m_SubGroups.resize(1);
    g.m_SubGroups[0].m_Rate = rate;
    g.m_SubGroups[0].m_Series.resize(1);
    g.m_SubGroups[0].m_Series[0].m_Icons.push_back(CChartStructure::DefaultIcon(kSigGen));
    g.m_SubGroups[0].m_Series[0].m_Icons.push_back(CChartStructure::DefaultIcon(kAmplify));
  }
  CChartFileSaver saver;
  const TTypedList<CChange> none(true);
  EXPECT_TRUE(saver.SaveChart(path, CMemoTextInfo{}, -1, none, s, CTextCoding("/opt/tarvex")))
      << saver.ErrorText();
  return path;
}

// Every allocation of the open (reading, the components and their settings, the groups and their
// orders) counted, freed or not: a group of two components costs a few kilobytes, whatever the
// rate, and 2000 of them open in well under the reader's budget. A generator does not carry a
// sine table of its own (768 kB at 48000 Hz): generators of one rate share one.
TEST(ChartReaderMemory, GroupsOfAGeneratorOpenWithinAFewKilobytesEach) {
  constexpr int kGroups = 2000;
  constexpr std::size_t kBytesPerGroup = 32 * 1024;
  const test::TempFolder folder{"tarvex-reader-memory-"};
  const std::string path = SaveGeneratorGroups(folder / "groups.trx", kGroups, 48000);

  CChartRenderer renderer;
  const test::AllocationCounter counter;
  ASSERT_TRUE(renderer.Load(path, CTextCoding("/opt/tarvex"))) << renderer.ErrorText();
  renderer.Chart().RebuildOrders();
  const std::size_t bytes = counter.Bytes();

  ASSERT_EQ(renderer.Chart().m_pGroups->Count(), kGroups);
  EXPECT_LT(bytes / kGroups, kBytesPerGroup) << bytes << " bytes for " << kGroups << " groups";
  // The chart plays on the shared table.
  EXPECT_GT(renderer.Render(0.1), 0u);
  EXPECT_EQ(renderer.ComponentErrors(), "");
}

}  // namespace
}  // namespace tarvex
