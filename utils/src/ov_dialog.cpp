#include "utils/ov_dialog.h"

#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/soft_key_bar.h"
#include "utils/text_wrap_box.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <winuser.h>

#include <cstdio>
#include <map>

namespace {

// Dialog objects by dialog window; the map does not own them. Entered at
// WM_INITDIALOG, removed at WM_DESTROY. User-interface thread only.
std::map<HWND, OVDialog*>& Dialogs()
{
    static auto* dialogs = new std::map<HWND, OVDialog*>;
    return *dialogs;
}

// The screen orientation the box saw last (16 turned, 17 upright), read at
// every layout.
int g_orientation = 0;

// The VM window's numbers unless the program says otherwise: a notice to the
// owner when a dialog opens (its window) and closes (0), and the message that
// closes an open box.
UINT g_modalNoticeMsg = 1230;
UINT g_closeBoxMsg = 1231;

constexpr UINT kStrOk = 2502;
constexpr UINT kStrCancel = 2503;
constexpr UINT kStrYes = 2504;
constexpr UINT kStrNo = 2505;

UINT LabelIdOf(int result)
{
    switch (result) {
    case IDOK: return kStrOk;
    case IDCANCEL: return kStrCancel;
    case IDYES: return kStrYes;
    case IDNO: return kStrNo;
    default: return 0;
    }
}

void HideSipButton()
{
    if (HWND sip = FindWindowW(u"MS_SIPBUTTON", nullptr))
        ShowWindow(sip, SW_HIDE);
}

// The notices are this program's own message ids: a window of another
// program (the start-up warning's owner is whatever was in front) would take
// them for messages of its own.
void NotifyOwner(HWND owner, HWND dialog)
{
    DWORD pid = 0;
    if (owner != nullptr && GetWindowThreadProcessId(owner, &pid) != 0 && pid == GetCurrentProcessId())
        SendMessageW(owner, g_modalNoticeMsg, reinterpret_cast<WPARAM>(dialog), 0);
}

}  // namespace

int GetWorkAreaTop()
{
    POINT origin{0, 0};
    ClientToScreen(GetDesktopWindow(), &origin);
    if (origin.y != 0)
        return origin.y;
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work.top;
}

int GetDesktopMenuBarHeight()
{
    HWND bar = SHFindMenuBar(GetDesktopWindow());
    RECT r{};
    if (bar == nullptr || !GetWindowRect(bar, &r))
        return 0;
    return r.bottom - r.top;
}

void OVDialog_SetMessageIds(UINT modalNotice, UINT closeBox)
{
    g_modalNoticeMsg = modalNotice;
    g_closeBoxMsg = closeBox;
}

UINT OVDialog_GetCloseBoxMessage()
{
    return g_closeBoxMsg;
}

// ---- OVDialog ------------------------------------------------------------------------------

OVDialog::OVDialog(UINT templateId) : templateId_(templateId) {}

OVDialog::~OVDialog() = default;

INT_PTR OVDialog::DoModal(HINSTANCE instance, HWND owner)
{
    owner_ = owner;
    firstActivation_ = true;
    // The dialog manager reads the template from the resource with its
    // size, so a damaged language module cannot make it read past the end.
    const INT_PTR r = DialogBoxParamW(instance, MAKEINTRESOURCEW(templateId_), owner, DialogProc,
                                      reinterpret_cast<LPARAM>(this));
    if (r == -1)
        TraceLog_PrintfA(TRACE_ERROR, "OVDialog::DoModal", __LINE__, false, false,
                         "DialogBoxParam() failed err =%d\n", static_cast<int>(GetLastError()));
    return r;
}

void OVDialog::EndDialog(int result)
{
    ::EndDialog(hwnd_, result);
    NotifyOwner(owner_, nullptr);
}

INT_PTR CALLBACK OVDialog::DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_INITDIALOG) {
        OVDialog* dialog = reinterpret_cast<OVDialog*>(lParam);
        dialog->hwnd_ = hwnd;
        Dialogs()[hwnd] = dialog;
        const INT_PTR result = dialog->OnInitDialog();
        NotifyOwner(dialog->owner_, hwnd);
        return result;
    }
    auto it = Dialogs().find(hwnd);
    if (it == Dialogs().end())
        return FALSE;
    OVDialog* dialog = it->second;
    switch (msg) {
    case WM_DESTROY:
        dialog->OnDestroy();
        Dialogs().erase(hwnd);
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_ACTIVE && dialog->firstActivation_) {
            dialog->OnFirstActivate();
            dialog->firstActivation_ = false;
        }
        return dialog->OnMessage(msg, wParam, lParam);
    case WM_COMMAND: return dialog->OnCommand(LOWORD(wParam), HIWORD(wParam), lParam);
    default: return dialog->OnMessage(msg, wParam, lParam);
    }
}

