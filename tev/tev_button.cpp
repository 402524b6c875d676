/*
 * Implements a push button that shows a text, an image or an offscreen and answers the select key
 * and the pointer. Each button keeps its state in a tagged section of its component record;
 * handlers and styles sit in one shared class record, which must exist before the first button.
 * Setters store a value and then send an event, which the default handler answers with a new
 * preferred size or a repaint. User input takes the same pressed setter and adds a notification
 * for listeners. A line breaker per button holds the wrapped text and has to follow changes of
 * text, font and size.
 */
#include "tev_button.h"

#include "tev_key_event.h"
#include "tev_line_break.h"
#include "tev_paint_state.h"
#include "tev_string.h"
#include "tev_text_block.h"

#include "mx_sections.h"

#include <cstring>

namespace {

constexpr int32_t kTag = 140;
constexpr int32_t kKind = 144;
// Its meaning depends on kKind: a string that the button owns and frees, or an image or offscreen
// handle that it does not free. -1 means empty for each kind.
constexpr int32_t kContent = 148;
constexpr int32_t kPressed = 152;
constexpr int32_t kLineBreaker = 156;
// 1 from a pointer press until the release, the loss of focus or hiding. While it is set, leaving
// and re-entering the button changes the pressed flag.
constexpr int32_t kArmed = 160;

constexpr uint32_t kDisabledText = 0xFFDFDFDFu;
constexpr char kDojaStyle[] = "style_doja";

// Style words: focus frame look (3 none, 2 solid, other dotted), then
// {kind, literal} pairs of the focus frame, text, face, light edge, dark
// edge and inner shadow.
enum StyleWord {
    // The colour offsets step by two because each names the first word of a pair; the look word
    // and six pairs make 13 words.
    kFocusLook = 0,
    kFocusColor = 1,
    kTextColor = 3,
    kFaceColor = 5,
    kLightEdge = 7,
    kDarkEdge = 9,
    kInnerShadow = 11,
};

// Rows in order: normal, focused, focused and pressed. The paint code picks one and resolves the
// pairs against the component's own colours.
const uint32_t kStyles[3][TEV_BUTTON_STYLE_WORDS] = {
    {3, 4, 0, 2, 0, 3, 0, 1, 0xFFC0C0C0u, 1, 0xFF000000u, 1, 0xFF808080u},
    {1, 4, 0, 2, 0, 3, 0, 1, 0xFFC0C0C0u, 1, 0xFF000000u, 1, 0xFF808080u},
    // Pressed: the edges change places.
    {1, 4, 0, 2, 0, 3, 0, 1, 0xFF000000u, 1, 0xFFC0C0C0u, 1, 0xFF808080u},
};

// Null until the class is initialized. Event dispatch, the key and pointer entries and painting
// use it without a test, so it has to outlive the buttons.
MX_VMBSS(TevButtonClass*, g_buttonClass);

uint32_t Field(TevHandle button, int32_t offset)
{
    return TevRecord_getWord(button, kTag, TEV_TAG_BTN, offset);
}

int32_t IntField(TevHandle button, int32_t offset)
{
    return static_cast<int32_t>(Field(button, offset));
}

void SetField(TevHandle button, int32_t offset, uint32_t value)
{
    TevRecord_setWord(button, kTag, TEV_TAG_BTN, offset, value);
}

// Components store this function instead of the class's handler, so a handler replaced in the
// class record also reaches buttons that already exist.
int32_t KeyEntry(const TevKeyRecord* key)
{
    return g_buttonClass->keyHandler(key);
}

int32_t PointerEntry(const TevPointerRecord* pointer)
{
    return g_buttonClass->pointerHandler(pointer);
}

// A text is measured by the text block, whose result is used as it comes. The other kinds add the
// insets to their own size: an image 20 wide with left and right insets of 3 asks for 26. An empty
// button of any kind comes to its insets alone.
void ContentSize(TevHandle button, int32_t* width, int32_t* height)
{
    int32_t kind = IntField(button, kKind);
    int32_t content = IntField(button, kContent);
    if (kind == TEV_BUTTON_CONTENT_TEXT && content != -1) {
        TevTextBlock_preferredSize(button, static_cast<TevHandle>(content), width, height);
        return;
    }
    *width = 0;
    *height = 0;
    if (content != -1) {
        if (kind == TEV_BUTTON_CONTENT_IMAGE) {
            *width = TevGfx_getImageWidth(content);
            *height = TevGfx_getImageHeight(content);
        } else {
            *width = TevToolkit_callHook23(content);
            *height = TevToolkit_callHook24(content);
        }
    }
    *width += TevComponent_getInsetLeft(button) + TevComponent_getInsetRight(button);
    *height += TevComponent_getInsetTop(button) + TevComponent_getInsetBottom(button);
}

void ApplyPreferredSize(TevHandle button)
{
    int32_t width, height;
    ContentSize(button, &width, &height);
    TevComponent_setPreferredSize(button, width, height);
}

// Clears a content of another kind than the one about to be set, with the
// event of its own kind.
void ClearOtherContent(TevHandle button, int32_t kind)
{
    int32_t current = IntField(button, kKind);
    if (current == kind)
        return;
    if (current == TEV_BUTTON_CONTENT_IMAGE) {
        // This call comes back here with the current kind equal to the wanted one, so the
        // recursion ends after one step.
        TevButton_setImage(button, -1);
    } else if (current == TEV_BUTTON_CONTENT_OFFSCREEN) {
        TevButton_setOffScreen(button, -1);
    } else {
        // The field and the line breaker let go of the string before the event, so a handler that
        // measures the button finds no text. The string itself is freed only after that.
        TevHandle old = Field(button, kContent);
        SetField(button, kContent, TEV_NO_HANDLE);
        TevLineBreak_setText(Field(button, kLineBreaker), TEV_NO_HANDLE);
        TevComponent_sendEvent(button, TEV_BUTTON_TEXT, -1, 0, 0, 0);
        if (old != TEV_NO_HANDLE)
            TevString_free(old);
    }
}

// The kind is stored before the event because the handler measures the content by it. Replacing
// image 7 with offscreen 9 sends two events: first the image event with -1 and 7, from the
// clearing, then the offscreen event with 9 and -1. Replacing image 7 with image 8 sends one, with
// 8 and 7.
void SetImageContent(TevHandle button, int32_t kind, int32_t code, int32_t handle)
{
    ClearOtherContent(button, kind);
    int32_t old = IntField(button, kContent);
    SetField(button, kKind, static_cast<uint32_t>(kind));
    SetField(button, kContent, static_cast<uint32_t>(handle));
    TevComponent_sendEvent2(button, code, handle, old);
}

// Changes the pressed flag on behalf of the user and tells the listeners.
void PressBy(TevHandle button, int32_t pressed)
{
    // Read before the setter runs, as the notification reports both values. A program that calls
    // TevButton_setPressed itself gets the component event but no choice notification.
    int32_t old = TevButton_isPressed(button);
    TevButton_setPressed(button, pressed);
    TevEvent_notify2(button, TEV_NOTIFY_CHOICE, pressed, old);
}

// A {kind, literal} pair whose kind 1 is the literal, `kind` takes
// `color` and any other kind `otherwise`.
uint32_t LiteralOr(const uint32_t* pair, uint32_t kind, uint32_t color, uint32_t otherwise)
{
    return pair[0] == 1 ? pair[1] : pair[0] == kind ? color : otherwise;
}

// An edge pair: kind 2 the foreground, 3 the background, any other the
// literal.
uint32_t EdgeColor(const uint32_t* pair, uint32_t foreground, uint32_t background)
{
    return pair[0] == 2 ? foreground : pair[0] == 3 ? background : pair[1];
}

bool Drawn(uint32_t color)
{
    // Alpha serves only as a switch: zero leaves the part out, and any other value draws it with
    // the RGB part that SetColor passes on.
    return (color >> 24) != 0;
}

void SetColor(int32_t graphics, uint32_t color)
{
    TevGfx_setColor(graphics, color & 0x00FFFFFFu);
}

void DrawContent(TevHandle button, int32_t graphics, const TevRect& bounds, int32_t d, uint32_t color)
{
    uint8_t* record = TevRecord_lockTagged(button, kTag, TEV_TAG_BTN);
    TevRect content;
    TevComponent_getContentRect(record, &content);
    int32_t kind = TevIntAt(record, kKind);
    int32_t handle = TevIntAt(record, kContent);
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(button);
    // A pressed button moves its content one pixel right and down, in step with the face.
    content.x += d;
    content.y += d;
    if (content.width < 1 || content.height < 1)
        return;
    // The clip is not widened again here, so the focus frame that TevButton_paint draws afterwards
    // is also confined to the content rectangle.
    TevGfx_clipRect(graphics, &content);
    if (kind == TEV_BUTTON_CONTENT_TEXT) {
        if (!Drawn(color) || handle == -1)
            return;
        SetColor(graphics, color);
        TevGfx_setFont(graphics, font);
        TevTextBlock_draw(button, Field(button, kLineBreaker), graphics, &content, bounds.height);
        return;
    }
    if (handle == -1)
        return;
    bool image = kind == TEV_BUTTON_CONTENT_IMAGE;
    int32_t width = image ? TevGfx_getImageWidth(handle) : TevToolkit_callHook23(handle);
    int32_t height = image ? TevGfx_getImageHeight(handle) : TevToolkit_callHook24(handle);
    int32_t x, y;
    // Locked a second time just for the alignment, which reads the record; the size queries above
    // and the drawing below run with it unlocked.
    record = TevRecord_lockTagged(button, kTag, TEV_TAG_BTN);
    TevGfx_alignInRect(record, &content, width, height, &x, &y);
    TevMem_unlockHandle(button);
    if (image)
        TevGfx_drawImage(graphics, handle, x, y, 0);
    else
        TevGfx_drawOffScreen(graphics, handle, x, y, 0);
}

}  // namespace

