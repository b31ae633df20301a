#include "devices/CDevicesContext.h"

#include "devices/CVst.h"

namespace tarvex {

CDevicesContext::CDevicesContext() = default;
CDevicesContext::~CDevicesContext() = default;

namespace {

std::unique_ptr<CDevicesContext> MakeWhenNoneCurrent() {
  if (CurrentDevicesContext.load(std::memory_order_acquire) != nullptr) return nullptr;
  return std::make_unique<CDevicesContext>();
}

}  // namespace

CDevicesOwner::CDevicesOwner() : m_pOwned(MakeWhenNoneCurrent()), m_Context(m_pOwned ? *m_pOwned : Devices()) {
  if (m_pOwned) CurrentDevicesContext.store(m_pOwned.get(), std::memory_order_release);
}

CDevicesOwner::~CDevicesOwner() {
  if (!m_pOwned) return;
  if (m_pOwned->LeftBehind.load(std::memory_order_acquire)) {
    LeaveBehind();
    return;
  }
  CDevicesContext* owned = m_pOwned.get();
  CurrentDevicesContext.compare_exchange_strong(owned, nullptr, std::memory_order_acq_rel);
}

void CDevicesOwner::LeaveBehind() {
  m_Context.LeftBehind.store(true, std::memory_order_release);
  (void)m_pOwned.release();
}

}  // namespace tarvex
