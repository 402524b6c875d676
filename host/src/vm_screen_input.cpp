/*
 * Turns the window's paint, key, command, pen and volume input into calls on the VM and the
 * drawing layer. Key messages first update a bitmap of held keys, then go to KeyInput_Translate if
 * the VM state takes input; in text-input mode hot keys and commands go to the native editor
 * instead. WM_PAINT and a repaint timer share VmWnd_ShouldDraw for the decision to draw. The key
 * table starts empty and is filled by KeyTable_Register, so lookups by name find nothing before
 * that call. Pen strokes keep their progress in VmWndState between messages.
 */
#include "host/vm_screen.h"

#include "gdi_gfx.h"
#include "host/key_input.h"
#include "host/vm_services.h"
#include "host/vm_window.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <aygshell.h>
#include <mmsystem.h>
#include <windowsx.h>
#include <winuser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintPeriodMs = 50;
constexpr UINT kVkEnd = 115;
constexpr UINT kVkVolumeUp = 117;
constexpr UINT kVkVolumeDown = 118;
constexpr UINT kVkStop = 129;
constexpr UINT kVkBack = 27;
constexpr int kKeyIdSoft1 = 21;
constexpr int kKeyIdSoft2 = 22;
constexpr int kVolumeLevels = 5;
// 65535 / 5, exact, so the top level gives 0xFFFF and fits one 16-bit channel.
constexpr DWORD kVolumeStep = 13107;

UINT_PTR g_repaintTimer = 0;
// One bit for each of 256 virtual keys: the word is key >> 5 and the bit is key & 31, so key 117
// is bit 21 of word 3.
DWORD g_downKeys[8] = {};

// An entry with a null name is a gap: KeyTable_FindByName skips it, and registration passes it on
// with a null name and length 0.
const KeyTableEntry kDefaultKeys[kKeyTableSize] = {
    {48, "0", 1},     {49, "1", 1},     {50, "2", 1},      {51, "3", 1},     {52, "4", 1},     {53, "5", 1},
    {54, "6", 1},     {55, "7", 1},     {56, "8", 1},      {57, "9", 1},     {42, "*", 1},     {35, "#", 1},
    {0, nullptr, 0},  {0, nullptr, 0},  {0, nullptr, 0},   {0, nullptr, 0},  {-3, "LEFT", 4},  {-1, "UP", 2},
    {-4, "RIGHT", 5}, {-2, "DOWN", 4},  {-5, "SELECT", 6}, {-6, "SOFT1", 5}, {-7, "SOFT2", 5}, {-8, "SOFT3", 5},
    {0, nullptr, 0},  {-10, "SEND", 4}, {-9, "CLEAR", 5},
};
KeyTableEntry g_keys[kKeyTableSize];

// The null name, not the code 0, ends each list; KeyTable_Register walks up to it, so a list
// without it would be read past its end.
const KeyCorrection kListA[] = {{-7, "SOFT1"}, {-8, "SOFT2"}, {-6, "SOFT3"}, {0, nullptr}};
const KeyCorrection kListB[] = {{-8, "SOFT1"}, {-6, "SOFT2"}, {-7, "SOFT3"}, {0, nullptr}};
const KeyCorrection kListC[] = {{-2, "LEFT"},   {-1, "UP"},     {-5, "RIGHT"},  {-6, "DOWN"}, {-20, "SELECT"},
                                {-21, "SOFT1"}, {-22, "SOFT2"}, {-23, "SOFT3"}, {0, nullptr}};
const KeyCorrection kNoCorrections[] = {{0, nullptr}};

// Name and vendor must both match exactly, case included, before the list applies.
struct TitleCorrection {
    const char16_t* name;
    const char16_t* vendor;
    const KeyCorrection* list;
};
const TitleCorrection kTitles[] = {
    {u"Billiards", u"Motorola", kListA},
    {u"Skipping Stones", u"Motorola", kListA},
    {u"T.H.U.G.", u"JAMDAT Mobile Inc.", kListB},
    {u"ExtremeAirSnowboarding", u"Sumea", kListA},
    {u"6 in 1 Capone Casino", u"Superscape", kListA},
    {u"KeyCodeTest", u"Unknown", kListA},
    {u"\u96c5\u8587-\u602a\u517d\u963fD\u5854", u"\u96c5\u8587\u901a\u4fe1", kListA},
    {u"Wisepilot", u"Appello Systems AB", kListC},
};

