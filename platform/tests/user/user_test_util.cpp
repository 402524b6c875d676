/*
 * Gives the window tests a recorder window class, a bounded message pump and a line reader over a
 * FIFO. RecorderProc appends the messages of interest to the one log that Log() returns, lets the
 * hook answer, and otherwise falls back to a computed reply or DefWindowProcW. The watch list, log
 * and hook are process-wide, so a test has to reset them before it relies on them.
 */
#include "user_test_util.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>

namespace user_test {

namespace {
std::vector<UINT>& Watched()
{
    static std::vector<UINT> w;
    return w;
}
Hook g_hook = nullptr;

LRESULT CALLBACK RecorderProc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    if (m >= WM_USER || std::find(Watched().begin(), Watched().end(), m) != Watched().end()) {
        static std::mutex lock;
        // Guards appends from windows on different threads. Callers of Log() do not take this
        // lock, so they read once those threads are done.
        std::lock_guard<std::mutex> guard(lock);
        Log().push_back(Seen{h, m, w, l});
    }
    // Runs after the logging, so a message the hook handles is still recorded. Its result counts
    // only if it sets handled.
    if (g_hook) {
        bool handled = false;
        LRESULT r = g_hook(h, m, w, l, &handled);
        if (handled)
            return r;
    }
    // WM_USER+1 with wParam 5 answers 1 * 100 + 5 = 105.
    if (m >= WM_USER)
        return LRESULT(m - WM_USER) * 100 + LRESULT(w);
    return DefWindowProcW(h, m, w, l);
}
}  // namespace

std::vector<Seen>& Log()
{
    static std::vector<Seen> log;
    return log;
}

void Watch(std::vector<UINT> messages)
{
    Watched() = std::move(messages);
}
void SetHook(Hook hook)
{
    g_hook = hook;
}

void RegisterRecorder()
{
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecorderProc;
    wc.lpszClassName = u"Recorder";
    RegisterClassW(&wc);
}

HWND CreateRecorder(const char16_t* title, HWND parent)
{
    RegisterRecorder();
    return CreateWindowExW(0, u"Recorder", title, parent ? WS_CHILD : 0, 0, 0, 100, 100, parent, nullptr, nullptr,
                           nullptr);
}

bool PumpUntil(bool (*done)(), int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    MSG m;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        // The wait ends after 100 ms at most, so done() and the deadline are looked at again even
        // when no message comes.
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_TIMEOUT)
            continue;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    return true;
}

Fifo::Fifo(const std::string& path) : path_(path)
{
    mkfifo(path.c_str(), 0600);
    // Opened read-write so that it never reports end-of-file between writers.
    fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
}

Fifo::~Fifo()
{
    if (fd_ >= 0)
        close(fd_);
    unlink(path_.c_str());
}

std::string Fifo::ReadLine(int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // One read may bring several lines: after "a\nb\n" the next call returns "b" from the
        // buffer without polling.
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
        if (left <= 0)
            return {};
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        char buf[256];
        ssize_t n = read(fd_, buf, sizeof(buf));
        if (n > 0)
            buffer_.append(buf, size_t(n));
    }
}

void WriteLine(const std::string& path, const std::string& line)
{
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // Line and newline go out in one write, so short lines from several writers do not mix.
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());
    close(fd);
}

}  // namespace user_test
