// Fixtures of the kit's tests: a standalone heap with the host thread, or
// nothing but the fake slots (for tests that run vmkitStart).
#pragma once

#include "fake_slots.h"

#include <gtest/gtest.h>

namespace kits::vmkit::testing {

class KitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallFakeSlots();
        vmkitClearNatives();
        vmkitClearDeclaredClasses();
        vmkitSetScenario(nullptr);
        vmkitSetHeapLimit(0);
        vmkitFailAllocations(0, 0);
        vmkitSetGcHook(nullptr, nullptr);
        vmkitSetMovingCollections(0);
    }
    void TearDown() override
    {
        vmkitEndStandalone();
        vmkitSetPortingSlots(nullptr);
    }
};

class StandaloneKit : public KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        ASSERT_EQ(vmkitBeginStandalone(), 0);
    }
};

inline VmkitCall CallOf(const char* cls, const char* method, VmkitObject self = nullptr,
                        const uintptr_t* slots = nullptr, int32_t count = 0)
{
    return VmkitCall{cls, method, nullptr, self, slots, count};
}

inline uintptr_t Ref(VmkitObject o)
{
    return reinterpret_cast<uintptr_t>(o);
}

}  // namespace kits::vmkit::testing
