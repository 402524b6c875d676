/*
 * Tests that resetting the VM's sections brings back their load-time contents. The first test
 * changes real section globals and lets mxSection_reinitializeVm restore them; the others build
 * records over small buffers, pass them to mxSection_reinitializeFrom, and tell from fill bytes
 * whether a buffer was reset or left alone. The section description has to be asked for before any
 * test writes, since the copy used for the reset is taken at that call.
 */
#include "mx_sections.h"

#include "log_capture.h"
#include "mx_port.h"
#include "zv_system.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

// Globals placed as every VM-side global is.
MX_VMBSS(int, g_testZeroed);
// Non-zero starting values, so a reset that merely cleared this section would fail the test.
MX_VMDATA(int, g_testInitialised) = 7;
MX_VMDATA(char, g_testText[8]) = "initial";

namespace {

// The porting layer keeps the load-time copy of vmdata from its first call;
// take it before any test writes to the sections.
const int g_sectionsDescribed = [] {
    int count = 0;
    ZvSectionGetInfoR2(&count);
    return count;
}();

TEST(MxSection, ResetBringsBackLoadTimeContents)
{
    ASSERT_EQ(g_sectionsDescribed, 1);
    g_testZeroed = 41;
    g_testInitialised = 99;
    std::strcpy(g_testText, "changed");
    ASSERT_EQ(mxSection_reinitializeVm(), 0);
    EXPECT_EQ(g_testZeroed, 0);
    EXPECT_EQ(g_testInitialised, 7);
    EXPECT_STREQ(g_testText, "initial");
}

// Gives the three buffers different fills, so the result shows what was done: after a reset data
// holds 0x11 copied from init and bss holds 0; before it they hold 0xDD and 0xBB.
struct Region {
    unsigned char data[8];
    unsigned char bss[8];
    unsigned char init[8];

    Region()
    {
        std::memset(data, 0xDD, sizeof data);
        std::memset(bss, 0xBB, sizeof bss);
        std::memset(init, 0x11, sizeof init);
    }
    // The record points into this Region, which must outlive it.
    ZVT_Section_Info Record(uint32_t type)
    {
        return ZVT_Section_Info{type, data, sizeof data, bss, sizeof bss, init};
    }
    // Looks at both ends of data and bss, so a copy or clear that stops short is noticed.
    bool Reset() const { return data[0] == 0x11 && data[7] == 0x11 && bss[0] == 0 && bss[7] == 0; }
    bool Untouched() const { return data[0] == 0xDD && bss[0] == 0xBB; }
};

TEST(MxSection, ModesSelectRecordTypes)
{
    struct Case {
        uint32_t type;
        int mode;
        bool reset;
    };
    // MX_SECTION_VM picks types 1 and 2 here and passes over 0 and 3; mode 7 does not pick type 2,
    // and the call still returns 0.
    const Case cases[] = {
        {0, MX_SECTION_ALL, true},
        {0, MX_SECTION_VM, false},
        {1, MX_SECTION_VM, true},
        {2, MX_SECTION_VM, true},
        {3, MX_SECTION_VM, false},
        {10, MX_SECTION_ALL, true},
        {2, 7, false},
    };
    for (const Case& c : cases) {
        Region region;
        ZVT_Section_Info record = region.Record(c.type);
        EXPECT_EQ(mxSection_reinitializeFrom(&record, 1, c.mode), 0);
        EXPECT_EQ(region.Reset(), c.reset) << "type " << c.type << " mode " << c.mode;
        EXPECT_EQ(region.Untouched(), !c.reset) << "type " << c.type << " mode " << c.mode;
    }
}

TEST(MxSection, BadDescriptionsAreRefused)
{
    Region first;
    Region second;
    // Type 11 is refused, while type 10 passed in the test above.
    ZVT_Section_Info records[2] = {first.Record(2), second.Record(11)};
    EXPECT_EQ(mxSection_reinitializeFrom(nullptr, 1, MX_SECTION_ALL), -1);
    EXPECT_EQ(mxSection_reinitializeFrom(records, 0, MX_SECTION_ALL), -2);
    EXPECT_TRUE(first.Untouched());
    // The record before the bad one stays reset.
    EXPECT_EQ(mxSection_reinitializeFrom(records, 2, MX_SECTION_ALL), -3);
    EXPECT_TRUE(first.Reset());
    EXPECT_TRUE(second.Untouched());
}

TEST(MxSection, EmptyRecordIsOnlyLogged)
{
    // Both sizes 0: the record is described in the log and nothing is
    // written, not even through addresses that are there.
    Region region;
    ZVT_Section_Info records[2] = {
        {2, nullptr, 0, nullptr, 0, nullptr},
        {2, region.data, 0, region.bss, 0, region.init},
    };
    mxPort_registerSlots();  // the trace reaches the VM log through the kit's slots
    LogCapture log;
    EXPECT_EQ(mxSection_reinitializeFrom(records, 2, MX_SECTION_ALL), 0);
    EXPECT_TRUE(region.Untouched());
    EXPECT_TRUE(
        log.Contains("  type: 2\n"
                     "  bssAddress: 0x00000000 bssSize: 0x0\n"
                     "  dataAddress: 0x00000000 dataSize: 0x0\n"
                     "  initDataAddress: 0x00000000\n"))
        << log.Text();
    char second[64];
    // Eight hex digits hold the low 32 bits of the address, hence the cast.
    std::snprintf(second, sizeof second, "  bssAddress: 0x%08x bssSize: 0x0\n",
                  static_cast<unsigned>(reinterpret_cast<uintptr_t>(region.bss)));
    EXPECT_TRUE(log.Contains(second)) << log.Text();
    EXPECT_FALSE(log.Contains("ERROR")) << log.Text();
}

}  // namespace
