#include "utils/prev_inst_checker.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

namespace {

constexpr DWORD kPollMs = 500;

}  // namespace

PrevInstChecker::PrevInstChecker(const char16_t* className, DWORD windowWaitMs)
    : className_(className), windowWaitMs_(windowWaitMs)
{
    // Asking for ownership takes it only when the mutex is new: the first
    // process owns it until it ends.
    mutex_ = CreateMutexW(nullptr, TRUE, className);
    existed_ = mutex_ != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
}

PrevInstChecker::~PrevInstChecker()
{
    if (mutex_ != nullptr)
        CloseHandle(mutex_);
}

HWND PrevInstChecker::WaitForWindow() const
{
    if (!existed_)
        return nullptr;
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = FindWindowW(className_, nullptr))
            return window;
        // No window: either the first process is still starting (it owns the
        // mutex) or it ended before it made one (the mutex is free or
        // abandoned), and then this process is the first one now. Another
        // later start waiting beside us holds the mutex open but never owns
        // it, so only one of us takes over.
        const DWORD taken = WaitForSingleObject(mutex_, 0);
        if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) {
            existed_ = false;
            return nullptr;
        }
        if (GetTickCount() - start >= windowWaitMs_)
            return nullptr;
        Sleep(kPollMs);
    }
}

bool PrevInstChecker::ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                               UINT message) const
{
    // A window found can close before our message reaches it; the search is
    // then made again, as the process behind it may be ending.
    for (int attempt = 0; attempt < 2; ++attempt) {
        HWND window = WaitForWindow();
        if (window == nullptr && !existed_)
            return false;
        if (window == nullptr) {
            TraceLog_PrintfW(TRACE_ERROR, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true,
                             u"the running '%s' showed no window in %u ms; this start ends", className_,
                             windowWaitMs_);
            return true;
        }
        if (!RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, commandLine, false))
            TraceLog_PrintfW(TRACE_ERROR, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true,
                             u"RegUtil::SetString('%s') failed", valueName.c_str());
        if (PostMessageW(window, message, 0, 0))
            return true;
    }
    TraceLog_PrintfW(TRACE_ERROR, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true,
                     u"the window of the running '%s' went away before the hand-over", className_);
    return true;
}
