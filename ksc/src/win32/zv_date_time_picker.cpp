/*
 * Runs the full-screen editor of a date field, a calendar for dates or a clock for times, and
 * formats the field's text. One picker exists at a time, in g_picker, whose non-zero part means
 * that it is open; the field itself is reached only through the g_ops table, which must be set
 * first. Opening loads the value, lays out and draws the screen, then installs a paint and a key
 * handler. Each handled key changes g_picker, brings it back into range and redraws, until Back
 * drops the edit or Save stores it.
 */
#include "zv_date_time_picker.h"

#include "km_service.h"
#include "zv_graphics.h"
#include "zv_system.h"
#include "zv_video.h"

#include <windows.h>

#include <cstdio>

namespace {

ZV_VMBSS(DateFieldPeerState, g_picker);
ZV_VMBSS(const DateFieldPeerFieldOps*, g_ops);

constexpr int32_t kTextCapacity = 64;
constexpr uint32_t kHighlight = 0x88888888u;
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kBlack = 0;
constexpr int32_t kYearMin = 1;
constexpr int32_t kYearMax = 9999;

// sin(6i degrees) x 65536, rounded; 90 degrees is 65536.
constexpr uint16_t kSine[15] = {0,     6850,  13626, 20252, 26656, 32768, 38521, 43852,
                                48703, 53020, 56756, 59870, 62328, 64104, 65177};

const char* const kLongMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
const char* const kShortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kWeekdays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

enum Key : int32_t { kLeft = 16, kUp = 17, kRight = 18, kDown = 19, kSelect = 20, kBack = 21, kSave = 22 };

// Widens ASCII into text (at most kTextCapacity characters); the count.
int32_t Widen(const char* ascii, WCHAR* text)
{
    int32_t count = 0;
    // No terminator is written, so callers must carry the count along with the text.
    while (ascii[count] && count < kTextCapacity) {
        text[count] = static_cast<WCHAR>(static_cast<unsigned char>(ascii[count]));
        ++count;
    }
    return count;
}

int32_t AsciiWidth(const char* ascii)
{
    WCHAR text[kTextCapacity];
    int32_t count = Widen(ascii, text);
    return ZvFontGetStringWidth(g_picker.font, text, count);
}

void DrawAscii(const char* ascii, int32_t x, int32_t y)
{
    WCHAR text[kTextCapacity];
    int32_t count = Widen(ascii, text);
    ZvGraphicsDrawString(g_picker.graphics, text, count, x, y);
}

int32_t FontHeight()
{
    return ZvFontGetHeight(g_picker.font);
}

void FillRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t rect[4] = {x, y, width, height};
    ZvGraphicsFillRect(g_picker.graphics, rect);
}

// Must come before the text it marks, since it fills the area behind it. It leaves the colour
// black for that text.
void Highlight(int32_t x, int32_t y, int32_t width)
{
    ZvGraphicsSetColor(g_picker.graphics, kHighlight);
    FillRect(x, y, width, FontHeight());
    ZvGraphicsSetColor(g_picker.graphics, kBlack);
}

// The whole screen white, then black for everything drawn on it.
void ClearScreen()
{
    const int32_t screen[4] = {0, 0, g_picker.screenWidth, g_picker.screenHeight};
    ZvGraphicsSetClip(g_picker.graphics, screen);
    ZvGraphicsSetColor(g_picker.graphics, kWhite);
    ZvGraphicsFillRect(g_picker.graphics, screen);
    ZvGraphicsSetColor(g_picker.graphics, kBlack);
}

void ShowSoftKeys()
{
    ZvSoftKeySetLabel(u"Back", 4, 1);
    ZvSoftKeySetLabel(u"Save", 4, 2);
    ZvSoftKeyShowLabels();
}

bool InOctober1582(int32_t year, int32_t month)
{
    // Months count from 0 in this code, so 9 is October.
    return year == 1582 && month == 9;
}

void FilledDot(int32_t x, int32_t y, int32_t size)
{
    const int32_t rect[4] = {x - size / 2, y - size / 2, size, size};
    ZvGraphicsFillArc(g_picker.graphics, rect, 0, 360);
}

