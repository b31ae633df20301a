#include "dsp/CSineTable.h"

#include <cstddef>
#include <map>
#include <mutex>

namespace tarvex {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// The tables handed out, by rate. Process-wide so that every engine's generators share them; weak
// so that a table lives only while a generator holds it.
struct SharedTables {
  std::mutex mutex;
  std::map<std::int32_t, std::weak_ptr<const double[]>> byRate;
};
SharedTables& Tables() {
  static SharedTables tables;
  return tables;
}
}  // namespace

std::shared_ptr<const double[]> CSineTable::For(std::int32_t rate) {
  SharedTables& tables = Tables();
  const std::lock_guard<std::mutex> lock(tables.mutex);
  if (auto found = tables.byRate.find(rate); found != tables.byRate.end())
    if (std::shared_ptr<const double[]> table = found->second.lock()) return table;
  // The map keeps only the rates of live tables, however many rates generators have taken.
  std::erase_if(tables.byRate, [](const auto& entry) { return entry.second.expired(); });
  std::weak_ptr<const double[]>& slot = tables.byRate[rate];
  // Its own allocation, not make_shared's: the entries go with the last generator's hold, not
  // with the map's weak reference.
  std::shared_ptr<double[]> table(new double[static_cast<std::size_t>(Size(rate))]);
  Fill(table.get(), rate);
  slot = table;
  return table;
}

void CSineTable::Fill(double* table, std::int32_t rate) {
  const std::int32_t n = Size(rate);
  const double e = kTwoPi / n;
  double c = 1.0;
  double s = 0.0;
  table[0] = 0.0;
  // The recurrence keeps the amplitude steady; a quarter (even rate) or half (odd rate) is
  // computed and the rest mirrored.
  if (rate % 2 == 0) {
    for (int i = 1; i <= n / 4; ++i) {
      c -= e * s;
      s += e * c;
      table[i] = s;
    }
    for (int i = n / 4 + 1; i <= n / 2 - 1; ++i) table[i] = table[n / 2 - i];
  } else {
    for (int i = 1; i <= n / 2 - 1; ++i) {
      c -= e * s;
      s += e * c;
      table[i] = s;
    }
  }
  for (int i = 0; i < n / 2; ++i) table[n / 2 + i] = -table[i];
}

}  // namespace tarvex
