/*
 * Finds the host directory that stands for the device, and reads and writes the key=value profile
 * stored in it. The root comes from the environment on first use or from SetRoot, which also drops
 * the cached profile and calls the reset hooks. One mutex guards the shared state; helpers ending
 * in Locked expect it to be held, and hooks are called after it is released. Profile reads go
 * through a cache that is checked against the file each time, while writes replace the whole file.
 */
#include "core/device_root.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

namespace platform::device {

namespace {

struct State {
    std::mutex lock;
    std::string root;
    bool loaded = false;
    std::vector<void (*)()> hooks;
    std::vector<void (*)()> exitHooks;
    bool exitHandlerInstalled = false;
    // Profile cache, refreshed when the file changes.
    std::map<std::string, std::string, std::less<>> profile;
    struct timespec profileStamp {};
    // No file has the size -1, so this value forces the next refresh to read the file.
    off_t profileSize = -1;
    ino_t profileInode = 0;
};

// Root switches and profile writes of this process.
std::atomic<uint64_t> g_profileChanges{0};

State& TheState()
{
    // Allocated once and never destroyed, so that exit hooks and late destructors can still use
    // it.
    static State* state = new State;
    return *state;
}

// Reads the environment only once, even if it gives no root; a later change needs SetRoot.
// Trailing slashes are cut, so `/a/b//` becomes `/a/b`, but a lone `/` stays.
void LoadRootLocked(State& s)
{
    if (s.loaded)
        return;
    const char* env = std::getenv("MOLTRA_DEVICE");
    if (env && *env)
        s.root = env;
    while (s.root.size() > 1 && s.root.back() == '/')
        s.root.pop_back();
    s.loaded = true;
}

std::string ProfilePathLocked(State& s)
{
    return s.root + "/profile.conf";
}

void RefreshProfileLocked(State& s)
{
    LoadRootLocked(s);
    if (s.root.empty())
        return;
    struct stat st {};
    std::string path = ProfilePathLocked(s);
    if (stat(path.c_str(), &st) != 0) {
        s.profile.clear();
        s.profileSize = -1;
        return;
    }
    // Size, inode and modification time together identify the contents read. A file replaced by
    // rename usually shows up as a new inode even when its size is the same.
    if (st.st_size == s.profileSize && st.st_ino == s.profileInode && st.st_mtim.tv_sec == s.profileStamp.tv_sec &&
        st.st_mtim.tv_nsec == s.profileStamp.tv_nsec)
        return;
    s.profile.clear();
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        auto trim = [](std::string v) {
            size_t b = v.find_first_not_of(" \t\r");
            size_t e = v.find_last_not_of(" \t\r");
            return b == std::string::npos ? std::string() : v.substr(b, e - b + 1);
        };
        // The split is at the first '=', so `a = b=c` gives the key `a` and the value `b=c`. A
        // later line with the same key wins.
        s.profile[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    // These were taken before the file was read, so a change made during the reading differs from
    // them and causes another read next time.
    s.profileSize = st.st_size;
    s.profileInode = st.st_ino;
    s.profileStamp = st.st_mtim;
}

}  // namespace

// Ends the process when no root is set, so code that can do without one must ask HasRoot first.
const std::string& RootPath()
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    LoadRootLocked(s);
    if (s.root.empty()) {
        std::fprintf(stderr, "moltra: no device root (set MOLTRA_DEVICE to a device made by tools/device)\n");
        std::abort();
    }
    return s.root;
}

bool HasRoot()
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    LoadRootLocked(s);
    return !s.root.empty();
}

std::string HostPath(std::string_view relative)
{
    std::string path = RootPath();
    if (!relative.empty()) {
        path += '/';
        path.append(relative.data(), relative.size());
    }
    return path;
}

void SetRoot(const std::string& path)
{
    std::vector<void (*)()> hooks;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> guard(s.lock);
        s.root = path;
        while (s.root.size() > 1 && s.root.back() == '/')
            s.root.pop_back();
        s.loaded = true;
        s.profile.clear();
        s.profileSize = -1;
        // The hooks are copied under the lock and called after it, because a hook that calls back
        // into these functions would otherwise deadlock on the mutex.
        hooks = s.hooks;
        ++g_profileChanges;
    }
    // Passes the new root on to child processes through their environment.
    setenv("MOLTRA_DEVICE", path.c_str(), 1);
    for (auto hook : hooks)
        hook();
}

void AddResetHook(void (*hook)())
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto h : s.hooks)
        if (h == hook)
            return;
    s.hooks.push_back(hook);
}

void AddExitHook(void (*hook)())
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    for (auto h : s.exitHooks)
        if (h == hook)
            return;
    s.exitHooks.push_back(hook);
    if (!s.exitHandlerInstalled) {
        s.exitHandlerInstalled = true;
        // Registered once however many hooks are added.
        std::atexit(RunExitHooks);
    }
}

void RunExitHooks()
{
    std::vector<void (*)()> hooks;
    {
        State& s = TheState();
        std::lock_guard<std::mutex> guard(s.lock);
        // Taking the list leaves it empty, so a hook runs once even if this is called directly and
        // then again at exit. Hooks added meanwhile wait for the next call.
        hooks.swap(s.exitHooks);
    }
    for (auto hook : hooks)
        hook();
}

