// The text-editor peer: a real EDIT control laid over the text box being
// edited. It is created and destroyed on the window thread at the VM
// thread's request, filters what is typed by the MIDP input constraints and
// the maximum size, and gives its text back when the text box is deactivated.
#include "zv_text_editor.h"

#include "gdi_gfx.h"
#include "kjava_font.h"
#include "km_service.h"
#include "kve_run_services.h"
#include "mx_vm_start.h"
#include "zv_peer_protocol.h"
#include "zv_phone_book.h"

#include "utils/locale_mgr.h"
#include "utils/not_provided.h"
#include "utils/string_util.h"
#include "utils/thread_check.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <imm.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// OnCommand handles the three command ids; it also passes OK and Cancel on to the phone-book list
// while that is open.
enum : int32_t {
    kNoHandle = -1,
    kStrLeftKey = 2502,
    kStrPhoneBook = 1467,
    kCommandOk = 1,
    kCommandCancel = 2,
    kCommandPhoneBook = 111,
    kInputModeNumbers = 2,
    kInputModeUpperCase = 0x2020000,
};

constexpr DWORD kEditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_WANTRETURN | ES_AUTOVSCROLL | ES_AUTOHSCROLL;
// The build stops if a header gives one of these style bits another value.
static_assert(kEditStyle == 0x508010C0);

// What the window thread needs of the edited text box, copied at creation
// while the VM thread waits in the request.
struct Edited {
    int32_t constraints = 0;
    // Negative means unlimited; otherwise the count of UTF-16 units with a line break counted as
    // one.
    int32_t maxSize = -1;
    int32_t capitalMode = 0;
    int32_t focusPolicy = 0;
    int32_t style = 0;
    // The window thread's own copy of the state; OnTap raises it before the toolkit's state
    // follows.
    int32_t state = 0;
    char inputMode[32] = {};
};

// kNoHandle while nothing is edited. The window thread writes it and the VM thread reads it, hence
// atomic.
std::atomic<int32_t> g_component{kNoHandle};
std::atomic<HWND> g_editor{nullptr};
std::atomic<WNDPROC> g_classProc{nullptr};
// Not atomic: it is written and used on the window thread. The VM thread's ZvTextEditorCopyBack
// asks the toolkit instead.
Edited g_edited;

// Window-thread state, reset by ZvTextEditorResetState.
std::atomic<int32_t> g_focused{0};
std::atomic<HWND> g_focusWindow{nullptr};
// Set when OnKillFocus has reported a loss of focus; the next request to give up the focus then
// just clears it.
bool g_reportPending = false;
// True while the focus is with a window that belongs neither to the VM window nor to the editor's
// own helpers.
bool g_foreignFocus = false;
// True from OpenPicker until OnPhoneNumber gets the answer.
bool g_pickerPending = false;
// Set by a composition message and cleared by the next WM_CHAR.
int32_t g_composition = 0;
// Lines added (1) or removed (-1) by the last character in a growing text box. OnChar sets it,
// OnKeyUp resizes by it, and the next key press resets it.
int32_t g_lineChange = 0;
// One bit for each of the 256 virtual-key codes.
uint8_t g_keysDown[32] = {};
std::atomic<int32_t> g_activateHandler{KM_GUI_RESPONSE_NONE};

const ZvPeerToolkit* Toolkit()
{
    return ZvNativePeersToolkit();
}

LRESULT SendToVmWindow(UINT message, WPARAM wParam, LPARAM lParam)
{
    return kve_runServices().windowMessages.sendToVmWindow(message, wParam, lParam);
}

void SetSoftKey(int buttonId, int command, const WCHAR* label)
{
    kve_runServices().softKeys.softKeyBarSetKey(buttonId, command, label);
}

void LockSoftKeys(int locked)
{
    kve_runServices().softKeys.softKeyBarSetLocked(locked);
}

void OverrideBackKey(int takeOver)
{
    kve_runServices().softKeys.softKeyBarOverrideKey(VK_ESCAPE, takeOver);
}

