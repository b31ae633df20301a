#pragma once
// One period of a sine in 2 x rate entries, made once per rate and shared by every signal
// generator of that rate: a table is large (768 kB at 48000 Hz) and the same for all of them.
//
// Threads: For is called where a generator is given its rate (the thread that applies changes,
// never the frames); the table it returns is never written again, so any thread may read it.

#include <cstdint>
#include <memory>

namespace tarvex {

class CSineTable {
 public:
  // The table of the rate (0 < rate <= 100000: at most 1.6 MB, filled in a pass over a quarter of
  // it), made when no generator holds one of that rate; freed when the last generator lets go of
  // it. Allocates, and takes a lock the frames never take.
  static std::shared_ptr<const double[]> For(std::int32_t rate);
  // Entries of a rate's table.
  static std::int32_t Size(std::int32_t rate) { return 2 * rate; }

 private:
  // Fills the table exactly as the generators always have (their output depends on every bit).
  static void Fill(double* table, std::int32_t rate);
};

}  // namespace tarvex
