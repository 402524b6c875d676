// Shared pieces of the host tests: the VM program's language module made the
// test program's own, and an owner window that drives the VM's modal
// dialogs step by step from inside their modal loops.
#pragma once

#include "device_root.h"

#include <windows.h>

#include <functional>
#include <ostream>
#include <vector>

namespace host_test {

// Copies the VM program's language module where the device finds this
// program's resources, and loads it for the string lookups.
bool InstallVmLanguage(const test_support::DeviceRoot& root);

// A top-level window that owns the dialogs under test. When a dialog tells
// it (WM_SET_MODAL_DIALOG) that it is up, the next step runs inside the
// dialog's modal loop, after the dialog has laid itself out. A step that
// returns true has the one after it run next, once the messages queued so
// far have been handled; one that returns false waits for the next dialog.
class DialogDriver {
public:
    typedef std::function<bool(HWND dialog)> Step;

    DialogDriver();
    ~DialogDriver();
    HWND Window() const { return window_; }
    void Script(std::vector<Step> steps);
    // WM_SET_MODAL_DIALOG values received, in order.
    const std::vector<HWND>& Notices() const { return notices_; }
    bool AllStepsRan() const { return next_ == steps_.size(); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HWND dialog_ = nullptr;
    std::vector<Step> steps_;
    size_t next_ = 0;
    std::vector<HWND> notices_;
};

// A window message as a fake manager window received it.
struct Msg {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Msg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Msg& m);

// Window procedure of a fake application manager: records every message from
// WM_USER on into ManagerMessages().
LRESULT CALLBACK ManagerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
std::vector<Msg>& ManagerMessages();
// Registers the class "Moltra_AMS" with ManagerProc and creates the fake
// manager's window; null when either fails.
HWND CreateManagerWindow();

// The child of parent with the class name, or null.
HWND ChildOfClass(HWND parent, const char16_t* className);

// Runs call on a thread of its own, as the VM execution thread runs the VM's
// side, while this thread (the VM window's) handles its messages; returns
// when call has returned (or the wait bound has passed).
void OnVmThread(const std::function<void()>& call);

}  // namespace host_test