// ---- MoltraMsgBox --------------------------------------------------------------------------

MoltraMsgBox::MoltraMsgBox() : OVDialog(kTemplate) {}

MoltraMsgBox::~MoltraMsgBox() = default;

void MoltraMsgBox::Init(HWND owner, const std::u16string& text, const std::u16string& caption, UINT type)
{
    boxOwner_ = owner;
    text_ = text;
    caption_ = caption;
    type_ = type;
    SetupButtons();
}

void MoltraMsgBox::InitWithButtonTexts(HWND owner, const std::u16string& text, const std::u16string& caption,
                                       UINT type, const std::u16string& label1, const std::u16string& label2)
{
    Init(owner, text, caption, type);
    labels_[0] = label1;
    labels_[1] = label2;
}

void MoltraMsgBox::SetupButtons()
{
    switch (type_ & 15) {
    case MB_OKCANCEL:
        result1_ = IDOK;
        result2_ = IDCANCEL;
        resultBack_ = IDCANCEL;
        break;
    case MB_YESNO:
        result1_ = IDYES;
        result2_ = IDNO;
        resultBack_ = IDNO;
        break;
    default:  // MB_OK, and any kind the program does not use
        result1_ = IDOK;
        result2_ = 0;
        resultBack_ = IDOK;
        break;
    }
    const int results[2] = {result1_, result2_};
    for (int i = 0; i < 2; ++i) {
        const UINT id = LabelIdOf(results[i]);
        labels_[i] = id != 0 ? LocaleMgr_LoadStr(id) : u"";
    }
}

INT_PTR MoltraMsgBox::OnInitDialog()
{
    SHINITDLGINFO init{};
    init.dwMask = SHIDIM_FLAGS;
    init.hDlg = hwnd_;
    init.dwFlags = SHIDIF_FULLSCREENNOMENUBAR;
    SHInitDialog(&init);
    SetWindowTextW(hwnd_, caption_.c_str());
    SoftKeyBar_Create(&softKeyBar_, kSoftKeyMenu, GetModuleHandleW(nullptr), hwnd_);
    AddAnswerButtons();
    return TRUE;
}

void MoltraMsgBox::AddAnswerButtons()
{
    // The box carries its choices as the system's boxes do, as buttons with
    // the ids of their answers: the soft keys show them, and what answers a
    // box by its buttons (the device's control API) finds them. Hidden, they
    // take no room, focus or pen.
    const int results[2] = {result1_, result2_};
    for (int i = 0; i < 2; ++i) {
        if (results[i] != 0 && GetDlgItem(hwnd_, results[i]) == nullptr)
            CreateWindowExW(0, u"BUTTON", labels_[i].c_str(), WS_CHILD | BS_PUSHBUTTON, 0, 0, 0, 0, hwnd_,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(results[i])), GetModuleHandleW(nullptr),
                            nullptr);
    }
}

void MoltraMsgBox::OnDestroy()
{
    // The bar is owned by the dialog but is not its child: it goes with it.
    if (softKeyBar_ != nullptr)
        DestroyWindow(softKeyBar_);
    softKeyBar_ = nullptr;
    textView_ = nullptr;
}

void MoltraMsgBox::OnFirstActivate()
{
    Layout();
}

