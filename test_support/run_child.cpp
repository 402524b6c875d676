/*
 * Runs a named function in a fresh process by starting the test binary again with a marker
 * argument. ChildRegistrar objects fill a name table, RunChild starts the process, and in that
 * process RunChildMainIfRequested finds the function and yields its exit code. A Child owns one
 * process: whoever holds it last kills it if it still runs, and reaped_ marks that the status has
 * been collected.
 */
#include "run_child.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace test_support {

namespace {
std::map<std::string, ChildMain>& Registry()
{
    // Built on first use, since registrars may run during static initialisation in any order
    // across source files, and never deleted, so it outlives all static objects.
    static auto* registry = new std::map<std::string, ChildMain>;
    return *registry;
}

const char kChildFlag[] = "--moltra-child";
}  // namespace

ChildRegistrar::ChildRegistrar(const char* name, ChildMain main)
{
    Registry()[name] = main;
}

bool RunChildMainIfRequested(int argc, char** argv, int* exitCode)
{
    if (argc < 3 || std::strcmp(argv[1], kChildFlag) != 0)
        return false;
    auto it = Registry().find(argv[2]);
    // An unknown name still returns true, so the child ends with 99 instead of going on as an
    // ordinary test run.
    if (it == Registry().end()) {
        std::fprintf(stderr, "RunChild: no child main named %s\n", argv[2]);
        *exitCode = 99;
        return true;
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    *exitCode = it->second(args);
    return true;
}

Child::Child(Child&& other) noexcept : pid_(other.pid_), reaped_(other.reaped_), status_(other.status_)
{
    // A negative pid marks an empty Child, so the destructor of the moved-from object leaves the
    // process alone.
    other.pid_ = -1;
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        Kill();
        pid_ = other.pid_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

Child::~Child()
{
    Kill();
}

// Returns the exit code, 128 plus the signal number for a child ended by a signal (SIGKILL gives
// 137), or -1 on timeout, after killing the child. A timeout of 0 polls once.
int Child::Wait(int timeoutMs)
{
    if (pid_ < 0)
        return -1;
    if (!reaped_) {
        struct timespec start;
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            pid_t r = waitpid(pid_, &status_, WNOHANG);
            if (r == pid_) {
                reaped_ = true;
                break;
            }
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            // The nanosecond part may be negative and the sum still holds: from 1.9 s to 2.1 s is
            // 1000 - 800 = 200 ms.
            long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (r < 0 || elapsed >= timeoutMs) {
                Kill();
                return -1;
            }
            // Polling the child's end is the one place a short pause is fine:
            // it bounds nothing the test checks.
            struct timespec pause = {0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (WIFEXITED(status_))
        return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_))
        return 128 + WTERMSIG(status_);
    return -1;
}

bool Child::Running()
{
    if (pid_ < 0 || reaped_)
        return false;
    // This collects the status of a finished child, which can be done only once; status_ keeps it
    // for a later Wait.
    if (waitpid(pid_, &status_, WNOHANG) == pid_)
        reaped_ = true;
    return !reaped_;
}

void Child::Kill()
{
    if (pid_ < 0 || reaped_)
        return;
    kill(pid_, SIGKILL);
    // Blocks until the killed child is collected, so no zombie remains. After that its pid may be
    // reused, which is why reaped_ must bar any further kill.
    waitpid(pid_, &status_, 0);
    reaped_ = true;
}

Child RunChild(const std::string& name, const std::vector<std::string>& args)
{
    char exe[4096];
    // readlink adds no terminating zero, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    if (n <= 0)
        throw std::runtime_error("RunChild: cannot find the test binary");
    exe[n] = 0;
    std::vector<std::string> argvStore = {exe, kChildFlag, name};
    argvStore.insert(argvStore.end(), args.begin(), args.end());
    // These pointers lead into the strings of argvStore, which must not grow from here on.
    std::vector<char*> argv;
    for (auto& a : argvStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, exe, nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("RunChild: cannot start the child");
    return Child(pid);
}

}  // namespace test_support
