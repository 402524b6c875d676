#include "memory_use.h"

#include "core/device_root.h"
#include "named_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace platform::kernel {

namespace {

// How long a failure to make the count file is remembered: every memory
// call would otherwise go back to the file system under the lock.
constexpr int64_t kRetryMs = 1000;

// The count of this process, and its published copy in the current
// device's run/memory (remapped when the process switches devices).
struct Use {
    std::mutex lock;  // guards published, ended and failedAt
    std::atomic<int64_t> own{0};
    std::atomic<int64_t>* published = nullptr;
    // The process is ending: what it frees now is not published again, so
    // no file outlives it.
    bool ended = false;
    // When the last try to make the count file failed.
    std::optional<int64_t> failedAt;
};

Use& TheUse()
{
    static Use* use = new Use;  // lives for the whole process
    return *use;
}

std::atomic<int64_t (*)()> g_testClock{nullptr};
std::atomic<void (*)()> g_testTried{nullptr};

int64_t NowMs()
{
    if (int64_t(*clock)() = g_testClock.load())
        return clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string OwnFile()
{
    return device::HostPath("run/memory/" + std::to_string(getpid()));
}

// Also when the process switches devices: the new device's run folder is
// tried at once.
void Unpublish()
{
    Use& u = TheUse();
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.published != nullptr)
        munmap(u.published, sizeof(int64_t));
    u.published = nullptr;
    u.failedAt.reset();
}

void RemoveOwnFile()
{
    Unpublish();
    {
        std::lock_guard<std::mutex> guard(TheUse().lock);
        TheUse().ended = true;
    }
    if (device::HasRoot())
        unlink(OwnFile().c_str());
}

// The shared copy of the count, made on first use; null when the device
// has no room for it (a full disk, a file in the way): the count then stays
// this process's own, and the file is tried again a while later.
std::atomic<int64_t>* Published(Use& u)
{
    if (u.published != nullptr || u.ended || !device::HasRoot())
        return u.published;
    const int64_t now = NowMs();
    if (u.failedAt && now - *u.failedAt < kRetryMs)
        return nullptr;
    if (void (*tried)() = g_testTried.load())
        tried();
    std::error_code ec;
    std::filesystem::create_directories(device::HostPath("run/memory"), ec);
    const int fd = open(OwnFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    void* p = MAP_FAILED;
    if (fd >= 0 && device::ReserveFileBlocks(fd, sizeof(int64_t)) == 0)
        p = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (fd >= 0)
        close(fd);
    if (p == MAP_FAILED) {
        u.failedAt = now;
        return nullptr;
    }
    u.failedAt.reset();
    u.published = static_cast<std::atomic<int64_t>*>(p);
    return u.published;
}

}  // namespace

void MemoryUse_Add(int64_t bytes)
{
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        device::AddResetHook(Unpublish);
        device::AddExitHook(RemoveOwnFile);
    });
    Use& u = TheUse();
    std::lock_guard<std::mutex> guard(u.lock);
    const int64_t now = u.own += bytes;
    if (std::atomic<int64_t>* shared = Published(u))
        shared->store(now);
}

int64_t MemoryUse_OfDevice()
{
    int64_t sum = TheUse().own.load();
    if (!device::HasRoot())
        return sum;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(device::HostPath("run/memory"), ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0' || pid <= 0 || pid == getpid())
            continue;
        if (!ProcessAlive(static_cast<uint32_t>(pid))) {
            unlink(entry.path().c_str());  // left by a process that was killed
            continue;
        }
        const int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        int64_t bytes = 0;
        if (fd >= 0 && pread(fd, &bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes) && bytes > 0)
            sum += bytes;
        if (fd >= 0)
            close(fd);
    }
    return sum;
}

void MemoryUse_SetTestHooks(int64_t (*nowMs)(), void (*tried)())
{
    g_testClock.store(nowMs);
    g_testTried.store(tried);
}

}  // namespace platform::kernel
