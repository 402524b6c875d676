/*
 * Implements a date and time field as a tagged record behind a handle, with one class record
 * shared by all fields. A change such as setDateTime is checked, stored and then sent as an event;
 * Dispatch routes it through the class's handler table, and the default handler brings texts,
 * sizes and screen up to date. The picker opens in two steps: requestPicker sets the open flag and
 * posts a call that does the opening. The porting layer's picker reaches the field through
 * kFieldOps. TevDateField_moduleInit has to run before the first field is created.
 */
#include "tev_date_field.h"

#include "tev_gfx.h"
#include "tev_string.h"
#include "tev_toolkit.h"

#include "mx_sections.h"
#include "zv_date_time_picker.h"

#include <cstring>
#include <initializer_list>

namespace {

// Offsets into the field's record; its own section starts with the tag, behind the component's
// section. The three string handles at the end belong to the field, which frees them in destroy.
constexpr int32_t kTag = 140;
constexpr int32_t kHasValue = 144;
constexpr int32_t kYear = 148;
constexpr int32_t kMonth = 152;  // signed bytes: month, day, hour, minute
constexpr int32_t kDay = 153;
constexpr int32_t kHour = 154;
constexpr int32_t kMinute = 155;
constexpr int32_t kInputMode = 156;
constexpr int32_t kPickerOpen = 160;
constexpr int32_t kActivePart = 164;
constexpr int32_t kDateText = 168;
constexpr int32_t kTimeText = 172;
constexpr int32_t kTitle = 176;

// Style words of the class record.
enum Style : int32_t {
    // Apart from kFocusBoxStroke, which is a single word, each index names a pair: a mode word
    // and, right after it, a colour.
    kOutlineNormal = 0,
    kOutlineFocused = 2,
    kFocusBoxStroke = 4,
    kFocusBoxColor = 5,
    kActiveText = 7,
    kActiveFill = 9,
};

// Shared by all fields, so replacing a handler here changes every date field at once. The
// dispatchers and the painting read it, so it must be set before a field gets its first event.
MX_VMBSS(TevDateFieldClass*, g_class);
// The picker's handlers while it holds the class's paint slot and keys.
MX_VMBSS(DateFieldPeerEventHandler, g_pickerPaint);
MX_VMBSS(DateFieldPeerKeyHandler, g_pickerKey);

// Every caller owes a TevMem_unlockHandle for the pointer it gets.
uint8_t* Lock(TevHandle field)
{
    return TevRecord_lockTagged(field, kTag, TEV_TAG_DFIE);
}

int32_t Field(TevHandle field, int32_t offset)
{
    return static_cast<int32_t>(TevRecord_getWord(field, kTag, TEV_TAG_DFIE, offset));
}

void SetField(TevHandle field, int32_t offset, int32_t value)
{
    TevRecord_setWord(field, kTag, TEV_TAG_DFIE, offset, static_cast<uint32_t>(value));
}

// Sign-extends the low byte: 0xFF becomes -1, the mark for a part that was not set yet, while 11
// stays 11.
int32_t SignedByte(int32_t value)
{
    return static_cast<int8_t>(static_cast<uint8_t>(value & 0xFF));
}

int32_t ByteField(TevHandle field, int32_t offset)
{
    return SignedByte(static_cast<int32_t>(TevRecord_getU8(field, kTag, TEV_TAG_DFIE, offset)));
}

// Packs four parts into one event word, month in the top byte. Month 11, day 25, 9:30 gives
// 0x0B19091E. The masks keep a negative part from spilling into its neighbours.
int32_t Packed(int32_t month, int32_t day, int32_t hour, int32_t minute)
{
    return static_cast<int32_t>(static_cast<uint32_t>(month & 0xFF) << 24 |
                                static_cast<uint32_t>(day & 0xFF) << 16 | static_cast<uint32_t>(hour & 0xFF) << 8 |
                                static_cast<uint32_t>(minute & 0xFF));
}

// A colour whose top byte is 0 means "paint nothing". Callers test this first and then mask the
// byte off before TevGfx_setColor.
bool Drawn(uint32_t color)
{
    return (color >> 24) != 0;
}

// Colour pair at word of the class record against the component's colours.
uint32_t StyleColor(int32_t word, uint32_t foreground, uint32_t background)
{
    // Mode 2 takes the caller's foreground and mode 3 its background; with any other mode the
    // colour stored in the next word counts.
    const uint32_t mode = g_class->styles[word];
    return mode == 2 ? foreground : mode == 3 ? background : g_class->styles[word + 1];
}

bool DateShown(int32_t mode)
{
    return mode == TEV_DATE_FIELD_DATE || mode == TEV_DATE_FIELD_DATE_TIME;
}

bool TimeShown(int32_t mode)
{
    return mode == TEV_DATE_FIELD_TIME || mode == TEV_DATE_FIELD_DATE_TIME;
}

void Sizes(TevHandle field, int32_t* minWidth, int32_t* minHeight, int32_t* prefWidth, int32_t* prefHeight)
{
    // The minimum is one 'W' wide and one font height per shown line, plus the insets. With insets
    // of 2 and a font 12 high, date and time together need 2 + 2 + 12 + 12 = 28.
    const int32_t font = TevComponent_getFont(field);
    const int32_t mode = Field(field, kInputMode);
    const int32_t horizontal = TevComponent_getInsetLeft(field) + TevComponent_getInsetRight(field);
    const int32_t vertical = TevComponent_getInsetTop(field) + TevComponent_getInsetBottom(field);
    const int32_t fontHeight = TevGfx_getFontHeight(font);
    const uint16_t w = u'W';
    *minWidth = TevGfx_charsWidth(font, &w, 1) + horizontal;
    *minHeight = vertical;
    int32_t textWidth = 0;
    int32_t textHeight = 0;
    // A hidden part adds nothing, so the width is that of the widest shown text and the height is
    // the sum of the shown lines.
    for (int32_t offset : {kDateText, kTimeText}) {
        if (offset == kDateText ? !DateShown(mode) : !TimeShown(mode))
            continue;
        int32_t width, height;
        TevGfx_measureSingleLine(font, static_cast<TevHandle>(Field(field, offset)), &width, &height);
        textWidth = width > textWidth ? width : textWidth;
        textHeight += height;
        *minHeight += fontHeight;
    }
    *prefWidth = textWidth + horizontal;
    // The preferred width is never below the screen's: a text of 90 with insets of 4 asks for 94,
    // which becomes 176 on a screen 176 wide.
    if (*prefWidth < TevScreen_getWidth())
        *prefWidth = TevScreen_getWidth();
    *prefHeight = textHeight + vertical;
}

// Measures the current texts, so a new value must be formatted before this runs. Creation uses the
// quiet setters first and calls this only after its created event.
void SetSizesWithEvents(TevHandle field)
{
    int32_t minWidth, minHeight, prefWidth, prefHeight;
    Sizes(field, &minWidth, &minHeight, &prefWidth, &prefHeight);
    TevComponent_setMinimumSize(field, minWidth, minHeight);
    TevComponent_setPreferredSize(field, prefWidth, prefHeight);
}

// Lets the porting layer write both texts into the field's buffers, also the one the input mode
// hides, so a later change of mode has its text ready.
void FormatTexts(TevHandle field)
{
    DateFieldPeer_UpdateText(field, DATE_FIELD_PART_DATE, static_cast<TevHandle>(Field(field, kDateText)));
    DateFieldPeer_UpdateText(field, DATE_FIELD_PART_TIME, static_cast<TevHandle>(Field(field, kTimeText)));
}

void ValidateAndStore(TevHandle field, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute)
{
    // The days the change from the Julian to the Gregorian calendar dropped.
    if (year == 1582 && month == 9 && day >= 5 && day <= 14)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    // Months count from 0, so 9 in the check above is October. The month is tested before
    // daysInMonth is asked, which therefore only sees 0 to 11. Nothing is stored until all checks
    // have passed; they rely on TevError_raise not coming back.
    if (month < 0 || month > 11 || day < 1 || day > TevDateField_daysInMonth(year, month))
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    uint8_t* record = Lock(field);
    TevSetWordAt(record, kHasValue, 1);
    TevSetWordAt(record, kYear, static_cast<uint32_t>(year));
    record[kMonth] = static_cast<uint8_t>(month);
    record[kDay] = static_cast<uint8_t>(day);
    record[kHour] = static_cast<uint8_t>(hour);
    record[kMinute] = static_cast<uint8_t>(minute);
    TevMem_unlockHandle(field);
}

// Codes outside the class table go straight to the default handler; the others go to whatever
// handler holds the slot, which may be the picker's.
int32_t Dispatch(const TevEventRecord* event)
{
    if (event->code < 0 || event->code >= TEV_DATE_FIELD_EVENTS)
        return TevDateField_defaultEventHandler(event);
    return g_class->handlers[event->code](event);
}

int32_t DispatchKey(const TevKeyRecord* key)
{
    return g_class->keyHandler(key);
}

int32_t DispatchPointer(const TevPointerRecord* pointer)
{
    return g_class->pointerHandler(pointer);
}

void OpenPickerLater(const int32_t* record)
{
    // Runs some time after it was posted. The flag is read again because the field may have lost
    // its active state in between, which clears it and so cancels the opening.
    TevHandle field = static_cast<TevHandle>(record[1]);
    if (Field(field, kPickerOpen) == 1)
        DateFieldPeer_OpenPicker(field);
}

void OnStateChanged(const TevEventRecord* event)
{
    TevHandle field = event->component;
    const int32_t newState = event->p1;
    const int32_t oldState = event->p2;
    // Gaining the focus from a lower state is left wholly to the component's default handling.
    if (oldState < TEV_STATE_FOCUSED && newState == TEV_STATE_FOCUSED) {
        TevComponent_defaultHandler(event);
        return;
    }
    // Leaving the active state ends an open picker. It is closed before the notifications go out,
    // and the field's flag is cleared after them, so until then requestPicker ignores new
    // requests.
    if (oldState >= TEV_STATE_ACTIVE && newState < TEV_STATE_ACTIVE && Field(field, kPickerOpen) == 1) {
        DateFieldPeer_ClosePicker(field);
        TevEvent_notify(field, TEV_NOTIFY_VALUE_CHANGED);
        TevEvent_notify(field, TEV_NOTIFY_DEACTIVATED);
        TevEvent_notify(field, TEV_NOTIFY_EDITING_ENDED);
        SetField(field, kPickerOpen, 0);
        return;
    }
    TevComponent_requestRepaint(field);
}

// 1 for the date line, 2 for the rest of the content, 0 outside it.
int32_t HitLine(TevHandle field, int32_t x, int32_t y)
{
    uint8_t* record = Lock(field);
    TevRect content;
    TevComponent_getContentRect(record, &content);
    // The pointer position is relative to the component while the content rectangle includes its
    // origin, so the origin is added first. In a field at y 40 with its content starting at 42 and
    // a font 12 high, y 5 becomes 45 and hits the date line; y 20 becomes 60 and gives 2.
    x += TevIntAt(record, TEV_COMP_X);
    y += TevIntAt(record, TEV_COMP_Y);
    const int32_t font = TevIntAt(record, TEV_COMP_FONT);
    const int32_t mode = TevIntAt(record, kInputMode);
    TevMem_unlockHandle(field);
    if (!TevRect_containsPoint(&content, x, y))
        return 0;
    const TevRect first = {content.x, content.y, content.width, TevGfx_getFontHeight(font)};
    // In time mode the first line shows the time, so DateShown keeps a hit there from counting as
    // the date.
    return TevRect_containsPoint(&first, x, y) && DateShown(mode) ? 1 : 2;
}

void PaintText(TevHandle field, int32_t graphics, int32_t dx, int32_t dy, uint32_t color)
{
    // Everything needed is copied out while the record is locked, and the lock is released before
    // any drawing starts. dx and dy shift the content without touching the record.
    uint8_t* record = Lock(field);
    TevRect content;
    TevComponent_getContentRect(record, &content);
    const int32_t state = TevIntAt(record, TEV_COMP_STATE);
    const uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    const uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    const int32_t font = TevIntAt(record, TEV_COMP_FONT);
    const int32_t mode = TevIntAt(record, kInputMode);
    const int32_t active = TevIntAt(record, kActivePart);
    const TevHandle texts[2] = {TevWordAt(record, kDateText), TevWordAt(record, kTimeText)};
    TevMem_unlockHandle(field);
    // An invisible text colour ends the whole method, so neither the active line's fill nor the
    // focus box is drawn then.
    if (content.width <= 0 || content.height <= 0 || !Drawn(color))
        return;
    const bool focused = state == TEV_STATE_FOCUSED || state == TEV_STATE_ACTIVE;
    uint32_t activeText = 0, activeFill = 0;
    if (focused) {
        // The active text takes the colour passed in as its foreground, whereas the fill takes the
        // component's own foreground.
        activeText = StyleColor(kActiveText, color, background);
        activeFill = StyleColor(kActiveFill, foreground, background);
    }
    content.x += dx;
    content.y += dy;
    TevRect savedClip;
    // The clip is narrowed to the content so that long texts do not run over the border; the saved
    // one is put back at the end.
    TevGfx_getClip(graphics, &savedClip);
    TevGfx_clipRect(graphics, &content);
    const int32_t fontHeight = TevGfx_getFontHeight(font);
    const bool rightToLeft = TevDefaults_getLanguageDirection() == 1;
    int32_t y = content.y;
    // Stays at the top line when the active part is not among the shown ones.
    int32_t activeY = content.y;
    for (int32_t part = DATE_FIELD_PART_DATE; part <= DATE_FIELD_PART_TIME; ++part) {
        // y moves on only for shown parts, so in time mode the time is drawn on the first line.
        if (part == DATE_FIELD_PART_DATE ? !DateShown(mode) : !TimeShown(mode))
            continue;
        uint32_t lineColor = color;
        if (part == active)
            activeY = y;
        if (focused && part == active) {
            // The fill comes before the text, which would otherwise be covered. The text then
            // changes to the active colour.
            if (Drawn(activeFill)) {
                TevGfx_setColor(graphics, activeFill & 0x00FFFFFFu);
                const TevRect line = {content.x, y, content.width, fontHeight};
                TevGfx_fillRect(graphics, &line);
            }
            lineColor = activeText;
        }
        if (Drawn(lineColor)) {
            // The parts are numbered from 1, the array from 0.
            TevHandle text = texts[part - 1];
            TevGfx_setColor(graphics, lineColor & 0x00FFFFFFu);
            TevGfx_setFont(graphics, font);
            // Right-to-left text ends at the right edge: content at 2, 100 wide, with a text of 60
            // starts at 42.
            const int32_t x = rightToLeft ? content.x + content.width - TevGfx_stringWidth(font, text) : content.x;
            TevGfx_drawString(graphics, text, x, y);
        }
        y += fontHeight;
    }
    const uint32_t stroke = g_class->styles[kFocusBoxStroke];
    // Stroke 3 means no focus box; 2 selects stroke style 0 and other values style 1.
    if (focused && stroke != 3) {
        const uint32_t boxMode = g_class->styles[kFocusBoxColor];
        // This mode word is read differently from StyleColor: 1 is the stored colour, 2 the text
        // colour, and anything else the active text colour.
        const uint32_t box = boxMode == 1 ? g_class->styles[kFocusBoxColor + 1] : boxMode == 2 ? color : activeText;
        if (Drawn(box)) {
            TevGfx_setColor(graphics, box & 0x00FFFFFFu);
            TevGfx_setStrokeStyle(graphics, stroke == 2 ? 0 : 1);
            const TevRect rect = {content.x, activeY, content.width - 1, fontHeight - 1};
            TevGfx_drawRect(graphics, &rect);
        }
    }
    TevGfx_setClip(graphics, &savedClip);
}

// ---- The picker's side: what the porting layer's picker does to a field ----------

void OpsGetValue(uint32_t field, DateFieldPeerValue* value)
{
    // Copies the value under one lock. Parts never set come out as -1, so the picker has to look
    // at hasValue before using them.
    uint8_t* record = Lock(field);
    value->hasValue = TevIntAt(record, kHasValue);
    value->year = TevIntAt(record, kYear);
    value->month = SignedByte(record[kMonth]);
    value->day = SignedByte(record[kDay]);
    value->hour = SignedByte(record[kHour]);
    value->minute = SignedByte(record[kMinute]);
    TevMem_unlockHandle(field);
}

// Sits in the class's paint slot and repacks the toolkit's event into the porting layer's type.
// The copy lives on the stack, so it is valid only during the call.
int32_t PickerPaintSlot(const TevEventRecord* event)
{
    const DateFieldPeerEvent peer = {event->component, event->code, event->p1, event->p2, event->p3, event->p4};
    return g_pickerPaint(&peer);
}

int32_t PickerKeySlot(const TevKeyRecord* key)
{
    const DateFieldPeerKey peer = {key->component, key->type, key->keyCode, key->extra};
    return g_pickerKey(&peer);
}

void OpsInstallHandlers(DateFieldPeerEventHandler paint, DateFieldPeerKeyHandler key)
{
    // The pointers are set before the slots are switched, because the slots call through them at
    // once when an event arrives. The slots are the class's, so paint events and keys of all date
    // fields go to the picker meanwhile.
    g_pickerPaint = paint;
    g_pickerKey = key;
    TevDateField_setEventHandler(TEV_EVENT_PAINT, PickerPaintSlot);
    TevDateField_setKeyHandler(PickerKeySlot);
}

void OpsRestoreHandlers()
{
    // The reverse order of installing: the slots leave the picker first, then the pointers are
    // cleared. The slots return to the class defaults, whatever they held before.
    TevDateField_setEventHandler(TEV_EVENT_PAINT, TevDateField_defaultEventHandler);
    TevDateField_setKeyHandler(TevDateField_defaultKeyHandler);
    g_pickerPaint = nullptr;
    g_pickerKey = nullptr;
}

// Gives the picker the normal behaviour of the field. It calls the default handler directly; going
// through Dispatch would land in the picker's own paint slot again.
int32_t OpsDefaultEventHandler(const DateFieldPeerEvent* peer)
{
    const TevEventRecord event = {peer->field, peer->code, peer->p1, peer->p2, peer->p3, peer->p4};
    return TevDateField_defaultEventHandler(&event);
}

void OpsNotify(uint32_t field, int32_t code, int32_t p1, int32_t p2)
{
    TevEvent_notify2(field, code, p1, p2);
}

void OpsSetText(uint32_t buffer, const WCHAR* chars, int32_t count)
{
    // The cast depends on WCHAR being 16 bits wide, as it is on Windows.
    TevStringBuffer_setChars(buffer, reinterpret_cast<const uint16_t*>(chars), count);
}

// Filled by position, so the order must follow the members of DateFieldPeerFieldOps. It is static
// because the porting layer gets only its address.
const DateFieldPeerFieldOps kFieldOps = {
    OpsGetValue,        TevDateField_getActivePart, TevDateField_setPickerOpen, OpsInstallHandlers,
    OpsRestoreHandlers, OpsDefaultEventHandler,     TevDateField_storeDateTime, OpsNotify,
    OpsSetText,
};

}  // namespace