LRESULT CallClass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = g_classProc.load();
    return proc ? CallWindowProcW(proc, window, message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

// Reads through window messages, so the VM thread can call it too; the send then waits for the
// window thread.
std::u16string WindowText(HWND window)
{
    int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    if (length <= 0)
        return {};
    // WM_GETTEXT also writes a terminator, which its result does not count: for "abc" the buffer
    // holds 4 units and the text is cut back to 3.
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    int got = static_cast<int>(
        SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return text;
}

int CountOf(const std::u16string& text, char16_t unit)
{
    int n = 0;
    for (char16_t c : text)
        n += c == unit;
    return n;
}

// The control's limit for a maximum size: no limit (0) when unlimited, and
// at most the largest limit a control takes when the carriage returns would
// carry a maximum size near the top of the range past it.
WPARAM LimitFor(int32_t maxSize, int carriageReturns)
{
    // A maximum of 10 with 2 carriage returns gives 12, since the control counts both halves of a
    // line break. The sum is made in 64 bits so that it cannot overflow before it is capped.
    constexpr int64_t kLargestLimit = 0x7FFFFFFE;
    if (maxSize < 0)
        return 0;
    return static_cast<WPARAM>(std::min<int64_t>(int64_t{maxSize} + carriageReturns, kLargestLimit));
}

// Asks the VM thread to end editing: ZvTextEditorOnTextBoxKey turns this key into the select key
// that deactivates the text box.
void PostEndKey()
{
    KmPostKeyEvent(3, ZV_EDITOR_END_KEY, 0);
}

bool KeyDown(uint8_t key)
{
    // The upper five bits choose the byte and the lower three the bit: VK_UP, 0x26, is bit 6 of
    // byte 4.
    return (g_keysDown[key >> 3] >> (key & 7)) & 1;
}

void SetKeyDown(uint8_t key, bool down)
{
    if (down)
        g_keysDown[key >> 3] |= static_cast<uint8_t>(1u << (key & 7));
    else
        g_keysDown[key >> 3] &= static_cast<uint8_t>(~(1u << (key & 7)));
}

// The narrow form of a text for the number checks: units beyond ASCII
// cannot be part of a number.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    // The question mark makes the number check fail, as it is left over after the digits.
    return out;
}

// Lists which characters may occur, not where: that "1-2" is no number is for ReadsAsNumber to
// find. An unlisted constraint gets an empty set and so accepts no character.
const char* CharacterSet(int32_t constraints)
{
    switch (constraints) {
    case 2: return "0123456789-";
    case 3: return "0123456789+#*";
    case 5: return "0123456789+-.";
    default: return "";
    }
}

bool AcceptsAll(int32_t constraints)
{
    return constraints == 0 || constraints == 1 || constraints == 4;
}

bool InSet(int32_t constraints, char16_t c)
{
    // Zero is excluded because strchr would find the set's terminator. The ASCII check comes
    // before the cast, which would otherwise turn U+0130 into 0x30, the digit 0.
    return c != 0 && c < 0x80 && std::strchr(CharacterSet(constraints), static_cast<char>(c)) != nullptr;
}

// Answers ZV_EDITOR_TAKE_FOCUS: 1 takes the focus, any other value gives it back to the VM window.
void OnTakeFocus(HWND editor, WPARAM wParam)
{
    if (wParam == 1) {
        g_focused.store(1);
        g_focusWindow.store(editor);
        // The VM window is told before SetFocus, because SetFocus runs OnSetFocus before it
        // returns.
        SendToVmWindow(MAIN_EVENT_TEXT_INPUT, 1, reinterpret_cast<LPARAM>(editor));
        SetFocus(editor);
        return;
    }
    // Another window has the focus; moving it to the VM window would take it away from there.
    if (g_foreignFocus)
        return;
    // After a reported loss the focus has already left, so this one request is used up without
    // moving it.
    if (!g_reportPending)
        SetFocus(kve_vmWindow());
    else
        g_reportPending = false;
}

void OnSetFocus(HWND editor)
{
    // The focus is passed on to the VM window. That sends WM_KILLFOCUS to the editor, where
    // OnKillFocus clears the flag, so the next focus is handled normally.
    if (g_foreignFocus) {
        SetFocus(kve_vmWindow());
        return;
    }
    // OnKillFocus undoes the lock, the Back key override and GxInput_Open; a new step here needs
    // its counterpart there.
    LockSoftKeys(1);
    // The right key is emptied first; a phone-number field then puts the phone book on it.
    SetSoftKey(402, 402, u"");
    SetSoftKey(401, kCommandOk, LocaleMgr_LoadStr(kStrLeftKey));
    OverrideBackKey(1);
    GxInput_Open();
    // The number constraints choose the input mode first, so a MIDlet's wish for upper case counts
    // in the other fields alone.
    const int32_t constraints = g_edited.constraints;
    if (constraints == ZV_CONSTRAINT_PHONENUMBER) {
        SetSoftKey(402, kCommandPhoneBook, LocaleMgr_LoadStr(kStrPhoneBook));
        SendMessageW(editor, EM_SETINPUTMODE, 0, kInputModeNumbers);
    } else if (constraints == ZV_CONSTRAINT_NUMERIC || constraints == ZV_CONSTRAINT_DECIMAL) {
        SendMessageW(editor, EM_SETINPUTMODE, 0, kInputModeNumbers);
    } else if (std::strcmp(g_edited.inputMode, "MIDP_UPPERCASE_LATIN") == 0) {
        SendMessageW(editor, EM_SETINPUTMODE, 0, kInputModeUpperCase);
    }
}

void OnKillFocus(HWND editor, HWND next)
{
    LockSoftKeys(0);
    // This loss ends a stretch of foreign focus; it was reported when it began and is not reported
    // again.
    if (g_foreignFocus) {
        g_foreignFocus = false;
        return;
    }
    GxInput_Close();
    OverrideBackKey(0);
    HWND vmWindow = kve_vmWindow();
    // Focus going to the VM window is the ordinary end of editing and needs no report.
    if (next == vmWindow)
        return;
    // The new owner counts as foreign until the checks below show it to be the picker, a child of
    // the VM window or the symbol menu.
    g_foreignFocus = true;
    WCHAR className[32] = {};
    // The next window is null when the focus goes to another program; the class name then stays
    // empty and matches nothing.
    if (next != nullptr)
        GetClassNameW(next, className, 32);
    if (g_pickerPending || (next != nullptr && IsChild(vmWindow, next)) ||
        std::u16string(className) == u"MS_SymMenu")
        g_foreignFocus = false;
    if (g_foreignFocus) {
        // Set before the send, so that a request to give up the focus that arrives during it
        // already finds the flag.
        g_reportPending = true;
        SendToVmWindow(MAIN_EVENT_TEXT_INPUT, 2, reinterpret_cast<LPARAM>(editor));
    }
}

// The state change of a tap belongs to the VM thread: it runs there as the
// response to a GUI event.
void ActivateOnVmThread(const int32_t* record)
{
    const ZvPeerToolkit* tk = Toolkit();
    // Editing may have ended or moved to another text box between the tap and this response; a
    // stale record is dropped.
    if (record == nullptr || tk == nullptr || record[1] == kNoHandle || record[1] != g_component.load())
        return;
    // The state is only ever raised here, so a late response cannot lower it.
    if (tk->getState(record[1]) < ZV_PEER_STATE_ACTIVE)
        tk->setStateQuiet(record[1], ZV_PEER_STATE_ACTIVE);
}

void OnTap(HWND editor)
{
    // A tap while the editor counts as focused first gives the focus to the VM window and posts
    // the end key; the steps below then run as for a first tap.
    if (g_focused.load() == 1) {
        SetFocus(kve_vmWindow());
        PostEndKey();
        g_focused.store(0);
    }
    if (g_edited.state < ZV_PEER_STATE_ACTIVE) {
        // Raised here at once, so that another tap before the VM thread responds posts no second
        // event.
        g_edited.state = ZV_PEER_STATE_ACTIVE;
        KmPostGuiEvent(g_component.load(), ZV_PEER_TYPE_TEXT_BOX, ZV_PEER_NOTIFY_INVOKE_LATER, 0, 0, 0, 0, 0,
                       g_activateHandler.load());
    }
    g_focused.store(1);
    g_focusWindow.store(editor);
    SendToVmWindow(MAIN_EVENT_TEXT_INPUT, 1, reinterpret_cast<LPARAM>(editor));
    SetFocus(editor);
}

void OpenPicker(HWND editor)
{
    // Set before the picker opens, since OnKillFocus reads it to tell the picker from a foreign
    // window.
    g_pickerPending = true;
    PhoneBook_Open(editor);
}

LRESULT OnCommand(HWND editor, int command)
{
    switch (command) {
    case kCommandOk:
        // While the picker is open, OK and Cancel belong to its list. Otherwise OK ends editing
        // and Cancel does nothing.
        if (!g_pickerPending)
            PostEndKey();
        else
            SendMessageW(PhoneBook_GetListWindow(), WM_COMMAND, kCommandOk, 0);
        break;
    case kCommandCancel:
        if (g_pickerPending)
            SendMessageW(PhoneBook_GetListWindow(), WM_COMMAND, kCommandCancel, 0);
        break;
    case kCommandPhoneBook:
        if (g_edited.constraints == ZV_CONSTRAINT_PHONENUMBER)
            OpenPicker(editor);
        break;
    default: break;
    }
    return 0;
}

int CommandOfKey(UINT key)
{
    return kve_runServices().softKeys.softKeyBarCommandByKey(key);
}

// Handles keys on release. Sets answered when the control's class must not see the key; the paths
// that end in CallClass leave it alone.
LRESULT OnKeyUp(HWND editor, WPARAM wParam, LPARAM lParam, bool* answered)
{
    const uint8_t key = static_cast<uint8_t>(wParam & 0xFF);
    // A release counts for the soft, Back and end keys only if the press came here too, so the key
    // whose press led to the editor does not act on it.
    const bool pressedHere = KeyDown(key);
    SetKeyDown(key, false);
    // Under this focus policy the up and down keys leave the text box: editing ends and the
    // release is passed to the VM window, so that it can move on from there.
    if (g_edited.focusPolicy == 1 && (key == VK_UP || key == VK_DOWN)) {
        HWND vmWindow = kve_vmWindow();
        SetFocus(vmWindow);
        PostEndKey();
        SendMessageW(vmWindow, WM_KEYUP, wParam, lParam);
        *answered = true;
        return 0;
    }
    if (g_lineChange != 0) {
        const int lines = 1 + CountOf(WindowText(editor), u'\n');
        RECT r{};
        GetWindowRect(editor, &r);
        const int height = r.bottom - r.top;
        if (lines - g_lineChange != 0) {
            const int perLine = height / (lines - g_lineChange);
            if (perLine != 0)
                SetWindowPos(editor, nullptr, 0, 0, r.right - r.left, height + g_lineChange * perLine,
                             SWP_NOMOVE | SWP_NOZORDER);
        }
        return CallClass(editor, WM_KEYUP, wParam, lParam);
    }
    if ((key == VK_F1 || key == VK_F2) && pressedHere) {
        *answered = true;
        // The soft-key bar says which command the key carries at the moment.
        return OnCommand(editor, CommandOfKey(key));
    }
    if (key == VK_ESCAPE && pressedHere)
        SHSendBackToFocusWindow(WM_HOTKEY, 2, MAKELPARAM(0, VK_ESCAPE));
    else if ((key == VK_F4 || key == VK_LWIN) && pressedHere)
        SetForegroundWindow(GetDesktopWindow());
    return CallClass(editor, WM_KEYUP, wParam, lParam);
}

// Builds the text the character would lead to, checks it for length and constraint, and only then
// lets the control have the character, possibly capitalised. Returning 0 drops it.
LRESULT OnChar(HWND editor, WPARAM wParam, LPARAM lParam)
{
    const char16_t c = static_cast<char16_t>(wParam);
    const std::u16string text = WindowText(editor);
    DWORD selEnd = 0;
    SendMessageW(editor, EM_GETSEL, 0, reinterpret_cast<LPARAM>(&selEnd));
    // Keeps the index inside the text, so that the inserts and look-backs below stay in range.
    const size_t caret = selEnd > text.size() ? text.size() : selEnd;
    const LONG style = GetWindowLongW(editor, GWL_STYLE);
    const bool multiLine = (style & ES_MULTILINE) != 0;
    const int32_t constraints = g_edited.constraints;
    const bool growing = g_edited.style == ZV_EDITOR_GROWING_STYLE && multiLine && constraints == ZV_CONSTRAINT_ANY;

    std::u16string candidate = text;
    const bool password = SendMessageW(editor, EM_GETPASSWORDCHAR, 0, 0) != 0;
    // In a password field, or for a character that follows a composition, the candidate stays the
    // present text and the length check applies to that.
    if (!password && g_composition == 0) {
        if (c == u'\r') {
            candidate.insert(caret, u"\r\n");
            if (growing)
                g_lineChange = 1;
        } else if (c == 8) {
            if (caret > 0) {
                size_t remove = 1;
                // A line break is two units in the control and goes as one: a backspace at the end
                // of "ab\r\n" leaves "ab".
                if (text[caret - 1] == u'\n' && caret >= 2 && text[caret - 2] == u'\r')
                    remove = 2;
                candidate.erase(caret - remove, remove);
                if (growing && text[caret - 1] == u'\n')
                    g_lineChange = -1;
            }
        } else {
            candidate.insert(caret, 1, c);
        }
    }
    // A composition exempts just the one character after it.
    g_composition = 0;

    // Length is measured in the toolkit's form: "a\r\nb" is 4 units in the control but counts as
    // 3.
    const std::u16string normal = ZvEditTextToText(candidate);
    const int32_t maxSize = g_edited.maxSize;
    // An unlimited maximum size (-1) refuses nothing for length.
    if (maxSize >= 0 && normal.size() > static_cast<uint32_t>(maxSize))
        return 0;
    // Renewed for every character, because each line break in the candidate needs one unit more
    // than the maximum size allows for.
    SendMessageW(editor, EM_LIMITTEXT, LimitFor(maxSize, CountOf(candidate, u'\r')), 0);

    if (c == u'\r' && !multiLine) {
        // A real Enter press carries a repeat count in lParam, so it is not 0 and is dropped in a
        // single-line field.
        if (lParam != 0)
            return 0;
    } else if (c != 8 && !ZvTextEditorAccepts(constraints, normal, c)) {
        // Backspace is exempt. Otherwise the last digit of a DECIMAL field could not be deleted,
        // as it is in no character set and the empty text does not read as a number.
        return 0;
    }

    char16_t typed = c;
    bool capitalise = false;
    // Mode 1 capitalises at the start and after a space, mode 2 at the start and after a full stop
    // and a space: in "Hi. " with the caret at 4, the next letter becomes a capital.
    if (g_edited.capitalMode == 1)
        capitalise = caret == 0 || text[caret - 1] == u' ';
    else if (g_edited.capitalMode == 2)
        capitalise = caret == 0 || (caret > 2 && text[caret - 2] == u'.' && text[caret - 1] == u' ');
    // toupper knows single bytes only; other units pass unchanged.
    if (capitalise && typed < 256)
        typed = static_cast<char16_t>(std::toupper(static_cast<unsigned char>(typed)));
    return CallClass(editor, WM_CHAR, typed, lParam);
}

LRESULT OnComposition(HWND editor, WPARAM wParam, LPARAM lParam)
{
    g_composition = 1;
    const int32_t constraints = g_edited.constraints;
    if (AcceptsAll(constraints))
        return CallClass(editor, WM_IME_COMPOSITION, wParam, lParam);
    // In a restricted field the intermediate states of a composition are swallowed; its finished
    // result alone is examined.
    if ((lParam & GCS_RESULTSTR) == 0)
        return 0;
    HIMC context = ImmGetContext(editor);
    // The call without a buffer gives the size in bytes: 4 bytes make 2 units. An error gives a
    // negative number and leaves the result empty, which is refused below.
    LONG bytes = ImmGetCompositionStringW(context, GCS_RESULTSTR, nullptr, 0);
    std::u16string result;
    if (bytes > 0) {
        result.resize(static_cast<size_t>(bytes) / sizeof(WCHAR));
        ImmGetCompositionStringW(context, GCS_RESULTSTR, result.data(), static_cast<DWORD>(bytes));
    }
    ImmReleaseContext(editor, context);
    // The result is taken or refused as a whole; one unit outside the set is enough to refuse it.
    if (result.empty() || !ZvTextEditorAcceptsComposition(constraints, result))
        return 0;
    return CallClass(editor, WM_IME_COMPOSITION, wParam, lParam);
}

void OnPhoneNumber(HWND editor, WPARAM wParam)
{
    // Picker state and list are cleared whether or not a number was chosen, so OK and Cancel work
    // on the editor again.
    g_pickerPending = false;
    PhoneBook_DestroyList();
    if (LOWORD(wParam) != 1)
        return;
    std::u16string chosen;
    // Read after the list is destroyed, so the choice has to outlive its window.
    PhoneBook_GetChosenNumber(&chosen);
    if (chosen.empty())
        return;
    std::u16string number = ZvPhoneNumberDigits(chosen);
    size_t limit = static_cast<size_t>(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0));
    // The smaller of the control's limit and the maximum size counts. Replacing the text does not
    // pass through OnChar, so digits and length are settled here.
    if (g_edited.maxSize >= 0 && static_cast<size_t>(g_edited.maxSize) < limit)
        limit = static_cast<size_t>(g_edited.maxSize);
    // Keeps the front of the number: 12 digits with a limit of 10 lose the last two.
    if (number.size() > limit)
        number.resize(limit);
    SetWindowTextW(editor, number.c_str());
    SendMessageW(editor, EM_SETSEL, 0, 0);
}

