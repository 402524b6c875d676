// The text input and the text box over the recording platform: text and
// maximum size, properties and their events, the native editor's opening
// and closing, sizes, layout with the scroll bar, scrolling and the
// password mask.
#include "tev_fixture.h"

#include "tev_gfx.h"
#include "tev_line_break.h"
#include "tev_scroll_bar.h"
#include "tev_string.h"
#include "tev_text_box.h"
#include "tev_text_input.h"

#include <cstdio>
#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// Widens each char by itself and decodes nothing, so it is meant for ASCII text.
std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

std::string TextOf(TevHandle handle)
{
    TevHandle text = TevTextInput_getText(handle);
    if (text == TEV_NO_HANDLE)
        return "<none>";
    std::string result;
    int32_t length = TevString_getLength(text);
    const uint16_t* chars = TevString_lockChars(text);
    for (int32_t i = 0; i < length; ++i)
        result += static_cast<char>(chars[i]);
    TevString_unlockChars(text);
    return result;
}

int32_t SetText(TevHandle handle, const std::string& text)
{
    std::vector<uint16_t> units = Units(text);
    return TevTextInput_setText(handle, units.data(), static_cast<int32_t>(units.size()));
}

int32_t Insert(TevHandle handle, const std::string& text, int32_t position)
{
    std::vector<uint16_t> units = Units(text);
    return TevTextInput_insert(handle, units.data(), static_cast<int32_t>(units.size()), position);
}

// The text events as the class slots see them, "code p1 p2".
Strings g_events;

// The event goes on to the default handler after it is logged. A handler that only logged would
// cut the box off from its own reaction to text changes.
int32_t RecordTextEvent(const TevEventRecord* event)
{
    g_events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                       std::to_string(event->p2));
    return TevTextBox_defaultEventHandler(event);
}

// Notifications are recorded; their callbacks are kept so that a test can
// hand an invoke-later back as the Java side does.
struct Posted {
    TevCallback callback;
    // Kept by value, because the callback is run later, when the pointer given to the listener can
    // no longer be relied on.
    TevNotification notification;
};
std::vector<Posted> g_posted;

// Passes everything on to the fixture's listener as well, so Notifications() still shows the full
// list.
int32_t KeepListener(TevCallback callback, const TevNotification* notification)
{
    g_posted.push_back({callback, *notification});
    return RecordListener(callback, notification);
}

void RunInvokeLater()
{
    // Works on a copy, since a callback may post new notifications and so make g_posted grow
    // during the loop. The list itself is not emptied: a second call without Forget() would hand
    // the same events back again.
    std::vector<Posted> posted = g_posted;
    for (const Posted& p : posted)
        if (p.notification.code == TEV_NOTIFY_INVOKE_LATER)
            p.callback(reinterpret_cast<const int32_t*>(&p.notification));
}

// The native editor: records its requests; closing copies "typed" back.
Strings g_editor;

void EditorOpen(TevHandle)
{
    g_editor.push_back("open");
}

// Stores the fixed word whatever the box held before, so a test can tell from the text alone that
// the copy back took place. The log entry comes before the store.
void EditorClose(TevHandle component)
{
    g_editor.push_back("close");
    std::vector<uint16_t> typed = Units("typed");
    TevTextInput_storeText(component, typed.data(), static_cast<int32_t>(typed.size()));
}

// The drawChars calls on the screen's context, without their prefix.
Strings DrawnChars()
{
    // The blank at the end keeps a context whose number merely starts with the same digits from
    // matching. What is left of a call is the quoted text, x and y.
    const std::string prefix = "drawChars " + std::to_string(TevScreen_getGraphics()) + " ";
    Strings drawn;
    for (const std::string& call : CallsStartingWith(prefix))
        drawn.push_back(call.substr(prefix.size()));
    return drawn;
}

// Builds the line that the recorded notification gives: the code in hex, the component, and two
// parameters of 0. It only fits notifications without parameters.
std::string Hex(int32_t code, TevHandle component)
{
    char text[64];
    std::snprintf(text, sizeof text, "%#x %d 0 0", static_cast<unsigned>(code), static_cast<int>(component));
    return text;
}

