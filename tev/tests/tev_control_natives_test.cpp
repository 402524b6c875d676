/*
 * Calls the native methods of the control classes as Java code would and checks the components
 * behind them. SetUp registers the natives and declares the classes before the toolkit starts. A
 * test then creates a Java object, takes the component handle from it, calls natives by name and
 * signature, and looks at the component's getters or at what it paints next. Failed allocations
 * must come back as a Java OutOfMemoryError. The tests end an object's component with finalize or
 * nativeDestroy.
 */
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
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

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
        // The classes name kTevComponent as their superclass, so DeclareComponent has to come
        // first. Loading each class here makes a bad declaration fail in SetUp and not in the
        // middle of a test.
        for (const char* name : {kLabel, kButton, kGauge, kTicker, kCommandMenu, kCheckBox, kPopUpList}) {
            vmkitDeclareClass(name, kTevComponent, nullptr, 0);
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        }
        ASSERT_EQ(StartToolkit(), 1);
        TevToolkit_setListener(RecordListener);
    }
    void CheckStopped() override { EXPECT_EQ(LiveHandles(), 0); }

    // Fits methods without arguments that return an int. A call that throws is reported under the
    // method's name, and the test goes on with whatever intValue holds.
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
        // Counted while one component of the class exists. The checks below ask for fewer handles,
        // not exactly one fewer, so they hold however many handles a component of the class uses.
        int32_t handles = LiveHandles();
        // finalize of an object whose component is gone (-1) does nothing.
        VmkitObject gone = vmkitNewObject(vmkitLoadClass(name));
        mxNativeMethod_setIntField(TevNative_handleFieldId(), gone, -1);
        EXPECT_EQ(Call(name, "finalize", "()V", gone).status, VMKIT_CALL_RETURNED) << name;
        EXPECT_EQ(LiveHandles(), handles) << name;
        Call(name, "finalize", "()V", object);
        EXPECT_LT(LiveHandles(), handles) << name;

        VmkitObject again = Create(name);
        // nativeDestroy is called without an object and is given the handle as its int argument,
        // unlike finalize, which finds the handle in the object.
        Call(name, "nativeDestroy", "(I)V", nullptr, {HandleOf(again)});
        EXPECT_LT(LiveHandles(), handles) << name;

        // The next allocation fails, so creation stops at its first one. The failure is switched
        // off again before the exception is examined.
        FailAllocation(1);
        VmkitCallResult failed = Call(name, "nativeCreate", "(I)I", nullptr, {0});
        FailAllocation(0);
        EXPECT_EQ(failed.status, VMKIT_CALL_THREW) << name;
        EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError") << name;
    }
    // After all seven classes the component list is empty, so neither the destroyed components nor
    // the failed creations are left linked.
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
}

TEST_F(TevControlNatives, TextSettersTakeJavaStringsAndReportOutOfMemory)
{
    // Pairs a class with the getter that reads its text back. A button's text is its content,
    // whose value has to be cast to a handle first.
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
        // The same call has just worked, so the exception can only come from the failed
        // allocation.
        FailAllocation(1);
        VmkitCallResult failed = Call(c.className, "setText", kSetText, object,
                                      {reinterpret_cast<uintptr_t>(text)});
        FailAllocation(0);
        EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError") << c.className;
        Call(c.className, "finalize", "()V", object);
    }
}

// What the natives change is checked where a user sees it: in what the
// component paints next.
Strings Painted(TevHandle component, const std::string& prefix)
{
    // Drops the earlier calls, so the result holds what this one paint drew, in drawing order.
    ClearCalls();
    TevComponent_paint(component, 100);
    return CallsStartingWith(prefix);
}

TEST_F(TevControlNatives, ButtonGaugeAndTickerOperations)
{
    VmkitObject button = Create(kButton);
    TevComponent_setSize(HandleOf(button), 40, 20);
    TevComponent_show(HandleOf(button), 100);
    // The content starts at 2, 2: x is 2 + (35 - 16) / 2 = 11 and y is 2 + (15 - 8) / 2 = 5, both
    // halves rounded down.
    Call(kButton, "setImage", "(I)V", button, {55});
    // The recording platform's 16 x 8 image centred in the 35 x 15 content.
    EXPECT_EQ(Painted(HandleOf(button), "drawImage"), Strings{"drawImage 100 55 11 5 0"});
    // The off-screen surface takes the place of the image as the button's content and is drawn at
    // the content's corner 2, 2.
    Call(kButton, "setOffScreen", "(I)V", button, {kScreenSurface});
    EXPECT_EQ(Painted(HandleOf(button), "drawOffScreen"), Strings{"drawOffScreen 100 1 2 2 0"});
    // A pressed button swaps its light and dark edges when it has the
    // focus: the first edge drawn turns from grey to black.
    TevComponent_setState(HandleOf(button), TEV_STATE_FOCUSED);
    EXPECT_EQ(Painted(HandleOf(button), "setColor").front(), "setColor 100 12632256");
    Call(kButton, "setPressed", "(Z)V", button, {1});
    EXPECT_EQ(Painted(HandleOf(button), "setColor").front(), "setColor 100 0");
    EXPECT_EQ(Call(kButton, "isPressed", "()Z", button).intValue, 1);
    Call(kButton, "finalize", "()V", button);

    VmkitObject gauge = Create(kGauge);
    // Two pixels on each side leave 50 x 12 for the bar. A value of 30 out of 40 fills 30 * 50 /
    // 40 = 37.5, cut to 37.
    TevComponent_setSize(HandleOf(gauge), 54, 16);  // a 50-pixel bar
    TevComponent_show(HandleOf(gauge), 100);
    Call(kGauge, "setMaxValue", "(I)V", gauge, {40});
    Call(kGauge, "setValue", "(I)V", gauge, {30});
    // 30 of 40 fills 37 of the 50 pixels.
    EXPECT_EQ(Painted(HandleOf(gauge), "fillRect").back(), "fillRect 100 2 2 37 12");
    EXPECT_EQ(Int(kGauge, "getMaxValue", gauge), 40);
    EXPECT_EQ(Int(kGauge, "getValue", gauge), 30);
    Call(kGauge, "setMode", "(I)V", gauge, {1});
    EXPECT_EQ(Int(kGauge, "getMode", gauge), 1);
    // Mode 1 does not keep the 30 set before. Its value is no running count either: increment with
    // 2 takes it from 10 to 0, and idle with 1 brings back 10 and sets the indefinite state to 1.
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
    TevComponent_show(HandleOf(ticker), 100);
    VmkitObject text = vmkitNewStringUtf8("abcd");
    Call(kTicker, "setText", kSetText, ticker, {reinterpret_cast<uintptr_t>(text)});
    Call(kTicker, "update", "()V", ticker);
    // One update moves the text half a line to the left of the content.
    const Strings drawn = Painted(HandleOf(ticker), "drawChars");
    // Ends the test if nothing was drawn, since drawn[0] is read next. The rfind at position 0
    // compares just the start of the call: surface, text and x must match, and what follows x is
    // left open.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rfind("drawChars 100 \"abcd\" " + std::to_string(2 - kLineHeight / 2) + " ", 0), 0u)
        << drawn[0];
    Call(kTicker, "finalize", "()V", ticker);
}

}  // namespace
}  // namespace tev_test