LRESULT PaintWithFrame(HWND editor, UINT message, WPARAM wParam, LPARAM lParam, bool frameOffFirst)
{
    if (frameOffFirst)
        ZvPeerDrawFrame(editor, PeerFrame::Off);
    // The class does not know ZV_EDITOR_REPAINT, so it gets WM_PAINT in its place. The frame is
    // drawn afterwards, or the class would paint over it.
    LRESULT painted = CallClass(editor, message == ZV_EDITOR_REPAINT ? WM_PAINT : message, wParam, lParam);
    if (g_edited.state >= ZV_PEER_STATE_FOCUSED)
        ZvPeerDrawFrame(editor, PeerFrame::On);
    return painted;
}

void InstallTextBoxHooks(const ZvPeerToolkit* tk)
{
    // Both ends are included, so one handler hears of the whole range of text-property changes.
    // Every creation sets the hooks again.
    for (int32_t code = ZV_PEER_TEXT_CHANGED; code <= ZV_PEER_TEXT_LAST_PROPERTY; ++code)
        tk->setTextBoxHandler(code, ZvTextEditorOnTextBoxEvent);
    tk->setTextBoxHandler(ZV_PEER_EVENT_PAINT, ZvTextEditorOnTextBoxEvent);
    tk->setTextBoxActiveKeyHandler(ZvTextEditorOnTextBoxKey);
}

