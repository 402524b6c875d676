/*
 * Checks that processor faults inside a GuardedCall body reach its filter as exceptions, and that
 * the filter's verdict decides what follows. The bodies fault through small assembly helpers or by
 * endless recursion, and the shared filter Record copies what it is given into a Seen, which the
 * test examines afterwards. Faults that would use up a stack or end the process are made in a
 * separate thread or a child process, which reports back through its exit code.
 */
#include <windows.h>
#include <excpt.h>

#include "run_child.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// Faults made in assembly, so that neither the compiler nor a sanitizer
// sees (and reports) them before the processor does.
void WriteTo(uintptr_t address)
{
#if defined(__i386__)
    asm volatile("movl $1, (%0)" : : "r"(address) : "memory");
#endif
}

int ReadFrom(uintptr_t address)
{
    int value = 0;
#if defined(__i386__)
    asm volatile("movl (%1), %0" : "=r"(value) : "r"(address) : "memory");
#endif
    return value;
}

int DivideByZero()
{
    int quotient = 7;
#if defined(__i386__)
    // idivl divides the pair edx:eax, so cltd first extends the 7 in eax into edx. With ecx
    // cleared, the divisor is zero and the instruction faults.
    asm volatile("xorl %%ecx, %%ecx\n\tcltd\n\tidivl %%ecx" : "+a"(quotient) : : "ecx", "edx");
#endif
    return quotient;
}

// What one filter saw. The record and context are copies, so they can still be read after
// GuardedCall has returned; verdict is what the filter will answer.
struct Seen {
    std::vector<DWORD> codes;
    EXCEPTION_RECORD record = {};
    CONTEXT context = {};
    LONG verdict = EXCEPTION_EXECUTE_HANDLER;
};

LONG Record(EXCEPTION_POINTERS* pointers, void* context)
{
    auto* seen = static_cast<Seen*>(context);
    seen->codes.push_back(pointers->ExceptionRecord->ExceptionCode);
    seen->record = *pointers->ExceptionRecord;
    seen->context = *pointers->ContextRecord;
    return seen->verdict;
}

