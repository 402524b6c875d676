// Guarded calls: hardware faults become structured exceptions for the
// innermost guard of the faulting thread. The signal handler only records
// the fault and jumps back to the guard; the filter then runs outside the
// signal handler, where it may trace, lock and allocate.
#include <windows.h>
#include <excpt.h>

#include "core/trace.h"

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

struct GuardFrame {
    sigjmp_buf jump;
    GuardFrame* outer;
    EXCEPTION_RECORD record;
    CONTEXT context;
    int signal;
    // The fault as the signal described it, for handing it on unhandled.
    siginfo_t info;
    ucontext_t machine;
};

// What a thread needs before its first guard: an alternate signal stack (so
// a stack overflow can still be reported) and its stack's extent (to tell an
// overflow from other faults and to read return addresses safely).
struct ThreadGuardState {
    GuardFrame* top = nullptr;
    bool ready = false;
    void* ownAltStack = nullptr;
    uintptr_t stackLow = 0;
    uintptr_t stackHigh = 0;

    ~ThreadGuardState()
    {
        if (!ownAltStack)
            return;
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        std::free(ownAltStack);
    }
};

thread_local ThreadGuardState t_guard;

constexpr size_t kAltStackSize = 64 * 1024;
const int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE};
struct sigaction g_previous[3];

int SignalIndex(int sig)
{
    for (int i = 0; i < 3; ++i)
        if (kSignals[i] == sig)
            return i;
    return -1;
}

// The process's handling from before the guards: the fault goes there.
[[noreturn]] void PassToPrevious(int sig)
{
    int i = SignalIndex(sig);
    sigaction(sig, &g_previous[i], nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // A previous handler that returns leaves nothing to go back to.
    signal(sig, SIG_DFL);
    raise(sig);
    std::abort();
}

DWORD CodeOf(int sig, const siginfo_t* info, uintptr_t sp)
{
    switch (sig) {
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        default: return EXCEPTION_FLT_INVALID_OPERATION;
        }
    case SIGBUS: return info->si_code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_ACCESS_VIOLATION;
    default: {
        // A fault just below the stack pointer, beneath the thread's stack,
        // is the stack running out.
        uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
        bool nearSp = address <= sp + 4096 && address + 64 * 1024 >= sp;
        bool belowStack = t_guard.stackLow && address < t_guard.stackLow + 4096 &&
                          address + 64 * 1024 >= t_guard.stackLow;
        return (nearSp && belowStack) ? EXCEPTION_STACK_OVERFLOW : EXCEPTION_ACCESS_VIOLATION;
    }
    }
}

// A fault outside any guard goes to the handler that was there before ours,
// with its own information.
void Chain(int sig, siginfo_t* info, void* uc)
{
    const struct sigaction& previous = g_previous[SignalIndex(sig)];
    if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction) {
        previous.sa_sigaction(sig, info, uc);
        return;
    }
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(sig);
        return;
    }
    PassToPrevious(sig);
}