std::u16string ReadText(const ZvPeerToolkit* tk, int32_t component)
{
    // The first call, without a buffer, asks for the length; the second fills the text.
    int32_t length = tk->getText(component, nullptr, 0);
    // A text box that never held text is empty.
    if (length <= 0)
        return {};
    std::u16string text(static_cast<size_t>(length), u'\0');
    tk->getText(component, text.data(), length);
    return text;
}

}  // namespace

namespace {

// Whether the text reads as the number a NUMERIC or DECIMAL field holds,
// half-typed forms included; any other constraint has no number form.
bool ReadsAsNumber(int32_t constraints, const std::u16string& candidate)
{
    const std::string text = Narrow(candidate);
    char trailing = 0;
    if (constraints == ZV_CONSTRAINT_NUMERIC) {
        // The beginnings of a number, nothing or a lone minus, are allowed so that typing can
        // start.
        if (text.empty() || text == "-")
            return true;
        int value = 0;
        // The second conversion catches what follows the number: "12" converts one item and
        // passes, "1-2" converts two and fails.
        return std::sscanf(text.c_str(), "%d%c", &value, &trailing) == 1;
    }
    if (constraints == ZV_CONSTRAINT_DECIMAL) {
        // A lone point is allowed as the start of a fraction, though sscanf would not read it as a
        // number.
        if (text == ".")
            return true;
        double value = 0;
        if (std::sscanf(text.c_str(), "%lf%c", &value, &trailing) != 1)
            return false;
        // A leading zero needs a point after it: "0" and "0.5" pass, "05" does not.
        return text.size() < 2 || text[0] != '0' || text[1] == '.';
    }
    return true;
}

}  // namespace