void MoltraMsgBox::Layout()
{
    g_orientation = GetScreenRotationMode();  // the orientation this layout is for
    const int top = GetWorkAreaTop();
    SetWindowPos(hwnd_, nullptr, 0, top, GetSystemMetrics(SM_CXSCREEN),
                 GetSystemMetrics(SM_CYSCREEN) - top - GetDesktopMenuBarHeight(), 0);
    HideSipButton();
    SoftKeyBar_SetButtonText(&softKeyBar_, kSoftKey1, labels_[0].c_str());
    SoftKeyBar_SetButtonText(&softKeyBar_, kSoftKey2, labels_[1].c_str());
    for (UINT vk : {VK_F1, VK_F2, VK_ESCAPE})
        SendMessageW(softKeyBar_, SHCMBM_OVERRIDEKEY, vk,
                     MAKELPARAM(SHMBOF_NODEFAULT | SHMBOF_NOTIFY, SHMBOF_NODEFAULT | SHMBOF_NOTIFY));
    ShowWindow(hwnd_, static_cast<int>(WS_VISIBLE));
    UpdateWindow(hwnd_);
    RECT client{};
    GetClientRect(hwnd_, &client);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    TextWrapBox::RegisterWindowClass(instance);
    textView_ = CreateWindowExW(0, u"DOIView", nullptr, WS_CHILD | WS_VISIBLE | WS_VSCROLL, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
    if (!IsWindow(textView_)) {
        std::printf("CreateWindowEx DOIView failed\n");
        textView_ = nullptr;
    } else {
        MoveWindow(textView_, 8, 8, client.right - client.left - 16, client.bottom - client.top - 16, TRUE);
        SetWindowTextW(textView_, text_.c_str());
    }
    SetWindowTextW(hwnd_, caption_.c_str());
    if (textView_ != nullptr)
        SetFocus(textView_);
}

INT_PTR MoltraMsgBox::OnCommand(UINT id, UINT notifyCode, LPARAM lParam)
{
    // One of the box's answer buttons.
    HWND button = reinterpret_cast<HWND>(lParam);
    if (notifyCode == BN_CLICKED && button != nullptr && button == GetDlgItem(hwnd_, static_cast<int>(id)))
        EndDialog(static_cast<int>(id));
    else if (id == kSoftKey1 && SoftKeyBar_IsKeyEnabled(&softKeyBar_, kSoftKey1))
        EndDialog(result1_);
    else if (id == kSoftKey2 && SoftKeyBar_IsKeyEnabled(&softKeyBar_, kSoftKey2))
        EndDialog(result2_);
    return 0;
}

void MoltraMsgBox::MarkKeyDown(UINT vk)
{
    if (vk < keysDown_.size())
        keysDown_.set(vk);
}

void MoltraMsgBox::OnKeyRelease(UINT vk, LPARAM lParam)
{
    if (LOWORD(lParam) != 0)
        return;
    // A key that went down before the box was up cannot choose.
    if (vk >= keysDown_.size() || !keysDown_.test(vk))
        return;
    keysDown_.reset(vk);
    if (vk == VK_ESCAPE)
        EndDialog(resultBack_);
    else if (vk == VK_F1 && SoftKeyBar_IsKeyEnabled(&softKeyBar_, kSoftKey1))
        EndDialog(result1_);
    else if (vk == VK_F2 && SoftKeyBar_IsKeyEnabled(&softKeyBar_, kSoftKey2))
        EndDialog(result2_);
}

INT_PTR MoltraMsgBox::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_KEYDOWN: MarkKeyDown(static_cast<UINT>(wParam)); break;
    case WM_HOTKEY: {
        const UINT vk = HIWORD(lParam);
        if (LOWORD(lParam) == MOD_KEYUP)
            OnKeyRelease(vk, 0);
        else
            MarkKeyDown(vk);
        break;
    }
    case WM_KEYUP: OnKeyRelease(static_cast<UINT>(wParam), lParam); break;
    case WM_SETFOCUS: HideSipButton(); break;
    case WM_SETTINGCHANGE: {
        const int orientation = GetScreenRotationMode();
        if (orientation == g_orientation)
            break;
        g_orientation = orientation;
        if (textView_ != nullptr)
            DestroyWindow(textView_);
        textView_ = nullptr;
        InvalidateRect(hwnd_, nullptr, TRUE);
        Layout();
        break;
    }
    default:
        if (msg == g_closeBoxMsg)
            EndDialog(0);
        break;
    }
    return 0;
}

// ---- MoltraMessageBox ----------------------------------------------------------------------

int MoltraMessageBox(HWND owner, const WCHAR* text, const WCHAR* caption, UINT type)
{
    static MoltraMsgBox* box = new MoltraMsgBox;  // the program's box, kept for the process
    // A box asked for while the program's box is up (a message handled in its
    // modal loop) gets an object of its own, so the first keeps its choices.
    MoltraMsgBox nested;
    MoltraMsgBox* use = box->InUse() ? &nested : box;
    use->Init(owner, text != nullptr ? text : u"", caption != nullptr ? caption : u"", type);
    use->SetInUse(true);
    const INT_PTR r = use->DoModal(GetModuleHandleW(nullptr), owner);
    use->SetInUse(false);
    return static_cast<int>(r);
}
