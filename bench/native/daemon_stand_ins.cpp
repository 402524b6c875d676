// Native stand-ins for what the daemon's server needs of the system beyond
// its SMS service. The benchmark's requests never reach them, and the real
// ones would bring whole subsystems into the program:
// - window messages (the platform's window manager and its message queues):
//   no window exists here, so there is no "ActiveSync" window to find (the
//   server listens on the loopback, as the real answer would have it), no
//   listener window is alive and the daemon's own window is null;
// - sending an SMS over the radio (the test-harness channel's command 1):
//   the radio interface layer and its simulation;
// - the run's trace log (its files and settings): the debugger output and
//   the flush, beside the lines of trace_stand_ins.cpp.
// The test support's WaitUntil is here too: its file also pumps window
// messages.
#include "mixed_sms_send_api.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include <cstdio>
#include <string>
#include <thread>

HWND WINAPI FindWindowW(LPCWSTR, LPCWSTR)
{
    return nullptr;
}

BOOL WINAPI IsWindow(HWND)
{
    return FALSE;
}

BOOL WINAPI PostMessageW(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

namespace MixedSmsSendApi {

HRESULT SendTextSmsMsg(const std::u16string&, int, int, const WCHAR*)
{
    return E_NOTIMPL;
}

HRESULT SendBinarySmsMsg(const std::u16string&, int, int, const uint8_t*)
{
    return E_NOTIMPL;
}

}  // namespace MixedSmsSendApi

void TraceLog_OutputDebugString(const WCHAR* text, int length)
{
    std::string utf8;
    StringUtil::WideToUtf8(utf8, text, length);
    std::fprintf(stderr, "%s\n", utf8.c_str());
}

void TraceLog_Flush()
{
    std::fflush(stderr);
}

namespace test_support {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace test_support
