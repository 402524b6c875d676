// The PIM data model over the VM's native memory: argument and value-limit
// rules, string-array holes, CLASS and PRIORITY ranges, exception dates, and
// failing allocations at every step leaving the records unchanged.
#include "pim_model.h"
#include "pim_model_testing.h"
#include "services_kit_fixture.h"

#include <functional>
#include <string>

namespace {

// Calls the PIM model functions directly and checks both the returned status and the records they
// leave behind. One fixture switches allocation failures off after each test, and a second builds
// on it with a definition list and a contact item that refers to those definitions. Many checks
// are tables whose rows run in order on the same record, so a later row may depend on what an
// earlier one stored. The last test combines the pieces: it makes each allocating call fail at one
// allocation after another and compares a text snapshot of the records before and after.
std::u16string Text(const PimString& s)
{
    return s.length > 0 ? std::u16string(s.chars, s.length) : std::u16string();
}

class PimModel : public ServicesKit {
protected:
    void TearDown() override
    {
        // The failure setting is not tied to one test object, so it is reset before the base
        // teardown; -1 means that no allocation is made to fail. A test that stops early would
        // otherwise leave it active.
        PimModel_failAllocationsAfterForTest(-1);
        ServicesKit::TearDown();
    }
};

// Builds a date whose unnamed fields are zero. Arguments are narrowed to the field widths without
// a check, so month, day, hour and minute must fit in 8 bits and the milliseconds in 16.
PimDateFields Date(int year, int month, int day, int hour = 0, int minute = 0, int millis = 0)
{
    PimDateFields date{};
    date.year = year;
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    date.hour = static_cast<uint8_t>(hour);
    date.minute = static_cast<uint8_t>(minute);
    date.milliseconds = static_cast<uint16_t>(millis);
    return date;
}

TEST_F(PimModel, StringHolderRules)
{
    PimString* holder = PimString_create();
    ASSERT_NE(holder, nullptr);
    // A new holder contains null text, which is length -1; an empty string is length 0. The last
    // two rows of the table set these two states through a null pointer.
    EXPECT_EQ(holder->length, -1);
    const char16_t abc[] = u"abc";
    struct Case {
        const char16_t* chars;
        int32_t count;
        int32_t status;
        int32_t length;
    } cases[] = {
        {abc, 3, PIM_OK, 3},
        {abc, 0, PIM_INVALID_ARGUMENT, 3},  // the old text stays
        {abc, -1, PIM_INVALID_ARGUMENT, 3},
        {nullptr, 2, PIM_INVALID_ARGUMENT, 3},
        {nullptr, 0, PIM_OK, 0},
        {nullptr, -1, PIM_OK, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(PimString_set(holder, c.chars, c.count), c.status);
        EXPECT_EQ(holder->length, c.length);
    }
    EXPECT_EQ(PimString_set(nullptr, abc, 3), PIM_INVALID_ARGUMENT);
    PimString_free(holder);
}

TEST_F(PimModel, StringArraysAndCategories)
{
    PimItem* item = PimItem_create(PIM_LIST_CONTACT);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(PimItem_addCategory(item, u"Work", 4), PIM_OK);
    EXPECT_EQ(PimItem_addCategory(item, u"Home", 4), PIM_OK);
    // Removing an index outside the list is ignored: with two categories, 5 and -1 leave the count
    // at 2.
    PimItem_removeCategory(item, 5);
    PimItem_removeCategory(item, -1);
    ASSERT_EQ(item->categories.count, 2);
    PimItem_removeCategory(item, 0);
    ASSERT_EQ(item->categories.count, 1);
    // Removing index 0 moves the later entry down, so "Home" is now the first category.
    EXPECT_EQ(Text(*item->categories.entries[0]), u"Home");
    PimItem_removeCategory(item, 0);
    EXPECT_EQ(item->categories.count, 0);
    // Removing the last category also gives up the entry table, leaving a null pointer with the
    // count of 0.
    EXPECT_EQ(item->categories.entries, nullptr);
    EXPECT_EQ(PimItem_free(item), PIM_OK);
    EXPECT_EQ(PimItem_free(nullptr), PIM_INVALID_ARGUMENT);
}

// A contact with a NAME field defined for elements 1 only, a one-value
// FORMATTED_NAME, the CLASS field and an undefined INT field.
class PimItemValues : public PimModel {
protected:
    void SetUp() override
    {
        PimModel::SetUp();
        defs_ = PimList_create();
        ASSERT_NE(defs_, nullptr);
        PimStringArray labels{};
        ASSERT_EQ(PimStringArray_add(&labels, u"Given", 5), PIM_OK);
        // Only element 1 is supported and it is paired with the single label, although the array
        // size passed below is 5.
        const int32_t elements[] = {1};
        ASSERT_EQ(PimFieldDefList_addStringArray(defs_, 106, u"Name", 4, PIM_TYPE_STRING_ARRAY, 1, 0, elements,
                                                 &labels, 5),
                  PIM_OK);
        // The caller's labels are cleared while the definition stays in use, so the definition
        // must not depend on this array.
        PimStringArray_clear(&labels);
        ASSERT_EQ(PimFieldDefList_add(defs_, 105, u"Formatted", 9, PIM_TYPE_STRING, 1, 0), PIM_OK);
        item_ = PimItem_create(PIM_LIST_CONTACT);
        ASSERT_NE(item_, nullptr);
        // Def(0) and Def(1) follow the order in which the definitions were added above. Adding
        // another definition ahead of them would attach the fields to the wrong limits.
        ASSERT_EQ(PimItem_addField(item_, 106, PIM_TYPE_STRING_ARRAY, Def(0)), PIM_OK);
        ASSERT_EQ(PimItem_addField(item_, 105, PIM_TYPE_STRING, Def(1)), PIM_OK);
        ASSERT_EQ(PimItem_addField(item_, PIM_CONTACT_CLASS, PIM_TYPE_INT, nullptr), PIM_OK);
        ASSERT_EQ(PimItem_addField(item_, 999, PIM_TYPE_INT, nullptr), PIM_OK);
    }
    void TearDown() override
    {
        // The item goes first because its fields were given pointers into the definition list.
        PimItem_free(item_);
        PimFieldDefList_free(defs_);
        PimModel::TearDown();
    }
    PimFieldDef* Def(int i) { return static_cast<PimFieldDef*>(defs_->entries[i]); }

    PimList* defs_ = nullptr;
    PimItem* item_ = nullptr;
};

TEST_F(PimItemValues, LookupAndLimitRules)
{
    // This is a view of a literal and not a string made by the model, so it must not be passed to
    // PimString_free. The const_cast is there only because the member is not const.
    PimString name{const_cast<char16_t*>(u"Ann"), 3};
    // The calls are stored and run later in table order. "first value" has to succeed before "over
    // the maximum" can fail, and the class value 201 has to be stored before the set at index 0 is
    // tried.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t status;
    } cases[] = {
        {"null item", [&] { return PimItem_addStringValue(nullptr, 105, 0, &name); }, PIM_INVALID_ARGUMENT},
        {"absent field", [&] { return PimItem_addStringValue(item_, 1, 0, &name); }, PIM_FIELD_MISMATCH},
        {"wrong type", [&] { return PimItem_addIntValue(item_, 105, 0, 1); }, PIM_FIELD_MISMATCH},
        {"first value", [&] { return PimItem_addStringValue(item_, 105, 0, &name); }, PIM_OK},
        {"over the maximum", [&] { return PimItem_addStringValue(item_, 105, 0, &name); }, PIM_INDEX_OUT_OF_RANGE},
        {"set index 1", [&] { return PimItem_setStringValue(item_, 105, 1, 0, &name); }, PIM_INDEX_OUT_OF_RANGE},
        {"set index -1", [&] { return PimItem_setStringValue(item_, 105, -1, 0, &name); }, PIM_INDEX_OUT_OF_RANGE},
        {"remove index 3", [&] { return PimItem_removeValue(item_, 105, 3); }, PIM_INDEX_OUT_OF_RANGE},
        {"class 203", [&] { return PimItem_addIntValue(item_, PIM_CONTACT_CLASS, 0, 203); }, PIM_INVALID_ARGUMENT},
        {"class 199", [&] { return PimItem_addIntValue(item_, PIM_CONTACT_CLASS, 0, 199); }, PIM_INVALID_ARGUMENT},
        {"class 201", [&] { return PimItem_addIntValue(item_, PIM_CONTACT_CLASS, 0, 201); }, PIM_OK},
        {"set class 5", [&] { return PimItem_setIntValue(item_, PIM_CONTACT_CLASS, 0, 0, 5); },
         PIM_INVALID_ARGUMENT},
        {"other int 203", [&] { return PimItem_addIntValue(item_, 999, 0, 203); }, PIM_OK},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.status) << c.what;
    uint32_t attributes = 9;
    const PimString* stored = nullptr;
    ASSERT_EQ(PimItem_getStringValue(item_, 105, 0, &attributes, &stored), PIM_OK);
    EXPECT_EQ(Text(*stored), u"Ann");
    int32_t value = 0;
    ASSERT_EQ(PimItem_getIntValue(item_, PIM_CONTACT_CLASS, 0, &attributes, &value), PIM_OK);
    // Still 201: the refused attempt to set 5 did not touch the stored value.
    EXPECT_EQ(value, 201);
    // The attributes pointer is required, even when the caller wants only the value.
    EXPECT_EQ(PimItem_getIntValue(item_, PIM_CONTACT_CLASS, 0, nullptr, &value), PIM_INVALID_ARGUMENT);
}

TEST_F(PimModel, ClassAndPriorityRangesDependOnTheList)
{
    struct Case {
        int32_t listType;
        int32_t field;
        int32_t value;
        // The same number can be valid or not depending on the list type and field id together: 10
        // is refused for a to-do's priority but accepted for the same field id on an event.
        int32_t status;
    } cases[] = {
        {PIM_LIST_TODO, PIM_TODO_PRIORITY, 10, PIM_INVALID_ARGUMENT},
        {PIM_LIST_TODO, PIM_TODO_PRIORITY, -1, PIM_INVALID_ARGUMENT},
        {PIM_LIST_TODO, PIM_TODO_PRIORITY, 9, PIM_OK},
        {PIM_LIST_TODO, PIM_TODO_CLASS, 200, PIM_OK},
        {PIM_LIST_TODO, PIM_TODO_CLASS, 203, PIM_INVALID_ARGUMENT},
        {PIM_LIST_EVENT, PIM_EVENT_CLASS, 202, PIM_OK},
        {PIM_LIST_EVENT, PIM_EVENT_CLASS, 0, PIM_INVALID_ARGUMENT},
        {PIM_LIST_EVENT, PIM_TODO_PRIORITY, 10, PIM_OK},  // an event's field 105 is no priority
        {PIM_LIST_EVENT, PIM_TODO_CLASS, 203, PIM_OK},
        {PIM_LIST_CONTACT, PIM_EVENT_CLASS, 203, PIM_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.listType << "/" << c.field << "=" << c.value);
        // Each row gets its own item, so the value count checked below comes from that row alone.
        PimItem* item = PimItem_create(c.listType);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(PimItem_addField(item, c.field, PIM_TYPE_INT, nullptr), PIM_OK);
        EXPECT_EQ(PimItem_addIntValue(item, c.field, 0, c.value), c.status);
        // A refused value must not be counted: the field is there either way, with one value after
        // success and none after a refusal.
        EXPECT_EQ(PimItem_findField(item, c.field)->valueCount, c.status == PIM_OK ? 1 : 0);
        PimItem_free(item);
    }
}

TEST_F(PimItemValues, StringArrayEntriesOutsideTheDefinitionBecomeHoles)
{
    PimStringArray given{};
    ASSERT_EQ(PimStringArray_add(&given, u"a", 1), PIM_OK);
    ASSERT_EQ(PimStringArray_add(&given, u"b", 1), PIM_OK);
    ASSERT_EQ(PimStringArray_add(&given, u"c", 1), PIM_OK);
    // The definition supports element 1 only, so from "a", "b", "c" just "b" is kept. The
    // attribute mask 0x4 is stored with the value and checked below.
    ASSERT_EQ(PimItem_addStringArrayValue(item_, 106, 0x4, &given), PIM_OK);
    uint32_t attributes = 0;
    const PimStringArray* stored = nullptr;
    ASSERT_EQ(PimItem_getStringArrayValue(item_, 106, 0, &attributes, &stored), PIM_OK);
    EXPECT_EQ(attributes, 0x4u);
    // The stored count is that of the array passed in, 3, and not the definition's size of 5.
    ASSERT_EQ(stored->count, 3);
    // A hole is a real entry with length -1, not a null pointer, so the entry can be read without
    // a null check.
    EXPECT_EQ(stored->entries[0]->length, -1);
    EXPECT_EQ(Text(*stored->entries[1]), u"b");
    EXPECT_EQ(stored->entries[2]->length, -1);

    // Without a definition every entry is copied; the caller keeps its own.
    ASSERT_EQ(PimItem_addField(item_, 200, PIM_TYPE_STRING_ARRAY, nullptr), PIM_OK);
    ASSERT_EQ(PimItem_addStringArrayValue(item_, 200, 0, &given), PIM_OK);
    // The source is cleared before the read, so "a" and "c" can only come from copies owned by the
    // item.
    PimStringArray_clear(&given);
    ASSERT_EQ(PimItem_getStringArrayValue(item_, 200, 0, &attributes, &stored), PIM_OK);
    ASSERT_EQ(stored->count, 3);
    EXPECT_EQ(Text(*stored->entries[0]), u"a");
    EXPECT_EQ(Text(*stored->entries[2]), u"c");
}

TEST_F(PimModel, ValuesOfEveryTypeRoundTripAndRemove)
{
    PimItem* item = PimItem_create(PIM_LIST_EVENT);
    ASSERT_NE(item, nullptr);
    // Each field id is 100 plus its type, so the binary field is 100 and the date fields value is
    // 106. The numbers used below depend on this.
    for (int type = PIM_TYPE_BINARY; type <= PIM_TYPE_DATE_FIELDS; ++type)
        ASSERT_EQ(PimItem_addField(item, 100 + type, type, nullptr), PIM_OK);
    const uint8_t bytes[] = {1, 2, 3};
    // Negative and too large for 32 bits, so a lost sign or a cut upper half would show when it is
    // read back.
    int64_t millis = -1234567890123LL;
    PimDateFields date = Date(2008, 2, 1, 9, 30);
    ASSERT_EQ(PimItem_addBinaryValue(item, 100, 1, 3, bytes), PIM_OK);
    ASSERT_EQ(PimItem_addBooleanValue(item, 101, 2, 1), PIM_OK);
    ASSERT_EQ(PimItem_addDateValue(item, 102, 3, &millis), PIM_OK);
    ASSERT_EQ(PimItem_addDateFieldsValue(item, 106, 4, &date), PIM_OK);
    // A negative length and a missing buffer with length 2 are both refused. The reads below still
    // find the three bytes and attribute 1, so the old value survived both attempts.
    EXPECT_EQ(PimItem_setBinaryValue(item, 100, 0, 5, -1, nullptr), PIM_INVALID_ARGUMENT);
    EXPECT_EQ(PimItem_setBinaryValue(item, 100, 0, 5, 2, nullptr), PIM_INVALID_ARGUMENT);

    uint32_t attributes = 0;
    int32_t length = 0;
    const uint8_t* stored = nullptr;
    ASSERT_EQ(PimItem_getBinaryValue(item, 100, 0, &attributes, &length, &stored), PIM_OK);
    EXPECT_EQ(attributes, 1u);
    EXPECT_EQ(std::string(stored, stored + length), std::string("\1\2\3"));
    int64_t readMillis = 0;
    ASSERT_EQ(PimItem_getDateValue(item, 102, 0, &attributes, &readMillis), PIM_OK);
    EXPECT_EQ(readMillis, millis);
    PimDateFields readDate{};
    ASSERT_EQ(PimItem_getDateFieldsValue(item, 106, 0, &attributes, &readDate), PIM_OK);
    EXPECT_EQ(readDate.hour, 9);
    EXPECT_EQ(readDate.minute, 30);
    EXPECT_EQ(PimItem_getAttributes(item, 106, 0), 4);
    // The attributes and the error codes share one return value, so a bad index shows up here as a
    // status and not as a mask.
    EXPECT_EQ(PimItem_getAttributes(item, 106, 1), PIM_INDEX_OUT_OF_RANGE);

    for (int field : {100, 101, 102, 106}) {
        EXPECT_EQ(PimItem_removeValue(item, field, 0), PIM_OK);
        // Removing the only value keeps the field itself: it can still be found, with a value
        // count of 0.
        EXPECT_EQ(PimItem_findField(item, field)->valueCount, 0);
    }
    // Field 1 was not added to this item, so the lookup fails before the index matters.
    EXPECT_EQ(PimItem_removeValue(item, 1, 0), PIM_FIELD_MISMATCH);

    // Freeing an event leaves its rule alone.
    PimRepeatRule* rule = PimRepeatRule_create();
    ASSERT_EQ(PimItem_setRepeatRule(item, rule), PIM_OK);
    PimItem_free(item);
    EXPECT_EQ(PimRepeatRule_setInt(rule, PIM_RR_COUNT, 3), PIM_OK);
    PimRepeatRule_free(rule);
}

TEST_F(PimModel, RepeatRuleFieldsAndExceptionDates)
{
    PimRepeatRule* rule = PimRepeatRule_create();
    ASSERT_NE(rule, nullptr);
    int32_t value = 0;
    // A known code with no value yet gives "not set", while a code that is not an int field of a
    // rule gives a mismatch. Callers can tell the two apart.
    EXPECT_EQ(PimRepeatRule_getInt(rule, PIM_RR_COUNT, &value), PIM_FIELD_NOT_SET);
    EXPECT_EQ(PimRepeatRule_setInt(rule, PIM_RR_END, 1), PIM_FIELD_MISMATCH);
    EXPECT_EQ(PimRepeatRule_setInt(rule, 3, 1), PIM_FIELD_MISMATCH);
    EXPECT_EQ(PimRepeatRule_getInt(rule, 3, &value), PIM_FIELD_MISMATCH);
    EXPECT_EQ(PimRepeatRule_getInt(nullptr, PIM_RR_COUNT, &value), PIM_INVALID_ARGUMENT);
    const int32_t codes[] = {0, 1, 2, 4, 8, 16, 32, 128};
    for (int32_t code : codes)
        ASSERT_EQ(PimRepeatRule_setInt(rule, code, code + 1000), PIM_OK);
    for (int32_t code : codes) {
        ASSERT_EQ(PimRepeatRule_getInt(rule, code, &value), PIM_OK);
        EXPECT_EQ(value, code + 1000);
    }
    // The flags hold one bit per field and are not the codes combined: eight int fields give 0xFF,
    // even though one of the codes is 0. Setting the end adds a ninth bit, which makes 0x1FF.
    EXPECT_EQ(rule->flags, 0xFFu);
    PimDateFields end{};
    EXPECT_EQ(PimRepeatRule_getEnd(rule, PIM_RR_END, &end), PIM_FIELD_NOT_SET);
    // The end setter answers a wrong code with an invalid argument, whereas the int setter above
    // answers with a field mismatch.
    EXPECT_EQ(PimRepeatRule_setEnd(rule, PIM_RR_COUNT, &end), PIM_INVALID_ARGUMENT);
    ASSERT_EQ(PimRepeatRule_setEnd(rule, PIM_RR_END, &(end = Date(2009, 0, 1))), PIM_OK);
    EXPECT_EQ(rule->flags, 0x1FFu);

    // The dates are out of order and the first appears twice. The two at 9 o'clock differ by a
    // single millisecond, so they test that the comparison goes down to that field.
    const PimDateFields dates[] = {Date(2008, 5, 1), Date(2008, 2, 1, 10), Date(2008, 2, 1, 9),
                                   Date(2008, 5, 1), Date(2007, 11, 31),   Date(2008, 2, 1, 9, 0, 1)};
    for (const PimDateFields& date : dates)
        EXPECT_EQ(PimRepeatRule_addExceptDate(rule, &date), PIM_OK);
    // Six adds all succeed but leave five dates, because the repeated one is accepted without
    // being stored again.
    ASSERT_EQ(rule->exceptDates.count, 5);
    auto at = [&](int i) { return *static_cast<PimDateFields*>(rule->exceptDates.entries[i]); };
    // The list is kept sorted from oldest to newest: 2007, then 9:00, 9:00 plus one millisecond
    // and 10:00 on the same day, then month 5.
    EXPECT_EQ(at(0).year, 2007);
    EXPECT_EQ(at(1).hour, 9);
    EXPECT_EQ(at(1).milliseconds, 0);
    EXPECT_EQ(at(2).milliseconds, 1);
    EXPECT_EQ(at(3).hour, 10);
    EXPECT_EQ(at(4).month, 5);

    // The copy is taken before the removals, so its count of 5 further down shows that it does not
    // share the date list with the original.
    PimRepeatRule* copy = PimRepeatRule_clone(rule);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(PimRepeatRule_removeExceptDate(rule, &dates[2]), PIM_OK);
    // Removing a date that is no longer there is not an error. The count drops by just one, from 5
    // to 4, so the date one millisecond later was not taken for the same one.
    EXPECT_EQ(PimRepeatRule_removeExceptDate(rule, &dates[2]), PIM_OK);
    EXPECT_EQ(rule->exceptDates.count, 4);
    EXPECT_EQ(copy->exceptDates.count, 5);
    EXPECT_EQ(copy->flags, 0x1FFu);
    EXPECT_EQ(copy->end.year, 2009);
    PimRepeatRule_free(copy);
    PimRepeatRule_free(rule);
}

// Every operation that allocates, failed at each of its allocations in
// turn: the status is -2 and the records read back as before the call.
TEST_F(PimItemValues, FailingAllocatorAtEveryStepChangesNothing)
{
    PimString ann{const_cast<char16_t*>(u"Ann"), 3};
    // The field needs a value first, because the "set string" step replaces index 0 and the
    // snapshot has to show whether the old text is still there.
    ASSERT_EQ(PimItem_addStringValue(item_, 105, 0, &ann), PIM_OK);
    // Fields 300 and 301 are prepared here, while failures are off, so the later steps exercise
    // only the adding of a value.
    ASSERT_EQ(PimItem_addField(item_, 300, PIM_TYPE_BINARY, nullptr), PIM_OK);
    ASSERT_EQ(PimItem_addField(item_, 301, PIM_TYPE_STRING_ARRAY, nullptr), PIM_OK);
    PimRepeatRule* rule = PimRepeatRule_create();
    ASSERT_NE(rule, nullptr);
    PimDateFields first = Date(2008, 1, 1);
    ASSERT_EQ(PimRepeatRule_addExceptDate(rule, &first), PIM_OK);
    PimStringArray array{};
    ASSERT_EQ(PimStringArray_add(&array, u"x", 1), PIM_OK);
    ASSERT_EQ(PimStringArray_add(&array, u"yz", 2), PIM_OK);
    PimString bob{const_cast<char16_t*>(u"Bob"), 3};
    const uint8_t bytes[] = {7, 8};
    PimDateFields second = Date(2009, 1, 1);

    // Writes the compared state as text: each field id with its value count, the name, and the
    // counts of categories, exception dates and definitions. Before the first step it ends in "Ann
    // c0 d1 f2". A new step that changes something else has to be added here, or its damage goes
    // unseen.
    auto snapshot = [&] {
        std::string s;
        for (int32_t i = 0; i < item_->fieldCount; ++i)
            s += std::to_string(item_->fields[i]->id) + ":" + std::to_string(item_->fields[i]->valueCount) + " ";
        const PimString* name = nullptr;
        uint32_t attributes;
        if (PimItem_getStringValue(item_, 105, 0, &attributes, &name) == PIM_OK) {
            std::u16string text = Text(*name);
            s += std::string(text.begin(), text.end());
        }
        s += " c" + std::to_string(item_->categories.count) + " d" + std::to_string(rule->exceptDates.count);
        s += " f" + std::to_string(defs_->count);
        return s;
    };
    // Each step is called again until it succeeds, so it must be repeatable after a failure and
    // take effect once.
    struct Step {
        const char* what;
        std::function<int32_t()> call;
    } steps[] = {
        {"add field", [&] { return PimItem_addField(item_, 400, PIM_TYPE_INT, nullptr); }},
        {"set string", [&] { return PimItem_setStringValue(item_, 105, 0, 0, &bob); }},
        {"add binary", [&] { return PimItem_addBinaryValue(item_, 300, 0, 2, bytes); }},
        {"add string array", [&] { return PimItem_addStringArrayValue(item_, 301, 0, &array); }},
        {"add category", [&] { return PimItem_addCategory(item_, u"Work", 4); }},
        {"add exception date", [&] { return PimRepeatRule_addExceptDate(rule, &second); }},
        {"add field definition", [&] { return PimFieldDefList_add(defs_, 1, u"L", 1, PIM_TYPE_INT, -1, 0); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::string before = snapshot();
        int32_t status = PIM_NO_MEMORY;
        int allowed = 0;
        // Lets 0, then 1, then 2 allocations through until the call succeeds, so each allocation
        // in the step gets its turn to fail. The limit of 20 ends the loop if a step never
        // succeeds, and the status check below then reports it.
        for (; status == PIM_NO_MEMORY && allowed < 20; ++allowed) {
            PimModel_failAllocationsAfterForTest(allowed);
            status = step.call();
            // Failures are switched off before the snapshot is taken, so they hit only the step
            // being tested.
            PimModel_failAllocationsAfterForTest(-1);
            if (status == PIM_NO_MEMORY) {
                // The one snapshot taken before the loop serves every attempt, since a failed
                // attempt must leave nothing behind for the next.
                EXPECT_EQ(snapshot(), before) << "after " << allowed << " allocations";
            }
        }
        EXPECT_EQ(status, PIM_OK);
        // The counter also goes up after the successful attempt. A step that succeeds at once ends
        // with 1, and one that needs a single allocation fails at 0, succeeds at 1 and ends with
        // 2.
        EXPECT_GT(allowed, 1);  // the step did fail at least once
    }
    const PimString* name = nullptr;
    uint32_t attributes;
    ASSERT_EQ(PimItem_getStringValue(item_, 105, 0, &attributes, &name), PIM_OK);
    // Confirms that the step which finally succeeded really replaced "Ann", and that the steps
    // after it left the new text alone.
    EXPECT_EQ(Text(*name), u"Bob");
    PimStringArray_clear(&array);
    PimRepeatRule_free(rule);
}

}  // namespace
