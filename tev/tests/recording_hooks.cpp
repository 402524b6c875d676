/*
 * Implements a platform hook table that draws nothing: drawing and state-setting hooks append a
 * line of text to a list, and queries answer from fixed metrics or from the stored state. The
 * allocator hooks keep a table of live blocks and note misuse as fault texts instead of stopping,
 * so a test can check the faults afterwards. All of this lives in the single object g, shared by
 * the hooks and the functions the tests call. Since g outlives a test, ResetRecording has to run
 * between tests that must not see each other's state.
 */
#include "recording_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

namespace tev_test {
namespace {

// size is the size asked for, which may be 0 or less, and depth counts the locks not yet released.
struct Block {
    void* memory;
    int32_t size;
    int32_t depth;
};

// The defaults are what a new context reports before a hook changes it: colour 0, font kFont and a
// clip of the whole screen.
struct Context {
    uint32_t color = 0;
    int32_t font = kFont;
    int32_t stroke = 0;
    int32_t clip[4] = {0, 0, kScreenWidth, kScreenHeight};
};

// The member initialisers are the defaults that ResetRecording restores, so a new member needs one
// too.
struct Recording {
    std::vector<std::string> calls;
    std::vector<std::string> faults;
    std::map<TevHandle, Block> handles;
    std::map<void*, int32_t> pointers;
    TevHandle nextHandle = 0x100;
    int32_t failNth = 0;
    int32_t lockCalls = 0;
    int32_t softKeys = 2;
    int32_t surface = kScreenSurface;
    bool failGraphics = false;
    int32_t nextContext = 100;
    std::map<int32_t, Context> contexts;
    std::vector<uint32_t> rgb;
    std::vector<std::string> notifications;
};

Recording g;

std::string Text(const char* name, std::initializer_list<int64_t> values)
{
    std::string text = name;
    for (int64_t v : values)
        text += " " + std::to_string(v);
    return text;
}

void Record(const char* name, std::initializer_list<int64_t> values = {})
{
    g.calls.push_back(Text(name, values));
}

std::string Chars(const uint16_t* chars, int32_t count)
{
    std::string text;
    for (int32_t i = 0; i < count; ++i)
        text += chars[i] < 0x80 ? static_cast<char>(chars[i]) : '?';
    return text;
}

// Counts down over both allocators and fails once. With failNth at 3 the first two calls leave 2
// and 1, the third reaches 0 and fails, and later calls succeed because 0 means off.
bool Fails()
{
    if (g.failNth <= 0)
        return false;
    return --g.failNth == 0;
}

// The map inserts a default context for an id it doesn't hold, so a query on an unknown id answers
// with the defaults.
Context& ContextOf(int32_t context)
{
    return g.contexts[context];
}

// ---- Slots ------------------------------------------------------------------------

[[noreturn]] void ErrorReport(int32_t code)
{
    // The hook may not return, so the error leaves the toolkit as an exception carrying the code,
    // which a test can catch.
    throw TevErrorThrown{code};
}

void* AllocPointer(int32_t size)
{
    if (Fails())
        return nullptr;
    // At least one byte is requested, so that an empty block still has an address of its own to
    // serve as its key in the map. The size recorded is the one asked for.
    void* memory = std::calloc(1, static_cast<size_t>(size > 0 ? size : 1));
    g.pointers[memory] = size;
    return memory;
}

void FreePointer(void* pointer)
{
    // A pointer not in the map is noted and left alone. Passing it to free could bring down the
    // whole test run.
    auto it = g.pointers.find(pointer);
    if (it == g.pointers.end()) {
        g.faults.push_back("free of an unknown pointer");
        return;
    }
    // The size is recorded before the entry is erased, since the iterator is invalid after that.
    Record("freePointer", {it->second});
    std::free(pointer);
    g.pointers.erase(it);
}

TevHandle AllocHandle(int32_t size)
{
    if (Fails())
        return TEV_NO_HANDLE;
    // Numbers only go up until the next reset, so a stale handle can't match a newer block and its
    // use is noted as a fault.
    TevHandle handle = g.nextHandle++;
    g.handles[handle] = {std::calloc(1, static_cast<size_t>(size > 0 ? size : 1)), size, 0};
    return handle;
}

void FreeHandle(TevHandle handle)
{
    auto it = g.handles.find(handle);
    if (it == g.handles.end()) {
        g.faults.push_back("double free of handle " + std::to_string(handle));
        return;
    }
    // Freeing a locked handle is noted but still carried out, so it doesn't also show up as a leak
    // in LiveHandles.
    if (it->second.depth != 0)
        g.faults.push_back("free of handle " + std::to_string(handle) + " while locked");
    std::free(it->second.memory);
    g.handles.erase(it);
}

void* LockHandle(TevHandle handle)
{
    // Counted before the lookup, so failed locks are included in HandleLockCalls.
    ++g.lockCalls;
    auto it = g.handles.find(handle);
    if (it == g.handles.end()) {
        g.faults.push_back("lock of unknown handle " + std::to_string(handle));
        return nullptr;
    }
    // Nested locks return the same address, because the block moves only when the depth falls back
    // to 0.
    ++it->second.depth;
    return it->second.memory;
}

void UnlockHandle(TevHandle handle)
{
    auto it = g.handles.find(handle);
    if (it == g.handles.end()) {
        g.faults.push_back("unlock of unknown handle " + std::to_string(handle));
        return;
    }
    Block& block = it->second;
    if (block.depth == 0) {
        g.faults.push_back("unlock of handle " + std::to_string(handle) + " at depth 0");
        return;
    }
    if (--block.depth > 0)
        return;
    // Unlocked memory may move: it does here, every time, so an address kept
    // across an unlock reads the marks of the old place.
    size_t size = static_cast<size_t>(block.size > 0 ? block.size : 1);
    // The new block is taken while the old one is still allocated, so the two addresses are bound
    // to differ. Shrinking or resizing in place could leave the block where it was and hide a kept
    // address.
    void* moved = std::malloc(size);
    std::memcpy(moved, block.memory, size);
    std::memset(block.memory, 0xDB, size);
    std::free(block.memory);
    block.memory = moved;
}

int32_t FontBySpecifier(int32_t specifier)
{
    Record("fontBySpecifier", {specifier});
    return kFont;
}

int32_t FontHeight(int32_t)
{
    return kLineHeight;
}

int32_t StringWidth(int32_t, const uint16_t*, int32_t count)
{
    return count * kCharWidth;
}

int32_t FitCount(int32_t, const uint16_t*, int32_t count, int32_t maxWidth)
{
    // Whole characters only: 20 pixels hold 20 / 6 = 3 characters, and the result doesn't exceed
    // count.
    return std::min(count, maxWidth / kCharWidth);
}

int32_t CreateGraphics(int32_t surface)
{
    // The attempt is recorded before the failure check, so a refused call still appears in Calls.
    // A refusal uses up no context number.
    Record("createGraphics", {surface});
    if (g.failGraphics)
        return -1;
    int32_t context = g.nextContext++;
    g.contexts[context] = Context{};
    return context;
}

void FreeGraphics(int32_t context)
{
    Record("freeGraphics", {context});
    g.contexts.erase(context);
}

int32_t GetFont(int32_t context)
{
    return ContextOf(context).font;
}

void SetFont(int32_t context, int32_t font)
{
    Record("setFont", {context, font});
    ContextOf(context).font = font;
}

uint32_t GetColor(int32_t context)
{
    return ContextOf(context).color;
}

void SetColor(int32_t context, uint32_t rgb)
{
    Record("setColor", {context, rgb});
    ContextOf(context).color = rgb;
}

int32_t GetStrokeStyle(int32_t context)
{
    return ContextOf(context).stroke;
}

void SetStrokeStyle(int32_t context, int32_t style)
{
    Record("setStrokeStyle", {context, style});
    ContextOf(context).stroke = style;
}

void GetClip(int32_t context, int32_t* rect)
{
    std::memcpy(rect, ContextOf(context).clip, sizeof ContextOf(context).clip);
}

void SetClip(int32_t context, const int32_t* rect)
{
    Record("setClip", {context, rect[0], rect[1], rect[2], rect[3]});
    std::memcpy(ContextOf(context).clip, rect, sizeof ContextOf(context).clip);
}

int32_t ImageWidth(int32_t)
{
    return 16;
}

int32_t ImageHeight(int32_t)
{
    return 8;
}

int32_t SurfaceWidth(int32_t surface)
{
    // A surface other than the current one has size 0, so code that asks about the wrong surface
    // gets an empty area.
    return surface == g.surface ? kScreenWidth : 0;
}

int32_t SurfaceHeight(int32_t surface)
{
    return surface == g.surface ? kScreenHeight : 0;
}

void SetSoftKeyLabel(const uint16_t* chars, int32_t length, int32_t index)
{
    g.calls.push_back("setSoftKeyLabel " + Chars(chars, length) + " " + std::to_string(index));
}

void ClearSoftKeyLabels()
{
    Record("clearSoftKeyLabels");
}

void SetScrollIndicatorMask(int32_t mask)
{
    Record("setScrollIndicatorMask", {mask});
}

void SetScrollGeometry(const int32_t*, int32_t width, int32_t height)
{
    Record("setScrollGeometry", {width, height});
}

void SetArrowMask(int32_t mask)
{
    Record("setArrowMask", {mask});
}

void ShowSoftKeyLabels()
{
    Record("showSoftKeyLabels");
}

void GetVideoProperty(int32_t* record)
{
    // The surface and the soft-key count are read from g at this moment, so a change by
    // SetScreenSurface or SetSoftKeyCount takes effect at the next query.
    const int32_t words[9] = {g.surface, 1, 65536, 256, 1, 1, 1, 1, g.softKeys};
    std::memcpy(record, words, sizeof words);
}

void BeginUpdate()
{
    Record("beginUpdate");
}

void EndUpdate(int32_t repaint)
{
    Record("endUpdate", {repaint});
}

void DrawLine(int32_t context, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    Record("drawLine", {context, x1, y1, x2, y2});
}

void DrawRect(int32_t context, const int32_t* r)
{
    Record("drawRect", {context, r[0], r[1], r[2], r[3]});
}

void FillRect(int32_t context, const int32_t* r)
{
    Record("fillRect", {context, r[0], r[1], r[2], r[3]});
}

void DrawChars(int32_t context, const uint16_t* chars, int32_t count, int32_t x, int32_t y)
{
    g.calls.push_back("drawChars " + std::to_string(context) + " \"" + Chars(chars, count) + "\" " +
                      std::to_string(x) + " " + std::to_string(y));
}

void DrawImage(int32_t context, int32_t image, int32_t x, int32_t y, int32_t transform)
{
    Record("drawImage", {context, image, x, y, transform});
}

void DrawOffScreen(int32_t context, int32_t offscreen, int32_t x, int32_t y, int32_t transform)
{
    Record("drawOffScreen", {context, offscreen, x, y, transform});
}

void DrawRGB(int32_t context, const uint32_t* argb, int32_t length, int32_t scan, int32_t x, int32_t y,
             int32_t alpha)
{
    Record("drawRGB", {context, length, scan, x, y, alpha});
    // The words are copied, so they can be checked after the caller's buffer is gone. The next
    // call replaces them.
    g.rgb.assign(argb, argb + length);
}

int32_t ConfirmBody(int32_t context, int32_t state, int32_t key, const uint16_t*, int32_t titleLength,
                    const uint16_t*, int32_t messageLength)
{
    // Only the lengths of the title and message are recorded, not their characters.
    Record("confirmBody", {context, state, key, titleLength, messageLength});
    return 0;
}

// The entries are matched to the table's members by position alone. Swapping two hooks of the same
// signature, such as ImageWidth and ImageHeight, would still compile and give wrong answers.
const TevPlatformHooks kHooks = {
    ErrorReport,
    AllocPointer,
    FreePointer,
    AllocHandle,
    FreeHandle,
    LockHandle,
    UnlockHandle,
    FontBySpecifier,
    FontHeight,
    StringWidth,
    FitCount,
    CreateGraphics,
    FreeGraphics,
    GetFont,
    SetFont,
    GetColor,
    SetColor,
    GetStrokeStyle,
    SetStrokeStyle,
    GetClip,
    SetClip,
    ImageWidth,
    ImageHeight,
    SurfaceWidth,
    SurfaceHeight,
    SetSoftKeyLabel,
    ClearSoftKeyLabels,
    SetScrollIndicatorMask,
    SetScrollGeometry,
    SetArrowMask,
    ShowSoftKeyLabels,
    GetVideoProperty,
    BeginUpdate,
    EndUpdate,
    DrawLine,
    DrawRect,
    FillRect,
    DrawChars,
    DrawImage,
    DrawOffScreen,
    DrawRGB,
    ConfirmBody,
};

}  // namespace

const TevPlatformHooks* RecordingHooks()
{
    return &kHooks;
}

void ResetRecording()
{
    // The maps hold raw pointers, so the memory is freed before the assignment below drops them.
    for (auto& [handle, block] : g.handles)
        std::free(block.memory);
    for (auto& [pointer, size] : g.pointers)
        std::free(pointer);
    g = Recording{};
}

const std::vector<std::string>& Calls()
{
    // This is the live list, not a copy: later calls add to it, and ClearCalls or ResetRecording
    // empties it.
    return g.calls;
}

void ClearCalls()
{
    g.calls.clear();
}

std::vector<std::string> CallsStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& call : g.calls) {
        // A plain text match: the prefix "setClip 10" finds calls on context 100 as well as on
        // context 10, so end a number with a space to match it exactly.
        if (call.compare(0, prefix.size(), prefix) == 0)
            found.push_back(call);
    }
    return found;
}

