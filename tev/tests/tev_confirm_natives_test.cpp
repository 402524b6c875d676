/*
 * Runs the confirm dialog's Java natives and reads the results back through the dialog's C
 * functions. The fixture registers the natives, declares and loads the class, starts the toolkit
 * and then installs a recording listener. Tests create a dialog object, take the handle out of it,
 * change the dialog through Call and finalize it at the end, since the fixture expects no live
 * handles once the toolkit has stopped. Some natives are called without an object; their settings
 * land in the class record shared by all dialogs.
 */
#include "tev_confirm_natives.h"
#include "tev_component_natives.h"
#include "tev_confirm.h"
#include "tev_fixture.h"
#include "tev_list.h"
#include "tev_native.h"
#include "tev_natives_fixture.h"
#include "tev_string.h"

#include <vmkit/standin.h>

#include <string>
#include <utility>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr char kConfirm[] = "com/moltra/tev/TevConfirm";
// One boolean and six strings, so a call needs seven argument slots in this order.
constexpr char kSetTextChoices[] =
    "(ZLjava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/"
    "String;)V";

class TevConfirmNatives : public TevNativesKit {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(TevNativesKit::SetUp());
        TevConfirmNatives_register();
        DeclareComponent();
        vmkitDeclareClass(kConfirm, kTevComponent, nullptr, 0);
        ASSERT_NE(vmkitLoadClass(kConfirm), nullptr);
        ASSERT_EQ(StartToolkit(), 1);
        // Must follow StartToolkit, which installs a listener of its own that this one replaces.
        TevToolkit_setListener(RecordListener);
    }
    void CheckStopped() override { EXPECT_EQ(LiveHandles(), 0); }

    // Hides the base version so that tests can leave out the class name; another class can still
    // be named last.
    static VmkitCallResult Call(const char* method, const char* signature, VmkitObject self,
                                std::vector<uintptr_t> slots = {}, const char* className = kConfirm)
    {
        return TevNativesKit::Call(className, method, signature, self, std::move(slots));
    }

    static VmkitObject Create() { return TevNativesKit::Create(kConfirm, TEV_CONFIRM_STYLE); }

    static VmkitCallResult SetTextChoices(VmkitObject dialog, bool keep, const Strings& texts)
    {
        // The boolean takes the first slot as 1 or 0, and the string references follow in the
        // order given.
        std::vector<uintptr_t> slots = {keep ? 1u : 0u};
        for (const std::string& text : texts)
            slots.push_back(reinterpret_cast<uintptr_t>(vmkitNewStringUtf8(text.c_str())));
        return Call("setTextChoices", kSetTextChoices, dialog, slots);
    }

    static Strings ItemTexts(TevHandle dialog)
    {
        const TevHandle list = TevConfirm_getChoiceList(dialog);
        Strings texts;
        for (int32_t i = 0; i < TevList_getItemCount(list); ++i) {
            const TevHandle string = TevListItem_getText(TevList_getItem(list, i));
            std::string text;
            const uint16_t* chars = TevString_lockChars(string);
            // Narrowing each unit to char keeps the text intact for ASCII, which is what these
            // tests use. The characters are read between lock and unlock because the pointer is
            // tied to the lock.
            for (int32_t c = 0; c < TevString_getLength(string); ++c)
                text += static_cast<char>(chars[c]);
            TevString_unlockChars(string);
            texts.push_back(text);
        }
        return texts;
    }
};

