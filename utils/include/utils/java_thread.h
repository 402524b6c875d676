// CJavaThread: the thread base class of the worker threads; CEvent: a Win32
// event, named or (with an empty name) unnamed.
#pragma once

#include <windows.h>

#include <string>

class CEvent {
public:
    // Throws Win32Exception when the event cannot be created.
    CEvent(BOOL manualReset, const std::u16string& name);
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Failures are traced, not thrown.
    void Set();
    void Reset();
    // The wait result when signalled, abandoned or timed out (0, 0x80,
    // 0x102); any other result is traced and thrown as Win32Exception.
    DWORD Wait(DWORD milliseconds);
    HANDLE GetHandle() const { return handle; }

    std::u16string name;
    HANDLE handle = nullptr;
    bool createdNew = false;
};

enum JavaThreadStartMode : int {
    JAVA_THREAD_START_SUSPENDED = 0,
    JAVA_THREAD_START_RUNNING = 2,
};

class CJavaThread {
public:
    CJavaThread(const char* name, DWORD stackSize, bool autoDelete);
    virtual ~CJavaThread();
    CJavaThread(const CJavaThread&) = delete;
    CJavaThread& operator=(const CJavaThread&) = delete;

    // Creates the thread suspended (mode 2 also resumes it). Throws
    // Win32Exception when the thread cannot be created.
    void start(int mode);
    void resume();
    // Waits without limit for the thread to end; false after an error
    // report when there is no thread or the wait fails.
    bool WaitUntilExit();
    void clear();

    static DWORD ThreadProc(void* object);
    static DWORD CppThreadProc(CJavaThread* object);

    HANDLE m_hThread = nullptr;
    DWORD threadId = 0;
    DWORD creatorThreadId = 0;
    int state = 0;  // 0 none, 1 created suspended, 2 resumed
    bool autoDelete;
    std::string name;
    DWORD stackSize;
    CEvent startedEvent;

protected:
    virtual void run() = 0;
    virtual void finalize() = 0;

    // How run ended, for finalize: a thread whose run died of an exception
    // or a fault still has to end its job in a way its user sees.
    enum class RunEnd { Returned, OutOfMemory, Failed };
    RunEnd HowRunEnded() const { return runEnd_; }

private:
    RunEnd runEnd_ = RunEnd::Returned;
};
