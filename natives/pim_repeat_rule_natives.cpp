/*
 * Connects Java repeat rules and calendar enumerations to native PimRepeatRule and PimList
 * structures, whose addresses cross the boundary as ints. The natives pop their arguments last to
 * first, turn an int back into a pointer, call the PIM model and push a status, a value or the
 * address of a new structure. Each class's initialize native must run before its finalizer,
 * because the finalizer reads the field id that initialize stores in g_pimRuleFields. Date lists
 * built by the rule natives are what the enumeration natives step through, with the cursor
 * supplied by the caller on each call. The table at the end binds the functions to Java method
 * names.
 */
#include "pim_repeat_rule_natives.h"

#include "mx_native_method.h"
#include "mx_sections.h"
#include "pim_model.h"
#include "pim_native_util.h"

#include <vmkit/standin.h>

#include <cstdint>

namespace {

// Field ids, not addresses: they say where in a Java object the int holding the native address is
// found.
struct PimRuleFields {
    int32_t rule;      // RepeatRule._pRepeatRule
    int32_t calendar;  // PIMCalendarEnumeration._pCalendarArray
};

}  // namespace

// Shared by the initialize natives, which fill it, and the finalizers, which read it.
MX_VMBSS(PimRuleFields, g_pimRuleFields);

namespace {

using pim_natives::Address;
using pim_natives::AddressOf;
using pim_natives::DateFrom;
using pim_natives::DateTo;
using pim_natives::kDateWords;
using pim_natives::SetResult;

// ---- RepeatRule ----------------------------------------------------------------

void RuleInitialize()
{
    // Looked up once here, so that RuleFinalize needs no search by name for each object.
    g_pimRuleFields.rule = mxNativeMethod_getFieldIdByClassName("_pRepeatRule", "I", kRepeatRuleClass);
}

void RuleFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    // The rule is freed through the address in the object, so this runs on the object that owns
    // the rule.
    PimRepeatRule_free(Address<PimRepeatRule>(mxNativeMethod_getIntField(g_pimRuleFields.rule, self)));
    // Zeroing the field after the free keeps the object from holding the address of freed memory.
    mxNativeMethod_setIntField(g_pimRuleFields.rule, self, 0);
}

void RuleCreate()
{
    // The address goes back to Java as an int; the rule then lives until a finalizer frees it.
    vmkitReturnInt(AddressOf(PimRepeatRule_create()));
}

// The codes of the set fields in the order of their presence flags.
constexpr struct {
    // Presence bit tested against PimRepeatRule::flags.
    uint32_t flag;
    // Field code reported to Java for that bit.
    int32_t code;
} kFlagCodes[] = {
    {PIM_RR_HAS_COUNT, PIM_RR_COUNT},
    {PIM_RR_HAS_DAY_IN_MONTH, PIM_RR_DAY_IN_MONTH},
    {PIM_RR_HAS_DAY_IN_WEEK, PIM_RR_DAY_IN_WEEK},
    {PIM_RR_HAS_DAY_IN_YEAR, PIM_RR_DAY_IN_YEAR},
    {PIM_RR_HAS_FREQUENCY, PIM_RR_FREQUENCY},
    {PIM_RR_HAS_INTERVAL, PIM_RR_INTERVAL},
    {PIM_RR_HAS_MONTH_IN_YEAR, PIM_RR_MONTH_IN_YEAR},
    {PIM_RR_HAS_WEEK_IN_MONTH, PIM_RR_WEEK_IN_MONTH},
    {PIM_RR_HAS_END, PIM_RR_END},
};

// int[] getFields(int rule, int[] result): null when no field is set.
void RuleGetFields()
{
    // The result array is kept in a handle and read back from it after newIntArray, since that
    // allocation may collect or move objects.
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const auto* rule = Address<const PimRepeatRule>(vmkitPopInt());
    // Sized for the nine rows of kFlagCodes; a new row there needs a larger array here.
    int32_t codes[9];
    int count = 0;
    // Codes are packed without gaps: a rule with just a count and an interval gives count = 2 and
    // {PIM_RR_COUNT, PIM_RR_INTERVAL}. A null rule matches no row and is answered like an empty
    // one.
    for (const auto& entry : kFlagCodes)
        if (rule && (rule->flags & entry.flag))
            codes[count++] = entry.code;
    VmkitObject array = count ? mxNativeMethod_newIntArray(codes, count) : nullptr;
    // Null is returned both for no fields and for a failed allocation; the status tells them
    // apart, as PIM_NO_MEMORY needs count above 0.
    SetResult(handles[0], 0, count && !array ? PIM_NO_MEMORY : PIM_OK);
    vmkitReturnObject(array);
}

void RuleSetInt()
{
    // Value and code are popped in statements of their own because C++ leaves the evaluation order
    // of call arguments open; just one pop may remain inside the call.
    const int32_t value = vmkitPopInt();
    const int32_t code = vmkitPopInt();
    vmkitReturnInt(PimRepeatRule_setInt(Address<PimRepeatRule>(vmkitPopInt()), code, value));
}

