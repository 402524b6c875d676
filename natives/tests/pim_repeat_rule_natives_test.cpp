// The repeat-rule and calendar-enumeration natives through the kit stand-in:
// the fields-set order, statuses in result arrays, dates as int[7], rule
// equality to the day, copies, the expansion into a walked date list and
// the finalizers.
#include "pim_repeat_rule_natives.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "pim_model.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"

#include <initializer_list>
#include <vector>

namespace {

using vmkit::Arg;

// Drives the repeat-rule and calendar-enumeration natives by class and method name through the
// kit's call interface, so the checks cover argument slots, result arrays and handles as well as
// the rule logic. SetUp declares both classes with the int field that holds a record's address,
// loads them, registers the native table and runs the two initialize natives; the tests depend on
// that order. Records cross as 32-bit handles owned by the test: a rule goes back through
// PimRepeatRule_free or finalize, a date list through finalize.
class PimRuleNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        const VmkitFieldSpec rule[] = {{"_pRepeatRule", "I", 0}};
        const VmkitFieldSpec calendar[] = {{"_pCalendarArray", "I", 0}};
        ASSERT_EQ(vmkitDeclareClass(kRepeatRuleClass, nullptr, rule, 1), 0);
        ASSERT_EQ(vmkitDeclareClass(kCalendarEnumerationClass, nullptr, calendar, 1), 0);
        ASSERT_NE(vmkitLoadClass(kRepeatRuleClass), nullptr);
        ASSERT_NE(vmkitLoadClass(kCalendarEnumerationClass), nullptr);
        size_t count = 0;
        const MxNativeEntry* table = PimRepeatRuleNatives_table(&count);
        ASSERT_EQ(mxNatives_register(table, count), 0);
        // A KitExit thrown out of an initialize native becomes a failure that carries the kit's
        // log instead of escaping SetUp.
        try {
            Call(kRepeatRuleClass, "initialize", {});
            Call(kCalendarEnumerationClass, "initialize", {});
        } catch (const KitExit&) {
            FAIL() << Log();
        }
    }
    void TearDown() override
    {
        // Every SetUp declares the two classes anew and asserts 0, so this test's declarations are
        // dropped here, while the base fixture is still up.
        vmkitClearDeclaredClasses();
        ServicesKit::TearDown();
    }

    // The slots are the receiver, when there is one, followed by the arguments in order; a static
    // native gets no receiver slot. A call that did not return is recorded as a failure, but the
    // result still goes back to the caller.
    static VmkitCallResult Call(const char* className, const char* method, std::initializer_list<Arg> args,
                                VmkitObject self = nullptr)
    {
        std::vector<uintptr_t> slots;
        if (self)
            slots.push_back(reinterpret_cast<uintptr_t>(self));
        for (const Arg& arg : args)
            slots.push_back(arg.slot);
        const VmkitCallResult result = vmkit::CallNativeSlots(className, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method;
        return result;
    }
    // For static natives that answer with an int only; getFields returns an object and goes
    // through Call.
    static int32_t Rule(const char* method, std::initializer_list<Arg> args)
    {
        return Call(kRepeatRuleClass, method, args).intValue;
    }
    // The array is exactly as long as the list, which lets a test pass a date that is too short.
    static VmkitObject Ints(std::vector<int32_t> values)
    {
        return mxNativeMethod_newIntArray(values.data(), static_cast<int>(values.size()));
    }
    // A null array gives an empty vector, so comparing whole vectors is fine with null, while
    // indexing the result needs an array known to have that element.
    static std::vector<int32_t> Values(VmkitObject array)
    {
        std::vector<int32_t> values;
        for (int i = 0; array && i < mxNativeMethod_getArrayLength(array); ++i)
            values.push_back(mxNativeMethod_getArrayElement(array, i));
        return values;
    }
};

