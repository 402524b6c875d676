// One process of a program per device: the first start creates and owns the
// named mutex, a later start hands its command line to the first one's window.
#pragma once

#include <windows.h>

#include <string>

class PrevInstChecker {
public:
    // How long a later start waits for the first one's window, and then for
    // that window to take its command line: the first may still be starting,
    // but a first process that never shows one (or never takes it) must not
    // keep the later start (and every start after it) alive for ever.
    static constexpr DWORD kDefaultWindowWaitMs = 60000;

    // Creates the mutex named after the window class, owned by the calling
    // thread when it is new, and records whether it existed already. The
    // ownership lets a later start tell a first process that ended (the mutex
    // is then abandoned) from one still running.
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
    // True when another process runs and the caller must end: that process
    // took commandLine (written to the setting valueName, announced by
    // message to its window), or it showed no window or took nothing within
    // the bound, or the setting could not be written (traced). False when this process is the first, also after a
    // first one ended without taking the command line: the caller then runs
    // it itself. Called on the thread that made the checker, which owns the
    // mutex once it takes over.
    bool ActivatePreviousInstance(const std::u16string& commandLine, const std::u16string& valueName,
                                  UINT message) const;

    // Where a later start holds for a test (utils/test_hold.h, the scope is
    // the class name): before it waits for another later start's hand-over
    // to end, and after each wait for the first process's end (also between
    // its look at the setting and its look at the window, while it waits for
    // the command line to be taken).
    static constexpr const char16_t* kTestHoldHandOverWait = u"HandOverWait";
    static constexpr const char16_t* kTestHoldFirstEndWait = u"FirstEndWait";

private:
    enum class HandOver { Taken, WindowGone, FirstEnded, NotTaken, NotWritten };
    // Writes the command line to the setting and announces it: how the
    // hand-over came out (traced when it failed).
    HandOver HandOverTo(HWND window, const std::u16string& commandLine, const std::u16string& valueName,
                        UINT message) const;
    // After the message was posted: waits until the first process takes the
    // command line (the setting no longer holds it), its window goes, or the
    // process ends.
    HandOver AwaitTaking(HWND window, const std::u16string& commandLine, const std::u16string& valueName) const;
    // Takes the mutex when its owner has ended, waiting at most ms.
    bool TakeOverWithin(DWORD ms) const;

    HANDLE mutex_ = nullptr;
    const char16_t* className_;
    DWORD windowWaitMs_;
    mutable bool existed_ = false;
};
