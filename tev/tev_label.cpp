/*
 * Holds a text, has a line-break manager wrap it and paints the result as a component. Events
 * enter through TevLabel_handleEvent, which brings the manager up to date and then calls the class
 * table; the table's entries start out as TevLabel_defaultEventHandler. The text and the manager
 * are separate handles kept in the label's record and are freed with it. TevLabel_initializeClass
 * has to run before the first label is created, because event handling reads g_labelClass without
 * a check.
 */
#include "tev_label.h"

#include "tev_line_break.h"
#include "tev_paint_state.h"
#include "tev_string.h"
#include "tev_text_block.h"

#include "mx_sections.h"

#include <cstring>

namespace {

// The three words at 140, 144 and 148 fill the record exactly up to TEV_LABEL_SIZE (152), so a new
// field needs a larger size.
constexpr int32_t kTag = 140;
constexpr int32_t kText = 144;
constexpr int32_t kLineBreaker = 148;

// Indexed by event code: 32 entries serve codes 0 to 31, and TEV_LABEL_TEXT (31) takes the last
// slot.
struct TevLabelClass {
    TevEventHandler handlers[TEV_LABEL_EVENTS];
};

MX_VMBSS(TevLabelClass*, g_labelClass);

TevHandle Field(TevHandle label, int32_t offset)
{
    return TevRecord_getWord(label, kTag, TEV_TAG_LBL, offset);
}

// Minimum size from "W", preferred size from the text, both through the
// notifying setters.
void Resize(TevHandle label)
{
    int32_t width, height;
    TevTextBlock_minimumSize(label, &width, &height);
    TevComponent_setMinimumSize(label, width, height);
    TevTextBlock_preferredSize(label, Field(label, kText), &width, &height);
    TevComponent_setPreferredSize(label, width, height);
}

}  // namespace

int32_t TevLabel_initializeClass(int32_t, const char* const*)
{
    auto* record = static_cast<TevLabelClass*>(TevMem_allocPointer(sizeof(TevLabelClass)));
    if (!record)
        return -1;
    for (TevEventHandler& handler : record->handlers)
        handler = TevLabel_defaultEventHandler;
    // Published only once all slots are filled; after a failed allocation the pointer keeps its
    // former value.
    g_labelClass = record;
    return 0;
}

int32_t TevLabel_finalizeClass()
{
    if (g_labelClass)
        TevMem_freePointer(g_labelClass);
    g_labelClass = nullptr;
    return 0;
}

TevHandle TevLabel_create(int32_t style)
{
    // The manager is made first, so a failure here leaves nothing to undo.
    TevHandle lineBreaker = TevLineBreak_new();
    if (lineBreaker == TEV_NO_HANDLE)
        return TEV_NO_HANDLE;
    TevHandle label = TevMem_allocHandle(TEV_LABEL_SIZE);
    if (label == TEV_NO_HANDLE) {
        TevLineBreak_free(lineBreaker);
        return TEV_NO_HANDLE;
    }
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(label));
    std::memset(record, 0, TEV_LABEL_SIZE);
    TevComponent_initDefault(label, record, TevLabel_handleEvent, TevComponent_zeroKeyHandler,
                             TevComponent_zeroPointerHandler, style, TEV_LABEL_TYPE);
    TevSetWordAt(record, kTag, TEV_TAG_LBL);
    TevSetWordAt(record, kText, TEV_NO_HANDLE);
    TevSetWordAt(record, kLineBreaker, lineBreaker);
    // The font is copied out while the record is locked and given to the manager after the unlock.
    int32_t font = TevIntAt(record, TEV_COMP_FONT);
    TevMem_unlockHandle(label);
    TevLineBreak_setFont(lineBreaker, font);
    // A new label has no width yet, so its text starts at width 0 until a resize event rewraps it.
    const int32_t noWidth = 0;
    if (TevLineBreak_setWidths(lineBreaker, &noWidth, 1) < 0) {
        // Undone by hand and not through TevLabel_destroy: no created event has gone out yet, so
        // no destroyed event may follow.
        record = TevRecord_lockTagged(label, kTag, TEV_TAG_LBL);
        TevSetWordAt(record, kTag, 0);
        TevComponent_fini(record);
        TevMem_unlockHandle(label);
        TevMem_freeHandle(label);
        TevLineBreak_free(lineBreaker);
        return TEV_NO_HANDLE;
    }
    TevComponent_setInsets(label, 0, 0, 0, 0);
    int32_t width, height;
    TevTextBlock_minimumSize(label, &width, &height);
    // Quiet setters, because handlers have not yet been told that the label exists.
    TevComponent_setMinimumSizeQuiet(label, width, height);
    TevComponent_setPreferredSizeQuiet(label, width, height);
    TevComponent_sendEvent(label, TEV_LABEL_CREATED, style, 0, 0, 0);
    // A handler of the created event may have changed the font, so the font is read and the sizes
    // are measured again, this time with the notifying setters.
    TevLineBreak_setFont(lineBreaker, TevComponent_getFont(label));
    TevTextBlock_minimumSize(label, &width, &height);
    TevComponent_setMinimumSize(label, width, height);
    TevComponent_setPreferredSize(label, width, height);
    TevComponent_setState(label, 0);
    return label;
}

