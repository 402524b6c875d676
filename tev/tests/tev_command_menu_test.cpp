/*
 * Checks a command menu from show to hide: the rows it offers, the choice or back it posts, and
 * what it paints. The number of soft keys decides whether a close row is added, so each test
 * starts the toolkit itself with the count it needs. While shown, the menu puts its own listener
 * in front of MenuListener, which keeps choices and backs in g_posted and hands the rest to the
 * common recorder.
 */
#include "tev_command_menu.h"
#include "tev_fixture.h"
#include "tev_gfx.h"
#include "tev_string.h"

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// Choices and backs with the menu's own parameters; the rest recorded.
Strings g_posted;

int32_t MenuListener(TevCallback callback, const TevNotification* n)
{
    if (n->code == TEV_NOTIFY_CHOICE) {
        g_posted.push_back("choice " + std::to_string(n->p1) + " " + std::to_string(n->p2) + " " +
                           std::to_string(n->p3));
        return 1;
    }
    if (n->code == TEV_NOTIFY_BACK) {
        g_posted.push_back("back");
        return 1;
    }
    return RecordListener(callback, n);
}

class TevCommandMenuTest : public TevTest {
protected:
    // May be called again within a test: a running toolkit is finalized first. The soft key count
    // is set before initialization, and g_posted is emptied because it is global and would carry
    // over from the run before.
    void Start(int32_t softKeys)
    {
        if (started_)
            TevToolkit_finalize();
        SetSoftKeyCount(softKeys);
        ASSERT_EQ(TevToolkit_initialize(0, nullptr, RecordingHooks()), 0);
        TevToolkit_setListener(MenuListener);
        started_ = true;
        g_posted.clear();
    }
    // The live counts are read after the toolkit is finalized, so what it holds for itself must be
    // released too, not just the menus of the test.
    void TearDown() override
    {
        if (started_)
            TevToolkit_finalize();
        EXPECT_EQ(LiveHandles(), 0);
        EXPECT_EQ(LivePointers(), 0);
        TevTest::TearDown();
    }
    TevHandle NewMenu(int32_t commands)
    {
        TevHandle menu = TevCommandMenu_create(0);
        EXPECT_NE(menu, TEV_NO_HANDLE);
        for (int32_t i = 0; i < commands; ++i) {
            EXPECT_EQ(TevList_addItem(menu, i), 0);
            const uint16_t text[] = {static_cast<uint16_t>('a' + i)};
            EXPECT_EQ(TevList_setItemText(menu, i, text, 1), 0);
        }
        return menu;
    }
    bool started_ = false;
};

int32_t Key(TevHandle handle, int32_t code)
{
    const TevKeyRecord key = {handle, 3, code, 0};
    return TevComponent_dispatchKey(&key);
}

// The characters may be read only between lock and unlock. Each unit is cut down to a char, which
// is enough for ASCII labels.
std::string ItemText(TevHandle menu, int32_t index)
{
    TevHandle string = TevListItem_getText(TevList_getItem(menu, index));
    std::string text;
    const uint16_t* chars = TevString_lockChars(string);
    for (int32_t i = 0; i < TevString_getLength(string); ++i)
        text += static_cast<char>(chars[i]);
    TevString_unlockChars(string);
    return text;
}

TEST_F(TevCommandMenuTest, ShowChooseAndBackBySoftKeyCount)
{
    struct Case {
        int32_t softKeys;
        std::vector<int32_t> keys;  // after show, in state 3
        Strings posted;
        int32_t itemsAfter;
    };
    // Key 19 moves down a row, 20 chooses, and a digit picks its row directly. Without soft keys
    // 19, 19, 20 goes from row 0 to row 2, and the close row is taken off the index, which gives
    // choice 1. The close row is gone as soon as something is posted; only the ignored key 21
    // leaves four rows.
    const Case cases[] = {
        // Without soft keys the close row stands first: row 2 is command 1.
        {0, {19, 19, 20}, {"choice 1 1 0"}, 3},
        {0, {20}, {"back"}, 3},
        {0, {3}, {"choice 1 1 0"}, 3},
        {0, {21}, {}, 4},  // no back soft key on such a screen
        // With soft keys the rows are the commands.
        {2, {19, 20}, {"choice 1 1 0"}, 3},
        {2, {1}, {"choice 0 1 0"}, 3},
        {2, {21}, {"back"}, 3},
        {2, {5}, {}, 3},  // no fifth row
    };
    for (const Case& c : cases) {
        Start(c.softKeys);
        TevHandle menu = NewMenu(3);
        EXPECT_EQ(TevComponent_getWidth(menu), TevScreen_getWidth());
        EXPECT_EQ(TevComponent_getType(menu), TEV_COMMAND_MENU_TYPE);
        TevComponent_show(menu, 0);
        EXPECT_EQ(TevToolkit_getListener(), TevCommandMenu_listener);
        EXPECT_EQ(TevList_getItemCount(menu), c.softKeys ? 3 : 4) << c.softKeys;
        if (!c.softKeys) {
            EXPECT_EQ(ItemText(menu, 0), "<< Close >>");
            EXPECT_EQ(TevComponent_getForeground(TevList_getItem(menu, 0)), 0xFF0000FFu);
            EXPECT_EQ(TevListBox_getCurrent(menu), 0);
        }
        TevComponent_setState(menu, TEV_STATE_ACTIVE);
        for (int32_t key : c.keys)
            Key(menu, key);
        EXPECT_EQ(g_posted, c.posted) << c.softKeys << " " << c.keys[0];
        EXPECT_EQ(TevList_getItemCount(menu), c.itemsAfter) << c.softKeys << " " << c.keys[0];
        TevComponent_hide(menu);
        EXPECT_EQ(TevToolkit_getListener(), MenuListener);
        // Three rows in all cases: hiding removes a close row that is still there, and takes no
        // command away when it has already gone.
        EXPECT_EQ(TevList_getItemCount(menu), 3);
        TevCommandMenu_destroy(menu);
    }
}

