/*
 * Holds one process-wide service pointer; release and acquire let another thread see the service
 * as it was when installed.
 */
#include "platform/soui/ui/strayicon.h"

#include <atomic>

namespace SOUI {
namespace {
std::atomic<ITrayIconService*> g_tray{nullptr};
}  // namespace

void SetTrayIconService(ITrayIconService* service) {
    g_tray.store(service, std::memory_order_release);
}

ITrayIconService* GetTrayIconService() {
    return g_tray.load(std::memory_order_acquire);
}

}  // namespace SOUI
