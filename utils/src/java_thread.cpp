/*
 * Runs an object's run method on a Windows thread of its own and records how it ended. start
 * creates the thread suspended and resume lets it go; the new thread then passes from ThreadProc
 * through GuardedCall to CppThreadProc, which calls run. C++ exceptions of the listed types are
 * caught in CppThreadProc, while hardware faults go to ThreadFilter. finalize comes after run on
 * the same thread, and then the object may delete itself.
 */
#include "utils/java_thread.h"

#include "utils/error_report.h"
#include "utils/exception_info.h"
#include "utils/exceptions.h"
#include "utils/trace_log.h"

#include <exception>
#include <new>

namespace {

const char kSource[] = "utils/CJavaThread";

void RunGuarded(void* object)
{
    CJavaThread::CppThreadProc(static_cast<CJavaThread*>(object));
}

LONG ThreadFilter(EXCEPTION_POINTERS* pointers, void*)
{
    return ExceptionInfoFilter(pointers);
}

}  // namespace

CJavaThread::CJavaThread(const char* name, DWORD stackSize, bool autoDelete)
    : creatorThreadId(GetCurrentThreadId()),
      autoDelete(autoDelete),
      name(name ? name : ""),
      stackSize(stackSize),
      startedEvent(TRUE, u"")
{
}

CJavaThread::~CJavaThread()
{
    clear();
}

void CJavaThread::start(int mode)
{
    // A repeated start drops the old handle first; that neither stops the earlier thread nor waits
    // for it.
    if (m_hThread) {
        if (!CloseHandle(m_hThread)) {
            DWORD err = GetLastError();
            std::u16string text;
            {
                ErrorReport report(TRACE_ERROR, "CJavaThread::start", __LINE__, kSource);
                report << "[" << this->name << "] CloseHandle() failed, "
                       << "err"
                       << "=" << err;
                report.GetText(text);
            }
            throw Win32Exception(text, err);
        }
        m_hThread = nullptr;
    }
    // Suspended, so that the handle, threadId and state are in place before run can read them or
    // an auto-deleting object can vanish. The second flag makes stackSize the reserved size rather
    // than the committed one.
    m_hThread = CreateThread(nullptr, stackSize, &CJavaThread::ThreadProc, this,
                             CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, &threadId);
    if (!m_hThread) {
        // Without a thread nothing would ever run, finalize or delete the
        // object; the owner has to know.
        DWORD err = GetLastError();
        state = 0;
        std::u16string text;
        {
            ErrorReport report(TRACE_ERROR, "CJavaThread::start", __LINE__, kSource);
            report << "[" << this->name << "] CreateThread() failed, "
                   << "err"
                   << "=" << err;
            report.GetText(text);
        }
        throw Win32Exception(text, err);
    }
    // 0 means no thread, 1 created but still suspended, 2 resumed.
    state = 1;
    if (mode == JAVA_THREAD_START_RUNNING)
        resume();
}

void CJavaThread::resume()
{
    if (state == 2)
        return;
    // Set before the thread is let go: once ResumeThread succeeds, an auto-deleting object may
    // already be freed, so no member is touched after that.
    state = 2;
    if (ResumeThread(m_hThread) == 0xFFFFFFFF) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "CJavaThread::resume", __LINE__, kSource);
        report << "[" << name << "] ResumeThread() failed, "
               << "err"
               << "=" << err;
    }
}

// Blocks without a time limit, so it would not return for a thread that is never resumed, or when
// called from the thread itself.
bool CJavaThread::WaitUntilExit()
{
    if (m_hThread == nullptr) {
        ErrorReport report(TRACE_ERROR, "CJavaThread::WaitUntilExit", __LINE__, kSource);
        report << "m_hThread is null";
        return false;
    }
    const DWORD result = WaitForSingleObject(m_hThread, INFINITE);
    if (result == WAIT_OBJECT_0)
        return true;
    const DWORD err = GetLastError();
    ErrorReport report(TRACE_ERROR, "CJavaThread::WaitUntilExit", __LINE__, kSource);
    report << "WaitForSingleObject() failed, "
           << "dwWaitRes"
           << "=" << static_cast<int>(result) << ", "
           << "err"
           << "=" << static_cast<int>(err);
    return false;
}

// A failed close is traced, not thrown, because the destructor calls this. The thread itself is
// not stopped, and a second call finds no handle and returns at once.
void CJavaThread::clear()
{
    if (!m_hThread)
        return;
    state = 0;
    if (!CloseHandle(m_hThread)) {
        DWORD err = GetLastError();
        ErrorReport report(TRACE_ERROR, "CJavaThread::clear", __LINE__, kSource);
        report << "[" << name << "] CloseHandle("
               << "m_hThread"
               << "=";
        report.AppendHex(m_hThread);
        report << ") failed, "
               << "err"
               << "=" << err;
    }
    m_hThread = nullptr;
    threadId = 0;
    name.clear();
}

DWORD CJavaThread::ThreadProc(void* object)
{
    CJavaThread* self = static_cast<CJavaThread*>(object);
    self->startedEvent.Set();
    // A hardware fault in run ends it like a thrown exception: traced by
    // the filter, then finalize still runs.
    if (GuardedCall(&RunGuarded, self, &ThreadFilter, nullptr) == EXCEPTION_EXECUTE_HANDLER) {
        TraceLog_Flush();
        self->runEnd_ = RunEnd::Failed;
    }
    self->finalize();
    // Last use of the object. Its destructor closes the thread's handle, which does not end the
    // thread, so the return below still runs.
    if (self->autoDelete)
        delete self;
    return 0;
}

DWORD CJavaThread::CppThreadProc(CJavaThread* object)
{
    try {
        object->run();
    } catch (const CppException& e) {
        object->runEnd_ = RunEnd::Failed;
        ErrorReport report(TRACE_ERROR, "CJavaThread::CppThreadProc", __LINE__, kSource);
        report << "[" << object->name << "] caught " << e;
    } catch (const std::bad_alloc& e) {
        // bad_alloc derives from std::exception, so its handler has to stand before the general
        // one for OutOfMemory to be recorded.
        object->runEnd_ = RunEnd::OutOfMemory;
        ErrorReport report(TRACE_ERROR, "CJavaThread::CppThreadProc", __LINE__, kSource);
        report << "[" << object->name << "] caught " << e;
    } catch (const std::exception& e) {
        object->runEnd_ = RunEnd::Failed;
        ErrorReport report(TRACE_ERROR, "CJavaThread::CppThreadProc", __LINE__, kSource);
        report << "[" << object->name << "] caught " << e;
    }
    return 0;
}
