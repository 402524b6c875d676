/*
 * Delivers toolkit notifications along one path: the notify helpers and the invoke-later post fill
 * a record and pass it to TevEvent_postToListener. That function offers it to the component's own
 * listener, then to the one shared in g_tev, which module init must set before a post can fall
 * through to it.
 */
#include "tev_event.h"

#include "tev_component.h"
#include "tev_state.h"

void TevEvent_emptyCallback(const int32_t*) {}

void TevToolkit_setListener(TevListener listener)
{
    if (!listener)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_tev.listener = listener;
}

TevListener TevToolkit_getListener()
{
    return g_tev.listener;
}

// There is no return statement, so this depends on TevError_raise not coming back.
int32_t TevEvent_noListener(TevCallback, const TevNotification*)
{
    TevError_raise(TEV_ERROR_ILLEGAL_STATE);
}

int32_t TevEvent_moduleInit(int32_t, const char* const*)
{
    TevToolkit_setListener(TevEvent_noListener);
    return 0;
}

int32_t TevEvent_postToListener(TevCallback callback, const TevNotification* notification)
{
    if (!callback)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    if (notification->component != TEV_NO_HANDLE) {
        if (TevListener own = TevComponent_getListener(notification->component)) {
            // Zero means not taken, and the toolkit listener then gets the same record.
            if (int32_t result = own(callback, notification))
                return result;
        }
    }
    // Without a toolkit listener (the toolkit not started) nobody can take it.
    if (!g_tev.listener)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    return g_tev.listener(callback, notification);
}

int32_t TevEvent_notify(TevHandle component, int32_t code)
{
    return TevEvent_notify3(component, code, 0, 0, 0);
}

int32_t TevEvent_notify1(TevHandle component, int32_t code, int32_t p1)
{
    return TevEvent_notify3(component, code, p1, 0, 0);
}

int32_t TevEvent_notify2(TevHandle component, int32_t code, int32_t p1, int32_t p2)
{
    return TevEvent_notify3(component, code, p1, p2, 0);
}

int32_t TevEvent_notify3(TevHandle component, int32_t code, int32_t p1, int32_t p2, int32_t p3)
{
    // The record lives in this stack frame, so a receiver that defers its work must copy it before
    // returning.
    const TevNotification notification = {0, component, code, p1, p2, p3, 0};
    return TevEvent_postToListener(TevEvent_emptyCallback, &notification);
}

int32_t TevEvent_postInvokeLater(TevCallback callback, TevHandle component)
{
    const TevNotification notification = {0, component, TEV_NOTIFY_INVOKE_LATER, 0, 0, 0, 0};
    return TevEvent_postToListener(callback, &notification);
}
