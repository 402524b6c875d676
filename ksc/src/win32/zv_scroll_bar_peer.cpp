// The scroll-bar peer: a hidden SCROLLBAR control of the VM window per
// toolkit scroll bar, shown over it while the scroll bar is painted,
// mirroring its page, maximum and value, and scrolling it when the user
// moves the thumb.
#include "zv_scroll_bar_peer.h"

#include "km_service.h"
#include "kve_run_services.h"
#include "zv_peer_protocol.h"

#include "utils/thread_check.h"

#include <atomic>
#include <mutex>

namespace {

// The style values serve DeletingText and HideText, which pick a trace text by them. kNoHandle
// stands for no component; ZvScrollBarPeerOnEvent and ZvScrollBarPeerApplyValue drop it before
// they ask the toolkit anything about it.
enum : int32_t {
    kStyleListExclusive = 260,
    kStyleListImplicit = 262,
    kStyleAlert = 277,
    kStyleScreenScrollBar = 278,
    kNoHandle = -1,
};

// Owned by the peer, the component's peer data while its control exists.
struct PeerRecord {
    HWND window;
    int32_t reserved;
};

// The toolkit's maximum and visible amount are copied here while the VM
// thread waits (creation) or runs the change events, so the window thread
// never reads the toolkit record itself.
struct MapEntry {
    HWND window;
    int32_t component;
    // Both copies start at 0 and are filled by SetCopies. A maximum of 0 switches off the upper
    // check in ScrollBar_OnVscroll.
    int32_t tevMax;
    int32_t tevPage;
};

// Guards g_map and g_count. It is not recursive, so code that holds it must not call SetCopies,
// GetEntry or the ZvScrollBarMap functions, which take it themselves.
std::mutex g_mapLock;
// Entries 0 to g_count - 1 are in use, in the order they were added.
MapEntry g_map[ZV_SCROLL_BAR_MAP_SIZE];
int g_count = 0;

// The window class's own procedure, saved when a control is subclassed. One value serves all
// controls because they share the SCROLLBAR class.
std::atomic<WNDPROC> g_classProc{nullptr};
std::atomic<HWND> g_current{nullptr};
// Tick count of the last step; it has a meaning only while g_stepped is true.
std::atomic<DWORD> g_lastStep{0};
std::atomic<bool> g_stepped{false};
// Id under which ZvScrollBarPeerApplyValue is registered; each posted value names it as its
// response handler.
std::atomic<int32_t> g_applyHandler{KM_GUI_RESPONSE_NONE};

const ZvPeerToolkit* Toolkit()
{
    return ZvNativePeersToolkit();
}

// Linear search for the first entry with this window. The caller must hold g_mapLock, and the
// index is good only as long as it does.
int FindIndex(HWND window)
{
    for (int i = 0; i < g_count; ++i)
        if (g_map[i].window == window)
            return i;
    return -1;
}

// A null pointer leaves that copy as it is, so the page and maximum events can each update their
// own. A window that found no room in the map is ignored.
void SetCopies(HWND window, const int32_t* tevMax, const int32_t* tevPage)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    int i = FindIndex(window);
    if (i < 0)
        return;
    if (tevMax)
        g_map[i].tevMax = *tevMax;
    if (tevPage)
        g_map[i].tevPage = *tevPage;
}

// Copies the whole entry out under the lock, so the caller can go on with a matching component,
// maximum and page after the lock is released.
bool GetEntry(HWND window, MapEntry* out)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    int i = FindIndex(window);
    if (i < 0)
        return false;
    *out = g_map[i];
    return true;
}

// The toolkit keeps peer data as a 32-bit number, here the record's address, so this works where
// pointers fit in 32 bits. Peer data of 0 gives null: the scroll bar has no control.
PeerRecord* RecordOf(int32_t component)
{
    const ZvPeerToolkit* tk = Toolkit();
    return tk ? reinterpret_cast<PeerRecord*>(static_cast<uintptr_t>(tk->getPeerData(component))) : nullptr;
}

// The control of a scroll bar that has one (type 21 with a peer record).
HWND ControlOf(int32_t component)
{
    const ZvPeerToolkit* tk = Toolkit();
    // The type is checked before the peer data is read, because other components store something
    // else there: the text editor stores its window handle, which must not be read as a
    // PeerRecord.
    if (tk->getType(component) != ZV_PEER_TYPE_SCROLL_BAR)
        return nullptr;
    PeerRecord* record = RecordOf(component);
    return record ? record->window : nullptr;
}

