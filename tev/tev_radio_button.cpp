/*
 * Builds three kinds of list box from one set of helpers; each kind is a class record in a global
 * slot plus its own tag and type number. The event, active-key and pointer handlers given to a
 * list read that record on each call, so a changed slot also affects lists that already exist. An
 * event goes through Dispatch to the class's handler table and by default ends in ClassHandler. A
 * class must be initialised before its first list is created and finalised after its last is gone,
 * because the handlers use the record without a null check.
 */
#include "tev_radio_button.h"

#include "tev_toolkit.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int32_t kTag = 208;

MX_VMBSS(TevChoiceListClass*, g_radioClass);
MX_VMBSS(TevChoiceListClass*, g_implicitClass);
MX_VMBSS(TevChoiceListClass*, g_checkBoxClass);

// The active-key handler that InitClass stores in the radio-button record. It reads the soft keys
// when the key arrives, so later changes to them take effect.
int32_t ActiveKeyFromSlot(const TevKeyRecord* key)
{
    return TevListBox_handleKey(key, &g_radioClass->softKeys);
}

// Makes the class record of one kind of list into its slot: 0, or -1
// without memory.
int32_t InitClass(TevChoiceListClass*& slot, TevEventHandler defaultHandler, TevKeyHandler keyHandler,
                  TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t softKeyFlag = 0)
{
    auto* record = static_cast<TevChoiceListClass*>(TevMem_allocPointer(sizeof(TevChoiceListClass)));
    if (!record)
        return -1;
    // Every slot starts with a callable handler, so Dispatch needs no null check.
    for (TevEventHandler& handler : record->handlers)
        handler = defaultHandler;
    TevListBox_copyStyle(&record->style);
    TevListBox_initSoftKeys(&record->softKeys, softKeyFlag);
    record->keyHandler = keyHandler;
    record->activeKeyHandler = activeKeyHandler;
    record->pointerHandler = pointerHandler;
    // Written only once the record is complete; on failure the slot keeps its old value.
    slot = record;
    return 0;
}

// Clearing the slot makes a second call do nothing but return 0.
int32_t FiniClass(TevChoiceListClass*& slot)
{
    if (slot)
        TevMem_freePointer(slot);
    slot = nullptr;
    return 0;
}

// Codes from 0 to TEV_LIST_BOX_EVENTS - 1 index the table; others would read outside it and go to
// the fallback. A handler in the table must not pass its event back to Dispatch, or the two would
// call each other without end.
int32_t Dispatch(const TevChoiceListClass* cls, TevEventHandler fallback, const TevEventRecord* event)
{
    if (event->code >= 0 && event->code < TEV_LIST_BOX_EVENTS)
        return cls->handlers[event->code](event);
    return fallback(event);
}

// Painting needs the style and soft keys of the class, so it is done here. The created and
// destroyed events stop with 0 and do not reach TevListBox_defaultHandler.
int32_t ClassHandler(const TevChoiceListClass* cls, const TevEventRecord* event)
{
    switch (event->code) {
    case TEV_EVENT_PAINT: TevListBox_paint(event->component, event->p1, &cls->style, &cls->softKeys); return 0;
    case TEV_LIST_BOX_CREATED:
    case TEV_LIST_BOX_DESTROYED: return 0;
    default: return TevListBox_defaultHandler(event);
    }
}

TevHandle Create(int32_t style, uint32_t tag, TevEventHandler subclass, TevKeyHandler keyHandler,
                 TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t type,
                 int32_t itemAppearance, int32_t multiple = 0)
{
    TevHandle handle = TevMem_allocHandle(TEV_CHOICE_LIST_SIZE);
    if (handle == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(handle));
    std::memset(record, 0, TEV_CHOICE_LIST_SIZE);
    // If the list-box part cannot be set up, the half-made record is unlocked and freed here, and
    // the caller sees the same TEV_NO_HANDLE as for lack of memory.
    if (!TevListBox_initWithDefaults(handle, record, subclass, keyHandler, activeKeyHandler, pointerHandler, style,
                                     type, multiple, itemAppearance, 1)) {
        TevMem_unlockHandle(handle);
        TevMem_freeHandle(handle);
        return TEV_NO_HANDLE;
    }
    // Destroy finds the record by this tag, and the tag is in place before the created event runs
    // a handler.
    TevSetWordAt(record, kTag, tag);
    TevMem_unlockHandle(handle);
    TevComponent_sendEvent(handle, TEV_LIST_BOX_CREATED, style, 0, 0, 0);
    // The owner link lets the scroll bar move the list: TevScrollBar_updateValue looks up the
    // owner's type and, for types 2, 3 and 7 made here, calls the list-box scroll hook with this
    // handle.
    TevComponent_setOwner(TevListBox_getScrollBar(handle), handle);
    return handle;
}

