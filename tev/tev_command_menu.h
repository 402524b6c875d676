// The command menu (tag CMMN, type 12, class row 26): a full-screen list
// box of numbered commands under the heading "Menu". Up and down move,
// select, a digit (1 to 9, 0 for the tenth) or a tap on the current row
// chooses, soft key 1 "Back" leaves. Without soft keys a first row
// "<< Close >>" stands in for the back key. A choice posts 0x1000a
// {command index, 1, was selected}, back posts 0x1000b. While shown, the
// menu's listener draws its repaints straight onto the screen.
//
// Record: the list-box record, then {tag CMMN, close row inserted} at 208.
#pragma once

#include "tev_list_box.h"

#include <cstdint>

enum : int32_t {
    TEV_COMMAND_MENU_TYPE = 12,
    TEV_COMMAND_MENU_SIZE = 216,
};

// The list box's soft keys, plus the soft key (1 to 3) that chooses the
// current row, -1 for none.
struct TevCommandMenuSoftKeys {
    TevListBoxSoftKeys keys;
    int32_t chooseKey;
};

struct TevColorSpec {
    int32_t kind;
    uint32_t value;
};

struct TevCommandMenuClass {
    TevEventHandler handlers[TEV_LIST_BOX_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    TevListener savedListener;
    const uint16_t* heading;  // "Menu"
    int32_t headingLength;
    int32_t headingWidth;
    TevColorSpec headingColor;
    TevColorSpec underlineColor;
    TevCommandMenuSoftKeys softKeys;
    const uint16_t* closeText;
    int32_t closeLength;
    TevColorSpec closeForeground;
    TevColorSpec closeBackground;
};

int32_t TevCommandMenu_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevCommandMenu_finalizeClass();
TevCommandMenuClass* TevCommandMenu_getClass();
TevHandle TevCommandMenu_create(int32_t style);
void TevCommandMenu_destroy(TevHandle handle);
int32_t TevCommandMenu_handleEvent(const TevEventRecord* event);
int32_t TevCommandMenu_defaultEventHandler(const TevEventRecord* event);
int32_t TevCommandMenu_defaultKeyHandler(const TevKeyRecord* key);
int32_t TevCommandMenu_defaultPointerHandler(const TevPointerRecord* pointer);
int32_t TevCommandMenu_listener(TevCallback callback, const TevNotification* notification);
void TevCommandMenu_choose(TevHandle handle, int32_t index);
