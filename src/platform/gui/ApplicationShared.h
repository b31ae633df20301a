#pragma once
// State the program's windows share, owned by the application object: one object of each type,
// made at its first use as a child of the application, so that it exists before any window and
// is destroyed only with the application, after every window (editor windows outlive parts of
// the main window). Tests that make windows without a main window get the same state.

#include <QCoreApplication>
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace tarvex {

namespace detail {
// The application's child holding one shared object, found by the object type's name.
template <class T>
class CApplicationSharedHolder final : public QObject {
 public:
  explicit CApplicationSharedHolder(QObject* app) : QObject(app) { setObjectName(QLatin1String(typeid(T).name())); }
  T m_Value{};
};
}  // namespace detail

// The application's one object of type T, made on first use. GUI thread; an application object
// must exist (no window can exist without one).
template <class T>
T& ApplicationShared() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) {
    std::fprintf(stderr, "tarvex: window state of type %s asked for before the application exists\n", typeid(T).name());
    std::abort();
  }
  using Holder = detail::CApplicationSharedHolder<T>;
  const QLatin1String name(typeid(T).name());
  for (QObject* child : app->children())
    if (child->objectName() == name) return static_cast<Holder*>(child)->m_Value;
  return (new Holder(app))->m_Value;
}

}  // namespace tarvex
