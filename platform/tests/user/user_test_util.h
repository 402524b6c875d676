// Small helpers shared by the window-manager tests: a recording window class
#include "wait_until.h"
// and a FIFO that child processes use to report readiness (blocking reads
// with a bound, no sleeps).
#pragma once

#include <windows.h>
#include <winuser.h>

#include <string>
#include <vector>

namespace user_test {

struct Seen {
    HWND hwnd;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Seen&) const = default;
};

// Messages the recording procedure saw, in order (only those >= WM_USER
// and the ones listed in Watch()).
std::vector<Seen>& Log();
void Watch(std::vector<UINT> messages);
// Registers "Recorder" (once per device) whose procedure logs and answers
// WM_USER+n sends with the value Answer() gives.
void RegisterRecorder();
HWND CreateRecorder(const char16_t* title, HWND parent = nullptr);
using Hook = LRESULT (*)(HWND, UINT, WPARAM, LPARAM, bool* handled);
void SetHook(Hook hook);

// Pumps messages until the predicate holds (bounded by the virtual-free
// real clock; fails the test after timeoutMs).
bool PumpUntil(bool (*done)(), int timeoutMs = 10000);

class Fifo {
public:
    explicit Fifo(const std::string& path);
    ~Fifo();
    const std::string& Path() const { return path_; }
    // Reads one line; empty on time-out.
    std::string ReadLine(int timeoutMs = test_support::kWaitBoundMs);

private:
    std::string path_;
    int fd_ = -1;
    std::string buffer_;
};
void WriteLine(const std::string& path, const std::string& line);

}  // namespace user_test
