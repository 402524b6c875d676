/*
 * Runs the date and clock picker against a fake date field and a real screen surface. The picker
 * reaches the field through kOps, which serves its value from g_field and logs there what the
 * picker does; it also leaves its paint and key handlers in g_field, and the tests call those to
 * play the part of the event loop. Results are read from the picker's state, from screen pixels
 * and from the log. The ops have to be set before a picker is opened and stay set until it is
 * closed.
 */
#include "zv_date_time_picker.h"

#include "kjava_gfx.h"
#include "kve_run_services.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include "core/device_root.h"
#include "device_root.h"
#include "services_kit_fixture.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// kGrey is the underlay of the selected part, as the pixel checks below expect it.
constexpr uint16_t kWhite = 0xFFFF, kBlack = 0x0000, kGrey = 0x8C51;

// A date field as the picker sees it: its value, its active part, and a
// record of what the picker did to it.
struct FakeField {
    DateFieldPeerValue value{};
    // 1 is the date and opens the calendar, 2 is the time and opens the clock.
    int32_t activePart = 1;
    // Starts at 1, so that the 0 expected after a save must have been written through the ops.
    int32_t pickerOpen = 1;
    // Both handlers are null unless a picker has installed them; the restore entry of kOps clears
    // them again.
    DateFieldPeerEventHandler paint = nullptr;
    DateFieldPeerKeyHandler key = nullptr;
    // One line of text for each logged call, in order, so a single comparison checks the sequence
    // and the arguments together.
    Strings calls;
    std::u16string text;
};
// Global because the ops are plain function pointers: their lambdas can't capture a fixture. SetUp
// resets both this and g_labels for each test.
FakeField g_field;
std::vector<std::u16string> g_labels;

// Joins the numbers with single spaces: {14, 99, 0} gives "14 99 0".
std::string Words(std::initializer_list<int32_t> words)
{
    std::string text;
    for (int32_t w : words)
        text += (text.empty() ? "" : " ") + std::to_string(w);
    return text;
}

// The entries are positional, so their order must follow the members of DateFieldPeerFieldOps.
// They ignore the field handle, as there is only one fake field.
const DateFieldPeerFieldOps kOps = {
    [](uint32_t, DateFieldPeerValue* value) { *value = g_field.value; },
    [](uint32_t) { return g_field.activePart; },
    [](uint32_t, int32_t open) { g_field.pickerOpen = open; },
    [](DateFieldPeerEventHandler paint, DateFieldPeerKeyHandler key) {
        g_field.paint = paint;
        g_field.key = key;
    },
    [] {
        g_field.paint = nullptr;
        g_field.key = nullptr;
        g_field.calls.push_back("restore");
    },
    [](const DateFieldPeerEvent* event) {
        g_field.calls.push_back("event " + Words({event->code, event->p1, event->p2}));
        return 0;
    },
    [](uint32_t, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute) {
        g_field.calls.push_back("store " + Words({year, month, day, hour, minute}));
    },
    [](uint32_t, int32_t code, int32_t p1, int32_t p2) {
        g_field.calls.push_back("notify " + Words({code, p1, p2}));
    },
    [](uint32_t, const WCHAR* chars, int32_t count) { g_field.text.assign(chars, chars + count); },
};

constexpr uint32_t kField = 0x1234;

