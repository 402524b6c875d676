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
#include "services_kit_fixture.h"
#include "zv_system.h"

#include <string>

namespace tev_test {
namespace {

constexpr char kComponent[] = "com/moltra/tev/TevComponent";
constexpr char kTitle[] = "com/moltra/tev/TevTitle";
constexpr char kAlert[] = "com/moltra/tev/TevAlert";
constexpr char kTicker[] = "com/moltra/tev/TevTicker";
constexpr char kGauge[] = "com/moltra/tev/TevGauge";
constexpr char kString[] = "(Ljava/lang/String;)V";

// The natives over the recording platform, with the toolkit started by its
// start native.
class TevAlertNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        kjava_core_init();
        g_mxVm.coreRunning = 1;
        mxEvent_initialize();
        ASSERT_GT(mxUiEvent_createQueues(), 0);
        mxVmCallback_reset();
        ResetRecording();
        TevComponentNatives_useHooks(RecordingHooks());
        TevComponentNatives_register();
        TevAlertNatives_register();
        const VmkitFieldSpec component[] = {{"tevHandle", "I", 0}};
        vmkitDeclareClass(kComponent, nullptr, component, 1);
        for (const char* name : {kTitle, kAlert, kTicker, kGauge})
            vmkitDeclareClass(name, kComponent, nullptr, 0);
        for (const char* name : {kComponent, kTitle, kAlert, kTicker, kGauge})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        ASSERT_EQ(Call(kComponent, "nativeInitToolkit", "()Z", nullptr).intValue, 1);
    }
    void TearDown() override
    {
        TevToolkit_finalize();
        EXPECT_EQ(MemoryFaults(), std::vector<std::string>{});
        EXPECT_EQ(LockedHandles(), 0);
        TevComponentNatives_useHooks(nullptr);
        ResetRecording();
        kjava_core_fini();
        ServicesKit::TearDown();
    }

    static VmkitCallResult Call(const char* className, const char* method, const char* signature, VmkitObject self,
                                std::vector<uintptr_t> slots = {})
    {
        VmkitCall call{className, method, signature, self, slots.data(), static_cast<int32_t>(slots.size())};
        VmkitCallResult result{};
        vmkitInvoke(&call, &result);
        return result;
    }
    static uintptr_t Slot(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t Slot(int32_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }

    // An object of the class made by its create native.
    static VmkitObject Make(const char* className, int32_t style = 0)
    {
        VmkitCallResult made = Call(className, "nativeCreate", "(I)I", nullptr, {Slot(style)});
        EXPECT_EQ(made.exception, nullptr);
        return Wrap(className, static_cast<TevHandle>(made.intValue));
    }
    static VmkitObject Wrap(const char* className, TevHandle handle)
    {
        VmkitObject object = vmkitNewObject(vmkitLoadClass(className));
        mxNativeMethod_setIntField(TevNative_handleFieldId(), object, static_cast<int32_t>(handle));
        return object;
    }
    static TevHandle HandleOf(VmkitObject object) { return TevNative_handleOf(object); }

    // "xxText" as a String whose characters start at offset 2.
    static VmkitObject OffsetString(const std::string& text)
    {
        VmkitObject string = vmkitNewStringUtf8(("xx" + text).c_str());
        auto* record = reinterpret_cast<VmkitStringObject*>(string);
        record->offset = 2;
        record->count = static_cast<int32_t>(text.size());
        return string;
    }
    static std::string Text(TevHandle string)
    {
        std::string text;
        const uint16_t* chars = TevString_lockChars(string);
        for (int32_t i = 0; i < TevString_getLength(string); ++i)
            text.push_back(static_cast<char>(chars[i]));
        TevString_unlockChars(string);
        return text;
    }
};

TEST_F(TevAlertNatives, TitleLifecycleAndText)
{
    const int32_t handles = LiveHandles();
    VmkitObject title = Make(kTitle, 2);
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
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");
    EXPECT_EQ(TevString_getLength(TevTitle_getText(handle)), 0);

    // dispose destroys and leaves the field; with -1 it does nothing.
    Call(kTitle, "dispose", "()V", title);
    EXPECT_EQ(LiveHandles(), handles);
    EXPECT_EQ(HandleOf(title), handle);
    Call(kTitle, "dispose", "()V", Wrap(kTitle, TEV_NO_HANDLE));
    EXPECT_EQ(LiveHandles(), handles);
    // The static destroy.
    VmkitObject other = Make(kTitle);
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
    VmkitObject alert = Make(kAlert, 1);
    const TevHandle handle = HandleOf(alert);
    Call(kAlert, "setType", "(I)V", alert, {Slot(3)});
    EXPECT_EQ(Call(kAlert, "getType", "()I", alert).intValue, 3);

    Call(kAlert, "setTitle", kString, alert, {Slot(OffsetString("Warning"))});
    const int32_t titleIndex = TevContainer_findChildOfType(handle, TEV_TITLE_TYPE);
    ASSERT_EQ(titleIndex, 0);
    EXPECT_EQ(Text(TevTitle_getText(TevContainer_getChild(handle, 0))), "Warning");
    EXPECT_EQ(TevComponent_getAppearanceStyle(TevContainer_getChild(handle, 0)), 1);

    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line\n";
    VmkitCallResult result = Call(kAlert, "setText", kString, alert, {Slot(OffsetString(lines))});
    EXPECT_EQ(result.exception, nullptr);
    // 40 lines of 10 under a 13-high title.
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 400);
    EXPECT_EQ(Call(kAlert, "getViewHeight", "()I", alert).intValue, 307);
    EXPECT_EQ(Call(kAlert, "getViewWidth", "()I", alert).intValue, 233);
    EXPECT_EQ(Call(kAlert, "getContentWidth", "()I", alert).intValue, 233);
    TevAlert_scrollBy(handle, 24);
    EXPECT_EQ(Call(kAlert, "getScrollY", "()I", alert).intValue, 24);
    EXPECT_EQ(Call(kAlert, "getScrollX", "()I", alert).intValue, 0);

