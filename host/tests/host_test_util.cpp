/*
 * Lets tests act inside modal dialogs, record what a manager window receives, and run VM calls
 * beside a message loop. A dialog's notice makes DialogDriver post kStep to its own window, and
 * the dialog's modal loop then dispatches that message and so runs the scripted step. Script has
 * to be called before the dialog opens. The current driver and the recorded manager messages are
 * process-wide, so they are shared by the tests of one program.
 */
#include "host_test_util.h"

#include "host/vm_window.h"
#include "utils/locale_mgr.h"

#include <winuser.h>

#include "wait_until.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace host_test {

namespace {

constexpr UINT kStep = WM_USER + 77;
// Proc is static and finds its driver here, so only one DialogDriver may exist at a time: a second
// would take over the pointer and clear it when destroyed.
DialogDriver* g_driver = nullptr;

}  // namespace

bool InstallVmLanguage(const test_support::DeviceRoot& root)
{
    WCHAR program[MAX_PATH] = {};
    if (GetModuleFileNameW(nullptr, program, MAX_PATH) == 0)
        return false;
    std::string devicePath;
    // Narrowing unit by unit keeps the path intact only while it is ASCII.
    for (const char16_t* p = program; *p != 0; ++p)
        devicePath += static_cast<char>(*p);
    std::filesystem::path mui = root.DeviceFile(devicePath + ".0409.mui");
    std::filesystem::create_directories(mui.parent_path());
    std::error_code error;
    // With the error code a failed copy makes the function return false, whereas
    // create_directories above throws on failure.
    std::filesystem::copy_file(MOLTRA_VM_LANGUAGE_MODULE, mui, std::filesystem::copy_options::overwrite_existing,
                               error);
    return !error && LocaleMgr_Init(GetModuleHandleW(nullptr));
}

DialogDriver::DialogDriver()
{
    g_driver = this;
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = u"DialogDriver";
    // Registration fails when an earlier driver in this process has done it already. The result is
    // ignored because the class is then still registered and usable.
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, u"DialogDriver", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                              nullptr);
}

DialogDriver::~DialogDriver()
{
    if (window_ != nullptr)
        DestroyWindow(window_);
    g_driver = nullptr;
}

void DialogDriver::Script(std::vector<Step> steps)
{
    steps_ = std::move(steps);
    next_ = 0;
    notices_.clear();
}

LRESULT CALLBACK DialogDriver::Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    DialogDriver* d = g_driver;
    if (d != nullptr && msg == WM_SET_MODAL_DIALOG) {
        d->notices_.push_back(reinterpret_cast<HWND>(wParam));
        if (wParam != 0) {
            d->dialog_ = reinterpret_cast<HWND>(wParam);
            PostMessageW(hwnd, kStep, 0, 0);
        }
        return 0;
    }
    if (d != nullptr && msg == kStep) {
        if (d->next_ < d->steps_.size()) {
            // next_ advances before the step runs, so a step that handles messages itself cannot
            // start the same step again.
            const Step& step = d->steps_[d->next_++];
            if (step(d->dialog_))
                PostMessageW(hwnd, kStep, 0, 0);
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND ChildOfClass(HWND parent, const char16_t* className)
{
    for (HWND c = GetWindow(parent, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        WCHAR name[64] = {};
        GetClassNameW(c, name, 64);
        if (std::u16string(name) == className)
            return c;
    }
    return nullptr;
}

std::ostream& operator<<(std::ostream& os, const Msg& m)
{
    return os << "{" << m.msg << ", " << static_cast<long>(m.wParam) << ", " << static_cast<long>(m.lParam) << "}";
}

std::vector<Msg>& ManagerMessages()
{
    // The list lives as long as the process, so a test that needs an empty one has to clear it.
    static std::vector<Msg> messages;
    return messages;
}

LRESULT CALLBACK ManagerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg >= WM_USER)
        ManagerMessages().push_back({msg, wParam, lParam});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND CreateManagerWindow()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = ManagerProc;
    wc.lpszClassName = u"Moltra_AMS";
    // A class name can be registered only once at a time, so a second call while the class exists
    // returns null.
    if (RegisterClassW(&wc) == 0)
        return nullptr;
    return CreateWindowExW(0, u"Moltra_AMS", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

void OnVmThread(const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::thread vm([&] {
        call();
        done = true;
    });
    const auto end = std::chrono::steady_clock::now() + test_support::kWaitBound;
    MSG m;
    while (!done && std::chrono::steady_clock::now() < end) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
        // The 50 ms limit makes the loop look at done again even when no message arrives.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    // The time bound ends only the message handling. The join still waits for call to return,
    // because destroying a joinable thread would terminate the program.
    vm.join();
}

}  // namespace host_test
