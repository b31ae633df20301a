#pragma once
// Waits on a condition from the GUI thread with the GUI's events running, so windows keep painting.

#include <QTest>
#include <functional>

namespace tarvex::test {

// True once the condition holds; false after ms milliseconds.
inline bool WaitWithEvents(const std::function<bool()>& done, int ms) { return QTest::qWaitFor(done, ms); }

}  // namespace tarvex::test