TEST_F(PimRuleNatives, FieldsStatusesAndDates)
{
    int32_t rule = Rule("create", {});
    ASSERT_NE(rule, 0);
    // The 9 is a filler: reading 0 afterwards shows that the native wrote its status.
    VmkitObject result = Ints({9});
    // With no field set the answer is a null array, not an empty one, and the status is still 0.
    EXPECT_EQ(Call(kRepeatRuleClass, "getFields", {rule, result}).objectValue, nullptr);
    EXPECT_EQ(Values(result)[0], 0);

    // The returned 0 cannot tell an unset count from a count of 0; the status in the array does.
    EXPECT_EQ(Rule("getInt", {rule, PIM_RR_COUNT, result}), 0);
    EXPECT_EQ(Values(result)[0], PIM_FIELD_NOT_SET);
    // PIM_RR_END holds a date, so the int setter refuses it.
    EXPECT_EQ(Rule("setInt", {rule, PIM_RR_END, 5}), PIM_FIELD_MISMATCH);
    EXPECT_EQ(Rule("setInt", {rule, PIM_RR_INTERVAL, 2}), PIM_OK);
    EXPECT_EQ(Rule("getInt", {rule, PIM_RR_INTERVAL, result}), 2);
    EXPECT_EQ(Values(result)[0], PIM_OK);

    VmkitObject dest = Ints({0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Rule("getEnd", {rule, PIM_RR_END, dest}), PIM_FIELD_NOT_SET);
    EXPECT_EQ(Values(dest), std::vector<int32_t>(7, 0));
    EXPECT_EQ(Rule("setEnd", {rule, PIM_RR_END, Ints({2008, 11, 31, 23})}), PIM_INVALID_ARGUMENT);  // short
    // The array is well formed here; the field is refused, because PIM_RR_COUNT does not hold a
    // date.
    EXPECT_EQ(Rule("setEnd", {rule, PIM_RR_COUNT, Ints({2008, 11, 31, 23, 0, 0, 0})}), PIM_INVALID_ARGUMENT);
    // Months count from 0, so 11 is December. The seven values all differ, so two swapped
    // positions would show in the comparison below.
    EXPECT_EQ(Rule("setEnd", {rule, PIM_RR_END, Ints({2008, 11, 31, 23, 59, 58, 7})}), PIM_OK);
    EXPECT_EQ(Rule("getEnd", {rule, PIM_RR_END, dest}), PIM_OK);
    EXPECT_EQ(Values(dest), (std::vector<int32_t>{2008, 11, 31, 23, 59, 58, 7}));

    // The interval was set before the end, so 128 comes before 64: the order is that of setting,
    // not of the code values. The refused setInt and setEnd calls left no entry.
    VmkitCallResult fields = Call(kRepeatRuleClass, "getFields", {rule, result});
    EXPECT_EQ(Values(fields.objectValue), (std::vector<int32_t>{128, 64}));
    EXPECT_EQ(Rule("addExceptDate", {rule, VmkitObject(nullptr)}), PIM_INVALID_ARGUMENT);
    PimRepeatRule_free(reinterpret_cast<PimRepeatRule*>(static_cast<uintptr_t>(rule)));
}

TEST_F(PimRuleNatives, EqualityIgnoresTimesOfDayAndCopiesAreEqual)
{
    int32_t first = Rule("create", {});
    int32_t second = Rule("create", {});
    EXPECT_EQ(Rule("isEqual", {first, second}), 1);  // nothing set in either
    // Both rules get the same days at different hours: the exception on 6 March at 9 or 18, the
    // end on 20 March at 0 or 12.
    for (int32_t rule : {first, second}) {
        Rule("setInt", {rule, PIM_RR_FREQUENCY, PIM_RR_DAILY});
        Rule("addExceptDate", {rule, Ints({2008, 2, 6, rule == first ? 9 : 18, 0, 0, 0})});
        Rule("setEnd", {rule, PIM_RR_END, Ints({2008, 2, 20, rule == first ? 0 : 12, 0, 0, 0})});
    }
    EXPECT_EQ(Rule("isEqual", {first, second}), 1);
    int32_t copy = Rule("copy", {first});
    ASSERT_NE(copy, 0);
    EXPECT_EQ(Rule("isEqual", {first, copy}), 1);
    // Only the copy gets a count. If it shared its fields with the first rule, the two would still
    // compare equal.
    Rule("setInt", {copy, PIM_RR_COUNT, 3});
    EXPECT_EQ(Rule("isEqual", {first, copy}), 0);
    // An exception on a further day, 7 March, is enough to make the rules differ.
    Rule("addExceptDate", {second, Ints({2008, 2, 7, 0, 0, 0, 0})});
    EXPECT_EQ(Rule("isEqual", {first, second}), 0);
    EXPECT_EQ(Rule("isEqual", {first, 0}), 0);
    for (int32_t rule : {first, second, copy})
        PimRepeatRule_free(reinterpret_cast<PimRepeatRule*>(static_cast<uintptr_t>(rule)));
}

// The dates of a window walked with the calendar enumeration, and an
// enumeration of no exception dates; the finalizers free the records (the
// sanitizers see a leak otherwise) and clear the fields.
TEST_F(PimRuleNatives, DatesWalkedByTheCalendarEnumeration)
{
    VmkitClass ruleClass = vmkitLoadClass(kRepeatRuleClass);
    VmkitClass calendarClass = vmkitLoadClass(kCalendarEnumerationClass);
    VmkitObject ruleObject = vmkitNewObject(ruleClass);
    int32_t rule = Rule("create", {});
    int ruleField = mxNativeMethod_getFieldIdByClassName("_pRepeatRule", "I", kRepeatRuleClass);
    // The object now holds the rule's address, and its finalize at the end of the test frees the
    // rule; the calls in between use the plain handle.
    mxNativeMethod_setIntField(ruleField, ruleObject, rule);
    // COUNT counts from the start (1 to 8 March), the excepted 6th included.
    Rule("setInt", {rule, PIM_RR_COUNT, 8});
    Rule("addExceptDate", {rule, Ints({2008, 2, 6, 23, 0, 0, 0})});
    // The arguments are the start, then the beginning and ending of the window. No frequency is
    // set, so the rule runs daily: 1 to 8 March by count, 5 to 8 within the window, and 5, 7 and 8
    // without the exception, whose hour does not matter.
    int32_t list = Rule("dates", {rule, Ints({2008, 2, 1, 9, 30, 0, 0}), Ints({2008, 2, 5, 0, 0, 0, 0}),
                                  Ints({2008, 2, 30, 0, 0, 0, 0})});
    ASSERT_NE(list, 0);
    EXPECT_EQ(Rule("dates",
                   {rule, VmkitObject(nullptr), Ints({2008, 2, 5, 0, 0, 0, 0}), Ints({2008, 2, 30, 0, 0, 0, 0})}),
              0);
    std::vector<int32_t> days;
    VmkitObject dest = Ints({0, 0, 0, 0, 0, 0, 0});
    // The cursor is the index of the date last returned, -1 before the first. Cursors -1, 0 and 1
    // give 5, 7 and 8 March, and hasMore answers 0 at 2.
    for (int32_t cursor = -1; Call(kCalendarEnumerationClass, "hasMore", {list, cursor}).intValue; ++cursor) {
        ASSERT_EQ(Call(kCalendarEnumerationClass, "next", {list, cursor, dest}).intValue, 0);
        days.push_back(Values(dest)[2]);
        EXPECT_EQ(Values(dest)[3], 9);
    }
    EXPECT_EQ(days, (std::vector<int32_t>{5, 7, 8}));
    // Asking past the last date returns -3.
    EXPECT_EQ(Call(kCalendarEnumerationClass, "next", {list, 2, dest}).intValue, -3);

    int32_t empty = Rule("create", {});
    int32_t none = Rule("getExceptDates", {empty});
    // The rule is freed before the list of its exception dates is used, so the list must not
    // depend on the rule.
    PimRepeatRule_free(reinterpret_cast<PimRepeatRule*>(static_cast<uintptr_t>(empty)));
    EXPECT_EQ(Call(kCalendarEnumerationClass, "hasMore", {none, -1}).intValue, 0);
    EXPECT_EQ(Call(kCalendarEnumerationClass, "next", {none, -1, dest}).intValue, -3);

    int calendarField = mxNativeMethod_getFieldIdByClassName("_pCalendarArray", "I", kCalendarEnumerationClass);
    // Each list is given to an enumeration object only so that finalize can free it. The 0 read
    // back shows that the object no longer holds the freed address.
    for (int32_t dates : {list, none}) {
        VmkitObject enumeration = vmkitNewObject(calendarClass);
        mxNativeMethod_setIntField(calendarField, enumeration, dates);
        Call(kCalendarEnumerationClass, "finalize", {}, enumeration);
        EXPECT_EQ(mxNativeMethod_getIntField(calendarField, enumeration), 0);
    }
    Call(kRepeatRuleClass, "finalize", {}, ruleObject);
    EXPECT_EQ(mxNativeMethod_getIntField(ruleField, ruleObject), 0);
}

}  // namespace
