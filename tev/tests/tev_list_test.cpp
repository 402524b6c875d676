/*
 * Checks list behaviour without a real screen: the toolkit runs on recording hooks, and its
 * drawing calls, events and notifications are compared as text. The fixture starts the toolkit,
 * and its tear-down finalizes it and counts what is still allocated, so what a test creates must
 * be released before then. Handlers of hand-built lists log into g_events before passing events
 * on, and choices reach g_choices through the listener. The logs grow until cleared, so tests
 * empty them right before the step they compare.
 */
#include "tev_list.h"
#include "tev_array.h"
#include "tev_fixture.h"
#include "tev_list_box.h"
#include "tev_radio_button.h"
#include "tev_scroll_bar.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// ---- Fixtures -----------------------------------------------------------------------

Strings g_events;
// One line per choice: component, item index, new flag, old flag. Start empties it, so a restarted
// toolkit begins with none.
Strings g_choices;

// Records the choices with their three parameters; the rest as the
// recording listener does.
int32_t ChoiceListener(TevCallback callback, const TevNotification* n)
{
    // Choices are answered here with 1 and do not reach the recording listener, so they are
    // missing from Notifications().
    if (n->code == TEV_NOTIFY_CHOICE) {
        g_choices.push_back(std::to_string(static_cast<int32_t>(n->component)) + " " + std::to_string(n->p1) + " " +
                            std::to_string(n->p2) + " " + std::to_string(n->p3));
        return 1;
    }
    return RecordListener(callback, n);
}

// A started toolkit with a chosen soft-key count and style options.
class TevLists : public TevTest {
protected:
    // The soft-key count is set before the toolkit is initialized and the listener after it. The
    // logs are cleared last, so a test does not see the calls made by the start itself.
    void Start(int32_t softKeys, std::vector<const char*> options = {})
    {
        SetSoftKeyCount(softKeys);
        // A failed assertion leaves Start at once, with started_ still false, so the tear-down
        // does not finalize a toolkit that never came up.
        ASSERT_EQ(TevToolkit_initialize(static_cast<int32_t>(options.size()), options.data(), RecordingHooks()), 0);
        TevToolkit_setListener(ChoiceListener);
        g_choices.clear();
        started_ = true;
        ClearCalls();
        ClearNotifications();
    }
    void SetUp() override
    {
        TevTest::SetUp();
        Start(2);
    }
    void TearDown() override
    {
        if (started_)
            TevToolkit_finalize();
        // Counted after the toolkit is finalized, so that what it released there no longer counts,
        // and before the base class takes its part down.
        EXPECT_EQ(LiveHandles(), 0) << "handles left allocated";
        EXPECT_EQ(LivePointers(), 0) << "plain blocks left allocated";
        TevTest::TearDown();
    }
    void Restart(int32_t softKeys, std::vector<const char*> options = {})
    {
        TevToolkit_finalize();
        // Cleared between the two steps: if the new start fails, the tear-down must not finalize a
        // second time.
        started_ = false;
        Start(softKeys, options);
    }
    // True from a successful Start until the toolkit is finalized in Restart.
    bool started_ = false;
};

// Gives "code p1 p2 p3". The component is left out, so events of two lists look alike in the log.
std::string EventText(const TevEventRecord* e)
{
    return std::to_string(e->code) + " " + std::to_string(e->p1) + " " + std::to_string(e->p2) + " " +
           std::to_string(e->p3);
}

// A bare list (no list box) whose events are recorded from code 29 on.
int32_t BareListHandler(const TevEventRecord* e)
{
    // Logged before the default handler runs, so an event stands ahead of those it sets off. Lower
    // codes go by unlogged and need not appear in the expected lists.
    if (e->code >= 29)
        g_events.push_back(EventText(e));
    return TevList_defaultHandler(e);
}

// Builds a list on the plain component handlers, so keys and pointer records get no list-box
// treatment. The caller releases it with FreeBareList.
TevHandle NewBareList(int32_t multiple, int32_t appearance)
{
    TevHandle list = TevMem_allocHandle(TEV_LIST_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(list));
    std::memset(record, 0, TEV_LIST_SIZE);
    // The init call wants the locked, zeroed record together with its handle, and returns 1 on
    // success.
    EXPECT_EQ(TevList_init(list, record, BareListHandler, TevComponent_defaultKeyFilter,
                           TevComponent_defaultActiveKeyHandler, TevComponent_zeroPointerHandler, 0, 30, multiple,
                           appearance),
              1);
    TevMem_unlockHandle(list);
    return list;
}

