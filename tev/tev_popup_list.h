// The popup list (tag PULS, type 11, class row 27): a one-line list field
// showing its selected item and a 9 x 9 drop-down arrow (at the right end,
// at the left in right-to-left layout). Activating it opens its popup (tag
// POPN, type 15, class row 29), a list box over the same items, through an
// invoke-later notification; while open, the popup list's listener draws
// the popup's repaints straight onto the screen and nothing else repaints.
// Choosing in the popup selects the item and posts 0x1000a; closing posts
// 0x10005 and 0x10002. The popup's teardown frees the shared items.
//
// Records: the list record, then {tag PULS, highlighted index, open flag,
// popup x, y, width, height, popup} at 172; the list-box record, then
// {tag POPN, owner} at 208.
#pragma once

#include "tev_command_menu.h"
#include "tev_list_box.h"

#include <cstdint>

enum : int32_t {
    TEV_POPUP_LIST_TYPE = 11,
    TEV_POPUP_TYPE = 15,
    TEV_POPUP_LIST_SIZE = 204,
    TEV_POPUP_SIZE = 216,
    TEV_POPUP_LIST_EVENTS = 41,
    TEV_POPUP_LIST_CREATED = 39,
    TEV_POPUP_LIST_DESTROYED = 40,
};

struct TevPopUpListClass {
    TevEventHandler handlers[TEV_POPUP_LIST_EVENTS];
    TevKeyHandler keyHandler;
    TevKeyHandler activeKeyHandler;
    TevPointerHandler pointerHandler;
    TevListener savedListener;
    TevColorSpec normal[2];   // outer frame, inner frame
    TevColorSpec focused[2];  // states 2 and 3
    const uint32_t* arrowImage;
    int32_t arrowWidth;
    int32_t minimumItemHeight;
};

struct TevPopUpClass {
    TevEventHandler handlers[TEV_LIST_BOX_EVENTS];
    TevKeyHandler keyHandler;
    TevPointerHandler pointerHandler;
    TevListBoxStyle style;
    TevListBoxSoftKeys softKeys;
};

int32_t TevPopUpList_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevPopUpList_finalizeClass();
TevPopUpListClass* TevPopUpList_getClass();
TevHandle TevPopUpList_create(int32_t style);
void TevPopUpList_destroy(TevHandle handle);
TevHandle TevPopUpList_getPopup(TevHandle handle);
int32_t TevPopUpList_isOpen(TevHandle handle);
int32_t TevPopUpList_handleEvent(const TevEventRecord* event);
int32_t TevPopUpList_defaultEventHandler(const TevEventRecord* event);
int32_t TevPopUpList_defaultPointerHandler(const TevPointerRecord* pointer);
void TevPopUpList_openPopup(const int32_t* record);
void TevPopUpList_cancelPopup(TevHandle handle);
int32_t TevPopUpList_popupListener(TevCallback callback, const TevNotification* notification);

int32_t TevPopUp_initializeClass(int32_t optionCount, const char* const* options);
int32_t TevPopUp_finalizeClass();
TevHandle TevPopUp_create(int32_t style, TevHandle owner);
void TevPopUp_destroy(TevHandle handle);
TevHandle TevPopUp_getOwner(TevHandle handle);
void TevPopUp_getContentRect(TevHandle handle, TevRect* rect);
int32_t TevPopUp_defaultKeyHandler(const TevKeyRecord* key);
int32_t TevPopUp_defaultPointerHandler(const TevPointerRecord* pointer);