// The length is bounded by capacity because a field filled to its last byte may have no
// terminator.
std::u16string Wide(const char* text, size_t capacity)
{
    std::u16string out;
    StringUtil::Utf8StringToWString(std::string(text, strnlen(text, capacity)), out);
    return out;
}

// In tckLoop input is taken whatever the VM state. Suspended states count as accepting here, while
// OnHotKey admits only the running one.
bool InputAccepted()
{
    const VmWndState& s = VmWnd_State();
    return s.tckLoop || s.lVmState == VM_VMSTATE_RUN || s.lVmState == VM_VMSTATE_SUSPEND ||
           s.lVmState == VM_VMSTATE_BF_SUSPEND;
}

// Reads the bit before clearing it, so a release without a recorded press gives false.
bool TakeDownBit(UINT virtualKey)
{
    const UINT k = virtualKey & 0xFF;
    const DWORD bit = 1u << (k & 31);
    const bool was = (g_downKeys[k >> 5] & bit) != 0;
    g_downKeys[k >> 5] &= ~bit;
    return was;
}

}  // namespace

// ---- Screen refresh ----

bool VmWnd_ShouldDraw()
{
    const VmWndState& s = VmWnd_State();
    // Drawing is withheld only when all three hold: the window has the focus, tckLoop is off, and
    // the state is NONE or BF_STOP.
    return !(s.hasFocus && !s.tckLoop && (s.lVmState == VM_VMSTATE_NONE || s.lVmState == VM_VMSTATE_BF_STOP));
}

void CALLBACK RepaintTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    const bool draw = VmWnd_ShouldDraw();
    HWND window = VmWnd_GetHandle();
    // Outside WM_PAINT the context comes from GetDC, which leaves the window's update region as it
    // is; each one must be released again.
    HDC dc = GetDC(window);
    GdiGfx_Flush(dc, draw ? 1 : 0);
    ReleaseDC(window, dc);
}

void VmWnd_EnableRepaintTimer(bool on)
{
    HWND window = VmWnd_GetHandle();
    // The old timer goes first in either case, so turning it on twice restarts the period. If
    // SetTimer fails, g_repaintTimer stays 0 and VmWnd_RepaintTimerRunning reports false.
    if (g_repaintTimer != 0) {
        KillTimer(window, kRepaintTimer);
        g_repaintTimer = 0;
    }
    if (!on)
        return;
    g_repaintTimer = SetTimer(window, kRepaintTimer, kRepaintPeriodMs, RepaintTimerProc);
    GdiGfx_SetFramePending(true);
}

bool VmWnd_RepaintTimerRunning()
{
    return g_repaintTimer != 0;
}

LRESULT OnPaint(UINT, WPARAM, LPARAM)
{
    HWND window = VmWnd_GetHandle();
    PAINTSTRUCT ps{};
    // BeginPaint validates the update region; without it Windows would keep sending WM_PAINT, so
    // it is called even when nothing is to be drawn.
    HDC dc = BeginPaint(window, &ps);
    // In BF_STOP a paint request draws even with the focus held, where the timer would not.
    const bool draw = VmWnd_State().lVmState == VM_VMSTATE_BF_STOP || VmWnd_ShouldDraw();
    GdiGfx_Flush(dc, draw ? 1 : 0);
    EndPaint(window, &ps);
    return 0;
}

LRESULT OnEraseBkgnd(UINT, WPARAM, LPARAM)
{
    // Nothing is erased here; the frame is marked pending instead, and the result 0 tells Windows
    // that the background was not cleared.
    GdiGfx_SetFramePending(true);
    return 0;
}

// ---- Key table ----

const KeyCorrection* KeyTable_GetCorrections(const OVMS_SuiteInfo* suite)
{
    if (suite == nullptr)
        return kNoCorrections;
    const std::u16string name = Wide(suite->name, sizeof suite->name);
    const std::u16string vendor = Wide(suite->vendor, sizeof suite->vendor);
    for (const TitleCorrection& t : kTitles)
        if (name == t.name && vendor == t.vendor)
            return t.list;
    return kNoCorrections;
}