TEST_F(TevCommandMenuTest, DigitsReachTenRowsOnlyAndTheCloseRowComesBackOnce)
{
    Start(2);
    TevHandle menu = NewMenu(10);
    TevComponent_show(menu, 0);
    TevComponent_setState(menu, TEV_STATE_ACTIVE);
    // Digit 0 stands for the tenth row, index 9, and digit 1 for the first. With the eleventh
    // command added below, even digit 1 posts nothing.
    Key(menu, 0);
    Key(menu, 1);
    EXPECT_EQ(g_posted, (Strings{"choice 9 1 0", "choice 0 1 0"}));
    TevComponent_hide(menu);
    TevList_addItem(menu, 10);
    TevComponent_show(menu, 0);
    g_posted.clear();
    Key(menu, 1);
    EXPECT_EQ(g_posted, Strings{});
    TevComponent_hide(menu);
    TevCommandMenu_destroy(menu);

    Start(0);
    menu = NewMenu(2);
    for (int round = 0; round < 2; ++round) {
        TevComponent_show(menu, 0);
        EXPECT_EQ(TevList_getItemCount(menu), 3);
        TevComponent_hide(menu);
        EXPECT_EQ(TevList_getItemCount(menu), 2);
    }
    // Showing a second menu over the first is a toolkit fault.
    TevComponent_show(menu, 0);
    TevHandle second = NewMenu(1);
    EXPECT_TEV_ERROR(TevComponent_show(second, 0), TEV_ERROR_ILLEGAL_STATE);
    TevComponent_hide(menu);
    TevCommandMenu_destroy(second);
    TevCommandMenu_destroy(menu);
}

TEST_F(TevCommandMenuTest, PaintsHeadingAndLabelsAndRepaintsStraightToTheScreen)
{
    Start(2);
    TevHandle menu = NewMenu(3);
    TevComponent_show(menu, 0);
    TevComponent_setState(menu, TEV_STATE_ACTIVE);
    ClearCalls();
    TevComponent_paint(menu, TevScreen_getGraphics());
    const Strings drawn = CallsStartingWith("drawChars");
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(drawn.front().find("\"Menu\""), std::string::npos) << drawn.front();
    EXPECT_EQ(CallsStartingWith("setSoftKeyLabel"), Strings{"setSoftKeyLabel Back 1"});
    EXPECT_EQ(CallsStartingWith("setArrowMask"), Strings{"setArrowMask 2"});
    // A repaint request of the menu is drawn at once and goes no further.
    ClearCalls();
    ClearNotifications();
    // MenuListener would pass a repaint request on to the recorder, so an empty log shows that the
    // menu's listener kept it. The single beginUpdate is the direct drawing.
    TevComponent_requestRepaint(menu);
    EXPECT_EQ(Notifications(), Strings{});
    EXPECT_EQ(CallsStartingWith("beginUpdate").size(), 1u);
    // A narrow menu draws its heading from x 0.
    TevComponent_setSize(menu, 4, 100);
    ClearCalls();
    TevComponent_paint(menu, TevScreen_getGraphics());
    const std::string heading = CallsStartingWith("drawChars").front();
    EXPECT_NE(heading.find("\"Menu\" 0 "), std::string::npos) << heading;
    TevComponent_hide(menu);
    TevCommandMenu_destroy(menu);
}

}  // namespace
}  // namespace tev_test
