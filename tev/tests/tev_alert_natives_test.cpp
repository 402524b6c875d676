/*
 * Calls the title and alert natives as Java code would and checks the outcome in the toolkit's own
 * records. Strings and wrapped handles go in through Call, and results are read back through other
 * natives or directly through TevTitle, TevContainer and TevComponent functions. Because the
 * toolkit runs over the recording platform, sizes follow from its fixed metrics, allocations can
 * be made to fail at a chosen point, and counts of live handles show what a call left behind.
 */
#include "tev_alert_natives.h"
#include "tev_alert.h"
#include "tev_component_natives.h"
#include "tev_fixture.h"
#include "tev_native.h"
#include "tev_string.h"
#include "tev_title.h"

#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_vm_state.h"
#include "tev_natives_fixture.h"
#include "zv_system.h"

#include <string>

namespace tev_test {
namespace {

constexpr char kTitle[] = "com/moltra/tev/TevTitle";
constexpr char kAlert[] = "com/moltra/tev/TevAlert";
constexpr char kTicker[] = "com/moltra/tev/TevTicker";
constexpr char kGauge[] = "com/moltra/tev/TevGauge";
constexpr char kString[] = "(Ljava/lang/String;)V";

// The natives over the recording platform, with the toolkit started by its
// start native.
class TevAlertNatives : public TevNativesKit {
protected:
    void SetUp() override
    {
        TevNativesKit::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before going on.
        if (HasFatalFailure())
            return;
        TevAlertNatives_register();
        DeclareComponent();
        for (const char* name : {kTitle, kAlert, kTicker, kGauge})
            vmkitDeclareClass(name, kTevComponent, nullptr, 0);
        for (const char* name : {kTevComponent, kTitle, kAlert, kTicker, kGauge})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        // Comes after the classes are declared and loaded. Without a running toolkit the create
        // natives in the tests would have nothing to work on.
        ASSERT_EQ(StartToolkit(), 1);
    }
    // A native that takes a lock and leaves early, for instance on its way to an exception, shows
    // up here as a count above 0.
    void CheckStopped() override { EXPECT_EQ(LockedHandles(), 0); }
};

TEST_F(TevAlertNatives, TitleLifecycleAndText)
{
    // The baseline is taken after the toolkit's start, so handles the toolkit itself holds don't
    // count as leaks.
    const int32_t handles = LiveHandles();
    VmkitObject title = Create(kTitle, 2);
    const TevHandle handle = HandleOf(title);
    EXPECT_EQ(TevComponent_getAppearanceStyle(handle), 2);

    VmkitCallResult result = Call(kTitle, "setText", kString, title, {Slot(OffsetString("Title"))});
    EXPECT_EQ(result.exception, nullptr);
    EXPECT_EQ(Text(TevTitle_getText(handle)), "Title");
    // A null String gives an empty text, not none.
    Call(kTitle, "setText", kString, title, {Slot(VmkitObject{})});
    ASSERT_NE(TevTitle_getText(handle), TEV_NO_HANDLE);
    EXPECT_EQ(TevString_getLength(TevTitle_getText(handle)), 0);
    // Without memory: OutOfMemoryError, the text as it was.
    FailAllocation(1);
    result = Call(kTitle, "setText", kString, title, {Slot(OffsetString("Other"))});
    // Switched off before the checks, so that a countdown the native didn't use up can't fail an
    // allocation made by the checks.
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");
    // Still the empty text of the step before: had "Other" been stored, the length would be 5.
    EXPECT_EQ(TevString_getLength(TevTitle_getText(handle)), 0);

    // dispose destroys and leaves the field; with -1 it does nothing.
    Call(kTitle, "dispose", "()V", title);
    EXPECT_EQ(LiveHandles(), handles);
    // The object keeps the old number although its record is gone, so the field alone doesn't tell
    // whether a component is alive.
    EXPECT_EQ(HandleOf(title), handle);
    Call(kTitle, "dispose", "()V", Wrap(kTitle, TEV_NO_HANDLE));
    EXPECT_EQ(LiveHandles(), handles);
    // The static destroy.
    VmkitObject other = Create(kTitle);
    // Takes the number itself rather than an object, hence the null receiver and the handle passed
    // as an int.
    Call(kTitle, "nativeDestroy", "(I)V", nullptr, {Slot(static_cast<int32_t>(HandleOf(other)))});
    EXPECT_EQ(LiveHandles(), handles);
}

TEST_F(TevAlertNatives, CreateWithoutMemoryThrowsAndLeavesNothing)
{
    const int32_t handles = LiveHandles();
    const int32_t pointers = LivePointers();
    struct Case {
        const char* className;
        int32_t failing;
    };
    // The number picks which allocation of the create call fails, with handles and plain blocks
    // counted together. For the alert, 3 and 6 let two and five allocations succeed first, and
    // these must be given back before the exception reaches the caller.
    const Case cases[] = {{kTitle, 1}, {kAlert, 1}, {kAlert, 3}, {kAlert, 6}};
    for (const Case& c : cases) {
        FailAllocation(c.failing);
        VmkitCallResult result = Call(c.className, "nativeCreate", "(I)I", nullptr, {Slot(0)});
        FailAllocation(0);
        EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError") << c.className << " " << c.failing;
        EXPECT_EQ(LiveHandles(), handles) << c.className << " " << c.failing;
        EXPECT_EQ(LivePointers(), pointers) << c.className << " " << c.failing;
    }
}

TEST_F(TevAlertNatives, AlertTypeTextsChildrenAndScrollValues)
{
    VmkitObject alert = Create(kAlert, 1);
    const TevHandle handle = HandleOf(alert);
    Call(kAlert, "setType", "(I)V", alert, {Slot(3)});
    EXPECT_EQ(Call(kAlert, "getType", "()I", alert).intValue, 3);

    Call(kAlert, "setTitle", kString, alert, {Slot(OffsetString("Warning"))});
    const int32_t titleIndex = TevContainer_findChildOfType(handle, TEV_TITLE_TYPE);
    // The alert has no ticker yet, so the title is its first child.
    ASSERT_EQ(titleIndex, 0);
    EXPECT_EQ(Text(TevTitle_getText(TevContainer_getChild(handle, 0))), "Warning");
    EXPECT_EQ(TevComponent_getAppearanceStyle(TevContainer_getChild(handle, 0)), 1);

    std::string lines;
    // Each round adds one line of text, and the newline at the very end adds no line of its own:
    // 40 lines of 10 give the 400 below, not 410.
    for (int i = 0; i < 40; ++i)
        lines += "line\n";
    VmkitCallResult result = Call(kAlert, "setText", kString, alert, {Slot(OffsetString(lines))});
    EXPECT_EQ(result.exception, nullptr);
    // 40 lines of 10 under a 13-high title.
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 400);
    // The screen's 320 less the title's 13. Content of 400 is taller than this view, so there are
    // 93 pixels to scroll and the 24 below are within range.
    EXPECT_EQ(Call(kAlert, "getViewHeight", "()I", alert).intValue, 307);
    EXPECT_EQ(Call(kAlert, "getViewWidth", "()I", alert).intValue, 233);
    EXPECT_EQ(Call(kAlert, "getContentWidth", "()I", alert).intValue, 233);
    // Scrolled through the toolkit, as there the position is kept; the natives then only report
    // it.
    TevAlert_scrollBy(handle, 24);
    EXPECT_EQ(Call(kAlert, "getScrollY", "()I", alert).intValue, 24);
    EXPECT_EQ(Call(kAlert, "getScrollX", "()I", alert).intValue, 0);