int32_t TevDateField_moduleInit(int32_t, const char* const*)
{
    auto* record = static_cast<TevDateFieldClass*>(TevMem_allocPointer(sizeof(TevDateFieldClass)));
    if (!record)
        return -1;
    // Every slot gets a handler, which is why Dispatch can call one without testing for null.
    for (TevEventHandler& handler : record->handlers)
        handler = TevDateField_defaultEventHandler;
    record->keyHandler = TevDateField_defaultKeyHandler;
    record->pointerHandler = TevDateField_defaultPointerHandler;
    // With these words the normal outline has colour 0 and is not drawn, and the focused one is
    // opaque black. The active line uses the foreground for its text and the background for its
    // fill, and the focus box, in mode 4, takes the active text's colour.
    const uint32_t styles[11] = {1, 0, 1, 0xFF000000u, 1, 4, 0, 2, 0, 3, 0};
    std::memcpy(record->styles, styles, sizeof styles);
    g_class = record;
    DateFieldPeer_SetFieldOps(&kFieldOps);
    return 0;
}

int32_t TevDateField_moduleFini()
{
    // The porting layer is cut off first, so it holds no operations that would reach a freed class
    // record.
    DateFieldPeer_SetFieldOps(nullptr);
    if (g_class)
        TevMem_freePointer(g_class);
    g_class = nullptr;
    return 0;
}

