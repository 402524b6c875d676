// One process of a program per device: the first start creates the named
// mutex, a later start hands its command line to the first one's window.
#pragma once

#include <windows.h>

#include <string>

class PrevInstChecker {
public:
    // Creates the mutex named after the window class (not owned, never
    // waited on) and records whether it existed already.
    explicit PrevInstChecker(const char16_t* className);
    ~PrevInstChecker();
    PrevInstChecker(const PrevInstChecker&) = delete;
    PrevInstChecker& operator=(const PrevInstChecker&) = delete;

    bool Existed() const { return existed_; }
    // Null when this is the first process; otherwise the first process's
    // main window, waiting until it exists (it may still be starting).
    HWND WaitForWindow() const;
    // True when another process runs: commandLine was written to the setting
    // valueName and message was posted to its window; the caller then ends.
    bool ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                  UINT message) const;

private:
    HANDLE mutex_ = nullptr;
    const char16_t* className_;
    bool existed_ = false;
};
