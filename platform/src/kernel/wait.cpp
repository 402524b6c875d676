// WaitForSingleObject, WaitForMultipleObjects, Sleep and the waits other
// areas build on.
//
// A waiting thread sleeps on one futex word. For waits on objects of this
// process only, that is the thread's own word, and signallers find the thread
// in the object's waiter list. When named objects take part, the wait takes an
// entry in the device's named table and sleeps on the entry's word, which
// signallers in every process bump. Each wake re-checks the objects.
#include "kernel/blocking.h"
#include "kernel/futex.h"
#include "kernel/waitable.h"

#include "core/trace.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <synchapi.h>
#include <winerror.h>

#include <sched.h>
#include <time.h>

#include <algorithm>

namespace platform::kernel {

namespace {

// Waits that depend on another process's liveness re-check at this interval,
// because a process that dies wakes nobody.
constexpr uint32_t kLivenessPollMs = 50;

uint64_t NowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

class WaitOperation {
public:
    WaitOperation(ThreadState& me, std::vector<std::shared_ptr<Waitable>>& objects, WaitMode mode,
                  NamedTable* table, WaitInput* input)
        : me_(me), objects_(objects), table_(table), input_(input)
    {
        waiter_.thread = &me;
        waiter_.word = &me.word;
        waiter_.waitAll = mode == WaitMode::All;
        waiter_.objects = objects.data();
        waiter_.count = static_cast<DWORD>(objects.size());
    }

    // Unregisters on every way out, including a thread ended in the wait.
    ~WaitOperation()
    {
        if (!registered_)
            return;
        std::lock_guard<std::mutex> guard(WaitLock());
        NamedTableLock tableLock(table_);
        Unregister();
    }

    DWORD Run(DWORD timeoutMs, const std::function<bool()>* condition)
    {
        const bool finite = timeoutMs != INFINITE;
        const uint64_t deadline = finite ? NowMs() + timeoutMs : 0;
        for (;;) {
            std::atomic<uint32_t>* word = waiter_.word;
            uint32_t seen = word->load();
            CheckBlockingPoint(me_);
            if (condition && (*condition)()) {
                Finish();
                return WAIT_OBJECT_0 + static_cast<DWORD>(objects_.size());
            }
            bool poll = false;
            bool justRegistered = false;
            {
                std::lock_guard<std::mutex> guard(WaitLock());
                NamedTableLock tableLock(table_);
                DWORD result = Evaluate(&poll);
                if (result == WAIT_TIMEOUT && (timeoutMs == 0 || (finite && NowMs() >= deadline)))
                    result = WAIT_TIMEOUT;
                else if (result == WAIT_TIMEOUT)
                    result = kKeepWaiting;
                if (result != kKeepWaiting) {
                    if (registered_)
                        Unregister();
                    return result;
                }
                if (!registered_) {
                    Register();
                    justRegistered = true;
                }
            }
            // A new word was chosen (a wait over named objects): load it
            // before sleeping on it. The thread's own word stays; a wake
            // since it was loaded has changed it, so the sleep ends at once,
            // and the wait needs no second look under the lock.
            if (justRegistered && waiter_.word != word)
                continue;
            uint32_t slice = UINT32_MAX;
            if (finite) {
                uint64_t now = NowMs();
                slice = now >= deadline ? 0 : static_cast<uint32_t>(deadline - now);
            }
            if (poll || fallbackPoll_)
                slice = std::min(slice, kLivenessPollMs);
            if (slice == 0)
                continue;
            // The thread's own word (no named object takes part): the
            // area's input may wake it as well.
            if (input_ && word == &me_.word)
                FutexWaitOrEpoll(word, seen, slice, &TakeInput, input_);
            else
                FutexWait(word, seen, slice);
        }
    }

private:
    static constexpr DWORD kKeepWaiting = 0xFFFFFFFE;

    static void TakeInput(void* input, uint64_t key) { static_cast<WaitInput*>(input)->Ready(key); }