// The run's virtual screen of 240 x 320 (below the task bar; no VM window), the
// fixed-metrics test face at 20 pixels (digits 10 wide, ink 9 x 16) and the
// soft-key bar of the VM window recorded.
class DatePicker : public ServicesKit {
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last. Of the 346 screen rows the task bar
        // takes 26, which leaves the 320 that the geometry tests count on.
        ServicesKit::SetUp();
        platform::device::ProfileSetInt("screen.width", 240);
        platform::device::ProfileSetInt("screen.height", 346);
        platform::device::ProfileSetInt("taskbar.height", 26);
        platform::device::ProfileSetInt("menubar.height", 26);
        platform::device::ProfileSetInt("font.test_face", 1);
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmFontSize0, 20, true);
        // Works on a copy of the current services, so that entries not replaced here keep their
        // values when the copy is installed.
        KveRunServices services = kve_runServices();
        services.screen.fullScreenSetRequested = [](int) {};
        services.screen.fullScreenGetRequested = [] { return 0; };
        services.screen.fullScreenIsFullScreen = [] { return 0; };
        services.screen.fullScreenIsSoftKeyBarShown = [] { return 1; };
        services.screen.softKeyBarSetKeyUnlessLocked = [](int button, const WCHAR* label) {
            // The button number goes in front of the label; a button other than 401 is logged as
            // 402.
            g_labels.push_back(std::u16string(button == 401 ? u"401 " : u"402 ") + label);
        };
        kve_setRunServices(services);
        kjava_gfx_init();
        g_field = FakeField{};
        g_labels.clear();
        DateFieldPeer_SetFieldOps(&kOps);
    }
    void TearDown() override
    {
        // Some tests end with the picker open. It is closed while the field ops are still in
        // place, so that what the close does to the field has a receiver.
        if (DateFieldPeer_IsOpen())
            DateFieldPeer_ClosePicker(kField);
        DateFieldPeer_SetFieldOps(nullptr);
        kjava_gfx_fini();
        kve_setRunServices(KveRunServices{});
        ServicesKit::TearDown();
    }

    // Part and value must be in g_field before the picker opens, because it reads them through the
    // ops. The log is cleared afterwards, so a test sees only the calls that follow the opening. A
    // failed assertion leaves just this function, not the test.
    static void Open(int32_t part, DateFieldPeerValue value)
    {
        g_field.activePart = part;
        g_field.value = value;
        DateFieldPeer_OpenPicker(kField);
        ASSERT_TRUE(DateFieldPeer_IsOpen());
        g_field.calls.clear();
    }

    // Feeds the codes to the installed handler one at a time. The handler is checked before each
    // code because a save or back key removes it: a code after one of those fails the assertion
    // instead of calling through null.
    static void Keys(const std::vector<int32_t>& codes, int32_t type = 3)
    {
        for (int32_t code : codes) {
            ASSERT_NE(g_field.key, nullptr) << code;
            const DateFieldPeerKey key = {kField, type, code, 0};
            EXPECT_EQ(g_field.key(&key), 0);
        }
    }

    // Year, month, day, hour, minute; the month counts from 0, so 9 is October.
    static std::vector<int32_t> Value()
    {
        const DateFieldPeerState* s = DateFieldPeer_GetState();
        return {s->year, s->month, s->day, s->hour, s->minute};
    }

    // Reads straight from the pixel array without a range check, so the coordinates must lie on
    // the screen.
    static uint16_t At(int x, int y)
    {
        const RasterSurface* screen = kjava_gfx_getScreenSurface();
        return screen->pixels[y * screen->width + x];
    }

    test_support::DeviceRoot device_;
};

