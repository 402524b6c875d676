// Native stand-ins for what the porting layer's HTTP requests and secure
// sockets need of the runtime around them, off the measured path. The loop
// threads of the secure sockets take their work as thread messages through
// the platform's real message queues; the window side behind those queues
// would bring the whole window manager along, and no window exists in this
// program, so:
// - no window of this process is found, none belongs to a thread, and a
//   window procedure is never reached;
// - keys are never noted and no key is down;
// - the language module's strings (the texts of the secure sockets'
//   message boxes, shown only when a server cannot be reached) are empty.
#include "user/user_state.h"
#include "utils/locale_mgr.h"

#include <winuser.h>

namespace platform::user {

std::shared_ptr<Window> FindLocal(uint32_t)
{
    return nullptr;
}

std::vector<std::shared_ptr<Window>> LocalWindowsOfThread(DWORD)
{
    return {};
}

LRESULT CallProc(uint32_t, UINT, WPARAM, LPARAM)
{
    return 0;
}

void NoteKey(UINT, WPARAM) {}

}  // namespace platform::user

BOOL WINAPI IsChild(HWND, HWND)
{
    return FALSE;
}

BOOL WINAPI DestroyWindow(HWND)
{
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

SHORT WINAPI GetKeyState(int)
{
    return 0;
}

const WCHAR* LocaleMgr_LoadStr(UINT)
{
    return u"";
}
