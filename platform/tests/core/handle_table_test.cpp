/*
 * Tests who keeps a kernel object alive behind its handles, and how a HandleMap hands out its
 * values. The handle tests watch a counter that Dummy raises on destruction, while the map test
 * walks a whole range of values until none is left.
 */
#include "core/handle_table.h"
#include "core/handle_map.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Reports its destruction through a counter owned by the test, which must outlive the object. Its
// kind is Other, so a lookup for any other kind has to fail.
class Dummy : public platform::core::KernelObject {
public:
    explicit Dummy(int* destroyed) : destroyed_(destroyed) {}
    ~Dummy() override { ++*destroyed_; }
    platform::core::ObjectKind Kind() const override { return platform::core::ObjectKind::Other; }

private:
    int* destroyed_;
};

TEST(HandleTable, CloseHandleKeepsTheObjectWhileAnotherUserHoldsIt)
{
    int destroyed = 0;
    HANDLE h = platform::core::InsertHandle(std::make_shared<Dummy>(&destroyed));
    ASSERT_NE(h, nullptr);
    // The lookup shares ownership: closing the handle drops the table's share, and the object dies
    // only when inUse lets go.
    std::shared_ptr<platform::core::KernelObject> inUse = platform::core::LookupHandle(h);
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(destroyed, 0);
    inUse.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleTable, StaleAndWrongKindHandlesAreInvalid)
{
    int destroyed = 0;
    HANDLE h = platform::core::InsertHandle(std::make_shared<Dummy>(&destroyed));
    // Cleared first, so the error read below must come from the call under test.
    SetLastError(0);
    EXPECT_EQ((platform::core::LookupHandleAs<Dummy>(h, platform::core::ObjectKind::Event)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    ASSERT_TRUE(CloseHandle(h));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(HandleTable, DuplicateHandleSharesTheObject)
{
    int destroyed = 0;
    HANDLE h = platform::core::InsertHandle(std::make_shared<Dummy>(&destroyed));
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    // Closing the first handle leaves the object to the copy; the counter moves only with the
    // second close.
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(CloseHandle(copy));
    EXPECT_EQ(destroyed, 1);
}

TEST(HandleMap, ValuesGoRoundTheRangePastLiveOnesAndAFullRangeGivesNone)
{
    using platform::core::HandleKind;
    const platform::core::HandleRange& range = platform::core::RangeOf(HandleKind::AudioPlayer);
    platform::core::HandleMap<std::string> map(HandleKind::AudioPlayer);
    const uint32_t kept = map.Add("kept");
    EXPECT_EQ(kept, range.first);
    const uint32_t closed = map.Add("closed");
    ASSERT_TRUE(map.Remove(closed));
    // The closed value comes back only once the rest of the range is used.
    uint32_t last = 0;
    // Starts two steps after range.first, as kept and closed took the first two values, and runs
    // to the last value before range.end.
    for (uint32_t value = closed + range.step; value < range.end; value += range.step)
        last = map.Add("filler");
    EXPECT_EQ(last, range.end - range.step);
    // The search wraps round, passes over kept, which is still live, and lands on the one free
    // value.
    EXPECT_EQ(map.Add("again"), closed);
    EXPECT_EQ(map.Add("none left"), 0u);
    ASSERT_NE(map.Find(kept), nullptr);
    EXPECT_EQ(*map.Find(kept), "kept");
    EXPECT_EQ(*map.Find(closed), "again");
}

}  // namespace
