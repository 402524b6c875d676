// The container: a component that owns an ordered list of child components
// (index order is painting order), keeps which child has the focus, shows
// the children that lie on the screen inside its content area and paints
// them clipped. It has no layout of its own and no class row; a subclass
// (the alert) places the children and receives every event after the
// container's own work.
//
// Record: the COMP section, then {tag CTNR, subclass handler, children
// array, focused index} from 140; a subclass section follows at 156.
// The container owns the array, never the children.
#pragma once

#include "tev_component.h"

#include <cstdint>

enum : int32_t {
    TEV_CONTAINER_SECTION = TEV_SECTION_BASE,
    TEV_CONTAINER_SIZE = 156,  // where a subclass section starts
};

enum TevContainerEvent : int32_t {
    TEV_CONTAINER_CHILD_ADDED = 29,     // index
    TEV_CONTAINER_CHILD_REMOVING = 30,  // index
    TEV_CONTAINER_CHILD_REMOVED = 31,   // index
    TEV_CONTAINER_FOCUS_CHANGED = 32,   // new index, old index
};

// Initialises the COMP and CTNR sections of the locked record: 1, or 0
// (component part finished again) when the child array cannot be made.
int32_t TevContainer_init(TevHandle handle, uint8_t* record, TevEventHandler subclassHandler,
                          TevKeyHandler activeKeyHandler, TevPointerHandler pointerHandler, int32_t style,
                          int32_t type);
// Frees the child array and finishes the component part; children stay.
void TevContainer_fini(uint8_t* record);

bool TevContainer_isContainer(TevHandle handle);
int32_t TevContainer_getChildCount(TevHandle container);
// An index outside 0..count-1 raises error 3.
TevHandle TevContainer_getChild(TevHandle container, int32_t index);
int32_t TevContainer_getFocusedIndex(TevHandle container);
// The lowest index of a child of that component type, or -1.
int32_t TevContainer_findChildOfType(TevHandle container, int32_t type);
// 0, or -1 (child TEV_NO_HANDLE, or the array cannot grow); an index
// outside 0..count raises error 3, a child that has an owner error 5.
int32_t TevContainer_insertChild(TevHandle container, int32_t index, TevHandle child);
// insertChild, then event 29 {index} on success.
int32_t TevContainer_addChild(TevHandle container, int32_t index, TevHandle child);
// Takes the child out without events (focus moves as needed).
void TevContainer_detachChildAt(TevHandle container, int32_t index);
// Event 30, detach, event 31 (all with the index).
void TevContainer_removeChild(TevHandle container, int32_t index);
// Removes every child, then the container from its own owner.
void TevContainer_removeAllChildren(TevHandle container, uint8_t* record);
// States 1 and 2 to the old and new focused child, then event 32.
void TevContainer_setFocusedChild(TevHandle container, int32_t index);
void TevContainer_paintChildren(TevHandle container, int32_t graphics);

int32_t TevContainer_defaultHandler(const TevEventRecord* event);
int32_t TevContainer_handleEvent(const TevEventRecord* event);