    FailAllocation(1);
    result = Call(kAlert, "setText", kString, alert, {Slot(OffsetString("short"))});
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(result), "java/lang/OutOfMemoryError");
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 400);

    // Ticker and gauge objects by their handles; null takes them away.
    ProbeComponent ticker, gauge;
    CreateProbe(&ticker);
    CreateProbe(&gauge);
    TevRecord_setU8(ticker.handle, 0, TEV_TAG_COMP, TEV_COMP_TYPE, TEV_TICKER_TYPE);
    TevRecord_setU8(gauge.handle, 0, TEV_TAG_COMP, TEV_COMP_TYPE, TEV_GAUGE_TYPE);
    Call(kAlert, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", alert, {Slot(Wrap(kTicker, ticker.handle))});
    Call(kAlert, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", alert, {Slot(Wrap(kGauge, gauge.handle))});
    EXPECT_EQ(TevContainer_getChild(handle, 0), ticker.handle);
    EXPECT_EQ(TevContainer_getChild(handle, 2), gauge.handle);
    Call(kAlert, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", alert, {Slot(VmkitObject{})});
    Call(kAlert, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", alert, {Slot(VmkitObject{})});
    EXPECT_EQ(TevContainer_getChildCount(handle), 1);

    // A null title and a null text take them away.
    Call(kAlert, "setTitle", kString, alert, {Slot(VmkitObject{})});
    Call(kAlert, "setText", kString, alert, {Slot(VmkitObject{})});
    EXPECT_EQ(TevContainer_getChildCount(handle), 0);
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 0);

    // Images arrive as their record handles: placed at the next layout.
    Call(kAlert, "setImage", "(I)V", alert, {Slot(0x5000)});
    Call(kAlert, "setText", kString, alert, {Slot(OffsetString("x"))});
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 8 + 10);
    Call(kAlert, "setOffscreenImage", "(I)V", alert, {Slot(-1)});
    Call(kAlert, "setText", kString, alert, {Slot(OffsetString("x"))});
    EXPECT_EQ(Call(kAlert, "getContentHeight", "()I", alert).intValue, 10);

    Call(kAlert, "dispose", "()V", alert);
    EXPECT_EQ(TevComponent_getOwner(ticker.handle), TEV_NO_HANDLE);
    DestroyProbe(&ticker);
    DestroyProbe(&gauge);
}

}  // namespace
}  // namespace tev_test
