// The confirm dialog (type 13): the full-screen component on which the user
// allows or refuses a protected operation. It shows a title, a message and
// either the permission choices, two exclusive choices, or the message
// alone with soft-key answers; the answer is posted to its listener:
// 0x1000a (allowed, code), 0x1000b (index, 0) or 0x1000c (0). A class-wide
// switch lets the platform's yes/no box (hook 41) draw every dialog.
//
// Record: the COMP section, then the CONF section from 140.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_CONFIRM_TYPE = 13,
    TEV_CONFIRM_STYLE = 276,
    TEV_CONFIRM_EVENTS = 52,
    TEV_CONFIRM_SCROLL_STEP = 12,
    TEV_CONFIRM_CHOICES = 6,
};

enum TevConfirmNotification : int32_t {
    TEV_CONFIRM_ANSWER = 0x1000a,     // allowed 0/1, code
    TEV_CONFIRM_EXCLUSIVE = 0x1000b,  // selected index, 0
    TEV_CONFIRM_CANCEL = 0x1000c,
};

enum TevConfirmEvent : int32_t {
    TEV_CONFIRM_CREATED = 29,  // appearance style
    TEV_CONFIRM_DESTROYED = 30,
    TEV_CONFIRM_PERMISSION_INDEX = 31,  // new, old
    TEV_CONFIRM_MESSAGE = 32,
    TEV_CONFIRM_MODES = 34,  // mask, 0
    TEV_CONFIRM_TEXT_OK = 35,
    TEV_CONFIRM_TEXT_BLANKET = 36,
    TEV_CONFIRM_TEXT_SESSION = 44,  // slots 1, 2, 3
    TEV_CONFIRM_TEXT_NOT_NOW = 45,
    TEV_CONFIRM_TEXT_NEVER = 46,
    TEV_CONFIRM_TITLE = 49,
    TEV_CONFIRM_TEXT_CANCEL = 50,
};

// Class row 28.
struct TevConfirmClass {
    TevEventHandler handlers[TEV_CONFIRM_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    int32_t insetTop, insetLeft, insetRight, insetBottom;
    int32_t scrollBarShowMode;  // 1 when needed, 2 always, 3 never
    int32_t scrollBarSide;      // 1 trailing, 2 leading
};

int32_t TevConfirm_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevConfirm_finalizeClass();
TevConfirmClass* TevConfirm_getClass();

// TEV_NO_HANDLE for a style other than 276 or without memory.
TevHandle TevConfirm_create(int32_t style);
void TevConfirm_destroy(TevHandle dialog);

// String setters: 0, or -1 when the string cannot be made (nothing changed).
int32_t TevConfirm_setTitle(TevHandle dialog, const uint16_t* chars, int32_t count);
int32_t TevConfirm_setMessage(TevHandle dialog, const uint16_t* chars, int32_t count);
int32_t TevConfirm_setTextOk(TevHandle dialog, const uint16_t* chars, int32_t count);
int32_t TevConfirm_setTextCancel(TevHandle dialog, const uint16_t* chars, int32_t count);
int32_t TevConfirm_setChoiceText(TevHandle dialog, int32_t slot, const uint16_t* chars, int32_t count);
int32_t TevConfirm_setTextExclusiveChoices(TevHandle dialog, const uint16_t* charsA, int32_t countA,
                                           const uint16_t* charsB, int32_t countB);
// 1..3, else error 3.
void TevConfirm_setOkKeyPos(TevHandle dialog, int32_t position);
void TevConfirm_setCancelKeyPos(TevHandle dialog, int32_t position);
void TevConfirm_setDialogType(TevHandle dialog, int32_t type);
int32_t TevConfirm_getDialogType(TevHandle dialog);
void TevConfirm_setPermissionIndex(TevHandle dialog, int32_t index);
void TevConfirm_setForegroundColor(TevHandle dialog, uint32_t color);
void TevConfirm_setBackgroundColor(TevHandle dialog, uint32_t color);
// Bits 1 blanket, 2 session, 4 one-shot, 8 never; rebuilds the choice list
// when the mask changes. 0, or -1 when an item could not be made.
int32_t TevConfirm_setInteractionModes(TevHandle dialog, int32_t mask);
int32_t TevConfirm_getInteractionModes(TevHandle dialog);
void TevConfirm_setInitialInteractionMode(TevHandle dialog, int32_t code);
int32_t TevConfirm_getInitialInteractionMode(TevHandle dialog);
int32_t TevConfirm_getAnswerMask(TevHandle dialog);
TevHandle TevConfirm_getChoiceList(TevHandle dialog);
TevHandle TevConfirm_getExclusiveList(TevHandle dialog);
TevHandle TevConfirm_getTitleComponent(TevHandle dialog);
int32_t TevConfirm_getScrollOffset(TevHandle dialog);
int32_t TevConfirm_isScrollBarShown(TevHandle dialog);

// Class-wide settings.
void TevConfirm_setClientInsets(int32_t top, int32_t left, int32_t right, int32_t bottom);
void TevConfirm_setScrollBarShowMode(int32_t mode);  // 1..3, else error 3
void TevConfirm_setScrollbarVPos(int32_t position);  // 1..2, else error 3
void TevConfirm_setNativeDialogEvtHandler();

// Posts the answer of the highlighted choice.
void TevConfirm_answer(TevHandle dialog);
void TevConfirm_scrollBy(TevHandle dialog, int32_t delta);
void TevConfirm_layout(TevHandle dialog);
void TevConfirm_paint(TevHandle dialog, int32_t graphics);
int32_t TevConfirm_drawNativeDialog(TevHandle dialog, int32_t key);

int32_t TevConfirm_handleEvent(const TevEventRecord* event);
int32_t TevConfirm_defaultEventHandler(const TevEventRecord* event);
int32_t TevConfirm_defaultKeyHandler(const TevKeyRecord* key);
int32_t TevConfirm_nativeDialogKeyHandler(const TevKeyRecord* key);
int32_t TevConfirm_defaultPointerHandler(const TevPointerRecord* pointer);
