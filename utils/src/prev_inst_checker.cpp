#include "utils/prev_inst_checker.h"

#include "utils/reg_util.h"
#include "utils/test_hold.h"
#include "utils/trace_log.h"

namespace {

constexpr DWORD kPollMs = 500;
// How often a handed-over command line is looked for while the first
// process has not taken it yet.
constexpr DWORD kTakePollMs = 50;

bool Owned(DWORD waitResult)
{
    return waitResult == WAIT_OBJECT_0 || waitResult == WAIT_ABANDONED;
}

// Waits for the end of another later start's hand-over, at most waitMs.
bool TakeTurn(HANDLE mutex, const char16_t* className, DWORD waitMs)
{
    if (Owned(WaitForSingleObject(mutex, 0)))
        return true;
    TestHold(className, PrevInstChecker::kTestHoldHandOverWait);
    return Owned(WaitForSingleObject(mutex, waitMs));
}

// One hand-over at a time: the command line crosses in a single setting,
// which a second later start would overwrite before the first process read it.
class HandOverLock {
public:
    HandOverLock(const char16_t* className, DWORD waitMs)
    {
        mutex_ = CreateMutexW(nullptr, FALSE, (std::u16string(className) + u".HandOver").c_str());
        held_ = mutex_ != nullptr && TakeTurn(mutex_, className, waitMs);
        if (!held_)
            TraceLog_PrintfW(TRACE_WARN, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true,
                             u"another start of '%s' hands over for %u ms; this one goes on beside it", className,
                             waitMs);
    }
    ~HandOverLock()
    {
        if (held_)
            ReleaseMutex(mutex_);
        if (mutex_ != nullptr)
            CloseHandle(mutex_);
    }
    HandOverLock(const HandOverLock&) = delete;
    HandOverLock& operator=(const HandOverLock&) = delete;

private:
    HANDLE mutex_ = nullptr;
    bool held_ = false;
};

bool SettingHolds(const std::u16string& valueName, const std::u16string& commandLine)
{
    std::u16string value;
    return RegUtil::GetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, value) && value == commandLine;
}

template <typename... Args>
void Trace(const char16_t* format, Args... args)
{
    TraceLog_PrintfW(TRACE_ERROR, "PrevInstChecker::ActivatePreviousInstance", __LINE__, false, true, format,
                     args...);
}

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

bool PrevInstChecker::TakeOverWithin(DWORD ms) const
{
    // The first process owns the mutex while it lives; another later start
    // waiting beside us holds it open but never owns it, so only one of us
    // takes over.
    const DWORD taken = WaitForSingleObject(mutex_, ms);
    TestHold(className_, kTestHoldFirstEndWait);
    existed_ = !Owned(taken);
    return !existed_;
}

HWND PrevInstChecker::WaitForWindow() const
{
    if (!existed_)
        return nullptr;
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = FindWindowW(className_, nullptr))
            return window;
        // No window: either the first process is still starting or it ended
        // before it made one (or after it destroyed it), and then this
        // process is the first one now.
        if (TakeOverWithin(kPollMs))
            return nullptr;
        if (GetTickCount() - start >= windowWaitMs_)
            return nullptr;
    }
}

PrevInstChecker::HandOver PrevInstChecker::AwaitTaking(HWND window, const std::u16string& commandLine,
                                                       const std::u16string& valueName) const
{
    const DWORD start = GetTickCount();
    while (SettingHolds(valueName, commandLine)) {
        if (TakeOverWithin(kTakePollMs))
            return HandOver::FirstEnded;
        // The first process takes the command line before its window goes.
        if (!IsWindow(window))
            return SettingHolds(valueName, commandLine) ? HandOver::WindowGone : HandOver::Taken;
        if (GetTickCount() - start >= windowWaitMs_)
            return HandOver::NotTaken;
    }
    return HandOver::Taken;
}

PrevInstChecker::HandOver PrevInstChecker::HandOverTo(HWND window, const std::u16string& commandLine,
                                                      const std::u16string& valueName, UINT message) const
{
    // Without the setting the first process would find no command line and
    // run none: the start would be lost, not handed over.
    if (!RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName, commandLine, false)) {
        Trace(u"RegUtil::SetString('%s') failed", valueName.c_str());
        return HandOver::NotWritten;
    }
    // A window that went before the post is looked for again.
    const HandOver result = PostMessageW(window, message, 0, 0) ? AwaitTaking(window, commandLine, valueName)
                                                                : HandOver::WindowGone;
    if (result == HandOver::NotTaken)
        Trace(u"the running '%s' did not take the command line in %u ms; this start ends", className_,
              windowWaitMs_);
    return result;
}

bool PrevInstChecker::ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                               UINT message) const
{
    // A first process that is ending takes no command line: its window goes
    // without reading it, and then the process ends. The hand-over is made
    // again to whatever runs then, or this process runs it as the first.
    for (;;) {
        HWND window = WaitForWindow();
        if (window == nullptr && !existed_) {
            // Written for a window that went without reading it: nobody is
            // left to read it.
            if (SettingHolds(valueName, commandLine))
                RegUtil::DeleteValue(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, valueName);
            return false;
        }
        if (window == nullptr) {
            Trace(u"the running '%s' showed no window in %u ms; this start ends", className_, windowWaitMs_);
            return true;
        }
        HandOverLock lock(className_, windowWaitMs_);
        const HandOver result = HandOverTo(window, commandLine, valueName, message);
        // A first process that ended took the command line just before, or
        // left it to this one.
        if (result != HandOver::WindowGone &&
            (result != HandOver::FirstEnded || !SettingHolds(valueName, commandLine)))
            return true;
    }
}