    FailAllocation(1);
    result = Call(kAlert, "setText", kString, alert, {Slot(OffsetString("short"))});
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");
    // The failed setText must leave the old text and its layout, so the height is still that of
    // the 40 lines.
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 400);

    // Ticker and gauge objects by their handles; null takes them away.
    ProbeComponent ticker, gauge;
    CreateProbe(&ticker);
    CreateProbe(&gauge);
    // The probes are given the types of a ticker and a gauge before they are handed over, so the
    // alert holds children of the types it expects.
    TevRecord_setU8(ticker.handle, 0, TEV_TAG_COMP, TEV_COMP_TYPE, TEV_TICKER_TYPE);
    TevRecord_setU8(gauge.handle, 0, TEV_TAG_COMP, TEV_COMP_TYPE, TEV_GAUGE_TYPE);
    Call(kAlert, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", alert, {Slot(Wrap(kTicker, ticker.handle))});
    Call(kAlert, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", alert, {Slot(Wrap(kGauge, gauge.handle))});
    // Children have fixed places whatever the order of the calls: the ticker goes in front of the
    // title set earlier, and the gauge comes after it at index 2.
    EXPECT_EQ(TevContainer_getChild(handle, 0), ticker.handle);
    EXPECT_EQ(TevContainer_getChild(handle, 2), gauge.handle);
    Call(kAlert, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", alert, {Slot(VmkitObject{})});
    Call(kAlert, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", alert, {Slot(VmkitObject{})});
    // Only the title is left. The text isn't a child, so it doesn't count here.
    EXPECT_EQ(TevContainer_getChildCount(handle), 1);

    // A null title and a null text take them away.
    Call(kAlert, "setTitle", kString, alert, {Slot(VmkitObject{})});
    Call(kAlert, "setText", kString, alert, {Slot(VmkitObject{})});
    EXPECT_EQ(TevContainer_getChildCount(handle), 0);
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 0);

    // Images arrive as their record handles: placed at the next layout.
    Call(kAlert, "setImage", "(I)V", alert, {Slot(0x5000)});
    Call(kAlert, "setText", kString, alert, {Slot(OffsetString("x"))});
    // The image height of 8 that the recording platform reports, plus one line of 10. The setText
    // call above brings about the layout that places the image.
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 8 + 10);
    // -1 stands for no image and also clears the one given to setImage, so after the next layout
    // just the line's 10 remains.
    Call(kAlert, "setOffscreenImage", "(I)V", alert, {Slot(-1)});
    Call(kAlert, "setText", kString, alert, {Slot(OffsetString("x"))});
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 10);

    Call(kAlert, "dispose", "()V", alert);
    // The ticker was taken out of the alert before dispose, so it has no owner and its record
    // outlives the alert. That leaves both probes for the test to destroy.
    EXPECT_EQ(TevComponent_getOwner(ticker.handle), TEV_NO_HANDLE);
    DestroyProbe(&ticker);
    DestroyProbe(&gauge);
}

}  // namespace
}  // namespace tev_test