// Sunday is 0 and months count from 0. The calendar change drops ten dates but no weekday: 4
// October 1582 is a Thursday (4) and the next day, the 15th, a Friday (5).
TEST(DateFieldPeerCalendar, DaysOfTheWeekAcrossTheCalendarChange)
{
    struct Case {
        int32_t year, month, day, weekday;
    };
    const Case cases[] = {
        {2000, 0, 1, 6},   // Saturday
        {1582, 9, 4, 4},   // Thursday, the last Julian day
        {1582, 9, 15, 5},  // Friday, the first Gregorian day
        {1582, 9, 1, 1},   // Monday
        {2008, 1, 29, 5},  // Friday, a leap day
        {1970, 0, 1, 4},   // Thursday
        {1, 0, 1, 6},      // January of year 1 counts in year 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(DateFieldPeer_DayOfWeek(c.year, c.month, c.day), c.weekday)
            << c.year << "-" << c.month + 1 << "-" << c.day;
    // Before year 1 the remainders are negative; the result still names a
    // day of the week.
    for (int32_t year = -400; year < 1; ++year)
        for (int32_t day = 1; day <= 7; ++day) {
            const int32_t weekday = DateFieldPeer_DayOfWeek(year, 2, day);
            ASSERT_TRUE(weekday >= 0 && weekday <= 6) << year << " " << day;
        }
}

// The dial has 60 positions of 6 degrees each, and the sine is scaled by 65536. Position 5 is 30
// degrees, half of 65536 or 32768; position 20 is 120 degrees, 0.8660 x 65536, rounded to 56756.
TEST(DateFieldPeerCalendar, SineOfTheDialPositions)
{
    const std::pair<int32_t, int32_t> cases[] = {{0, 0},  {1, 6850},    {5, 32768},   {15, 65536}, {20, 56756},
                                                 {30, 0}, {35, -32768}, {45, -65536}, {59, -6850}};
    for (auto [position, sine] : cases)
        EXPECT_EQ(DateFieldPeer_Sine(position), sine) << position;
}

TEST(DateFieldPeerText, LinesOfTheField)
{
    // The first number of a value tells whether the field has one; with 0 the placeholder is
    // shown. The year is padded to four places, hence the three spaces before 33. The hour is
    // taken modulo 12, so noon and midnight both read 00 and differ only in AM or PM.
    struct Case {
        DateFieldPeerValue value;
        int32_t part;
        std::u16string text;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, 1, u"<DATE>"},
        {{0, 0, 0, 0, 0, 0}, 2, u"<TIME>"},
        {{1, 2000, 0, 1, 12, 5}, 1, u"Sat,01 Jan 2000"},
        {{1, 1582, 9, 15, 0, 0}, 1, u"Fri,15 Oct 1582"},
        {{1, 33, 5, 30, 0, 0}, 1, u"Tue,30 Jun   33"},
        {{1, 2000, 0, 1, 12, 5}, 2, u"00:05:00 PM"},  // five past noon
        {{1, 2000, 0, 1, 0, 5}, 2, u"00:05:00 AM"},   // five past midnight
        {{1, 2000, 0, 1, 23, 59}, 2, u"11:59:00 PM"},
    };
    for (const Case& c : cases) {
        // The text is built from the returned count, so the test doesn't depend on a terminator.
        WCHAR text[64];
        const int32_t count = DateFieldPeer_FormatText(&c.value, c.part, text);
        EXPECT_EQ(std::u16string(text, text + count), c.text);
    }
}

TEST_F(DatePicker, UpdateTextWritesTheFormattedLineIntoTheFieldsBuffer)
{
    g_field.value = {1, 2008, 1, 29, 13, 7};
    DateFieldPeer_UpdateText(kField, 1, 77);
    EXPECT_EQ(g_field.text, u"Fri,29 Feb 2008");
    DateFieldPeer_UpdateText(kField, 2, 77);
    EXPECT_EQ(g_field.text, u"01:07:00 PM");
}

