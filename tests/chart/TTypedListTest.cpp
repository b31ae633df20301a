#include "chart/TTypedList.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvex {
namespace {

// Records the order of destruction and what the list looked like when each item died.
struct ListProbe {
  ListProbe(int id, std::vector<int>& log, const TTypedList<ListProbe>* list = nullptr)
      : m_Id(id), m_Log(log), m_pList(list) {}
  virtual ~ListProbe() {
    m_Log.push_back(m_Id);
    if (m_pList != nullptr) m_CountAtDeath.push_back(m_pList->Count());
  }
  int m_Id;
  std::vector<int>& m_Log;
  const TTypedList<ListProbe>* m_pList;
  static inline std::vector<int> m_CountAtDeath;
};

TEST(TTypedList, OwningListDeletesLastFirstWithEntryStillPresent) {
  std::vector<int> log;
  ListProbe::m_CountAtDeath.clear();
  TTypedList<ListProbe> list(true);
  for (int i = 1; i <= 3; ++i) list.Add(new ListProbe(i, log, &list));
  list.Clear();
  EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(ListProbe::m_CountAtDeath, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0u);
}

TEST(TTypedList, OwnershipDecidesWhoDeletes) {
  std::vector<int> log;
  ListProbe a(1, log), b(2, log);
  {
    TTypedList<ListProbe> borrowed(false);
    borrowed.Add(&a);
    borrowed.Add(&b);
    EXPECT_EQ(borrowed.Remove(&a), 0);
    EXPECT_EQ(borrowed.Remove(&a), -1);  // absent: nothing changes
    EXPECT_EQ(borrowed.Count(), 1);
  }
  EXPECT_TRUE(log.empty());

  {
    TTypedList<ListProbe> owning(true);
    owning.Add(new ListProbe(10, log));
    owning.Add(nullptr);  // skipped when deleting
    owning.Add(new ListProbe(11, log));
    owning.Add(new ListProbe(12, log));
    owning.Remove(owning.Get(2));  // removing from an owning list deletes the item
    EXPECT_EQ(log, (std::vector<int>{11}));
    owning.Delete(0);
    EXPECT_EQ(log, (std::vector<int>{11, 10}));
  }
  EXPECT_EQ(log, (std::vector<int>{11, 10, 12}));
}

// A component may stand on the engine's failed list more than once: every entry goes, the
// others keep their order, and an owning list deletes the item once.
TEST(TTypedList, RemoveAllTakesEveryEntryOfTheItem) {
  std::vector<int> log;
  ListProbe a(1, log), b(2, log);
  TTypedList<ListProbe> borrowed(false);
  for (ListProbe* p : {&a, &b, &a, &a, &b}) borrowed.Add(p);
  EXPECT_EQ(borrowed.RemoveAll(&a), 3);
  EXPECT_EQ(borrowed.RemoveAll(&a), 0);
  ASSERT_EQ(borrowed.Count(), 2);
  EXPECT_EQ(borrowed.Get(0), &b);
  EXPECT_EQ(borrowed.Get(1), &b);
  EXPECT_TRUE(log.empty());

  TTypedList<ListProbe> owning(true);
  auto* twice = new ListProbe(10, log);
  owning.Add(twice);
  owning.Add(new ListProbe(11, log));
  owning.Add(twice);
  EXPECT_EQ(owning.RemoveAll(twice), 2);
  EXPECT_EQ(log, (std::vector<int>{10}));
  EXPECT_EQ(owning.Count(), 1);
}

// An entry moved to a place: the others keep their order; a place past the end is the end, and
// an item not in the list moves nothing.
TEST(TTypedList, MoveToPutsAnEntryAtItsPlace) {
  std::vector<int> log;
  ListProbe a(1, log), b(2, log), c(3, log), d(4, log);
  const struct {
    ListProbe* item;
    int place;
    std::vector<int> ids;
  } cases[] = {{&c, 0, {3, 1, 2}}, {&a, 2, {2, 3, 1}}, {&a, 9, {2, 3, 1}}, {&b, 1, {1, 2, 3}}, {&d, 0, {1, 2, 3}}};
  for (const auto& k : cases) {
    TTypedList<ListProbe> list(false);
    for (ListProbe* p : {&a, &b, &c}) list.Add(p);
    list.MoveTo(k.item, k.place);
    std::vector<int> ids;
    for (const ListProbe* p : list) ids.push_back(p->m_Id);
    EXPECT_EQ(ids, k.ids) << k.item->m_Id << " to " << k.place;
  }
}

TEST(TTypedList, ClearedFlagLetsItemsMoveToAnotherList) {
  std::vector<int> log;
  TTypedList<ListProbe> target(true);
  {
    auto* source = new TTypedList<ListProbe>(true);
    source->Add(new ListProbe(1, log));
    source->Add(new ListProbe(2, log));
    for (ListProbe* p : *source) target.Add(p);
    source->m_bOwnsItems = false;
    delete source;
  }
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(target.Count(), 2);
}

// An index the optimiser cannot fold: with constants GCC 12 warns about the store past the end on
// the path the refusal never lets run.
int Unfolded(int index) {
  volatile int kept = index;
  return kept;
}

TEST(TTypedList, IndexedOperationsRefuseIndicesOutsideTheList) {
  TTypedList<int> list(false);
  int x = 1, y = 2, z = 3;
  list.Add(&x);
  list.Add(&y);
  list.Insert(0, &z);
  EXPECT_EQ(list.Get(0), &z);
  list.Move(0, 2);
  EXPECT_EQ(list.Last(), &z);
  EXPECT_EQ(list.IndexOf(&x), 0);
  EXPECT_THROW(list.Get(3), EListError);
  EXPECT_THROW(list.Get(-1), EListError);
  EXPECT_THROW(list.Delete(Unfolded(5)), EListError);
  EXPECT_THROW(list.Insert(Unfolded(4), &x), EListError);
  TTypedList<int> empty(false);
  EXPECT_THROW(empty.Last(), EListError);
}

}  // namespace
}  // namespace tarvex
