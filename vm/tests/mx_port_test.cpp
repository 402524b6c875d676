/*
 * Covers the VM's static memory area, timing parameters, class access rules, time slices and Java
 * clock. A refused class ends the VM start, so the access checks run under
 * mxVm_callWithStartFrame, which turns that end into a return value the tests can compare. The
 * access lists are shared state and are reset between cases that depend on them. The time tests
 * use a virtual clock and move it by hand.
 */
#include "mx_port.h"

#include "device_root.h"
#include "mx_sections.h"
#include "mx_time.h"
#include "mx_vm_start.h"
#include "time/clock.h"
#include "zv_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(MxStaticMemory, BumpsInWordsAndRefusesWhatIsNotLeft)
{
    alignas(4) unsigned char area[64];
    mxVm_setStaticArea(area, sizeof area);
    // 5 bytes round up to 8, so the next block starts at area + 8. The request for 0 returns that
    // position without moving it.
    EXPECT_EQ(mxVm_allocStaticMemory(5), area);
    EXPECT_EQ(mxVm_allocStaticMemory(0), area + 8);
    EXPECT_EQ(mxVm_allocStaticMemory(4), area + 8);
    EXPECT_EQ(mxVm_allocStaticMemory(53), nullptr);  // 56 > 52 left
    EXPECT_EQ(mxVm_allocStaticMemory(-4), nullptr);
    // The two refusals moved nothing: 64 - 12 = 52 bytes are left and fit exactly. After that even
    // 1 byte is refused.
    EXPECT_EQ(mxVm_allocStaticMemory(52), area + 12);
    EXPECT_EQ(mxVm_allocStaticMemory(1), nullptr);
}

TEST(MxPort, TimingParameters)
{
    int32_t a = 0, b = 0, c = 0;
    mxPort_getTimingParameters(&a, &b, &c);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 3000);
    EXPECT_EQ(c, 180000);
}

struct CheckCall {
    const char* className;
    const char* jar;
    bool reference;  // class resolved from jar, else defined from it
};

// Runs inside the start frame, so a fatal end in either check comes back to Check as a code and
// doesn't end the test program.
int32_t RunCheck(void* context)
{
    auto* call = static_cast<CheckCall*>(context);
    if (call->reference)
        return mxClassAccess_checkAppReference(call->className, static_cast<int32_t>(std::strlen(call->className)),
                                               call->jar);
    return mxClassLoad_checkSystemPackage(call->className, call->jar);
}

// 0 when the check let the class pass, else the exit code of the fatal end.
int Check(const char* className, const char* jar, bool reference)
{
    CheckCall call = {className, jar, reference};
    return mxVm_callWithStartFrame(RunCheck, &call);
}

TEST(MxClassAccess, SystemPackagesOnlyFromSystemJars)
{
    mxClassAccess_reset();
    // The jar decides as much as the name: the same lcdui class is refused from /app.jar and
    // passes from /ext0.jar. A prefix has to stop at a package boundary, so javaextra/Thing
    // doesn't count as part of java.
    const struct {
        const char* className;
        const char* jar;
        bool allowed;
    } cases[] = {
        {"javax/microedition/lcdui/Foo", "/app.jar", false},
        {"javax/microedition/lcdui/Foo", "/ext0.jar", true},
        {"java/lang/Hack", "/app.jar", false},
        {"com/moltra/Util", "/tck.jar", false},
        {"jp/co/ornix/cldc/X", "/app.jar", false},
        {"java/lang/String", "/sys.jar", true},
        {"javaextra/Thing", "/app.jar", true},
        {"com/example/Game", "/app.jar", true},
        {"com/example/Game", "/ext10.jar", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Check(c.className, c.jar, false), c.allowed ? 0 : -1) << c.className << " " << c.jar;

    // The list ends with nullptr, and its dotted prefix also matches class names written with
    // slashes.
    static const char* const extra[] = {"org.vendor.", nullptr};
    mxExtPackages_register(extra);
    EXPECT_EQ(Check("org/vendor/Thing", "/app.jar", false), -1);
    EXPECT_EQ(Check("org/vendor/Thing", "/ext0.jar", false), 0);
}

TEST(MxClassAccess, AppClassesMayNotUseInternalPackages)
{
    mxClassAccess_reset();
    EXPECT_EQ(Check("jp.co.ornix.cldc.Internal", "/app.jar", true), -1);
    EXPECT_EQ(Check("jp/co/ornix/cldc/Internal", "/app.jar", true), -1);
    EXPECT_EQ(Check("jp.co.ornix.cldc.Internal", "/ext0.jar", true), 0);
    // The restriction covers jp/co/ornix/cldc, not its parent package.
    EXPECT_EQ(Check("jp/co/ornix/Other", "/app.jar", true), 0);

    static const char* const internal[] = {"com.moltra.secret.", nullptr};
    mxInternalClassAccessRestriction_registerPackageNames(internal);
    EXPECT_EQ(Check("com/moltra/secret/Key", "/app.jar", true), -1);
    // The reset drops registered prefixes, so the class refused a moment ago now passes.
    mxClassAccess_reset();
    EXPECT_EQ(Check("com/moltra/secret/Key", "/app.jar", true), 0);
}

int32_t RegisterJavaPackage(void*)
{
    static const char* const list[] = {"java/util/", nullptr};
    mxInternalClassAccessRestriction_registerPackageNames(list);
    // Reached only if the java/util/ prefix is accepted; the test expects the start to end before
    // this.
    return 0;
}

int32_t RegisterSixExtLists(void*)
{
    static const char* const list[] = {"a/", nullptr};
    // Six lists are more than can be held, so one of these calls ends the start and the return
    // below isn't reached.
    for (int i = 0; i < 6; ++i)
        mxExtPackages_register(list);
    return 0;
}

TEST(MxClassAccess, RefusedRegistrationsEndTheStart)
{
    mxClassAccess_reset();
    EXPECT_EQ(mxVm_callWithStartFrame(RegisterJavaPackage, nullptr), -1);
    mxClassAccess_reset();
    EXPECT_EQ(mxVm_callWithStartFrame(RegisterSixExtLists, nullptr), -1);
    // Leaves no registered lists behind for tests that run later.
    mxClassAccess_reset();
}

class MxTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Virtual time is switched on before the core starts and off after it has ended, so the
        // core doesn't see the clock change under it.
        platform::time::EnableVirtualClock(1000000);
        kjava_core_init();
    }
    void TearDown() override
    {
        kjava_core_fini();
        platform::time::DisableVirtualClock();
    }
    test_support::DeviceRoot root_;
};

