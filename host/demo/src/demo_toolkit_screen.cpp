#include "demo/demo_toolkit_screen.h"

#include "utils/trace_log.h"
#include "vmkit/java_call.h"
#include "vmkit/standin.h"
#include "zv_graphics.h"

#include <cstdint>
#include <vector>

const char kDemoToolkitScreenShownTrace[] = "demo.Hello: toolkit screen shown";

namespace {

constexpr char kComponent[] = "com/moltra/tev/TevComponent";
constexpr char kList[] = "com/moltra/tev/TevList";
constexpr char kListBox[] = "com/moltra/tev/TevListBox";
constexpr char kImplicitList[] = "com/moltra/tev/TevImplicitList";
constexpr char kAlert[] = "com/moltra/tev/TevAlert";
constexpr char kTextInput[] = "com/moltra/tev/TevTextInput";
constexpr char kTextBox[] = "com/moltra/tev/TevTextBox";
constexpr char kDateField[] = "com/moltra/tev/TevDateField";
constexpr char kGauge[] = "com/moltra/tev/TevGauge";
constexpr char kTicker[] = "com/moltra/tev/TevTicker";

// The stand-in has no class library: the toolkit's classes are declared
// here as the ROM image would hold them. A second run of the process finds
// them declared already.
void DeclareClasses()
{
    const VmkitFieldSpec handle[] = {{"tevHandle", "I", 0}};
    vmkitDeclareClass(kComponent, nullptr, handle, 1);
    vmkitDeclareClass(kList, kComponent, nullptr, 0);
    vmkitDeclareClass(kListBox, kList, nullptr, 0);
    vmkitDeclareClass(kImplicitList, kListBox, nullptr, 0);
    vmkitDeclareClass(kAlert, kComponent, nullptr, 0);
    vmkitDeclareClass(kTextInput, kComponent, nullptr, 0);
    vmkitDeclareClass(kTextBox, kTextInput, nullptr, 0);
    for (const char* name : {kDateField, kGauge, kTicker})
        vmkitDeclareClass(name, kComponent, nullptr, 0);
    // The start native finds TevComponent only once it is loaded, as the
    // Java side has loaded it by the time it calls the native.
    for (const char* name :
         {kComponent, kList, kListBox, kImplicitList, kAlert, kTextInput, kTextBox, kDateField, kGauge, kTicker})
        vmkitLoadClass(name);
}

class Calls {
public:
    // One native call; a failure is remembered and traced.
    int32_t Call(const char* className, const char* method, const char* signature, VmkitObject self,
                 std::vector<uintptr_t> slots = {})
    {
        const VmkitCallResult result = vmkit::CallNativeSlots(className, method, slots, self, signature);
        if (result.status != VMKIT_CALL_RETURNED) {
            TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true, "%s.%s failed (status %d)",
                             className, method, static_cast<int>(result.status));
            failed_ = true;
            return -1;
        }
        return result.intValue;
    }

    // A new component of the class, held by an object of that class.
    VmkitObject Create(const char* className)
    {
        int32_t handle = Call(className, "nativeCreate", "(I)I", nullptr, {0});
        VmkitClass klass = vmkitLoadClass(className);
        VmkitObject object = klass ? vmkitNewObject(klass) : nullptr;
        if (!object || failed_) {
            failed_ = true;
            return nullptr;
        }
        // An int field of id n lies at word n + 1 of the object.
        reinterpret_cast<int32_t*>(object)[vmkitGetFieldId(klass, "tevHandle", "I") + 1] = handle;
        return object;
    }

    void Text(const char* className, const char* method, VmkitObject self, const char* text, int32_t index = -1)
    {
        VmkitObject string = vmkitNewStringUtf8(text);
        if (index < 0)
            Call(className, method, "(Ljava/lang/String;)V", self, {reinterpret_cast<uintptr_t>(string)});
        else
            Call(className, method, "(ILjava/lang/String;)V", self,
                 {static_cast<uintptr_t>(index), reinterpret_cast<uintptr_t>(string)});
    }

    void Place(VmkitObject self, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        Call(kComponent, "setLocation", "(II)V", self, {static_cast<uintptr_t>(x), static_cast<uintptr_t>(y)});
        Call(kComponent, "setSize", "(II)V", self, {static_cast<uintptr_t>(width), static_cast<uintptr_t>(height)});
    }