TevHandle TevDateField_create(int32_t style)
{
    TevHandle field = TevMem_allocHandle(TEV_DATE_FIELD_SIZE);
    if (field == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(field));
    std::memset(record, 0, TEV_DATE_FIELD_SIZE);
    TevComponent_initDefault(field, record, Dispatch, DispatchKey, DispatchPointer, style, TEV_DATE_FIELD_TYPE);
    TevSetWordAt(record, kTag, TEV_TAG_DFIE);
    // All bits set reads back as -1, outside every valid range. The has-value word is already 0
    // from the memset.
    record[kMonth] = record[kDay] = record[kHour] = record[kMinute] = 0xFF;
    TevSetWordAt(record, kInputMode, TEV_DATE_FIELD_DATE);
    TevSetWordAt(record, kActivePart, DATE_FIELD_PART_DATE);
    // The zeroed record is not enough here: "no title" is TEV_NO_HANDLE, which destroy and
    // setTitle test for.
    TevSetWordAt(record, kTitle, TEV_NO_HANDLE);
    const TevHandle dateText = TevStringBuffer_new(TEV_DATE_FIELD_TEXT_CAPACITY);
    const TevHandle timeText = TevStringBuffer_new(TEV_DATE_FIELD_TEXT_CAPACITY);
    // Either buffer may be the one that failed, so whichever exists is freed before the component
    // part and the record are undone.
    if (dateText == TEV_NO_HANDLE || timeText == TEV_NO_HANDLE) {
        if (dateText != TEV_NO_HANDLE)
            TevString_free(dateText);
        if (timeText != TEV_NO_HANDLE)
            TevString_free(timeText);
        TevComponent_fini(record);
        TevMem_unlockHandle(field);
        TevMem_freeHandle(field);
        return TEV_NO_HANDLE;
    }
    TevSetWordAt(record, kDateText, dateText);
    TevSetWordAt(record, kTimeText, timeText);
    TevMem_unlockHandle(field);
    TevComponent_setFocusPolicyQuiet(field, 1);
    TevComponent_setInsets(field, 2, 2, 2, 2);
    // Needs the record unlocked and both buffer handles stored, and must precede Sizes, which
    // measures the formatted texts.
    FormatTexts(field);
    int32_t minWidth, minHeight, prefWidth, prefHeight;
    Sizes(field, &minWidth, &minHeight, &prefWidth, &prefHeight);
    TevComponent_setMinimumSizeQuiet(field, minWidth, minHeight);
    TevComponent_setPreferredSizeQuiet(field, prefWidth, prefHeight);
    TevComponent_sendEvent(field, TEV_DATE_FIELD_CREATED, style, 0, 0, 0);
    SetSizesWithEvents(field);
    return field;
}

