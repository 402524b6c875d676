/*
 * Tests the date field from value checking and texts through keys, pen and painting to the picker
 * it opens. Most tests run on the recording platform alone, while DateFieldOnScreen adds a virtual
 * screen so that the picker really opens. A select key or a pen lift only posts a request;
 * KeepListener stores it in g_posted, and RunLater plays the Java side by calling its callback.
 * Value events take another path, through RecordEvent into g_events. Both lists outlive a test, so
 * they have to be cleared before the step whose output is compared.
 */
#include "tev_date_field.h"
#include "tev_fixture.h"
#include "tev_string.h"

#include "kjava_gfx.h"
#include "kve_run_services.h"
#include "services_kit_fixture.h"
#include "zv_date_time_picker.h"

#include "core/device_root.h"
#include "device_root.h"
#include "utils/reg_util.h"

#include <cstdio>
#include <string>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevDateFields = TevStarted;

// Narrows each 16-bit unit to one char, which suits the plain ASCII texts compared here. An empty
// string returns before the lock, and the lock is released before returning because the fixture's
// teardown expects no handle left locked.
std::string Text(TevHandle string)
{
    std::string text;
    const int32_t length = TevString_getLength(string);
    if (length == 0)
        return text;
    const uint16_t* chars = TevString_lockChars(string);
    for (int32_t i = 0; i < length; ++i)
        text += static_cast<char>(chars[i]);
    TevString_unlockChars(string);
    return text;
}

// Events of the class as "code p1 p2 p3", recorded before the default
// handling.
Strings g_events;

// Passes the event on to the default handler after noting it, so the field behaves as it would
// without the recorder.
int32_t RecordEvent(const TevEventRecord* event)
{
    g_events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                       std::to_string(event->p2) + " " + std::to_string(event->p3));
    return TevDateField_defaultEventHandler(event);
}

// Notifications with their callbacks, so that a test can run an
// invoke-later callback as the Java side does.
struct Posted {
    TevCallback callback;
    TevNotification notification;
};
std::vector<Posted> g_posted;

// Stores a copy of the notification, so RunLater can hand it to the callback long after this call
// has returned.
int32_t KeepListener(TevCallback callback, const TevNotification* notification)
{
    g_posted.push_back({callback, *notification});
    return 1;
}

// Lists the notification codes in the order they were posted. A choice also shows its two
// parameters, the year and the packed rest of the date, as in "0x1000a 2000 134149".
Strings Codes()
{
    Strings codes;
    for (const Posted& p : g_posted) {
        char text[48];
        std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(p.notification.code));
        codes.push_back(text);
        if (p.notification.code == TEV_NOTIFY_CHOICE)
            codes.back() += " " + std::to_string(p.notification.p1) + " " + std::to_string(p.notification.p2);
    }
    return codes;
}

// Runs the pending invoke-later callbacks, as the Java side does once their
// notifications come back.
void RunLater()
{
    // The list is copied and emptied first because a callback may post again through KeepListener.
    // That would grow the vector under the loop, and the new entries would be mixed with the old
    // ones.
    const std::vector<Posted> posted = g_posted;
    g_posted.clear();
    // The callback is given the address of the whole notification, seen as an array of 32-bit
    // integers.
    for (const Posted& p : posted)
        if (p.notification.code == TEV_NOTIFY_INVOKE_LATER)
            p.callback(reinterpret_cast<const int32_t*>(&p.notification));
}

// Sends one key through the component dispatcher, the route a real key takes to the handler in
// force, and returns that handler's answer. While the picker is open the same call therefore
// drives the picker.
int32_t Key(TevHandle field, int32_t code, int32_t type = 3)
{
    const TevKeyRecord key = {field, type, code, 0};
    return TevComponent_dispatchKey(&key);
}