int32_t TevButton_initializeClass(int32_t styleCount, const char* const* styleNames)
{
    auto* record = static_cast<TevButtonClass*>(TevMem_allocPointer(sizeof(TevButtonClass)));
    if (!record)
        return -1;
    for (TevEventHandler& handler : record->handlers)
        handler = TevButton_defaultEventHandler;
    record->keyHandler = TevButton_defaultKeyHandler;
    record->pointerHandler = TevButton_defaultPointerHandler;
    // Each class record gets its own copy, so styles can be changed there while the constant
    // defaults stay as they are.
    std::memcpy(record->styles, kStyles, sizeof kStyles);
    record->doja = 0;
    // The name has to match exactly. A null list ends the loop at once, whatever the count, and
    // null entries are skipped.
    for (int32_t i = 0; i < styleCount && styleNames; ++i) {
        if (styleNames[i] && std::strcmp(styleNames[i], kDojaStyle) == 0)
            record->doja = 1;
    }
    g_buttonClass = record;
    return 0;
}

int32_t TevButton_finalizeClass()
{
    if (g_buttonClass)
        TevMem_freePointer(g_buttonClass);
    g_buttonClass = nullptr;
    return 0;
}

TevButtonClass* TevButton_getClass()
{
    return g_buttonClass;
}