void Destroy(TevHandle handle, uint32_t tag)
{
    // Sent first, while the record is still tagged and whole, so that handlers can still use the
    // list.
    TevComponent_sendEvent(handle, TEV_LIST_BOX_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(handle, kTag, tag);
    TevListBox_detach(handle, record);
    TevSetWordAt(record, kTag, 0);
    TevListBox_fini(record);
    TevMem_unlockHandle(handle);
    TevMem_freeHandle(handle);
}

}  // namespace

// ---- Radio-button list ----------------------------------------------------------------

int32_t TevRadioButton_initClass(int32_t, const char* const*)
{
    return InitClass(g_radioClass, TevRadioButton_defaultHandler, TevComponent_defaultKeyFilter, ActiveKeyFromSlot,
                     TevListBox_handlePointer);
}

int32_t TevRadioButton_finiClass()
{
    return FiniClass(g_radioClass);
}

TevChoiceListClass* TevRadioButton_getClass()
{
    return g_radioClass;
}

TevHandle TevRadioButton_create(int32_t style)
{
    return Create(style, TEV_TAG_RDBT, TevRadioButton_dispatch, TevRadioButton_keyFilter, TevRadioButton_keyHandler,
                  TevRadioButton_pointerHandler, TEV_RADIO_BUTTON_TYPE, TEV_MARK_RADIO);
}

void TevRadioButton_destroy(TevHandle handle)
{
    Destroy(handle, TEV_TAG_RDBT);
}

int32_t TevRadioButton_dispatch(const TevEventRecord* event)
{
    return Dispatch(g_radioClass, TevRadioButton_defaultHandler, event);
}

int32_t TevRadioButton_defaultHandler(const TevEventRecord* event)
{
    return ClassHandler(g_radioClass, event);
}

int32_t TevRadioButton_keyFilter(const TevKeyRecord* key)
{
    return g_radioClass->keyHandler(key);
}

int32_t TevRadioButton_keyHandler(const TevKeyRecord* key)
{
    return g_radioClass->activeKeyHandler(key);
}

int32_t TevRadioButton_pointerHandler(const TevPointerRecord* pointer)
{
    return g_radioClass->pointerHandler(pointer);
}

// ---- Implicit list ---------------------------------------------------------------------

int32_t TevImplicitList_initClass(int32_t, const char* const*)
{
    // The slots hold the real key and pointer handlers, while TevImplicitList_create gives each
    // list the forwarders ImplicitActiveKey and ImplicitPointer. A forwarder stored in its own
    // slot would call itself without end.
    return InitClass(g_implicitClass, TevImplicitList_defaultHandler, TevListBox_keyFilter,
                     TevImplicitList_keyHandler, TevImplicitList_pointerHandler);
}

int32_t TevImplicitList_finiClass()
{
    return FiniClass(g_implicitClass);
}

TevChoiceListClass* TevImplicitList_getClass()
{
    return g_implicitClass;
}

namespace {

int32_t ImplicitActiveKey(const TevKeyRecord* key)
{
    return g_implicitClass->activeKeyHandler(key);
}

int32_t ImplicitPointer(const TevPointerRecord* pointer)
{
    return g_implicitClass->pointerHandler(pointer);
}

// The select action: selects the current item when it is not and always
// reports the choice.
void SelectAction(TevHandle handle, int32_t index)
{
    // The earlier state goes out as the last argument, so a listener can tell a new choice from a
    // repeated one. Choosing unselected item 2 selects it and reports 2, 1, 0; choosing it again
    // selects nothing and reports 2, 1, 1.
    int32_t was = TevList_isSelected(handle, index);
    if (!was)
        TevList_selectItem(handle, index, 1);
    TevEvent_notify3(handle, TEV_NOTIFY_CHOICE, index, 1, was);
}

}  // namespace

TevHandle TevImplicitList_create(int32_t style)
{
    return Create(style, TEV_TAG_IMPL, TevImplicitList_handleEvent, TevListBox_keyFilter, ImplicitActiveKey,
                  ImplicitPointer, TEV_IMPLICIT_LIST_TYPE, TEV_MARK_PLAIN);
}

void TevImplicitList_destroy(TevHandle handle)
{
    Destroy(handle, TEV_TAG_IMPL);
}

