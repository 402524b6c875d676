/*
 * Drives the text and date natives by calling them through the kit by class, method name and
 * signature, as Java would, and checks the results both through other natives and directly on the
 * toolkit by handle. The fixture brings up the kit, the class tree and a started toolkit for each
 * test. Arguments travel as slots: an integer, a String reference, or 0 for null. A call comes
 * back as a status with a value or an exception. Most tests work on one component step by step, so
 * the order of calls within them matters.
 */
#include "tev_text_natives.h"

#include "tev_component_natives.h"
#include "tev_date_field.h"
#include "tev_fixture.h"
#include "tev_native.h"
#include "tev_string.h"
#include "tev_text_box.h"
#include "tev_text_input.h"

#include "km_service.h"
#include "mx_callbacks.h"
#include "mx_event_queue.h"
#include "mx_event_threads.h"
#include "mx_native_method.h"
#include "mx_vm_state.h"
#include "tev_natives_fixture.h"
#include "zv_system.h"

#include <string>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

constexpr char kTextInput[] = "com/moltra/tev/TevTextInput";
constexpr char kTextBox[] = "com/moltra/tev/TevTextBox";
constexpr char kDateField[] = "com/moltra/tev/TevDateField";
constexpr char kString[] = "Ljava/lang/String;";

// Shared by the file because the event handler is a plain function and cannot reach the fixture;
// SetUp empties it so that no test sees events of an earlier one.
Strings g_events;

// Notes the event code as decimal text, then passes the event on and returns the default handler's
// result, so recording does not replace the box's normal handling.
int32_t RecordTextEvent(const TevEventRecord* event)
{
    g_events.push_back(std::to_string(event->code));
    return TevTextBox_defaultEventHandler(event);
}

// The text and date natives through the kit stand-in, over a toolkit on
// the recording platform started by its start native.
class TevTextNatives : public TevNativesKit {
protected:
    // The order matters: the base kit first, then the natives, then the classes with each parent
    // before its child, and the toolkit last, through its start native. A fatal failure in the
    // base SetUp only returns from that function, so it has to be asked for here before going on.
    void SetUp() override
    {
        TevNativesKit::SetUp();
        if (HasFatalFailure())
            return;
        TevTextNatives_register();
        DeclareComponent();
        vmkitDeclareClass(kTextInput, kTevComponent, nullptr, 0);
        vmkitDeclareClass(kTextBox, kTextInput, nullptr, 0);
        vmkitDeclareClass(kDateField, kTevComponent, nullptr, 0);
        for (const char* name : {kTevComponent, kTextInput, kTextBox, kDateField})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        ASSERT_EQ(StartToolkit(), 1);
        g_events.clear();
    }

    // Widens each char to one UTF-16 unit, so it suits ASCII text only. The length is passed
    // explicitly, and an empty text gives a String of length 0, which is not the same argument as
    // null.
    static uintptr_t Str(const std::string& text)
    {
        std::u16string units(text.begin(), text.end());
        return reinterpret_cast<uintptr_t>(
            vmkitNewString(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int32_t>(units.size())));
    }

    // The buffer has room for 127 bytes and a terminator, so keep the texts read back through it
    // short.
    static std::string Utf8(VmkitObject string)
    {
        char text[128] = {};
        vmkitStringToUtf8(string, text, sizeof text);
        return text;
    }

    // A call that returned normally gives an empty name, so a missing exception shows up as a
    // plain mismatch in the comparison.
    static std::string ExceptionOf(const VmkitCallResult& result)
    {
        return result.status == VMKIT_CALL_THREW ? ExceptionClass(result) : "";
    }
};

