#include "tev_peer_toolkit.h"

#include "tev_component.h"
#include "tev_event.h"
#include "tev_scroll_bar.h"

namespace {

// The peers' handlers per event code of the scroll-bar class; one
// trampoline of the toolkit's own type calls them with the peers' record.
ZvPeerEventHandler g_scrollBarHandlers[TEV_SCROLL_BAR_EVENTS];

ZvPeerEvent ToPeer(const TevEventRecord* event)
{
    return ZvPeerEvent{
        static_cast<int32_t>(event->component), event->code, event->p1, event->p2, event->p3, event->p4};
}

int32_t ScrollBarTrampoline(const TevEventRecord* event)
{
    if (event == nullptr)
        return 0;
    ZvPeerEventHandler handler = event->code >= 0 && event->code < TEV_SCROLL_BAR_EVENTS
                                     ? g_scrollBarHandlers[event->code]
                                     : nullptr;
    if (handler == nullptr)
        return TevScrollBar_defaultHandler(event);
    const ZvPeerEvent peer = ToPeer(event);
    return handler(&peer);
}

TevHandle Handle(int32_t component)
{
    return static_cast<TevHandle>(component);
}

int32_t GetType(int32_t c)
{
    return TevComponent_getType(Handle(c));
}
int32_t GetStyle(int32_t c)
{
    return TevComponent_getAppearanceStyle(Handle(c));
}
int32_t GetState(int32_t c)
{
    return TevComponent_getState(Handle(c));
}
void SetStateQuiet(int32_t c, int32_t state)
{
    TevComponent_setStateQuiet(Handle(c), state);
}
int32_t GetFocusPolicy(int32_t c)
{
    return TevComponent_getFocusPolicy(Handle(c));
}
void GetBounds(int32_t c, int32_t* x, int32_t* y, int32_t* width, int32_t* height)
{
    *x = TevComponent_getX(Handle(c));
    *y = TevComponent_getY(Handle(c));
    *width = TevComponent_getWidth(Handle(c));
    *height = TevComponent_getHeight(Handle(c));
}
// Fonts are porting-layer font addresses; -1 (no font) becomes 0.
int32_t GetFont(int32_t c)
{
    int32_t font = TevComponent_getFont(Handle(c));
    return font == -1 ? 0 : font;
}
uint32_t GetPeerData(int32_t c)
{
    return TevComponent_getPeerData(Handle(c));
}
void SetPeerData(int32_t c, uint32_t data)
{
    TevComponent_setPeerData(Handle(c), data);
}
void Notify(int32_t c, int32_t code, int32_t p1)
{
    TevEvent_notify1(Handle(c), code, p1);
}
void SetScrollBarHandler(int32_t code, ZvPeerEventHandler handler)
{
    if (code < 0 || code >= TEV_SCROLL_BAR_EVENTS)
        return;
    g_scrollBarHandlers[code] = handler;
    TevScrollBar_setEventHandler(code, ScrollBarTrampoline);
}
int32_t ScrollBarMax(int32_t c)
{
    return TevScrollBar_getMaxValue(Handle(c));
}
int32_t ScrollBarPage(int32_t c)
{
    return TevScrollBar_getPageSize(Handle(c));
}
void ScrollBarUpdate(int32_t c, int32_t value)
{
    TevScrollBar_updateValue(Handle(c), value);
}

// The text-box entries come with the text box class; until then the peers
// report them as not provided.
const ZvPeerToolkit kTable = {
    GetType,     GetStyle,    GetState, SetStateQuiet,       GetFocusPolicy, GetBounds,     GetFont,
    GetPeerData, SetPeerData, Notify,   SetScrollBarHandler, ScrollBarMax,   ScrollBarPage, ScrollBarUpdate,
};

}  // namespace

const ZvPeerToolkit* TevPeerToolkit_table()
{
    return &kTable;
}