void TevDateField_destroy(TevHandle field)
{
    // An open picker holds the class's handlers and would write back into
    // the freed field: it ends with the field.
    if (Field(field, kPickerOpen) == 1)
        DateFieldPeer_ClosePicker(field);
    uint8_t* record = Lock(field);
    // The event goes out while tag and strings are still intact, so a handler can still read the
    // field; only then is it detached and its tag cleared.
    TevComponent_sendEvent(field, TEV_DATE_FIELD_DESTROYED, 0, 0, 0, 0);
    TevComponent_detachFromOwner(field, record);
    TevSetWordAt(record, kTag, 0);
    const TevHandle strings[3] = {TevWordAt(record, kTimeText), TevWordAt(record, kDateText),
                                  TevWordAt(record, kTitle)};
    for (TevHandle string : strings)
        if (string != TEV_NO_HANDLE)
            TevString_free(string);
    TevComponent_fini(record);
    TevMem_unlockHandle(field);
    TevMem_freeHandle(field);
}

int32_t TevDateField_hasValue(TevHandle field)
{
    return Field(field, kHasValue);
}

namespace {

int32_t ValueField(TevHandle field, int32_t offset)
{
    // clearValue leaves the old numbers in the record, so this flag alone decides whether they may
    // be read.
    if (Field(field, kHasValue) == 0)
        TevError_raise(TEV_ERROR_ILLEGAL_STATE);
    // The year is a full word; the other four parts are single signed bytes.
    return offset == kYear ? Field(field, kYear) : ByteField(field, offset);
}

}  // namespace