// A hand from the centre to dial position p, at numerator / denominator of
// the radius.
void DrawHand(int32_t cx, int32_t cy, int32_t p, int32_t numerator, int32_t denominator)
{
    const int32_t a = p % 60;
    const int32_t s = DateFieldPeer_Sine(a);
    // The cosine is the sine a quarter turn on: 15 - a positions, plus 60 to keep the index from
    // going negative. Position 0 gives 75 % 60 = 15, the full 65536, so the hand points straight
    // up.
    const int32_t c = DateFieldPeer_Sine((75 - a) % 60);
    // Sines are scaled by 65536, and the shift takes that out again. The cosine is negated because
    // y grows downwards on the screen.
    const int32_t dx = (s * g_picker.radius) >> 16;
    const int32_t dy = (-(c * g_picker.radius)) >> 16;
    ZvGraphicsDrawLine(g_picker.graphics, cx, cy, cx + numerator * dx / denominator,
                       cy + numerator * dy / denominator);
}

void DrawClock()
{
    ZvScreenBeginUpdate();
    ClearScreen();
    const int32_t r = g_picker.radius;
    const int32_t circle[4] = {g_picker.clockLeft, g_picker.clockTop, 2 * r, 2 * r};
    ZvGraphicsDrawArc(g_picker.graphics, circle, 0, 360);
    const int32_t cx = g_picker.clockLeft + r;
    const int32_t cy = g_picker.clockTop + r;
    FilledDot(cx, cy - (r - 3), 4);
    FilledDot(cx + (r - 3), cy, 4);
    FilledDot(cx, cy + (r - 3), 4);
    FilledDot(cx - (r - 3), cy, 4);
    FilledDot(cx, cy, 6);
    DrawHand(cx, cy, g_picker.minute, 3, 4);
    // The hour hand moves five dial positions an hour and creeps on with the minutes: 15:30 gives
    // 75 + 2 = 77, which DrawHand wraps to position 17.
    DrawHand(cx, cy, g_picker.hour * 5 + g_picker.minute * 5 / 60, 1, 2);

    char readOut[6] = "00:00";
    readOut[0] = static_cast<char>('0' + g_picker.hour / 10 % 10);
    readOut[1] = static_cast<char>('0' + g_picker.hour % 10);
    readOut[3] = static_cast<char>('0' + g_picker.minute / 10 % 10);
    readOut[4] = static_cast<char>('0' + g_picker.minute % 10);
    // Exactly the five characters of the read-out; this holds because Widen adds no terminator.
    WCHAR text[5];
    Widen(readOut, text);
    const int32_t x = (g_picker.screenWidth - ZvFontGetStringWidth(g_picker.font, text, 5)) / 2;
    const int32_t y = g_picker.clockTop + 2 * r + 5;
    if (g_picker.selected == 0)
        Highlight(x, y, ZvFontGetStringWidth(g_picker.font, text, 2));
    else
        Highlight(x + ZvFontGetStringWidth(g_picker.font, text, 3), y,
                  ZvFontGetStringWidth(g_picker.font, text + 3, 2));
    ZvGraphicsDrawString(g_picker.graphics, text, 5, x, y);
    ShowSoftKeys();
    ZvScreenEndUpdate(1);
}

// Finds the largest dial that leaves a margin and room for the read-out below it. On a 240 by 320
// screen with a font height of 16, d is 230, the radius 115, the top 34 and the left 5. The hour
// starts out selected.
void LayoutClock()
{
    g_picker.selected = 0;
    const int32_t fontHeight = FontHeight();
    int32_t d = g_picker.screenWidth - 10;
    if (g_picker.screenHeight - fontHeight - 15 < d)
        d = g_picker.screenHeight - fontHeight - 15;
    g_picker.radius = d / 2;
    g_picker.clockTop = (g_picker.screenHeight - 2 * g_picker.radius - fontHeight - 5) / 2;
    g_picker.clockLeft = (g_picker.screenWidth - 2 * g_picker.radius) / 2;
}

int32_t AtLeastZero(int32_t value)
{
    return value < 0 ? 0 : value;
}