TEST_F(DatePicker, ClockGeometryDotsHandsAndReadOut)
{
    // The minute hand reaches 86 pixels from the centre (147 - 61 at 3:00) and the hour hand 57
    // (177 - 120). The hour hand also moves with the minutes: at 6:30 it ends at x 108, already
    // left of the centre line at 120.
    struct Case {
        int32_t hour, minute;
        int32_t minuteX, minuteY, hourX, hourY;
    };
    // R = 115, centre (120, 147).
    const Case cases[] = {
        {3, 0, 120, 61, 177, 147},
        {10, 10, 194, 104, 70, 118},
        {6, 30, 120, 233, 108, 203},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hour << ":" << c.minute);
        Open(2, {1, 2000, 0, 1, c.hour, c.minute});
        const DateFieldPeerState* s = DateFieldPeer_GetState();
        EXPECT_EQ(s->radius, 115);
        EXPECT_EQ(s->clockTop, 32);
        EXPECT_EQ(s->clockLeft, 5);
        EXPECT_EQ(s->selected, 0);
        // The circle's top and left, the four hour dots and the centre.
        EXPECT_EQ(At(120, 32), kBlack);
        EXPECT_EQ(At(5, 147), kBlack);
        // The probes lie 112 pixels from the centre, three inside the circle of radius 115: 120 +
        // 112 = 232 and 147 - 112 = 35.
        for (auto [x, y] : {std::pair{120, 35}, std::pair{232, 147}, std::pair{120, 259}, std::pair{8, 147}})
            EXPECT_EQ(At(x, y), kBlack) << x << "," << y;
        EXPECT_EQ(At(120, 40), kWhite) << "the dots are small";
        // The hands end where the dial says.
        EXPECT_EQ(At(c.minuteX, c.minuteY), kBlack);
        EXPECT_EQ(At(c.hourX, c.hourY), kBlack);
        // The read-out "HH:MM" (45 wide) at (97, 267), the hour underlaid.
        EXPECT_EQ(At(106, 270), kGrey) << "between the hour's digits";
        EXPECT_EQ(At(97, 284), kGrey) << "below the hour's ink";
        // The minutes start after two digits and the 5 pixel colon, at 97 + 20 + 5 = 122. Column
        // 131 is the gap after their first digit's 9 columns of ink, so it shows the background.
        EXPECT_EQ(At(131, 284), kWhite) << "the minute is not selected";
        EXPECT_EQ(At(97, 270), kBlack);
        DateFieldPeer_ClosePicker(kField);
    }
    // Each opening may add labels, so only the last two are compared.
    ASSERT_GE(g_labels.size(), 2u);
    EXPECT_EQ(std::vector<std::u16string>(g_labels.end() - 2, g_labels.end()),
              (std::vector<std::u16string>{u"401 Back", u"402 Save"}));
}

TEST_F(DatePicker, CalendarOfOctober1582SkipsTheDroppedDays)
{
    Open(1, {1, 1582, 9, 15, 10, 0});
    const DateFieldPeerState* s = DateFieldPeer_GetState();
    // Seven cells of 20 and eight lines of 1 make the width of 148. The calendar is centred on the
    // 240 x 320 screen: (240 - 148) / 2 = 46 from the left and (320 - 169) / 2, rounded down to
    // 75, from the top.
    EXPECT_EQ(s->cellWidth, 20);
    EXPECT_EQ(s->calendarWidth, 148);
    EXPECT_EQ(s->calendarHeight, 169);
    EXPECT_EQ(s->calendarTop, 75);
    EXPECT_EQ(s->gridLeft, 46);
    // 0 is the year, 1 the month and 2 the day; the picker opens on the day.
    EXPECT_EQ(s->selected, 2);
    // Each cell read as '.' (empty), '1' (one digit) or '2' (two digits):
    // cells are 21 apart from x 47, rows 21 apart from y 118.
    std::vector<std::string> rows;
    for (int row = 0; row < 5; ++row) {
        std::string cells;
        for (int column = 0; column < 7; ++column) {
            const int x = 47 + 21 * column, y = 118 + 21 * row + 4;
            // Two digits fill the cell, and a single one is centred from x + 5. So only two digits
            // have ink at x + 2, while x + 7 has ink in both cases; this is why the two-digit test
            // comes first.
            const bool left = At(x + 2, y) == kBlack, middle = At(x + 7, y) == kBlack,
                       right = At(x + 12, y) == kBlack;
            cells += left && right ? '2' : middle ? '1' : '.';
        }
        rows.push_back(cells);
    }
    // 1 to 4 from Monday, 15 on the Friday, 31 alone in the last row.
    EXPECT_EQ(rows, (std::vector<std::string>{".111122", "2222222", "2222222", "2......", "......."}));
    // The selected 15 is underlaid, 16 is not.
    EXPECT_EQ(At(152, 118 + 18), kGrey);
    // Friday is column 5, so the 15th is the cell at 47 + 5 x 21 = 152 and the 16th the one at
    // 173. Row 18 of a cell is below the ink, where only an underlay can show.
    EXPECT_EQ(At(173, 118 + 18), kWhite);
    // Year and month centred over the grid.
    EXPECT_EQ(At(102, 76 + 4), kBlack);
    // The four digits are 40 wide, so the year starts at 46 + (148 - 40) / 2 = 100 and column 99
    // is just outside it.
    EXPECT_EQ(At(99, 76 + 4), kWhite);
    EXPECT_EQ(At(87, 97 + 4), kBlack);
    EXPECT_EQ(At(84, 97 + 4), kWhite);
}