int32_t TevDateField_getYear(TevHandle field)
{
    return ValueField(field, kYear);
}

int32_t TevDateField_getMonth(TevHandle field)
{
    return ValueField(field, kMonth);
}

int32_t TevDateField_getDay(TevHandle field)
{
    return ValueField(field, kDay);
}

int32_t TevDateField_getHour(TevHandle field)
{
    return ValueField(field, kHour);
}

int32_t TevDateField_getMinute(TevHandle field)
{
    return ValueField(field, kMinute);
}

void TevDateField_setDateTime(TevHandle field, int32_t year, int32_t month, int32_t day, int32_t hour,
                              int32_t minute)
{
    // Setting the value already held sends no event. The flag is part of the test, so the same
    // date set again after clearValue is stored and announced.
    if (Field(field, kHasValue) == 1 && Field(field, kYear) == year && ByteField(field, kMonth) == month &&
        ByteField(field, kDay) == day && ByteField(field, kHour) == hour && ByteField(field, kMinute) == minute)
        return;
    ValidateAndStore(field, year, month, day, hour, minute);
    // Carries the year, the packed other parts and 1 for "has a value"; clearValue sends 0 in that
    // third place. The default handler reformats the texts in answer to this event.
    TevComponent_sendEvent(field, TEV_DATE_FIELD_VALUE, year, Packed(month, day, hour, minute), 1, 0);
}