// Sizes the calendar from the widest texts the font can produce, so the layout stays put while the
// date changes. The day starts out selected.
void LayoutCalendar()
{
    g_picker.selected = 2;
    // Year, month and up to six weeks make eight lines, with a pixel above, between and below
    // them. A 31-day month that starts in the last column needs 6 + 31 = 37 cells, hence six rows.
    g_picker.calendarHeight = 8 * FontHeight() + 9;
    int32_t headerWidth = 0;
    int32_t cellWidth = 0;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const char four[5] = {digit, digit, digit, digit, 0};
        const char two[3] = {digit, digit, 0};
        const int32_t fourWidth = AsciiWidth(four) + 2;
        const int32_t twoWidth = AsciiWidth(two);
        headerWidth = fourWidth > headerWidth ? fourWidth : headerWidth;
        cellWidth = twoWidth > cellWidth ? twoWidth : cellWidth;
    }
    for (const char* month : kLongMonths) {
        const int32_t width = AsciiWidth(month) + 2;
        headerWidth = width > headerWidth ? width : headerWidth;
    }
    g_picker.cellWidth = cellWidth;
    // Seven cells with a one-pixel gap on both sides of each.
    const int32_t grid = 7 * cellWidth + 8;
    g_picker.calendarWidth = headerWidth > grid ? headerWidth : grid;
    g_picker.headerLeft = AtLeastZero((g_picker.screenWidth - g_picker.calendarWidth) / 2);
    g_picker.calendarTop = AtLeastZero((g_picker.screenHeight - g_picker.calendarHeight) / 2);
    g_picker.gridLeft = AtLeastZero((g_picker.screenWidth - grid) / 2);
}

// How far the calendar moves so that the selected field stays on a screen
// smaller than the calendar.
void CalendarOffsets(int32_t* dx, int32_t* dy)
{
    *dx = 0;
    *dy = 0;
    const int32_t width = g_picker.screenWidth;
    const int32_t height = g_picker.screenHeight;
    if (width >= g_picker.calendarWidth && height >= g_picker.calendarHeight)
        return;
    const int32_t fontHeight = FontHeight();
    // For the year and the month, this shifts the header by half the excess width, which centres
    // it: a 140-pixel calendar on a 100-pixel screen gives 120, so dx is -20.
    int32_t right = (g_picker.calendarWidth + width) / 2;
    int32_t bottom;
    if (g_picker.selected == 0) {
        bottom = fontHeight + 2;
    } else if (g_picker.selected == 1) {
        bottom = 2 * fontHeight + 3;
    } else {
        const int32_t weekday = DateFieldPeer_DayOfWeek(g_picker.year, g_picker.month, g_picker.day);
        // Estimates the day's row from the Sundays up to it: for the 8th on a Sunday, 8 / 7 = 1,
        // and one more because 0 < 8 % 7, for the 1st and the 8th.
        int32_t row = g_picker.day / 7;
        if (weekday < g_picker.day % 7)
            ++row;
        right = (g_picker.cellWidth + 1) * (weekday + 1) + 1;
        bottom = (fontHeight + 1) * (row + 4) + 1;
    }
    *dx = width - right > 0 ? 0 : width - right;
    *dy = height - bottom < 0 ? height - bottom : 0;
}

void DrawCalendar()
{
    ZvScreenBeginUpdate();
    int32_t dx, dy;
    CalendarOffsets(&dx, &dy);
    ClearScreen();
    const int32_t fontHeight = FontHeight();

    char year[16];
    // The remainder keeps the year to four digits, the width LayoutCalendar measured for it.
    std::snprintf(year, sizeof year, "%d", g_picker.year % 10000);
    const int32_t yearY = g_picker.calendarTop + dy + 1;
    const int32_t yearWidth = AsciiWidth(year);
    const int32_t yearX = g_picker.headerLeft + (g_picker.calendarWidth - yearWidth) / 2 + dx + 1;
    if (g_picker.selected == 0)
        Highlight(yearX, yearY, yearWidth);
    DrawAscii(year, yearX, yearY);

    const char* month = kLongMonths[g_picker.month];
    const int32_t monthY = yearY + fontHeight + 1;
    const int32_t monthWidth = AsciiWidth(month);
    const int32_t monthX = g_picker.headerLeft + (g_picker.calendarWidth - monthWidth) / 2 + dx + 1;
    if (g_picker.selected == 1)
        Highlight(monthX, monthY, monthWidth);
    DrawAscii(month, monthX, monthY);

    const int32_t last = DateFieldPeer_DaysInMonth(g_picker.year, g_picker.month);
    const bool gap = InOctober1582(g_picker.year, g_picker.month);
    int32_t column = DateFieldPeer_DayOfWeek(g_picker.year, g_picker.month, 1);
    int32_t y = monthY + fontHeight + 1;
    int32_t rows = 1;
    // In October 1582 the 4th is followed by the 15th. The column simply runs on, which is right
    // because Thursday the 4th was followed by Friday the 15th.
    for (int32_t day = 1; day <= last; day = gap && day == 4 ? 15 : day + 1) {
        if (column == 7) {
            if (++rows > 7)
                break;
            column = 0;
            y += fontHeight + 1;
        }
        char text[12];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(day));
        const int32_t width = AsciiWidth(text);
        const int32_t x = g_picker.gridLeft + (g_picker.cellWidth - width) / 2 + (g_picker.cellWidth + 1) * column +
                          dx + 1;
        if (g_picker.selected == 2 && day == g_picker.day)
            Highlight(x, y, width);
        DrawAscii(text, x, y);
        ++column;
    }
    ShowSoftKeys();
    ZvScreenEndUpdate(1);
}

