/*
 * Drives a drop-down list from creation through opening, choosing, cancelling and painting, over
 * recording hooks. Opening takes two steps: the select key opens the list and posts an
 * invoke-later request, which the test listener stores until Open runs it. While the popup is open
 * its own listener replaces the test's, and closing puts the test's back, so g_posted shows what
 * the application would receive.
 */
#include "tev_popup_list.h"
#include "tev_fixture.h"
#include "tev_gfx.h"

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// Choices, value changes and ends of editing in order; invoke-later
// requests are kept to be run by the test, as the event loop would.
Strings g_posted;
// Null means no request is pending; Open relies on this to tell that the key really posted one.
TevCallback g_later;
// Meaningful only while g_later is set; it is not cleared with it.
TevHandle g_laterComponent;

int32_t PopupTestListener(TevCallback callback, const TevNotification* n)
{
    switch (n->code) {
    case TEV_NOTIFY_CHOICE:
        // The cases below fix the meaning of the numbers: the first is the item's index, and the
        // last is 1 when that item was already selected, as in "choice 2 1 1".
        g_posted.push_back("choice " + std::to_string(n->p1) + " " + std::to_string(n->p2) + " " +
                           std::to_string(n->p3));
        return 1;
    case TEV_NOTIFY_VALUE_CHANGED: g_posted.push_back("changed"); return 1;
    case TEV_NOTIFY_EDITING_ENDED: g_posted.push_back("ended"); return 1;
    case TEV_NOTIFY_INVOKE_LATER:
        g_later = callback;
        g_laterComponent = n->component;
        return 1;
    default: return RecordListener(callback, n);
    }
}

class TevPopUpLists : public TevTest {
protected:
    void SetUp() override
    {
        TevTest::SetUp();
        SetSoftKeyCount(2);
        ASSERT_EQ(TevToolkit_initialize(0, nullptr, RecordingHooks()), 0);
        TevToolkit_setListener(PopupTestListener);
        g_posted.clear();
        g_later = nullptr;
    }
    void TearDown() override
    {
        // Finalizing comes before the counts so that the toolkit's own blocks must be gone as well
        // as those of the lists.
        TevToolkit_finalize();
        EXPECT_EQ(LiveHandles(), 0);
        EXPECT_EQ(LivePointers(), 0);
        TevTest::TearDown();
    }
    static TevHandle NewList(int32_t items)
    {
        TevHandle list = TevPopUpList_create(0);
        EXPECT_NE(list, TEV_NO_HANDLE);
        // Three items get the texts "a", "b" and "c", each passed with length 1 and no terminator.
        // With zero items the loop is skipped and the list stays empty.
        for (int32_t i = 0; i < items; ++i) {
            EXPECT_EQ(TevList_addItem(list, i), 0);
            const uint16_t text[] = {static_cast<uint16_t>('a' + i)};
            EXPECT_EQ(TevList_setItemText(list, i, text, 1), 0);
        }
        TevComponent_setSize(list, 60, 20);
        TevComponent_show(list, 0);
        TevComponent_setState(list, TEV_STATE_FOCUSED);
        return list;
    }
    // Select on the field, then the invoke-later request runs.
    static void Open(TevHandle list)
    {
        Key(list, 20);
        ASSERT_EQ(TevPopUpList_isOpen(list), 1);
        ASSERT_NE(g_later, nullptr);
        // The notification itself is not kept, so the record is rebuilt from the saved component
        // and the code, with the other words zero.
        const int32_t record[7] = {0, static_cast<int32_t>(g_laterComponent), TEV_NOTIFY_INVOKE_LATER, 0, 0, 0, 0};
        TevCallback later = g_later;
        // Cleared before the call, so a new request posted from inside the callback is not wiped
        // out.
        g_later = nullptr;
        later(record);
    }
    // Keys are addressed to the field even while the popup is open, and the open list acts on
    // them: 19 moves the highlight down, 20 selects and 21 cancels.
    static int32_t Key(TevHandle handle, int32_t code)
    {
        const TevKeyRecord key = {handle, 3, code, 0};
        return TevComponent_dispatchKey(&key);
    }
};

TEST_F(TevPopUpLists, OpenChooseCancelAndChangeWhileOpen)
{
    struct Case {
        const char* name;
        int32_t selected;           // before opening
        std::vector<int32_t> keys;  // while open; -1 adds an item
        int32_t highlightOnOpen;
        Strings posted;
        int32_t selectedAfter;
    };
    // In the first case nothing is selected, so the highlight starts at 0; key 19 moves it to 1
    // and key 20 chooses that item. Cancelling or adding an item posts no choice, yet both still
    // end with "changed" and "ended".
    const Case cases[] = {
        {"choose below", -1, {19, 20}, 0, {"choice 1 1 0", "changed", "ended"}, 1},
        {"choose the selected", 2, {20}, 2, {"choice 2 1 1", "changed", "ended"}, 2},
        {"cancel", 1, {21}, 1, {"changed", "ended"}, 1},
        {"add while open", 0, {-1}, 0, {"changed", "ended"}, 0},
    };
    for (const Case& c : cases) {
        TevHandle list = NewList(3);
        if (c.selected >= 0)
            TevList_selectItem(list, c.selected, 1);
        Open(list);
        TevHandle popup = TevPopUpList_getPopup(list);
        EXPECT_EQ(TevToolkit_getListener(), TevPopUpList_popupListener) << c.name;
        EXPECT_EQ(TevComponent_getState(popup), TEV_STATE_ACTIVE) << c.name;
        EXPECT_EQ(TevListBox_getCurrent(popup), c.highlightOnOpen) << c.name;
        EXPECT_EQ(TevList_getItemCount(popup), 3) << c.name;
        // Dropping what opening posted leaves only the notifications of the keys or the added item
        // to compare.
        g_posted.clear();
        for (int32_t key : c.keys) {
            if (key == -1)
                TevList_addItem(list, 3);
            else
                Key(list, key);
        }
        EXPECT_EQ(g_posted, c.posted) << c.name;
        EXPECT_EQ(TevPopUpList_isOpen(list), 0) << c.name;
        EXPECT_EQ(TevToolkit_getListener(), PopupTestListener) << c.name;
        EXPECT_EQ(TevComponent_getState(list), TEV_STATE_FOCUSED) << c.name;
        EXPECT_EQ(TevList_getSelectedIndex(list), c.selectedAfter) << c.name;
        // The popup's handle is still usable after closing, but its highlight is gone, so the next
        // opening has to set it afresh.
        EXPECT_EQ(TevListBox_getCurrent(popup), -1) << c.name;
        TevComponent_hide(list);
        TevPopUpList_destroy(list);
    }
}

