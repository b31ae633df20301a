// Linked into GUI tests built with ThreadSanitizer: Qt's raster painter and image conversions do
// their work on the GUI thread itself. Qt 6 splits large fills, scalings and conversions over its
// global thread pool unless the calling thread belongs to that pool; a Qt not built for the
// sanitizer hands the pieces over through futexes the sanitizer cannot see, so every painted frame
// would report races inside Qt's own memory. This definition of the pool's membership test takes
// the place of Qt's (the program's own symbols come first) and counts the GUI thread as a member,
// so Qt runs those pieces inline; for any other thread it asks Qt's own.

#include <dlfcn.h>

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>

bool QThreadPool::contains(const QThread* thread) const {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && thread == app->thread()) return true;
  using Contains = bool (*)(const QThreadPool*, const QThread*);
  static const auto qtContains = reinterpret_cast<Contains>(dlsym(RTLD_NEXT, "_ZNK11QThreadPool8containsEPK7QThread"));
  return qtContains != nullptr && qtContains(this, thread);
}