const std::vector<std::string>& MemoryFaults()
{
    return g.faults;
}

void ClearMemoryFaults()
{
    g.faults.clear();
}

int32_t LiveHandles()
{
    return static_cast<int32_t>(g.handles.size());
}

int32_t LivePointers()
{
    return static_cast<int32_t>(g.pointers.size());
}

int32_t LockDepth(TevHandle handle)
{
    auto it = g.handles.find(handle);
    // -1 tells a handle that doesn't exist from an existing one that is unlocked, which gives 0.
    return it == g.handles.end() ? -1 : it->second.depth;
}

int32_t LockedHandles()
{
    int32_t locked = 0;
    // Counts handles, not locks: one handle locked three times adds 1.
    for (auto& [handle, block] : g.handles)
        locked += block.depth > 0 ? 1 : 0;
    return locked;
}

void FailAllocation(int32_t nth)
{
    // Replaces a countdown still running, so passing 0 after the call under test keeps an unused
    // failure from hitting a later allocation.
    g.failNth = nth;
}

int32_t HandleLockCalls()
{
    return g.lockCalls;
}

void SetSoftKeyCount(int32_t count)
{
    g.softKeys = count;
}

void SetScreenSurface(int32_t surface)
{
    g.surface = surface;
}

void FailCreateGraphics(bool fail)
{
    g.failGraphics = fail;
}

const std::vector<uint32_t>& LastRgb()
{
    return g.rgb;
}

int32_t RecordListener(TevCallback, const TevNotification* n)
{
    char text[64];
    // The code is printed in hex and the other three in decimal, so code 16 with 5, 0 and -1 gives
    // "0x10 5 0 -1". The longest result is 46 characters, which fits the buffer.
    std::snprintf(text, sizeof text, "%#x %d %d %d", static_cast<unsigned>(n->code), static_cast<int>(n->component),
                  static_cast<int>(n->p1), static_cast<int>(n->p2));
    g.notifications.push_back(text);
    return 1;
}

const std::vector<std::string>& Notifications()
{
    return g.notifications;
}

void ClearNotifications()
{
    g.notifications.clear();
}

}  // namespace tev_test