const KeyTableEntry* KeyTable_FindByName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    // The result points into g_keys itself, which lets KeyTable_Register work out the index by
    // subtraction.
    for (const KeyTableEntry& e : g_keys)
        if (e.name != nullptr && std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

const KeyTableEntry* KeyTable_Get()
{
    return g_keys;
}

bool KeyTable_Register(const OVMS_SuiteInfo* suite)
{
    // Starting from the defaults drops the corrections of the suite registered before.
    std::memcpy(g_keys, kDefaultKeys, sizeof g_keys);
    for (const KeyCorrection* c = KeyTable_GetCorrections(suite); c->name != nullptr; ++c) {
        // Entries are found by name, so codes can be rotated without one change disturbing the
        // next: kListA moves SOFT1 from -6 to -7, SOFT2 from -7 to -8 and SOFT3 from -8 to -6.
        const KeyTableEntry* e = KeyTable_FindByName(c->name);
        if (e != nullptr)
            g_keys[e - g_keys].code = c->code;
    }
    // The VM keeps the names by reference, so they live in this process-wide
    // table beside the entries.
    static char16_t names[kKeyTableSize][8];
    static mxKeyEntry entries[kKeyTableSize];
    for (int i = 0; i < kKeyTableSize; ++i) {
        const KeyTableEntry& k = g_keys[i];
        // Capped at 7 to leave the eighth place for the terminator.
        const int length = k.name != nullptr ? std::min<int>(k.nameLength, 7) : 0;
        for (int c = 0; c < length; ++c)
            names[i][c] = static_cast<unsigned char>(k.name[c]);
        names[i][length] = 0;
        entries[i] = mxKeyEntry{k.code, k.name != nullptr ? names[i] : nullptr, length};
    }
    return KmRegisterKeyTable(entries, nullptr) == 1;
}

// ---- Keys ----

bool VmWnd_IsKeyDown(UINT virtualKey)
{
    const UINT k = virtualKey & 0xFF;
    return (g_downKeys[k >> 5] & (1u << (k & 31))) != 0;
}

LRESULT OnKeyDown(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const UINT vk = static_cast<UINT>(wParam);
    // Recorded before any check, so VmWnd_IsKeyDown also knows keys that the VM is not given.
    g_downKeys[(vk & 0xFF) >> 5] |= 1u << (vk & 31);
    const int repeat = static_cast<int>(lParam & 0xFFFF);
    if (repeat > 1)
        TraceLog_PrintfA(TRACE_INFO, "OnKeyDown", __LINE__, false, false, "repeatCnt=%d\n", repeat);
    // The stop key goes to the default procedure and is not translated for the VM; the stop itself
    // is posted and runs after this handler has returned.
    if (vk == kVkStop) {
        VmWnd_PostMessage(VM_CMD_STOP_MIDLET, 17, 17);
        SHStopKeyRequest(8, 0);
        return DefWindowProcW(VmWnd_GetHandle(), msg, wParam, lParam);
    }
    // Volume changes in every VM state; the key then still goes on to the VM if input is accepted.
    if (vk == kVkVolumeUp)
        Volume_Up();
    else if (vk == kVkVolumeDown)
        Volume_Down();
    if (!InputAccepted())
        return 0;
    KeyInput_Translate(msg, vk, lParam, false);
    return 0;
}

LRESULT OnKeyUp(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const UINT vk = static_cast<UINT>(wParam);
    // Cleared ahead of the early returns, or a key released while input is refused would stay
    // held.
    const bool wasDown = TakeDownBit(vk);
    const int repeat = static_cast<int>(lParam & 0xFFFF);
    if (repeat >= 2) {
        TraceLog_PrintfA(TRACE_INFO, "OnKeyUp", __LINE__, false, false, "repeatCnt=%d\n", repeat);
        return 0;
    }
    if (vk == kVkEnd)
        SetForegroundWindow(GetDesktopWindow());
    // Bit 30 says that the key was down before this message; a release without it is not passed
    // on.
    if (lParam & (1 << 30)) {
        if (!InputAccepted())
            return 0;
        KeyInput_Translate(msg, vk, lParam, wasDown);
    }
    return 0;
}

LRESULT OnHotKey(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const VmWndState& s = VmWnd_State();
    if (!s.tckLoop && s.lVmState != VM_VMSTATE_RUN)
        return 0;
    // WM_HOTKEY packs the modifiers in the low word and the key in the high one: 0x00751000 gives
    // modifiers 0x1000 and key 117, translated as a release.
    const UINT modifiers = static_cast<UINT>(lParam & 0xFFFF);
    const UINT vk = static_cast<UINT>((lParam >> 16) & 0xFFFF);
    if (s.textInputMode == 1) {
        HWND editor = ZvTextEditorGetFocusWindow();
        if (vk == kVkBack) {
            TraceLog_PrintfA(TRACE_INFO, "OnHotKey", __LINE__, false, false,
                             "Focused Window = 0x%08X, CurTextBox = 0x%08X \n",
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(GetFocus())),
                             static_cast<unsigned>(reinterpret_cast<uintptr_t>(editor)));
            SHSendBackToFocusWindow(msg, wParam, lParam);
            return 0;
        }
        // Without a focused editor the key falls through to the VM, even in text-input mode.
        if (editor != nullptr)
            return SendMessageW(editor, msg, wParam, lParam);
    }
    KeyInput_Translate(modifiers == 0x1000 ? WM_KEYUP : WM_KEYDOWN, vk, 0, false);
    return 0;
}