TEST_F(DatePicker, CalendarKeys)
{
    struct Case {
        std::vector<int32_t> start;  // year, month, day
        std::vector<int32_t> keys;
        std::vector<int32_t> end;
        int32_t selected;
    };
    const Case cases[] = {
        {{2001, 0, 31}, {20, 20, 18}, {2001, 1, 28}, 1},  // 31 January + a month
        {{2004, 0, 31}, {20, 20, 18}, {2004, 1, 29}, 1},
        {{9999, 11, 31}, {20, 18}, {9999, 11, 31}, 0},     // the last year stays
        {{1, 0, 1}, {20, 16}, {1, 0, 1}, 0},               // the first year stays
        {{2000, 11, 31}, {20, 20, 18}, {2001, 0, 31}, 1},  // the month carries into the year
        {{2000, 0, 5}, {20, 20, 16}, {1999, 11, 5}, 1},
        {{1582, 9, 4}, {18}, {1582, 9, 15}, 2},  // the day after 4 October is 15
        {{1582, 9, 15}, {16}, {1582, 9, 4}, 2},
        {{1582, 9, 20}, {17}, {1582, 9, 3}, 2},           // a week before 20 October
        {{1582, 9, 4}, {19}, {1582, 9, 21}, 2},           // a week after 4 October
        {{1582, 9, 15}, {17}, {1582, 9, 1}, 1},           // before the month: the month line
        {{2000, 0, 28}, {19}, {2000, 0, 28}, 2},          // no week beyond the month
        {{1583, 9, 10}, {20, 16}, {1582, 9, 15}, 0},      // a year step into the dropped days
        {{1582, 8, 10}, {20, 20, 18}, {1582, 9, 15}, 1},  // a month step into them
        {{2000, 5, 10}, {20, 20, 20}, {2000, 5, 10}, 2},  // select cycles the fields
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start[0] << "-" << c.start[1] + 1 << "-" << c.start[2]);
        // The time of 9:30 takes no part in the steps and must come out unchanged.
        Open(1, {1, c.start[0], c.start[1], c.start[2], 9, 30});
        Keys(c.keys);
        EXPECT_EQ(Value(), (std::vector<int32_t>{c.end[0], c.end[1], c.end[2], 9, 30}));
        EXPECT_EQ(DateFieldPeer_GetState()->selected, c.selected);
        DateFieldPeer_ClosePicker(kField);
    }
}

TEST_F(DatePicker, ClockKeys)
{
    // 17 raises and 19 lowers the selected number, 18 goes to the minute and 16 back to the hour.
    // A minute step carries into the hour, so 23:59 goes up to 00:00, while an hour step wraps
    // without touching the minute. In the fourth case 16 brings the hour back, and 17 then makes 5
    // into 6.
    struct Case {
        int32_t hour, minute;
        std::vector<int32_t> keys;
        int32_t endHour, endMinute, selected;
    };
    const Case cases[] = {
        {0, 0, {18, 19}, 23, 59, 1},  // down on 00:00
        {23, 59, {20, 17}, 0, 0, 1},  // up on 23:59
        {0, 0, {19}, 23, 0, 0},       // the hour alone wraps
        {5, 5, {18, 18, 16, 17}, 6, 5, 0},
        {5, 5, {20, 20, 17}, 6, 5, 0},  // select toggles between the two
        {5, 5, {7}, 5, 5, 0},           // other keys change nothing
    };
    for (const Case& c : cases) {
        Open(2, {1, 2000, 0, 1, c.hour, c.minute});
        Keys(c.keys);
        EXPECT_EQ(Value(), (std::vector<int32_t>{2000, 0, 1, c.endHour, c.endMinute}));
        EXPECT_EQ(DateFieldPeer_GetState()->selected, c.selected);
        DateFieldPeer_ClosePicker(kField);
    }
    // Only key types 2 and 3 act.
    Open(2, {1, 2000, 0, 1, 5, 5});
    // The same key raises the hour when it comes with type 3.
    Keys({17}, 1);
    EXPECT_EQ(Value(), (std::vector<int32_t>{2000, 0, 1, 5, 5}));
}

