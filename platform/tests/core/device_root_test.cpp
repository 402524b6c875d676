/*
 * Checks a profile of named values that can be read as text or as integers, with a fallback for
 * missing keys. Each test creates a DeviceRoot before it touches the profile, and values such as a
 * width of 240 come from its seed.
 */
#include "core/device_root.h"
#include "device_root.h"
#include "run_child.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DeviceProfile, DefaultsComeFromTheSeededProfile)
{
    test_support::DeviceRoot root;
    EXPECT_EQ(platform::device::RootPath(), root.Path());
    EXPECT_EQ(platform::device::ProfileInt("screen.width", 0), 240);
    EXPECT_EQ(platform::device::ProfileInt("langid", 0), 0x0409);
    EXPECT_EQ(platform::device::ProfileString("missing.key", "dflt"), "dflt");
}

TEST(DeviceProfile, SetReplacesOneKeyAndKeepsTheOthers)
{
    test_support::DeviceRoot root;
    platform::device::ProfileSetInt("screen.width", 320);
    platform::device::ProfileSet("new.key", "hello world");
    EXPECT_EQ(platform::device::ProfileInt("screen.width", 0), 320);
    // Not set in this test: losing the seeded keys would give the fallback 0.
    EXPECT_EQ(platform::device::ProfileInt("screen.height", 0), 320);
    EXPECT_EQ(platform::device::ProfileString("new.key", ""), "hello world");
}

MOLTRA_CHILD_MAIN(SetProfileValue)
{
    platform::device::ProfileSet(args.at(0), args.at(1));
    return 0;
}

TEST(DeviceProfileCrossProcess, AChangeByAnotherProcessIsSeen)
{
    test_support::DeviceRoot root;
    // Read once before the child runs, so a value cached in this process would show up as a stale
    // 0 below.
    EXPECT_EQ(platform::device::ProfileInt("clock.offset_ms", 0), 0);
    test_support::Child child = test_support::RunChild("SetProfileValue", {"clock.offset_ms", "5000"});
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(platform::device::ProfileInt("clock.offset_ms", 0), 5000);
}

}  // namespace