TevHandle TevButton_create(int32_t style)
{
    // The line breaker comes first, so a failure here has nothing to undo; each later failure
    // frees what has been made by then.
    TevHandle lineBreaker = TevLineBreak_new();
    if (lineBreaker == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    TevHandle button = TevMem_allocHandle(TEV_BUTTON_SIZE);
    if (button == TEV_NO_HANDLE) {
        TevLineBreak_free(lineBreaker);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(button));
    std::memset(record, 0, TEV_BUTTON_SIZE);
    TevComponent_initDefault(button, record, TevButton_handleEvent, KeyEntry, PointerEntry, style, TEV_BUTTON_TYPE);
    TevSetWordAt(record, kTag, TEV_TAG_BTN);
    TevSetWordAt(record, kKind, TEV_BUTTON_CONTENT_TEXT);
    TevSetWordAt(record, kContent, TEV_NO_HANDLE);
    TevSetWordAt(record, kPressed, 0);
    TevSetWordAt(record, kLineBreaker, lineBreaker);
    TevSetWordAt(record, kArmed, 0);
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(button);
    TevLineBreak_setFont(lineBreaker, font);
    const int32_t noWidth = 0;
    if (TevLineBreak_setWidths(lineBreaker, &noWidth, 1) < 0) {
        // The component part is already set up, so it is undone by hand: tag cleared and component
        // finished while locked, then both blocks freed. No destroyed event goes out, because no
        // created event has.
        record = TevRecord_lockTagged(button, kTag, TEV_TAG_BTN);
        TevSetWordAt(record, kTag, 0);
        TevComponent_fini(record);
        TevMem_unlockHandle(button);
        TevMem_freeHandle(button);
        TevLineBreak_free(lineBreaker);
        return TEV_NO_HANDLE;
    }
    TevComponent_setFocusPolicyQuiet(button, 1);
    TevComponent_setInsets(button, 2, 2, 3, 3);
    int32_t width, height;
    TevTextBlock_minimumSize(button, &width, &height);
    TevComponent_setMinimumSizeQuiet(button, width, height);
    TevComponent_setPreferredSizeQuiet(button, width, height);
    TevComponent_sendEvent(button, TEV_BUTTON_CREATED, style, 0, 0, 0);
    // A handler of the created event may have changed the font, so the font is read again and the
    // sizes set above are measured a second time.
    TevLineBreak_setFont(lineBreaker, TevComponent_getFont(button));
    TevTextBlock_minimumSize(button, &width, &height);
    TevComponent_setMinimumSize(button, width, height);
    ApplyPreferredSize(button);
    return button;
}

void TevButton_destroy(TevHandle button)
{
    // Sent while the record is still whole, so a handler can query the button.
    TevComponent_sendEvent(button, TEV_BUTTON_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(button, kTag, TEV_TAG_BTN);
    TevComponent_detachFromOwner(button, record);
    // Both handles are copied out now because they are needed after the record's memory is gone.
    // An image or offscreen yields no text handle and is left alone.
    TevHandle lineBreaker = TevWordAt(record, kLineBreaker);
    TevHandle text = TevIntAt(record, kKind) == TEV_BUTTON_CONTENT_TEXT ? TevWordAt(record, kContent)
                                                                        : TEV_NO_HANDLE;
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(button);
    TevMem_freeHandle(button);
    TevLineBreak_free(lineBreaker);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
}

int32_t TevButton_setText(TevHandle button, const uint16_t* chars, int32_t count)
{
    // The new string is made before anything changes, so -1 leaves the old content in place. Count
    // 0 skips the allocation and stores an empty content.
    TevHandle text = TEV_NO_HANDLE;
    if (count != 0) {
        text = TevString_new(chars, count);
        if (text == TEV_NO_HANDLE)
            return -1;
    }
    ClearOtherContent(button, TEV_BUTTON_CONTENT_TEXT);
    // Read after the clearing: if an image was shown, it is -1 here, and only a former text is
    // left to free.
    TevHandle old = Field(button, kContent);
    SetField(button, kKind, TEV_BUTTON_CONTENT_TEXT);
    SetField(button, kContent, text);
    TevLineBreak_setText(Field(button, kLineBreaker), text);
    TevComponent_sendEvent(button, TEV_BUTTON_TEXT, static_cast<int32_t>(text), 0, 0, 0);
    // Freed last, once the line breaker has the new text and the event has been handled.
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    return 0;
}

void TevButton_setImage(TevHandle button, int32_t image)
{
    SetImageContent(button, TEV_BUTTON_CONTENT_IMAGE, TEV_BUTTON_IMAGE, image);
}

void TevButton_setOffScreen(TevHandle button, int32_t offscreen)
{
    SetImageContent(button, TEV_BUTTON_CONTENT_OFFSCREEN, TEV_BUTTON_OFFSCREEN, offscreen);
}

int32_t TevButton_getContentKind(TevHandle button)
{
    return IntField(button, kKind);
}

int32_t TevButton_getContent(TevHandle button)
{
    return IntField(button, kContent);
}

void TevButton_setPressed(TevHandle button, int32_t pressed)
{
    TevError_checkFlag(pressed);
    int32_t old = IntField(button, kPressed);
    // An unchanged value sends no event and so asks for no repaint.
    if (old == pressed)
        return;
    SetField(button, kPressed, static_cast<uint32_t>(pressed));
    TevComponent_sendEvent2(button, TEV_BUTTON_PRESSED, pressed, old);
}

int32_t TevButton_isPressed(TevHandle button)
{
    return IntField(button, kPressed);
}

int32_t TevButton_handleEvent(const TevEventRecord* event)
{
    TevHandle button = event->component;
    int32_t code = event->code;
    // These updates run whatever handler the class table holds, so a replaced handler cannot leave
    // the lines wrapped for an old size or font.
    if (code == TEV_EVENT_RESIZED || code == TEV_EVENT_TRUNCATE)
        TevTextBlock_rewrap(button, Field(button, kLineBreaker));
    else if (code == TEV_EVENT_FONT)
        TevLineBreak_setFont(Field(button, kLineBreaker), event->p1);
    // Codes beyond the table go straight to the default handler instead of indexing outside the
    // array.
    int32_t result = code >= 0 && code < TEV_BUTTON_EVENTS ? g_buttonClass->handlers[code](event)
                                                           : TevButton_defaultEventHandler(event);
    // For this query the wrap comes last, so it works on whatever size the handler has left.
    if (code == TEV_EVENT_RELAYOUT_QUERY)
        TevTextBlock_rewrap(button, Field(button, kLineBreaker));
    return result;
}

int32_t TevButton_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle button = event->component;
    switch (event->code) {
    case TEV_EVENT_STATE:
        // A state that falls below focused disarms the button, so a pointer that comes back later
        // does not press it.
        if (event->p1 < TEV_STATE_FOCUSED && event->p2 >= TEV_STATE_FOCUSED)
            SetField(button, kArmed, 0);
        return TevComponent_defaultHandler(event);
    case TEV_EVENT_FONT: {
        int32_t width, height;
        // Both sizes depend on the font, which handleEvent has already given to the line breaker.
        TevTextBlock_minimumSize(button, &width, &height);
        TevComponent_setMinimumSize(button, width, height);
        ApplyPreferredSize(button);
        TevComponent_requestRepaint(button);
        return 0;
    }
    case TEV_EVENT_PAINT: TevButton_paint(button, event->p1); return 0;
    case TEV_EVENT_HIDDEN: SetField(button, kArmed, 0); return TevComponent_defaultHandler(event);
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH: {
        // Only a string may go to the text block: an image or offscreen handle lies in the same
        // field and must not be read as text.
        TevHandle text = IntField(button, kKind) == TEV_BUTTON_CONTENT_TEXT ? Field(button, kContent)
                                                                            : TEV_NO_HANDLE;
        return TevTextBlock_preferredHeightForWidth(button, text, event->p1);
    }
    case TEV_BUTTON_CREATED:
    case TEV_BUTTON_DESTROYED: return 0;
    case TEV_BUTTON_TEXT:
    case TEV_BUTTON_IMAGE:
    case TEV_BUTTON_OFFSCREEN:
        ApplyPreferredSize(button);
        TevComponent_requestRepaint(button);
        return 0;
    case TEV_BUTTON_PRESSED: TevComponent_requestRepaint(button); return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

int32_t TevButton_defaultKeyHandler(const TevKeyRecord* key)
{
    TevHandle button = key->component;
    int32_t pressed = TevButton_isPressed(button);
    if (key->keyCode == TEV_KEY_SELECT) {
        if (key->type == TEV_KEY_PRESSED) {
            // A repeated press while the button is held is consumed without a second notification.
            if (!pressed)
                PressBy(button, 1);
            return 1;
        }
        if (key->type == TEV_KEY_RELEASED) {
            // The usual release follows a press and reports 0 with old value 1. With the doja
            // style a release without a press still notifies, with 0 and 0; otherwise it is
            // consumed silently.
            if (pressed)
                PressBy(button, 0);
            else if (g_buttonClass->doja)
                TevEvent_notify2(button, TEV_NOTIFY_CHOICE, 0, 0);
            return 1;
        }
        return 0;
    }
    // The arrows cannot move the focus away while the button is held.
    if ((key->type == TEV_KEY_MOVE || key->type == TEV_KEY_ACT) && key->keyCode >= TEV_KEY_LEFT &&
        key->keyCode <= TEV_KEY_DOWN && pressed)
        return 1;
    return 0;
}

int32_t TevButton_defaultPointerHandler(const TevPointerRecord* pointer)
{
    TevHandle button = pointer->component;
    int32_t type = pointer->words[0];
    bool plain = pointer->words[1] == 0;
    switch (type) {
    case TEV_POINTER_PRESSED:
        // A button already held, for instance by the select key, is neither armed nor pressed
        // again. A press, a drag out, a drag back in and a release give listeners the pairs 1/0,
        // 0/1, 1/0 and 0/1 as new and old value.
        if (plain && TevComponent_getState(button) >= TEV_STATE_FOCUSED && !TevButton_isPressed(button)) {
            SetField(button, kArmed, 1);
            PressBy(button, 1);
        }
        break;
    case TEV_POINTER_RELEASED:
        if (plain) {
            // When the pointer is let go outside, leaving has already cleared the flag, so the
            // release only disarms and sends nothing.
            if (TevButton_isPressed(button))
                PressBy(button, 0);
            SetField(button, kArmed, 0);
        }
        break;
    case TEV_POINTER_ENTERED:
        if (IntField(button, kArmed))
            PressBy(button, 1);
        break;
    case TEV_POINTER_LEFT:
        if (IntField(button, kArmed))
            PressBy(button, 0);
        break;
    default: break;
    }
    return 0;
}

void TevButton_paint(TevHandle button, int32_t graphics)
{
    uint8_t* record = TevRecord_lockTagged(button, kTag, TEV_TAG_BTN);
    TevPaintState paint;
    TevPaintState_read(record, &paint);
    // The pressed flag doubles as a pixel offset for face, content and focus frame.
    int32_t d = TevIntAt(record, kPressed) ? 1 : 0;
    TevMem_unlockHandle(button);
    if (!TevPaintState_visible(paint))
        return;
    const TevRect& bounds = paint.bounds;
    const TevRect& content = paint.content;
    const int32_t state = paint.state;
    const TevHandle owner = paint.owner;
    const uint32_t foreground = paint.foreground, background = paint.background;

    // A focused button inside a container that is not active looks normal.
    int32_t group = 0;
    // Only row 2 swaps the edge colours, while d follows the pressed flag in each row: a held
    // button without focus shifts its face and keeps the normal edges.
    if (state >= TEV_STATE_FOCUSED && (owner == TEV_NO_HANDLE || TevComponent_getState(owner) == TEV_STATE_ACTIVE))
        group = d ? 2 : 1;
    const uint32_t* style = g_buttonClass->styles[group];
    // With the default rows, text pair {2, 0} matches neither test and gives the foreground, face
    // pair {3, 0} gives the background, and focus pair {4, 0} falls through to the text colour.
    // The text has to be resolved before the focus for that reason.
    uint32_t text = LiteralOr(style + kTextColor, 3, background, foreground);
    uint32_t face = LiteralOr(style + kFaceColor, 2, foreground, background);
    uint32_t focus = LiteralOr(style + kFocusColor, 2, foreground, text);
    uint32_t light = EdgeColor(style + kLightEdge, foreground, background);
    uint32_t dark = EdgeColor(style + kDarkEdge, foreground, background);
    uint32_t shadow = EdgeColor(style + kInnerShadow, foreground, background);

    const int32_t x = bounds.x, y = bounds.y, w = bounds.width, h = bounds.height;
    TevGfx_setStrokeStyle(graphics, 0);
    // The light lines stop one pixel short of the right and bottom edges; the dark lines run the
    // full length and so own the top right and bottom left corners.
    if (Drawn(light)) {
        SetColor(graphics, light);
        if (w >= 2)
            TevGfx_drawLine(graphics, x, y, x + w - 2, y);
        if (h >= 2)
            TevGfx_drawLine(graphics, x, y + 1, x, y + h - 2);
    }
    if (Drawn(dark)) {
        SetColor(graphics, dark);
        TevGfx_drawLine(graphics, x, y + h - 1, x + w - 1, y + h - 1);
        TevGfx_drawLine(graphics, x + w - 1, y, x + w - 1, y + h - 1);
    }
    // Four pixels are the least that hold two outer edges, the shadow line and a face one pixel
    // wide.
    if (w < 4 || h < 4)
        return;
    if (Drawn(shadow)) {
        SetColor(graphics, shadow);
        // The shadow lies opposite the shift: inside the top and left edges when pressed, inside
        // the bottom and right ones otherwise.
        if (d) {
            TevGfx_drawLine(graphics, x + 1, y + 1, x + w - 2, y + 1);
            TevGfx_drawLine(graphics, x + 1, y + 1, x + 1, y + h - 2);
        } else {
            TevGfx_drawLine(graphics, x + 1, y + h - 2, x + w - 2, y + h - 2);
            TevGfx_drawLine(graphics, x + w - 2, y + 1, x + w - 2, y + h - 2);
        }
    }
    if (Drawn(face)) {
        SetColor(graphics, face);
        // For w = 20 the face covers x + 1 to x + 17, with the shadow at x + 18 and the dark edge
        // at x + 19. Pressed, the shadow is at x + 1 and the face covers x + 2 to x + 18.
        const TevRect faceRect = {x + 1 + d, y + 1 + d, w - 3, h - 3};
        TevGfx_fillRect(graphics, &faceRect);
    }
    // State 0 uses the fixed grey in place of the style's text colour; images and offscreens
    // ignore the colour.
    DrawContent(button, graphics, bounds, d, state == 0 ? kDisabledText : text);
    // Look 3, as in the normal row, ends here without a frame, and so does a content area that the
    // insets leave empty.
    if (style[kFocusLook] == 3 || !Drawn(focus) || content.width <= 0 || content.height <= 0)
        return;
    TevGfx_setStrokeStyle(graphics, style[kFocusLook] == 2 ? 0 : 1);
    SetColor(graphics, focus);
    const TevRect outline = {content.x + d, content.y + d, content.width - 1, content.height - 1};
    TevGfx_drawRect(graphics, &outline);
}
