#include "core/handle_table.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace {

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
    ASSERT_TRUE(CloseHandle(h));
    EXPECT_EQ(destroyed, 0);
    ASSERT_TRUE(CloseHandle(copy));
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