TEST(GuardedCall, FaultsReachTheFilterWithTheirDescription)
{
    struct Case {
        const char* what;
        void (*body)(void*);
        DWORD code;
        DWORD parameters;
        // For an access violation, the first parameter is 1 for a write and 0 for a read, and the
        // second is the address that was touched.
        ULONG_PTR writeFlag;
        ULONG_PTR address;
    } cases[] = {
        {"null write", [](void*) { WriteTo(0); }, EXCEPTION_ACCESS_VIOLATION, 2, 1, 0},
        {"read at 0x10", [](void*) { ReadFrom(0x10); }, EXCEPTION_ACCESS_VIOLATION, 2, 0, 0x10},
        {"division by zero", [](void*) { DivideByZero(); }, EXCEPTION_INT_DIVIDE_BY_ZERO, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Seen seen;
        EXPECT_EQ(GuardedCall(c.body, nullptr, &Record, &seen), EXCEPTION_EXECUTE_HANDLER) << c.what;
        // The checks below read the copied record, which means nothing unless the filter ran
        // exactly once.
        ASSERT_EQ(seen.codes.size(), 1u) << c.what;
        EXPECT_EQ(seen.record.ExceptionCode, c.code) << c.what;
        EXPECT_EQ(seen.record.NumberParameters, c.parameters) << c.what;
        if (c.parameters == 2) {
            EXPECT_EQ(seen.record.ExceptionInformation[0], c.writeFlag) << c.what;
            EXPECT_EQ(seen.record.ExceptionInformation[1], c.address) << c.what;
        }
        EXPECT_NE(seen.record.ExceptionAddress, nullptr) << c.what;
        // The reported address is that of the faulting instruction, so it must match the program
        // counter in the saved context.
        EXPECT_EQ(reinterpret_cast<DWORD>(seen.record.ExceptionAddress), seen.context.Pc) << c.what;
    }
}

TEST(GuardedCall, NormalReturnsThrownExceptionsAndNestedGuards)
{
    Seen seen;
    // Storing 5 through the pointer shows that the body gets its argument. A body that simply
    // returns gives 0, which differs from EXCEPTION_EXECUTE_HANDLER (1), and the filter is not
    // run.
    EXPECT_EQ(GuardedCall([](void* p) { *static_cast<int*>(p) = 5; }, &seen.verdict, &Record, &seen), 0);
    EXPECT_EQ(seen.verdict, 5);
    EXPECT_TRUE(seen.codes.empty());

    // A thrown exception passes through and leaves no guard behind.
    EXPECT_THROW(GuardedCall([](void*) { throw std::runtime_error("x"); }, nullptr, &Record, &seen),
                 std::runtime_error);

    // The inner filter searches on; the outer one handles.
    struct Nested {
        // The bodies capture nothing, so both records travel through the one void pointer.
        Seen inner, outer;
    } nested;
    nested.inner.verdict = EXCEPTION_CONTINUE_SEARCH;
    LONG result = GuardedCall(
        [](void* p) {
            auto* n = static_cast<Nested*>(p);
            // With the inner filter declining, control goes straight to the outer guard and the
            // failure line below is skipped.
            GuardedCall([](void*) { DivideByZero(); }, nullptr, &Record, &n->inner);
            ADD_FAILURE() << "the inner guard returned";
        },
        &nested, &Record, &nested.outer);
    EXPECT_EQ(result, EXCEPTION_EXECUTE_HANDLER);
    EXPECT_EQ(nested.inner.codes, std::vector<DWORD>{EXCEPTION_INT_DIVIDE_BY_ZERO});
    EXPECT_EQ(nested.outer.codes, std::vector<DWORD>{EXCEPTION_INT_DIVIDE_BY_ZERO});

    // Guards work again after all that, also on another thread.
    HANDLE worker = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Seen s;
            // The thread passes its result out as its exit code: 7 if the fault was handled after
            // one filter call, otherwise 1.
            return GuardedCall([](void*) { WriteTo(0); }, nullptr, &Record, &s) == EXCEPTION_EXECUTE_HANDLER &&
                           s.codes.size() == 1
                       ? 7
                       : 1;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(worker, &code);
    EXPECT_EQ(code, 7u);
    CloseHandle(worker);
}

// Volatile, so the compiler cannot conclude that the recursion never ends.
volatile int g_keepRecursing = 1;

int Recurse(int depth)
{
    // Makes every call use at least 512 bytes, so 256 KiB lasts for 512 calls at most.
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (!g_keepRecursing)
        return pad[0];
    // The addition after the call keeps this from being a tail call, which could become a loop
    // that uses no stack.
    return Recurse(depth + 1) + pad[0];
}

TEST(GuardedCall, RunningOutOfStackIsAStackOverflow)
{
    // A thread with a small stack of its own overflows soon and leaves the test's own stack alone.
    HANDLE worker = CreateThread(
        nullptr, 256 * 1024,
        [](LPVOID) -> DWORD {
            Seen s;
            GuardedCall([](void*) { Recurse(0); }, nullptr, &Record, &s);
            // The exception code becomes the exit code; 0 stands for a filter that did not run
            // exactly once.
            return s.codes.size() == 1 ? s.codes[0] : 0;
        },
        nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(worker, nullptr);
    ASSERT_EQ(WaitForSingleObject(worker, test_support::kWaitBoundMs), static_cast<DWORD>(WAIT_OBJECT_0));
    DWORD code = 0;
    GetExitCodeThread(worker, &code);
    EXPECT_EQ(code, EXCEPTION_STACK_OVERFLOW);
    CloseHandle(worker);
}

MOLTRA_CHILD_MAIN(UnhandledGuardedFault)
{
    Seen seen;
    seen.verdict = EXCEPTION_CONTINUE_SEARCH;
    GuardedCall([](void*) { WriteTo(0); }, nullptr, &Record, &seen);
    return 0;  // not reached: the fault ends the process
}

TEST(GuardedCallCrossProcess, AFaultNoGuardHandlesEndsTheProcess)
{
    // A child process takes the fault, since in this process it would end the whole test run.
    test_support::Child child = test_support::RunChild("UnhandledGuardedFault");
    int code = child.Wait();
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
}

}  // namespace