void Draw()
{
    if (g_picker.part == DATE_FIELD_PART_TIME)
        DrawClock();
    else
        DrawCalendar();
}

void NotifyEnded(uint32_t field)
{
    g_ops->notify(field, DATE_FIELD_NOTIFY_VALUE_CHANGED, 0, 0);
    g_ops->notify(field, DATE_FIELD_NOTIFY_DEACTIVATED, 0, 0);
    g_ops->notify(field, DATE_FIELD_NOTIFY_EDITING_ENDED, 0, 0);
}

// Closes the picker and hands the handlers back to the field. The field is passed by value because
// DateFieldPeer_OpenPicker passes g_picker.field, which is cleared here. The edited date and time
// stay in g_picker, and SaveAndClose relies on that.
void EndPicker(uint32_t field, bool notify)
{
    // The font belongs to the run's font table: nothing to release.
    if (g_picker.graphics)
        KmMemFreePointer(reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(g_picker.graphics))));
    // The state is cleared before the calls through g_ops, so DateFieldPeer_IsOpen already answers
    // 0 during them and a nested DateFieldPeer_ClosePicker does nothing.
    g_picker.graphics = 0;
    g_picker.part = 0;
    g_picker.field = 0;
    g_ops->setPickerOpen(field, 0);
    g_ops->restoreHandlers();
    if (notify)
        NotifyEnded(field);
}

// Packs all but the year into one int, month in the top byte. Month 11, day 24, 18:05 gives
// 0x0B181205. The shifts are done unsigned so that none runs into a sign bit.
int32_t Packed()
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(g_picker.month & 0xFF) << 24 | static_cast<uint32_t>(g_picker.day & 0xFF) << 16 |
        static_cast<uint32_t>(g_picker.hour & 0xFF) << 8 | static_cast<uint32_t>(g_picker.minute & 0xFF));
}

// The order is visible to the field: the end notifications come first, then the value is stored,
// then the value event and the choice notification carry the year and the packed rest.
void SaveAndClose(uint32_t field)
{
    EndPicker(field, true);
    g_ops->storeDateTime(field, g_picker.year, g_picker.month, g_picker.day, g_picker.hour, g_picker.minute);
    const int32_t packed = Packed();
    const DateFieldPeerEvent event = {field, DATE_FIELD_EVENT_VALUE, g_picker.year, packed, 0, 0};
    g_ops->defaultEventHandler(&event);
    g_ops->notify(field, DATE_FIELD_NOTIFY_CHOICE, g_picker.year, packed);
}

int32_t OnPaint(const DateFieldPeerEvent* event)
{
    // The default handling runs first so that the picker is painted after it. The part is tested
    // afterwards, so nothing is drawn if that handling closed the picker.
    int32_t result = g_ops->defaultEventHandler(event);
    if (event->code == 14 && g_picker.part != 0)
        Draw();
    return result;
}

