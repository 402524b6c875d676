// One process of a program per device: the first start creates and owns the
// named mutex, a later start hands its command line to the first one's window.
#pragma once

#include <windows.h>

#include <string>

class PrevInstChecker {
public:
    // How long a later start waits for the first one's window: it may still
    // be starting, but a first process that never shows one must not keep
    // the later start (and every start after it) alive for ever.
    static constexpr DWORD kDefaultWindowWaitMs = 60000;

    // Creates the mutex named after the window class, owned by the calling
    // thread when it is new, and records whether it existed already. The
    // ownership lets a later start tell a first process that ended before
    // its window existed (the mutex is then abandoned) from one still starting.
    explicit PrevInstChecker(const char16_t* className, DWORD windowWaitMs = kDefaultWindowWaitMs);
    ~PrevInstChecker();
    PrevInstChecker(const PrevInstChecker&) = delete;
    PrevInstChecker& operator=(const PrevInstChecker&) = delete;

    // Whether another process held the mutex; false again once this process
    // has taken over from a first one that ended.
    bool Existed() const { return existed_; }
    // Null when this is the first process (also after taking over from a
    // first one that ended without a window) and when no window came within
    // the bound; otherwise the first process's main window.
    HWND WaitForWindow() const;
    // True when another process runs: commandLine was written to the setting
    // valueName and message was posted to its window, or no window came
    // within the bound (traced); the caller then ends.
    bool ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                  UINT message) const;

private:
    HANDLE mutex_ = nullptr;
    const char16_t* className_;
    DWORD windowWaitMs_;
    mutable bool existed_ = false;
};