// Client height less the soft-key bar, unless a full-screen Canvas was asked for.
int AvailableHeight(const RECT& client)
{
    const KveRunServices& s = kve_runServices();
    // With a client height of 320 and a soft-key bar of 26, the result is 294, or 320 when full
    // screen was requested.
    int height = client.bottom - client.top;
    if (s.screen.fullScreenGetRequested() == 0)
        height -= s.softKeys.softKeyBarHeight();
    return height;
}

const WCHAR* DeletingText(int32_t style)
{
    switch (style) {
    case kStyleListImplicit: return u"ScrollBarEvtDeleting QG_AS_MIDP_LIST_IMPLICIT\n";
    case kStyleAlert: return u"ScrollBarEvtDeleting QG_AS_MIDP_ALERT\n";
    case kStyleScreenScrollBar: return u"ScrollBarEvtDeleting QG_AS_MIDP_SCREEN_SCROLLBAR\n";
    default: return u"ScrollBarEvtDeleting default\n";
    }
}

const WCHAR* HideText(int32_t style)
{
    switch (style) {
    case kStyleListExclusive: return u"com_event_hide QG_AS_MIDP_LIST_EXCLUSIVE\n";
    case kStyleListImplicit: return u"com_event_hide QG_AS_MIDP_LIST_IMPLICIT\n";
    case kStyleAlert: return u"com_event_hide QG_AS_MIDP_ALERT\n";
    case kStyleScreenScrollBar: return u"com_event_hide QG_AS_MIDP_SCREEN_SCROLLBAR\n";
    default: return u"com_event_hide other component\n";
    }
}

// Takes down what ZvScrollBarCreate built: control, map entry, peer data, record. A scroll bar
// that got no control has no record and ends at the null check.
void OnDestroyed(int32_t component)
{
    const ZvPeerToolkit* tk = Toolkit();
    ZvPeerTrace(u"ScrollBarEvtDeleting \n");
    ZvPeerTrace(u"%s", DeletingText(tk->getAppearanceStyle(component)));
    PeerRecord* record = RecordOf(component);
    if (record == nullptr)
        return;
    HWND control = record->window;
    // The control belongs to the window thread, which alone may destroy it.
    SendMessageW(control, WM_CLOSE, 0, 0);
    // The send above returns after the window thread has handled the close, so the entry stays
    // available to the control's procedure until then.
    ZvScrollBarMapRemove(control);
    // A destroyed control must not keep receiving the window's WM_VSCROLL.
    HWND expected = control;
    // Clears the current scroll bar only if it is still this control; one shown since then stays
    // current.
    g_current.compare_exchange_strong(expected, nullptr);
    // Cleared before the record is freed, so that RecordOf cannot hand out a pointer to deleted
    // memory.
    tk->setPeerData(component, 0);
    delete record;
}

void OnPageSize(int32_t component, int32_t value)
{
    ZvPeerTrace(u"ScrollBarPageSizeChanged \n");
    PeerRecord* record = RecordOf(component);
    if (record == nullptr)
        return;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(record->window, SB_CTL, &si);
    // All values were read first and go back together, so range and position keep their values
    // while the page changes.
    si.fMask = SIF_ALL;
    si.nPage = static_cast<UINT>(value);
    SetScrollInfo(record->window, SB_CTL, &si, FALSE);
    // Page clicks on the control move by this copy, so it has to follow the toolkit's page size.
    SetCopies(record->window, nullptr, &value);
}

void OnMaxValue(int32_t component, int32_t value)
{
    ZvPeerTrace(u"ScrollBarMaxValueChanged \n");
    PeerRecord* record = RecordOf(component);
    if (record == nullptr)
        return;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(record->window, SB_CTL, &si);
    // SIF_RANGE writes minimum and maximum together. The read above supplies the present nMin,
    // which would otherwise be reset to 0.
    si.fMask = SIF_RANGE;
    si.nMax = value;
    SetScrollInfo(record->window, SB_CTL, &si, FALSE);
    SetCopies(record->window, &value, nullptr);
}

