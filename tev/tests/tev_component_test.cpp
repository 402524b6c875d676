/*
 * Exercises the component base directly through its C functions: the linked list of components,
 * the setters, focus states, key dispatch, painting, relayout and notifications. A ProbeComponent
 * stands in for a concrete class and records events as strings of event number and two parameters,
 * while the fixture records what reaches the toolkit's listener. A typical test creates a probe,
 * clears both records, makes one change and compares the strings exactly, so extra events fail as
 * well as lost ones. The toolkit defaults are shared by the components, so a test that alters the
 * list by hand puts it back.
 */
#include "tev_component.h"
#include "tev_fixture.h"

#include <functional>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevComponentBase = TevStarted;

// The # flag adds the 0x prefix, except for zero, which prints as a bare 0. The longest result is
// 0x and eight digits, well inside the 16 characters.
std::string Hex(int32_t code)
{
    char text[16];
    std::snprintf(text, sizeof text, "%#x", static_cast<unsigned>(code));
    return text;
}

TEST_F(TevComponentBase, CreationWritesTheDefaultsAndLinksTheList)
{
    ProbeComponent a, b, c;
    CreateProbe(&a);
    CreateProbe(&b);
    CreateProbe(&c);
    EXPECT_EQ(TevComponent_getForeground(a.handle), 0xFF000000u);
    EXPECT_EQ(TevComponent_getBackground(a.handle), 0xFFFFFFFFu);
    EXPECT_EQ(TevComponent_getFont(a.handle), kFont);
    EXPECT_EQ(TevComponent_getState(a.handle), TEV_STATE_NORMAL);
    EXPECT_EQ(TevComponent_getOwner(a.handle), TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(a.handle), 1);
    EXPECT_EQ(TevRecord_getWord(a.handle, 0, TEV_TAG_COMP, TEV_COMP_FRAME), 1u);
    // New components are added at the tail, so a, b, c in creation order make a the head and c the
    // tail.
    EXPECT_EQ(TevDefaults_get()->firstComponent, a.handle);
    EXPECT_EQ(TevDefaults_get()->lastComponent, c.handle);

    // Removal is tried in the middle, at the head and on the last one left. Taking out b must join
    // a and c in both directions; taking out a must move the head to c.
    DestroyProbe(&b);
    EXPECT_EQ(TevRecord_getWord(a.handle, 0, TEV_TAG_COMP, TEV_COMP_NEXT), c.handle);
    EXPECT_EQ(TevRecord_getWord(c.handle, 0, TEV_TAG_COMP, TEV_COMP_PREVIOUS), a.handle);
    DestroyProbe(&a);
    EXPECT_EQ(TevDefaults_get()->firstComponent, c.handle);
    DestroyProbe(&c);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
    EXPECT_EQ(TevDefaults_get()->lastComponent, TEV_NO_HANDLE);
}

TEST_F(TevComponentBase, BrokenListRaisesFiveAndStaleHandleRaisesFour)
{
    ProbeComponent probe;
    CreateProbe(&probe);
    uint8_t* record = TevRecord_lockTagged(probe.handle, 0, TEV_TAG_COMP);
    // Ends the component but keeps its memory block, so the error below comes from checking the
    // record's content and not from a freed handle.
    TevComponent_fini(record);
    TevMem_unlockHandle(probe.handle);
    EXPECT_TEV_ERROR(TevComponent_getX(probe.handle), TEV_ERROR_ILLEGAL_HANDLE);
    TevMem_freeHandle(probe.handle);

    // The list has a head but no tail.
    TevDefaults_get()->firstComponent = 0x4242;
    ProbeComponent broken;
    EXPECT_TEV_ERROR(CreateProbe(&broken), TEV_ERROR_ILLEGAL_STATE);
    // The raise left CreateProbe part way, with the record allocated and still locked, so the test
    // unlocks and frees it by hand. DestroyProbe is no use for a component that was never linked.
    TevMem_unlockHandle(broken.handle);
    TevMem_freeHandle(broken.handle);
    // Takes the invented head out again so that later walks through the list do not follow it.
    TevDefaults_get()->firstComponent = TEV_NO_HANDLE;
}

