#include "host/key_input.h"

#include "host/vm_services.h"
#include "host/vm_window.h"

#include <windowsx.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>

namespace {

struct KeyMapEntry {
    int code;   // key code given to the VM
    int index;  // key index of the state byte and of the game tables
};

std::map<unsigned, KeyMapEntry> g_keyMap;
std::once_flag g_keyMapFilled;
std::atomic<bool> g_keyMapReady{false};

// Written on the window thread and polled on the VM execution thread; each
// byte is atomic so a poll never races an update.
std::atomic<unsigned char> g_keyStates[256];

void FillKeyMap()
{
    static const struct {
        unsigned vk;
        KeyMapEntry entry;
    } kKeys[] = {
        {VK_LEFT, {16, 12}},   {VK_RIGHT, {18, 14}}, {VK_UP, {17, 13}}, {VK_DOWN, {19, 15}},
        {VK_RETURN, {20, 16}}, {VK_F1, {21, 20}},    {VK_F2, {22, 21}}, {VK_ESCAPE, {23, 22}},
        {'0', {0, 0}},         {VK_F8, {10, 10}},    {VK_F9, {11, 11}},
    };
    for (const auto& k : kKeys)
        g_keyMap[k.vk] = k.entry;
    for (int d = 1; d <= 9; ++d)
        g_keyMap['0' + d] = {d, d};
    g_keyMapReady.store(true);
}

// Game-key state bit of each key index, in polling order.
const struct {
    int index;
    int bit;
} kGameKeyBits[] = {
    {1, 512}, {2, 2},    {3, 1024}, {4, 4},  {5, 256}, {6, 32},  {7, 2048},
    {8, 64},  {9, 4096}, {12, 4},   {13, 2}, {14, 32}, {15, 64}, {16, 256},
};

const int kGameActions[17] = {0, 9, 1, 10, 2, 8, 5, 11, 6, 12, 0, 0, 2, 1, 5, 6, 8};

constexpr UINT kScanProcessKey = 0x29;
constexpr UINT kScanShift = 0x47;

bool RunningSuiteHasNoDigitActions()
{
    const OVMS_SuiteInfo* suite = GetRunningSuiteInfo();
    if (suite == nullptr)
        return false;
    return strncmp(suite->name, "SVGDemo", sizeof suite->name) == 0 &&
           strncmp(suite->vendor, "Sun Microsystems, Inc.", sizeof suite->vendor) == 0;
}

}  // namespace

void KeyInput_Reset()
{
    for (auto& s : g_keyStates)
        s.store(0);
    std::call_once(g_keyMapFilled, FillKeyMap);
}

bool KeyInput_Translate(UINT msg, UINT virtualKey, LPARAM lParam, bool alsoTyped)
{
    const UINT vk = virtualKey & 0xFF;
    const UINT scan = (static_cast<UINT>(lParam) >> 16) & 0xFF;
    if ((vk == VK_PROCESSKEY && scan == kScanProcessKey) || (vk == VK_SHIFT && scan == kScanShift))
        return true;  // consumed: the input method's own keys never reach the VM

    int kind;
    if (msg == WM_KEYDOWN)
        kind = (static_cast<UINT>(lParam) & (1u << 30)) ? 2 : 0;
    else
        kind = 1;

    if (!g_keyMapReady.load())
        return false;
    auto it = g_keyMap.find(vk);
    if (it == g_keyMap.end())
        return false;
    const KeyMapEntry entry = it->second;

    std::atomic<unsigned char>& state = g_keyStates[entry.index];
    unsigned char s = state.load();
    const bool wasDown = (s & kKeyDown) != 0;
    s = wasDown ? (s | kKeyWasDown) : (s & ~kKeyWasDown);
    if (msg == WM_KEYDOWN) {
        s |= kKeyDown;
        if (!wasDown)
            s |= kKeyWentDown;
    } else {
        s &= ~kKeyDown;
    }
    state.store(s);

    if (alsoTyped)
        KmPostKeyEvent(3, entry.code, 0);
    return KmPostKeyEvent(kind, entry.code, 0) == 1;
}

int KeyMap_GetGameKeyStates()
{
    int mask = 0;
    for (const auto& g : kGameKeyBits) {
        std::atomic<unsigned char>& state = g_keyStates[g.index];
        unsigned char s = state.load();
        if (s & (kKeyDown | kKeyWentDown)) {
            mask |= g.bit;
            // Clear only the mark; a concurrent key event keeps its own bits.
            state.fetch_and(static_cast<unsigned char>(~kKeyWentDown));
        }
    }
    return mask;
}

void KeyMap_GetGameActions(int* table)
{
    if (table == nullptr)
        return;
    const bool noDigits = RunningSuiteHasNoDigitActions();
    for (int i = 0; i <= 16; ++i)
        table[i] = (noDigits && i >= 1 && i <= 9) ? 0 : kGameActions[i];
}

int PointerInput_Post(UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Signed: a stroke that left the window over its top or left edge goes
    // on at negative places.
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    switch (msg) {
    case WM_LBUTTONDOWN: return KmPostPointerEvent(KM_POINTER_PRESSED, 0, x, y);
    case WM_LBUTTONUP:
        KmPostPointerEvent(KM_POINTER_RELEASED_POSITION, 0, x, y);
        return KmPostPointerEvent(KM_POINTER_RELEASED, 0, x, y);
    case WM_MOUSEMOVE: return KmPostPointerEvent(KM_POINTER_DRAGGED, 0, x, y);
    default: return 1;
    }
}