int32_t TevImplicitList_handleEvent(const TevEventRecord* event)
{
    TevHandle handle = event->component;
    // Runs before the class handler sees the removal: if item 0 went while the current index was 0
    // and items remain, item 0 is selected again so that the list keeps a selection.
    if (event->code == TEV_LIST_ITEM_REMOVED && event->p1 == 0 && TevListBox_getCurrent(handle) == 0 &&
        TevList_getItemCount(handle) > 0)
        TevList_selectItem(handle, 0, 1);
    int32_t result = Dispatch(g_implicitClass, TevImplicitList_defaultHandler, event);
    // Keeps selection and current item together, after the class handler has run. A selection
    // event with p2 of 0 does not move the current item, and a negative current index selects
    // nothing.
    if (event->code == TEV_LIST_ITEM_SELECTION && event->p2 != 0)
        TevListBox_setCurrent(handle, event->p1);
    else if (event->code == TEV_LIST_BOX_CURRENT && event->p1 >= 0)
        TevList_selectItem(handle, event->p1, 1);
    return result;
}

int32_t TevImplicitList_defaultHandler(const TevEventRecord* event)
{
    return ClassHandler(g_implicitClass, event);
}

int32_t TevImplicitList_keyHandler(const TevKeyRecord* key)
{
    if (key->keyCode != 20 || key->type != 3)
        return TevListBox_handleKey(key, &g_implicitClass->softKeys);
    // With no current item there is no choice to report, but the key still goes on to the default
    // active-key handler.
    int32_t current = TevListBox_getCurrent(key->component);
    if (current >= 0)
        SelectAction(key->component, current);
    return TevComponent_defaultActiveKeyHandler(key);
}

int32_t TevImplicitList_pointerHandler(const TevPointerRecord* pointer)
{
    TevHandle handle = pointer->component;
    // A pointer event of this kind on the item that is already current counts as a choice and ends
    // here. On another item it goes to the shared handler.
    if (pointer->words[0] == 2 && pointer->words[1] == 0 && TevComponent_getState(handle) >= TEV_STATE_ACTIVE) {
        int32_t index = TevListBox_itemAt(handle, pointer->words[2], pointer->words[3]);
        // The test for -1 keeps a press outside the items from matching a negative current index.
        if (index != -1 && index == TevListBox_getCurrent(handle)) {
            SelectAction(handle, index);
            return 0;
        }
    }
    return TevListBox_handlePointer(pointer);
}

// ---- Check-box group --------------------------------------------------------------------

namespace {

int32_t CheckBoxKeyFilter(const TevKeyRecord* key)
{
    return g_checkBoxClass->keyHandler(key);
}

// Sits in the class record's slot; CheckBoxActiveKey is the forwarder that the lists receive and
// that calls it.
int32_t CheckBoxActiveKeyFromSlot(const TevKeyRecord* key)
{
    return TevListBox_handleKey(key, &g_checkBoxClass->softKeys);
}

int32_t CheckBoxActiveKey(const TevKeyRecord* key)
{
    return g_checkBoxClass->activeKeyHandler(key);
}

int32_t CheckBoxPointer(const TevPointerRecord* pointer)
{
    return g_checkBoxClass->pointerHandler(pointer);
}

}  // namespace

int32_t TevCheckBox_initializeClass(int32_t, const char* const*)
{
    return InitClass(g_checkBoxClass, TevCheckBox_defaultEventHandler, TevComponent_defaultKeyFilter,
                     CheckBoxActiveKeyFromSlot, TevListBox_handlePointer, 1);
}

int32_t TevCheckBox_finalizeClass()
{
    return FiniClass(g_checkBoxClass);
}

TevChoiceListClass* TevCheckBox_getClass()
{
    return g_checkBoxClass;
}

TevHandle TevCheckBox_create(int32_t style)
{
    // The last argument asks for multiple selection; the other two kinds leave it at 0.
    return Create(style, TEV_TAG_CKBX, TevCheckBox_handleEvent, CheckBoxKeyFilter, CheckBoxActiveKey,
                  CheckBoxPointer, TEV_CHECK_BOX_TYPE, TEV_MARK_CHECK, 1);
}

void TevCheckBox_destroy(TevHandle handle)
{
    Destroy(handle, TEV_TAG_CKBX);
}

int32_t TevCheckBox_handleEvent(const TevEventRecord* event)
{
    return Dispatch(g_checkBoxClass, TevCheckBox_defaultEventHandler, event);
}

int32_t TevCheckBox_defaultEventHandler(const TevEventRecord* event)
{
    return ClassHandler(g_checkBoxClass, event);
}