// Checks the typed character against the set and the whole resulting text for its number form;
// both must pass.
bool ZvTextEditorAccepts(int32_t constraints, const std::u16string& candidate, char16_t c)
{
    if (AcceptsAll(constraints))
        return true;
    return InSet(constraints, c) && ReadsAsNumber(constraints, candidate);
}

bool ZvTextEditorAcceptsText(int32_t constraints, const std::u16string& text)
{
    // Empty text is accepted before the number check, which would refuse it for DECIMAL and keep a
    // cleared field from being stored.
    if (AcceptsAll(constraints) || text.empty())
        return true;
    for (char16_t c : text)
        if (!InSet(constraints, c))
            return false;
    return ReadsAsNumber(constraints, text);
}

// Checks characters alone, since a composition result is a piece of the text and need not be a
// number by itself. ZvTextEditorCopyBack judges the whole.
bool ZvTextEditorAcceptsComposition(int32_t constraints, const std::u16string& result)
{
    if (AcceptsAll(constraints))
        return true;
    for (char16_t c : result)
        if (!InSet(constraints, c))
            return false;
    return true;
}

// An EDIT control breaks lines at a carriage return and line feed: "a\nb" becomes "a\r\nb". Line
// breaks in the input are expected to be bare line feeds.
std::u16string ZvTextToEditText(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text) {
        if (c == u'\n')
            out += u'\r';
        out += c;
    }
    return out;
}

