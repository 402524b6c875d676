// Processes: CreateProcessW over the device's program map, process handles,
// exit codes, TerminateProcess and ExitProcess.
#include "kernel/blocking.h"
#include "kernel/named_table.h"
#include "kernel/process_internal.h"
#include "kernel/waitable.h"

#include "core/device_root.h"
#include "core/fault.h"
#include "core/trace.h"
#include "core/utf.h"

#include <errhandlingapi.h>
#include <processthreadsapi.h>
#include <winerror.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

using namespace platform::kernel;

namespace {

class ProcessObject final : public Waitable {
public:
    explicit ProcessObject(pid_t pid) : pid(pid) {}
    platform::core::ObjectKind Kind() const override { return platform::core::ObjectKind::Process; }
    bool Ready(ThreadState&, bool*) override { return exited; }

    const pid_t pid;
    // Under WaitLock().
    bool exited = false;
    DWORD exitCode = STILL_ACTIVE;
    bool killRequested = false;
    DWORD killCode = 0;
};

std::atomic<void (*)(UINT)> g_exitHook{nullptr};

std::string ExitFile(pid_t pid)
{
    return platform::device::HostPath("run/exit/" + std::to_string(pid));
}

DWORD CodeFromStatus(ProcessObject& process, int status, const std::string& exitFile)
{
    if (WIFEXITED(status)) {
        DWORD code = static_cast<DWORD>(WEXITSTATUS(status));
        std::ifstream in(exitFile);
        unsigned long published = 0;
        // Only a code whose low byte matches is this process's own.
        if (in >> published && (published & 0xFF) == code)
            code = static_cast<DWORD>(published);
        in.close();
        unlink(exitFile.c_str());
        return code;
    }
    unlink(exitFile.c_str());
    if (!WIFSIGNALED(status))
        return 1;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (process.killRequested)
            return process.killCode;
    }
    switch (WTERMSIG(status)) {
    case SIGSEGV:
    case SIGBUS: return 0xC0000005;  // access violation
    case SIGFPE: return 0xC0000094;  // integer divide by zero
    case SIGILL: return 0xC000001D;  // illegal instruction
    default: return 128 + static_cast<DWORD>(WTERMSIG(status));
    }
}

// Collects an ended (or, from a thread of its own, a running) program and
// signals its handle.
void Reap(const std::shared_ptr<ProcessObject>& process, const std::string& exitFile)
{
    int status = 0;
    pid_t r;
    do {
        r = waitpid(process->pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    DWORD code;
    if (r < 0) {
        platform::core::TraceLine("process %d was reaped elsewhere; its exit code is lost",
                                  static_cast<int>(process->pid));
        code = 1;
    } else {
        code = CodeFromStatus(*process, status, exitFile);
    }
    std::lock_guard<std::mutex> guard(WaitLock());
    process->exited = true;
    process->exitCode = code;
    WakeWaiters(*process);
}

// One thread watches every program this process started, through a process
// descriptor each, and lives as long as the process. Under qemu-user a start
// is a fork of the whole emulator, and the copy hangs for ever before it runs
// the program when another thread held the emulator's allocator lock at that
// moment, as a thread that is ending does: a watcher thread per program ended
// right as its waiter went on to start the next one.
class Reaper {
public:
    static Reaper& Get()
    {
        static auto* reaper = new Reaper;  // never destroyed: its thread runs to the end
        return *reaper;
    }

    // False when the program cannot be watched this way (no process
    // descriptors, or no thread for the watcher).
    bool Watch(const std::shared_ptr<ProcessObject>& process, std::string exitFile)
    {
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, process->pid, 0));
        if (fd < 0)
            return false;
        std::lock_guard<std::mutex> guard(lock_);
        if (!Start()) {
            close(fd);
            return false;
        }
        watched_.push_back({fd, process, std::move(exitFile)});
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
        return true;
    }

private:
    struct Entry {
        int fd;
        std::shared_ptr<ProcessObject> process;
        std::string exitFile;
    };

    // With lock_ held.
    bool Start()
    {
        if (running_)
            return true;
        if (wakeFd_ < 0)
            wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wakeFd_ < 0)
            return false;
        try {
            std::thread(&Reaper::Run, this).detach();
        } catch (const std::system_error&) {
            return false;
        }
        running_ = true;
        return true;
    }

    void Run()
    {
        std::vector<pollfd> fds;
        for (;;) {
            fds.assign(1, pollfd{wakeFd_, POLLIN, 0});
            {
                std::lock_guard<std::mutex> guard(lock_);
                for (const Entry& e : watched_)
                    fds.push_back(pollfd{e.fd, POLLIN, 0});
            }
            if (poll(fds.data(), fds.size(), -1) < 0)
                continue;  // EINTR
            uint64_t count;
            [[maybe_unused]] ssize_t n = read(wakeFd_, &count, sizeof count);
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents == 0)
                    continue;
                Entry ended;
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    auto it = std::find_if(watched_.begin(), watched_.end(),
                                           [&](const Entry& e) { return e.fd == fds[i].fd; });
                    ended = std::move(*it);
                    watched_.erase(it);
                }
                close(ended.fd);
                Reap(ended.process, ended.exitFile);
            }
        }
    }

    std::mutex lock_;
    std::vector<Entry> watched_;  // under lock_
    int wakeFd_ = -1;             // under lock_ until running_
    bool running_ = false;        // under lock_
};