// Each test gets a box on the started toolkit, with text events, notifications, editor requests
// and drawing calls all recorded. The recordings are globals, so a test calls Forget() or clears a
// single one before the step it looks at.
class TextBoxes : public TevStarted {
protected:
    void SetUp() override
    {
        TevStarted::SetUp();
        TevToolkit_setListener(KeepListener);
        TevTextInput_setEditorPeer({EditorOpen, EditorClose});
        // The handlers belong to the class, not to one box, so they can be set before the box
        // exists.
        for (int32_t code = TEV_TEXT_CHANGED; code <= TEV_TEXT_TITLE_TEXT_CHANGED; ++code)
            TevTextBox_setEventHandler(code, RecordTextEvent);
        box_ = TevTextBox_create(0);
        ASSERT_NE(box_, TEV_NO_HANDLE);
        // Comes last, to drop whatever creating the box has recorded.
        Forget();
    }

    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed, and then there is no box to
        // destroy. An existing one goes first, while the peer is still set and the toolkit is
        // still running.
        if (box_ != TEV_NO_HANDLE)
            TevTextBox_destroy(box_);
        TevTextInput_setEditorPeer({});
        g_posted.clear();
        TevStarted::TearDown();
    }

    static void Forget()
    {
        g_events.clear();
        g_editor.clear();
        g_posted.clear();
        ClearNotifications();
        ClearCalls();
    }

    // A box at (0, 0) of 100 x 40: content {4, 4, 93, 33}, 3.3 lines.
    void Place() const
    {
        TevComponent_setSize(box_, 100, 40);
        // A resize also focuses the box, so its traces are dropped and tests start with empty
        // recordings. The size gives 100 - 4 - 3 = 93 by 40 - 4 - 3 = 33 pixels of content.
        Forget();
    }

    void Paint() const { TevComponent_paint(box_, TevScreen_getGraphics()); }

    TevHandle box_ = TEV_NO_HANDLE;
};

