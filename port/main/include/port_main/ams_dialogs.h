// The manager's four dialogs over the suite list: a suite's information and
// its permission groups, the runtime's information and its settings. All
// four are full screen, build their rows once when first shown and scroll
// when their rows are taller than the screen.
#pragma once

#include "ovms.h"
#include "utils/ov_dialog.h"

#include <windows.h>
#include <connmgr.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Dialog templates and soft-key bars of the language module.
enum AmsDialogResource : UINT {
    AMS_DLG_JAVA_INFO = 303,
    AMS_DLG_SETTINGS = 304,
    AMS_DLG_PERMISSIONS = 305,
    AMS_DLG_SUITE_INFO = 306,
    AMS_BAR_JAVA_DIALOGS = 206,
    AMS_BAR_SUITE_INFO = 209,
    AMS_BAR_PERMISSIONS = 2500,
};

// Items of the runtime information (303) and settings (304) templates.
enum AmsDialogItem : int {
    AMS_ITEM_LIGHT_ALWAYS = 441,
    AMS_ITEM_NETWORK_LABEL = 442,
    AMS_ITEM_DESTINATION = 443,
    AMS_ITEM_SETTINGS_NOTE = 445,
    AMS_ITEM_SETTINGS_INTRO = 446,
    AMS_ITEM_DISPLAY_LABEL = 447,
    AMS_ITEM_USED_MEMORY = 451,
    AMS_ITEM_FREE_MEMORY = 452,
    AMS_ITEM_USED_STORAGE = 453,
    AMS_ITEM_FREE_STORAGE = 454,
    AMS_ITEM_VERSION = 455,
    AMS_ITEM_PRODUCT = 456,
};

enum AmsDialogString : UINT {
    AMS_STR_PRODUCT = 1007,
    AMS_STR_NOT_GIVEN = 1713,
    AMS_STR_PERM_BLANKET_GRANTED = 1300,
    // The mode the domain allows outright. Its label has an id of its own:
    // 1302 is the installer's update question.
    AMS_STR_PERM_ALLOWED = 1312,
    AMS_STR_PERM_BLANKET = 2560,
    AMS_STR_PERM_SESSION = 2561,
    AMS_STR_PERM_ONESHOT = 2562,
    AMS_STR_PERM_NEVER = 2563,
    AMS_STR_PERM_GROUP_BASE = 2000,
};

// Sizes as the suite information shows them: "744", "1.0K", "2.5M", "1.2G"
// (decimal units, one decimal).
std::u16string FormatStorageSize(uint64_t bytes);
// Sizes as the runtime information shows them: "1 byte", "12 bytes",
// "1.500 KBytes" (binary units, three decimals).
std::u16string FormatByteSize(uint64_t bytes);
// The storage a suite occupies: 256 and the sizes of its files.
uint64_t SuiteStorageUsed(const OVMS_SuiteInfo& suite);
// "v3.3.6,<build> <word>" from "version.txt" in the runtime's folder, at
// most 29 characters; "N/A" without the file.
std::u16string JavaVersionText();

// One destination network of the connection manager: its well-known name
// ("IID_DestNetWAP"; empty for another network), description and GUID.
struct ConnMgrDest {
    std::u16string name;
    std::u16string description;
    GUID guid{};
};
using ConnMgrDestEnumerator = HRESULT(WINAPI*)(int, CONNMGR_DESTINATION_INFO*);
// The networks the connection manager reports, in its order, until one has
// no description or the enumeration fails.
std::vector<ConnMgrDest> ConnMgrDestList_Build(ConnMgrDestEnumerator enumerate = &ConnMgrEnumDestinations);
// The entry a "ConnMgr_DestNet" value names (a well-known name, or a GUID
// text for a value not starting with "IID_"), -1 for none.
int ConnMgrDestList_Find(const std::vector<ConnMgrDest>& list, const std::u16string& setting);
// The "ConnMgr_DestNet" value that names the entry.
std::u16string ConnMgrDestList_SettingFor(const ConnMgrDest& entry);

// Vertical scrolling of a dialog taller than the screen, and the steps the
// four dialogs share: full screen with the shell's Done button, fitted to
// the work area.
class CVScrollableDialogImpl : public OVDialog {
public:
    explicit CVScrollableDialogImpl(UINT templateId, int margin);

