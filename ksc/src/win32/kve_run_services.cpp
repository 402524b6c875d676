#include "kve_run_services.h"

#include "kjava_vm_thread.h"
#include "kve_exec.h"
#include "zv_vm_control_machine.h"

#include "utils/not_provided.h"

namespace {

KveRunServices g_services{};

int TestLoopMode()
{
    return g_services.testLoopMode ? g_services.testLoopMode() : 0;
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
    if (g_services.postToVmWindow)
        return g_services.postToVmWindow(message, wParam, lParam);
    ReportNotProvided("kve", "VmWnd_PostMessage");
    return FALSE;
}

}  // namespace

void kve_setRunServices(const KveRunServices& services)
{
    g_services = services;
}

const KveRunServices& kve_runServices()
{
    return g_services;
}

void kve_installVmThreadHandlers()
{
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