void TevDateField_storeDateTime(TevHandle field, int32_t year, int32_t month, int32_t day, int32_t hour,
                                int32_t minute)
{
    // The picker's way in: it checks like setDateTime but sends no event, so the texts are not
    // refreshed here. A month or day given as 0xFF turns into -1 and is refused.
    ValidateAndStore(field, year, SignedByte(month), SignedByte(day), hour, minute);
}

void TevDateField_clearValue(TevHandle field)
{
    if (Field(field, kHasValue) == 0)
        return;
    SetField(field, kHasValue, 0);
    TevComponent_sendEvent(field, TEV_DATE_FIELD_VALUE, 0, 0, 0, 0);
}

void TevDateField_setInputMode(TevHandle field, int32_t mode)
{
    const int32_t old = Field(field, kInputMode);
    if (mode == old)
        return;
    if (mode < TEV_DATE_FIELD_DATE || mode > TEV_DATE_FIELD_DATE_TIME)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(field, kInputMode, mode);
    TevComponent_sendEvent2(field, TEV_DATE_FIELD_INPUT_MODE, mode, old);
    // A mode with a single line makes that line active. This passes the mode as a part number and
    // so depends on the date and time modes having the same values as the two parts. In the
    // combined mode the active part stays as it was.
    if (mode != TEV_DATE_FIELD_DATE_TIME)
        TevDateField_setActivePart(field, mode);
}

