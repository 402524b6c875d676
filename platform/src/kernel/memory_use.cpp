#include "memory_use.h"

#include "core/device_root.h"
#include "named_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

namespace platform::kernel {

namespace {

// The count of this process, and its published copy in the current
// device's run/memory (remapped when the process switches devices).
struct Use {
    std::mutex lock;  // guards published and ended
    std::atomic<int64_t> own{0};
    std::atomic<int64_t>* published = nullptr;
    // The process is ending: what it frees now is not published again, so
    // no file outlives it.
    bool ended = false;
};

Use& TheUse()
{
    static Use* use = new Use;  // lives for the whole process
    return *use;
}

std::string OwnFile()
{
    return device::HostPath("run/memory/" + std::to_string(getpid()));
}

void Unpublish()
{
    Use& u = TheUse();
    std::lock_guard<std::mutex> guard(u.lock);
    if (u.published != nullptr)
        munmap(u.published, sizeof(int64_t));
    u.published = nullptr;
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
// has no room for it (the count then stays this process's own).
std::atomic<int64_t>* Published(Use& u)
{
    if (u.published != nullptr || u.ended || !device::HasRoot())
        return u.published;
    std::error_code ec;
    std::filesystem::create_directories(device::HostPath("run/memory"), ec);
    const int fd = open(OwnFile().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    void* p = MAP_FAILED;
    if (device::ReserveFileBlocks(fd, sizeof(int64_t)) == 0)
        p = mmap(nullptr, sizeof(int64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p != MAP_FAILED)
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

}  // namespace platform::kernel
