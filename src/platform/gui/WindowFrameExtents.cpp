#include "platform/gui/WindowFrameExtents.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace tarvex {

namespace {
struct CFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using CReply = std::unique_ptr<T, CFree>;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  const CReply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The 32-bit values of a property of `window` (none when it has none).
std::vector<std::uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  const CReply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, type, 0, 1024), nullptr));
  if (!reply || reply->format != 32 || reply->type != type) return {};
  const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return {data, data + xcb_get_property_value_length(reply.get()) / 4};
}

// Atoms are the server's for the whole connection: interned once.
struct CAtoms {
  explicit CAtoms(xcb_connection_t* c)
      : m_Check(Atom(c, "_NET_SUPPORTING_WM_CHECK")),
        m_Supported(Atom(c, "_NET_SUPPORTED")),
        m_Extents(Atom(c, "_NET_FRAME_EXTENTS")),
        m_Request(Atom(c, "_NET_REQUEST_FRAME_EXTENTS")) {}
  xcb_atom_t m_Check, m_Supported, m_Extents, m_Request;
};

// Whether a running window manager says it answers requests for frame extents: its check window
// still names itself (one that has gone leaves the root's properties behind).
bool ManagerAnswers(xcb_connection_t* c, xcb_window_t root, const CAtoms& atoms) {
  const std::vector<std::uint32_t> check = Cardinals(c, root, atoms.m_Check, XCB_ATOM_WINDOW);
  if (check.empty() || Cardinals(c, check[0], atoms.m_Check, XCB_ATOM_WINDOW) != check) return false;
  const std::vector<std::uint32_t> supported = Cardinals(c, root, atoms.m_Supported, XCB_ATOM_ATOM);
  return std::find(supported.begin(), supported.end(), atoms.m_Request) != supported.end();
}

// The stated extents (left, right, top, bottom), or none.
std::optional<QMargins> Stated(xcb_connection_t* c, xcb_window_t window, const CAtoms& atoms) {
  const std::vector<std::uint32_t> e = Cardinals(c, window, atoms.m_Extents, XCB_ATOM_CARDINAL);
  if (e.size() != 4) return std::nullopt;
  return QMargins(static_cast<int>(e[0]), static_cast<int>(e[2]), static_cast<int>(e[1]), static_cast<int>(e[3]));
}
}  // namespace

std::optional<QMargins> WindowFrameExtents(const QWindow& handle, int waitMs) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* c = x11 != nullptr ? x11->connection() : nullptr;
  if (c == nullptr || !handle.isTopLevel()) return std::nullopt;
  static const CAtoms atoms(c);
  const auto window = static_cast<xcb_window_t>(handle.winId());
  if (const std::optional<QMargins> stated = Stated(c, window, atoms)) return stated;
  const CReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!tree || !ManagerAnswers(c, tree->root, atoms)) return std::nullopt;
  xcb_client_message_event_t request{};
  request.response_type = XCB_CLIENT_MESSAGE;
  request.format = 32;
  request.window = window;
  request.type = atoms.m_Request;
  xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&request));
  xcb_flush(c);
  // The manager answers at once by setting the property; the wait is short and bounded.
  QElapsedTimer waited;
  waited.start();
  for (;;) {
    if (const std::optional<QMargins> stated = Stated(c, window, atoms)) return stated;
    if (waited.elapsed() >= waitMs) return std::nullopt;
    QThread::msleep(1);
  }
}

}  // namespace tarvex
