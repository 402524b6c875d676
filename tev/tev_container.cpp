/*
 * Extends the base component with an ordered list of children and the index of the focused one, -1
 * for none. Events reach the container's handler first, which passes visibility and direction on
 * to the children and then calls the subclass handler stored in the record. Inserting and removing
 * keep three things in step: the child array, each child's owner and the focused index. A
 * component that leaves its owner comes back here through a global hook, so that path sends the
 * same removal events as a direct call.
 */
#include "tev_container.h"

#include "tev_array.h"
#include "tev_state.h"

namespace {

constexpr int32_t kTag = TEV_CONTAINER_SECTION;
// Byte offsets into the component's record, as is the tag's: the subclass handler, the handle of
// the child array and the focused index, one 32-bit word each.
constexpr int32_t kSubclassHandler = 144;
constexpr int32_t kChildren = 148;
constexpr int32_t kFocused = 152;

uint32_t Word(TevHandle container, int32_t offset)
{
    return TevRecord_getWord(container, kTag, TEV_TAG_CTNR, offset);
}

void SetWord(TevHandle container, int32_t offset, uint32_t value)
{
    TevRecord_setWord(container, kTag, TEV_TAG_CTNR, offset, value);
}

TevHandle Children(TevHandle container)
{
    return Word(container, kChildren);
}

int32_t Focused(TevHandle container)
{
    return static_cast<int32_t>(Word(container, kFocused));
}

void CheckIndex(TevHandle container, int32_t index)
{
    if (index < 0 || index >= TevContainer_getChildCount(container))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
}

TevRect Bounds(TevHandle component)
{
    return {TevComponent_getX(component), TevComponent_getY(component), TevComponent_getWidth(component),
            TevComponent_getHeight(component)};
}

TevRect ContentRect(TevHandle container)
{
    TevRect content;
    // The rectangle is copied out while the record is locked, so the caller holds no pointer into
    // it after the unlock.
    const uint8_t* record = TevRecord_lockTagged(container, kTag, TEV_TAG_CTNR);
    TevComponent_getContentRect(record, &content);
    TevMem_unlockHandle(container);
    return content;
}

// Shows the children on the screen inside the content area, hides the rest.
void UpdateVisibility(TevHandle container, int32_t graphics)
{
    TevRect area = {0, 0, TevScreen_getWidth(), TevScreen_getHeight()};
    const TevRect content = ContentRect(container);
    TevRect_intersect(&area, &content);
    const int32_t count = TevContainer_getChildCount(container);
    for (int32_t i = 0; i < count; ++i) {
        const TevHandle child = TevContainer_getChild(container, i);
        const TevRect bounds = Bounds(child);
        // A partial overlap is enough to be shown. On a screen 320 high, a child at y 310 with
        // height 20 is still shown if the content area reaches that far down.
        if (TevRect_intersects(&bounds, &area))
            TevComponent_show(child, graphics);
        else
            TevComponent_hide(child);
    }
}

// The owner's side of TevComponent_detachFromOwner.
void RemoveChildComponent(TevHandle container, TevHandle child)
{
    const int32_t count = TevContainer_getChildCount(container);
    for (int32_t i = 0; i < count; ++i) {
        if (TevContainer_getChild(container, i) == child) {
            // Goes through the full removal, so the handler hears of it before and after. A
            // component that is not among the children is ignored.
            TevContainer_removeChild(container, i);
            return;
        }
    }
}

}  // namespace

// Returns 1, or 0 when the child array cannot be made. In that case the base part is already
// undone and the caller has no section to finish.
int32_t TevContainer_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type)
{
    TevComponent_initDefault(handle, record, TevContainer_handleEvent, activeKeyHandler, pointerHandler, style,
                             type);
    const TevHandle children = TevArray_new();
    if (children == TEV_NO_HANDLE) {
        TevComponent_fini(record);
        return 0;
    }
    // The tag goes in only once the array exists, so a record without children storage never
    // passes for a container.
    TevSetWordAt(record, kTag, TEV_TAG_CTNR);
    TevSetWordAt(record, kSubclassHandler, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(subclassHandler)));
    TevSetWordAt(record, kChildren, children);
    TevSetWordAt(record, kFocused, static_cast<uint32_t>(-1));
    // Components leave their container through the base class.
    g_tev.containerRemove = RemoveChildComponent;
    return 1;
}

// Frees the array but does not detach the children, whose owner would still name this container.
// They have to be removed beforehand, while the tag is still in place for the accessors.
void TevContainer_fini(uint8_t* record)
{
    TevArray_free(TevWordAt(record, kChildren));
    TevSetWordAt(record, kChildren, TEV_NO_HANDLE);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
}

bool TevContainer_isContainer(TevHandle handle)
{
    const auto* record = static_cast<const uint8_t*>(TevMem_lockHandle(handle));
    const bool container = TevWordAt(record, kTag) == TEV_TAG_CTNR;
    TevMem_unlockHandle(handle);
    return container;
}

int32_t TevContainer_getChildCount(TevHandle container)
{
    return TevArray_getCount(Children(container));
}

TevHandle TevContainer_getChild(TevHandle container, int32_t index)
{
    return TevArray_get(Children(container), index);
}

int32_t TevContainer_getFocusedIndex(TevHandle container)
{
    return Focused(container);
}

int32_t TevContainer_findChildOfType(TevHandle container, int32_t type)
{
    const int32_t count = TevContainer_getChildCount(container);
    for (int32_t i = 0; i < count; ++i) {
        if (TevComponent_getType(TevContainer_getChild(container, i)) == type)
            return i;
    }
    return -1;
}