// int getInt(int rule, int field, int[] result): result[0] = status.
void RuleGetInt()
{
    VmkitObject result = vmkitPopObject();
    const int32_t code = vmkitPopInt();
    // Stays 0 if getInt fails without writing it, so Java has to look at the status before using
    // the value.
    int32_t value = 0;
    SetResult(result, 0, PimRepeatRule_getInt(Address<const PimRepeatRule>(vmkitPopInt()), code, &value));
    vmkitReturnInt(value);
}

void RuleGetEnd()
{
    VmkitObject dest = vmkitPopObject();
    const int32_t code = vmkitPopInt();
    PimDateFields end{};
    int32_t status = PimRepeatRule_getEnd(Address<const PimRepeatRule>(vmkitPopInt()), code, &end);
    // On failure the caller's array keeps its old contents.
    if (status == PIM_OK)
        DateTo(dest, end);
    vmkitReturnInt(status);
}

void RuleSetEnd()
{
    VmkitObject array = vmkitPopObject();
    const int32_t code = vmkitPopInt();
    auto* rule = Address<PimRepeatRule>(vmkitPopInt());
    PimDateFields end{};
    // An array that DateFrom rejects never reaches the model, so the rule's end stays as it was.
    vmkitReturnInt(DateFrom(array, &end) ? PimRepeatRule_setEnd(rule, code, &end) : PIM_INVALID_ARGUMENT);
}

// Shared body for adding and removing an exception date; the model function is the template
// argument, so each instantiation is a plain function that fits the native table.
template <int32_t (*Change)(PimRepeatRule*, const PimDateFields*)>
void RuleChangeExceptDate()
{
    VmkitObject array = vmkitPopObject();
    auto* rule = Address<PimRepeatRule>(vmkitPopInt());
    PimDateFields date{};
    vmkitReturnInt(DateFrom(array, &date) ? Change(rule, &date) : PIM_INVALID_ARGUMENT);
}

// A new date list of the rule's exception dates; 0 when memory runs out.
void RuleGetExceptDates()
{
    const auto* rule = Address<const PimRepeatRule>(vmkitPopInt());
    // A null rule also yields 0, the same answer as a failed allocation.
    PimList* list = rule ? PimList_create() : nullptr;
    // Testing the list in the condition ends the loop once a failed add has freed it and set it to
    // null.
    for (int32_t i = 0; list && i < rule->exceptDates.count; ++i) {
        if (PimDateList_add(list, static_cast<const PimDateFields*>(rule->exceptDates.entries[i])) != PIM_OK) {
            PimDateList_free(list);
            list = nullptr;
        }
    }
    vmkitReturnInt(AddressOf(list));
}

// int dates(int rule, int[] start, int[] beginning, int[] ending): a new
// date list of the occurrences; 0 when it cannot be made or filled.
void RuleDates()
{
    // The arrays come off the stack in reverse of the declared order; swapping these pops would
    // exchange the window's ends and the start date.
    VmkitObject ending = vmkitPopObject();
    VmkitObject beginning = vmkitPopObject();
    VmkitObject start = vmkitPopObject();
    const auto* rule = Address<const PimRepeatRule>(vmkitPopInt());
    PimDateFields from{}, windowStart{}, windowEnd{};
    // The rule and the three dates are checked before the list is made, so this exit has nothing
    // to free.
    if (!rule || !DateFrom(start, &from) || !DateFrom(beginning, &windowStart) || !DateFrom(ending, &windowEnd)) {
        vmkitReturnInt(0);
        return;
    }
    PimList* list = PimList_create();
    // A list that was only partly filled is freed rather than returned, so Java cannot mistake it
    // for a complete expansion.
    if (list && PimRepeatRule_dates(rule, &from, &windowStart, &windowEnd, list) != PIM_OK) {
        PimDateList_free(list);
        list = nullptr;
    }
    vmkitReturnInt(AddressOf(list));
}