// Back and Save; true when the key was one of them.
bool SoftKey(const DateFieldPeerKey* key)
{
    // Back sends the same end notifications as Save but never calls storeDateTime, so the edit is
    // dropped.
    if (key->keyCode == kBack) {
        EndPicker(key->field, true);
        return true;
    }
    if (key->keyCode == kSave) {
        SaveAndClose(key->field);
        return true;
    }
    return false;
}

int32_t OnClockKey(const DateFieldPeerKey* key)
{
    if (key->type != 2 && key->type != 3)
        return 0;
    // After Back or Save the graphics context is already released, so the handler must return
    // without drawing.
    if (SoftKey(key))
        return 0;
    // Up and Down work on whichever field is selected, 0 for the hour and 1 for the minute.
    int32_t& value = g_picker.selected == 0 ? g_picker.hour : g_picker.minute;
    switch (key->keyCode) {
    case kLeft:
        if (g_picker.selected > 0)
            --g_picker.selected;
        break;
    case kRight:
        if (g_picker.selected < 1)
            ++g_picker.selected;
        break;
    case kUp: ++value; break;
    case kDown: --value; break;
    case kSelect: g_picker.selected = (g_picker.selected + 1) % 2; break;
    default: break;
    }
    // A key moves the minute by at most one, so a single carry is enough. One minute up from 10:59
    // gives 11:00; one down from 00:00 gives minute -1 and hour -1, which wrap to 23:59.
    if (g_picker.minute < 0)
        --g_picker.hour;
    else if (g_picker.minute >= 60)
        ++g_picker.hour;
    g_picker.minute = (g_picker.minute + 60) % 60;
    g_picker.hour = (g_picker.hour + 24) % 24;
    g_picker.selected = (g_picker.selected + 2) % 2;
    DrawClock();
    return 0;
}

// A calendar step of the selected field; true for a day step inside
// October 1582, which skips the month carry.
bool CalendarStep(int32_t keyCode)
{
    DateFieldPeerState& p = g_picker;
    // Decided before the step, while the date is still the one shown. It holds only when the day
    // is selected, as a year or month step needs the normal carry.
    const bool gap = InOctober1582(p.year, p.month) && p.selected == 2;
    switch (keyCode) {
    case kLeft:
        if (p.selected == 0)
            --p.year;
        else if (p.selected == 1)
            --p.month;
        else if (--p.day == 14 && gap)
            p.day = 4;
        return gap;
    case kRight:
        if (p.selected == 0)
            ++p.year;
        else if (p.selected == 1)
            ++p.month;
        else if (++p.day == 5 && gap)
            p.day = 15;
        return gap;
    case kUp:
        if (p.selected == 1) {
            p.selected = 0;
        } else if (p.selected == 2) {
            // One week up. Inside October 1582 the ten missing days are taken off too: the 20th
            // becomes 13, then 3.
            p.day -= 7;
            if (gap && p.day < 15)
                p.day -= 10;
            // Moving up from the first week selects the month. The day is left at zero or below
            // here, and OnCalendarKey brings it back to 1.
            if (p.day <= 0)
                p.selected = 1;
        }
        return gap;
    case kDown:
        if (p.selected < 2) {
            ++p.selected;
            return false;
        }
        {
            // The reverse of the step up: in October 1582 the 3rd counts as 13, and a week later
            // is the 20th. In the last week the day stays where it is.
            int32_t day = p.day;
            if (gap && day < 5)
                day += 10;
            if (day + 7 <= DateFieldPeer_DaysInMonth(p.year, p.month))
                p.day = day + 7;
        }
        return gap;
    case kSelect: p.selected = (p.selected + 1) % 3; return false;
    default: return false;
    }
}

int32_t OnCalendarKey(const DateFieldPeerKey* key)
{
    if (key->type != 2 && key->type != 3)
        return 0;
    if (SoftKey(key))
        return 0;
    DateFieldPeerState& p = g_picker;
    // Months are still unwrapped here: one step right from December gives month 12, which raises
    // the year and then wraps to 0. Day steps never carry into another month.
    if (!CalendarStep(key->keyCode)) {
        if (p.month < 0)
            --p.year;
        else if (p.month > 11)
            ++p.year;
    }
    p.month = (p.month + 12) % 12;
    p.year = p.year < kYearMin ? kYearMin : p.year > kYearMax ? kYearMax : p.year;
    // Needs the wrapped month and the limited year from the lines above. The day is then cut to
    // the new month, so the 31st of January moves to the 28th or 29th of February.
    const int32_t last = DateFieldPeer_DaysInMonth(p.year, p.month);
    p.day = p.day < 1 ? 1 : p.day > last ? last : p.day;
    // A year or month step can land in the days the calendar change
    // dropped; the field would refuse such a date on "Save".
    if (InOctober1582(p.year, p.month) && p.day >= 5 && p.day <= 14)
        p.day = 15;
    p.selected = p.selected < 0 ? 0 : p.selected > 2 ? 2 : p.selected;
    DrawCalendar();
    return 0;
}

