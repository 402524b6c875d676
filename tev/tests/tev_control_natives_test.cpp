#include "tev_control_natives.h"
#include "tev_button.h"
#include "tev_component_natives.h"
#include "tev_dialog_natives.h"
#include "tev_fixture.h"
#include "tev_gauge.h"
#include "tev_label.h"
#include "tev_native.h"
#include "tev_natives_fixture.h"
#include "tev_string.h"
#include "tev_ticker.h"

#include "mx_native_method.h"

#include <vmkit/standin.h>

#include <string>

namespace tev_test {
namespace {

constexpr char kLabel[] = "com/moltra/tev/TevLabel";
constexpr char kButton[] = "com/moltra/tev/TevButton";
constexpr char kGauge[] = "com/moltra/tev/TevGauge";
constexpr char kTicker[] = "com/moltra/tev/TevTicker";
constexpr char kCommandMenu[] = "com/moltra/tev/TevCommandMenu";
constexpr char kCheckBox[] = "com/moltra/tev/TevCheckBox";
constexpr char kPopUpList[] = "com/moltra/tev/TevPopUpList";
constexpr char kSetText[] = "(Ljava/lang/String;)V";

class TevControlNatives : public TevNativesKit {
protected:
    void SetUp() override
    {
        TevNativesKit::SetUp();
        TevControlNatives_register();
        TevDialogNatives_register();
        DeclareComponent();
        for (const char* name : {kLabel, kButton, kGauge, kTicker, kCommandMenu, kCheckBox, kPopUpList}) {
            vmkitDeclareClass(name, kTevComponent, nullptr, 0);
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        }
        ASSERT_EQ(StartToolkit(), 1);
        TevToolkit_setListener(RecordListener);
    }
    void CheckStopped() override { EXPECT_EQ(LiveHandles(), 0); }

    static int32_t Int(const char* className, const char* method, VmkitObject self)
    {
        VmkitCallResult result = Call(className, method, "()I", self);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        return result.intValue;
    }
};

TEST_F(TevControlNatives, EveryClassCreatesDestroysAndFinalizes)
{
    for (const char* name : {kLabel, kButton, kGauge, kTicker, kCommandMenu, kCheckBox, kPopUpList}) {
        VmkitObject object = Create(name, 4);
        TevHandle handle = HandleOf(object);
        ASSERT_NE(handle, TEV_NO_HANDLE) << name;
        EXPECT_EQ(TevComponent_getAppearanceStyle(handle), 4) << name;
        int32_t handles = LiveHandles();
        // finalize of an object whose component is gone (-1) does nothing.
        VmkitObject gone = vmkitNewObject(vmkitLoadClass(name));
        mxNativeMethod_setIntField(TevNative_handleFieldId(), gone, -1);
        EXPECT_EQ(Call(name, "finalize", "()V", gone).status, VMKIT_CALL_RETURNED) << name;
        EXPECT_EQ(LiveHandles(), handles) << name;
        Call(name, "finalize", "()V", object);
        EXPECT_LT(LiveHandles(), handles) << name;

        VmkitObject again = Create(name);
        Call(name, "nativeDestroy", "(I)V", nullptr, {HandleOf(again)});
        EXPECT_LT(LiveHandles(), handles) << name;

        FailAllocation(1);
        VmkitCallResult failed = Call(name, "nativeCreate", "(I)I", nullptr, {0});
        FailAllocation(0);
        EXPECT_EQ(failed.status, VMKIT_CALL_THREW) << name;
        EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError") << name;
    }
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
}

TEST_F(TevControlNatives, TextSettersTakeJavaStringsAndReportOutOfMemory)
{
    struct Case {
        const char* className;
        TevHandle (*text)(TevHandle);
    };
    const Case cases[] = {
        {kLabel, TevLabel_getText},
        {kButton, [](TevHandle h) { return static_cast<TevHandle>(TevButton_getContent(h)); }},
        {kTicker, TevTicker_getText},
    };
    VmkitObject text = vmkitNewStringUtf8("Go on");
    for (const Case& c : cases) {
        VmkitObject object = Create(c.className);
        TevHandle handle = HandleOf(object);
        VmkitCallResult set = Call(c.className, "setText", kSetText, object, {reinterpret_cast<uintptr_t>(text)});
        EXPECT_EQ(set.status, VMKIT_CALL_RETURNED) << c.className;
        EXPECT_EQ(Text(c.text(handle)), "Go on") << c.className;
        FailAllocation(1);
        VmkitCallResult failed = Call(c.className, "setText", kSetText, object,
                                      {reinterpret_cast<uintptr_t>(text)});
        FailAllocation(0);
        EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError") << c.className;
        Call(c.className, "finalize", "()V", object);
    }
}

TEST_F(TevControlNatives, ButtonGaugeAndTickerOperations)
{
    VmkitObject button = Create(kButton);
    Call(kButton, "setImage", "(I)V", button, {55});
    EXPECT_EQ(TevButton_getContentKind(HandleOf(button)), TEV_BUTTON_CONTENT_IMAGE);
    Call(kButton, "setOffScreen", "(I)V", button, {66});
    EXPECT_EQ(TevButton_getContent(HandleOf(button)), 66);
    Call(kButton, "setPressed", "(Z)V", button, {1});
    EXPECT_EQ(Call(kButton, "isPressed", "()Z", button).intValue, 1);
    Call(kButton, "finalize", "()V", button);

    VmkitObject gauge = Create(kGauge);
    Call(kGauge, "setMaxValue", "(I)V", gauge, {40});
    Call(kGauge, "setValue", "(I)V", gauge, {30});
    EXPECT_EQ(Int(kGauge, "getMaxValue", gauge), 40);
    EXPECT_EQ(Int(kGauge, "getValue", gauge), 30);
    Call(kGauge, "setMode", "(I)V", gauge, {1});
    EXPECT_EQ(Int(kGauge, "getMode", gauge), 1);
    EXPECT_EQ(Int(kGauge, "getValue", gauge), 10);
    Call(kGauge, "increment", "(I)V", gauge, {2});
    EXPECT_EQ(Int(kGauge, "getValue", gauge), 0);
    Call(kGauge, "decrement", "(I)V", gauge, {3});
    Call(kGauge, "idle", "(I)V", gauge, {1});
    EXPECT_EQ(Int(kGauge, "getValue", gauge), 10);
    EXPECT_EQ(TevGauge_getIndefiniteState(HandleOf(gauge)), 1);
    Call(kGauge, "finalize", "()V", gauge);

    VmkitObject ticker = Create(kTicker);
    TevComponent_setSize(HandleOf(ticker), 40, 14);
    VmkitObject text = vmkitNewStringUtf8("abcd");
    Call(kTicker, "setText", kSetText, ticker, {reinterpret_cast<uintptr_t>(text)});
    Call(kTicker, "update", "()V", ticker);
    EXPECT_EQ(TevTicker_getPosition(HandleOf(ticker)), -kLineHeight / 2);
    Call(kTicker, "finalize", "()V", ticker);
}

}  // namespace
}  // namespace tev_test