TEST_F(TevComponentBase, EverySetterSendsOneEventForAChangeAndNoneForTheSameValue)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    // A row holds the value a new component already has, a different one, and the event expected
    // for the change, written as event number, new value, old value.
    struct Case {
        const char* name;
        std::function<void(int32_t)> set;
        int32_t current;
        int32_t next;
        std::string event;
    };
    // For example, the font row goes from kFont, which is 7, to 9 and expects "6 9 7". In the
    // foreground row 0x00FF00 prints as 65280 and the old 0xFF000000 as -16777216.
    const Case cases[] = {
        {"foreground", [h](int32_t v) { TevComponent_setForeground(h, static_cast<uint32_t>(v)); },
         static_cast<int32_t>(0xFF000000u), 0x00FF00, "2 65280 -16777216"},
        {"background", [h](int32_t v) { TevComponent_setBackground(h, static_cast<uint32_t>(v)); }, -1, 5,
         "3 5 -1"},
        {"state", [h](int32_t v) { TevComponent_setState(h, v); }, 1, 2, "5 2 1"},
        {"font", [h](int32_t v) { TevComponent_setFont(h, v); }, kFont, 9, "6 9 7"},
        {"alignment", [h](int32_t v) { TevComponent_setAlignmentX(h, v); }, 0, 2, "7 2 0"},
        {"overflow", [h](int32_t v) { TevComponent_setOverflowAlignment(h, v); }, 0, 1, "9 1 0"},
        {"focus policy", [h](int32_t v) { TevComponent_setFocusPolicy(h, v); }, 0, 1, "16 1 0"},
        {"truncate", [h](int32_t v) { TevComponent_setTruncateMode(h, v); }, 0, 1, "24 1 0"},
        {"direction", [h](int32_t v) { TevComponent_setDirection(h, v); }, 0, 2, "27 2 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All rows share one probe, so the events of the row before have to go first.
        probe.events.clear();
        // The current value must be set before the next one, because it equals the stored value
        // only while the default is untouched.
        c.set(c.current);
        EXPECT_EQ(probe.events, Strings{});
        c.set(c.next);
        EXPECT_EQ(probe.events, Strings{c.event});
    }
    probe.events.clear();
    TevComponent_setLocation(h, 3, 4);
    TevComponent_setLocation(h, 3, 4);
    TevComponent_setSize(h, 0, 9);
    // Unlike the rows above, location and size events carry both new values and no old one. The
    // repeated location adds nothing, and a width of 0 is accepted.
    EXPECT_EQ(probe.events, (Strings{"0 3 4", "1 0 9"}));
    // The error depends on the setter: a bad font or alignment counts as an illegal handle, the
    // others as an illegal argument. Most values here are one past the highest the table above
    // accepts, such as alignment 3 after 2.
    EXPECT_TEV_ERROR(TevComponent_setFont(h, -1), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_TEV_ERROR(TevComponent_setAlignmentX(h, 3), TEV_ERROR_ILLEGAL_HANDLE);
    EXPECT_TEV_ERROR(TevComponent_setFocusPolicy(h, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevComponent_setDirection(h, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevComponent_setTruncateMode(h, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevComponent_setSize(h, -1, 9), TEV_ERROR_ILLEGAL_ARGUMENT);
    DestroyProbe(&probe);
}

TEST_F(TevComponentBase, QuietSettersAndTheirChecks)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    // The arguments are top, left, right, bottom. 32767, the largest signed 16-bit value, is still
    // accepted, while 40000 is refused below.
    TevComponent_setInsets(h, 1, 2, 3, 32767);
    EXPECT_EQ(TevComponent_getInsetBottom(h), 32767);
    EXPECT_TEV_ERROR(TevComponent_setInsets(h, 9, 9, 9, 40000), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevComponent_setInsets(h, -1, 9, 9, 9), TEV_ERROR_ILLEGAL_ARGUMENT);
    // The refused calls carried 9 in the other places, so the old values prove that all four
    // insets are checked before one is stored.
    EXPECT_EQ(TevComponent_getInsetTop(h), 1);
    EXPECT_EQ(TevComponent_getInsetLeft(h), 2);
    EXPECT_EQ(TevComponent_getInsetRight(h), 3);
    TevComponent_setOwner(h, 0x55);
    // An owner can't be replaced directly: it must be cleared to TEV_NO_HANDLE before another is
    // set. The refused call leaves 0x55 in place.
    EXPECT_TEV_ERROR(TevComponent_setOwner(h, 0x66), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_EQ(TevComponent_getOwner(h), 0x55u);
    TevComponent_setOwner(h, TEV_NO_HANDLE);
    EXPECT_TEV_ERROR(TevComponent_setEditing(h, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevComponent_setMinimumSizeQuiet(h, 1, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevComponent_setSizeQuiet(h, 20, 30);
    TevComponent_setLocationQuiet(h, 5, 6);
    // The content rectangle is computed from the record itself, so the record must stay locked
    // until the call is over.
    uint8_t* record = TevRecord_lockTagged(h, 0, TEV_TAG_COMP);
    TevRect content;
    TevComponent_getContentRect(record, &content);
    TevMem_unlockHandle(h);
    // Location 5, 6 plus left 2 and top 1 gives 7, 7. The width is 20 - 2 - 3 = 15; the height, 30
    // - 1 - 32767, would be negative and is held at 0.
    EXPECT_EQ(std::vector<int32_t>({content.x, content.y, content.width, content.height}),
              std::vector<int32_t>({7, 7, 15, 0}));
    EXPECT_EQ(probe.events, Strings{});
    DestroyProbe(&probe);
}

TEST_F(TevComponentBase, StateRuleForBothFocusPolicies)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    // The component has to be shown, since a hidden one asks for no repaint and the 0x10000
    // entries would be missing.
    TevComponent_show(h, 100);
    ClearNotifications();
    TevComponent_setState(h, 2);
    TevComponent_setState(h, 3);
    TevComponent_setState(h, 2);
    const std::string self = std::to_string(static_cast<int32_t>(h));
    // Moving from 1 to 2 asks for a repaint only. Entering state 3 sends 0x10006 before its
    // repaint, and leaving it sends 0x10007 before its own, which makes five entries.
    EXPECT_EQ(Notifications(),
              (Strings{"0x10000 " + self + " 0 0", "0x10006 " + self + " 0 0", "0x10000 " + self + " 0 0",
                       "0x10007 " + self + " 0 0", "0x10000 " + self + " 0 0"}));

    // Focus policy 1: focused means active at once, with no activation
    // notices.
    TevComponent_hide(h);
    // Back to state 1, so that setting 2 below is a real change.
    TevComponent_setState(h, 1);
    TevComponent_setFocusPolicy(h, 1);
    ClearNotifications();
    probe.events.clear();
    TevComponent_setState(h, 2);
    EXPECT_EQ(TevComponent_getState(h), 3);
    // The state still passes through 2 on its way to 3, so the class sees two change events from
    // one call.
    EXPECT_EQ(probe.events, (Strings{"5 2 1", "5 3 2"}));
    EXPECT_EQ(Notifications(), Strings{});
    DestroyProbe(&probe);
}

int32_t g_activeKeyResult = 0;
std::vector<std::string> g_keys;

// The result is set by the test, which shows that dispatchKey hands the handler's answer back to
// its caller.
int32_t RecordActiveKey(const TevKeyRecord* key)
{
    g_keys.push_back(std::to_string(key->type) + " " + std::to_string(key->keyCode) + " " +
                     std::to_string(key->extra));
    return g_activeKeyResult;
}

TEST_F(TevComponentBase, KeysGoThroughTheFilterOrTheActiveHandler)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe, TevComponent_defaultKeyFilter, RecordActiveKey);
    TevComponent_setStateQuiet(h, 2);
    // Same key code as the select record below but type 2 instead of 3: the filter ignores it and
    // the state stays 2.
    const TevKeyRecord move = {h, 2, 20, 0};
    EXPECT_EQ(TevComponent_dispatchKey(&move), 0);
    EXPECT_EQ(TevComponent_getState(h), 2);
    const TevKeyRecord select = {h, 3, 20, 0};
    EXPECT_EQ(TevComponent_dispatchKey(&select), 0);
    EXPECT_EQ(TevComponent_getState(h), 3);
    g_keys.clear();
    g_activeKeyResult = 1;
    // The component is now in state 3, so this key bypasses the filter and arrives at
    // RecordActiveKey.
    const TevKeyRecord right = {h, 3, 18, 77};
    EXPECT_EQ(TevComponent_dispatchKey(&right), 1);
    EXPECT_EQ(g_keys, Strings{"3 18 77"});
    // Dispatching must release the record locks it takes, also when a handler changes the state on
    // the way.
    EXPECT_EQ(LockedHandles(), 0);

    // The default active handler makes a component of policy 0 focused
    // again on the select key.
    ProbeComponent plain;
    TevHandle p = CreateProbe(&plain);
    TevComponent_setStateQuiet(p, 3);
    const TevKeyRecord again = {p, 3, 20, 0};
    EXPECT_EQ(TevComponent_dispatchKey(&again), 0);
    EXPECT_EQ(TevComponent_getState(p), 2);
    DestroyProbe(&plain);
    DestroyProbe(&probe);
}

TEST_F(TevComponentBase, DefaultHandling)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    // Painting while hidden reaches the class as a paint.
    TevComponent_paint(h, 100);
    EXPECT_EQ(probe.events, (Strings{"19 100 0", "14 100 0"}));

    // The preferred size is compared with what the class answers.
    probe.answers[TEV_EVENT_PREFERRED_WIDTH] = 8;
    // The answers are indexed by event number, and the answered flags below make the probe reply
    // with them.
    probe.answers[TEV_EVENT_PREFERRED_HEIGHT] = 9;
    probe.answered[TEV_EVENT_PREFERRED_WIDTH] = probe.answered[TEV_EVENT_PREFERRED_HEIGHT] = true;
    probe.events.clear();
    TevComponent_setPreferredSize(h, 8, 9);
    // 8 by 9 equals what the class answers, so the setter sends the two queries and no change
    // event.
    EXPECT_EQ(probe.events, (Strings{"20 0 0", "21 0 0"}));
    TevComponent_setPreferredSize(h, 8, 10);
    EXPECT_EQ(probe.events.back(), "11 8 10");
    EXPECT_EQ(TevRecord_getWord(h, 0, TEV_TAG_COMP, TEV_COMP_PREFERRED_HEIGHT), 10u);
    // The record now holds 10, yet the answer is 9: the class is asked first and its reply wins
    // over the stored height.
    EXPECT_EQ(TevComponent_getPreferredHeightForWidth(h, 50), 9);
    EXPECT_TEV_ERROR(TevComponent_getPreferredWidthForHeight(h, -1), TEV_ERROR_ILLEGAL_ARGUMENT);

    // A change of a shown component asks for a repaint; hidden, nothing.
    ClearNotifications();
    TevComponent_setBackground(h, 1);
    EXPECT_EQ(Notifications(), Strings{});
    TevComponent_show(h, 100);
    TevComponent_setBackground(h, 2);
    // The list was not cleared after show, so this also checks that showing sends no notification
    // of its own.
    EXPECT_EQ(Notifications(), Strings{"0x10000 " + std::to_string(static_cast<int32_t>(h)) + " 0 0"});

    // Relayout: the overflow alignment follows the language direction.
    probe.events.clear();
    TevDefaults_setLanguageDirection(1);
    TevComponent_relayoutAll();
    // The alignment goes from 0 to 1 through the ordinary change event, between the events 25 and
    // 26 that enclose the relayout of the component.
    EXPECT_EQ(probe.events, (Strings{"25 0 0", "9 1 0", "26 0 0"}));
    // Direction 0 follows the language direction, set to 1 above; direction 1 is not right to left
    // even then.
    EXPECT_TRUE(TevComponent_isRightToLeftDirection(0));
    EXPECT_FALSE(TevComponent_isRightToLeftDirection(1));
    DestroyProbe(&probe);
}

// Decides what happens after OwnListener: 0 lets the notification go on to the toolkit's listener,
// 1 ends it there.
int32_t g_ownResult = 0;
std::vector<std::string> g_own;

int32_t OwnListener(TevCallback, const TevNotification* n)
{
    g_own.push_back(Hex(n->code));
    return g_ownResult;
}

std::vector<int32_t> g_called;

void Later(const int32_t* record)
{
    g_called.push_back(record[1]);
}

TEST_F(TevComponentBase, NotificationsGoToTheComponentListenerFirst)
{
    ProbeComponent probe;
    TevHandle h = CreateProbe(&probe);
    TevComponent_setListener(h, OwnListener);
    ClearNotifications();
    g_own.clear();
    g_ownResult = 0;
    TevEvent_notify2(h, TEV_NOTIFY_VALUE_CHANGED, 4, 5);
    g_ownResult = 1;
    TevEvent_notify(h, TEV_NOTIFY_CHOICE);
    EXPECT_EQ(g_own, (Strings{"0x10005", "0x1000a"}));
    // Both codes reached the component's listener, but the toolkit's saw just the first, sent
    // while the result was 0.
    EXPECT_EQ(Notifications(), Strings{"0x10005 " + std::to_string(static_cast<int32_t>(h)) + " 4 5"});

    // Invoke later carries its callback; a null callback is refused.
    ClearNotifications();
    EXPECT_EQ(TevEvent_postInvokeLater(Later, TEV_NO_HANDLE), 1);
    // TEV_NO_HANDLE prints as -1 because the handle is recorded as a signed number.
    EXPECT_EQ(Notifications(), Strings{"0x10004 -1 0 0"});
    EXPECT_TEV_ERROR(TevEvent_postInvokeLater(nullptr, h), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_TEV_ERROR(TevToolkit_setListener(nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
    // Until a listener is installed, a notification is an error.
    TevToolkit_setListener(TevEvent_noListener);
    EXPECT_TEV_ERROR(TevEvent_notify(TEV_NO_HANDLE, TEV_NOTIFY_REPAINT), TEV_ERROR_ILLEGAL_STATE);
    DestroyProbe(&probe);
}

}  // namespace
}  // namespace tev_test
