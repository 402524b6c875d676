/*
 * Checks the records ovmm keeps of its blocks: malloc adds one, realloc moves it along with the
 * data and free drops it, so ovmm_getBlockCount() shows whether one was lost. The records outlive
 * a single test, so a test either empties them first with ovmm_freeAllBlocks() or compares with a
 * count taken at its start.
 */
#include "ovmm.h"

#include "core/fault.h"
#include "time/debug_output.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The hook holds a pointer to this object, so the object must stay where it was built, and the
// destructor unhooks it before the lines go away. Count() counts matching lines, not matches
// within a line.
struct CapturedOutput {
    std::vector<std::u16string> lines;
    CapturedOutput() { platform::debug::SetOutputHook(&Hook, this); }
    ~CapturedOutput() { platform::debug::SetOutputHook(nullptr, nullptr); }
    static void Hook(std::u16string_view text, void* self)
    {
        static_cast<CapturedOutput*>(self)->lines.emplace_back(text);
    }
    int Count(std::u16string_view needle) const
    {
        int n = 0;
        for (const auto& l : lines)
            if (l.find(needle) != std::u16string::npos)
                ++n;
        return n;
    }
};

TEST(Ovmm, FreeAllBlocksReportsEachBlockOnceAndFreesIt)
{
    const int before = ovmm_getBlockCount();
    void* blocks[3] = {ovmm_malloc(10), ovmm_malloc(20), ovmm_malloc(30)};
    for (void* b : blocks)
        ASSERT_NE(b, nullptr);
    EXPECT_EQ(ovmm_getBlockCount(), before + 3);
    CapturedOutput out;
    ovmm_freeAllBlocks();
    EXPECT_EQ(ovmm_getBlockCount(), 0);
    EXPECT_EQ(out.Count(u"Memory Leak: BlockPtr="), before + 3);
    EXPECT_EQ(out.Count(u", BlockSize=20, allocatated by "), 1);
    out.lines.clear();
    ovmm_freeAllBlocks();
    EXPECT_TRUE(out.lines.empty());
}

TEST(Ovmm, ReallocCopiesAndMovesTheRecord)
{
    ovmm_freeAllBlocks();
    char* block = static_cast<char*>(ovmm_malloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "abc", 4);
    char* bigger = static_cast<char*>(ovmm_realloc(block, 64));
    ASSERT_NE(bigger, nullptr);
    EXPECT_STREQ(bigger, "abc");
    EXPECT_EQ(ovmm_getBlockCount(), 1);
    // Shrinking copies just the two bytes that fit, which drops the terminator; hence the
    // comparison by length below.
    char* smaller = static_cast<char*>(ovmm_realloc(bigger, 2));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(std::string(smaller, 2), "ab");
    ovmm_free(smaller);
    EXPECT_EQ(ovmm_getBlockCount(), 0);
}

TEST(Ovmm, FreeingAnUnrecordedBlockLeavesTheRecordsAlone)
{
    ovmm_freeAllBlocks();
    void* mine = ovmm_malloc(8);
    // Taken straight from the process heap, so ovmm has no record of it.
    void* foreign = HeapAlloc(GetProcessHeap(), 0, 8);
    ovmm_free(foreign);
    EXPECT_EQ(ovmm_getBlockCount(), 1);
    ovmm_free(mine);
    EXPECT_EQ(ovmm_getBlockCount(), 0);
}

TEST(Ovmm, FailedHeapSizeLeavesTheOldBlockUsable)
{
    ovmm_freeAllBlocks();
    CapturedOutput out;
    int onStack = 0;
    // A stack address is no heap block, so asking for its size fails and realloc gives up without
    // recording a new block.
    EXPECT_EQ(ovmm_realloc(&onStack, 16), nullptr);
    EXPECT_EQ(out.Count(u"[ERROR][ovmm_realloc_impl]HeapSize(pOldBlock=0x"), 1);
    EXPECT_EQ(ovmm_getBlockCount(), 0);
}

}  // namespace

namespace {

TEST(Ovmm, FailedAllocationInsideReallocKeepsTheOldBlock)
{
    ovmm_freeAllBlocks();
    char* block = static_cast<char*>(ovmm_malloc(4));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "xyz", 4);
    CapturedOutput out;
    // Armed after the first ovmm_malloc, so the call that fails is the one inside realloc. The
    // caller still owns the old block then and must free it.
    platform::core::FailNthCall("HeapAlloc", 1);
    EXPECT_EQ(ovmm_realloc(block, 100), nullptr);
    platform::core::ClearFaults();
    EXPECT_EQ(out.Count(u"[ERROR][ovmm_malloc_impl]HeapAlloc(100) failed at "), 1);
    EXPECT_STREQ(block, "xyz");
    EXPECT_EQ(ovmm_getBlockCount(), 1);
    ovmm_free(block);
    EXPECT_EQ(ovmm_getBlockCount(), 0);
}

}  // namespace
