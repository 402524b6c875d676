/*
 * Drives a push button through calls, key records and pointer records and compares what comes back
 * with text logs. Notifications are logged by the toolkit listener, drawing calls by the recording
 * platform, and class events by a handler that writes to g_events. The logs grow across steps, so
 * a test clears the one it checks before the step under test. Input goes in through the
 * component's dispatch calls, so focus and state take part in the outcome.
 */
#include "tev_button.h"
#include "tev_fixture.h"
#include "tev_key_event.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevButtons = TevStarted;

// Copies each char into one 16-bit unit, which is right for the plain ASCII texts used here. An
// empty string goes in with length 0 and leaves the button without a text, its content being -1.
int32_t SetText(TevHandle button, const std::string& text)
{
    std::vector<uint16_t> units(text.begin(), text.end());
    return TevButton_setText(button, units.data(), static_cast<int32_t>(units.size()));
}

std::string Choice(TevHandle button, int32_t now, int32_t before)
{
    return "0x1000a " + std::to_string(button) + " " + std::to_string(now) + " " + std::to_string(before);
}

int32_t Key(TevHandle button, int32_t type, int32_t code)
{
    const TevKeyRecord key = {button, type, code, 0};
    return TevComponent_dispatchKey(&key);
}

int32_t Pointer(TevHandle button, int32_t type, int32_t second = 0)
{
    const TevPointerRecord pointer = {button, {type, second, 3, 3}};
    return TevComponent_dispatchPointer(&pointer);
}

Strings g_events;

// Replaces a class handler but passes the event on to the default one, so the button still changes
// its content while it is being recorded. The log is global because a handler gets nothing but the
// event.
int32_t RecordEvent(const TevEventRecord* event)
{
    g_events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                       std::to_string(event->p2));
    return TevButton_defaultEventHandler(event);
}

TEST_F(TevButtons, CreatedWithInsetsFocusPolicyAndTheSizeOfItsContent)
{
    int32_t handles = LiveHandles();
    TevHandle button = TevButton_create(2);
    ASSERT_NE(button, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(button), TEV_BUTTON_TYPE);
    EXPECT_EQ(TevComponent_getFocusPolicy(button), 1);
    EXPECT_EQ((std::vector<int32_t>{TevComponent_getInsetTop(button), TevComponent_getInsetLeft(button),
                                    TevComponent_getInsetRight(button), TevComponent_getInsetBottom(button)}),
              (std::vector<int32_t>{2, 2, 3, 3}));
    EXPECT_EQ(TevComponent_getMinimumWidth(button), kCharWidth + 5);
    EXPECT_EQ(TevComponent_getMinimumHeight(button), kLineHeight + 5);
    // Without content: the insets.
    EXPECT_EQ(TevComponent_getPreferredWidth(button), 5);
    EXPECT_EQ(TevComponent_getPreferredHeight(button), 5);
    SetText(button, "OK");
    EXPECT_EQ(TevComponent_getPreferredWidth(button), 2 * kCharWidth + 5);
    EXPECT_EQ(TevComponent_getPreferredHeight(button), kLineHeight + 5);
    // The recording platform's images are 16 x 8.
    TevButton_setImage(button, 55);
    // 16 + 5 is 21 wide and 8 + 5 is 13 high: the image has replaced the text, so "OK" no longer
    // counts.
    EXPECT_EQ(TevComponent_getPreferredWidth(button), 21);
    EXPECT_EQ(TevComponent_getPreferredHeight(button), 13);
    TevButton_setImage(button, -1);
    EXPECT_EQ(TevComponent_getPreferredWidth(button), 5);
    TevButton_destroy(button);
    EXPECT_EQ(LiveHandles(), handles);

    // Makes the first to sixth allocation fail in turn. A creation that needs fewer than nth
    // allocations succeeds and is destroyed here; either way the handle count must return to where
    // it began.
    for (int32_t nth = 1; nth <= 6; ++nth) {
        FailAllocation(nth);
        TevHandle failed = TevButton_create(0);
        FailAllocation(0);
        if (failed != TEV_NO_HANDLE)
            TevButton_destroy(failed);
        EXPECT_EQ(LiveHandles(), handles) << nth;
    }
}