bool SameDay(const PimDateFields& a, const PimDateFields& b)
{
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

// Equal flags, equal words of the set fields, END and the exception dates
// equal to the day (their times are not compared).
bool RulesEqual(const PimRepeatRule& a, const PimRepeatRule& b)
{
    // Once the flags match, testing a bit in a alone is enough for the comparisons below.
    if (a.flags != b.flags)
        return false;
    const struct {
        uint32_t flag;
        // Pointer to member, so that one loop can read the same word from both rules.
        int32_t PimRepeatRule::*word;
    } words[] = {
        {PIM_RR_HAS_FREQUENCY, &PimRepeatRule::frequency},
        {PIM_RR_HAS_COUNT, &PimRepeatRule::count},
        {PIM_RR_HAS_DAY_IN_MONTH, &PimRepeatRule::dayInMonth},
        {PIM_RR_HAS_DAY_IN_WEEK, &PimRepeatRule::dayInWeek},
        {PIM_RR_HAS_DAY_IN_YEAR, &PimRepeatRule::dayInYear},
        {PIM_RR_HAS_INTERVAL, &PimRepeatRule::interval},
        {PIM_RR_HAS_MONTH_IN_YEAR, &PimRepeatRule::monthInYear},
        {PIM_RR_HAS_WEEK_IN_MONTH, &PimRepeatRule::weekInMonth},
    };
    // Words whose flag is clear are skipped, so leftover values in unset fields do not make two
    // rules differ.
    for (const auto& w : words)
        if ((a.flags & w.flag) && a.*w.word != b.*w.word)
            return false;
    if ((a.flags & PIM_RR_HAS_END) && !SameDay(a.end, b.end))
        return false;
    if (a.exceptDates.count != b.exceptDates.count)
        return false;
    // Dates are compared position by position: lists holding the same two days in opposite order
    // count as different. The equal counts checked above keep the index within both lists.
    for (int32_t i = 0; i < a.exceptDates.count; ++i)
        if (!SameDay(*static_cast<const PimDateFields*>(a.exceptDates.entries[i]),
                     *static_cast<const PimDateFields*>(b.exceptDates.entries[i])))
            return false;
    return true;
}

void RuleIsEqual()
{
    const auto* second = Address<const PimRepeatRule>(vmkitPopInt());
    const auto* first = Address<const PimRepeatRule>(vmkitPopInt());
    // A null address on either side gives 0, even when both are null.
    vmkitReturnInt(first && second && RulesEqual(*first, *second) ? 1 : 0);
}

void RuleCopy()
{
    vmkitReturnInt(AddressOf(PimRepeatRule_clone(Address<const PimRepeatRule>(vmkitPopInt()))));
}

// ---- PIMCalendarEnumeration ------------------------------------------------------

void CalendarInitialize()
{
    // Has to run before CalendarFinalize, which reads the list address through this id.
    g_pimRuleFields.calendar = mxNativeMethod_getFieldIdByClassName("_pCalendarArray", "I",
                                                                    kCalendarEnumerationClass);
}

void CalendarFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    // The enumeration owns its date list, so list and dates go together here.
    PimDateList_free(Address<PimList>(mxNativeMethod_getIntField(g_pimRuleFields.calendar, self)));
    mxNativeMethod_setIntField(g_pimRuleFields.calendar, self, 0);
}

// The date after the cursor (which starts at -1), or null.
const PimDateFields* After(int32_t list, int32_t cursor)
{
    const auto* dates = Address<const PimList>(list);
    // With three dates, cursor -1 gives entry 0 and cursor 1 gives entry 2, while cursor 2 gives
    // null because 2 + 1 reaches the count.
    if (!dates || cursor < -1 || cursor + 1 >= dates->count)
        return nullptr;
    return static_cast<const PimDateFields*>(dates->entries[cursor + 1]);
}

void CalendarHasMore()
{
    const int32_t cursor = vmkitPopInt();
    // Uses the same lookup as CalendarNext, so for one list and cursor the two agree on whether a
    // date remains.
    vmkitReturnInt(After(vmkitPopInt(), cursor) ? 1 : 0);
}

void CalendarNext()
{
    VmkitObject dest = vmkitPopObject();
    const int32_t cursor = vmkitPopInt();
    // The cursor arrives by value and is not advanced here; the caller has to move it after a
    // successful call, or the same date comes again.
    const PimDateFields* date = After(vmkitPopInt(), cursor);
    if (date)
        DateTo(dest, *date);
    vmkitReturnInt(date ? PIM_OK : -3);
}

// Names must match the Java declarations exactly, since binding goes by class and method name.
const MxNativeEntry kNatives[] = {
    {kRepeatRuleClass, "initialize", nullptr, RuleInitialize},
    {kRepeatRuleClass, "finalize", nullptr, RuleFinalize},
    {kRepeatRuleClass, "create", nullptr, RuleCreate},
    {kRepeatRuleClass, "getFields", nullptr, RuleGetFields},
    {kRepeatRuleClass, "setInt", nullptr, RuleSetInt},
    {kRepeatRuleClass, "getInt", nullptr, RuleGetInt},
    {kRepeatRuleClass, "getEnd", nullptr, RuleGetEnd},
    {kRepeatRuleClass, "setEnd", nullptr, RuleSetEnd},
    {kRepeatRuleClass, "addExceptDate", nullptr, RuleChangeExceptDate<PimRepeatRule_addExceptDate>},
    {kRepeatRuleClass, "removeExceptDate", nullptr, RuleChangeExceptDate<PimRepeatRule_removeExceptDate>},
    {kRepeatRuleClass, "getExceptDates", nullptr, RuleGetExceptDates},
    {kRepeatRuleClass, "dates", nullptr, RuleDates},
    {kRepeatRuleClass, "isEqual", nullptr, RuleIsEqual},
    {kRepeatRuleClass, "copy", nullptr, RuleCopy},
    {kCalendarEnumerationClass, "initialize", nullptr, CalendarInitialize},
    {kCalendarEnumerationClass, "finalize", nullptr, CalendarFinalize},
    {kCalendarEnumerationClass, "hasMore", nullptr, CalendarHasMore},
    {kCalendarEnumerationClass, "next", nullptr, CalendarNext},
};

}  // namespace

const MxNativeEntry* PimRepeatRuleNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