// The fallback is for a missing key only; a key with nothing after its '=' gives an empty string.
std::string ProfileString(std::string_view key, std::string_view fallback)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    RefreshProfileLocked(s);
    auto it = s.profile.find(key);
    if (it == s.profile.end())
        return std::string(fallback);
    return it->second;
}

// The keys come out sorted, as the map keeps them, and keys with an empty value are left out.
std::vector<std::string> ProfileKeys(std::string_view prefix)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    RefreshProfileLocked(s);
    std::vector<std::string> keys;
    for (const auto& [key, value] : s.profile)
        if (key.compare(0, prefix.size(), prefix) == 0 && !value.empty())
            keys.push_back(key);
    return keys;
}

int64_t ProfileInt(std::string_view key, int64_t fallback)
{
    std::string text = ProfileString(key, "");
    if (text.empty())
        return fallback;
    char* end = nullptr;
    // Base 0 accepts `0x10` as 16 and `010` as 8. Text after the number is ignored, so `12ms`
    // gives 12, and text without a leading number gives the fallback.
    long long value = std::strtoll(text.c_str(), &end, 0);
    if (end == text.c_str())
        return fallback;
    return value;
}

void ProfileSet(std::string_view key, std::string_view value)
{
    State& s = TheState();
    std::lock_guard<std::mutex> guard(s.lock);
    LoadRootLocked(s);
    if (s.root.empty())
        return;
    std::string path = ProfilePathLocked(s);
    // Writers in several processes serialise on a lock file; the new profile
    // replaces the old one in one rename, so readers never see half a file.
    std::string lockPath = path + ".lock";
    // The lock needs a file of its own: the rename below swaps the profile for a new file, and a
    // lock on the old one would not stop the next writer.
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd >= 0)
        flock(lockFd, LOCK_EX);
    std::vector<std::pair<std::string, std::string>> lines;
    {
        std::ifstream in(path);
        std::string line;
        bool replaced = false;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            std::string k = eq == std::string::npos ? std::string() : line.substr(0, eq);
            while (!k.empty() && (k.back() == ' ' || k.back() == '\t'))
                k.pop_back();
            // The first line with this key gets the new value in place, and further ones are
            // dropped.
            if (!k.empty() && k == key) {
                if (!replaced)
                    lines.emplace_back(std::string(key), std::string(value));
                replaced = true;
            } else {
                // The "\x01" marks a line to be written back unchanged, so comments, blank lines
                // and their order survive.
                lines.emplace_back(line, std::string("\x01"));
            }
        }
        if (!replaced)
            lines.emplace_back(std::string(key), std::string(value));
    }
    // The process id keeps temporary files of different processes apart, and the mutex covers
    // threads of this one. Being in the same directory lets the rename replace the profile in one
    // step.
    std::string tmp = path + ".tmp." + std::to_string(getpid());
    {
        std::ofstream out(tmp, std::ios::trunc);
        for (auto& [k, v] : lines) {
            if (v == "\x01")
                out << k << '\n';
            else
                out << k << '=' << v << '\n';
        }
    }
    rename(tmp.c_str(), path.c_str());
    // Closing the descriptor also releases the lock, so it has to come after the rename.
    if (lockFd >= 0)
        close(lockFd);
    s.profileSize = -1;
    ++g_profileChanges;
}

void ProfileSetInt(std::string_view key, int64_t value)
{
    ProfileSet(key, std::to_string(value));
}

// Callers can compare two results to notice a change. Writes by other processes are not counted.
uint64_t ProfileChanges()
{
    return g_profileChanges.load();
}

namespace {

// ASCII case folding with '/' as '\': device paths compare as on the device.
std::string FoldDevicePath(std::string_view path)
{
    std::string folded(path);
    for (char& c : folded) {
        if (c == '/')
            c = '\\';
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return folded;
}

std::string TrimBlanks(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t\r");
    size_t e = text.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : text.substr(b, e - b + 1);
}

}  // namespace

// Looks a device path up in programs.conf, which is read afresh on each call; the first matching
// line decides. An empty result means that no entry was found or that its host side is blank.
std::string InstalledHostPath(std::string_view devicePath)
{
    std::ifstream in(HostPath("programs.conf"));
    std::string line;
    const std::string wanted = FoldDevicePath(devicePath);
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        if (FoldDevicePath(TrimBlanks(line.substr(0, eq))) != wanted)
            continue;
        std::string host = TrimBlanks(line.substr(eq + 1));
        // A relative host path is taken from the device root, an absolute one as it stands.
        if (!host.empty() && host[0] != '/')
            host = RootPath() + "/" + host;
        return host;
    }
    return "";
}

int ReserveFileBlocks(int fd, int64_t size)
{
    // Blocks of a file that already has its size are reserved too: it may
    // have been grown with holes by an older run.
    const int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    // posix_fallocate returns its error instead of setting errno. EINVAL and EOPNOTSUPP can mean
    // that the file system cannot reserve blocks, which is accepted; others, such as ENOSPC, reach
    // the caller.
    return error == EINVAL || error == EOPNOTSUPP ? 0 : error;
}

}  // namespace platform::device
