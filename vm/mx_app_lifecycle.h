// Application lifecycle: the host's pause, resume, destroy and terminate
// requests become process events for the Java runtime; the runtime's reports
// (started, paused, resumed, destroyed) become host events 20 to 23. The
// flags below tie requests and reports together; they live in the VM data
// sections, so every run starts with them cleared.
#pragma once

#include "mx_vm_start.h"

#include <cstdint>

struct mxAppFlags {
    volatile int32_t paused;
    volatile int32_t systemPausePending;
    volatile int32_t selectorActive;
    volatile int32_t selectorShowing;
    volatile int32_t selectorShownOnce;
    volatile int32_t pauseNotifyPending;
    volatile int32_t applicationStarted;
    volatile int32_t backlightFlashPending;
};

extern mxAppFlags g_mxApp;

// Bits of the application state word (g_mxVm.appState).
enum : int32_t {
    MX_APP_STATE_SYSTEM_PAUSE = 16,
    MX_APP_STATE_PAUSE = 32,
    MX_APP_STATE_DESTROY = 64,
};

// Sub-codes of the system process event.
enum : int32_t {
    MX_SYSTEM_EVENT_DESTROYING = 7,
    MX_SYSTEM_EVENT_RESUME = 100,
    MX_SYSTEM_EVENT_SELECTOR_PAUSE = 103,
};

// Host requests, on any thread. 0 when accepted; -2 (or -1 for a destroy of
// a vmId below 1) when refused, with nothing changed.
int mxVmPauseMIDP(int vmId);
int mxVmResumeMIDP(int vmId);
int mxVmDestroyMIDP(int vmId);
// Ends the VM at its next idle or busy wait; mxVmStartMIDP then returns -11.
int mxVmTerminate(int vmId);
int mxVm_systemPause(int vmId, int kind);

// VM suspension on the VM execution thread: 0, or -1 when the VM is not
// active (suspend) or active (resume), or no core runs. suspend returns only
// after the host resumed the VM (or not at all when it is terminated).
int mxVm_suspend(int vmId);
int mxVm_resume(int vmId);

// Reports of the Java runtime.
void mxAppEvent_started();
void mxAppEvent_paused();
void mxAppEvent_resumed();
void mxAppEvent_destroyed();
void mxAppEvent_paintReady();

void mxDisplay_setBacklightFlashPending(int flag);
int mxDisplay_isBacklightFlashPending();

// Attributes of the running suite. sources: 1 the JAD, 2 the manifest, 3
// both (the JAD's value wins). The value length (at most outSize bytes, not
// terminated), -1 when absent or unreadable, -2 when memory is short.
enum : int { MX_APP_PROPERTY_JAD = 1, MX_APP_PROPERTY_MANIFEST = 2, MX_APP_PROPERTY_BOTH = 3 };
int mxAppProperty_lookup(const char16_t* key, int keyLength, char* out, int outSize, int sources);
int mxAppProperty_get(const char16_t* key, int keyLength, char* out, int outSize);

// Registers the natives of javax/microedition/midlet/MIDlet with the kit.
void mxAppLifecycle_registerNatives();