// The control lies over its scroll bar, in its place and at its size: none
// of it reaches over the components below, whose pen it would take.
void PlaceOverComponent(HWND control, int32_t component)
{
    int32_t x = 0, y = 0, width = 0, height = 0;
    Toolkit()->getBounds(component, &x, &y, &width, &height);
    MoveWindow(control, x, y, width, height, FALSE);
}

// Moves the control without showing or hiding it; a scroll bar without a control is skipped.
void OnMoved(int32_t component)
{
    ZvPeerTrace(u"comEvtMoved \n");
    if (HWND control = ControlOf(component))
        PlaceOverComponent(control, component);
}

// The control paints no bar of its own that outlasts the VM window's next
// copy of the frame, so the scroll-bar class draws the bar into the frame,
// right under the control, which then shows over it and takes its pen.
void OnPaint(const ZvPeerEvent* event)
{
    ZvPeerTrace(u"comEvtPaint [ QG_SCROLLBAR ]\n");
    HWND control = ControlOf(event->component);
    if (control == nullptr)
        return;
    // ZV_PEER_EVENT_PAINT_HIDDEN arrives here too. The copy always carries the plain paint code,
    // so the default drawing is the same for both, and the caller's event stays untouched.
    ZvPeerEvent paint = *event;
    paint.code = ZV_PEER_EVENT_PAINT;
    Toolkit()->scrollBarDefaultEvent(&paint);
    // Creation puts the control at the client area's right edge, so it must take the component's
    // bounds before it is shown.
    PlaceOverComponent(control, event->component);
    // Sending the message does not move the keyboard focus. It makes ScrollBar_WndProc show the
    // control, redraw its thumb and record it as current, on the window thread.
    SendMessageW(control, WM_SETFOCUS, 0, 0);
}

void OnHidden(int32_t component)
{
    ZvPeerTrace(u"ComEvent [QG_COM_EVT_HIDE]\n");
    ZvPeerTrace(u"comEvtPaint [ QG_SCROLLBAR ]\n");
    HWND control = ControlOf(component);
    if (control == nullptr)
        return;
    if (HWND vmWindow = kve_vmWindow())
        SendMessageW(vmWindow, WM_SETFOCUS, 0, 0);
    // The counterpart of the message sent in OnPaint: the control's procedure hides it without a
    // real focus change.
    SendMessageW(control, WM_KILLFOCUS, 0, 0);
    ShowWindow(control, SW_HIDE);
    ZvPeerTrace(u"%s", HideText(Toolkit()->getAppearanceStyle(component)));
}

// Null means the message is not traced. ScrollBar_WndProc copies at most 23 characters of a name,
// so a longer one would be cut.
const char* MessageName(UINT message)
{
    switch (message) {
    case WM_DESTROY: return "WM_DESTROY";
    case WM_ACTIVATE: return "WM_ACTIVATE";
    case WM_SETFOCUS: return "WM_SETFOCUS";
    case WM_KILLFOCUS: return "WM_KILLFOCUS";
    case WM_PAINT: return "WM_PAINT";
    case WM_SETTINGCHANGE: return "WM_SETTINGCHANGE";
    case WM_DRAWITEM: return "WM_DRAWITEM";
    case WM_MEASUREITEM: return "WM_MEASUREITEM";
    case WM_NOTIFY: return "WM_NOTIFY";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_COMMAND: return "WM_COMMAND";
    case WM_VSCROLL: return "WM_VSCROLL";
    case WM_HOTKEY: return "WM_HOTKEY";
    default: return nullptr;
    }
}

// Passes a message to the saved class procedure through CallWindowProcW, since the value
// SetWindowLongW returned may be a handle rather than a plain function address. Without a saved
// procedure the system default answers.
LRESULT CallClass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC proc = g_classProc.load();
    return proc ? CallWindowProcW(proc, window, message, wParam, lParam)
                : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

// Does not look for an earlier entry with the same window; with duplicates, lookups and removal
// act on the first one.
int ZvScrollBarMapAdd(HWND window, int32_t component)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    if (g_count >= ZV_SCROLL_BAR_MAP_SIZE)
        return 0;
    g_map[g_count++] = MapEntry{window, component, 0, 0};
    return 1;
}