    int ScrollPos() const { return pos_; }
    // True once the rows are made and laid out (read from any thread).
    bool LaidOut() const { return laidOut_.load(); }

protected:
    void InitFullScreen(UINT softKeyBar, bool backKeyToDialog);
    void FitToWorkArea();
    // The content: the union of the child windows plus the margin.
    void MeasureContent();
    void MeasureContentTo(int bottom);
    void UpdateScrollBar();
    void OnVScroll(int code, int thumb);
    void ScrollTo(int pos);
    // Brings the child, with the label just before it, into view.
    void ScrollIntoView(HWND child);
    // A value field, a spinner or a check box that took the focus
    // (EN_SETFOCUS, LBN_SETFOCUS, BN_SETFOCUS) comes into view; false for
    // any other notification.
    bool OnFocusNotify(UINT notifyCode, LPARAM lParam);
    // Scrolling, a new size (Relayout once the rows are laid out) and a
    // change of the work area; false for any other message.
    bool OnScrollMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    virtual void Relayout() = 0;
    HFONT DialogFont();
    void DestroySoftKeyBar();

    HWND softKeyBar_ = nullptr;
    HFONT font_ = nullptr;

private:
    // Brings the focused control, when it is one of the dialog's, into view.
    void ShowFocus();
    RECT ChildRect(HWND child) const;
    static bool ClassIs(HWND window, const char16_t* className);

    int margin_;
    int pos_ = 0;
    RECT content_{};
    bool scrollContents_ = true;
    std::atomic<bool> laidOut_{false};
};

class cAppInfoDialog : public CVScrollableDialogImpl {
public:
    cAppInfoDialog(HWND listWindow, const OVMS_SuiteInfo& suite);
    ~cAppInfoDialog() override;

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnInitDialog() override;
    void OnDestroy() override;
    void OnFirstActivate() override;
    INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) override;

    // Label and value of each row, in order.
    static std::vector<std::pair<UINT, std::u16string>> Rows(const OVMS_SuiteInfo& suite);

private:
    void Layout();
    void Relayout() override { Layout(); }

    HWND listWindow_;
    OVMS_SuiteInfo suite_;
    std::vector<std::pair<HWND, HWND>> rows_;
};

class cAppPermConfigDlg : public CVScrollableDialogImpl {
public:
    cAppPermConfigDlg(HWND listWindow, const OVMS_SuiteInfo& suite);
    ~cAppPermConfigDlg() override;

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnInitDialog() override;
    void OnDestroy() override;
    void OnFirstActivate() override;
    INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) override;

    void OnInitialUpdate();
    void OnOKCommand();

private:
    struct Row {
        int group;
        HWND label;
        HWND spinner;
        HWND upDown;
        int remembered;
    };
    void Layout();
    void Relayout() override { Layout(); }

    HWND listWindow_;
    OVMS_SuiteInfo suite_;
    std::vector<Row> rows_;
};

class cJavaInfoDialog : public CVScrollableDialogImpl {
public:
    explicit cJavaInfoDialog(HWND listWindow);

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnInitDialog() override;
    void OnDestroy() override;
    void OnFirstActivate() override;
    INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) override;

private:
    void Fill();
    void Relayout() override { OnFirstActivate(); }

    HWND listWindow_;
};

class cJavaSettingsDialog : public CVScrollableDialogImpl {
public:
    explicit cJavaSettingsDialog(HWND listWindow);

    INT_PTR OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    INT_PTR OnInitDialog() override;
    void OnDestroy() override;
    void OnFirstActivate() override;
    INT_PTR OnCommand(UINT id, UINT notifyCode, LPARAM lParam) override;

    void OnInitialUpdate();
    void SetupConnMgrUI();
    void OnOK();

private:
    void Layout();
    void Relayout() override;

    HWND listWindow_;
    std::vector<ConnMgrDest> destinations_;
    HWND upDown_ = nullptr;
    SIZE laidOutSize_{};
};

// Runs the dialog of a list command (permissions, properties, runtime
// information, settings) modally over the active window; the dialog's
// result, -1 when it could not be made.
INT_PTR AmsDialogs_Run(UINT command, HWND listWindow, const OVMS_SuiteInfo* suite);
// A screen rectangle in the client coordinates of window.
void AmsDialogs_ToClient(HWND window, RECT* r);
// The release of the back key, as the soft-key bar hands it on.
bool AmsDialogs_IsBackKeyUp(UINT msg, LPARAM lParam);
