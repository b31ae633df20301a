#pragma once
// The program's list of pointers, which deletes its items when it owns them (owns-items flag).

#include <cstddef>
#include <stdexcept>
#include <string>
#include <algorithm>
#include <vector>

namespace tarvex {

// Raised by Get and the other indexed operations for an index outside 0 to Count() - 1.
class EListError : public std::out_of_range {
 public:
  using std::out_of_range::out_of_range;
};

template <typename T>
class TTypedList {
 public:
  explicit TTypedList(bool ownsItems) : m_bOwnsItems(ownsItems) {}
  TTypedList(const TTypedList&) = delete;
  TTypedList& operator=(const TTypedList&) = delete;
  ~TTypedList() { Clear(); }

  // Public on purpose: code that moves every item into another list clears it before deleting
  // the emptied list.
  bool m_bOwnsItems;

  int Count() const { return static_cast<int>(m_Items.size()); }
  bool Empty() const { return m_Items.empty(); }

  int Add(T* item) {
    m_Items.push_back(item);
    return Count() - 1;
  }
  void Insert(int index, T* item) {
    if (index < 0 || index > Count()) Fail(index);
    m_Items.insert(m_Items.begin() + index, item);
  }
  T* Get(int index) const {
    Check(index);
    return m_Items[static_cast<std::size_t>(index)];
  }
  T* operator[](int index) const { return Get(index); }
  T* Last() const {
    if (m_Items.empty()) Fail(-1);
    return m_Items.back();
  }
  int IndexOf(const T* item) const {
    for (std::size_t i = 0; i < m_Items.size(); ++i)
      if (m_Items[i] == item) return static_cast<int>(i);
    return -1;
  }
  // Moves the entry at curIndex so that it stands at newIndex.
  void Move(int curIndex, int newIndex) {
    Check(curIndex);
    Check(newIndex);
    // A rotation of the entries between the two places: no reallocation, the others keep their order.
    const auto first = m_Items.begin();
    if (curIndex < newIndex)
      std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    else
      std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
  }
  // Moves item's entry to place, or to the end where place lies past it; nothing for an item not
  // in the list. Never allocates.
  void MoveTo(const T* item, int place) {
    const int at = IndexOf(item);
    if (at >= 0) Move(at, std::min(place, Count() - 1));
  }
  // Replaces the entry at index without deleting the old item.
  void Put(int index, T* item) {
    Check(index);
    m_Items[static_cast<std::size_t>(index)] = item;
  }

  // Removes the entry at index; an owning list deletes its item (when not null) first.
  void Delete(int index) {
    Check(index);
    if (m_bOwnsItems) delete m_Items[static_cast<std::size_t>(index)];
    m_Items.erase(m_Items.begin() + index);
  }
  // Removes the first entry equal to item and returns its former index, or -1 when absent; an
  // owning list deletes the item too.
  int Remove(T* item) {
    const int index = IndexOf(item);
    if (index >= 0) Delete(index);
    return index;
  }
  // Removes every entry equal to item, keeping the others' order, and returns how many there
  // were; an owning list deletes the item once. Never allocates.
  int RemoveAll(T* item) {
    const auto kept = std::remove(m_Items.begin(), m_Items.end(), item);
    const auto removed = static_cast<int>(m_Items.end() - kept);
    if (removed > 0 && m_bOwnsItems) delete item;
    m_Items.erase(kept, m_Items.end());
    return removed;
  }
  // Removes the entry at index and hands its item to the caller, whatever the owns-items flag.
  T* Extract(int index) {
    Check(index);
    T* item = m_Items[static_cast<std::size_t>(index)];
    m_Items.erase(m_Items.begin() + index);
    return item;
  }
  // Deletes owned items from the last to the first; each item is deleted while its entry (and
  // those before it) is still in the list, as destructors that look at the list expect.
  void Clear() {
    while (!m_Items.empty()) {
      if (m_bOwnsItems) delete m_Items.back();
      m_Items.pop_back();
    }
    m_Items.clear();
    m_Items.shrink_to_fit();
  }
  std::size_t Capacity() const { return m_Items.capacity(); }
  // Reserves room so that adding up to n entries does not allocate (for lists filled on the
  // processing thread).
  void Reserve(int n) { m_Items.reserve(static_cast<std::size_t>(n)); }

  // Makes larger storage in room, on the thread that prepares a step, for this list to take more
  // entries without allocating; room is left empty when the list's own storage has room for them.
  // Room for more than that, so that this is seldom; TakeRoom swaps it in.
  void MakeRoom(std::vector<T*>& room, int more) const {
    const auto need = static_cast<std::size_t>(Count() + more);
    room.clear();
    if (Capacity() >= need) return;
    room.reserve(need * 2 + 4);
  }
  // Takes room made beforehand on another thread: when room holds more than this list, the
  // entries move into it and the two swap, room then holding the old storage for its owner to
  // free. Allocates nothing.
  void TakeRoom(std::vector<T*>& room) {
    if (room.capacity() <= m_Items.capacity()) return;
    room.assign(m_Items.begin(), m_Items.end());
    m_Items.swap(room);
  }

  auto begin() const { return m_Items.begin(); }
  auto end() const { return m_Items.end(); }

 private:
  void Check(int index) const {
    if (index < 0 || index >= Count()) Fail(index);
  }
  [[noreturn]] static void Fail(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }

  std::vector<T*> m_Items;
};

}  // namespace tarvex
