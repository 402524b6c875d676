#include "zv_vm_control.h"

#include <atomic>

namespace {

// Set on the window thread, read on the control thread.
std::atomic<ZvVmControlListener> g_listener{nullptr};

}  // namespace

void ZvVmControlSetListener(ZvVmControlListener listener)
{
    g_listener.store(listener);
}

ZvVmControlListener ZvVmControlGetListener()
{
    return g_listener.load();
}
