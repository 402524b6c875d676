#include "zv_system.h"

#include <gtest/gtest.h>

#include <cstring>

// VM-side state of this test program, as the VM's own globals are kept.
ZV_VMDATA(int, g_vmCounter) = 7;
ZV_VMDATA(char, g_vmName[8]) = "abc";
ZV_VMBSS(int, g_vmZeroed[4]);

namespace {

bool Inside(const void* p, const uint8_t* start, uint32_t size)
{
    auto* byte = static_cast<const uint8_t*>(p);
    return start && byte >= start && byte < start + size;
}

TEST(ZvSectionGetInfoR2, DescribesBothSectionsWithTheLoadTimeData)
{
    g_vmCounter = 99;  // written before the wrapper asks: the copy is older
    g_vmZeroed[1] = 5;
    int count = 0;
    ZVT_Section_Info* info = ZvSectionGetInfoR2(&count);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info->type, 2u);
    EXPECT_TRUE(Inside(&g_vmCounter, info->dataAddress, info->dataSize));
    EXPECT_TRUE(Inside(&g_vmName[7], info->dataAddress, info->dataSize));
    EXPECT_TRUE(Inside(&g_vmZeroed[3], info->bssAddress, info->bssSize));
    EXPECT_FALSE(Inside(&g_vmZeroed[0], info->dataAddress, info->dataSize));

    ASSERT_NE(info->initDataAddress, nullptr);
    size_t counterAt = reinterpret_cast<uint8_t*>(&g_vmCounter) - info->dataAddress;
    size_t nameAt = reinterpret_cast<uint8_t*>(g_vmName) - info->dataAddress;
    int initialCounter = 0;
    std::memcpy(&initialCounter, info->initDataAddress + counterAt, sizeof(int));
    EXPECT_EQ(initialCounter, 7);
    EXPECT_STREQ(reinterpret_cast<const char*>(info->initDataAddress + nameAt), "abc");

    // Later calls hand out the same record and the same copy.
    const uint8_t* copy = info->initDataAddress;
    count = 0;
    EXPECT_EQ(ZvSectionGetInfoR2(&count), info);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info->initDataAddress, copy);
    g_vmCounter = 7;
    g_vmZeroed[1] = 0;
}

}  // namespace
