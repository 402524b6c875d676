/*
 * Drives the list components through their native methods, the way VM code reaches them, and
 * compares the outcome with the toolkit's own state. The fixture registers the natives, declares
 * and loads the classes and then starts the toolkit. Each test creates an object, keeps the
 * component handle it holds, and calls natives on it by class, name and signature. One test
 * follows an implicit list from creation to disposal; the other makes allocations fail and expects
 * an OutOfMemoryError with the toolkit state intact.
 */
#include "tev_list_natives.h"
#include "tev_component_natives.h"
#include "tev_fixture.h"
#include "tev_list.h"
#include "tev_list_box.h"
#include "tev_native.h"
#include "tev_radio_button.h"
#include "tev_string.h"

#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_method.h"
#include "mx_vm_state.h"
#include "tev_natives_fixture.h"
#include "zv_system.h"

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr char kList[] = "com/moltra/tev/TevList";
constexpr char kListBox[] = "com/moltra/tev/TevListBox";
constexpr char kRadio[] = "com/moltra/tev/TevRadioButton";
constexpr char kImplicit[] = "com/moltra/tev/TevImplicitList";
constexpr char kOutOfMemory[] = "java/lang/OutOfMemoryError";

// Radio button and implicit list both derive from the list box, which derives from the list. The
// tests name the class that declares a native, so a method of kList is called with an object of a
// subclass as receiver.
class TevListNatives : public TevNativesKit {
protected:
    void SetUp() override
    {
        TevNativesKit::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // setup would carry on with a VM that did not come up.
        if (HasFatalFailure())
            return;
        TevListNatives_register();
        DeclareComponent();
        // Each superclass is declared before the classes that name it.
        vmkitDeclareClass(kList, kTevComponent, nullptr, 0);
        vmkitDeclareClass(kListBox, kList, nullptr, 0);
        vmkitDeclareClass(kRadio, kListBox, nullptr, 0);
        vmkitDeclareClass(kImplicit, kListBox, nullptr, 0);
        for (const char* name : {kTevComponent, kList, kListBox, kRadio, kImplicit})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        ASSERT_EQ(StartToolkit(), 1);
    }
    // Handles still live at this check fail the test, so each test has to destroy its components
    // itself.
    void CheckStopped() override { EXPECT_EQ(LiveHandles(), 0); }

    using TevNativesKit::Create;
    // A new component of the class, with its handle.
    static VmkitObject Create(const char* className, TevHandle* handle)
    {
        // This calls the base class's Create, which the using declaration keeps visible; otherwise
        // the overload here would hide it.
        VmkitObject object = Create(className);
        *handle = HandleOf(object);
        return object;
    }

    static std::string ItemText(TevHandle list, int32_t index)
    {
        // Reads the item through the toolkit's functions instead of a native, so a wrong setter
        // cannot be masked by an equally wrong getter.
        return Text(TevListItem_getText(TevList_getItem(list, index)));
    }
};

