// The install prompt: while an install runs, the main window shows a text,
// a progress bar above it and two soft keys instead of the lists. The
// installer thread puts texts into it, asks questions and waits for the
// answer, or polls for a cancel while it downloads; it reaches the prompt
// only through sent and posted messages, the answer event and the answer
// mutex. The windows belong to the UI thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

enum AmsInstallMessage : UINT {
    AMS_INSTALL_SET_TEXT = 1034,    // sent: show the current text
    AMS_INSTALL_SET_KEYS = 1035,    // sent: wParam the question flags
    AMS_INSTALL_POLL = 1036,        // posted: wParam the asking thread's id
    AMS_INSTALL_POLL_REPLY = 1037,  // thread message: wParam the answer
};

// Question flags: which soft keys a question offers.
enum AmsInstallFlags : DWORD {
    AMS_INSTALL_YES = 0x01,     // left key, answer IDYES
    AMS_INSTALL_OK = 0x10,      // left key, answer IDOK
    AMS_INSTALL_NO = 0x08,      // right key, answer IDNO
    AMS_INSTALL_CANCEL = 0x80,  // right key, answer IDCANCEL
};

// String ids of the soft-key labels and the bar's menu resource.
enum AmsInstallResource : UINT {
    AMS_INSTALL_SOFTKEY_BAR = 2500,
    AMS_STR_OK = 2502,
    AMS_STR_CANCEL = 2503,
    AMS_STR_YES = 2504,
    AMS_STR_NO = 2505,
};

struct AmsInstallPrompt {
    bool created = false;
    HWND owner = nullptr;
    std::atomic<DWORD> flags{0};
    // 0 while no answer is stored. Written by the UI thread, taken by the
    // installer thread.
    std::atomic<DWORD> answer{0};
    HWND container = nullptr;
    HWND progress = nullptr;
    HWND textView = nullptr;
    HWND softKeyBar = nullptr;
    int band = 0;  // height of the progress bar's band
    std::u16string text;
    HANDLE answerEvent = nullptr;
    HANDLE answerMutex = nullptr;
};

// The one prompt of the process.
AmsInstallPrompt& AmsInstall_Prompt();

void AmsInstall_Init(HWND owner);
void AmsInstall_Fini();
// Any thread: stores the text and has the UI thread show it; non-zero
// flags set the soft keys as well.
void AmsInstall_SetText(const WCHAR* text, DWORD flags);
void AmsInstall_SetTextW(const std::u16string& text, DWORD flags);
// Any thread: takes the soft keys away (flags 0 above leave them), for a
// step that can no longer be answered.
void AmsInstall_RemoveKeys();
// Installer thread: the answer to the question shown, taken from the
// store (an answer given before the call counts).
DWORD AmsInstall_WaitAnswer();
// Tests: called on the installer thread once a wait for an answer has
// taken the answer mutex, before it waits on the event. None by default.
typedef void (*AmsInstallWaitHook)();
void AmsInstall_SetWaitHook(AmsInstallWaitHook hook);
// Installer thread: the stored answer, cleared, or 0. A stored answer is
// handed over by the UI thread (the thread needs a message queue; the reply
// is its next message); with none stored the poll returns 0 at once.
DWORD AmsInstall_PollAnswer();
// UI thread: answers a question that waits with its flags' default.
void AmsInstall_AnswerDefault();
// The answer a question with these flags gets when the user is not asked.
DWORD AmsInstall_DefaultAnswer(DWORD flags);
// True while the installer thread waits for an answer.
bool AmsInstall_QuestionWaits();

void AmsInstall_SetProgress(int percent);
void AmsInstall_SetProgressRatio(int done, int total);
void AmsInstall_ShowProgress(bool show);
void AmsInstall_Layout();
void AmsInstall_Focus();
void AmsInstall_SetSoftKeys(DWORD flags);
void AmsInstall_OnOk();
void AmsInstall_OnCancel();

// The main window's handler while an install runs: true when the prompt
// claimed the message, with its result.
bool AmsInstall_WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