TEST_F(DatePicker, SaveStoresTheValueAndTellsTheField)
{
    Open(2, {1, 2000, 0, 1, 12, 5});
    // 17 raises the hour from 12 to 13 and 22 saves.
    Keys({17, 22});
    EXPECT_FALSE(DateFieldPeer_IsOpen());
    EXPECT_EQ(g_field.pickerOpen, 0);
    EXPECT_EQ(g_field.key, nullptr);
    // Month, day, hour and minute, a byte each from the top; the year travels separately as the
    // argument before it.
    const int32_t packed = 0 << 24 | 1 << 16 | 13 << 8 | 5;
    // The order matters: the field gets its own handlers back first, and the value is stored
    // before the event and the last notification that announce it.
    EXPECT_EQ(g_field.calls,
              (Strings{"restore", "notify 65541 0 0", "notify 65543 0 0", "notify 65538 0 0", "store 2000 0 1 13 5",
                       "event 31 2000 " + std::to_string(packed), "notify 65546 2000 " + std::to_string(packed)}));
}

TEST_F(DatePicker, BackEndsWithoutAValue)
{
    Open(1, {1, 2000, 0, 1, 12, 5});
    // 18 moves to 2 January before 21 leaves. The log has the same four closing calls as a save
    // but no store, so the change is dropped.
    Keys({18, 21});
    EXPECT_FALSE(DateFieldPeer_IsOpen());
    EXPECT_EQ(g_field.calls, (Strings{"restore", "notify 65541 0 0", "notify 65543 0 0", "notify 65538 0 0"}));
}

TEST_F(DatePicker, PaintRunsTheFieldsPaintFirstThenDrawsThePickerAgain)
{
    Open(1, {1, 2000, 0, 1, 12, 5});
    ASSERT_NE(g_field.paint, nullptr);
    // Covers the whole screen with a colour the picker isn't expected to draw, so a white corner
    // afterwards must come from a repaint.
    RasterFillRect(nullptr, nullptr, 0x1234, 0, 0, 240, 320);
    const DateFieldPeerEvent paint = {kField, 14, 99, 0, 0, 0};
    g_field.paint(&paint);
    EXPECT_EQ(g_field.calls, Strings{"event 14 99 0"});
    EXPECT_EQ(At(0, 0), kWhite);
    // An event with a code other than 14, here 33, must not redraw the picker: the corner keeps
    // the fill colour.
    const DateFieldPeerEvent other = {kField, 33, 2, 1, 0, 0};
    RasterFillRect(nullptr, nullptr, 0x1234, 0, 0, 240, 320);
    g_field.paint(&other);
    EXPECT_EQ(At(0, 0), 0x1234);
}

TEST_F(DatePicker, WithoutAValueTheTimeStartsOnTheFirstOfJanuary1970)
{
    // The leading 0 marks the field as empty, so the -1 values must not reach the picker. The hour
    // isn't fixed by the field, so only its range is checked.
    Open(2, {0, 0, -1, -1, -1, -1});
    const std::vector<int32_t> value = Value();
    EXPECT_EQ(std::vector<int32_t>(value.begin(), value.begin() + 3), (std::vector<int32_t>{1970, 0, 1}));
    EXPECT_GE(value[3], 0);
    EXPECT_LE(value[3], 23);
    DateFieldPeer_ClosePicker(kField);
    Open(1, {0, 0, -1, -1, -1, -1});
    EXPECT_GT(Value()[0], 1970);
}

}  // namespace
