// Two small list types of the natives, both in native memory:
//  - mxList: a doubly linked list of values (open connections, open
//    record-store files); 0 stands for "no value";
//  - mxStringList: UTF-16 strings collected by the porting layer (file-system
//    roots, directory listings), kept in a memory handle {entries, count}.
#pragma once

#include <windows.h>

#include <cstdint>

struct mxListNode {
    intptr_t value;
    mxListNode* previous;
    mxListNode* next;
};

struct mxList {
    mxListNode* head;
    mxListNode* tail;
};
static_assert(sizeof(mxList) == 2 * sizeof(void*));

// 0, or -1 when no node can be allocated.
int mxList_append(mxList* list, intptr_t value);
// The value of the last node (0 for an empty list); the node is freed.
intptr_t mxList_removeLast(mxList* list);
// Unlinks the first node holding value; the value, or 0 when absent.
intptr_t mxList_remove(mxList* list, intptr_t value);

struct mxStringListEntry {
    WCHAR* chars;
    int32_t length;
};

// What the list's memory handle holds.
struct mxStringList {
    mxStringListEntry* entries;
    int32_t count;
};

// The handle of a new, empty list, or 0.
void* mxStringList_new();
// 0, -3 for null characters or a length below 1, -2 when memory is short.
int mxStringList_add(void* list, const WCHAR* chars, int length);
// Frees every string and the entry array; the owner frees the handle.
void mxStringList_delete(void* list);