    void Finish()
    {
        if (!registered_)
            return;
        std::lock_guard<std::mutex> guard(WaitLock());
        NamedTableLock tableLock(table_);
        Unregister();
    }

    // With the locks held: the wait's answer now, or WAIT_TIMEOUT when it has to block.
    DWORD Evaluate(bool* poll)
    {
        if (waiter_.granted >= 0)
            return WAIT_OBJECT_0 + static_cast<DWORD>(waiter_.granted);
        if (namedWait_ >= 0) {
            int32_t granted = table_->Wait(namedWait_).granted;
            if (granted >= 0)
                return WAIT_OBJECT_0 + static_cast<DWORD>(granted);
        }
        const DWORD n = static_cast<DWORD>(objects_.size());
        if (waiter_.waitAll) {
            for (DWORD i = 0; i < n; ++i)
                if (!objects_[i]->Ready(me_, poll))
                    return WAIT_TIMEOUT;
            DWORD result = WAIT_OBJECT_0;
            for (DWORD i = 0; i < n; ++i) {
                if (objects_[i]->Take(me_) == WAIT_ABANDONED_0 && result == WAIT_OBJECT_0)
                    result = WAIT_ABANDONED_0 + i;
            }
            return result;
        }
        for (DWORD i = 0; i < n; ++i) {
            if (objects_[i]->Ready(me_, poll))
                return objects_[i]->Take(me_) + i;
        }
        return WAIT_TIMEOUT;
    }

    void Register()
    {
        registered_ = true;
        for (auto& object : objects_)
            if (!object->Table())
                object->waiters.push_back(&waiter_);
        if (table_) {
            uint16_t tags[kMaxWaitObjects] = {};
            for (size_t i = 0; i < objects_.size(); ++i)
                tags[i] = objects_[i]->Table() ? static_cast<uint16_t>(objects_[i]->Slot() + 1) : 0;
            namedWait_ = table_->AllocateWait(me_.tid, waiter_.waitAll, tags,
                                              static_cast<uint32_t>(objects_.size()));
            if (namedWait_ < 0) {
                table_->Purge();
                namedWait_ = table_->AllocateWait(me_.tid, waiter_.waitAll, tags,
                                                  static_cast<uint32_t>(objects_.size()));
            }
            if (namedWait_ >= 0) {
                waiter_.word = &table_->Wait(namedWait_).word;
            } else {
                // Every wait entry of the device is taken: fall back to
                // re-checking now and then rather than failing the wait.
                fallbackPoll_ = true;
            }
        }
        me_.waitWord.store(waiter_.word);
    }

    void Unregister()
    {
        registered_ = false;
        for (auto& object : objects_) {
            auto& list = object->waiters;
            list.erase(std::remove(list.begin(), list.end(), &waiter_), list.end());
        }
        if (namedWait_ >= 0)
            table_->FreeWait(namedWait_);
        namedWait_ = -1;
        waiter_.word = &me_.word;
        me_.waitWord.store(&me_.word);
    }

    ThreadState& me_;
    std::vector<std::shared_ptr<Waitable>>& objects_;
    NamedTable* table_;
    WaitInput* input_;
    Waiter waiter_{};
    bool registered_ = false;
    int namedWait_ = -1;
    bool fallbackPoll_ = false;
};

// Ends the area's part of a wait on every way out, including a thread ended
// in the wait.
class InputScope {
public:
    explicit InputScope(WaitInput* input) : input_(input) {}
    ~InputScope()
    {
        if (input_)
            input_->End();
    }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

private:
    WaitInput* input_;
};

DWORD WaitCore(DWORD count, const HANDLE* handles, WaitMode mode, DWORD timeoutMs,
               const std::function<bool()>* condition, WaitInput* input = nullptr)
{
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !condition) || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<Waitable>> objects;
    objects.reserve(count);
    NamedTable* table = nullptr;
    for (DWORD i = 0; i < count; ++i) {
        std::shared_ptr<Waitable> object = ResolveWaitable(handles[i]);
        if (!object)
            return WAIT_FAILED;
        if (NamedTable* t = object->Table()) {
            if (table && table != t) {
                // Objects of two device roots (a test switched roots while holding handles).
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
            }
            table = t;
        }
        if (mode == WaitMode::All) {
            for (auto& other : objects)
                if (other == object) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
        }
        objects.push_back(std::move(object));
    }
    ThreadState& me = CurrentThread();
    const int epollFd = input && !table && timeoutMs != 0 ? ThreadEpollSet() : -1;
    if (epollFd < 0)
        input = nullptr;
    else
        input->Begin(epollFd);
    InputScope ending(input);
    WaitOperation operation(me, objects, mode, table, input);
    return operation.Run(timeoutMs, condition);
}

}  // namespace

