// The VM program's own dialogs: OVDialog binds a dialog object to its dialog
// window and turns the dialog messages into calls of its operations;
// MoltraMessageBox is the full-screen message box built on it (caption,
// wrapped scrolling text, choices on the two soft keys and Back).
#pragma once

#include <windows.h>

#include <bitset>
#include <string>

// The program's own message ids for its dialogs: the notice sent to the owner
// when a dialog opens (wParam its window) and closes (0), and the message that
// closes an open box. The VM program's (1230, 1231) until a program sets its
// own, before its first dialog.
void OVDialog_SetMessageIds(UINT modalNotice, UINT closeBox);
UINT OVDialog_GetCloseBoxMessage();

class OVDialog {
public:
    explicit OVDialog(UINT templateId);
    virtual ~OVDialog();
    OVDialog(const OVDialog&) = delete;
    OVDialog& operator=(const OVDialog&) = delete;

    virtual INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    virtual INT_PTR OnInitDialog() = 0;
    virtual void OnDestroy() = 0;
    virtual void OnFirstActivate() = 0;
    virtual INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) = 0;

    // The value given to EndDialog, or -1 when the dialog cannot be made.
    INT_PTR DoModal(HINSTANCE instance, HWND owner);
    // Ends the dialog and tells the owner that no modal dialog is up.
    void EndDialog(int result);
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

protected:
    HWND hwnd_ = nullptr;
    HWND owner_ = nullptr;
    UINT templateId_;
    bool firstActivation_ = true;
};

class MoltraMsgBox : public OVDialog {
public:
    static constexpr UINT kTemplate = 2501;
    static constexpr UINT kSoftKeyMenu = 2500;
    // Command ids of the two soft keys in the menu-bar resource.
    static constexpr int kSoftKey1 = 1;
    static constexpr int kSoftKey2 = 2;

    MoltraMsgBox();
    ~MoltraMsgBox() override;

    void Init(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type);
    // As Init, with the two soft keys labelled by the caller's texts.
    void InitWithButtonTexts(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type,
                             const std::u16string& label1, const std::u16string& label2);
    void SetupButtons();

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnInitDialog() override;
    void OnDestroy() override;
    void OnFirstActivate() override;
    INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) override;

    bool InUse() const { return inUse_; }
    void SetInUse(bool inUse) { inUse_ = inUse; }

private:
    void AddAnswerButtons();
    void Layout();
    void MarkKeyDown(UINT vk);
    void OnKeyRelease(UINT vk, LPARAM lParam);

    int result1_ = 0;
    int result2_ = 0;
    std::u16string labels_[2];
    HWND softKeyBar_ = nullptr;
    std::u16string text_;
    std::u16string caption_;
    UINT type_ = 0;
    HWND boxOwner_ = nullptr;
    int resultBack_ = 0;
    std::bitset<256> keysDown_;
    HWND textView_ = nullptr;
    bool inUse_ = false;
};

// Blocks (running the dialog's modal loop on the calling user-interface
// thread) until the user has chosen: IDOK, IDCANCEL, IDYES or IDNO by type
// (0 OK, 1 OK/Cancel, 4 Yes/No; only the low four bits count), 0 when the box
// was closed by the close-box message, -1 when the dialog could not be made.
int MoltraMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type);

// The top of the usable screen, and the height of the desktop's menu bar
// (0 when there is none).
int GetWorkAreaTop();
int GetDesktopMenuBarHeight();