// Starts watching a program; false when nothing can (the program is then
// stopped, since a handle that never signals would hang its waiters).
bool Watch(const std::shared_ptr<ProcessObject>& process)
{
    std::string exitFile = ExitFile(process->pid);
    if (Reaper::Get().Watch(process, exitFile))
        return true;
    // Without process descriptors the program gets a watcher thread of its own.
    try {
        std::thread(&Reap, process, std::move(exitFile)).detach();
        return true;
    } catch (const std::system_error&) {
        kill(process->pid, SIGKILL);
        waitpid(process->pid, nullptr, 0);
        return false;
    }
}

std::shared_ptr<ProcessObject> LookupProcess(HANDLE handle)
{
    return platform::core::LookupHandleAs<ProcessObject>(handle, platform::core::ObjectKind::Process);
}

// The host program installed at the device path, or "" when there is none
// or it cannot be run.
std::string FindProgram(const std::string& devicePath)
{
    std::string host = platform::device::InstalledHostPath(devicePath);
    return !host.empty() && access(host.c_str(), X_OK) == 0 ? host : "";
}

bool AppendRecord(const std::string& devicePath, const std::string& commandLine)
{
    std::string dir = platform::device::HostPath("run");
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/create_process.log";
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::string record = devicePath + "\t" + commandLine + "\n";
    // One write per record, under a lock, so records of several processes never interleave.
    flock(fd, LOCK_EX);
    bool ok = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    flock(fd, LOCK_UN);
    close(fd);
    return ok;
}

void FillInformation(const std::shared_ptr<ProcessObject>& process, LPPROCESS_INFORMATION info)
{
    if (!info)
        return;
    info->hProcess = platform::core::InsertHandle(process);
    info->hThread = platform::core::InsertHandle(process);
    info->dwProcessId = static_cast<DWORD>(process->pid);
    // The primary thread of a host process has the process's id.
    info->dwThreadId = static_cast<DWORD>(process->pid);
}

}  // namespace

namespace platform::kernel {

std::shared_ptr<Waitable> SelfProcessObject()
{
    static auto* self = new std::shared_ptr<ProcessObject>(std::make_shared<ProcessObject>(getpid()));
    return *self;
}

void PublishExitCode(DWORD exitCode)
{
    if (!device::HasRoot())
        return;
    std::string path = ExitFile(getpid());
    // A code that fits the exit status needs no record; one left by an
    // earlier process with this id must not be taken for ours.
    if (exitCode <= 0xFF) {
        unlink(path.c_str());
        return;
    }
    std::string dir = device::HostPath("run/exit");
    mkdir(dir.c_str(), 0755);
    FILE* f = std::fopen(path.c_str(), "we");
    if (!f)
        return;
    std::fprintf(f, "%lu %ld\n", static_cast<unsigned long>(exitCode), static_cast<long>(getppid()));
    std::fclose(f);
}

void SweepExitRecords()
{
    if (!device::HasRoot())
        return;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(device::HostPath("run/exit"), ec)) {
        const std::string name = entry.path().filename().string();
        char* end = nullptr;
        const long pid = std::strtol(name.c_str(), &end, 10);
        if (end == name.c_str() || *end != '\0' || pid <= 0 || ProcessAlive(static_cast<uint32_t>(pid)))
            continue;
        unsigned long code = 0;
        long parent = 0;
        std::ifstream in(entry.path());
        in >> code >> parent;
        in.close();
        // The parent reads the record after the process has ended; while
        // the parent lives, the record is its to remove.
        if (parent > 0 && ProcessAlive(static_cast<uint32_t>(parent)))
            continue;
        unlink(entry.path().c_str());
    }
}

void SetExitProcessHook(void (*hook)(UINT exitCode))
{
    g_exitHook = hook;
}

}  // namespace platform::kernel