// Months count from 0, so {1500, 1, 29} is 29 February; the trace adds 1 to print the usual
// number. 1900 divides by 100 but not by 400 and is refused, 2000 divides by 400 and is accepted.
// In October 1582 the 4th and the 15th are accepted, while the 5th and the 14th, the ends of the
// gap, are refused.
TEST_F(TevDateFields, ValidationTable)
{
    struct Case {
        int32_t year, month, day, hour, minute;
        bool accepted;
    };
    const Case cases[] = {
        {1500, 1, 29, 0, 0, true},                                 // Julian leap year
        {1582, 1, 29, 0, 0, false},   {1900, 1, 29, 0, 0, false},  // Gregorian: not a leap year
        {2000, 1, 29, 0, 0, true},    {1582, 9, 4, 0, 0, true},
        {1582, 9, 5, 0, 0, false},  // the days the calendar change dropped
        {1582, 9, 14, 0, 0, false},   {1582, 9, 15, 0, 0, true},
        {2001, 3, 31, 0, 0, false},  // 31 April
        {2001, 11, 31, 23, 59, true}, {2001, 0, 1, 24, 0, false},
        {2001, 0, 1, 0, 60, false},   {2001, 0, 1, -1, 0, false},
        {2001, 0, 0, 0, 0, false},    {2001, 12, 1, 0, 0, false},
        {-4, 1, 29, 0, 0, true},                                  // truncating remainders: -4 is divisible by 4
        {-1, 1, 29, 0, 0, false},     {-100, 1, 29, 0, 0, true},  // Julian before 1582
    };
    // One field serves the whole table, so an accepted row has to replace all five parts left by
    // the row before it.
    TevHandle field = TevDateField_create(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.year << "-" << c.month + 1 << "-" << c.day << " " << c.hour << ":" << c.minute);
        if (c.accepted) {
            TevDateField_setDateTime(field, c.year, c.month, c.day, c.hour, c.minute);
            EXPECT_EQ(TevDateField_hasValue(field), 1);
            EXPECT_EQ((std::vector<int32_t>{TevDateField_getYear(field), TevDateField_getMonth(field),
                                            TevDateField_getDay(field), TevDateField_getHour(field),
                                            TevDateField_getMinute(field)}),
                      (std::vector<int32_t>{c.year, c.month, c.day, c.hour, c.minute}));
        } else {
            EXPECT_TEV_ERROR(TevDateField_setDateTime(field, c.year, c.month, c.day, c.hour, c.minute),
                             TEV_ERROR_ILLEGAL_ARGUMENT);
        }
    }
    TevDateField_destroy(field);
}

TEST_F(TevDateFields, CreationTextsSizesAndFailures)
{
    TevHandle field = TevDateField_create(4);
    ASSERT_NE(field, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(field), TEV_DATE_FIELD_TYPE);
    EXPECT_EQ(TevComponent_getFocusPolicy(field), 1);
    EXPECT_EQ(TevComponent_getInsetLeft(field), 2);
    EXPECT_EQ(Text(TevDateField_getDateText(field)), "<DATE>");
    EXPECT_EQ(Text(TevDateField_getTimeText(field)), "<TIME>");
    EXPECT_EQ(TevDateField_getInputMode(field), TEV_DATE_FIELD_DATE);
    EXPECT_EQ(TevDateField_getActivePart(field), 1);
    EXPECT_EQ(TevDateField_getTitle(field), TEV_NO_HANDLE);
    // "W" and one line, each with the insets; at least the screen wide.
    EXPECT_EQ(TevComponent_getMinimumWidth(field), kCharWidth + 4);
    EXPECT_EQ(TevComponent_getMinimumHeight(field), kLineHeight + 4);
    EXPECT_EQ(TevComponent_getPreferredWidth(field), kScreenWidth);
    EXPECT_EQ(TevComponent_getPreferredHeight(field), kLineHeight + 4);
    TevDateField_setInputMode(field, TEV_DATE_FIELD_DATE_TIME);
    EXPECT_EQ(TevComponent_getMinimumHeight(field), 2 * kLineHeight + 4);
    EXPECT_EQ(TevComponent_getPreferredHeight(field), 2 * kLineHeight + 4);
    TevDateField_destroy(field);
    EXPECT_EQ(LiveHandles(), 0);
    // The record, then either text buffer.
    for (int32_t nth = 1; nth <= 3; ++nth) {
        // Makes the nth allocation of the next create fail; 0 switches the failure off again.
        // Whichever step fails, create has to give back what it already holds and leave no entry
        // at the head of the component list.
        FailAllocation(nth);
        EXPECT_EQ(TevDateField_create(0), TEV_NO_HANDLE) << nth;
        FailAllocation(0);
        EXPECT_EQ(LiveHandles(), 0) << nth;
        EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE) << nth;
    }
}