int32_t TevDateField_getInputMode(TevHandle field)
{
    return Field(field, kInputMode);
}

// Asking for the part already active does nothing, not even an event; the default handler answers
// a real change with a repaint.
void TevDateField_setActivePart(TevHandle field, int32_t part)
{
    const int32_t old = Field(field, kActivePart);
    if (part == old)
        return;
    if (part != DATE_FIELD_PART_DATE && part != DATE_FIELD_PART_TIME)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    SetField(field, kActivePart, part);
    TevComponent_sendEvent2(field, TEV_DATE_FIELD_ACTIVE_PART, part, old);
}

int32_t TevDateField_getActivePart(TevHandle field)
{
    return Field(field, kActivePart);
}

int32_t TevDateField_setTitle(TevHandle field, const uint16_t* chars, int32_t count)
{
    // A null text or a count of 0 or less removes the title. The new string is made before the old
    // one is given up, so a failed allocation returns -1 with the old title still in place.
    TevHandle title = TEV_NO_HANDLE;
    if (chars && count > 0) {
        title = TevString_new(chars, count);
        if (title == TEV_NO_HANDLE)
            return -1;
    }
    const TevHandle old = static_cast<TevHandle>(Field(field, kTitle));
    SetField(field, kTitle, static_cast<int32_t>(title));
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    TevComponent_sendEvent(field, TEV_DATE_FIELD_TITLE, static_cast<int32_t>(title), 0, 0, 0);
    return 0;
}

TevHandle TevDateField_getTitle(TevHandle field)
{
    return static_cast<TevHandle>(Field(field, kTitle));
}

int32_t TevDateField_isPickerOpen(TevHandle field)
{
    return Field(field, kPickerOpen);
}

// Changes the flag only; it neither opens or closes the picker nor notifies.
void TevDateField_setPickerOpen(TevHandle field, int32_t open)
{
    TevRecord_setFlag(field, kTag, TEV_TAG_DFIE, kPickerOpen, open);
}

TevHandle TevDateField_getDateText(TevHandle field)
{
    return static_cast<TevHandle>(Field(field, kDateText));
}

TevHandle TevDateField_getTimeText(TevHandle field)
{
    return static_cast<TevHandle>(Field(field, kTimeText));
}

void TevDateField_setEventHandler(int32_t code, TevEventHandler handler)
{
    // A null handler is refused because Dispatch calls the slot without a test.
    if (code < 0 || code >= TEV_DATE_FIELD_EVENTS || !handler)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_class->handlers[code] = handler;
}

void TevDateField_setKeyHandler(TevKeyHandler handler)
{
    if (!handler)
        TevError_raise(TEV_ERROR_ILLEGAL_ARGUMENT);
    g_class->keyHandler = handler;
}

int32_t TevDateField_daysInMonth(int32_t year, int32_t month)
{
    return DateFieldPeer_DaysInMonth(year, month);
}

