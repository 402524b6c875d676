/*
 * Keeps one process-wide table that gives window messages a name, an optional handler and a trace
 * flag. Fixed ids come from the caller, dynamic ones from a reserved range, and both kinds land in
 * the same two maps, one searched by id and one by name.
 */
#include "utils/wnd_msg_table.h"

#include <cstdint>
#include <map>
#include <mutex>

namespace {

// The porting layer registers dynamic messages and changes trace flags on
// the VM execution thread while the window thread dispatches, so every table
// operation holds this lock. Handlers are called after the lock is released.
struct Table {
    std::mutex lock;
    std::map<UINT, WndMsgTableEntry> byId;
    std::map<uintptr_t, UINT> byName;  // by the constant's address
};

Table& TheTable()
{
    static Table* table = new Table;  // lives for the whole process
    return *table;
}

// Names compare by pointer, not by text: an equal string at another address is a different name,
// so callers must pass the same constant each time.
uintptr_t NameKey(const char* name)
{
    return reinterpret_cast<uintptr_t>(name);
}

}  // namespace

void WndMsgTable_Register(UINT id, const char* name, WndMsgHandler handler)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // A repeated id loses its old handler and has tracing switched back on.
    t.byId[id] = WndMsgTableEntry{name, handler, 1};
    t.byName[NameKey(name)] = id;
}

UINT WndMsgTable_RegisterDynamic(const char* name, WndMsgHandler handler)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    // A known name keeps its id and its existing entry; the handler passed now is ignored.
    auto known = t.byName.find(NameKey(name));
    if (known != t.byName.end())
        return known->second;
    // Takes the lowest free id. Search and insertion share one lock, so two threads cannot get the
    // same id; a full range yields kWndMsgNoId.
    for (UINT id = kWndMsgDynamicFirst; id <= kWndMsgDynamicLast; ++id) {
        if (t.byId.count(id) != 0)
            continue;
        t.byId[id] = WndMsgTableEntry{name, handler, 1};
        t.byName[NameKey(name)] = id;
        return id;
    }
    return kWndMsgNoId;
}

bool WndMsgTable_Lookup(UINT id, WndMsgTableEntry* out)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byId.find(id);
    if (it == t.byId.end())
        return false;
    // The caller gets a copy it can use after the lock is gone; a null out merely asks whether the
    // id exists.
    if (out != nullptr)
        *out = it->second;
    return true;
}

UINT WndMsgTable_FindByName(const char* name)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byName.find(NameKey(name));
    return it == t.byName.end() ? kWndMsgNoId : it->second;
}

bool WndMsgTable_SetTraced(UINT id, int traced)
{
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byId.find(id);
    if (it == t.byId.end())
        return false;
    it->second.traced = traced;
    return true;
}

void WndMsgTable_RegisterDefaultNames()
{
    static const struct {
        UINT id;
        const char* name;
    } kNames[] = {
        {WM_MOVE, "WM_MOVE"},
        {WM_SIZE, "WM_SIZE"},
        {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_NOTIFY, "WM_NOTIFY"},
        {WM_TIMER, "WM_TIMER"},
        {WM_CHAR, "WM_CHAR"},
        {WM_CTLCOLOREDIT, "WM_CTLCOLOREDIT"},
        {WM_IME_SETCONTEXT, "WM_IME_SETCONTEXT"},
        {WM_IME_STARTCOMPOSITION, "WM_IME_STARTCOMPOSITION"},
        {WM_ENABLE, "WM_ENABLE"},
        {WM_CANCELMODE, "WM_CANCELMODE"},
        {WM_IME_NOTIFY, "WM_IME_NOTIFY"},
        {WM_QUERYNEWPALETTE, "WM_QUERYNEWPALETTE"},
        {WM_SETTEXT, "WM_SETTEXT"},
        {WM_GETTEXT, "WM_GETTEXT"},
        {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"},
        {WM_SETREDRAW, "WM_SETREDRAW"},
    };
    // The null handler replaces one registered earlier for the same id, so real handlers must come
    // after this call. Each registration takes the non-recursive lock itself, so it must not be
    // held here.
    for (const auto& n : kNames)
        WndMsgTable_Register(n.id, n.name, nullptr);
    // Frequent and of no interest in the trace.
    WndMsgTable_SetTraced(WM_TIMER, 0);
    WndMsgTable_SetTraced(WM_PAINT, 0);
}
