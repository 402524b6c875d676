#include "utils/handle_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Object {
    int id;
};

// The natives take 0 and -1 for "none" and may hold a handle in a signed
// int: numbering turns back to 1 after INT32_MAX, never through 0 or the
// negatives.
TEST(HandleTable, NumbersStayPositiveWhenTheyTurnBack)
{
    HandleTable<Object*> table(INT32_MAX - 1);
    Object object{1};
    EXPECT_EQ(table.Add(&object), INT32_MAX);
    EXPECT_EQ(table.Add(&object), 1);
    EXPECT_EQ(table.Add(&object), 2);
    for (int32_t none : {0, -1, INT32_MIN, INT32_MAX - 1})
        EXPECT_EQ(table.Find(none), nullptr) << none;
}

TEST(HandleTable, OnlyAPublishedHandleFindsItsObject)
{
    HandleTable<Object*> table;
    Object object{1};
    const int32_t handle = table.Reserve();
    ASSERT_GT(handle, 0);
    EXPECT_EQ(table.Find(handle), nullptr) << "still being set up";
    table.Publish(handle, &object);
    EXPECT_EQ(table.Find(handle), &object);
    // Of two closes only the first gets the object.
    EXPECT_EQ(table.Withdraw(handle), &object);
    EXPECT_EQ(table.Withdraw(handle), nullptr);
    EXPECT_EQ(table.Find(handle), nullptr);
    // A publish after the release (a setup that lost its handle) finds nothing.
    table.Release(handle);
    table.Publish(handle, &object);
    EXPECT_EQ(table.Find(handle), nullptr);
}

// The end of a run closes what is still open: only the handles that find
// an object, not one being set up or already closed.
TEST(HandleTable, PublishedListsOnlyTheHandlesThatFindAnObject)
{
    HandleTable<Object*> table;
    Object object{1};
    const int32_t open = table.Add(&object);
    const int32_t reserved = table.Reserve();
    const int32_t closed = table.Add(&object);
    table.Withdraw(closed);
    EXPECT_NE(reserved, 0);
    EXPECT_EQ(table.Published(), std::vector<int32_t>{open});
}

// A late event or call for a closed handle must not reach the object that
// came after it, whether the number was still held or already released.
TEST(HandleTable, AClosedHandleNeverFindsALaterObject)
{
    HandleTable<Object*> table;
    Object first{1}, second{2}, third{3};
    const int32_t closed = table.Add(&first);
    table.Withdraw(closed);
    const int32_t next = table.Add(&second);
    table.Release(closed);
    const int32_t after = table.Add(&third);
    EXPECT_EQ(table.Find(closed), nullptr);
    EXPECT_EQ((std::set<int32_t>{closed, next, after}).size(), 3u);
    EXPECT_EQ(table.Find(next), &second);
    EXPECT_EQ(table.Find(after), &third);
}

// Objects are opened on the VM's thread and closed from their own threads.
TEST(HandleTable, HandlesOfConcurrentOwnersAreDistinct)
{
    HandleTable<Object*> table;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<Object> objects(kThreads * kEach);
    std::vector<std::vector<int32_t>> handles(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Object* object = &objects[t * kEach + i];
                const int32_t handle = table.Add(object);
                handles[t].push_back(handle);
                if (table.Find(handle) != object)
                    handles[t].push_back(0);
                // Every other one is closed again at once.
                if (i % 2) {
                    table.Withdraw(handle);
                    table.Release(handle);
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> all;
    for (const std::vector<int32_t>& own : handles)
        all.insert(own.begin(), own.end());
    EXPECT_EQ(all.count(0), 0u) << "a handle found another object or none";
    EXPECT_EQ(all.size(), static_cast<size_t>(kThreads * kEach)) << "a number was handed out twice";
}

}  // namespace