int32_t ZvScrollBarMapFind(HWND window)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    int i = FindIndex(window);
    return i < 0 ? 0 : g_map[i].component;
}

void ZvScrollBarMapRemove(HWND window)
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    int i = FindIndex(window);
    if (i < 0)
        return;
    // Later entries move down one place to close the gap and keep their order: removing B from A,
    // B, C leaves A, C and a count of 2.
    for (; i + 1 < g_count; ++i)
        g_map[i] = g_map[i + 1];
    --g_count;
}

int ZvScrollBarMapCount()
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    return g_count;
}

// Drops the bookkeeping alone: controls, peer records and the registered handler stay. The old
// tick count may remain because g_stepped is false.
void ZvScrollBarPeerReset()
{
    std::lock_guard<std::mutex> guard(g_mapLock);
    g_count = 0;
    g_current.store(nullptr);
    g_stepped.store(false);
}

// Null until a control is shown. Hiding a control leaves the value; destroying that control or a
// reset clears it.
HWND ZvScrollBarGetWindow()
{
    return g_current.load();
}

int ZvScrollBarPeerInitialize()
{
    const ZvPeerToolkit* tk = Toolkit();
    if (tk == nullptr)
        return 0;
    // The preferred-height and minimum-width codes have no case in ZvScrollBarPeerOnEvent and are
    // answered with 0.
    static const int32_t kCodes[] = {
        ZV_PEER_SCROLL_BAR_CREATED,     ZV_PEER_SCROLL_BAR_DESTROYED, ZV_PEER_SCROLL_BAR_MAX_VALUE,
        ZV_PEER_SCROLL_BAR_PAGE_SIZE,   ZV_PEER_SCROLL_BAR_VALUE,     ZV_PEER_EVENT_PAINT_HIDDEN,
        ZV_PEER_EVENT_HIDDEN,           ZV_PEER_EVENT_PAINT,          ZV_PEER_EVENT_PREFERRED_WIDTH,
        ZV_PEER_EVENT_PREFERRED_HEIGHT, ZV_PEER_EVENT_MINIMUM_WIDTH,  ZV_PEER_EVENT_MOVED};
    for (int32_t code : kCodes)
        tk->setScrollBarHandler(code, ZvScrollBarPeerOnEvent);
    // Registered here so that ScrollBar_OnVscroll has an id to post with. Without a toolkit the
    // function returns earlier and registers nothing.
    g_applyHandler.store(KmRegisterGuiResponseHandler(ZvScrollBarPeerApplyValue));
    return 0;
}

LRESULT ZvScrollBarOnGuiEvent(HWND vmWindow, const ZvPeerEvent* created)
{
    THREAD_CHECK_WINDOW();
    if (created != nullptr)
        ZvScrollBarCreate(vmWindow, created);
    return 0;
}

void ZvScrollBarCreate(HWND vmWindow, const ZvPeerEvent* created)
{
    THREAD_CHECK_WINDOW();
    const ZvPeerToolkit* tk = Toolkit();
    int32_t component = created->component;
    RECT client{};
    GetClientRect(vmWindow, &client);
    // Leaves the peer data unset, so ControlOf and RecordOf find nothing and later events skip
    // this scroll bar.
    if (tk->getAppearanceStyle(component) == ZV_SCROLL_BAR_NO_PEER_STYLE)
        return;
    int width = GetSystemMetrics(SM_CXVSCROLL);
    int height = AvailableHeight(client);
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongW(vmWindow, GWL_HINSTANCE));
    // Without WS_VISIBLE the control starts hidden. This place is provisional: a client width of
    // 240 and a bar width of 13 put it at x = 227 until OnMoved or OnPaint fits it to the
    // component.
    HWND control = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | SBS_VERT, client.right - width, 0, width,
                                   height, vmWindow, reinterpret_cast<HMENU>(static_cast<intptr_t>(-1)), instance,
                                   nullptr);
    if (control == nullptr)
        return;
    // From here on the control's messages reach ScrollBar_WndProc first; those sent during
    // creation went straight to the class.
    WNDPROC classProc = reinterpret_cast<WNDPROC>(
        SetWindowLongW(control, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<intptr_t>(&ScrollBar_WndProc))));
    g_classProc.store(classProc);
    // Owned through the component's peer data until OnDestroyed deletes it.
    auto* record = new PeerRecord{control, 0};
    tk->setPeerData(component, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)));
    // With a full map the control still mirrors the toolkit's values, but ScrollBar_OnVscroll
    // finds no entry and passes on no scrolling.
    if (ZvScrollBarMapAdd(control, component)) {
        // Copied while the VM thread waits in this request.
        int32_t tevMax = tk->scrollBarGetMaxValue(component);
        int32_t tevPage = tk->scrollBarGetPageSize(component);
        // Must follow the add, since SetCopies does nothing for a window without an entry.
        SetCopies(control, &tevMax, &tevPage);
    }
    ZvPeerTrace(u"ScrollBar DevSetComponent \n");
    ShowWindow(control, SW_HIDE);
}