// The field's value, or a start value from the clock.
void InitialValue(uint32_t field, int32_t part)
{
    DateFieldPeerValue value{};
    g_ops->getValue(field, &value);
    if (value.hasValue) {
        g_picker.year = value.year;
        g_picker.month = value.month;
        g_picker.day = value.day;
        g_picker.hour = value.hour;
        g_picker.minute = value.minute;
        return;
    }
    SYSTEMTIME now{};
    GetLocalTime(&now);
    g_picker.hour = now.wHour;
    g_picker.minute = now.wMinute;
    // A time picker without a value starts at the current time on 1 January 1970, and Save stores
    // that date along with the time.
    if (part == DATE_FIELD_PART_TIME) {
        g_picker.year = 1970;
        g_picker.month = 0;
        g_picker.day = 1;
    } else {
        g_picker.year = now.wYear;
        // SYSTEMTIME counts months from 1, this code from 0.
        g_picker.month = now.wMonth - 1;
        g_picker.day = now.wDay;
    }
}

void ShowPicker(uint32_t field, int32_t part)
{
    ZvVideoProperty video{};
    ZvGetVideoProperty(&video);
    const int32_t surface = video.screenSurface;
    g_picker.screenWidth = ZvSurfaceGetWidth(surface);
    g_picker.screenHeight = ZvSurfaceGetHeight(surface);
    const int graphics = ZvGraphicsCreate(surface);
    // Without a graphics context the field is told that the picker is closed and editing has
    // ended. The part is still 0 and no handlers have been installed, so there is nothing to undo.
    if (graphics == -1) {
        g_ops->setPickerOpen(field, 0);
        NotifyEnded(field);
        return;
    }
    g_picker.graphics = graphics;
    g_picker.font = ZvFontGetFont(12, 32);
    ZvGraphicsSetFont(graphics, g_picker.font);
    g_picker.field = field;
    g_picker.part = part;
    // The value must be loaded before the first drawing, and the font set before the layout, which
    // measures with it. The handlers go in only after the first frame is complete.
    InitialValue(field, part);
    if (part == DATE_FIELD_PART_TIME) {
        LayoutClock();
        DrawClock();
        g_ops->installHandlers(OnPaint, OnClockKey);
    } else {
        LayoutCalendar();
        DrawCalendar();
        g_ops->installHandlers(OnPaint, OnCalendarKey);
    }
    ShowSoftKeys();
}

}  // namespace

void DateFieldPeer_SetFieldOps(const DateFieldPeerFieldOps* ops)
{
    // Keeps the pointer, not a copy, so the table must stay valid as long as pickers are opened or
    // texts updated.
    g_ops = ops;
}

void DateFieldPeer_OpenPicker(uint32_t field)
{
    // A picker still open for another field ends first: one picker at a time.
    if (g_picker.part != 0)
        EndPicker(g_picker.field, false);
    // Any active part other than the time opens the calendar.
    const int32_t part = g_ops->getActivePart(field) == DATE_FIELD_PART_TIME ? DATE_FIELD_PART_TIME
                                                                             : DATE_FIELD_PART_DATE;
    ShowPicker(field, part);
}

void DateFieldPeer_ClosePicker(uint32_t field)
{
    // A close for a field that does not own the picker is ignored. No notifications are sent,
    // unlike with Back and Save.
    if (g_picker.part != 0 && g_picker.field == field)
        EndPicker(field, false);
}

void DateFieldPeer_UpdateText(uint32_t field, int32_t part, uint32_t buffer)
{
    DateFieldPeerValue value{};
    g_ops->getValue(field, &value);
    WCHAR text[kTextCapacity];
    const int32_t count = DateFieldPeer_FormatText(&value, part, text);
    g_ops->setText(buffer, text, count);
}

