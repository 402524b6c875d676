/*
 * Lets a test stop the program at a named point: when the hold event exists, the held event is
 * signalled first, and then the hold event is awaited for at most kTestHoldMs.
 */
#include "utils/test_hold.h"

std::u16string TestHoldName(const std::u16string& scope, const char16_t* point)
{
    return scope + u".TestHold" + point;
}

std::u16string TestHeldName(const std::u16string& scope, const char16_t* point)
{
    return scope + u".TestHeldAt" + point;
}

void TestHold(const std::u16string& scope, const char16_t* point)
{
    HANDLE hold = OpenEventW(EVENT_ALL_ACCESS, FALSE, TestHoldName(scope, point).c_str());
    if (hold == nullptr)
        return;
    if (HANDLE held = OpenEventW(EVENT_ALL_ACCESS, FALSE, TestHeldName(scope, point).c_str())) {
        SetEvent(held);
        CloseHandle(held);
    }
    WaitForSingleObject(hold, kTestHoldMs);
    CloseHandle(hold);
}