TEST_F(TevButtons, ContentOfAnotherKindIsClearedFirstWithItsOwnEvent)
{
    TevHandle button = TevButton_create(0);
    // The handlers are replaced after the button was made and still see its events, so the class
    // table is read when an event is sent.
    for (int32_t code : {31, 32, 33})
        TevButton_getClass()->handlers[code] = RecordEvent;
    SetText(button, "abc");
    int32_t text = TevButton_getContent(button);
    g_events.clear();
    // A change of kind sends two events: the old kind goes to -1, then the new one gets its value.
    // Going from image 55 to off-screen 66 gives "32 -1 55" and "33 66 -1". Text events end in 0,
    // not in the old handle.
    TevButton_setImage(button, 55);
    TevButton_setOffScreen(button, 66);
    SetText(button, "x");
    int32_t next = TevButton_getContent(button);
    SetText(button, "");
    EXPECT_EQ(g_events, (Strings{"31 -1 0", "32 55 -1", "32 -1 55", "33 66 -1", "33 -1 66",
                                 "31 " + std::to_string(next) + " 0", "31 -1 0"}));
    EXPECT_NE(text, next);
    // An empty text clears the content but keeps the kind, so the kind alone does not tell whether
    // there is anything to draw.
    EXPECT_EQ(TevButton_getContentKind(button), TEV_BUTTON_CONTENT_TEXT);
    EXPECT_EQ(TevButton_getContent(button), -1);
    // A text that cannot be made changes nothing.
    TevButton_setOffScreen(button, 66);
    g_events.clear();
    // The failure must come before the off-screen content is cleared. In the opposite order the
    // button would lose its old content without getting the new one.
    FailAllocation(1);
    EXPECT_EQ(SetText(button, "new"), -1);
    EXPECT_EQ(g_events, Strings{});
    EXPECT_EQ(TevButton_getContentKind(button), TEV_BUTTON_CONTENT_OFFSCREEN);
    EXPECT_TEV_ERROR(TevButton_setPressed(button, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevButton_destroy(button);
}

TEST_F(TevButtons, SelectKeyPressesAndReleases)
{
    TevHandle button = TevButton_create(0);
    TevComponent_setState(button, TEV_STATE_FOCUSED);  // focus policy 1: active at once
    ASSERT_EQ(TevComponent_getState(button), TEV_STATE_ACTIVE);
    ClearNotifications();
    struct Step {
        int32_t type, code, answer, pressed;
    };
    // Nine keys give just two notifications: the repeated press is answered with 1 but changes
    // nothing. The down arrow is taken while the select key is held and answered with 0 in the
    // last step, after the release.
    const Step steps[] = {
        {TEV_KEY_RELEASED, TEV_KEY_SELECT, 1, 0},  // a release without a press posts nothing
        {TEV_KEY_PRESSED, TEV_KEY_SELECT, 1, 1},  {TEV_KEY_PRESSED, TEV_KEY_SELECT, 1, 1},
        {TEV_KEY_MOVE, TEV_KEY_DOWN, 1, 1},  // arrows are swallowed while held
        {TEV_KEY_ACT, TEV_KEY_LEFT, 1, 1},        {TEV_KEY_ACT, TEV_KEY_SELECT, 0, 1},
        {TEV_KEY_MOVE, TEV_KEY_SOFT1, 0, 1},      {TEV_KEY_RELEASED, TEV_KEY_SELECT, 1, 0},
        {TEV_KEY_MOVE, TEV_KEY_DOWN, 0, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Key(button, s.type, s.code), s.answer) << s.type << " " << s.code;
        EXPECT_EQ(TevButton_isPressed(button), s.pressed) << s.type << " " << s.code;
    }
    EXPECT_EQ(Notifications(), (Strings{Choice(button, 1, 0), Choice(button, 0, 1)}));
    // Pressing by call posts nothing.
    ClearNotifications();
    TevButton_setPressed(button, 1);
    TevButton_setPressed(button, 0);
    EXPECT_EQ(Notifications(), Strings{});
    TevButton_destroy(button);
}

TEST_F(TevButtons, DojaStyleReportsAReleaseWithoutAPress)
{
    // Styles are handed over at initialization, so the running toolkit is shut down and started
    // again with two names, and the listener is set for the new run.
    TevToolkit_finalize();
    const char* const styles[] = {"style_plain", "style_doja"};
    ASSERT_EQ(TevToolkit_initialize(2, styles, RecordingHooks()), 0);
    TevToolkit_setListener(RecordListener);
    EXPECT_EQ(TevButton_getClass()->doja, 1);
    TevHandle button = TevButton_create(0);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    ClearNotifications();
    Key(button, TEV_KEY_RELEASED, TEV_KEY_SELECT);
    EXPECT_EQ(Notifications(), Strings{Choice(button, 0, 0)});
    TevButton_destroy(button);
}

TEST_F(TevButtons, PointerArmsTheButtonAndFollowsThePen)
{
    TevHandle button = TevButton_create(0);
    ClearNotifications();
    // Not focused: a press does nothing.
    Pointer(button, TEV_POINTER_PRESSED);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    // A press whose second word is not 0 is not a press of the button.
    Pointer(button, TEV_POINTER_PRESSED, 1);
    // Covers two presses at once, the one before the focus and the one with second word 1, as the
    // log was not cleared between them.
    EXPECT_EQ(Notifications(), Strings{});
    Pointer(button, TEV_POINTER_PRESSED);
    Pointer(button, TEV_POINTER_LEFT);
    Pointer(button, TEV_POINTER_ENTERED);
    Pointer(button, TEV_POINTER_LIFTED);
    Pointer(button, TEV_POINTER_RELEASED);
    // Disarmed: the pen crossing the button changes nothing.
    Pointer(button, TEV_POINTER_ENTERED);
    EXPECT_EQ(Notifications(),
              (Strings{Choice(button, 1, 0), Choice(button, 0, 1), Choice(button, 1, 0), Choice(button, 0, 1)}));

    // Losing the focus disarms, but leaves the button pressed.
    Pointer(button, TEV_POINTER_PRESSED);
    TevComponent_setState(button, TEV_STATE_NORMAL);
    EXPECT_EQ(TevButton_isPressed(button), 1);
    ClearNotifications();
    // An armed button would go up here and post a change from 1 to 0. The empty log shows that it
    // is disarmed although it still counts as pressed.
    Pointer(button, TEV_POINTER_LEFT);
    EXPECT_EQ(Notifications(), Strings{});
    // So does hiding it.
    TevButton_setPressed(button, 0);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    TevComponent_show(button, 100);
    Pointer(button, TEV_POINTER_PRESSED);
    TevComponent_hide(button);
    ClearNotifications();
    Pointer(button, TEV_POINTER_LEFT);
    EXPECT_EQ(Notifications(), Strings{});
    TevButton_destroy(button);
}

TEST_F(TevButtons, PressedFaceSinksAndTheEdgesChangePlaces)
{
    TevHandle button = TevButton_create(0);
    // The button covers x 10 to 21 and y 20 to 29. The edges are drawn on these outer pixels, and
    // the shadow one pixel further in, at x 20 and y 28.
    TevComponent_setLocation(button, 10, 20);
    TevComponent_setSize(button, 12, 10);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    TevComponent_show(button, 100);
    ClearCalls();
    TevComponent_paint(button, 100);
    // Light edge grey, dark edge black, shadow inside the dark edge, the
    // face in the background, the dotted focus frame in the text colour.
    EXPECT_EQ(Calls(), (Strings{"setStrokeStyle 100 0", "setColor 100 12632256", "drawLine 100 10 20 20 20",
                                "drawLine 100 10 21 10 28", "setColor 100 0", "drawLine 100 10 29 21 29",
                                "drawLine 100 21 20 21 29", "setColor 100 8421504", "drawLine 100 11 28 20 28",
                                "drawLine 100 20 21 20 28", "setColor 100 16777215", "fillRect 100 11 21 9 7",
                                "setClip 100 12 22 7 5", "setStrokeStyle 100 1", "setColor 100 0",
                                "drawRect 100 12 22 6 4"}));
    // When pressed, the shadow moves to the top and left, at y 21 and x 11, and the face starts at
    // 12, 22 instead of 11, 21. The face keeps its 9 by 7 pixels, so it now reaches the dark
    // edge's old shadow line.
    TevButton_setPressed(button, 1);
    ClearCalls();
    TevComponent_paint(button, 100);
    EXPECT_EQ(Calls(), (Strings{"setStrokeStyle 100 0", "setColor 100 0", "drawLine 100 10 20 20 20",
                                "drawLine 100 10 21 10 28", "setColor 100 12632256", "drawLine 100 10 29 21 29",
                                "drawLine 100 21 20 21 29", "setColor 100 8421504", "drawLine 100 11 21 20 21",
                                "drawLine 100 11 21 11 28", "setColor 100 16777215", "fillRect 100 12 22 9 7",
                                "setClip 100 13 23 6 4", "setStrokeStyle 100 1", "setColor 100 0",
                                "drawRect 100 13 23 6 4"}));
    TevButton_destroy(button);
}

TEST_F(TevButtons, ContentIsPlacedByAlignmentAndGreyWhenDisabled)
{
    TevHandle button = TevButton_create(0);
    TevComponent_setSize(button, 40, 20);
    TevComponent_show(button, 100);
    // The insets leave 35 by 15 pixels. (35 - 16) / 2 is 9 and (15 - 8) / 2 is 3, both rounded
    // down; adding the inset of 2 gives 11, 5.
    TevButton_setImage(button, 55);
    ClearCalls();
    TevComponent_paint(button, 100);
    // Content 35 x 15 at (2, 2); the 16 x 8 image centred in it.
    EXPECT_EQ(CallsStartingWith("drawImage"), Strings{"drawImage 100 55 11 5 0"});
    TevButton_setOffScreen(button, kScreenSurface);  // 240 x 320: overflows, placed at the top left
    ClearCalls();
    TevComponent_paint(button, 100);
    EXPECT_EQ(CallsStartingWith("drawOffScreen"), Strings{"drawOffScreen 100 1 2 2 0"});

    SetText(button, "ab");
    TevComponent_setState(button, 0);
    ClearCalls();
    TevComponent_paint(button, 100);
    Strings text = CallsStartingWith("setColor 100 14671839");
    EXPECT_EQ(text.size(), 1u);
    // At 6 by 10 pixels a character the text is 12 by 10, so it starts at (35 - 12) / 2 + 2 = 13
    // and (15 - 10) / 2 + 2 = 4, halves rounded down.
    EXPECT_EQ(CallsStartingWith("drawChars"), Strings{"drawChars 100 \"ab\" 13 4"});
    TevButton_destroy(button);
}

TEST_F(TevButtons, FocusedButtonInAnInactiveOwnerLooksNormal)
{
    ProbeComponent owner;
    CreateProbe(&owner);
    TevHandle button = TevButton_create(0);
    TevComponent_setSize(button, 20, 20);
    TevComponent_setOwner(button, owner.handle);
    TevComponent_setState(button, TEV_STATE_FOCUSED);
    TevComponent_show(button, 100);
    // Between the two rounds nothing but the owner's state changes. The focus frame is the one
    // part of the button drawn with drawRect, so the count of these calls tells whether it is
    // painted as focused.
    for (auto [ownerState, frames] : {std::pair{TEV_STATE_FOCUSED, 0u}, std::pair{TEV_STATE_ACTIVE, 1u}}) {
        TevComponent_setStateQuiet(owner.handle, ownerState);
        ClearCalls();
        TevComponent_paint(button, 100);
        EXPECT_EQ(CallsStartingWith("drawRect").size(), frames) << ownerState;
    }
    TevComponent_setOwner(button, TEV_NO_HANDLE);
    TevButton_destroy(button);
    DestroyProbe(&owner);
}

}  // namespace
}  // namespace tev_test