void TevLabel_destroy(TevHandle label)
{
    // Sent first, while the record, the text and the manager can still be used by a handler.
    TevComponent_sendEvent(label, TEV_LABEL_DESTROYED, 0, 0, 0, 0);
    uint8_t* record = TevRecord_lockTagged(label, kTag, TEV_TAG_LBL);
    TevComponent_detachFromOwner(label, record);
    // Both handles are read out now, since they are needed after the record is gone.
    TevHandle lineBreaker = TevWordAt(record, kLineBreaker);
    TevHandle text = TevWordAt(record, kText);
    TevSetWordAt(record, kTag, 0);
    TevComponent_fini(record);
    TevMem_unlockHandle(label);
    TevMem_freeHandle(label);
    TevLineBreak_free(lineBreaker);
    if (text != TEV_NO_HANDLE)
        TevString_free(text);
}

int32_t TevLabel_setText(TevHandle label, const uint16_t* chars, int32_t count)
{
    TevHandle text = TevString_new(chars, count);
    if (text == TEV_NO_HANDLE)
        return -1;
    // The old string is freed last, after the record, the manager and the handlers have moved to
    // the new one. The manager's lines store the text handle, so it must let go of the old text
    // first.
    TevHandle old = Field(label, kText);
    TevRecord_setWord(label, kTag, TEV_TAG_LBL, kText, text);
    TevLineBreak_setText(Field(label, kLineBreaker), text);
    TevComponent_sendEvent(label, TEV_LABEL_TEXT, static_cast<int32_t>(text), 0, 0, 0);
    if (old != TEV_NO_HANDLE)
        TevString_free(old);
    return 0;
}

// The string stays the label's own: the next successful TevLabel_setText or TevLabel_destroy frees
// it.
TevHandle TevLabel_getText(TevHandle label)
{
    return Field(label, kText);
}

int32_t TevLabel_handleEvent(const TevEventRecord* event)
{
    TevHandle label = event->component;
    int32_t code = event->code;
    // Done before the handler runs, so that its measuring and painting already see the new width,
    // mode or font.
    if (code == TEV_EVENT_RESIZED || code == TEV_EVENT_TRUNCATE)
        TevTextBlock_rewrap(label, Field(label, kLineBreaker));
    else if (code == TEV_EVENT_FONT)
        TevLineBreak_setFont(Field(label, kLineBreaker), event->p1);
    // A code outside 0 to 31, such as -1 or 32, bypasses the table and goes to the default
    // handler.
    int32_t result = code >= 0 && code < TEV_LABEL_EVENTS ? g_labelClass->handlers[code](event)
                                                          : TevLabel_defaultEventHandler(event);
    // Here the rewrap comes after the handler, so that it uses the layout the handler leaves
    // behind.
    if (code == TEV_EVENT_RELAYOUT_QUERY)
        TevTextBlock_rewrap(label, Field(label, kLineBreaker));
    return result;
}

int32_t TevLabel_defaultEventHandler(const TevEventRecord* event)
{
    TevHandle label = event->component;
    switch (event->code) {
    case TEV_EVENT_FONT:
    // Font and text both change the measured size, so they share the resizing and the repaint.
    case TEV_LABEL_TEXT:
        Resize(label);
        TevComponent_requestRepaint(label);
        return 0;
    case TEV_EVENT_PAINT: TevLabel_paint(label, event->p1); return 0;
    case TEV_EVENT_PREFERRED_HEIGHT_FOR_WIDTH:
        return TevTextBlock_preferredHeightForWidth(label, Field(label, kText), event->p1);
    case TEV_LABEL_CREATED:
    case TEV_LABEL_DESTROYED: return 0;
    default: return TevComponent_defaultHandler(event);
    }
}

void TevLabel_paint(TevHandle label, int32_t graphics)
{
    uint8_t* record = TevRecord_lockTagged(label, kTag, TEV_TAG_LBL);
    TevPaintState paint;
    TevPaintState_read(record, &paint);
    TevHandle text = TevWordAt(record, kText);
    TevMem_unlockHandle(label);
    if (!TevPaintState_visible(paint))
        return;
    // The top byte is the alpha: 0xFFC0C0C0 gives 255 and is filled, 0x00C0C0C0 gives 0 and is
    // skipped. The mask then leaves the plain colour.
    if (paint.background >> 24) {
        TevGfx_setStrokeStyle(graphics, 0);
        TevGfx_setColor(graphics, paint.background & 0x00FFFFFFu);
        TevGfx_fillRect(graphics, &paint.bounds);
    }
    const TevRect& content = paint.content;
    // Checked after the fill, so a label without text still shows its background.
    if (content.width < 1 || content.height < 1 || (paint.foreground >> 24) == 0 || text == TEV_NO_HANDLE)
        return;
    TevGfx_clipRect(graphics, &content);
    TevGfx_setColor(graphics, paint.foreground & 0x00FFFFFFu);
    TevGfx_setFont(graphics, paint.font);
    TevTextBlock_draw(label, Field(label, kLineBreaker), graphics, &content, content.height);
}