int32_t TevDateField_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle field = event->component;
    switch (event->code) {
    case TEV_EVENT_RESIZED:
        // The picker is laid out again for the new geometry.
        if (Field(field, kPickerOpen) == 1)
            TevEvent_postInvokeLater(OpenPickerLater, field);
        SetSizesWithEvents(field);
        return 0;
    case TEV_EVENT_STATE: OnStateChanged(event); return 0;
    // Both change how much room the lines take, so the sizes are set before the repaint is
    // requested.
    case TEV_EVENT_FONT:
    case TEV_DATE_FIELD_INPUT_MODE:
        SetSizesWithEvents(field);
        TevComponent_requestRepaint(field);
        return 0;
    case TEV_EVENT_PAINT: TevDateField_paint(field, event->p1); return 0;
    case TEV_DATE_FIELD_CREATED:
    case TEV_DATE_FIELD_DESTROYED:
    case TEV_DATE_FIELD_TITLE: return 0;
    case TEV_DATE_FIELD_VALUE:
        TevStringBuffer_setChars(static_cast<TevHandle>(Field(field, kDateText)), nullptr, 0);
        TevStringBuffer_setChars(static_cast<TevHandle>(Field(field, kTimeText)), nullptr, 0);
        // Formatting comes before measuring, since the sizes are taken from the new texts.
        FormatTexts(field);
        SetSizesWithEvents(field);
        TevComponent_requestRepaint(field);
        return 0;
    case TEV_DATE_FIELD_ACTIVE_PART: TevComponent_requestRepaint(field); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

int32_t TevDateField_defaultKeyHandler(const TevKeyRecord* key)
{
    // Only in the combined mode do these keys move: 19 from date to time, 17 back. A move returns
    // 1; at the end of the range the key comes back as 0, unhandled. In a mode with one line they
    // fall through to the final 0.
    const bool moves = key->type == 2 || key->type == 3;
    if (moves && (key->keyCode == 17 || key->keyCode == 19) &&
        Field(key->component, kInputMode) == TEV_DATE_FIELD_DATE_TIME) {
        const int32_t part = Field(key->component, kActivePart);
        if (key->keyCode == 19 && part == DATE_FIELD_PART_DATE) {
            TevDateField_setActivePart(key->component, DATE_FIELD_PART_TIME);
            return 1;
        }
        if (key->keyCode == 17 && part == DATE_FIELD_PART_TIME) {
            TevDateField_setActivePart(key->component, DATE_FIELD_PART_DATE);
            return 1;
        }
        return 0;
    }
    if (key->keyCode == 20 && key->type == 3)
        TevDateField_requestPicker(key->component);
    return 0;
}

int32_t TevDateField_defaultPointerHandler(const TevPointerRecord* pointer)
{
    TevHandle field = pointer->component;
    const int32_t type = pointer->words[0];
    // Only a field in the active state reacts, and only to types 0 and 2 with a second word of 0.
    if (pointer->words[1] != 0 || TevComponent_getState(field) != TEV_STATE_ACTIVE)
        return 0;
    if (type != 0 && type != 2)
        return 0;
    const int32_t line = HitLine(field, pointer->words[2], pointer->words[3]);
    // Type 0 makes the hit line active; type 2 asks for the picker if it falls on the active line.
    // Type 0 on the time followed by type 2 on the date therefore opens nothing. Outside the
    // content the line is 0, which matches no part.
    if (type == 0) {
        if (line != 0)
            TevDateField_setActivePart(field, line);
    } else if (line == Field(field, kActivePart)) {
        TevDateField_requestPicker(field);
    }
    return 0;
}

void TevDateField_requestPicker(TevHandle field)
{
    // A second request before the first has opened the picker (the select
    // key released twice) is ignored: the picker is on its way.
    if (Field(field, kPickerOpen) == 1)
        return;
    // The flag is set before the notification and the posted call, so a further request finds it
    // set, and OpenPickerLater needs it to go ahead.
    SetField(field, kPickerOpen, 1);
    TevEvent_notify(field, TEV_NOTIFY_ACTIVATED);
    TevEvent_postInvokeLater(OpenPickerLater, field);
}

void TevDateField_paint(TevHandle field, int32_t graphics)
{
    uint8_t* record = Lock(field);
    const int32_t frame = TevIntAt(record, TEV_COMP_FRAME);
    const TevRect bounds = {TevIntAt(record, TEV_COMP_X), TevIntAt(record, TEV_COMP_Y),
                            TevIntAt(record, TEV_COMP_WIDTH), TevIntAt(record, TEV_COMP_HEIGHT)};
    const uint32_t foreground = TevWordAt(record, TEV_COMP_FOREGROUND);
    const uint32_t background = TevWordAt(record, TEV_COMP_BACKGROUND);
    const int32_t state = TevIntAt(record, TEV_COMP_STATE);
    TevMem_unlockHandle(field);
    if (frame != 1 || bounds.width < 1 || bounds.height < 1)
        return;
    const bool focused = state == TEV_STATE_FOCUSED || state == TEV_STATE_ACTIVE;
    // The active state counts as focused for the outline, as it does in PaintText.
    const uint32_t outline = StyleColor(focused ? kOutlineFocused : kOutlineNormal, foreground, background);
    // Set anew on each paint, because the focus box may have left another stroke style in the
    // graphics.
    TevGfx_setStrokeStyle(graphics, 0);
    if (Drawn(outline)) {
        TevGfx_setColor(graphics, outline & 0x00FFFFFFu);
        const TevRect rect = {bounds.x, bounds.y, bounds.width - 1, bounds.height - 1};
        TevGfx_drawRect(graphics, &rect);
    }
    // Below 3 pixels either way nothing remains inside the outline. In a field of 100 by 20 the
    // fill is 98 by 18 and starts one pixel in, so the edge stays visible.
    if (bounds.width < 3 || bounds.height < 3)
        return;
    if (Drawn(background)) {
        TevGfx_setColor(graphics, background & 0x00FFFFFFu);
        const TevRect inner = {bounds.x + 1, bounds.y + 1, bounds.width - 2, bounds.height - 2};
        TevGfx_fillRect(graphics, &inner);
    }
    // Comes last, on top of the background just filled.
    PaintText(field, graphics, 0, 0, foreground);
}
