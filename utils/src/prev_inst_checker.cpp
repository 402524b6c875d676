#include "utils/prev_inst_checker.h"

#include "utils/reg_util.h"
#include "utils/trace_log.h"

PrevInstChecker::PrevInstChecker(const char16_t* className) : className_(className)
{
    mutex_ = CreateMutexW(nullptr, FALSE, className);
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
    // The first process may not have created its window yet; it is polled
    // for as long as it takes, as a start of the program never gives up.
    HWND window = FindWindowW(className_, nullptr);
    while (window == nullptr) {
        Sleep(500);
        window = FindWindowW(className_, nullptr);
    }
    return window;
}

bool PrevInstChecker::ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                               UINT message) const
{
    HWND window = WaitForWindow();
    if (window == nullptr)
        return false;
    if (!RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, commandLine, false))
        TraceLog_PrintfW(TRACE_ERROR, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true,
                         u"RegUtil::SetString('%s') failed", valueName.c_str());
    PostMessageW(window, message, 0, 0);
    return true;
}
