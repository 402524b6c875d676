// The queue sets read by the Java event threads of the UI and of system
// dialogs, and the natives of those thread classes. Each set is a handful of
// queues in priority groups read through one combined wait; the posters of
// key, pointer, GUI, MIDP and display events find the queue ids here.
#pragma once

#include <cstdint>

struct mxUiEventQueueIds {
    int32_t gui;
    int32_t guiMerge;
    int32_t midp;
    int32_t display;
    int32_t showNotify;
    int32_t signal5;
    int32_t key;
    int32_t pointer;
    int32_t signal4;
    int32_t waitId;
};

struct mxDialogEventQueueIds {
    int32_t gui;
    int32_t guiMerge;
    int32_t key;
    int32_t pointer;
    int32_t spare;
    int32_t waitId;
};

// Ids of the sets (all 0 until their event thread created them).
const mxUiEventQueueIds* mxUiEvent_queues();
const mxDialogEventQueueIds* mxDialogEvent_queues();

// Creates and registers a set; returns the wait id. Exhaustion is fatal.
int mxUiEvent_createQueues();
int mxDialogEvent_createQueues();

// Empties the key event queue of the UI set (when it exists).
void mxKeyEvent_clearQueue();

// The largest event of either set, in words.
enum : int { MX_UI_EVENT_MAX_WORDS = 10 };

// Registers the natives of com/moltra/micro/event/UiEventThread and
// com/moltra/security/DialogEventThread with the kit.
void mxEventThreads_registerNatives();