TEST_F(TevTextNatives, TextOfATextBox)
{
    VmkitObject box = Create(kTextBox);
    TevTextBox_setEventHandler(TEV_TEXT_CHANGED, RecordTextEvent);
    // Never held text: null and length 0.
    VmkitCallResult text = Call(kTextInput, "getText", "()Ljava/lang/String;", box);
    EXPECT_EQ(text.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(text.objectValue, nullptr);
    EXPECT_EQ(Call(kTextInput, "getTextLength", "()I", box).intValue, 0);
    // A null String stores an empty text.
    Call(kTextInput, "setText", "(Ljava/lang/String;)V", box, {0});
    // Comparing the whole list shows that setText raised exactly one event and that the two reads
    // before it raised none.
    EXPECT_EQ(g_events, Strings{"29"});
    EXPECT_NE(TevTextInput_getText(HandleOf(box)), TEV_NO_HANDLE);
    text = Call(kTextInput, "getText", "()Ljava/lang/String;", box);
    ASSERT_NE(text.objectValue, nullptr);
    EXPECT_EQ(Utf8(text.objectValue), "");

    Call(kTextInput, "setText", "(Ljava/lang/String;)V", box, {Str("hello")});
    // Inserting at 2 turns "hello" into "heXYllo"; deleting with (0, 1) then takes off the "h" and
    // leaves "eXYllo", 6 units long.
    Call(kTextInput, "insertText", "(Ljava/lang/String;I)V", box, {Str("XY"), Slot(2)});
    Call(kTextInput, "deleteText", "(II)V", box, {Slot(0), Slot(1)});
    EXPECT_EQ(Utf8(Call(kTextInput, "getText", "()Ljava/lang/String;", box).objectValue), "eXYllo");
    EXPECT_EQ(Call(kTextInput, "getTextLength", "()I", box).intValue, 6);
    // Out of memory inside the toolkit becomes OutOfMemoryError; the text stays.
    FailAllocation(1);
    EXPECT_EQ(ExceptionOf(Call(kTextInput, "setText", "(Ljava/lang/String;)V", box, {Str("a longer text")})),
              "java/lang/OutOfMemoryError");
    FailAllocation(0);
    EXPECT_EQ(Call(kTextInput, "getTextLength", "()I", box).intValue, 6);
    // The limit of 10 lies above the current length of 6, so the stored text does not have to be
    // cut.
    EXPECT_EQ(Call(kTextInput, "setMaxSize", "(I)I", box, {Slot(10)}).intValue, 10);
    EXPECT_EQ(Call(kTextInput, "getMaxSize", "()I", box).intValue, 10);
    Call(kTextInput, "setCaretPosition", "(I)V", box, {Slot(3)});
    EXPECT_EQ(Call(kTextInput, "getCaretPosition", "()I", box).intValue, 3);

    Call(kTextBox, "finalize", "()V", box);
}

TEST_F(TevTextNatives, InputPropertiesTitleAndVerify)
{
    VmkitObject box = Create(kTextBox);
    struct Case {
        const char* setter;
        const char* setSignature;
        const char* getter;
        const char* getSignature;
        // Serves as both the setter's argument and the getter's expected result, so only values
        // that come back unchanged belong in the table. Booleans are read as 0 or 1 from the same
        // integer field.
        int32_t value;
    };
    const Case cases[] = {
        {"setConstraints", "(I)V", "getConstraints", "()I", 3},
        {"setPassword", "(Z)V", "isPassword", "()Z", 1},
        {"setPredictive", "(Z)V", "isPredictive", "()Z", 1},
        {"setSensitive", "(Z)V", "isSensitive", "()Z", 1},
        {"setEditable", "(Z)V", "isEditable", "()Z", 0},
        {"setCapitalMode", "(I)V", "getCapitalMode", "()I", 2},
        {"setAllowedLineBreak", "(Z)V", "isAllowedLineBreak", "()Z", 1},
    };
    for (const Case& c : cases) {
        Call(kTextInput, c.setter, c.setSignature, box, {Slot(c.value)});
        EXPECT_EQ(Call(kTextInput, c.getter, c.getSignature, box).intValue, c.value) << c.setter;
    }

    Call(kTextInput, "setInputModeText", "(Ljava/lang/String;)V", box, {Str("abc")});
    EXPECT_EQ(TevString_getLength(TevTextInput_getInputModeText(HandleOf(box))), 3);
    // A title from a null or an empty String clears it.
    for (uintptr_t cleared : {uintptr_t{0}, Str("")}) {
        // Set again in each round so that there is a title to clear; otherwise the second round
        // would pass without testing anything.
        Call(kTextInput, "setTitle", "(Ljava/lang/String;)V", box, {Str("Name")});
        EXPECT_NE(TevTextInput_getTitleText(HandleOf(box)), TEV_NO_HANDLE);
        Call(kTextInput, "setTitle", "(Ljava/lang/String;)V", box, {cleared});
        EXPECT_EQ(TevTextInput_getTitleText(HandleOf(box)), TEV_NO_HANDLE);
    }
    // Called without a receiver. Both null and "12ab" are expected to give 1, so letters do not
    // make the check fail under the numeric constraint.
    for (uintptr_t string : {uintptr_t{0}, Str("12ab")}) {
        VmkitCallResult verified = Call(kTextInput, "verifyString", "(Ljava/lang/String;I)Z", nullptr,
                                        {string, Slot(TEV_CONSTRAINTS_NUMERIC)});
        EXPECT_EQ(verified.intValue, 1);
    }
    Call(kTextBox, "nativeDestroy", "(I)V", nullptr, {Slot(static_cast<int32_t>(HandleOf(box)))});
}

// Checks for both classes that a failed allocation in nativeCreate surfaces as an exception, and
// that finalize releases just what its own object holds, measured by the count of live handles.
TEST_F(TevTextNatives, CreateFailuresAndFinalize)
{
    for (const char* className : {kTextBox, kDateField}) {
        FailAllocation(1);
        EXPECT_EQ(ExceptionOf(Call(className, "nativeCreate", "(I)I", nullptr, {0})), "java/lang/OutOfMemoryError")
            << className;
        FailAllocation(0);
        const int32_t before = LiveHandles();
        VmkitObject object = Create(className);
        VmkitObject none = vmkitNewObject(vmkitLoadClass(className));
        // With -1 in its handle field this object owns no component, so finalizing it must leave
        // the other object's handles alive. The check below asks for more than the baseline, not
        // for an exact count, and so does not depend on how many handles a create takes.
        mxNativeMethod_setIntField(TevNative_handleFieldId(), none, -1);
        Call(className, "finalize", "()V", none);
        EXPECT_GT(LiveHandles(), before) << className;
        Call(className, "finalize", "()V", object);
        EXPECT_EQ(LiveHandles(), before) << className;
    }
}

TEST_F(TevTextNatives, DateFieldValue)
{
    VmkitObject field = Create(kDateField);
    EXPECT_EQ(Call(kDateField, "isValid", "()Z", field).intValue, 0);
    struct Case {
        std::vector<int32_t> set;  // year, month, day, hour, minute as Java passes them
        std::vector<int32_t> got;
    };
    // Month, day, hour and minute keep only their low eight bits: 256 + 5 gives 5, 256 + 23 gives
    // 23 and 512 + 59 = 571 gives 59. The year is not cut down, so 2008 and -5 come back whole.
    const Case cases[] = {
        {{2008, 1, 29, 13, 7}, {2008, 1, 29, 13, 7}},
        {{2008, 256, 31, 0, 0}, {2008, 0, 31, 0, 0}},  // month 256 is January
        {{2008, 11, 256 + 5, 256 + 23, 512 + 59}, {2008, 11, 5, 23, 59}},
        {{-5, 0, 1, 0, 0}, {-5, 0, 1, 0, 0}},
    };
    // The same field is used throughout, so each setTime also has to replace the value before it.
    for (const Case& c : cases) {
        Call(kDateField, "setTime", "(IIIII)V", field,
             {Slot(c.set[0]), Slot(c.set[1]), Slot(c.set[2]), Slot(c.set[3]), Slot(c.set[4])});
        std::vector<int32_t> got;
        for (const char* getter : {"getYear", "getMonth", "getDay", "getHour", "getMinute"})
            got.push_back(Call(kDateField, getter, "()I", field).intValue);
        EXPECT_EQ(got, c.got);
    }
    EXPECT_EQ(Call(kDateField, "isValid", "()Z", field).intValue, 1);
    Call(kDateField, "invalidate", "()V", field);
    EXPECT_EQ(Call(kDateField, "isValid", "()Z", field).intValue, 0);

    // The upper edge of the range: 3 is taken, while 4 ends in an illegal argument error in the
    // misuse test.
    Call(kDateField, "setInputMode", "(I)V", field, {Slot(3)});
    EXPECT_EQ(Call(kDateField, "getInputMode", "()I", field).intValue, 3);
    for (uintptr_t cleared : {uintptr_t{0}, Str("")}) {
        Call(kDateField, "setTitle", "(Ljava/lang/String;)V", field, {Str("When")});
        EXPECT_NE(TevDateField_getTitle(HandleOf(field)), TEV_NO_HANDLE);
        Call(kDateField, "setTitle", "(Ljava/lang/String;)V", field, {cleared});
        EXPECT_EQ(TevDateField_getTitle(HandleOf(field)), TEV_NO_HANDLE);
    }
    Call(kDateField, "nativeDestroy", "(I)V", nullptr, {Slot(static_cast<int32_t>(HandleOf(field)))});
}

// A toolkit error ends the native (and, in a VM run, the run): one per test.
TEST_F(TevTextNatives, MisuseReachesTheToolkitErrorReport)
{
    struct Case {
        const char* method;
        const char* signature;
        std::vector<int32_t> ints;
        int32_t error;
    };
    // Months count from 0, so {1582, 9, 10} is 10 October 1582, one of the days left out when the
    // Gregorian calendar was introduced.
    const Case cases[] = {
        {"getYear", "()I", {}, TEV_ERROR_ILLEGAL_STATE},                            // no value set
        {"setTime", "(IIIII)V", {2008, 255, 1, 0, 0}, TEV_ERROR_ILLEGAL_ARGUMENT},  // month 255 is -1
        {"setTime", "(IIIII)V", {1582, 9, 10, 0, 0}, TEV_ERROR_ILLEGAL_ARGUMENT},
        {"setInputMode", "(I)V", {4}, TEV_ERROR_ILLEGAL_ARGUMENT},
    };
    for (const Case& c : cases) {
        // Each error leaves the kit inside the native: a fresh kit per case.
        TearDown();
        // GoogleTest runs SetUp once before the test body and TearDown once after it. Tearing down
        // first in each round keeps the two paired and leaves the last kit for the framework to
        // close.
        SetUp();
        VmkitObject field = Create(kDateField);
        std::vector<uintptr_t> slots;
        for (int32_t v : c.ints)
            slots.push_back(Slot(v));
        EXPECT_TEV_ERROR(Call(kDateField, c.method, c.signature, field, slots), c.error);
    }
}

}  // namespace
}  // namespace tev_test