// The way back: "a\r\nb" and "a\rb" both become "a\nb", and a bare line feed stays.
std::u16string ZvEditTextToText(const std::u16string& text)
{
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Keeps the digits, and a plus only as the very first character: "+1 (555) 010" becomes
// "+1555010", but with a space in front the plus is lost.
std::u16string ZvPhoneNumberDigits(const std::u16string& number)
{
    std::u16string out;
    for (size_t i = 0; i < number.size(); ++i) {
        char16_t c = number[i];
        if ((c == u'+' && i == 0) || (c >= u'0' && c <= u'9'))
            out += c;
    }
    return out;
}

int32_t ZvTextEditorCurrentComponent()
{
    return g_component.load();
}

HWND ZvTextEditorWindow()
{
    return g_editor.load();
}

HWND ZvTextEditorGetFocusWindow()
{
    return g_focusWindow.load();
}

// Leaves the component, window and copied properties alone, so ZvTextEditorCreate can call it
// after setting them.
void ZvTextEditorResetState()
{
    g_focused.store(0);
    g_focusWindow.store(nullptr);
    g_reportPending = false;
    g_foreignFocus = false;
    g_pickerPending = false;
    g_composition = 0;
    g_lineChange = 0;
    std::memset(g_keysDown, 0, sizeof g_keysDown);
}

void ZvTextEditorOpen(int32_t component)
{
    THREAD_CHECK_VM_EXECUTION();
    // The window thread only reports a component that is not a text box:
    // the run ends here, on the thread whose frames the end unwinds.
    if (SendToVmWindow(MAIN_EVENT_GUI, static_cast<WPARAM>(component), 1) == ZV_EDITOR_NOT_A_TEXT_BOX)
        mxVm_abortOnPlatformError(1);
}

void ZvTextEditorClose(int32_t component)
{
    THREAD_CHECK_VM_EXECUTION();
    // The text exists only in the control, so it must be copied back before the window thread
    // destroys the control.
    ZvTextEditorCopyBack(g_editor.load(), component);
    SendToVmWindow(MAIN_EVENT_GUI, static_cast<WPARAM>(component), 2);
}

LRESULT ZvTextEditorCreate(int32_t component)
{
    THREAD_CHECK_WINDOW();
    const ZvPeerToolkit* tk = Toolkit();
    // Every text-box entry is checked before anything is changed, so that a toolkit without them
    // leaves no half-built editor.
    if (tk == nullptr || tk->setTextBoxHandler == nullptr || tk->setTextBoxActiveKeyHandler == nullptr ||
        tk->textBoxDefaultEvent == nullptr || tk->textBoxDefaultKey == nullptr || tk->getConstraints == nullptr ||
        tk->isPassword == nullptr || tk->isEditable == nullptr || tk->getMaxSize == nullptr ||
        tk->getCapitalMode == nullptr || tk->getInputMode == nullptr || tk->getText == nullptr ||
        tk->getTextHandle == nullptr || tk->storeText == nullptr) {
        ReportNotProvided("ZvTextEditorCreate", "the toolkit's text box");
        return 0;
    }
    if (tk->getType(component) != ZV_PEER_TYPE_TEXT_BOX)
        return ZV_EDITOR_NOT_A_TEXT_BOX;
    InstallTextBoxHooks(tk);
    // Registered with the first editor and kept for later ones.
    if (g_activateHandler.load() == KM_GUI_RESPONSE_NONE)
        g_activateHandler.store(KmRegisterGuiResponseHandler(ActivateOnVmThread));

    // Collected in a local first: g_edited changes only once the control exists, so a failed
    // creation leaves it as it was.
    Edited edited;
    edited.constraints = tk->getConstraints(component);
    edited.maxSize = tk->getMaxSize(component);
    edited.capitalMode = tk->getCapitalMode(component);
    edited.focusPolicy = tk->getFocusPolicy(component);
    edited.style = tk->getAppearanceStyle(component);
    edited.state = tk->getState(component);
    tk->getInputMode(component, edited.inputMode, static_cast<int32_t>(sizeof edited.inputMode));
    const bool password = tk->isPassword(component) != 0;
    const bool editable = tk->isEditable(component) != 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
    tk->getBounds(component, &x, &y, &width, &height);
    const auto* font = reinterpret_cast<const ZvFont*>(static_cast<uintptr_t>(tk->getFont(component)));

    std::u16string text = ReadText(tk, component);
    // A password field is a single line, so its text goes in without added carriage returns.
    if (!password)
        text = ZvTextToEditText(text);

    DWORD style = kEditStyle;
    // Only an unrestricted field without a password takes several lines.
    if (edited.constraints == ZV_CONSTRAINT_ANY && !password)
        style |= ES_MULTILINE;
    if (!editable)
        style |= ES_READONLY;
    if (password) {
        style &= ~static_cast<DWORD>(ES_MULTILINE);
        style |= ES_PASSWORD;
    }
    HWND vmWindow = kve_vmWindow();
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(vmWindow, GWL_HINSTANCE));
    HWND editor = CreateWindowExW(0, u"EDIT", u"", style, x, y, width, height, vmWindow,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(-1)), instance, nullptr);
    if (editor == nullptr)
        return 0;
    if (font != nullptr && font->gdiFont != nullptr)
        SendMessageW(editor, WM_SETFONT, reinterpret_cast<WPARAM>(font->gdiFont), 0);
    SendMessageW(editor, EM_LIMITTEXT, LimitFor(edited.maxSize, CountOf(text, u'\r')), 0);
    SetWindowTextW(editor, text.c_str());
    // Puts the caret at the end of the text with nothing selected.
    SendMessageW(editor, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
    SendMessageW(editor, EM_SCROLLCARET, 0, 0);

    tk->setPeerData(component, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(editor)));
    // The copies, handles and flags are in place before the procedure is installed, since its
    // message handlers read them.
    g_edited = edited;
    g_editor.store(editor);
    g_component.store(component);
    ZvTextEditorResetState();
    g_classProc.store(reinterpret_cast<WNDPROC>(
        SetWindowLongW(editor, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<intptr_t>(&ZvTextEditorWndProc)))));
    // Both private messages must come after the subclassing, because the EDIT class does not know
    // them. The field is painted first and then takes the focus.
    SendMessageW(editor, ZV_EDITOR_REPAINT, 1, component);
    SendMessageW(editor, ZV_EDITOR_TAKE_FOCUS, 1, 0);
    return 0;
}

