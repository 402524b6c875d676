// Entry of MoltraDaemon: one hidden-window process per device that takes
// port-addressed SMS from the radio and serves the runtime, the SMS filter
// and the test harness over TCP. A second start finds the window, says whose
// it is and ends.
#include "daemon_context.h"
#include "daemon_ipc.h"
#include "ril_msg_handler.h"

#include "utils/exceptions.h"
#include "utils/socket_stream.h"
#include "utils/trace_log.h"

#include <windows.h>
#include <winsock2.h>
#include <winuser.h>

#include <atomic>

namespace {

const WCHAR kClassName[] = u"MoltraDaemon";

LRESULT CALLBACK DaemonMainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

ATOM DaemonRegisterWndClass(HINSTANCE instance, const WCHAR* className)
{
    WNDCLASSW wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DaemonMainWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = className;
    return RegisterClassW(&wc);
}

HWND DaemonInitInstance(HINSTANCE instance)
{
    if (HWND running = FindWindowW(kClassName, nullptr)) {
        // Said on the debugger output only: the trace file is the running
        // daemon's.
        DWORD pid = 0;
        GetWindowThreadProcessId(running, &pid);
        TraceLog_PrintfA(TRACE_INFO, "DaemonInitInstance", __LINE__, false, true,
                         "MoltraDaemon runs already (process %lu); this start ends",
                         static_cast<unsigned long>(pid));
        return nullptr;
    }
    if (!DaemonRegisterWndClass(instance, kClassName))
        return nullptr;
    return CreateWindowW(kClassName, u"", WS_DISABLED, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         nullptr, nullptr, instance, nullptr);
}

void LogFatal(const char16_t* what, const CppException& e)
{
    std::u16string text;
    FormatException(text, e);
    TraceLog_PrintfW(TRACE_ERROR, "WinMain", __LINE__, false, true, u"%s, caught %s", what, text.c_str());
    TraceLog_Flush();
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int)
{
    // Made here rather than before WinMain, so that the device set up by the
    // platform's entry is in place; destroyed in reverse order at the end.
    static DaemonContext context;
    static MoltraOnlySmsMsgEvent smsEvent;
    context.smsEvent = &smsEvent;

    HWND window = DaemonInitInstance(instance);
    if (!window)
        return 0;
    context.window = window;
    TraceLog_Init(u"MoltraDaemon.log.txt", true);

    int exitCode = 0;
    try {
        Winsock2Obj winsock;
        // Ended after the server and the radio, before Winsock: no
        // connection thread may outlive the context it serves from.
        struct ConnectionsEnd {
            ~ConnectionsEnd()
            {
                EndConnections(context, 10000);
                context.launches.Stop();
            }
        } connectionsEnd;
        DaemonIpcThread server(context);
        server.start(JAVA_THREAD_START_RUNNING);
        RilMsgHandler radio(context);
        try {
            radio.Init();
        } catch (const CppException& e) {
            LogFatal(u"RIL_Initialize failed", e);
            return 1;
        }
        MSG msg = {};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The loop ends when the server has ended (bind, listen, registry or
        // accept): nothing else asks the daemon to stop. That is the daemon's
        // orderly end, with WM_QUIT's code.
        exitCode = static_cast<int>(msg.wParam);
        TraceLog_PrintfA(TRACE_ERROR, "WinMain", __LINE__, false, true, "the IPC server ended, the daemon ends");
    } catch (const CppException& e) {
        LogFatal(u"start failed", e);
        exitCode = 1;
    }
    TraceLog_Flush();
    return exitCode;
}