// The index may equal the count, which appends. A missing child gives -1, so the result of a
// failed create can be passed straight in. This call sends no event; TevContainer_addChild does.
int32_t TevContainer_insertChild(TevHandle container, int32_t index, TevHandle child)
{
    if (index < 0 || index > TevContainer_getChildCount(container))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (child == TEV_NO_HANDLE)
        return -1;
    if (TevArray_insert(Children(container), child, index) != 0)
        return -1;
    const int32_t focused = Focused(container);
    // Keeps the focus on the same child after the shift. With focus at 2, an insert at 1 or 2
    // moves it to 3 and an insert at 3 leaves it. No focus is -1, below every valid index, and
    // stays so.
    if (focused >= index)
        SetWord(container, kFocused, static_cast<uint32_t>(focused + 1));
    TevComponent_setOwner(child, container);
    return 0;
}

int32_t TevContainer_addChild(TevHandle container, int32_t index, TevHandle child)
{
    const int32_t result = TevContainer_insertChild(container, index, child);
    if (result == 0)
        TevComponent_sendEvent(container, TEV_CONTAINER_CHILD_ADDED, index, 0, 0, 0);
    return result;
}

void TevContainer_detachChildAt(TevHandle container, int32_t index)
{
    CheckIndex(container, index);
    const int32_t focused = Focused(container);
    // Must precede the removal: clearing the focus looks the child up by its index to reset its
    // state. A child before the focused one only lowers the index, from 2 to 1 for instance, with
    // no focus event.
    if (index == focused)
        TevContainer_setFocusedChild(container, -1);
    else if (index < focused)
        SetWord(container, kFocused, static_cast<uint32_t>(focused - 1));
    const TevHandle children = Children(container);
    // The owner is cleared while the index still finds the child. The child itself is not
    // destroyed.
    TevComponent_setOwner(TevArray_get(children, index), TEV_NO_HANDLE);
    TevArray_removeAt(children, index);
}

// During the first event the index still names the leaving child; by the second it names the one
// that followed it, if there is one.
void TevContainer_removeChild(TevHandle container, int32_t index)
{
    CheckIndex(container, index);
    TevComponent_sendEvent(container, TEV_CONTAINER_CHILD_REMOVING, index, 0, 0, 0);
    TevContainer_detachChildAt(container, index);
    TevComponent_sendEvent(container, TEV_CONTAINER_CHILD_REMOVED, index, 0, 0, 0);
}

void TevContainer_removeAllChildren(TevHandle container, uint8_t* record)
{
    // Takes index 0 each time, as the rest move down. With three children and focus at 2, the
    // focus goes to 1, then 0, and is cleared with the last child.
    while (TevContainer_getChildCount(container) > 0)
        TevContainer_removeChild(container, 0);
    TevComponent_detachFromOwner(container, record);
}

void TevContainer_setFocusedChild(TevHandle container, int32_t index)
{
    const int32_t old = Focused(container);
    if (index == old)
        return;
    // The stored index still holds the old value while both states change. The event comes last
    // and carries the new index, then the old one.
    if (old != -1)
        TevComponent_setState(TevContainer_getChild(container, old), TEV_STATE_NORMAL);
    if (index != -1)
        TevComponent_setState(TevContainer_getChild(container, index), TEV_STATE_FOCUSED);
    SetWord(container, kFocused, static_cast<uint32_t>(index));
    TevComponent_sendEvent2(container, TEV_CONTAINER_FOCUS_CHANGED, index, old);
}

void TevContainer_paintChildren(TevHandle container, int32_t graphics)
{
    const TevRect content = ContentRect(container);
    TevGfx_clipRect(graphics, &content);
    TevRect area;
    TevGfx_getClip(graphics, &area);
    const int32_t count = TevContainer_getChildCount(container);
    for (int32_t i = 0; i < count; ++i) {
        const TevHandle child = TevContainer_getChild(container, i);
        // Each child's clip starts from its own bounds and is cut to the common area, so one
        // child's clip does not narrow the next. The context is left with the clip of the last
        // child painted.
        TevRect clip = Bounds(child);
        if (!TevRect_intersects(&clip, &area))
            continue;
        TevRect_intersect(&clip, &area);
        TevGfx_setClip(graphics, &clip);
        TevComponent_paint(child, graphics);
    }
}

// Ends the container's own notifications and the resize with 0, so that they do not reach the base
// handler.
int32_t TevContainer_defaultHandler(const TevEventRecord* event)
{
    if (event->code == TEV_EVENT_RESIZED ||
        (event->code >= TEV_CONTAINER_CHILD_ADDED && event->code <= TEV_CONTAINER_FOCUS_CHANGED))
        return 0;
    return TevComponent_defaultHandler(event);
}

int32_t TevContainer_handleEvent(const TevEventRecord* event)
{
    const TevHandle container = event->component;
    auto subclass = reinterpret_cast<TevEventHandler>(static_cast<uintptr_t>(Word(container, kSubclassHandler)));
    switch (event->code) {
    case TEV_EVENT_PAINT:
        // Visibility is brought up to date before the subclass handler gets the paint event, so
        // children that moved into or out of view are already shown or hidden when it draws.
        if (TevComponent_isShown(container))
            UpdateVisibility(container, event->p1);
        break;
    case TEV_EVENT_HIDDEN: {
        const int32_t count = TevContainer_getChildCount(container);
        for (int32_t i = 0; i < count; ++i)
            TevComponent_hide(TevContainer_getChild(container, i));
        break;
    }
    case TEV_EVENT_DIRECTION: {
        const int32_t count = TevContainer_getChildCount(container);
        for (int32_t i = 0; i < count; ++i)
            TevComponent_setDirection(TevContainer_getChild(container, i), event->p1);
        break;
    }
    default: break;
    }
    // The subclass gets every event, including those handled above, and its result is the one
    // returned.
    return subclass(event);
}
