/*
 * Keeps a doubly linked list of plain values and a growable array of counted UTF-16 strings, both
 * in native memory. The value list allocates one node per value and frees it on removal through a
 * shared unlink step. The string list lives behind a memory handle that is locked for the length
 * of an operation and unlocked before returning.
 */
#include "mx_list.h"

#include "mx_native_memory.h"

#include <cstring>

int mxList_append(mxList* list, intptr_t value)
{
    if (!list)
        return -1;
    auto* node = static_cast<mxListNode*>(mxMemory_allocPointer(sizeof(mxListNode)));
    if (!node)
        return -1;
    node->value = value;
    node->previous = list->tail;
    node->next = nullptr;
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    return 0;
}

namespace {

// A missing neighbour means the node was the head or the tail, so the list's own pointer moves
// instead; for a single node both become null. The node is freed here, so callers must not touch
// it afterwards.
void Unlink(mxList* list, mxListNode* node)
{
    if (node->previous)
        node->previous->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->previous = node->previous;
    else
        list->tail = node->previous;
    mxMemory_freePointer(node);
}

}  // namespace

intptr_t mxList_removeLast(mxList* list)
{
    if (!list || !list->tail)
        return 0;
    // Read before Unlink, which frees the node.
    intptr_t value = list->tail->value;
    Unlink(list, list->tail);
    return value;
}

intptr_t mxList_remove(mxList* list, intptr_t value)
{
    if (!list)
        return 0;
    for (mxListNode* node = list->head; node; node = node->next) {
        if (node->value == value) {
            Unlink(list, node);
            return value;
        }
    }
    return 0;
}

void* mxStringList_new()
{
    void* handle = mxMemory_allocHandle(sizeof(mxStringList));
    if (!handle)
        return nullptr;
    auto* list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    std::memset(list, 0, sizeof *list);
    mxMemory_handleUnlock(handle);
    return handle;
}

// The array grows by exactly one entry per call, into a fresh block. Characters are copied without
// a terminator, so readers must use the stored length.
int mxStringList_add(void* handle, const WCHAR* chars, int length)
{
    if (!handle || !chars || length < 1)
        return -3;
    auto* list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    if (!list)
        return -3;
    int result = -2;
    auto* text = static_cast<WCHAR*>(mxMemory_allocPointer(length * static_cast<int>(sizeof(WCHAR))));
    auto* entries = static_cast<mxStringListEntry*>(
        mxMemory_allocPointer((list->count + 1) * static_cast<int>(sizeof(mxStringListEntry))));
    // Nothing in the list changes until both blocks are in hand, so a shortage leaves the old
    // strings intact.
    if (text && entries) {
        std::memcpy(text, chars, static_cast<size_t>(length) * sizeof(WCHAR));
        // A new list has a null entry array, which must not reach memcpy.
        if (list->count > 0)
            std::memcpy(entries, list->entries, static_cast<size_t>(list->count) * sizeof *entries);
        entries[list->count] = {text, length};
        mxMemory_freePointer(list->entries);
        list->entries = entries;
        ++list->count;
        result = 0;
    } else {
        mxMemory_freePointer(text);
        mxMemory_freePointer(entries);
    }
    mxMemory_handleUnlock(handle);
    return result;
}

void mxStringList_delete(void* handle)
{
    if (!handle)
        return;
    auto* list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    if (!list)
        return;
    for (int i = 0; i < list->count; ++i)
        mxMemory_freePointer(list->entries[i].chars);
    // The entry array goes after the strings, since it holds the pointers to them. Resetting the
    // fields leaves a valid empty list in the handle.
    mxMemory_freePointer(list->entries);
    list->entries = nullptr;
    list->count = 0;
    mxMemory_handleUnlock(handle);
}