    bool failed() const { return failed_; }

private:
    bool failed_ = false;
};

}  // namespace

bool DemoToolkitScreen_Show()
{
    DeclareClasses();
    Calls c;
    const int32_t started = c.Call(kComponent, "nativeInitToolkit", "()Z", nullptr);
    const int32_t screen = started == 1 ? c.Call(kComponent, "nativeUIGraphicsInit", "()Z", nullptr) : 0;
    if (screen != 1) {
        TraceLog_PrintfA(TRACE_ERROR, "DemoScenario", __LINE__, false, true,
                         "the toolkit did not start (start %d, screen %d)", started, screen);
        return false;
    }
    const int32_t graphics = c.Call(kComponent, "getGraphics", "()I", nullptr);

    VmkitObject list = c.Create(kImplicitList);
    if (!list)
        return false;
    const char* const items[] = {"Messages", "Contacts", "Calendar", "Games", "Settings"};
    for (int32_t i = 0; i < 5; ++i) {
        c.Call(kList, "addItem", "(I)V", list, {static_cast<uintptr_t>(i)});
        c.Text(kList, "setItemText", list, items[i], i);
    }
    c.Call(kListBox, "setCurrentIndex", "(I)V", list, {1});
    // Each component is tall enough for what it holds: the List for its
    // five rows of 20 pixels, the TextBox for its line, within their
    // frames. One that is not gets its scroll bar, over its right edge.
    c.Place(list, 0, 0, 240, 106);
    c.Call(kComponent, "setState", "(I)V", list, {3});

    VmkitObject textBox = c.Create(kTextBox);
    if (!textBox)
        return false;
    c.Text(kTextInput, "setText", textBox, "Hello from Moltra");
    c.Place(textBox, 0, 108, 240, 27);

    VmkitObject dateField = c.Create(kDateField);
    if (!dateField)
        return false;
    c.Call(kDateField, "setInputMode", "(I)V", dateField, {1});
    // 15 December 2026, 09:30; months count from 0.
    c.Call(kDateField, "setTime", "(IIIII)V", dateField, {2026, 11, 15, 9, 30});
    c.Place(dateField, 0, 137, 240, 24);

    VmkitObject gauge = c.Create(kGauge);
    VmkitObject ticker = c.Create(kTicker);
    if (!gauge || !ticker)
        return false;
    c.Call(kGauge, "setMaxValue", "(I)V", gauge, {10});
    c.Call(kGauge, "setValue", "(I)V", gauge, {6});
    c.Text(kTicker, "setText", ticker, "Moltra runs Java ME programs");

    VmkitObject alert = c.Create(kAlert);
    if (!alert)
        return false;
    c.Call(kAlert, "setType", "(I)V", alert, {1});
    c.Text(kAlert, "setTitle", alert, "Moltra");
    c.Text(kAlert, "setText", alert, "Lists and alerts are drawn by the toolkit.");
    c.Call(kAlert, "setIndicator", "(Lcom/moltra/tev/TevGauge;)V", alert, {reinterpret_cast<uintptr_t>(gauge)});
    c.Call(kAlert, "setTicker", "(Lcom/moltra/tev/TevTicker;)V", alert, {reinterpret_cast<uintptr_t>(ticker)});
    // An alert always keeps the screen's width and height (it takes them
    // back on every resize), so it is only moved: it spans the screen's
    // width and covers the lower part of the list's screen.
    c.Call(kComponent, "setLocation", "(II)V", alert, {0, 163});
    if (c.failed())
        return false;

    ZvScreenBeginUpdate();
    // A component's painting leaves the clip at its own area: every paint
    // starts again on the whole screen, as a screen's painting does.
    int32_t screenClip[4];
    ZvGraphicsGetClip(graphics, screenClip);
    // The new screen replaces the Canvas's drawing under it.
    ZvGraphicsSetColor(graphics, 0xFFFFFF);
    ZvGraphicsFillRect(graphics, screenClip);
    for (VmkitObject component : {list, textBox, dateField, alert}) {
        ZvGraphicsSetClip(graphics, screenClip);
        c.Call(kComponent, "show", "(I)V", component, {static_cast<uintptr_t>(graphics)});
        c.Call(kComponent, "paint", "(I)V", component, {static_cast<uintptr_t>(graphics)});
    }
    ZvScreenEndUpdate(1);
    return !c.failed();
}