BOOL WINAPI CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine, LPSECURITY_ATTRIBUTES,
                           LPSECURITY_ATTRIBUTES, BOOL bInheritHandles, DWORD dwCreationFlags, LPVOID lpEnvironment,
                           LPCWSTR lpCurrentDirectory, LPSTARTUPINFOW, LPPROCESS_INFORMATION lpProcessInformation)
{
    using platform::core::TraceUnsupported;
    if (!lpApplicationName || !*lpApplicationName) {
        TraceUnsupported("CreateProcessW", "program taken from the command line");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (dwCreationFlags != 0 || lpEnvironment || lpCurrentDirectory || bInheritHandles) {
        TraceUnsupported("CreateProcessW", "creation flags, environment, current directory or inherited handles");
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (platform::core::ShouldFail("CreateProcessW")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    std::string devicePath = platform::core::ToUtf8(lpApplicationName);
    for (char& c : devicePath)
        if (c == '/')
            c = '\\';
    std::string commandLine = lpCommandLine ? platform::core::ToUtf8(lpCommandLine) : std::string();

    if (platform::device::ProfileString("process.create_mode", "spawn") == "record") {
        if (!AppendRecord(devicePath, commandLine)) {
            SetLastError(ERROR_WRITE_FAULT);
            return FALSE;
        }
        auto process = std::make_shared<ProcessObject>(0);
        process->exited = true;
        process->exitCode = 0;
        FillInformation(process, lpProcessInformation);
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }

    SweepExitRecords();
    std::string host = FindProgram(devicePath);
    if (host.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }

    // The child gets this device, its own device path and the command line as
    // one string: no shell, no re-quoting.
    std::vector<std::string> envStore;
    for (char** e = environ; e && *e; ++e) {
        if (std::strncmp(*e, "MOLTRA_DEVICE=", 14) == 0 || std::strncmp(*e, "MOLTRA_MODULE_PATH=", 19) == 0 ||
            std::strncmp(*e, "MOLTRA_CMDLINE=", 15) == 0)
            continue;
        envStore.emplace_back(*e);
    }
    envStore.push_back("MOLTRA_DEVICE=" + platform::device::RootPath());
    envStore.push_back("MOLTRA_MODULE_PATH=" + devicePath);
    envStore.push_back("MOLTRA_CMDLINE=" + commandLine);
    // Under qemu-user the child's own starts fork the emulator, whose slice
    // allocator keeps a lock across the fork; in its malloc mode it does not.
    if (!std::getenv("G_SLICE"))
        envStore.emplace_back("G_SLICE=always-malloc");
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv = {host.data(), nullptr};

    pid_t pid = -1;
    int rc = posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), envp.data());
    if (rc != 0) {
        platform::core::TraceLine("CreateProcessW: cannot start %s: %s", host.c_str(), std::strerror(rc));
        SetLastError(rc == ENOENT    ? ERROR_FILE_NOT_FOUND
                     : rc == ENOEXEC ? ERROR_BAD_EXE_FORMAT
                                     : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    auto process = std::make_shared<ProcessObject>(pid);
    if (!Watch(process)) {
        platform::core::TraceLine("CreateProcessW: no thread left to watch %s", host.c_str());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    FillInformation(process, lpProcessInformation);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI GetExitCodeProcess(HANDLE hProcess, LPDWORD lpExitCode)
{
    if (!lpExitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hProcess == platform::core::CurrentProcessPseudoHandle()) {
        *lpExitCode = STILL_ACTIVE;
        return TRUE;
    }
    std::shared_ptr<ProcessObject> process = LookupProcess(hProcess);
    if (!process)
        return FALSE;
    std::lock_guard<std::mutex> guard(WaitLock());
    *lpExitCode = process->exitCode;
    return TRUE;
}

BOOL WINAPI TerminateProcess(HANDLE hProcess, UINT uExitCode)
{
    if (hProcess == platform::core::CurrentProcessPseudoHandle()) {
        ExitProcess(uExitCode);
        return TRUE;
    }
    std::shared_ptr<ProcessObject> process = LookupProcess(hProcess);
    if (!process)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(WaitLock());
        if (process->exited) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        process->killRequested = true;
        process->killCode = uExitCode;
    }
    kill(process->pid, SIGKILL);
    return TRUE;
}

// Other threads are not stopped first, so static destructors do not run: the
// process ends as it stands, with its output flushed.
void WINAPI ExitProcess(UINT uExitCode)
{
    if (void (*hook)(UINT) = g_exitHook.load()) {
        hook(uExitCode);
        return;
    }
    platform::device::RunExitHooks();
    PublishExitCode(uExitCode);
    std::fflush(nullptr);
    _exit(static_cast<int>(uExitCode & 0xFF));
}
