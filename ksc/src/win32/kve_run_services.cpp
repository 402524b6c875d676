/*
 * Connects the execution side and the control machine to the VM threads' handler table. Two of the
 * entries look up the run services at each call, so services set after the installation still take
 * effect.
 */
#include "kve_run_services.h"

#include "kjava_vm_thread.h"
#include "kve_exec.h"
#include "zv_vm_control_machine.h"

namespace {

int TestLoopMode()
{
    return kve_runServices().host.testLoopMode();
}

void KeyEvent(int action, int keyCode, int character)
{
    ZvVmControlKeyEvent(action, keyCode, character);
}

void OnTimer(int timerId)
{
    ZvVmControlOnTimer(timerId);
}

BOOL PostToVmWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    return kve_runServices().host.postToVmWindow(message, wParam, lParam);
}

}  // namespace

void kve_installVmThreadHandlers()
{
    // Starts zeroed, so a member not assigned below is null and gets skipped when the table is
    // copied.
    KJavaVmThreadHandlers handlers{};
    handlers.execHandleCommand = kve_handleCommand;
    handlers.controlReset = ZvVmControlReset;
    handlers.controlHandleCommand = ZvVmControlHandleCommand;
    handlers.controlKeyEvent = KeyEvent;
    handlers.controlOnTimer = OnTimer;
    handlers.testLoopMode = TestLoopMode;
    handlers.postToVmWindow = PostToVmWindow;
    kjava_setVmThreadHandlers(handlers);
}