// Runs on the VM execution thread. The result is 0 except for the preferred width.
int32_t ZvScrollBarPeerOnEvent(const ZvPeerEvent* event)
{
    THREAD_CHECK_VM_EXECUTION();
    if (event == nullptr || event->component == kNoHandle)
        return 0;
    const ZvPeerToolkit* tk = Toolkit();
    const int32_t component = event->component;
    switch (event->code) {
    case ZV_PEER_SCROLL_BAR_CREATED: {
        // Sent rather than posted: the event pointer must stay valid until the window thread has
        // used it, and the control has to be created on the thread its procedure runs on.
        kve_runServices().windowMessages.sendToVmWindow(MAIN_EVENT_GUI, 4, reinterpret_cast<LPARAM>(event));
        return 0;
    }
    case ZV_PEER_SCROLL_BAR_DESTROYED: OnDestroyed(component); return 0;
    case ZV_PEER_SCROLL_BAR_PAGE_SIZE: OnPageSize(component, event->p1); return 0;
    case ZV_PEER_SCROLL_BAR_MAX_VALUE: OnMaxValue(component, event->p1); return 0;
    case ZV_PEER_SCROLL_BAR_VALUE:
        ZvPeerTrace(u"ScrollBarValueChanged \n");
        // SetScrollPos raises no WM_VSCROLL, so mirroring the toolkit's value does not come back
        // as a scroll by the user.
        if (HWND control = ControlOf(component))
            SetScrollPos(control, SB_CTL, event->p1, TRUE);
        return 0;
    case ZV_PEER_EVENT_MOVED: OnMoved(component); return 0;
    case ZV_PEER_EVENT_PAINT:
    case ZV_PEER_EVENT_PAINT_HIDDEN: OnPaint(event); return 0;
    case ZV_PEER_EVENT_HIDDEN: OnHidden(component); return 0;
    case ZV_PEER_EVENT_PREFERRED_WIDTH:
        ZvPeerTrace(u"ComEvent [QG_COM_EVT_GET_PREF_WIDTH_WITH_RESPECT_TO_HEIGHT]\n");
        // The same system width the control is created with, so the layout leaves room for it; a
        // style without a native control asks for none.
        return tk->getAppearanceStyle(component) == ZV_SCROLL_BAR_NO_PEER_STYLE ? 0
                                                                                : GetSystemMetrics(SM_CXVSCROLL);
    default: return 0;
    }
}

LRESULT CALLBACK ScrollBar_WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    THREAD_CHECK_WINDOW();
    if (const char* name = MessageName(message)) {
        // The trace takes wide text. Copying stops at 23 characters, so the zeroed array keeps its
        // terminator.
        WCHAR wide[24] = {};
        for (int i = 0; name[i] && i < 23; ++i)
            wide[i] = static_cast<WCHAR>(name[i]);
        ZvPeerTrace(u"ScrollBar_WndProc: %s(0x%08X, 0x%04X 0x%08X 0x%08X)\n", wide,
                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)), message,
                    static_cast<unsigned>(wParam), static_cast<unsigned>(lParam));
    }
    switch (message) {
    case WM_ACTIVATE:
        if (LOWORD(wParam) != 0)
            SetFocus(window);
        break;
    case WM_SETFOCUS:
        ShowWindow(window, SW_SHOW);
        // Sets the position to the value it already has, for the redraw that the last argument
        // asks for.
        SetScrollPos(window, SB_CTL, GetScrollPos(window, SB_CTL), TRUE);
        g_current.store(window);
        break;
    case WM_KILLFOCUS: ShowWindow(window, SW_HIDE); break;
    case WM_PAINT:
        // The class paints first; in the other order it would paint over the frame.
        CallClass(window, message, wParam, lParam);
        ZvPeerDrawFrame(window, PeerFrame::On);
        return 0;
    case WM_VSCROLL: ScrollBar_OnVscroll(window, wParam); break;
    default: break;
    }
    return CallClass(window, message, wParam, lParam);
}

