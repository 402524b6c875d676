/*
 * Checks two containers built on native memory: a doubly linked list of integers and a list of
 * UTF-16 strings reached through a memory handle. Each test first exercises normal additions and
 * removals. It then drains the native chunks and freezes the Java heap, in that order, so that the
 * next addition must fail and leave the container unchanged.
 */
#include "mx_list.h"

#include "mx_native_memory.h"
#include "services_kit_fixture.h"

#include <string>
#include <vector>

namespace {

using MxList = ServicesKit;

std::vector<intptr_t> Values(const mxList& list)
{
    std::vector<intptr_t> values;
    for (mxListNode* node = list.head; node; node = node->next)
        values.push_back(node->value);
    // The backward links agree.
    std::vector<intptr_t> backward;
    // Inserting at the front turns the tail-first walk into head-first order, so a broken previous
    // link shows up as a mismatch.
    for (mxListNode* node = list.tail; node; node = node->previous)
        backward.insert(backward.begin(), node->value);
    EXPECT_EQ(values, backward);
    return values;
}

TEST_F(MxList, AppendRemoveAndRemoveLast)
{
    mxList list{};
    for (intptr_t value : {10, 20, 30, 20})
        ASSERT_EQ(mxList_append(&list, value), 0);
    EXPECT_EQ(Values(list), (std::vector<intptr_t>{10, 20, 30, 20}));

    EXPECT_EQ(mxList_remove(&list, 20), 20);  // the first of two
    EXPECT_EQ(Values(list), (std::vector<intptr_t>{10, 30, 20}));
    // An absent value gives 0, as does removing from an empty list, so a stored 0 could not be
    // told apart from failure.
    EXPECT_EQ(mxList_remove(&list, 99), 0);
    EXPECT_EQ(mxList_remove(&list, 10), 10);  // the head
    EXPECT_EQ(mxList_removeLast(&list), 20);
    EXPECT_EQ(mxList_removeLast(&list), 30);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
    EXPECT_EQ(mxList_removeLast(&list), 0);

    // No memory for a node.
    while (mxMemory_allocFromChunks(8)) {
    }
    // Setting the limit to the current use stops the heap from lending another chunk.
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(mxList_append(&list, 1), -1);
    EXPECT_EQ(list.head, nullptr);
}

TEST_F(MxList, StringListKeepsCopiesInAHandle)
{
    void* handle = mxStringList_new();
    ASSERT_NE(handle, nullptr);
    std::u16string root1 = u"Storage/", root2 = u"My Documents/";
    EXPECT_EQ(mxStringList_add(handle, reinterpret_cast<const WCHAR*>(root1.data()), 8), 0);
    root1[0] = u'X';  // the list holds its own copy
    EXPECT_EQ(
        mxStringList_add(handle, reinterpret_cast<const WCHAR*>(root2.data()), static_cast<int>(root2.size())), 0);
    // Null characters and a zero length both give -3, distinct from the -2 for short memory below.
    EXPECT_EQ(mxStringList_add(handle, nullptr, 3), -3);
    EXPECT_EQ(mxStringList_add(handle, reinterpret_cast<const WCHAR*>(root2.data()), 0), -3);

    auto* list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    ASSERT_EQ(list->count, 2);
    // Entries are read by their stored length, not up to a terminator.
    EXPECT_EQ(std::u16string(list->entries[0].chars, list->entries[0].chars + list->entries[0].length),
              u"Storage/");
    EXPECT_EQ(std::u16string(list->entries[1].chars, list->entries[1].chars + list->entries[1].length), root2);
    mxMemory_handleUnlock(handle);

    // Short memory leaves the list as it was.
    while (mxMemory_allocFromChunks(8)) {
    }
    vmkitSetHeapLimit(vmkitHeapUsed());
    EXPECT_EQ(mxStringList_add(handle, reinterpret_cast<const WCHAR*>(root2.data()), 3), -2);
    list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    EXPECT_EQ(list->count, 2);
    mxMemory_handleUnlock(handle);

    // Deleting empties the list but leaves the handle valid, so the handle is freed separately.
    mxStringList_delete(handle);
    list = static_cast<mxStringList*>(mxMemory_handleLock(handle));
    EXPECT_EQ(list->count, 0);
    EXPECT_EQ(list->entries, nullptr);
    mxMemory_handleUnlock(handle);
    EXPECT_EQ(mxMemory_freeHandle(handle), 0);
}

}  // namespace