TEST_F(TevListNatives, ImplicitListThroughItsNatives)
{
    TevHandle list;
    VmkitObject self = Create(kImplicit, &list);
    ASSERT_NE(list, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(list), TEV_IMPLICIT_LIST_TYPE);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Call(kList, "addItem", "(I)V", self, {static_cast<uintptr_t>(i)}).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(Call(kList, "getItemCount", "()I", self).intValue, 3);
    // The String travels as a slot value beside the plain integers, and a slot of 0 is the null
    // reference used below.
    VmkitObject text = OffsetString("Hello");
    EXPECT_EQ(Call(kList, "setItemText", "(ILjava/lang/String;)V", self, {1, Slot(text)}).status,
              VMKIT_CALL_RETURNED);
    EXPECT_EQ(ItemText(list, 1), "Hello");
    // A null String gives an empty text.
    Call(kList, "setItemText", "(ILjava/lang/String;)V", self, {1, 0});
    EXPECT_EQ(ItemText(list, 1), "");
    EXPECT_EQ(Call(kList, "setLabel", "(Ljava/lang/String;)V", self, {Slot(OffsetString("L"))}).status,
              VMKIT_CALL_RETURNED);
    EXPECT_NE(TevList_getLabel(list), TEV_NO_HANDLE);

    // Moving the cursor to item 2 also selects it, and the native for the selected index must
    // report that without a call to setSelected.
    Call(kListBox, "setCurrentIndex", "(I)V", self, {2});
    EXPECT_EQ(Call(kListBox, "getCurrentIndex", "()I", self).intValue, 2);
    EXPECT_EQ(Call(kList, "getSelectedIndex", "()I", self).intValue, 2);  // follows the cursor
    EXPECT_EQ(Call(kList, "isSelected", "(I)Z", self, {2}).intValue, 1);
    // false on the selected item of an exclusive list clears the selection.
    Call(kList, "setSelected", "(IZ)V", self, {2, 0});
    // -1 is the answer when no item is selected.
    EXPECT_EQ(Call(kList, "getSelectedIndex", "()I", self).intValue, -1);
    Call(kList, "setFitPolicy", "(I)V", self, {2});
    EXPECT_EQ(Call(kList, "getFitPolicy", "()I", self).intValue, 2);
    Call(kList, "removeItem", "(I)V", self, {0});
    EXPECT_EQ(TevList_getItemCount(list), 2);
    // The list metrics: the default font's height less 1.
    EXPECT_EQ(Call(kList, "getListMetrics0", "()I", nullptr).intValue, kLineHeight - 1);
    EXPECT_EQ(Call(kList, "getListMetrics1", "()I", nullptr).intValue, kLineHeight - 1);

    // Disposal must release the items, their texts and the label along with the list, as no handle
    // at all may remain.
    Call(kImplicit, "dispose", "()V", self);
    EXPECT_EQ(LiveHandles(), 0);
    // The field keeps its value; an object holding -1 disposes nothing.
    EXPECT_EQ(mxNativeMethod_getIntField(TevNative_handleFieldId(), self), static_cast<int32_t>(list));
    // The field still holds the handle of the destroyed list, so -1 is stored before the second
    // dispose, which then has to return normally.
    mxNativeMethod_setIntField(TevNative_handleFieldId(), self, -1);
    EXPECT_EQ(Call(kImplicit, "dispose", "()V", self).status, VMKIT_CALL_RETURNED);
}

TEST_F(TevListNatives, OutOfMemoryWhereTheToolkitRunsOut)
{
    for (const char* className : {kRadio, kImplicit}) {
        // Every failing allocation of a create leaves no component behind.
        for (int32_t nth = 1; nth <= 4; ++nth) {
            // One call fails at its first allocation, the next at its second, and so on up to the
            // fourth, so the cleanup is tried after each stage of a creation.
            FailAllocation(nth);
            VmkitCallResult failed = Call(className, "nativeCreate", "(I)I", nullptr, {0});
            // Disarms the failure before the checks, so that it cannot hit a later allocation.
            FailAllocation(0);
            EXPECT_EQ(failed.status, VMKIT_CALL_THREW) << className << " " << nth;
            EXPECT_EQ(ExceptionClass(failed), kOutOfMemory);
            EXPECT_EQ(LiveHandles(), 0);
            // A component that failed halfway must not stay linked in the toolkit's list of
            // components either.
            EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
        }
    }
    TevHandle radio;
    VmkitObject self = Create(kRadio, &radio);
    FailAllocation(1);
    VmkitCallResult added = Call(kList, "addItem", "(I)V", self, {0});
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(added), kOutOfMemory);
    // The failed add leaves the list empty, with no half-made item counted.
    EXPECT_EQ(TevList_getItemCount(radio), 0);
    // The receiver stays usable after the exception.
    Call(kList, "addItem", "(I)V", self, {0});
    // Here the new text cannot be made; the item it was meant for stays, so the count is still 1.
    FailAllocation(1);
    VmkitCallResult text = Call(kList, "setItemText", "(ILjava/lang/String;)V", self, {0, Slot(OffsetString("x"))});
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(text), kOutOfMemory);
    EXPECT_EQ(Call(kList, "getItemCount", "()I", self).intValue, 1);
    // Destroys by handle, with no receiver, whereas the implicit list above was disposed through
    // its object.
    Call(kRadio, "nativeDestroy", "(I)V", nullptr, {radio});
    EXPECT_EQ(LiveHandles(), 0);
}

}  // namespace
}  // namespace tev_test