// Turns a scroll message into a new position, keeps it in range, spaces the steps out and posts
// the value to the VM thread. With a line step of 15, SB_LINEDOWN at 40 aims for 55.
void ScrollBar_OnVscroll(HWND window, WPARAM wParam)
{
    ZvPeerTrace(u"[ScrollBar_OnVscroll] enter\n");
    int position = GetScrollPos(window, SB_CTL);
    MapEntry entry{};
    if (!GetEntry(window, &entry) || entry.component == 0)
        return;
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
    GetScrollInfo(window, SB_CTL, &si);

    bool change = true;
    switch (LOWORD(wParam)) {
    case SB_LINEUP: position -= ZV_SCROLL_BAR_LINE_STEP; break;
    case SB_LINEDOWN: position += ZV_SCROLL_BAR_LINE_STEP; break;
    case SB_PAGEUP: position -= entry.tevPage; break;
    case SB_PAGEDOWN: position += entry.tevPage; break;
    case SB_THUMBPOSITION:
    // The message carries 16 bits, read here as signed: 0xFFFB becomes -5, which the check below
    // raises to nMin when that is 0.
    case SB_THUMBTRACK: position = static_cast<int16_t>(HIWORD(wParam)); break;
    // Other codes, such as the end of a scroll, still clamp and redraw the present position but
    // post no value.
    default: change = false; break;
    }
    if (position < si.nMin) {
        position = si.nMin;
    } else {
        // The last position that still shows a full page. For a range of 0 to 99 and a page of 20
        // it is 99 - 20 + 1 = 80, so 90 becomes 80.
        int last = si.nMax - static_cast<int>(si.nPage) + 1;
        if (position > last)
            position = last;
    }
    // Positions stay below the toolkit's maximum. With a maximum of 99 and a page of 0 the clamp
    // above would allow 100, which is refused here.
    if (entry.tevMax != 0 && position >= entry.tevMax)
        return;

    DWORD now = GetTickCount();
    if (g_stepped.load()) {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        DWORD since = now - g_lastStep.load();
        // Steps come at least 200 ms apart: one that arrives 150 ms after the last sleeps for 50
        // ms, and the window thread handles nothing else meanwhile.
        if (since < ZV_SCROLL_BAR_STEP_MS)
            Sleep(ZV_SCROLL_BAR_STEP_MS - since);
    }
    // Read again after the sleep, so the next interval counts from when this step takes effect.
    g_lastStep.store(GetTickCount());
    g_stepped.store(true);
    SetScrollPos(window, SB_CTL, position, TRUE);
    if (!change)
        return;
    // The toolkit belongs to the VM thread: the value goes there as a GUI
    // event whose response handler applies it.
    KmPostGuiEvent(entry.component, ZV_PEER_TYPE_SCROLL_BAR, ZV_PEER_NOTIFY_INVOKE_LATER, position, 0, 0, 0, 0,
                   g_applyHandler.load());
}

void ZvScrollBarPeerApplyValue(const int32_t* record)
{
    THREAD_CHECK_VM_EXECUTION();
    const ZvPeerToolkit* tk = Toolkit();
    if (record == nullptr || tk == nullptr)
        return;
    int32_t component = record[1];
    int32_t value = record[3];
    // The value was posted, so the component may have changed by the time it arrives; it is
    // checked again before it is touched.
    if (component == kNoHandle || tk->getType(component) != ZV_PEER_TYPE_SCROLL_BAR)
        return;
    // The value is stored before the repaint and the scroll notice, so both find the new one.
    tk->scrollBarUpdateValue(component, value);
    tk->notify(component, ZV_PEER_NOTIFY_REPAINT, 0);
    tk->notify(component, ZV_PEER_NOTIFY_SCROLL_VALUE, value);
}