TEST_F(TevConfirmNatives, LifeCycle)
{
    // No allocation is made to fail here: a creation refused for its style value also surfaces as
    // OutOfMemoryError.
    EXPECT_EQ(ExceptionClass(Call("nativeCreate", "(I)I", nullptr, {261})), "java/lang/OutOfMemoryError");
    VmkitObject dialog = Create();
    const int32_t handles = LiveHandles();
    VmkitObject gone = vmkitNewObject(vmkitLoadClass(kConfirm));
    // Imitates an object without a dialog; finalizing it must leave the handle count alone.
    mxNativeMethod_setIntField(TevNative_handleFieldId(), gone, -1);
    EXPECT_EQ(Call("finalize", "()V", gone).status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(LiveHandles(), handles);
    Call("finalize", "()V", dialog);
    // Compares with less-than because a dialog owns further handles, such as its lists, that go
    // with it.
    EXPECT_LT(LiveHandles(), handles);
}

// With keep, the texts land in the narrowed list and the modes and the
// initial mode stay what they were.
TEST_F(TevConfirmNatives, SetTextChoicesKeepsTheModes)
{
    VmkitObject dialog = Create();
    const TevHandle handle = TevNative_handleOf(dialog);
    Call("setInteractionModes", "(I)V", dialog, {6});
    Call("setInitialInteractionMode", "(I)V", dialog, {2});
    ASSERT_EQ(SetTextChoices(dialog, true, {"a", "b", "c", "d", "e", "f"}).status, VMKIT_CALL_RETURNED);
    // The six texts belong to fixed slots. Interaction modes 6 leave the second, fourth and fifth
    // in the list, hence b, d, e.
    EXPECT_EQ(ItemTexts(handle), (Strings{"b", "d", "e"}));
    EXPECT_EQ(TevConfirm_getInteractionModes(handle), 6);
    EXPECT_EQ(TevConfirm_getInitialInteractionMode(handle), 2);
    EXPECT_EQ(TevList_getSelectedIndex(TevConfirm_getChoiceList(handle)), 0);

    // Without keep only the items shown change; a slot whose string cannot
    // be made throws and the slots after it are still set.
    FailAllocation(1);
    // The failed allocation hits the text of a slot outside the narrowed list, so B, D and E all
    // still arrive although the call throws.
    const VmkitCallResult failed = SetTextChoices(dialog, false, {"A", "B", "C", "D", "E", "F"});
    // Switches the failure off before the checks and finalize run.
    FailAllocation(0);
    EXPECT_EQ(ExceptionClass(failed), "java/lang/OutOfMemoryError");
    EXPECT_EQ(ItemTexts(handle), (Strings{"B", "D", "E"}));
    Call("finalize", "()V", dialog);
}

TEST_F(TevConfirmNatives, SettersReachTheDialog)
{
    VmkitObject dialog = Create();
    const TevHandle handle = TevNative_handleOf(dialog);
    Call("setDialogType", "(I)V", dialog, {2});
    EXPECT_EQ(TevConfirm_getDialogType(handle), 2);
    VmkitObject yes = vmkitNewStringUtf8("yes");
    VmkitObject no = vmkitNewStringUtf8("no");
    // Setting the two texts also leaves the first of the exclusive choices selected.
    Call("setTextExclusiveChoices", "(Ljava/lang/String;Ljava/lang/String;)V", dialog,
         {reinterpret_cast<uintptr_t>(yes), reinterpret_cast<uintptr_t>(no)});
    EXPECT_EQ(TevList_getSelectedIndex(TevConfirm_getExclusiveList(handle)), 0);
    // No object is passed, and the value is read from the class record instead of from this
    // dialog.
    Call("setScrollBarShowMode", "(I)V", nullptr, {3});
    EXPECT_EQ(TevConfirm_getClass()->scrollBarShowMode, 3);
    // The first argument is the top inset and the last the bottom one.
    Call("setClientInsets", "(IIII)V", nullptr, {1, 2, 3, 4});
    EXPECT_EQ(TevConfirm_getClass()->insetTop, 1);
    EXPECT_EQ(TevConfirm_getClass()->insetBottom, 4);
    Call("setBackgroundColor", "(I)V", dialog, {0xFF102030u});
    EXPECT_EQ(TevComponent_getBackground(handle), 0xFF102030u);
    // Replaces the key handler in the class record, so the change is not tied to this dialog's
    // lifetime.
    Call("setNativeDialogEvtHandler", "()V", nullptr);
    EXPECT_EQ(TevConfirm_getClass()->keyHandler, TevConfirm_nativeDialogKeyHandler);
    Call("finalize", "()V", dialog);
}

}  // namespace
}  // namespace tev_test