TEST_F(TextBoxes, MaximumSizeClampsCutsAndFreesAgain)
{
    SetText(box_, "abcdefgh");
    TevTextInput_setCaretPosition(box_, 8);
    g_events.clear();

    // Sizes above 65535 are cut to that and not refused, and the call returns the size now in
    // force.
    EXPECT_EQ(TevTextInput_setMaxSize(box_, 100000), 65535);
    EXPECT_EQ(TevStringBuffer_getCapacity(TevTextInput_getText(box_)), 65535);
    EXPECT_EQ(TevTextInput_setMaxSize(box_, 65535), 65535);  // unchanged: no event
    // A smaller size keeps the units that fit; the caret is not moved.
    EXPECT_EQ(TevTextInput_setMaxSize(box_, 3), 3);
    EXPECT_EQ(TextOf(box_), "abc");
    // The caret is left at 8 in a text of three units, so nothing may assume that it lies within
    // the text after the maximum has been lowered.
    EXPECT_EQ(TevTextInput_getCaretPosition(box_), 8);
    // An entry is the code, the new size and the old one, with -1 for unlimited. The repeated
    // 65535 is missing, as only a change is announced.
    EXPECT_EQ(g_events, (Strings{"30 65535 -1", "30 3 65535"}));

    // The text already fills the maximum of 3, so a longer text and a single inserted unit are
    // both refused. They are not cut to fit, unlike the text that was there when the maximum was
    // lowered.
    EXPECT_TEV_ERROR(SetText(box_, "abcd"), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(Insert(box_, "x", 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevTextInput_setMaxSize(box_, -2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(TextOf(box_), "abc");

    // -1 makes the size unlimited again, and says so.
    g_events.clear();
    EXPECT_EQ(TevTextInput_setMaxSize(box_, -1), -1);
    EXPECT_EQ(g_events, (Strings{"30 -1 3"}));
    EXPECT_EQ(SetText(box_, "abcdefgh"), 0);
    EXPECT_EQ(TextOf(box_), "abcdefgh");

    // No memory for the new buffer: size, text and events stay as they were.
    g_events.clear();
    FailAllocation(1);
    // The return value is the size still in force, here -1 for unlimited, and not an error code.
    EXPECT_EQ(TevTextInput_setMaxSize(box_, 10), -1);
    EXPECT_EQ(TevTextInput_getMaxSize(box_), -1);
    EXPECT_EQ(TextOf(box_), "abcdefgh");
    EXPECT_EQ(g_events, Strings{});
}

TEST_F(TextBoxes, InsertGrowsAFullBufferAndDeleteClampsTheCaret)
{
    // A fresh component: no text until the first one, and an empty one counts.
    EXPECT_EQ(TextOf(box_), "<none>");
    EXPECT_EQ(TevTextInput_setText(box_, nullptr, 0), 0);
    EXPECT_EQ(TextOf(box_), "");
    // The first parameter is the handle of the new text, which exists even though the text is
    // empty.
    EXPECT_EQ(g_events, (Strings{"29 " + std::to_string(static_cast<int32_t>(TevTextInput_getText(box_))) + " 0"}));
    EXPECT_EQ(TevTextInput_getCaretPosition(box_), 0);

    // The buffer of "abcd" is full: the insert keeps the text around it.
    Place();
    SetText(box_, "abcd");
    // Without a maximum size the buffer is made just as long as the text. The next insert
    // therefore has to move to a larger one, carrying over the units before and after position 2.
    EXPECT_EQ(TevStringBuffer_getCapacity(TevTextInput_getText(box_)), 4);
    EXPECT_EQ(Insert(box_, "XY", 2), 0);
    EXPECT_EQ(TextOf(box_), "abXYcd");
    // Position 7 is past the end of six units; the end itself, 6, would be the last one possible.
    EXPECT_TEV_ERROR(Insert(box_, "z", 7), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevTextInput_insert(box_, nullptr, -1, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(TextOf(box_), "abXYcd");

    // The caret is asked to go to 10 in a text of six units. Once three of them are deleted it
    // must stand at 3, the new end.
    TevTextInput_setCaretPosition(box_, 10);
    EXPECT_EQ(TevTextInput_delete(box_, 0, 3), 0);
    EXPECT_EQ(TextOf(box_), "Ycd");
    EXPECT_EQ(TevTextInput_getCaretPosition(box_), 3);
    EXPECT_TEV_ERROR(TevTextInput_delete(box_, 2, 5), TEV_ERROR_ILLEGAL_ARGUMENT);

    // The line-break manager always has the current text.
    TevHandle lineBreaker = TevTextInput_getLineBreaker(box_);
    // Asks for up to five lines and gets the number there are. One line of three units shows that
    // the breaker works on "Ycd" and not on the text before the insert or the delete.
    EXPECT_EQ(TevLineBreak_ensureLines(lineBreaker, 5), 1);
    EXPECT_EQ(TevLineBreak_getLineLength(lineBreaker, 0), 3);
}

TEST_F(TextBoxes, DeletingFromATextThatNeverExisted)
{
    g_events.clear();
    TevTextInput_delete(box_, 0, 0);  // counts as empty
    // The -1 stands where the handle of the text would be, because deleting nothing does not
    // create a text.
    EXPECT_EQ(g_events, (Strings{"29 -1 0"}));
    EXPECT_EQ(TevTextInput_getCaretPosition(box_), 0);
    // The same count on an existing text would be an illegal argument. Here the missing text is
    // what is reported, as an illegal state.
    EXPECT_TEV_ERROR(TevTextInput_delete(box_, 0, 1), TEV_ERROR_ILLEGAL_STATE);
    // The first insert makes the buffer.
    EXPECT_EQ(Insert(box_, "ab", 0), 0);
    EXPECT_EQ(TextOf(box_), "ab");
}

TEST_F(TextBoxes, PropertiesSendTheirEventOnlyWhenTheyChange)
{
    struct Case {
        int32_t (*set)(TevHandle, int32_t);
        int32_t (*get)(TevHandle);
        int32_t code, initial, changed;
        bool flag;
    };
    // Each row names the setter, its getter, the event code, the value of a fresh box and another
    // valid one. Rows with the last field true take only 0 and 1.
    const Case cases[] = {
        {TevTextInput_setConstraints, TevTextInput_getConstraints, 31, 0, 5, false},
        {TevTextInput_setEditable, TevTextInput_isEditable, 33, 1, 0, true},
        {TevTextInput_setPasswordMode, TevTextInput_getPasswordMode, 34, 0, 1, true},
        {TevTextInput_setSensitiveMode, TevTextInput_getSensitiveMode, 35, 0, 1, true},
        {TevTextInput_setPredictiveMode, TevTextInput_getPredictiveMode, 36, 1, 0, true},
        {TevTextInput_setCapitalMode, TevTextInput_getCapitalMode, 37, 0, 2, false},
        {TevTextInput_setAllowedLineBreak, TevTextInput_getAllowedLineBreak, 38, 1, 0, true},
    };
    for (const Case& c : cases) {
        g_events.clear();
        EXPECT_EQ(c.get(box_), c.initial) << c.code;
        // Setting the initial value must send nothing, so the single entry expected below can only
        // come from the second call. It reads code, new value, old value.
        c.set(box_, c.initial);
        c.set(box_, c.changed);
        EXPECT_EQ(c.get(box_), c.changed) << c.code;
        EXPECT_EQ(g_events, (Strings{std::to_string(c.code) + " " + std::to_string(c.changed) + " " +
                                     std::to_string(c.initial)}));
        if (c.flag)
            EXPECT_TEV_ERROR(c.set(box_, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    }
    // Unlike the flags, this mode also takes 2, as its row above shows; the first values out of
    // range on either side are 3 and -1.
    EXPECT_TEV_ERROR(TevTextInput_setCapitalMode(box_, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevTextInput_setCapitalMode(box_, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(TevTextInput_setConstraints(box_, 0x7FFF1234), 0);  // any word is kept
    EXPECT_EQ(TevTextInput_getConstraints(box_), 0x7FFF1234);

    // The string setters always send theirs, a new string each time.
    g_events.clear();
    std::vector<uint16_t> upper = Units("MIDP_UPPERCASE_LATIN");
    TevTextInput_setInputModeText(box_, upper.data(), static_cast<int32_t>(upper.size()));
    // The handle is read straight after each call, because the next call puts another string in
    // its place and the event has to name the one set by its own call.
    TevHandle first = TevTextInput_getInputModeText(box_);
    TevTextInput_setInputModeText(box_, upper.data(), static_cast<int32_t>(upper.size()));
    TevHandle second = TevTextInput_getInputModeText(box_);
    EXPECT_EQ(g_events, (Strings{"32 " + std::to_string(static_cast<int32_t>(first)) + " 0",
                                 "32 " + std::to_string(static_cast<int32_t>(second)) + " 0"}));
    // No text makes an empty string here, while the title text below goes back to having no string
    // at all. Code that reads the title has to allow for that.
    TevTextInput_setInputModeText(box_, nullptr, 0);
    ASSERT_NE(TevTextInput_getInputModeText(box_), TEV_NO_HANDLE);
    EXPECT_EQ(TevString_getLength(TevTextInput_getInputModeText(box_)), 0);

    g_events.clear();
    std::vector<uint16_t> title = Units("Name");
    TevTextInput_setTitleText(box_, title.data(), 4);
    EXPECT_NE(TevTextInput_getTitleText(box_), TEV_NO_HANDLE);
    TevTextInput_setTitleText(box_, title.data(), 0);
    EXPECT_EQ(TevTextInput_getTitleText(box_), TEV_NO_HANDLE);
    TevTextInput_setTitleText(box_, title.data(), 4);
    TevTextInput_setTitleText(box_, nullptr, 0);
    EXPECT_EQ(TevTextInput_getTitleText(box_), TEV_NO_HANDLE);
    // Four calls and four events, clearing included. The second is the first clearing, with -1 in
    // place of a handle.
    EXPECT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[1], "39 -1 0");
}

TEST_F(TextBoxes, TheEditorOpensLaterAndClosesWithTheTextCopiedBack)
{
    SetText(box_, "old");
    Forget();
    // Activation marks the box as editing at once but only posts a request for the editor. The
    // editor opens when the listener's side hands that event back, so there is a stretch in which
    // the box is editing without an open editor.
    TevComponent_setState(box_, TEV_STATE_ACTIVE);
    EXPECT_EQ(TevComponent_isEditing(box_), 1);
    EXPECT_EQ(Notifications(), (Strings{Hex(TEV_NOTIFY_INVOKE_LATER, box_), Hex(TEV_NOTIFY_ACTIVATED, box_)}));
    EXPECT_EQ(g_editor, Strings{});  // not before the event comes back

    RunInvokeLater();
    EXPECT_EQ(g_editor, (Strings{"open"}));
    EXPECT_EQ(TevTextInput_isEditorOpen(box_), 1);

    ClearNotifications();
    g_events.clear();
    // Leaving the active state closes the editor first, which stores its text, and only then sends
    // the notifications. A listener told of the changed value can thus already read "typed".
    TevComponent_setState(box_, TEV_STATE_FOCUSED);
    EXPECT_EQ(g_editor, (Strings{"open", "close"}));
    EXPECT_EQ(TevTextInput_isEditorOpen(box_), 0);
    EXPECT_EQ(TevComponent_isEditing(box_), 0);
    EXPECT_EQ(TextOf(box_), "typed");
    EXPECT_EQ(g_events, Strings{});  // the copy back sends no text event
    EXPECT_EQ(Notifications(), (Strings{Hex(TEV_NOTIFY_VALUE_CHANGED, box_), Hex(TEV_NOTIFY_EDITING_ENDED, box_),
                                        Hex(TEV_NOTIFY_DEACTIVATED, box_)}));
}

TEST_F(TextBoxes, DeactivationBeforeTheEditorOpened)
{
    TevComponent_setState(box_, TEV_STATE_ACTIVE);
    // The box leaves the active state while the request is still under way. Since the request
    // cannot be called back, its handler has to look again at whether the box is still editing.
    TevComponent_setState(box_, TEV_STATE_FOCUSED);
    EXPECT_EQ(TevComponent_isEditing(box_), 0);
    RunInvokeLater();  // comes back too late: nothing opens
    EXPECT_EQ(g_editor, Strings{});
    EXPECT_EQ(TevTextInput_isEditorOpen(box_), 0);
    // The end is announced just as after a real editing session, changed value included, though no
    // editor was open and the text is the same.
    EXPECT_EQ(Notifications(), (Strings{Hex(TEV_NOTIFY_INVOKE_LATER, box_), Hex(TEV_NOTIFY_ACTIVATED, box_),
                                        Hex(TEV_NOTIFY_VALUE_CHANGED, box_), Hex(TEV_NOTIFY_EDITING_ENDED, box_),
                                        Hex(TEV_NOTIFY_DEACTIVATED, box_)}));
}

TEST_F(TextBoxes, ReadOnlyAndSelfActivatingInputsOpenNoEditor)
{
    // Not editable: no editor, but the end of editing is still announced.
    TevTextInput_setEditable(box_, 0);
    Forget();
    TevComponent_setState(box_, TEV_STATE_ACTIVE);
    TevComponent_setState(box_, TEV_STATE_FOCUSED);
    // Compared with an editable box, the request for the editor and the changed value are missing.
    // Code that waits for the end of editing still gets its notification.
    EXPECT_EQ(Notifications(), (Strings{Hex(TEV_NOTIFY_ACTIVATED, box_), Hex(TEV_NOTIFY_EDITING_ENDED, box_),
                                        Hex(TEV_NOTIFY_DEACTIVATED, box_)}));

    // Focus policy 1: the text input leaves the states alone.
    TevTextInput_setEditable(box_, 1);
    TevComponent_setFocusPolicyQuiet(box_, 1);
    // The first half left the box focused. It is put back without events, so that the next change
    // to active is a real one.
    TevComponent_setStateQuiet(box_, TEV_STATE_NORMAL);
    Forget();
    TevComponent_setState(box_, TEV_STATE_ACTIVE);
    TevComponent_setState(box_, TEV_STATE_NORMAL);
    // Not even the activation is announced, so under this policy whoever handles the states has to
    // send what is needed.
    EXPECT_EQ(Notifications(), Strings{});
    EXPECT_EQ(TevComponent_isEditing(box_), 0);
}

TEST_F(TextBoxes, AResizeEndsTheEditingOrFocuses)
{
    TevComponent_setState(box_, TEV_STATE_ACTIVE);
    RunInvokeLater();
    // The new size closes the open editor and takes the box from active to focused, not to normal.
    TevComponent_setSize(box_, 50, 20);  // also a screen rotation
    EXPECT_EQ(g_editor, (Strings{"open", "close"}));
    EXPECT_EQ(TevComponent_getState(box_), TEV_STATE_FOCUSED);

    // Back to normal first, or the rotation could not be shown to focus the box by itself.
    TevComponent_setStateQuiet(box_, TEV_STATE_NORMAL);
    TevComponent_notifyScreenRotation(box_);
    EXPECT_EQ(TevComponent_getState(box_), TEV_STATE_FOCUSED);
}

TEST_F(TextBoxes, SizesAndQueries)
{
    // Insets border + 3, + 3, + 2, + 2; "W" and a line for the minimum.
    EXPECT_EQ(TevComponent_getType(box_), TEV_TEXT_BOX_TYPE);
    EXPECT_EQ((std::vector<int32_t>{TevComponent_getInsetTop(box_), TevComponent_getInsetLeft(box_),
                                    TevComponent_getInsetRight(box_), TevComponent_getInsetBottom(box_)}),
              (std::vector<int32_t>{4, 4, 3, 3}));
    // The 7 is the sum of the two insets, 4 + 3, in either direction.
    EXPECT_EQ(TevComponent_getMinimumWidth(box_), kCharWidth + 7);
    EXPECT_EQ(TevComponent_getMinimumHeight(box_), kLineHeight + 7);
    // Preferred: at least the screen's width.
    EXPECT_EQ(TevComponent_getPreferredWidth(box_), kScreenWidth);
    EXPECT_EQ(TevComponent_getPreferredHeight(box_), kLineHeight + 7);
    // Fifty units are wider than the screen, so the text now decides the preferred width. The
    // height stays at one line, because the preferred size does not wrap.
    SetText(box_, std::string(50, 'a'));
    EXPECT_EQ(TevComponent_getPreferredWidth(box_), 50 * kCharWidth + 7);
    EXPECT_EQ(TevComponent_getPreferredHeight(box_), kLineHeight + 7);

    // Height for a width: the stored one while truncating, wrapped otherwise.
    EXPECT_EQ(TevComponent_getPreferredHeightForWidth(box_, 100), kLineHeight + 7);
    TevComponent_setTruncateMode(box_, 0);
    // Of the width of 100 the insets leave 93, which holds 15 units of 6 pixels. Fifty units
    // therefore need four lines.
    EXPECT_EQ(TevComponent_getPreferredHeightForWidth(box_, 100), 4 * kLineHeight + 7);  // 15, 15, 15, 5

    // Three lines and the insets: 3 x 10 + 7 = 37. The query is about the height of the whole box,
    // not of its text area.
    EXPECT_EQ(TevComponent_query1(box_, TEV_TEXT_BOX_HEIGHT_FOR_LINES, 3), 3 * kLineHeight + 7);
    EXPECT_TEV_ERROR(TevComponent_query1(box_, TEV_TEXT_BOX_WIDTH_FOR_CHARS, 3), TEV_ERROR_UNSUPPORTED);
    EXPECT_EQ(TevComponent_getOwner(TevTextBox_getScrollBar(box_)), box_);
    EXPECT_TEV_ERROR(TevTextBox_setEventHandler(46, RecordTextEvent), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevTextBox_setEventHandler(-1, RecordTextEvent), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevTextBox_setKeyHandler(nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
}

TEST_F(TextBoxes, CreationFailsCleanlyAtEveryAllocation)
{
    // Counted with the fixture's own box alive, so these are not zero and only the difference
    // matters.
    int32_t handles = LiveHandles();
    int32_t pointers = LivePointers();
    TevHandle box = TEV_NO_HANDLE;
    // Each round lets a later allocation fail, so every stage of the creation is broken off once.
    // The loop ends with the first success, when nth lies beyond the allocations needed; the limit
    // of 40 only keeps it from running forever.
    for (int32_t nth = 1; nth < 40 && box == TEV_NO_HANDLE; ++nth) {
        FailAllocation(nth);
        box = TevTextBox_create(0);
        // Turned off at once, so that the failure cannot hit an allocation outside the creation.
        FailAllocation(0);
        if (box == TEV_NO_HANDLE) {
            // Whatever was obtained before the failing step has to be given back. The nth in the
            // message names the step that leaked.
            EXPECT_EQ(LiveHandles(), handles) << nth;
            EXPECT_EQ(LivePointers(), pointers) << nth;
        }
    }
    ASSERT_NE(box, TEV_NO_HANDLE);
    TevTextBox_destroy(box);
    EXPECT_EQ(LiveHandles(), handles);
}

TEST_F(TextBoxes, ATapInsideAFocusedBoxActivatesIt)
{
    Place();
    struct Case {
        int32_t state, type, next, x, y;
        int32_t after;
    };
    // The box covers x 0 to 99 and y 0 to 39, so (99, 39) is its last pixel. Only a box that is
    // already focused is activated; the same tap on a normal one leaves it as it is.
    const Case cases[] = {
        {TEV_STATE_FOCUSED, 2, 0, 99, 39, TEV_STATE_ACTIVE},
        {TEV_STATE_FOCUSED, 2, 0, 101, 0, TEV_STATE_FOCUSED},  // outside
        {TEV_STATE_FOCUSED, 1, 0, 5, 5, TEV_STATE_FOCUSED},    // not the lift
        {TEV_STATE_FOCUSED, 2, 1, 5, 5, TEV_STATE_FOCUSED},
        {TEV_STATE_NORMAL, 2, 0, 5, 5, TEV_STATE_NORMAL},
    };
    for (const Case& c : cases) {
        TevComponent_setStateQuiet(box_, c.state);
        const TevPointerRecord pointer = {box_, {c.type, c.next, c.x, c.y}};
        // The result is 0 for taps that activate the box and for those that do not, so only the
        // state tells them apart.
        EXPECT_EQ(TevComponent_dispatchPointer(&pointer), 0);
        EXPECT_EQ(TevComponent_getState(box_), c.after) << c.type << " " << c.x;
        // The quiet reset keeps the next case from starting in an active box, and sends nothing on
        // the way.
        TevComponent_setStateQuiet(box_, TEV_STATE_NORMAL);
    }
    // The select key activates a focused box and ends an active one.
    TevComponent_setStateQuiet(box_, TEV_STATE_FOCUSED);
    const TevKeyRecord select = {box_, 3, 20, 0};
    TevComponent_dispatchKey(&select);
    EXPECT_EQ(TevComponent_getState(box_), TEV_STATE_ACTIVE);
    TevComponent_dispatchKey(&select);
    EXPECT_EQ(TevComponent_getState(box_), TEV_STATE_FOCUSED);
}

TEST_F(TextBoxes, LayoutWithAndWithoutTheScrollBar)
{
    Place();
    TevHandle bar = TevTextBox_getScrollBar(box_);
    TevHandle lineBreaker = TevTextInput_getLineBreaker(box_);
    // Read anew on each call, as the bar is placed again by every layout.
    auto barBounds = [bar] {
        return std::vector<int32_t>{TevComponent_getX(bar), TevComponent_getY(bar), TevComponent_getWidth(bar),
                                    TevComponent_getHeight(bar)};
    };

    // Three lines fit in 33 pixels: no bar, lines as wide as the content.
    SetText(box_, std::string(45, 'a'));
    Paint();
    EXPECT_EQ(TevTextBox_isScrollBarShown(box_), 0);
    EXPECT_EQ(TevLineBreak_getLineLength(lineBreaker, 0), 15);
    EXPECT_EQ(TevTextBox_getScrollOffset(box_), 0);

    // One line more: the bar takes 7 pixels on the right and the lines are
    // wrapped again at 86 (14 units), which makes five of them.
    SetText(box_, std::string(57, 'a'));
    ClearCalls();
    Paint();
    EXPECT_EQ(TevTextBox_isScrollBarShown(box_), 1);
    // The bar reaches into the insets: it starts one pixel above the text, at y 3, and ends two
    // pixels short of the box's right edge and bottom, 91 + 7 = 98 and 3 + 35 = 38.
    EXPECT_EQ(barBounds(), (std::vector<int32_t>{91, 3, 7, 35}));
    EXPECT_EQ(TevLineBreak_getLineLength(lineBreaker, 0), 14);
    // The bar counts in pixels, not in lines: 50 in all, 33 of them visible. The total is that of
    // the narrower lines, after the second wrapping.
    EXPECT_EQ(TevScrollBar_getMaxValue(bar), 5 * kLineHeight);
    EXPECT_EQ(TevScrollBar_getPageSize(bar), 33);
    EXPECT_EQ(DrawnChars()[0], "\"aaaaaaaaaaaaaa\" 4 4");

    // Right to left: the bar on the left, the text moved right past it
    // (and aligned right: 11 + 86 - 84).
    TevDefaults_setLanguageDirection(1);
    // The size goes to 41 and back because the test needs a new layout at the same size as before.
    TevComponent_setSize(box_, 100, 41);
    TevComponent_setSize(box_, 100, 40);
    ClearCalls();
    Paint();
    EXPECT_EQ(barBounds(), (std::vector<int32_t>{3, 3, 7, 35}));
    EXPECT_EQ(DrawnChars()[0], "\"aaaaaaaaaaaaaa\" 13 4");
    // The direction is a default of the toolkit and not a property of this box, so it is put back.
    TevDefaults_setLanguageDirection(0);
}

TEST_F(TextBoxes, ShorteningTheTextPullsTheScrollOffsetBack)
{
    Place();
    SetText(box_, std::string(57, 'a'));
    Paint();
    // 100 is more than there is to scroll, so the offset stops at 50 - 33 = 17. The result tells
    // whether the offset moved, which is why one more pixel returns 0.
    EXPECT_EQ(TevTextBox_scrollBy(box_, 100), 1);
    EXPECT_EQ(TevTextBox_getScrollOffset(box_), 5 * kLineHeight - 33);  // the last line ends at the bottom
    EXPECT_EQ(TevTextBox_scrollBy(box_, 1), 0);
    Paint();
    // The bar is read after a paint, where it must show the same offset as the box.
    EXPECT_EQ(TevScrollBar_getValue(TevTextBox_getScrollBar(box_)), 17);

    // 46 units wrap to 15 + 15 + 15 + 1 or, beside the bar, to 14 + 14 + 14 + 4. The bar thus
    // stays, and the offset of 17 must come back to 40 - 33 = 7.
    SetText(box_, std::string(46, 'a'));  // four lines at either width
    Paint();
    EXPECT_EQ(TevTextBox_getScrollOffset(box_), 4 * kLineHeight - 33);
    SetText(box_, "a");
    Paint();
    EXPECT_EQ(TevTextBox_getScrollOffset(box_), 0);
    EXPECT_EQ(TevTextBox_isScrollBarShown(box_), 0);
    // A text that fits cannot be scrolled, and an offset below 0 is not taken either.
    EXPECT_EQ(TevTextBox_scrollBy(box_, -5), 0);
}

TEST_F(TextBoxes, PasswordMaskBreaksAtLineFeedsAndTheEdge)
{
    Place();
    TevTextInput_setPasswordMode(box_, 1);
    SetText(box_, "ab\ncd");
    struct Case {
        int32_t width, direction;
        Strings stars;
    };
    const Case cases[] = {
        {100, 1, {"4 4", "10 4", "4 14", "10 14"}},
        {100, 2, {"91 4", "85 4", "91 14", "85 14"}},
        {19, 1, {"4 4", "10 4", "4 14", "10 14"}},  // two columns: the line feed wraps first
        {13, 1, {"4 4", "4 14", "4 24", "4 34"}},   // one column
    };
    for (const Case& c : cases) {
        // A height of 60 leaves 53 pixels for the text, enough for the four rows, so no scroll bar
        // takes width away.
        TevComponent_setSize(box_, c.width, 60);
        TevComponent_setDirection(box_, c.direction);
        ClearCalls();
        Paint();
        Strings stars;
        // Each star is drawn by a call of its own. The first four characters, the quoted star and
        // a blank, are cut off to leave its position.
        for (const std::string& call : DrawnChars())
            stars.push_back(call.substr(4));
        EXPECT_EQ(stars, c.stars) << c.width << " " << c.direction;
    }
}

TEST_F(TextBoxes, AnActiveBoxLeavesTheSoftKeysToTheEditor)
{
    Place();
    SetSoftKeyCount(2);
    // Set quietly, so the box is painted as active without an editor being asked for.
    TevComponent_setStateQuiet(box_, TEV_STATE_ACTIVE);
    Paint();
    EXPECT_EQ(CallsStartingWith("setArrowMask"), (Strings{"setArrowMask 0"}));
    // The labels are cleared and shown once each, even though two soft keys are set, and the
    // arrows are masked with 0. A box that is only focused does not show the labels again, as the
    // end of the test checks.
    EXPECT_EQ(CallsStartingWith("clearSoftKeyLabels").size(), 1u);
    EXPECT_EQ(CallsStartingWith("showSoftKeyLabels").size(), 1u);
    TevComponent_setStateQuiet(box_, TEV_STATE_FOCUSED);
    ClearCalls();
    Paint();
    EXPECT_EQ(CallsStartingWith("showSoftKeyLabels"), Strings{});
}

// The style is an option of the initialization, so this test cannot use a fixture that has already
// started the toolkit. It has to reset the recordings, start and finalize by itself.
TEST(TextBoxStyleDoja, NoBorderSmallerInsetsAndSwappedFocusColours)
{
    ResetVmData();
    ResetRecording();
    const char* options[] = {"style_doja"};
    ASSERT_EQ(TevToolkit_initialize(1, options, RecordingHooks()), 0);
    TevToolkit_setListener(RecordListener);
    EXPECT_EQ(TevTextBox_getClass()->borderWidth, 0);
    TevHandle box = TevTextBox_create(0);
    ASSERT_NE(box, TEV_NO_HANDLE);
    // The same additions of 3, 3, 2 and 2 as in the normal style, but over a border of 0 instead
    // of 1.
    EXPECT_EQ((std::vector<int32_t>{TevComponent_getInsetTop(box), TevComponent_getInsetLeft(box),
                                    TevComponent_getInsetRight(box), TevComponent_getInsetBottom(box)}),
              (std::vector<int32_t>{3, 3, 2, 2}));
    // Focused: text in the background colour on a fill of the foreground.
    TevComponent_setSize(box, 100, 40);
    TevComponent_setForeground(box, 0xFF112233u);
    TevComponent_setBackground(box, 0xFF445566u);
    TevComponent_setStateQuiet(box, TEV_STATE_FOCUSED);
    std::vector<uint16_t> text = Units("a");
    TevTextInput_setText(box, text.data(), 1);
    ClearCalls();
    TevComponent_paint(box, TevScreen_getGraphics());
    const std::string g = std::to_string(TevScreen_getGraphics());
    // A drawing call does not carry its colour, which is state of the context. The loop follows
    // the recorded order, remembers the last colour set and notes it with each fill and each text.
    std::string lastColor;
    Strings colored;
    for (const std::string& call : Calls()) {
        if (call.rfind("setColor ", 0) == 0)
            lastColor = call;
        else if (call.rfind("fillRect ", 0) == 0 || call.rfind("drawChars ", 0) == 0)
            colored.push_back(call.substr(0, call.find(' ')) + " in " + lastColor);
    }
    // The focused box fills with the foreground and writes with the background, the reverse of the
    // normal state. The alpha byte is dropped on the way: 0xFF112233 is set as 0x112233. The exact
    // match also rules out further fills, such as a border.
    EXPECT_EQ(colored, (Strings{"fillRect in setColor " + g + " " + std::to_string(0x112233),
                                "drawChars in setColor " + g + " " + std::to_string(0x445566)}));
    TevTextBox_destroy(box);
    // Finalized before counting, as the toolkit's own handles and pointers have to be gone too.
    TevToolkit_finalize();
    EXPECT_EQ(LiveHandles(), 0);
    EXPECT_EQ(LivePointers(), 0);
}

}  // namespace
}  // namespace tev_test