std::shared_ptr<Waitable> ResolveWaitable(HANDLE handle)
{
    if (handle == core::CurrentThreadPseudoHandle())
        return CurrentThreadShared();
    if (handle == core::CurrentProcessPseudoHandle())
        return SelfProcessObject();
    std::shared_ptr<core::KernelObject> object = core::LookupHandle(handle);
    if (!object)
        return nullptr;
    auto waitable = std::dynamic_pointer_cast<Waitable>(object);
    if (!waitable)
        SetLastError(ERROR_INVALID_HANDLE);
    return waitable;
}

DWORD WaitForObjectsOrCondition(DWORD count, const HANDLE* handles, WaitMode mode, DWORD timeoutMs,
                                const std::function<bool()>& condition)
{
    return WaitCore(count, handles, mode, timeoutMs, &condition);
}

DWORD WaitForObjectsWithInput(DWORD count, const HANDLE* handles, WaitMode mode, DWORD timeoutMs, WaitInput& input)
{
    return WaitCore(count, handles, mode, timeoutMs, nullptr, &input);
}

size_t WaitingThreadCountOnThread(DWORD threadId)
{
    std::shared_ptr<ThreadState> thread = FindThread(threadId);
    if (!thread)
        return 0;
    std::lock_guard<std::mutex> guard(WaitLock());
    return thread->waiters.size();
}

size_t WaitingThreadCount(HANDLE handle)
{
    std::shared_ptr<Waitable> object = ResolveWaitable(handle);
    if (!object)
        return 0;
    std::lock_guard<std::mutex> guard(WaitLock());
    if (NamedTable* table = object->Table()) {
        NamedTableLock tableLock(table);
        size_t n = 0;
        uint16_t tag = static_cast<uint16_t>(object->Slot() + 1);
        for (int w = 0; w < kMaxNamedWaits; ++w) {
            NamedWait& wait = table->Wait(w);
            if (!wait.pid)
                continue;
            for (uint32_t k = 0; k < wait.count; ++k)
                if (wait.objects[k] == tag) {
                    ++n;
                    break;
                }
        }
        return n;
    }
    return object->waiters.size();
}

}  // namespace platform::kernel

using platform::kernel::WaitMode;

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    return platform::kernel::WaitCore(1, &hHandle, WaitMode::Any, dwMilliseconds, nullptr);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds)
{
    return platform::kernel::WaitCore(nCount, lpHandles, bWaitAll ? WaitMode::All : WaitMode::Any, dwMilliseconds,
                                      nullptr);
}

void WINAPI Sleep(DWORD dwMilliseconds)
{
    using namespace platform::kernel;
    ThreadState& me = CurrentThread();
    CheckBlockingPoint(me);
    if (dwMilliseconds == 0) {
        sched_yield();
        return;
    }
    const bool finite = dwMilliseconds != INFINITE;
    const uint64_t deadline = finite ? NowMs() + dwMilliseconds : 0;
    for (;;) {
        uint32_t seen = me.word.load();
        CheckBlockingPoint(me);
        uint32_t slice = UINT32_MAX;
        if (finite) {
            uint64_t now = NowMs();
            if (now >= deadline)
                return;
            slice = static_cast<uint32_t>(deadline - now);
        }
        FutexWait(&me.word, seen, slice);
    }
}