TEST_F(TevPopUpLists, EmptyListOpensWithoutACurrentItemAndPlacementStaysOnScreen)
{
    TevHandle list = NewList(0);
    Open(list);
    EXPECT_EQ(TevListBox_getCurrent(TevPopUpList_getPopup(list)), -1);
    g_posted.clear();
    // Select with no current item closes the popup without posting a choice.
    Key(list, 20);
    EXPECT_EQ(g_posted, (Strings{"changed", "ended"}));
    TevComponent_hide(list);
    TevPopUpList_destroy(list);

    // At the bottom of the screen the popup moves up to end at its bottom.
    list = NewList(3);
    // The field is 20 high, so its bottom edge lies 10 below the screen, and its left edge lies 5
    // outside; the popup must be pulled in on both axes.
    TevComponent_setLocation(list, -5, TevScreen_getHeight() - 10);
    Open(list);
    TevHandle popup = TevPopUpList_getPopup(list);
    EXPECT_EQ(TevComponent_getX(popup), 0);
    EXPECT_EQ(TevComponent_getY(popup) + TevComponent_getHeight(popup), TevScreen_getHeight());
    // With the bottom edge on the screen's, a height within the screen's also means the top is not
    // above it.
    EXPECT_LE(TevComponent_getHeight(popup), TevScreen_getHeight());
    // Repaints of other components do not reach the screen while it is open.
    ClearNotifications();
    TevComponent_requestRepaint(popup);
    EXPECT_EQ(Notifications(), Strings{});
    TevPopUpList_cancelPopup(list);
    EXPECT_EQ(TevPopUpList_isOpen(list), 0);
    TevComponent_hide(list);
    TevPopUpList_destroy(list);
}

TEST_F(TevPopUpLists, InsetsAndArrowFollowTheLanguageDirection)
{
    for (int32_t direction : {0, 1}) {
        TevDefaults_setLanguageDirection(direction);
        TevHandle list = NewList(1);
        // The side holding the arrow gets 10 more than the plain inset of 3, and the two sides
        // swap with the direction.
        EXPECT_EQ(TevComponent_getInsetLeft(list), direction ? 13 : 3) << direction;
        EXPECT_EQ(TevComponent_getInsetRight(list), direction ? 3 : 13) << direction;
        TevComponent_setLocation(list, 0, 0);
        // Clearing just before painting makes the single drawRGB call below belong to this paint
        // alone.
        ClearCalls();
        TevComponent_paint(list, TevScreen_getGraphics());
        const Strings icons = CallsStartingWith("drawRGB");
        ASSERT_EQ(icons.size(), 1u) << direction;
        // The 9 x 9 arrow: at the inner area's left edge (3 + 1), or its
        // right end (3 + 60 - 6 - 10 + 1).
        const std::string at = direction ? " 4 4 " : " 48 4 ";
        // The spaces around the pair keep " 4 4 " from matching inside longer numbers such as "14
        // 4".
        EXPECT_NE(icons[0].find(at), std::string::npos) << icons[0];
        TevComponent_hide(list);
        TevPopUpList_destroy(list);
    }
    // The direction is a toolkit-wide default and the loop leaves it at 1, so it is put back.
    TevDefaults_setLanguageDirection(0);
}

TEST_F(TevPopUpLists, CreationFailuresLeaveNothing)
{
    int32_t nth = 1;
    // Each round fails one allocation later than the last, until creation needs fewer than nth
    // allocations and succeeds. If it makes four, rounds 1 to 4 fail and round 5 ends the loop.
    for (;; ++nth) {
        FailAllocation(nth);
        TevHandle list = TevPopUpList_create(0);
        // Disarmed before anything else, so a countdown that creation did not use up cannot hit a
        // later allocation.
        FailAllocation(0);
        if (list != TEV_NO_HANDLE) {
            TevPopUpList_destroy(list);
            break;
        }
        EXPECT_EQ(LiveHandles(), 0) << nth;
    }
    // Guards against a loop that proves little: ending above 3 means at least three separate
    // allocations were made to fail.
    EXPECT_GT(nth, 3);
}

}  // namespace
}  // namespace tev_test