// Undoes NewBareList in reverse: the contents are finished while the record is locked, then the
// lock and last the handle are given up.
void FreeBareList(TevHandle list)
{
    auto* record = TevRecord_lockTagged(list, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevList_fini(record);
    TevMem_unlockHandle(list);
    TevMem_freeHandle(list);
}

// Appends at the current count, so the texts keep their order. Both steps may log events, which is
// why tests clear g_events afterwards.
void AddItems(TevHandle list, const Strings& texts)
{
    for (const std::string& text : texts) {
        int32_t index = TevList_getItemCount(list);
        ASSERT_EQ(TevList_addItem(list, index), 0);
        // Each char becomes one UTF-16 unit, which is right for ASCII texts alone.
        std::vector<uint16_t> units(text.begin(), text.end());
        ASSERT_EQ(TevList_setItemText(list, index, units.data(), static_cast<int32_t>(units.size())), 0);
    }
}

// A list box of the test's own class: multiple or exclusive, with or
// without a scroll bar, soft key 1 "End".
TevListBoxStyle g_style;
// Shared by the boxes NewTestBox makes and set again for each new one.
TevListBoxSoftKeys g_softKeys;

// Logs like the bare list's handler, then paints with the shared style and soft keys. Other events
// take the list box's default path.
int32_t TestBoxHandler(const TevEventRecord* e)
{
    if (e->code >= 29)
        g_events.push_back(EventText(e));
    if (e->code == TEV_EVENT_PAINT) {
        TevListBox_paint(e->component, e->p1, &g_style, &g_softKeys);
        return 0;
    }
    return TevListBox_defaultHandler(e);
}

// Puts the soft keys of the class beside the key record, so that key 21 can act as "End".
int32_t TestBoxKeys(const TevKeyRecord* key)
{
    return TevListBox_handleKey(key, &g_softKeys);
}

// Fills the shared style and soft keys before the box exists, because its paint and key handlers
// read them. Released with FreeTestBox.
TevHandle NewTestBox(int32_t multiple, int32_t withBar, int32_t appearance = TEV_MARK_PLAIN)
{
    TevListBox_copyStyle(&g_style);
    TevListBox_initSoftKeys(&g_softKeys, 1);
    TevHandle box = TevMem_allocHandle(TEV_LIST_BOX_SIZE);
    auto* record = static_cast<uint8_t*>(TevMem_lockHandle(box));
    std::memset(record, 0, TEV_LIST_BOX_SIZE);
    EXPECT_EQ(TevListBox_initWithDefaults(box, record, TestBoxHandler, TevListBox_keyFilter, TestBoxKeys,
                                          TevListBox_handlePointer, 0, 2, multiple, appearance, withBar),
              1);
    TevMem_unlockHandle(box);
    // A box with a bar is made the bar's owner here, by the code that creates the box.
    if (withBar)
        TevComponent_setOwner(TevListBox_getScrollBar(box), box);
    return box;
}

// The counterpart of NewTestBox. The record is locked again, as the creator gave up its lock.
void FreeTestBox(TevHandle box)
{
    auto* record = TevRecord_lockTagged(box, TEV_SECTION_COMP, TEV_TAG_COMP);
    TevListBox_fini(record);
    TevMem_unlockHandle(box);
    TevMem_freeHandle(box);
}

// Asks item by item instead of using the selected index, so tests can check that the two agree.
std::vector<int32_t> Selection(TevHandle list)
{
    std::vector<int32_t> flags;
    for (int32_t i = 0; i < TevList_getItemCount(list); ++i)
        flags.push_back(TevList_isSelected(list, i));
    return flags;
}

// The codes used here are 17 for up, 19 for down, 20 for select and 21 for soft key 1. The result
// is that of the dispatch, 0 for the moves checked below.
int32_t Key(TevHandle handle, int32_t code, int32_t type = 3)
{
    const TevKeyRecord key = {handle, type, code, 0};
    return TevComponent_dispatchKey(&key);
}

// Action 0 is a press and 2 a release. The position counts from the component's own corner, not
// from the screen's, and the second word stays 0.
void Pointer(TevHandle handle, int32_t action, int32_t x, int32_t y)
{
    const TevPointerRecord pointer = {handle, {action, 0, x, y}};
    TevComponent_dispatchPointer(&pointer);
}

// Builds the expected line in the format ChoiceListener writes, so the two must change together.
std::string Choice(TevHandle handle, int32_t index, int32_t newFlag, int32_t oldFlag)
{
    return std::to_string(static_cast<int32_t>(handle)) + " " + std::to_string(index) + " " +
           std::to_string(newFlag) + " " + std::to_string(oldFlag);
}

// Returns a copy, which later choices do not alter.
Strings ChoiceNotifications()
{
    return g_choices;
}

// ---- Lists ------------------------------------------------------------------------------

TEST_F(TevLists, ExclusiveSelectionDeselectsTheOldItemFirst)
{
    // Exclusive list: the first argument is 0.
    TevHandle list = NewBareList(0, TEV_MARK_PLAIN);
    AddItems(list, {"a", "b", "c"});
    TevList_selectItem(list, 0, 1);
    g_events.clear();
    TevList_selectItem(list, 2, 1);
    // Event 35 carries index, new flag and old flag. Item 0 goes from 1 to 0 before item 2 goes
    // from 0 to 1, so no handler ever sees two selected items.
    EXPECT_EQ(g_events, (Strings{"35 0 0 1", "35 2 1 0"}));
    EXPECT_EQ(TevList_getSelectedIndex(list), 2);
    EXPECT_EQ(Selection(list), (std::vector<int32_t>{0, 0, 1}));
    // Selecting it again changes nothing; deselecting clears the index.
    g_events.clear();
    TevList_selectItem(list, 2, 1);
    EXPECT_EQ(g_events, Strings{});
    TevList_selectItem(list, 2, 0);
    // -1 stands for no selection.
    EXPECT_EQ(TevList_getSelectedIndex(list), -1);
    // Quiet selection sends nothing and keeps the three in step.
    g_events.clear();
    // The last argument 0 suppresses the event, but the old item is still deselected.
    TevList_setSelected(list, 1, 1, 0);
    EXPECT_EQ(g_events, Strings{});
    EXPECT_EQ(TevList_getSelectedIndex(list), 1);
    EXPECT_EQ(Selection(list), (std::vector<int32_t>{0, 1, 0}));
    FreeBareList(list);
}

// Walks a multiple list through selections, inserts and removals, then checks what an exclusive
// list does when its selected item goes.
TEST_F(TevLists, SelectedIndexFollowsInsertsRemovalsAndMultipleSelection)
{
    struct Step {
        const char* what;
        int32_t index;
        int32_t expected;
    };
    // A multiple list of five items; "sel"/"clr" select or clear, "ins"
    // inserts, "del" removes; expected is the selected index afterwards.
    const Step steps[] = {
        {"sel", 3, 3}, {"sel", 1, 1},  {"clr", 1, 3},
        {"sel", 1, 1}, {"ins", 0, 2},  {"del", 2, 3},  // the next selected item (old 4, renumbered 3) takes over
        {"del", 0, 2}, {"clr", 2, -1},
    };
    TevHandle list = NewBareList(1, TEV_MARK_PLAIN);
    AddItems(list, {"a", "b", "c", "d", "e"});
    // The selected items after the steps are {3}, {1, 3}, {3}, {1, 3}, {2, 4}, {3}, {2} and none.
    // An insert or removal ahead of them shifts their numbers, and the index has to follow.
    for (const Step& step : steps) {
        std::string what = step.what;
        if (what == "sel")
            TevList_selectItem(list, step.index, 1);
        else if (what == "clr")
            TevList_selectItem(list, step.index, 0);
        else if (what == "ins")
            ASSERT_EQ(TevList_insertItem(list, step.index), 0);
        else
            TevList_removeItem(list, step.index);
        EXPECT_EQ(TevList_getSelectedIndex(list), step.expected) << what << " " << step.index;
        // Items hold their own index, so those behind an insert or removal must be renumbered to
        // match their positions.
        for (int32_t i = 0; i < TevList_getItemCount(list); ++i)
            EXPECT_EQ(TevListItem_getIndex(TevList_getItem(list, i)), i);
    }
    // Exclusive: removing the selected item leaves none.
    TevHandle exclusive = NewBareList(0, TEV_MARK_PLAIN);
    AddItems(exclusive, {"a", "b"});
    TevList_selectItem(exclusive, 1, 1);
    g_events.clear();
    TevList_removeItem(exclusive, 1);
    // The removal is told by events 30 and 37 with the old index. No event 35 comes, so a handler
    // is not told separately that the selection went with the item.
    EXPECT_EQ(g_events, (Strings{"30 1 0 0", "37 1 0 0"}));
    EXPECT_EQ(TevList_getSelectedIndex(exclusive), -1);
    // One item is left, so index 1 is already past the end for a removal.
    EXPECT_TEV_ERROR(TevList_removeItem(exclusive, 1), TEV_ERROR_ILLEGAL_ARGUMENT);
    // An insert may go up to the count itself, which is how AddItems appends, but 3 lies beyond
    // it.
    EXPECT_TEV_ERROR(TevList_insertItem(exclusive, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    FreeBareList(exclusive);
    FreeBareList(list);
}

// Checks that changes to items and to the list arrive as events with their new and old values, and
// that refused or failed changes leave the list as it was.
TEST_F(TevLists, ItemChangesReachTheListAsEvents)
{
    TevHandle list = NewBareList(0, TEV_MARK_PLAIN);
    AddItems(list, {"a"});
    g_events.clear();
    TevList_setFitPolicy(list, 0);  // unchanged: no event
    TevList_setFitPolicy(list, 1);
    TevList_setItemImage(list, 0, 40);
    TevList_setItemOffscreen(list, 0, 41);  // switching kind clears the image first
    TevList_setItemFont(list, 0, 9);
    // New value before old: policy 1 after 0, image 40 after none, font 9 after 7. For items the
    // index comes first, and -1 means no image. The offscreen change gives two events, since the
    // image is taken away before 41 is set.
    EXPECT_EQ(g_events, (Strings{"36 1 0 0", "32 0 40 -1", "32 0 -1 40", "33 0 41 -1", "34 0 9 7"}));
    EXPECT_TEV_ERROR(TevList_setFitPolicy(list, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    const uint16_t label[] = {'L'};
    EXPECT_EQ(TevList_setLabel(list, label, 1), 0);
    EXPECT_NE(TevList_getLabel(list), TEV_NO_HANDLE);
    // No text and a length of 0 remove the label, and its handle with it.
    EXPECT_EQ(TevList_setLabel(list, nullptr, 0), 0);
    EXPECT_EQ(TevList_getLabel(list), TEV_NO_HANDLE);
    // A failed item creation leaves the list unchanged.
    FailAllocation(1);
    // The first allocation fails, so the add returns -1 and the count must still be 1.
    EXPECT_EQ(TevList_addItem(list, 0), -1);
    EXPECT_EQ(TevList_getItemCount(list), 1);
    FreeBareList(list);
}

// ---- Item sizes -------------------------------------------------------------------------

TEST_F(TevLists, ItemSizesAndHeightForWidth)
{
    // Characters are 6 wide, lines 10 high; the radio column is 11.
    struct Case {
        int32_t appearance;
        const char* text;
        int32_t fit;
        int32_t width;  // asked width
        int32_t prefWidth, prefHeight, height;
    };
    // Plain text at 18 holds three characters a line, so "abcdef" takes two lines, 20 high.
    // Preferred widths add the column: 36 + 11 + 1 = 48 for radio and 36 + 18 = 54 for numbers. A
    // one-line radio item is 11 high because its mark is taller than the text line.
    const Case cases[] = {
        {TEV_MARK_PLAIN, "abcdef", 0, 18, 36, 10, 20},
        {TEV_MARK_PLAIN, "abcdef", 2, 18, 36, 10, 10},  // no wrapping
        {TEV_MARK_PLAIN, "ab\ncdef", 1, 60, 24, 20, 20},
        {TEV_MARK_RADIO, "abcdef", 0, 29, 48, 11, 20},  // 1 between the column and the text
        {TEV_MARK_RADIO, "a", 0, 29, 18, 11, 11},
        {TEV_MARK_NUMBER, "abcdef", 0, 36, 54, 10, 20},  // number column "00." is 18
    };
    for (const Case& c : cases) {
        TevHandle list = NewBareList(0, c.appearance);
        // Set before the items are added, so they are created under the policy being tested.
        TevList_setFitPolicy(list, c.fit);
        AddItems(list, {c.text});
        TevHandle item = TevList_getItem(list, 0);
        EXPECT_EQ(TevComponent_getPreferredWidth(item), c.prefWidth) << c.text << " " << c.appearance;
        EXPECT_EQ(TevComponent_getPreferredHeight(item), c.prefHeight) << c.text << " " << c.appearance;
        EXPECT_EQ(TevComponent_getPreferredHeightForWidth(item, c.width), c.height)
            << c.text << " " << c.appearance;
        // The second answer comes from the cache.
        ClearCalls();
        EXPECT_EQ(TevComponent_getPreferredHeightForWidth(item, c.width), c.height);
        // Measuring text goes through the fitCount hook, so an empty log proves that the same
        // width was not measured again.
        EXPECT_EQ(CallsStartingWith("fitCount"), Strings{});
        FreeBareList(list);
    }
    // An icon 20 high beside the text: the first line fits beside it.
    TevHandle list = NewBareList(0, TEV_MARK_PLAIN);
    AddItems(list, {"abcdef"});
    TevHandle item = TevList_getItem(list, 0);
    // Three lines of 10. A negative line count is refused.
    EXPECT_EQ(TevListItem_askLinesHeight(item, 3), 30);
    EXPECT_TEV_ERROR(TevListItem_askLinesHeight(item, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    FreeBareList(list);
}

// ---- Item painting ------------------------------------------------------------------------

// The 9 x 9 mark as ARGB words from rows of palette digits.
std::vector<uint32_t> Mark(const std::vector<std::string>& rows)
{
    // Digit 0 is a word with alpha 0, so nothing is drawn there; the others are opaque. The rows
    // may hold no digit above 4, the last entry.
    const uint32_t palette[5] = {0, 0xFF000000u, 0xFFFFFFFFu, 0xFFC0C0C0u, 0xFF808080u};
    std::vector<uint32_t> words;
    for (const std::string& row : rows)
        for (char c : row)
            words.push_back(palette[c - '0']);
    return words;
}

// Compares the pixels handed to the drawRGB hook, before any screen format comes into play.
TEST_F(TevLists, ItemsDrawTheirMarks)
{
    const Strings checkClear = {"111111113", "122222223", "122222223", "122222223", "122222223",
                                "122222223", "122222223", "122222223", "333333333"};
    const Strings checkTicked = {"111111113", "122222223", "122222123", "122221123", "121211223",
                                 "121112223", "122122223", "122222223", "333333333"};
    const Strings radioClear = {"000444000", "044222430", "042222230", "422222223", "422222223",
                                "422222223", "042222230", "033222330", "000333000"};
    const Strings radioSelected = {"000444000", "044222430", "042222230", "422111223", "422111223",
                                   "422111223", "042222230", "033222330", "000333000"};
    struct Case {
        int32_t appearance;
        int32_t selected;
        const Strings* rows;
    };
    const Case cases[] = {{TEV_MARK_CHECK, 0, &checkClear},
                          {TEV_MARK_CHECK, 1, &checkTicked},
                          {TEV_MARK_RADIO, 0, &radioClear},
                          {TEV_MARK_RADIO, 1, &radioSelected}};
    int32_t graphics = TevScreen_getGraphics();
    for (const Case& c : cases) {
        // The list is multiple in all four cases, so the radio rows also show that the mark
        // follows the appearance and not the kind of selection.
        TevHandle list = NewBareList(1, c.appearance);
        AddItems(list, {"x"});
        TevHandle item = TevList_getItem(list, 0);
        TevComponent_setSize(item, 40, 12);
        TevComponent_setLocation(item, 5, 7);
        TevList_selectItem(list, 0, c.selected);
        ClearCalls();
        TevComponent_paint(item, graphics);
        // 81 words in rows of 9, placed at 6, 8: the item's corner 5, 7 plus one pixel each way.
        EXPECT_EQ(CallsStartingWith("drawRGB"), Strings{"drawRGB " + std::to_string(graphics) + " 81 9 6 8 1"});
        EXPECT_EQ(LastRgb(), Mark(*c.rows)) << c.appearance << " " << c.selected;
        FreeBareList(list);
    }
}

// Checks which items of a numbered list get a label, what it says and where it stands.
TEST_F(TevLists, NumberLabels)
{
    struct Case {
        std::vector<const char*> options;
        int32_t items;
        int32_t index;
        int32_t direction;
        std::string label;  // "" for none
    };
    // The tenth item is labelled "0.", the last digit of 10. With 11 items the default style
    // numbers none of them, while "style_doja" still numbers the first nine and leaves index 9
    // without.
    const Case cases[] = {
        {{}, 10, 0, 0, "1."},
        {{}, 10, 9, 0, "0."},
        {{}, 11, 0, 0, ""},  // more items than the limit
        {{"style_doja"}, 11, 8, 0, "9."},
        {{"style_doja"}, 11, 9, 0, ""},
        {{}, 3, 0, 2, ".1"},
    };
    for (const Case& c : cases) {
        // The options are read when the toolkit is initialized, so each case needs a new start.
        Restart(2, c.options);
        TevHandle list = NewBareList(0, TEV_MARK_NUMBER);
        for (int32_t i = 0; i < c.items; ++i)
            AddItems(list, {"t"});
        TevHandle item = TevList_getItem(list, c.index);
        TevComponent_setDirection(item, c.direction);
        TevComponent_setSize(item, 60, 10);
        TevComponent_setLocation(item, 0, 0);
        ClearCalls();
        TevComponent_paint(item, TevScreen_getGraphics());
        Strings draws = CallsStartingWith("drawChars");
        // The label is drawn ahead of the text, so it is the first drawChars call if there is one.
        std::string first = draws.empty() ? "" : draws.front();
        if (c.label.empty()) {
            EXPECT_EQ(draws.size(), 1u) << c.index;  // the text alone
        } else {
            EXPECT_NE(first.find("\"" + c.label + "\""), std::string::npos) << first;
            if (c.direction == 2) {  // right-aligned: 60 - 12
                // ".1" is two characters of 6, so it starts at 60 - 12 = 48.
                EXPECT_NE(first.find("\" 48 0"), std::string::npos) << first;
            }
        }
        FreeBareList(list);
    }
}

// Checks that an item takes its colour from its own state, but its focus frame from the state of
// the box as well.
TEST_F(TevLists, ItemColoursByStateAndOwner)
{
    TevHandle box = NewTestBox(0, 0);
    AddItems(box, {"a", "b"});
    TevComponent_setSize(box, 60, 40);
    TevHandle item = TevList_getItem(box, 0);
    int32_t graphics = TevScreen_getGraphics();
    // Disabled: the text colour is fixed.
    TevComponent_setForeground(item, 0xFF123456u);
    TevComponent_setState(item, 0);
    ClearCalls();
    TevComponent_paint(item, graphics);
    // The foreground set above must not appear. 14671839 is 0xDFDFDF, and the last colour set is
    // the one in force when the text is drawn.
    EXPECT_EQ(CallsStartingWith("setColor").back(),
              "setColor " + std::to_string(graphics) + " 14671839");  // 0xDFDFDF
    // Focused item (current) of a box that is not active: no focus frame;
    // once the box is active, a dotted one.
    TevComponent_setState(item, TEV_STATE_FOCUSED);
    ClearCalls();
    TevComponent_paint(item, graphics);
    EXPECT_EQ(CallsStartingWith("drawRect"), Strings{});
    // Just the box changes state here. The item stays focused, so the new frame must come from
    // asking its owner.
    TevComponent_setState(box, TEV_STATE_ACTIVE);
    ClearCalls();
    TevComponent_paint(item, graphics);
    EXPECT_EQ(CallsStartingWith("setStrokeStyle").front(), "setStrokeStyle " + std::to_string(graphics) + " 1");
    // Exactly one rectangle, the item's own, as the box itself is not painted here.
    EXPECT_EQ(CallsStartingWith("drawRect").size(), 1u);
    FreeTestBox(box);
}

// ---- List boxes --------------------------------------------------------------------------

TEST_F(TevLists, CurrentIndexThroughAddsRemovesAndKeys)
{
    // Follows the current index from the first item added to the last one removed.
    TevHandle box = NewTestBox(0, 1);
    TevComponent_setSize(box, 100, 100);
    g_events.clear();
    AddItems(box, {"a"});
    EXPECT_EQ(TevListBox_getCurrent(box), 0);
    // Event 39 carries the new and the old current index, 0 after -1. It is searched for, since
    // adding the item and its text logs other events too.
    EXPECT_NE(std::find(g_events.begin(), g_events.end(), "39 0 -1 0"), g_events.end());
    struct Step {
        const char* what;
        int32_t argument;
        int32_t current;
    };
    // The box starts with one item. It grows to three, and the removals bring it down to two, one
    // and none, where the current index becomes -1.
    const Step steps[] = {
        {"add", 0, 1},                                   // inserted before: the same item stays current
        {"add", 2, 1},  {"down", 0, 2}, {"down", 0, 2},  // no wrap at the last
        {"up", 0, 1},   {"up", 0, 0},   {"up", 0, 0},    // nor at the first
        {"del", 1, 0},  {"set", 1, 1},  {"del", 1, 0},   // current k > 0 removed: k - 1
        {"del", 0, -1},                                  // the last item gone
    };
    TevComponent_setState(box, TEV_STATE_ACTIVE);
    for (const Step& step : steps) {
        std::string what = step.what;
        if (what == "add")
            ASSERT_EQ(TevList_addItem(box, step.argument), 0);
        else if (what == "del")
            TevList_removeItem(box, step.argument);
        else if (what == "set")
            TevListBox_setCurrent(box, step.argument);
        else
            EXPECT_EQ(Key(box, what == "up" ? 17 : 19, 2), 0);
        EXPECT_EQ(TevListBox_getCurrent(box), step.current) << what << " " << step.argument;
    }
    // The box is empty now, so even index 0 is refused.
    EXPECT_TEV_ERROR(TevListBox_setCurrent(box, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    FreeTestBox(box);
}

// Checks when the bar appears, what it takes from the items' width, and that the bar and the
// scroll position drive each other.
TEST_F(TevLists, ScrollBarOnlyWhenTheItemsDoNotFit)
{
    struct Case {
        Strings items;
        int32_t height;  // content height is height - 6
        int32_t shown;
    };
    // Rows are 10 high, so three need 30: a height of 36 leaves exactly that and 35 leaves 29. The
    // single item is 40 high and would not fit either, yet it brings up no bar.
    const Case cases[] = {
        {{"a", "b", "c"}, 36, 0},  // extent 30 == content 30
        {{"a", "b", "c"}, 35, 1},  // one pixel more than the content
        {{"a\nb\nc\nd"}, 35, 0},   // a single tall item never shows it
    };
    for (const Case& c : cases) {
        TevHandle list = TevImplicitList_create(0);
        AddItems(list, c.items);
        TevComponent_setLocation(list, 10, 20);
        TevComponent_setSize(list, 100, c.height);
        EXPECT_EQ(TevListBox_isScrollBarShown(list), c.shown) << c.height;
        TevHandle bar = TevListBox_getScrollBar(list);
        int32_t itemWidth = TevComponent_getWidth(TevList_getItem(list, 0));
        if (c.shown) {
            // The content is 100 - 6 = 94 wide, and a visible bar takes its own width from that.
            EXPECT_EQ(itemWidth, 94 - TevComponent_getWidth(bar));
            // The bar ends at 12 + 96 = 108, two pixels short of the list's right edge at 110, so
            // it stands inside the frame.
            EXPECT_EQ(TevComponent_getX(bar), 13 - 1 + 96 - TevComponent_getWidth(bar));
            EXPECT_EQ(TevScrollBar_getMaxValue(bar), 30);
            // The page is the content height, 29, against an extent of 30, which leaves one pixel
            // to scroll.
            EXPECT_EQ(TevScrollBar_getPageSize(bar), 29);
            // Moving to the last item scrolls it into view and moves the bar.
            TevListBox_setCurrent(list, 2);
            // The third item ends at 30 in a content of 29, so the list scrolls by 1 and the first
            // item moves from y 23 to 22.
            EXPECT_EQ(TevScrollBar_getValue(bar), 1);
            EXPECT_EQ(TevComponent_getY(TevList_getItem(list, 0)), 22);
            // The bar's own value scrolls the items back.
            TevScrollBar_setValue(bar, 0);
            // Back to 20 + 3, the top of the content: setting the bar's value is enough to move
            // the items.
            EXPECT_EQ(TevComponent_getY(TevList_getItem(list, 0)), 23);
        } else {
            EXPECT_EQ(itemWidth, 94);
        }
        TevImplicitList_destroy(list);
    }
}

// Checks the drawing calls of a box without a scroll bar: frames by state, arrows for hidden
// items, and soft-key labels once it is active.
TEST_F(TevLists, FrameRowsArrowsAndSoftKeys)
{
    TevHandle box = NewTestBox(0, 0);
    AddItems(box, {"a", "b", "c"});
    TevComponent_setLocation(box, 0, 0);
    TevComponent_setSize(box, 50, 30);  // content 24 high: the third item lies below
    int32_t g = TevScreen_getGraphics();
    std::string gs = std::to_string(g);
    TevComponent_show(box, g);
    struct Case {
        int32_t state;
        Strings rects;
    };
    // A rectangle covers one pixel more than the width and height it is given, so 49 and 29 go
    // round the whole 50 x 30 box and 47 and 27 lie one pixel inside it.
    const Case cases[] = {
        {TEV_STATE_NORMAL, {"drawRect " + gs + " 1 1 47 27"}},  // no outer frame
        {TEV_STATE_FOCUSED, {"drawRect " + gs + " 0 0 49 29", "drawRect " + gs + " 1 1 47 27"}},
    };
    for (const Case& c : cases) {
        TevComponent_setState(box, c.state);
        ClearCalls();
        TevComponent_paint(box, g);
        Strings rects = CallsStartingWith("drawRect");
        // Compares as many rectangles as the case lists. The min keeps the range within the log if
        // fewer were drawn.
        EXPECT_EQ(Strings(rects.begin(), rects.begin() + std::min(rects.size(), c.rects.size())), c.rects);
        // The down arrow only, at (content x + 1, content bottom + 1).
        EXPECT_EQ(CallsStartingWith("drawRGB"), Strings{"drawRGB " + gs + " 15 5 4 24 1"});
    }
    const uint32_t k = 0xFF000000u;
    // Three rows of five: full, three wide, one wide, so the point is down. The zero words leave
    // the background showing.
    EXPECT_EQ(LastRgb(), (std::vector<uint32_t>{k, k, k, k, k, 0, k, k, k, 0, 0, 0, k, 0, 0}));

    // Scrolled to the end: the first item is hidden above, so the up arrow
    // follows 6 pixels to the right.
    TevListBox_setCurrent(box, 2);
    ClearCalls();
    TevComponent_paint(box, g);
    // The x goes from 4 to 10, while the y stays the same for both arrows.
    EXPECT_EQ(CallsStartingWith("drawRGB"), Strings{"drawRGB " + gs + " 15 5 10 24 1"});
    EXPECT_EQ(LastRgb(), (std::vector<uint32_t>{0, 0, k, 0, 0, 0, k, k, k, 0, k, k, k, k, k}));

    // Active: arrow mask and the soft key labels of the class.
    TevComponent_setState(box, TEV_STATE_ACTIVE);
    ClearCalls();
    TevComponent_paint(box, g);
    // The last item is current, so just the way up is open, and the mask is 1.
    EXPECT_EQ(CallsStartingWith("setArrowMask"), Strings{"setArrowMask 1"});
    EXPECT_EQ(CallsStartingWith("setSoftKeyLabel"), Strings{"setSoftKeyLabel End 1"});
    EXPECT_EQ(CallsStartingWith("showSoftKeyLabels").size(), 1u);
    TevComponent_hide(box);
    FreeTestBox(box);
}

// Runs the same keys with no soft keys and with two. Without them nothing could end the active
// state of a multiple list, so select itself ends it.
TEST_F(TevLists, SoftKeyBehaviourDependsOnTheScreen)
{
    for (int32_t softKeys : {0, 2}) {
        // The number of soft keys is fixed before the toolkit starts, so it takes a restart to
        // change it. That also empties g_choices for the comparison below.
        Restart(softKeys);
        // A multiple list stays active after select only with soft keys.
        TevHandle box = NewTestBox(1, 1);
        AddItems(box, {"a", "b"});
        TevComponent_setState(box, TEV_STATE_FOCUSED);
        // The first select on a focused box activates it and changes no item.
        Key(box, 20);  // activates
        EXPECT_EQ(TevComponent_getState(box), TEV_STATE_ACTIVE);
        Key(box, 20);
        EXPECT_EQ(TevList_isSelected(box, 0), 1);
        EXPECT_EQ(TevComponent_getState(box), softKeys ? TEV_STATE_ACTIVE : TEV_STATE_FOCUSED) << softKeys;
        // Without soft keys the select above left the active state, so it is set again to let the
        // next select toggle.
        TevComponent_setState(box, TEV_STATE_ACTIVE);
        Key(box, 20);
        EXPECT_EQ(TevList_isSelected(box, 0), 0);  // toggled back
        // One choice for ticking and one for clearing. The activating key reported nothing.
        EXPECT_EQ(ChoiceNotifications(), (Strings{Choice(box, 0, 1, 0), Choice(box, 0, 0, 1)}));
        // Soft key 1 leaves the active state only with soft keys.
        TevComponent_setState(box, TEV_STATE_ACTIVE);
        Key(box, 21);
        EXPECT_EQ(TevComponent_getState(box), softKeys ? TEV_STATE_FOCUSED : TEV_STATE_ACTIVE) << softKeys;
        // The labels are offered only with soft keys.
        TevComponent_setSize(box, 50, 40);
        TevComponent_setState(box, TEV_STATE_ACTIVE);
        ClearCalls();
        TevComponent_paint(box, TevScreen_getGraphics());
        EXPECT_EQ(CallsStartingWith("setSoftKeyLabel").size(), softKeys ? 1u : 0u);
        FreeTestBox(box);
    }
}

// Checks that a press moves the cursor and a release selects, and that a press on a focused box
// does no more than activate it.
TEST_F(TevLists, PointerPressActivatesMovesAndReleaseSelects)
{
    TevHandle box = NewTestBox(0, 1);
    AddItems(box, {"a", "b", "c"});
    TevComponent_setLocation(box, 10, 10);
    TevComponent_setSize(box, 60, 60);
    TevComponent_setState(box, TEV_STATE_FOCUSED);
    Pointer(box, 0, 5, 15);  // focused: only activates
    EXPECT_EQ(TevComponent_getState(box), TEV_STATE_ACTIVE);
    EXPECT_EQ(TevListBox_getCurrent(box), 0);
    Pointer(box, 0, 5, 15);  // item 1 spans y 13..22 relative
    EXPECT_EQ(TevListBox_getCurrent(box), 1);
    // The release falls on the item the press made current, and that selects it.
    Pointer(box, 2, 5, 15);
    EXPECT_EQ(TevList_getSelectedIndex(box), 1);
    Pointer(box, 2, 5, 15);  // already selected: nothing more
    EXPECT_EQ(ChoiceNotifications(), Strings{Choice(box, 1, 1, 0)});
    // Outside the content, and records whose second word is not 0.
    EXPECT_EQ(TevListBox_itemAt(box, 1, 1), -1);
    // y 25 lies in the third item, 23 to 32, so a press taken from this record would move the
    // cursor to 2.
    const TevPointerRecord odd = {box, {0, 1, 5, 25}};
    TevComponent_dispatchPointer(&odd);
    EXPECT_EQ(TevListBox_getCurrent(box), 1);
    FreeTestBox(box);
}

// Checks the height asked for a number of rows, and that a child's repaint request reaches the
// box.
TEST_F(TevLists, RowsHeightAndChildListener)
{
    TevHandle box = NewTestBox(0, 1);
    // An empty box asks a temporary item.
    EXPECT_EQ(TevComponent_query1(box, TEV_LIST_BOX_ROWS, 3), 36);
    // Three rows of 10 and 6 for the frame and margins gave 36. The item made for the measurement
    // must leave neither a count nor a current index behind.
    EXPECT_EQ(TevList_getItemCount(box), 0);
    EXPECT_EQ(TevListBox_getCurrent(box), -1);

    ProbeComponent child;
    CreateProbe(&child);
    TevComponent_setOwner(child.handle, box);
    TevComponent_setListener(child.handle, TevListBox_childListener);
    TevComponent_show(child.handle, 0);
    TevComponent_show(box, 0);
    ClearNotifications();
    TevComponent_requestRepaint(child.handle);
    // The request was made on the child, but the notification names the box.
    EXPECT_EQ(Notifications(), Strings{"0x10000 " + std::to_string(box) + " 0 0"});
    // The child is detached before it is destroyed, while its owner still exists.
    TevComponent_setOwner(child.handle, TEV_NO_HANDLE);
    DestroyProbe(&child);
    TevComponent_hide(box);
    FreeTestBox(box);
}

// ---- Radio-button and implicit lists ------------------------------------------------------

TEST_F(TevLists, RadioAndImplicitSelectNotifications)
{
    // Both lists live side by side. The choice lines start with the handle, so those of one cannot
    // pass for the other's.
    TevHandle radio = TevRadioButton_create(0);
    TevHandle implicit = TevImplicitList_create(0);
    for (TevHandle list : {radio, implicit}) {
        AddItems(list, {"a", "b", "c", "d"});
        TevComponent_setSize(list, 80, 80);
        TevComponent_setState(list, TEV_STATE_ACTIVE);
    }
    EXPECT_EQ(TevComponent_getType(radio), 3);
    EXPECT_EQ(TevComponent_getType(implicit), 7);

    // Radio: moving does not select; select reports {i, 1, 0} and leaves the
    // active state; select on the selected item reports nothing.
    Key(radio, 19);
    // Down moved the cursor to item 1, and nothing is selected yet.
    EXPECT_EQ(TevList_getSelectedIndex(radio), -1);
    Key(radio, 20);
    EXPECT_EQ(TevList_getSelectedIndex(radio), 1);
    EXPECT_EQ(TevComponent_getState(radio), TEV_STATE_FOCUSED);
    TevComponent_setState(radio, TEV_STATE_ACTIVE);
    Key(radio, 20);
    EXPECT_EQ(ChoiceNotifications(), Strings{Choice(radio, 1, 1, 0)});

    // Implicit: the first item is current and selected; moving down selects
    // without a choice; select on the selected item still reports {i, 1, 1}.
    g_choices.clear();
    // Adding the first item was enough to make it current and selected.
    EXPECT_EQ(TevList_getSelectedIndex(implicit), 0);
    Key(implicit, 19);
    Key(implicit, 19);
    EXPECT_EQ(TevList_getSelectedIndex(implicit), 2);
    EXPECT_EQ(Selection(implicit), (std::vector<int32_t>{0, 0, 1, 0}));
    g_events.clear();
    EXPECT_EQ(ChoiceNotifications(), Strings{});
    Key(implicit, 20);
    // New and old flag are both 1, as the item was already selected by the move. The report tells
    // the owner that it was chosen.
    EXPECT_EQ(ChoiceNotifications(), Strings{Choice(implicit, 2, 1, 1)});
    // Selecting from outside moves the cursor.
    TevList_selectItem(implicit, 3, 1);
    EXPECT_EQ(TevListBox_getCurrent(implicit), 3);
    // A tap: the release on the current item always reports the choice; a
    // press on another item moves the cursor and the selection with it.
    g_choices.clear();
    TevComponent_setState(implicit, TEV_STATE_ACTIVE);
    // Items start at y 3 and are 10 high, so 35 falls in item 3, the current one.
    Pointer(implicit, 2, 5, 35);
    EXPECT_EQ(ChoiceNotifications(), Strings{Choice(implicit, 3, 1, 1)});
    Pointer(implicit, 2, 5, 5);  // not the current item: nothing
    // The press makes item 0 current and selected, but adds no choice: the count below is still 1.
    Pointer(implicit, 0, 5, 5);
    EXPECT_EQ(TevListBox_getCurrent(implicit), 0);
    EXPECT_EQ(TevList_getSelectedIndex(implicit), 0);
    EXPECT_EQ(ChoiceNotifications().size(), 1u);
    // Removing item 0 while it is current selects the one that moves up.
    TevListBox_setCurrent(implicit, 0);
    TevList_removeItem(implicit, 0);
    // The index stays 0 while the item behind it is a new one, the former second item.
    EXPECT_EQ(TevListBox_getCurrent(implicit), 0);
    EXPECT_EQ(TevList_getSelectedIndex(implicit), 0);

    // Marks: radio items draw one, implicit items none.
    int32_t g = TevScreen_getGraphics();
    ClearCalls();
    TevComponent_paint(TevList_getItem(implicit, 0), g);
    EXPECT_EQ(CallsStartingWith("drawRGB"), Strings{});
    TevComponent_paint(TevList_getItem(radio, 0), g);
    // The log was not cleared in between, but it held no drawRGB call, so this one is the radio
    // item's.
    EXPECT_EQ(CallsStartingWith("drawRGB").size(), 1u);
    TevRadioButton_destroy(radio);
    TevImplicitList_destroy(implicit);
}

// Checks the ready-made check box with the two soft keys of the default start.
TEST_F(TevLists, CheckBoxTogglesEveryItemAndOffersEnd)
{
    TevHandle box = TevCheckBox_create(0);
    EXPECT_EQ(TevComponent_getType(box), 2);
    AddItems(box, {"a", "b", "c"});
    TevComponent_setSize(box, 80, 80);
    TevComponent_setState(box, TEV_STATE_FOCUSED);
    Key(box, 20);  // activates
    EXPECT_EQ(TevComponent_getState(box), TEV_STATE_ACTIVE);
    // Each select toggles the current item; several stay selected.
    Key(box, 20);
    Key(box, 19);
    Key(box, 20);
    Key(box, 20);
    Key(box, 20);
    // Item 0 was toggled once and item 1 three times, on, off and on, so both end selected.
    // Clearing item 1 did not touch item 0.
    EXPECT_EQ(Selection(box), (std::vector<int32_t>{1, 1, 0}));
    EXPECT_EQ(ChoiceNotifications(),
              (Strings{Choice(box, 0, 1, 0), Choice(box, 1, 1, 0), Choice(box, 1, 0, 1), Choice(box, 1, 1, 0)}));
    EXPECT_EQ(TevComponent_getState(box), TEV_STATE_ACTIVE);
    ClearCalls();
    TevComponent_paint(box, TevScreen_getGraphics());
    EXPECT_EQ(CallsStartingWith("setSoftKeyLabel"), Strings{"setSoftKeyLabel End 1"});
    // Soft key 1 is "End" and gives up the active state, which select leaves alone here.
    Key(box, 21);
    EXPECT_EQ(TevComponent_getState(box), TEV_STATE_FOCUSED);
    // Items carry check marks.
    ClearCalls();
    TevComponent_paint(TevList_getItem(box, 0), TevScreen_getGraphics());
    EXPECT_EQ(CallsStartingWith("drawRGB").size(), 1u);
    TevCheckBox_destroy(box);
}

// Lets creation fail at its first allocation, then at its second and so on, until it succeeds, and
// checks after each failure that nothing stays behind.
TEST_F(TevLists, CreationFailuresLeaveNothing)
{
    for (auto create : {TevRadioButton_create, TevImplicitList_create, TevCheckBox_create}) {
        int32_t nth = 1;
        for (;; ++nth) {
            FailAllocation(nth);
            TevHandle handle = create(0);
            // Turns the failure off again, so that releasing the list and the next round are not
            // affected.
            FailAllocation(0);
            if (handle != TEV_NO_HANDLE) {
                // The three creators share one signature, so the matching destroy function is
                // picked by comparing the pointer.
                if (create == TevRadioButton_create)
                    TevRadioButton_destroy(handle);
                else if (create == TevCheckBox_create)
                    TevCheckBox_destroy(handle);
                else
                    TevImplicitList_destroy(handle);
                break;
            }
            EXPECT_EQ(LiveHandles(), 0) << nth;
            // A failed component must also be gone from the toolkit's own chain, or the chain
            // would lead to a freed handle.
            EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE) << nth;
        }
        // Success came after at least three failed rounds, which shows that the failures really
        // struck inside creation.
        EXPECT_GT(nth, 3);
    }
}

}  // namespace
}  // namespace tev_test
