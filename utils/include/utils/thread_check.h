// Checks, in debug builds, that a function runs on the thread its header
// promises. The VM program has two threads whose data the other must not
// touch: the VM execution thread (the VM, the toolkit, the natives) and the
// VM window's thread (the window, the native controls). Each marks itself
// when it starts playing its part; a function of one side that finds itself
// on a thread marked for the other side ends the process with a message
// naming it, instead of corrupting the other thread's state or stack. Threads
// that are marked neither way (tests that drive one side directly, helper
// threads) are not checked.
//
// Under NDEBUG (the normal configuration) marks and checks compile to
// nothing; the sanitize configuration (a Debug build) checks.
#pragma once

enum class ThreadRole : int {
    None = 0,
    VmExecution = 1,
    Window = 2,
};

#ifdef NDEBUG

inline void ThreadCheck_Mark(ThreadRole) {}
inline ThreadRole ThreadCheck_Role()
{
    return ThreadRole::None;
}
#define THREAD_CHECK_VM_EXECUTION() ((void)0)
#define THREAD_CHECK_WINDOW() ((void)0)

#else

// The calling thread's part (None forgets it).
void ThreadCheck_Mark(ThreadRole role);
ThreadRole ThreadCheck_Role();
// Ends the process when the calling thread is marked for another part.
void ThreadCheck_Expect(ThreadRole role, const char* function);

#define THREAD_CHECK_VM_EXECUTION() ThreadCheck_Expect(ThreadRole::VmExecution, __func__)
#define THREAD_CHECK_WINDOW() ThreadCheck_Expect(ThreadRole::Window, __func__)

#endif

// Marks the calling thread for a scope and puts the previous mark back.
class ThreadRoleScope {
public:
    explicit ThreadRoleScope(ThreadRole role) : previous_(ThreadCheck_Role()) { ThreadCheck_Mark(role); }
    ~ThreadRoleScope() { ThreadCheck_Mark(previous_); }
    ThreadRoleScope(const ThreadRoleScope&) = delete;
    ThreadRoleScope& operator=(const ThreadRoleScope&) = delete;

private:
    ThreadRole previous_;
};