LRESULT OnCommand(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (VmWnd_State().textInputMode == 1) {
        if (HWND editor = ZvTextEditorGetFocusWindow())
            return SendMessageW(editor, msg, wParam, lParam);
    }
    int keyId;
    switch (wParam & 0xFFFF) {
    case 401: keyId = kKeyIdSoft1; break;
    case 402: keyId = kKeyIdSoft2; break;
    default: return 0;
    }
    // A command is a single message with no later release, so its whole series of key events is
    // posted here at once.
    KmPostKeyEvent(0, keyId, 0);
    KmPostKeyEvent(1, keyId, 0);
    KmPostKeyEvent(3, keyId, 0);
    return 0;
}

// ---- Pen ----

void VmWnd_PostHeldLift()
{
    VmWndState& s = VmWnd_State();
    // The lift stays held until a post returns 1, so calling this again after a refusal is
    // harmless.
    if (s.heldLift && PointerInput_Post(WM_LBUTTONUP, 0, *s.heldLift) == 1)
        s.heldLift.reset();
}

// Only a press must land on the Canvas: the stroke it begins ends where the
// pen is lifted, on the Canvas or off it (the window holds the pen). A
// stroke whose press reached the MIDlet ends with one release, also when
// the pen is lifted while the MIDlet is paused: the VM refuses that lift,
// and it is held for the resume.
LRESULT OnLButton(UINT msg, WPARAM wParam, LPARAM lParam)
{
    VmWndState& s = VmWnd_State();
    RECT client{};
    GetClientRect(VmWnd_GetHandle(), &client);
    const bool down = msg == WM_LBUTTONDOWN;
    // The macros keep the sign of the coordinates, so a point left of or above the client area,
    // such as x = -3, counts as outside.
    const bool stroke = down ? PtInRect(&client, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}) != FALSE
                             : s.penDown;
    s.penDown = down && stroke;
    if (!stroke)
        return 0;
    // An older held lift must go out before this message, or the MIDlet would see a second press
    // before the first release.
    VmWnd_PostHeldLift();
    const bool taken = PointerInput_Post(msg, wParam, lParam) == 1;
    if (down)
        s.penPressTaken = taken;
    else if (!taken && s.penPressTaken)
        s.heldLift = lParam;
    return 0;
}

LRESULT OnMouseMove(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // The result is dropped: a refused move is lost, unlike a refused lift.
    PointerInput_Post(msg, wParam, lParam);
    return 0;
}

// ---- Volume ----

DWORD Volume_Step(DWORD current, int delta)
{
    const double v = static_cast<double>(current & 0xFFFF);
    // Only the low word, the left channel, is read, and rounded to the nearest level: 30000 gives
    // 2.29, so level 2; one step up is 3 * 13107 = 39321, and both halves become 0x9999.
    int level = static_cast<int>(std::round(v / 65535.0 * kVolumeLevels));
    level += delta;
    if (level > kVolumeLevels)
        level = kVolumeLevels;
    if (level < 0)
        level = 0;
    const DWORD word = static_cast<DWORD>(level) * kVolumeStep;
    return word | (word << 16);
}

namespace {

// One level up or down on the device's mixer, both sides alike.
void StepVolume(int delta)
{
    DWORD current = 0;
    // If the volume cannot be read nothing is set, as a step from the initial 0 would make the
    // sound jump.
    if (waveOutGetVolume(nullptr, &current) != MMSYSERR_NOERROR)
        return;
    waveOutSetVolume(nullptr, Volume_Step(current, delta));
}

}  // namespace

void Volume_Up()
{
    StepVolume(1);
}

void Volume_Down()
{
    StepVolume(-1);
}