void ZvTextEditorDestroy()
{
    THREAD_CHECK_WINDOW();
    HWND vmWindow = kve_vmWindow();
    // Moving the focus first lets OnKillFocus run with the VM window as the next one, so the soft
    // keys, the Back key and the input are released while the editor still exists.
    SetFocus(vmWindow);
    // The exchange makes a second call find null, so the window is not destroyed twice.
    if (HWND editor = g_editor.exchange(nullptr))
        DestroyWindow(editor);
    InvalidateRect(vmWindow, nullptr, FALSE);
    // From now on the text-box hooks pass this component's events and keys to the toolkit's
    // defaults.
    g_component.store(kNoHandle);
}

void ZvTextEditorCopyBack(HWND editor, int32_t component)
{
    THREAD_CHECK_VM_EXECUTION();
    const ZvPeerToolkit* tk = Toolkit();
    if (tk == nullptr || tk->storeText == nullptr || editor == nullptr)
        return;
    std::u16string text = ZvEditTextToText(WindowText(editor));
    const int32_t maxSize = tk->getMaxSize(component);
    // The cut is made after conversion, so a line break counts as one; a negative maximum cuts
    // nothing.
    if (maxSize >= 0)
        text.resize(StringUtil::Utf16CutLength(text.data(), text.size(), static_cast<size_t>(maxSize)));
    // Typing is filtered character by character, but a composition or a
    // replaced selection can still leave a text the constraint does not
    // allow ("1-2" in a NUMERIC box): such a text is not stored, and the box
    // keeps the one it had.
    if (ZvTextEditorAcceptsText(tk->getConstraints(component), text))
        tk->storeText(component, text.data(), static_cast<int32_t>(text.size()));
    else
        TraceLog_PrintfA(TRACE_WARN, "ZvTextEditorCopyBack", __LINE__, false, true,
                         "the text breaks the constraints %d and is not stored", tk->getConstraints(component));
    const int32_t textHandle = tk->getTextHandle(component);
    const ZvPeerEvent changed{component, ZV_PEER_TEXT_CHANGED, textHandle, 0, 0, 0};
    // Goes to the default handler directly. ZvTextEditorOnTextBoxEvent would take this for a
    // change from Java and end editing, which is already under way.
    tk->textBoxDefaultEvent(&changed);
    tk->notify(component, ZV_PEER_NOTIFY_CHOICE, textHandle);
}