void OnFault(int sig, siginfo_t* info, void* uc)
{
    GuardFrame* frame = t_guard.top;
    // Only faults of the thread itself inside a guard are ours; a signal
    // sent by kill is not a fault.
    if (!frame || info->si_code <= 0) {
        Chain(sig, info, uc);
        return;
    }

    uintptr_t pc = 0, sp = 0, fp = 0;
    bool write = false;
#if defined(__i386__)
    const mcontext_t& m = static_cast<ucontext_t*>(uc)->uc_mcontext;
    pc = static_cast<uintptr_t>(m.gregs[REG_EIP]);
    sp = static_cast<uintptr_t>(m.gregs[REG_ESP]);
    fp = static_cast<uintptr_t>(m.gregs[REG_EBP]);
    write = (m.gregs[REG_ERR] & 0x2) != 0;  // page-fault error code: write access
#endif
    EXCEPTION_RECORD& r = frame->record;
    std::memset(&r, 0, sizeof(r));
    r.ExceptionCode = CodeOf(sig, info, sp);
    r.ExceptionAddress = reinterpret_cast<PVOID>(pc);
    if (sig != SIGFPE) {
        r.NumberParameters = 2;
        r.ExceptionInformation[0] = write ? 1 : 0;
        r.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    CONTEXT& c = frame->context;
    std::memset(&c, 0, sizeof(c));
    c.Pc = static_cast<DWORD>(pc);
    c.Sp = static_cast<DWORD>(sp);
    c.Fp = static_cast<DWORD>(fp);
    // The frame pointer leads to the return address only while it points
    // into the live part of this thread's stack.
    if (fp >= sp && t_guard.stackHigh && fp + 2 * sizeof(uintptr_t) <= t_guard.stackHigh) {
        uintptr_t ret;
        std::memcpy(&ret, reinterpret_cast<const void*>(fp + sizeof(uintptr_t)), sizeof(ret));
        c.Lr = static_cast<DWORD>(ret);
    }
    frame->signal = sig;
    frame->info = *info;
    std::memcpy(&frame->machine, uc, sizeof(frame->machine));
    // The floating-point state lived in the signal frame, which is gone
    // once the handler has left.
    frame->machine.uc_mcontext.fpregs = nullptr;
    siglongjmp(frame->jump, 1);
}

void InstallHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action = {};
        action.sa_sigaction = &OnFault;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        for (int i = 0; i < 3; ++i)
            sigaction(kSignals[i], &action, &g_previous[i]);
    });
}

void PrepareThread()
{
    if (t_guard.ready)
        return;
    t_guard.ready = true;
    // Keep an alternate stack someone else set up (a sanitizer runtime
    // frees its own at thread exit).
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        void* memory = std::malloc(kAltStackSize);
        if (memory) {
            stack_t alt = {};
            alt.ss_sp = memory;
            alt.ss_size = kAltStackSize;
            if (sigaltstack(&alt, nullptr) == 0)
                t_guard.ownAltStack = memory;
            else
                std::free(memory);
        }
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* base = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &base, &size) == 0) {
            t_guard.stackLow = reinterpret_cast<uintptr_t>(base);
            t_guard.stackHigh = t_guard.stackLow + size;
        }
        pthread_attr_destroy(&attr);
    }
}

}  // namespace

LONG GuardedCall(void (*body)(void* context), void* context, PGUARD_FILTER filter, void* filterContext)
{
    InstallHandlers();
    PrepareThread();
    GuardFrame frame;
    frame.outer = t_guard.top;
    if (sigsetjmp(frame.jump, 1) == 0) {
        t_guard.top = &frame;
        try {
            body(context);
        } catch (...) {
            t_guard.top = frame.outer;
            throw;
        }
        t_guard.top = frame.outer;
        return 0;
    }
    // Back from the signal handler: the body's frames are gone.
    t_guard.top = frame.outer;
    EXCEPTION_POINTERS pointers = {&frame.record, &frame.context};
    LONG verdict = filter ? filter(&pointers, filterContext) : EXCEPTION_CONTINUE_SEARCH;
    if (verdict == EXCEPTION_EXECUTE_HANDLER)
        return EXCEPTION_EXECUTE_HANDLER;
    if (verdict == EXCEPTION_CONTINUE_EXECUTION)
        platform::core::TraceUnsupported("GuardedCall", "EXCEPTION_CONTINUE_EXECUTION (searching on)");
    if (GuardFrame* outer = frame.outer) {
        outer->record = frame.record;
        outer->context = frame.context;
        outer->signal = frame.signal;
        outer->info = frame.info;
        outer->machine = frame.machine;
        siglongjmp(outer->jump, 1);
    }
    // Unhandled: the process's earlier handling gets the fault as it was.
    Chain(frame.signal, &frame.info, &frame.machine);
    PassToPrevious(frame.signal);
}