int32_t DateFieldPeer_IsOpen()
{
    return g_picker.part != 0 ? 1 : 0;
}

// Returns 0 for Sunday to 6 for Saturday, by the Gregorian rule from 15 October 1582 and the
// Julian rule before it. 1 January 2000 is taken as month 13 of 1999: 1 + 35 + 1999 + 499 - 19 + 4
// = 2519, and 2519 % 7 = 6, a Saturday.
int32_t DateFieldPeer_DayOfWeek(int32_t year, int32_t month, int32_t day)
{
    int32_t m = month + 1;
    int32_t y = year;
    const bool gregorian = year > 1582 || (year == 1582 && m >= 10 && !(m == 10 && day <= 4));
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) {
        m += 12;
        y -= 1;
    }
    int32_t weekday = gregorian ? (day + (13 * m + 8) / 5 + y + y / 4 - y / 100 + y / 400) % 7
                                : (day + (13 * m + 8) / 5 + y + y / 4 + 5) % 7;
    // Years before 1 give negative remainders; the weekday names are indexed
    // with the result.
    if (weekday < 0)
        weekday += 7;
    return weekday;
}

int32_t DateFieldPeer_DaysInMonth(int32_t year, int32_t month)
{
    const int32_t m = month + 1;
    // Odd months have 31 days up to July and even ones from August on, which m / 8 shifts: 7 gives
    // 7 % 2 = 1, 8 gives (8 - 1) % 2 = 1, 9 gives 0. October 1582 yields 31, its last day number
    // rather than its count of days.
    if (m != 2)
        return 30 + (m - m / 8) % 2;
    const bool gregorian = year > 1582 || (year == 1582 && m >= 10);
    if (gregorian) {
        if (year % 400 == 0)
            return 29;
        if (year % 100 == 0)
            return 28;
    }
    // Before the calendar change every fourth year is a leap year, so 1500 has a 29 February while
    // 1900 does not.
    return year % 4 == 0 ? 29 : 28;
}

// Expects a position from 0 to 59 and folds it onto the quarter turn kept in kSine. Position 20
// lies 10 from the zero at 30 and gives 56756; position 40 gives the same with a minus sign. The
// peak is handled apart because 65536 does not fit the table's 16-bit entries.
int32_t DateFieldPeer_Sine(int32_t a)
{
    const int32_t q = a / 15;
    const int32_t distance = q % 2 == 0 ? a - 15 * q : 15 * (q + 1) - a;
    const int32_t value = distance == 15 ? 65536 : kSine[distance];
    return a > 30 ? -value : value;
}

// The text needs room for kTextCapacity characters and is not terminated; the count is returned. A
// time of 13:05 reads "01:05:00 PM", and the date 1 January 2000 reads "Sat,01 Jan 2000".
int32_t DateFieldPeer_FormatText(const DateFieldPeerValue* value, int32_t part, WCHAR* text)
{
    char ascii[kTextCapacity + 1];
    if (part == DATE_FIELD_PART_TIME) {
        if (!value->hasValue)
            return Widen("<TIME>", text);
        std::snprintf(ascii, sizeof ascii, "%02d:%02d:00 %s", static_cast<int>(value->hour % 12),
                      static_cast<int>(value->minute), value->hour < 12 ? "AM" : "PM");
        return Widen(ascii, text);
    }
    if (!value->hasValue)
        return Widen("<DATE>", text);
    const int32_t weekday = DateFieldPeer_DayOfWeek(value->year, value->month, value->day);
    // A month outside 0 to 11 shows as "Jan", so the name table is never read out of bounds.
    const int32_t month = value->month >= 0 && value->month < 12 ? value->month : 0;
    std::snprintf(ascii, sizeof ascii, "%s,%02d %s %4d", kWeekdays[weekday], static_cast<int>(value->day),
                  kShortMonths[month], static_cast<int>(value->year));
    return Widen(ascii, text);
}

const DateFieldPeerState* DateFieldPeer_GetState()
{
    // The live state, not a copy: its contents change with later keys and with opening or closing
    // a picker.
    return &g_picker;
}
