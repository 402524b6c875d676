// Extension modules: at every VM start each optional part of the class
// library hooks itself into the VM (connector schemes, VM-callback tables,
// the deferred-connection machinery). Also the native resources that are let
// go while the VM is suspended and taken back on resume, and small wrapper
// services of the natives (option lookup, case-insensitive compare, UTF-16
// to UTF-8 copies).
#pragma once

#include <windows.h>

#include <cstdint>

// Registers every module in its fixed order; always 0 (refusals are traced by
// the scheme and callback registries).
int mxExtModules_register();

// A native resource that follows the VM through suspend, resume and stop.
// The record belongs to the part that registers it and must outlive the run.
struct mxPlatformResource {
    mxPlatformResource* next;
    void (*suspend)();
    void (*resume)();
    void (*terminate)();
};
DEVICE_LAYOUT_ASSERT(sizeof(mxPlatformResource) == 16);

// 1 when the record is in the list (a second registration keeps one entry),
// 0 for null.
int mxPlatformResource_register(mxPlatformResource* record);
void mxPlatformResourceSuspend();
void mxPlatformResourceResume();
// Runs the terminate hooks once per run.
void mxPlatformResource_terminateAll();

// Whether the core module's resume hook ran since the last clear; the timer
// natives resume their waiting thread on it.
int mxTimer_isResumePending();
void mxTimer_clearResumePending();

// Hands a VM event (1 started, 2 suspended, 3 resumed, 4 stopped) to the
// Bluetooth listeners; 0, or -1 when the four slots are taken.
typedef void (*mxBtVmListener)(int vmEvent);
int mxBtVmListener_register(mxBtVmListener listener);

// The option buffer of the run (512 bytes of native memory); running out of
// memory ends the VM with "OutOfMemoryError".
void mxOption_initBuffer();
// The option's UTF-8 value: the porting layer's, else the built-in default,
// else null. An empty key gives "". The result lives in the option buffer
// (or is static) and is valid until the next lookup.
const char* mxOption_getUtf8(const char* key);
// The built-in default of the key, or null.
const char* mxOption_getDefault(const char* key);

// Compares with a-z taken as A-Z: the difference of the first differing
// folded characters, 0 when both end together.
int mxStrCaseCompare(const char* a, const char* b);

// A new NUL-terminated UTF-8 block of native memory (free it with
// mxMemory_freePointer), or null when the text cannot be converted or memory
// is short.
char* mxUtf16ToUtf8Alloc(const WCHAR* characters, int length);