TEST_F(TevDateFields, ValueEventsAndTexts)
{
    TevHandle field = TevDateField_create(0);
    TevDateField_setEventHandler(TEV_DATE_FIELD_VALUE, RecordEvent);
    // Clearing a field that has no value sends nothing, which is why the list compared below
    // starts with the first set.
    TevDateField_clearValue(field);
    EXPECT_TEV_ERROR(TevDateField_getYear(field), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_TEV_ERROR(TevDateField_getMinute(field), TEV_ERROR_ILLEGAL_STATE);

    TevDateField_setDateTime(field, 2000, 0, 1, 12, 5);
    TevDateField_setDateTime(field, 2000, 0, 1, 12, 5);
    // Two equal sets give one event. Its second number packs month << 24, day << 16, hour << 8 and
    // minute, here 65536 + 3072 + 5 = 68613, and the last is 1 for a set and 0 for a clear.
    EXPECT_EQ(g_events, Strings{"31 2000 " + std::to_string(1 << 16 | 12 << 8 | 5) + " 1"});
    EXPECT_EQ(Text(TevDateField_getDateText(field)), "Sat,01 Jan 2000");
    // The hour is shown on a 12-hour clock that starts at 0, so 12:05 reads 00:05 PM.
    EXPECT_EQ(Text(TevDateField_getTimeText(field)), "00:05:00 PM");

    g_events.clear();
    TevDateField_clearValue(field);
    TevDateField_clearValue(field);
    EXPECT_EQ(g_events, Strings{"31 0 0 0"});
    EXPECT_EQ(TevDateField_hasValue(field), 0);
    EXPECT_EQ(Text(TevDateField_getDateText(field)), "<DATE>");

    // The picker's store takes month and day as signed bytes and sends no event.
    g_events.clear();
    // 256 + 11 and 256 + 31 keep only their low bytes, 11 and 31. The handler is still installed,
    // so an empty list shows that the store bypasses the event path.
    TevDateField_storeDateTime(field, 1999, 256 + 11, 256 + 31, 23, 0);
    EXPECT_EQ(g_events, Strings{});
    EXPECT_EQ(TevDateField_getMonth(field), 11);
    EXPECT_EQ(TevDateField_getDay(field), 31);
    TevDateField_destroy(field);
}

TEST_F(TevDateFields, InputModeActivePartTitleAndSlots)
{
    TevHandle field = TevDateField_create(0);
    TevDateField_setInputMode(field, TEV_DATE_FIELD_TIME);
    // TIME has a single line, so the mode itself moves the active part to 2.
    EXPECT_EQ(TevDateField_getActivePart(field), 2);
    TevDateField_setInputMode(field, TEV_DATE_FIELD_DATE_TIME);
    EXPECT_EQ(TevDateField_getActivePart(field), 2) << "DATE_TIME keeps the active line";
    for (int32_t mode : {0, 4, -1})
        EXPECT_TEV_ERROR(TevDateField_setInputMode(field, mode), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDateField_setActivePart(field, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDateField_setPickerOpen(field, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDateField_setEventHandler(35, RecordEvent), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDateField_setEventHandler(3, nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDateField_setKeyHandler(nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);

    const uint16_t title[] = {'D', 'u', 'e'};
    EXPECT_EQ(TevDateField_setTitle(field, title, 3), 0);
    EXPECT_EQ(Text(TevDateField_getTitle(field)), "Due");
    FailAllocation(1);
    // The new text has to be allocated before the old title is dropped, or a failure here would
    // lose "Due".
    EXPECT_EQ(TevDateField_setTitle(field, title, 2), -1);
    EXPECT_EQ(Text(TevDateField_getTitle(field)), "Due") << "nothing changed";
    // Length 0 removes the title: the getter answers no handle rather than an empty string.
    EXPECT_EQ(TevDateField_setTitle(field, title, 0), 0);
    EXPECT_EQ(TevDateField_getTitle(field), TEV_NO_HANDLE);
    TevDateField_destroy(field);
}

// Key 19 moves to the time line and 17 back to the date line. The answer is 1 when the line
// changes and 0 when there is nowhere to go, so 19, 19, 17, 17 in DATE_TIME gives 1, 0, 1, 0 and
// ends on part 1. Keys 16 and 18 leave the line alone, and the single-line modes answer 0
// throughout.
TEST_F(TevDateFields, KeysByInputMode)
{
    struct Case {
        int32_t mode;
        std::vector<int32_t> keys;
        std::vector<int32_t> answers;
        int32_t part;
    };
    const Case cases[] = {
        {TEV_DATE_FIELD_DATE, {19, 17}, {0, 0}, 1},
        {TEV_DATE_FIELD_DATE_TIME, {19, 19, 17, 17}, {1, 0, 1, 0}, 1},
        {TEV_DATE_FIELD_DATE_TIME, {19, 16, 18}, {1, 0, 0}, 2},
        {TEV_DATE_FIELD_TIME, {17, 19}, {0, 0}, 2},
    };
    for (const Case& c : cases) {
        TevHandle field = TevDateField_create(0);
        TevDateField_setInputMode(field, c.mode);
        TevComponent_setState(field, TEV_STATE_FOCUSED);
        ASSERT_EQ(TevComponent_getState(field), TEV_STATE_ACTIVE) << "focus policy 1";
        std::vector<int32_t> answers;
        for (int32_t code : c.keys)
            answers.push_back(Key(field, code, 2));
        EXPECT_EQ(answers, c.answers) << c.mode;
        EXPECT_EQ(TevDateField_getActivePart(field), c.part) << c.mode;
        TevDateField_destroy(field);
    }
}

TEST_F(TevDateFields, SelectRequestsThePickerOnceAndTheFieldsDeactivationEndsIt)
{
    TevToolkit_setListener(KeepListener);
    g_posted.clear();
    TevHandle field = TevDateField_create(0);
    TevComponent_setState(field, TEV_STATE_FOCUSED);
    // Taking the focus may post notifications of its own; they are dropped so that the list holds
    // just what the keys cause.
    g_posted.clear();
    EXPECT_EQ(Key(field, 20), 0);
    EXPECT_EQ(Key(field, 20), 0) << "a second request while one is pending is ignored";
    EXPECT_EQ(Codes(), (Strings{"0x10006", "0x10004"}));
    // The flag is already 1 while the request is only pending, before its callback has run. This
    // is what makes the second select key a no-op.
    EXPECT_EQ(TevDateField_isPickerOpen(field), 1);
    g_posted.clear();
    TevComponent_setState(field, TEV_STATE_NORMAL);
    // Withdrawing a request that never opened a picker posts the same three codes, in the same
    // order, as closing an open one.
    EXPECT_EQ(Codes(), (Strings{"0x10005", "0x10007", "0x10002"}));
    EXPECT_EQ(TevDateField_isPickerOpen(field), 0);
    // The request's callback finds the picker no longer wanted.
    g_posted.clear();
    TevComponent_setState(field, TEV_STATE_FOCUSED);
    Key(field, 20);
    // The order matters: the flag is cleared between the request and its callback, and the
    // callback checks it again before opening anything.
    TevDateField_setPickerOpen(field, 0);
    RunLater();
    EXPECT_FALSE(DateFieldPeer_IsOpen());
    TevDateField_destroy(field);
    g_posted.clear();
}

TEST_F(TevDateFields, PenChoosesTheLineAndASecondTapOnItRequestsThePicker)
{
    TevToolkit_setListener(KeepListener);
    TevHandle field = TevDateField_create(0);
    TevDateField_setInputMode(field, TEV_DATE_FIELD_DATE_TIME);
    TevComponent_setLocation(field, 10, 20);
    TevComponent_setSize(field, 100, 2 * kLineHeight + 4);
    TevComponent_setState(field, TEV_STATE_FOCUSED);
    g_posted.clear();
    // The point is relative to the field; the content starts at (2, 2).
    const TevPointerRecord timeLine = {field, {0, 0, 5, 2 + kLineHeight + 1}};
    TevComponent_dispatchPointer(&timeLine);
    EXPECT_EQ(TevDateField_getActivePart(field), 2);
    // (1, 1) lies in the inset, outside the content, so the active line must not change.
    const TevPointerRecord outside = {field, {0, 0, 1, 1}};
    TevComponent_dispatchPointer(&outside);
    EXPECT_EQ(TevDateField_getActivePart(field), 2);
    const TevPointerRecord liftOnDate = {field, {2, 0, 5, 3}};
    TevComponent_dispatchPointer(&liftOnDate);
    // A lift on the other line requests nothing and does not select it either, since the next lift
    // still finds the time line active.
    EXPECT_EQ(Codes(), Strings{});
    const TevPointerRecord liftOnTime = {field, {2, 0, 5, 2 + kLineHeight + 1}};
    TevComponent_dispatchPointer(&liftOnTime);
    EXPECT_EQ(Codes(), (Strings{"0x10006", "0x10004"}));
    TevDateField_destroy(field);
    // Drops the pending request, so its callback cannot run later for a field that is gone.
    g_posted.clear();
}

TEST_F(TevDateFields, PaintDrawsTheLinesAndTheActiveLine)
{
    TevHandle field = TevDateField_create(0);
    TevDateField_setInputMode(field, TEV_DATE_FIELD_DATE_TIME);
    TevDateField_setDateTime(field, 2000, 0, 1, 12, 5);
    TevComponent_setBackground(field, 0xFFFFFFFFu);
    TevComponent_setLocation(field, 0, 0);
    TevComponent_setSize(field, 100, 2 * kLineHeight + 4);
    TevComponent_setState(field, TEV_STATE_FOCUSED);
    ClearCalls();
    // 100 is the graphics handle, which the recorder prints as the first number of each call; the
    // field's width merely has the same value.
    TevDateField_paint(field, 100);
    const Strings rects = CallsStartingWith("drawRect");
    ASSERT_EQ(rects.size(), 2u);
    // drawRect takes the size less one: the 100 x 24 field gives 99 and 23. The focus box spans
    // the content width of 96 and one line of 10, which gives 95 and 9.
    EXPECT_EQ(rects[0], "drawRect 100 0 0 99 23") << "the focused outline";
    EXPECT_EQ(rects[1], "drawRect 100 2 2 95 9") << "the focus box around the date line";
    const Strings texts = CallsStartingWith("drawChars");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("Sat,01 Jan 2000"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find("00:05:00 PM"), std::string::npos) << texts[1];
    TevDateField_destroy(field);
}

// The toolkit over the recording platform with the run's real virtual
// screen and native memory, so that the porting layer's picker opens.
class DateFieldOnScreen : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        platform::device::ProfileSetInt("screen.width", 240);
        platform::device::ProfileSetInt("screen.height", 346);
        platform::device::ProfileSetInt("taskbar.height", 26);
        platform::device::ProfileSetInt("font.test_face", 1);
        // Starts from a copy of the current services and replaces just five screen calls: full
        // screen is never on, the soft key bar counts as shown, and requests to change either are
        // ignored.
        KveRunServices services = kve_runServices();
        services.screen.fullScreenSetRequested = [](int) {};
        services.screen.fullScreenGetRequested = [] { return 0; };
        services.screen.fullScreenIsFullScreen = [] { return 0; };
        services.screen.fullScreenIsSoftKeyBarShown = [] { return 1; };
        services.screen.softKeyBarSetKeyUnlessLocked = [](int, const WCHAR*) {};
        kve_setRunServices(services);
        kjava_gfx_init();
        ResetRecording();
        ASSERT_EQ(TevToolkit_initialize(0, nullptr, RecordingHooks()), 0);
        TevToolkit_setListener(KeepListener);
        g_posted.clear();
        field_ = TevDateField_create(0);
        // The picker tests count from this value: one day forward from 1 January has to give the
        // 2nd.
        TevDateField_setDateTime(field_, 2000, 0, 1, 12, 5);
        TevComponent_setState(field_, TEV_STATE_FOCUSED);
        g_posted.clear();
    }
    void TearDown() override
    {
        // The handle is still empty if SetUp stopped at a failed assertion, or if the test
        // destroyed the field itself.
        if (field_ != TEV_NO_HANDLE)
            TevDateField_destroy(field_);
        TevToolkit_finalize();
        // These checks come after the field and the toolkit are gone, so anything still held is a
        // leak, and before ResetRecording starts the recorder afresh.
        EXPECT_EQ(MemoryFaults(), Strings{});
        EXPECT_EQ(LiveHandles(), 0);
        ResetRecording();
        g_posted.clear();
        kjava_gfx_fini();
        kve_setRunServices(KveRunServices{});
        ServicesKit::TearDown();
    }

    // The select key, then the invoke-later callback: the picker is open.
    void OpenPicker()
    {
        Key(field_, 20);
        EXPECT_EQ(Codes(), (Strings{"0x10006", "0x10004"}));
        RunLater();
        // A failed ASSERT leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(DateFieldPeer_IsOpen());
        EXPECT_EQ(Codes(), Strings{});
    }

    // As a member it is built before SetUp and destroyed after TearDown, so it covers the whole
    // life of the screen and the toolkit.
    test_support::DeviceRoot device_;
    TevHandle field_ = TEV_NO_HANDLE;
};

TEST_F(DateFieldOnScreen, SaveStoresTheChosenDayAndNotifiesInOrder)
{
    OpenPicker();
    Key(field_, 18);  // the next day
    Key(field_, 22);  // "Save"
    EXPECT_FALSE(DateFieldPeer_IsOpen());
    // The same packing as in the value event: month 0, day 2, 12:05, or 131072 + 3072 + 5 =
    // 134149. The choice comes last, after the three codes that close the picker.
    const int32_t packed = 0 << 24 | 2 << 16 | 12 << 8 | 5;
    EXPECT_EQ(Codes(), (Strings{"0x10005", "0x10007", "0x10002", "0x1000a 2000 " + std::to_string(packed)}));
    EXPECT_EQ(TevDateField_getDay(field_), 2);
    EXPECT_EQ(TevDateField_isPickerOpen(field_), 0);
    EXPECT_EQ(Text(TevDateField_getDateText(field_)), "Sun,02 Jan 2000");
    // The class has its own key handler back: the select key asks again.
    g_posted.clear();
    Key(field_, 20);
    EXPECT_EQ(Codes(), (Strings{"0x10006", "0x10004"}));
    RunLater();
}

TEST_F(DateFieldOnScreen, DeactivationClosesThePickerWithoutAValueChange)
{
    OpenPicker();
    // Moves the day inside the picker only. The field keeps the 1st because nothing is stored
    // until the save key.
    Key(field_, 18);
    TevComponent_setState(field_, TEV_STATE_NORMAL);
    EXPECT_FALSE(DateFieldPeer_IsOpen());
    EXPECT_EQ(Codes(), (Strings{"0x10005", "0x10007", "0x10002"}));
    EXPECT_EQ(TevDateField_getDay(field_), 1);
    EXPECT_EQ(TevDateField_isPickerOpen(field_), 0);
    EXPECT_EQ(Key(field_, 18), 0);
    EXPECT_EQ(TevDateField_getDay(field_), 1) << "keys reach the field again";
}

TEST_F(DateFieldOnScreen, TheTimeLineOpensTheClockAndDestroyEndsAnOpenPicker)
{
    TevDateField_setInputMode(field_, TEV_DATE_FIELD_TIME);
    // OpenPicker compares the complete list, so anything the mode change posted has to go first.
    g_posted.clear();
    OpenPicker();
    EXPECT_EQ(DateFieldPeer_GetState()->part, 2);
    Key(field_, 19);  // an hour back
    TevDateField_destroy(field_);
    // Keeps TearDown from destroying the same handle a second time.
    field_ = TEV_NO_HANDLE;
    EXPECT_FALSE(DateFieldPeer_IsOpen());
}

}  // namespace
}  // namespace tev_test