int32_t ZvTextEditorOnTextBoxEvent(const ZvPeerEvent* event)
{
    THREAD_CHECK_VM_EXECUTION();
    const ZvPeerToolkit* tk = Toolkit();
    // The hooks serve every text box; those not being edited keep the default behaviour.
    if (event->component != g_component.load() || event->component == kNoHandle)
        return tk->textBoxDefaultEvent(event);
    // Painting goes on during editing and must not end it as a changed property does.
    if (event->code == ZV_PEER_EVENT_PAINT) {
        tk->textBoxDefaultEvent(event);
        return 0;
    }
    // A text property changed from Java: editing ends (the deactivation
    // copies the text back and closes the editor) before the change.
    const ZvPeerKey select{event->component, ZV_PEER_KEY_ACT, ZV_PEER_KEY_SELECT, 0};
    tk->textBoxDefaultKey(&select);
    return tk->textBoxDefaultEvent(event);
}

int32_t ZvTextEditorOnTextBoxKey(const ZvPeerKey* key)
{
    THREAD_CHECK_VM_EXECUTION();
    const ZvPeerToolkit* tk = Toolkit();
    if (key->component != g_component.load() || key->component == kNoHandle)
        return tk->textBoxDefaultKey(key);
    // The end key posted by the window thread becomes the select key, whose default handling
    // deactivates the text box.
    if (key->type == ZV_PEER_KEY_ACT && key->keyCode == ZV_EDITOR_END_KEY) {
        const ZvPeerKey select{key->component, ZV_PEER_KEY_ACT, ZV_PEER_KEY_SELECT, 0};
        return tk->textBoxDefaultKey(&select);
    }
    // Other keys are swallowed while editing: the control gets its own from the system, and the
    // text box must not act on them as well.
    return 0;
}

// Cases that break go on to the control's class; those that return keep the message from it,
// unless their handler calls the class itself.
LRESULT CALLBACK ZvTextEditorWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    THREAD_CHECK_WINDOW();
    switch (message) {
    case WM_SETFOCUS: OnSetFocus(window); break;
    case WM_KILLFOCUS: OnKillFocus(window, reinterpret_cast<HWND>(wParam)); break;
    case WM_PAINT: return PaintWithFrame(window, message, wParam, lParam, false);
    case WM_SETCURSOR: OnTap(window); break;
    case WM_KEYDOWN:
        // Reset on the press, so that a change seen on release comes from a character typed since
        // then.
        g_lineChange = 0;
        SetKeyDown(static_cast<uint8_t>(wParam & 0xFF), true);
        break;
    case WM_KEYUP: {
        bool answered = false;
        LRESULT result = OnKeyUp(window, wParam, lParam, &answered);
        (void)answered;
        return result;
    }
    case WM_CHAR: return OnChar(window, wParam, lParam);
    case WM_IME_COMPOSITION: return OnComposition(window, wParam, lParam);
    case WM_COMMAND: {
        // The message carries a soft-key button's id, which the bar translates into its present
        // command.
        OnCommand(window, kve_runServices().softKeys.softKeyBarCommandById(LOWORD(wParam)));
        break;
    }
    case WM_HOTKEY:
        // The high word of lParam is the hot key's virtual-key code.
        if (HIWORD(lParam) == VK_F2 && g_edited.constraints == ZV_CONSTRAINT_PHONENUMBER)
            OpenPicker(window);
        break;
    case ZV_EDITOR_PHONE_NUMBER: OnPhoneNumber(window, wParam); return 0;
    case ZV_EDITOR_TAKE_FOCUS: OnTakeFocus(window, wParam); return 0;
    case ZV_EDITOR_REPAINT: return PaintWithFrame(window, message, wParam, lParam, true);
    case ZV_EDITOR_RESUMED:
        // Ends the foreign-focus state, so the next WM_SETFOCUS sets the editor up instead of
        // passing the focus on.
        if (wParam == 1)
            g_foreignFocus = false;
        return 0;
    default: break;
    }
    return CallClass(window, message, wParam, lParam);
}