TEST_F(MxTime, SliceExpiresAfterItsLengthWhateverTheTicks)
{
    mxTimer_setSliceLength(30);
    mxTimer_startSlice();
    // After 29 of 30 ms the slice still runs; the bound is inclusive, so it has expired at exactly
    // 30. Ticks were not started here.
    platform::time::AdvanceVirtualClock(29);
    EXPECT_EQ(mxTimer_isSliceExpired(), 0);
    platform::time::AdvanceVirtualClock(1);
    EXPECT_EQ(mxTimer_isSliceExpired(), 1);
    // The slice length outlives the test, so the default is put back.
    mxTimer_setSliceLength(MX_TIME_SLICE_MS);
}

TEST_F(MxTime, SliceOfOneTimerPeriodEndsAtTheNextTick)
{
    mxTimer_setSliceLength(MX_TIMER_PERIOD_MS);
    ASSERT_EQ(mxTimer_startTicks(), 1);
    mxTimer_startSlice();
    EXPECT_EQ(mxTimer_isSliceExpired(), 0);
    platform::time::AdvanceVirtualClock(MX_TIMER_PERIOD_MS);
    EXPECT_EQ(mxTimer_isSliceExpired(), 1);
    // Around the idle wait the kit switches ticks off: the timer runs on but
    // marks nothing.
    mxTimer_suspendTicks();
    mxTimer_startSlice();
    platform::time::AdvanceVirtualClock(3 * MX_TIMER_PERIOD_MS);
    EXPECT_EQ(mxTimer_isSliceExpired(), 0);
    mxTimer_resumeTicks();
    // The slice started during the suspension is still open, so the first tick after resuming ends
    // it.
    platform::time::AdvanceVirtualClock(MX_TIMER_PERIOD_MS);
    EXPECT_EQ(mxTimer_isSliceExpired(), 1);
    mxTimer_stopTicks();
    mxTimer_startSlice();
    // With the ticks stopped, three whole periods pass without marking the slice.
    platform::time::AdvanceVirtualClock(3 * MX_TIMER_PERIOD_MS);
    EXPECT_EQ(mxTimer_isSliceExpired(), 0);
    mxTimer_setSliceLength(MX_TIME_SLICE_MS);
}

TEST_F(MxTime, JavaClockFollowsMonotonicTimeUntilNextBase)
{
    mxTime_takeBase();
    int64_t before = mxTime_currentTimeMillis();
    int64_t wall = platform::time::WallClockMs();
    // The wall clock jumps, but the Java clock must show just the 250 ms that pass below, because
    // it counts from the last base.
    platform::time::SetWallClockMs(wall + 3600 * 1000);  // an hour ahead
    platform::time::AdvanceVirtualClock(250);
    int64_t after = mxTime_currentTimeMillis();
    EXPECT_EQ(after - before, 250);
    mxTime_takeBase();
    // The new base picks up the hour, 3600000 ms; the check tolerates 1000 ms less.
    EXPECT_GE(mxTime_currentTimeMillis() - after, 3600 * 1000 - 1000);
}

}  // namespace
