/*
 * Wraps a Win32 event handle whose lifetime matches that of the object. A failed creation or wait
 * throws Win32Exception, while failures to set, reset or close are only logged. Wherever a call
 * fails, the error code is saved before a report is built, since tracing may itself change it.
 */
#include "utils/java_thread.h"

#include "utils/error_report.h"
#include "utils/exceptions.h"

namespace {
const char kSource[] = "utils/CEvent";
}

CEvent::CEvent(BOOL manualReset, const std::u16string& name) : name(name)
{
    // The event starts unsignalled. An empty name is passed as null, which makes an unnamed event.
    handle = CreateEventW(nullptr, manualReset, FALSE, name.empty() ? nullptr : name.c_str());
    // Read on success too, because CreateEvent reports an already existing named event only
    // through this value. Any call in between could overwrite it.
    DWORD err = GetLastError();
    if (!handle) {
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "CEvent::CEvent", __LINE__, kSource);
            report << "CreateEvent(" << name << ") failed, "
                   << "err"
                   << "=" << err;
            report.GetText(text);
        }
        throw Win32Exception(text, err);
    }
    createdNew = err != ERROR_ALREADY_EXISTS;
}

CEvent::~CEvent()
{
    if (handle && !CloseHandle(handle)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "CEvent::~CEvent", __LINE__, kSource);
        report << "CloseHandle(" << name << ") failed, "
               << "err"
               << "=" << err;
    }
    handle = nullptr;
}

void CEvent::Set()
{
    if (!EventModify(handle, EVENT_SET)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "CEvent::Set", __LINE__, kSource);
        report << "SetEvent(" << name << ") failed, "
               << "err"
               << "=" << err;
    }
}

void CEvent::Reset()
{
    if (!EventModify(handle, EVENT_RESET)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "CEvent::Reset", __LINE__, kSource);
        report << "ResetEvent(" << name << ") failed, "
               << "err"
               << "=" << err;
    }
}

// A timeout or abandoned wait is a normal result that the caller must check. With an auto-reset
// event, a successful wait also clears the signal.
DWORD CEvent::Wait(DWORD milliseconds)
{
    DWORD result = WaitForSingleObject(handle, milliseconds);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED || result == WAIT_TIMEOUT)
        return result;
    DWORD err = GetLastError();
    std::u16string text;
    {
        ErrorReport report(TRACE_ERROR, "CEvent::Wait", __LINE__, kSource);
        report << "WaitForSingleObject(" << name << ") failed, "
               << "err"
               << "=" << result;
        report.GetText(text);
    }
    throw Win32Exception(text, err);
}
