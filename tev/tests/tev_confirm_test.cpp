/*
 * Drives the confirm dialog through its public calls: a test creates a dialog, sets modes, texts
 * or key positions, dispatches keys, and compares item texts, selection, scroll offset and answers
 * with expected values. The dialog answers through the toolkit listener, so ConfirmListener turns
 * the answers into strings in g_answers, which a test clears before the keys and reads after them.
 * The fixture starts and stops the toolkit around each test and then expects no live handle or
 * pointer. Choice texts are addressed by slot 0 to 5, which is no longer the list position once
 * the interaction modes have narrowed the list.
 */
#include "tev_confirm.h"
#include "tev_fixture.h"
#include "tev_list.h"
#include "tev_list_box.h"
#include "tev_string.h"

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

// Has to be global because the listener is a plain function that gets no fixture. SetUp empties
// it, so answers of one test do not reach the next.
Strings g_answers;

// Writes an answer as "code p1 p2" with 0x10000 taken off the code: a permission answer that
// allows with mode 4 reads "10 1 4", the second exclusive choice "11 1 0" and a cancel "12 0 0".
// Other notifications go on to RecordListener and so never show up in g_answers.
int32_t ConfirmListener(TevCallback callback, const TevNotification* n)
{
    if (n->code == TEV_CONFIRM_ANSWER || n->code == TEV_CONFIRM_EXCLUSIVE || n->code == TEV_CONFIRM_CANCEL) {
        g_answers.push_back(std::to_string(n->code - 0x10000) + " " + std::to_string(n->p1) + " " +
                            std::to_string(n->p2));
        return 1;
    }
    return RecordListener(callback, n);
}

// Widens char by char without decoding, so it fits ASCII text only; there one char gives one
// UTF-16 unit and the sizes agree.
std::vector<uint16_t> Utf16(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

std::string ItemText(TevHandle list, int32_t index)
{
    const TevHandle string = TevListItem_getText(TevList_getItem(list, index));
    if (string == TEV_NO_HANDLE)
        return "<none>";
    std::string text;
    const uint16_t* chars = TevString_lockChars(string);
    for (int32_t i = 0; i < TevString_getLength(string); ++i)
        text += static_cast<char>(chars[i]);
    TevString_unlockChars(string);
    return text;
}

// Keeps the list order, so one comparison checks the number, the order and the texts of the items.
Strings ItemTexts(TevHandle list)
{
    Strings texts;
    for (int32_t i = 0; i < TevList_getItemCount(list); ++i)
        texts.push_back(ItemText(list, i));
    return texts;
}

class TevConfirmTest : public TevTest {
protected:
    // The answers are cleared last, so nothing posted while the toolkit starts is left in them.
    void SetUp() override
    {
        TevTest::SetUp();
        SetSoftKeyCount(2);
        ASSERT_EQ(TevToolkit_initialize(0, nullptr, RecordingHooks()), 0);
        TevToolkit_setListener(ConfirmListener);
        g_answers.clear();
    }
    // The live counts are read after TevToolkit_finalize, so that what the toolkit itself holds
    // while running is not taken for a leak.
    void TearDown() override
    {
        TevToolkit_finalize();
        EXPECT_EQ(LiveHandles(), 0);
        EXPECT_EQ(LivePointers(), 0);
        TevTest::TearDown();
    }
    // The dialog fills the screen, which the scrolling test relies on when it compares the list's
    // bottom edge with the screen height. Creation is checked with EXPECT because a fatal ASSERT
    // cannot be used in a function that returns a value.
    static TevHandle NewDialog()
    {
        const TevHandle dialog = TevConfirm_create(TEV_CONFIRM_STYLE);
        EXPECT_NE(dialog, TEV_NO_HANDLE);
        TevComponent_setSize(dialog, TevScreen_getWidth(), TevScreen_getHeight());
        TevComponent_setStateQuiet(dialog, TEV_STATE_ACTIVE);
        return dialog;
    }
    // The length is counted in UTF-16 units. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    static void SetSlot(TevHandle dialog, int32_t slot, const std::string& text)
    {
        const std::vector<uint16_t> chars = Utf16(text);
        ASSERT_EQ(TevConfirm_setChoiceText(dialog, slot, chars.data(), static_cast<int32_t>(chars.size())), 0);
    }
    // The tests read g_answers as soon as this returns, so the dialog has to post its answer
    // during the dispatch.
    static void Key(TevHandle dialog, int32_t type, int32_t code)
    {
        const TevKeyRecord key = {dialog, type, code, 0};
        TevComponent_dispatchKey(&key);
    }
};

TEST_F(TevConfirmTest, CreationGivesTheDefaultsAndOtherStylesNothing)
{
    EXPECT_EQ(TevConfirm_create(261), TEV_NO_HANDLE);
    const TevHandle dialog = NewDialog();
    EXPECT_EQ(TevComponent_getType(dialog), TEV_CONFIRM_TYPE);
    EXPECT_EQ(ItemTexts(TevConfirm_getChoiceList(dialog)),
              (Strings{"Allow and don't ask again", "Allow for this session", "No for this session",
                       "Allow and ask me next time", "Not now", "Never"}));
    EXPECT_EQ(TevList_getItemCount(TevConfirm_getExclusiveList(dialog)), 2);
    // Mode 4 alone gives two items after a rebuild, yet the new list has six: creation fills it
    // with the default texts without applying the modes. The answer mask is likewise still 0 and
    // gets its bits when the list is rebuilt.
    EXPECT_EQ(TevConfirm_getInteractionModes(dialog), 4);
    EXPECT_EQ(TevConfirm_getInitialInteractionMode(dialog), 4);
    EXPECT_EQ(TevConfirm_getAnswerMask(dialog), 0);
    TevConfirm_destroy(dialog);
}

TEST_F(TevConfirmTest, CreationFailuresLeaveNothingBehind)
{
    // Makes allocation 1 fail, then 2, and so on, so creation is broken off at each allocation in
    // turn. The first nth beyond the allocations creation needs yields a dialog and ends the loop;
    // 200 merely bounds the search.
    for (int32_t nth = 1; nth < 200; ++nth) {
        FailAllocation(nth);
        const TevHandle dialog = TevConfirm_create(TEV_CONFIRM_STYLE);
        // Switched off before the destroy and the checks, so that the failure can hit creation
        // alone.
        FailAllocation(0);
        if (dialog != TEV_NO_HANDLE) {
            TevConfirm_destroy(dialog);
            break;
        }
        EXPECT_EQ(LiveHandles(), 0) << "allocation " << nth;
    }
}

// The six items made at creation show slots 0 to 5 in order, so every slot
// text lands on its own item.
TEST_F(TevConfirmTest, ChoiceTextsOfTheCreatedListGoIntoTheirOwnItems)
{
    const TevHandle dialog = NewDialog();
    // Going down from slot 5 shows that a text is placed by its slot number; placed by call order,
    // "s5" would come first.
    for (int32_t slot = 5; slot >= 0; --slot)
        SetSlot(dialog, slot, "s" + std::to_string(slot));
    EXPECT_EQ(ItemTexts(TevConfirm_getChoiceList(dialog)), (Strings{"s0", "s1", "s2", "s3", "s4", "s5"}));
    TevConfirm_destroy(dialog);
}

// Every interaction-mode set, initial mode and item: the item texts, the
// item selected first, and the posted answer. The expected answers are
// written per slot, independent of the answer mask.
TEST_F(TevConfirmTest, AnswerOfEveryItemForEveryModeSet)
{
    struct SlotAnswer {
        int32_t allowed, code;  // code -1: the initial interaction mode
    };
    // Indexed by slot. Slot 2 has a row just to keep the later slots at their index, as no mode
    // set below lists it. Slot 4 refuses with the initial mode, so with initial 2 it posts "10 0
    // 2".
    const SlotAnswer bySlot[6] = {{1, 1}, {1, 2}, {0, 0}, {1, 4}, {0, -1}, {0, 8}};
    // Covers the 15 non-empty sets of four mode bits. Bits 1, 2, 4 and 8 bring in slots 0, 1, 3
    // and 5; slot 4 is in every set and comes before slot 5. Modes 10, for example, give slots 1,
    // 4, 5.
    for (int32_t modes = 1; modes <= 15; ++modes) {
        std::vector<int32_t> slots;
        if (modes & 1)
            slots.push_back(0);
        if (modes & 2)
            slots.push_back(1);
        if (modes & 4)
            slots.push_back(3);
        slots.push_back(4);
        if (modes & 8)
            slots.push_back(5);
        for (int32_t initial : {1, 2, 4, 8}) {
            const TevHandle dialog = NewDialog();
            const TevHandle list = TevConfirm_getChoiceList(dialog);
            // The slot texts must be set before the list is narrowed, since the rebuild takes its
            // item texts from them. -1 has every mode bit set.
            ASSERT_EQ(TevConfirm_setInteractionModes(dialog, -1), 0);
            for (int32_t slot = 5; slot >= 0; --slot)
                SetSlot(dialog, slot, "s" + std::to_string(slot));
            ASSERT_EQ(TevConfirm_setInteractionModes(dialog, modes), 0);
            TevConfirm_setInitialInteractionMode(dialog, initial);
            const std::string where = "modes " + std::to_string(modes) + " initial " + std::to_string(initial);

            Strings texts;
            // Item 0 stays selected when the initial mode matches none of slots 0, 1 and 3 in the
            // list. With modes 5 the slots are 0, 3, 4: initial 4 selects item 1, initial 2 falls
            // back to item 0. Initial 8 gives item 0 even when slot 5 is shown.
            int32_t firstSelected = 0;
            for (size_t i = 0; i < slots.size(); ++i) {
                texts.push_back("s" + std::to_string(slots[i]));
                const bool initialSlot = (slots[i] == 0 && initial == 1) || (slots[i] == 1 && initial == 2) ||
                                         (slots[i] == 3 && initial == 4);
                if (initialSlot)
                    firstSelected = static_cast<int32_t>(i);
            }
            EXPECT_EQ(ItemTexts(list), texts) << where;
            EXPECT_EQ(TevList_getSelectedIndex(list), firstSelected) << where;
            // The selected and the current item are separate: with modes 7 and initial 4 item 2 is
            // selected while the current item is still 0.
            EXPECT_EQ(TevListBox_getCurrent(list), 0) << where;

            for (size_t i = 0; i < slots.size(); ++i) {
                TevList_selectItem(list, static_cast<int32_t>(i), 1);
                // Cleared for each item, so the comparison also proves that one key press posts
                // exactly one answer.
                g_answers.clear();
                Key(dialog, 3, 21);
                const SlotAnswer expected = bySlot[slots[i]];
                const int32_t code = expected.code == -1 ? initial : expected.code;
                EXPECT_EQ(g_answers,
                          (Strings{"10 " + std::to_string(expected.allowed) + " " + std::to_string(code)}))
                    << where << " item " << i;
            }
            TevConfirm_destroy(dialog);
            ClearCalls();
        }
    }
}

// After the list is narrowed a slot text goes into the item showing that
// slot, or nowhere; slot 2 is never shown by a rebuilt list.
TEST_F(TevConfirmTest, ChoiceTextFollowsTheSlotInANarrowedList)
{
    const TevHandle dialog = NewDialog();
    const TevHandle list = TevConfirm_getChoiceList(dialog);
    ASSERT_EQ(TevConfirm_setInteractionModes(dialog, -1), 0);
    for (int32_t slot = 5; slot >= 0; --slot)
        SetSlot(dialog, slot, "s" + std::to_string(slot));
    // Leaves slots 3 and 4 as items 0 and 1, so a slot number used as an item index would now miss
    // its item.
    ASSERT_EQ(TevConfirm_setInteractionModes(dialog, 4), 0);
    EXPECT_EQ(ItemTexts(list), (Strings{"s3", "s4"}));
    // These slots have no item at the moment, so the list must not change. The texts are still
    // kept: modes 10 bring up "session" and "never" further down.
    SetSlot(dialog, 1, "session");
    SetSlot(dialog, 2, "no session");
    SetSlot(dialog, 5, "never");
    EXPECT_EQ(ItemTexts(list), (Strings{"s3", "s4"}));
    SetSlot(dialog, 4, "not now");
    SetSlot(dialog, 3, "once");
    EXPECT_EQ(ItemTexts(list), (Strings{"once", "not now"}));
    ASSERT_EQ(TevConfirm_setInteractionModes(dialog, 10), 0);
    EXPECT_EQ(ItemTexts(list), (Strings{"session", "not now", "never"}));
    TevConfirm_destroy(dialog);
}

TEST_F(TevConfirmTest, RebuildTakesAMissingSlotStringAsEmpty)
{
    const TevHandle dialog = NewDialog();
    // The default texts seen after creation do not survive a rebuild; with no slot text set, the
    // five items for slots 0, 1, 3, 4 and 5 are empty.
    ASSERT_EQ(TevConfirm_setInteractionModes(dialog, 15), 0);
    EXPECT_EQ(ItemTexts(TevConfirm_getChoiceList(dialog)), (Strings{"", "", "", "", ""}));
    // 0x3B is 1 + 2 + 8 + 16 + 32, one bit for each slot shown; bit 2 is clear because slot 2 is
    // left out.
    EXPECT_EQ(TevConfirm_getAnswerMask(dialog), 0x3B);
    TevConfirm_destroy(dialog);
}

TEST_F(TevConfirmTest, ExclusiveDialogsAnswerWithTheIndexAndCancel)
{
    for (int32_t type : {1, 2}) {
        const TevHandle dialog = NewDialog();
        TevConfirm_setDialogType(dialog, type);
        const std::vector<uint16_t> a = Utf16("yes"), b = Utf16("no");
        ASSERT_EQ(TevConfirm_setTextExclusiveChoices(dialog, a.data(), 3, b.data(), 2), 0);
        g_answers.clear();
        // Codes 21, 22 and 23 belong to key positions 1, 2 and 3. At first 21 is OK and 22 cancel,
        // giving choice 0, then choice 1, then a cancel. After the two setters 23 is OK and 21
        // cancel; the selection is still on item 1, hence the second "11 1 0".
        Key(dialog, 3, 21);
        TevList_selectItem(TevConfirm_getExclusiveList(dialog), 1, 1);
        Key(dialog, 3, 21);
        Key(dialog, 3, 22);
        TevConfirm_setOkKeyPos(dialog, 3);
        TevConfirm_setCancelKeyPos(dialog, 1);
        Key(dialog, 3, 23);
        Key(dialog, 3, 21);
        EXPECT_EQ(g_answers, (Strings{"11 0 0", "11 1 0", "12 0 0", "11 1 0", "12 0 0"})) << "type " << type;
        TevConfirm_destroy(dialog);
    }
    // A permission dialog has no cancel answer.
    const TevHandle dialog = NewDialog();
    g_answers.clear();
    Key(dialog, 3, 22);
    EXPECT_TRUE(g_answers.empty());
    TevConfirm_destroy(dialog);
}

TEST_F(TevConfirmTest, SettersCheckTheirRanges)
{
    const TevHandle dialog = NewDialog();
    // 0 and 4 lie just outside the key positions 1 to 3; the scroll bar's show mode refuses the
    // same two values.
    for (int32_t bad : {0, 4}) {
        EXPECT_TEV_ERROR(TevConfirm_setOkKeyPos(dialog, bad), TEV_ERROR_ILLEGAL_ARGUMENT);
        EXPECT_TEV_ERROR(TevConfirm_setCancelKeyPos(dialog, bad), TEV_ERROR_ILLEGAL_ARGUMENT);
        EXPECT_TEV_ERROR(TevConfirm_setScrollBarShowMode(bad), TEV_ERROR_ILLEGAL_ARGUMENT);
    }
    EXPECT_TEV_ERROR(TevConfirm_setScrollbarVPos(3), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevConfirm_setChoiceText(dialog, 6, nullptr, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevConfirm_destroy(dialog);
}

// A long message pushes the list below the screen: down scrolls by 12
// pixels, never beyond the content's end; a short one needs no bar.
TEST_F(TevConfirmTest, ScrollsLongContentAndShowsTheBarOnlyWhenNeeded)
{
    const TevHandle dialog = NewDialog();
    TevComponent_setStateQuiet(dialog, TEV_STATE_NORMAL);
    ASSERT_EQ(TevConfirm_setInteractionModes(dialog, 15), 0);
    const std::vector<uint16_t> shortText = Utf16("Go?");
    ASSERT_EQ(TevConfirm_setMessage(dialog, shortText.data(), 3), 0);
    TevConfirm_layout(dialog);
    EXPECT_EQ(TevConfirm_isScrollBarShown(dialog), 0);
    EXPECT_EQ(TevConfirm_getScrollOffset(dialog), 0);
    // Mode 2 shows the bar even though the content fits. The mode is set without naming a dialog,
    // so it is put back to 1 before the long text is tried.
    TevConfirm_setScrollBarShowMode(2);
    TevConfirm_layout(dialog);
    EXPECT_EQ(TevConfirm_isScrollBarShown(dialog), 1);
    TevConfirm_setScrollBarShowMode(1);

    std::string words;
    for (int32_t i = 0; i < 400; ++i)
        words += "word ";
    const std::vector<uint16_t> longText = Utf16(words);
    ASSERT_EQ(TevConfirm_setMessage(dialog, longText.data(), static_cast<int32_t>(longText.size())), 0);
    TevConfirm_layout(dialog);
    EXPECT_EQ(TevConfirm_isScrollBarShown(dialog), 1);
    TevComponent_setStateQuiet(TevConfirm_getChoiceList(dialog), TEV_STATE_NORMAL);
    TevComponent_setStateQuiet(dialog, TEV_STATE_ACTIVE);
    // Each step is painted (laid out) before the next key.
    const auto step = [dialog](int32_t code) {
        // The layout makes the new offset take effect on the list's position before the next key.
        // Clearing the recorded calls keeps them from piling up over hundreds of steps.
        Key(dialog, 3, code);
        TevConfirm_layout(dialog);
        ClearCalls();
    };
    step(19);
    EXPECT_EQ(TevConfirm_getScrollOffset(dialog), 12);
    step(17);
    EXPECT_EQ(TevConfirm_getScrollOffset(dialog), 0);
    // A further up at the top stays at 0 instead of going to -12.
    step(17);
    EXPECT_EQ(TevConfirm_getScrollOffset(dialog), 0);
    // Down until the offset stays: the list's bottom edge is then on screen.
    for (int32_t i = 0, last = -1; i < 1000 && TevConfirm_getScrollOffset(dialog) != last; ++i) {
        // Holds the offset from before the step, so the loop ends after a step that changed
        // nothing. Starting at -1, which differs from the offset 0 here, makes sure a first step
        // is taken; 1000 only bounds the loop.
        last = TevConfirm_getScrollOffset(dialog);
        step(19);
    }
    const TevHandle list = TevConfirm_getChoiceList(dialog);
    EXPECT_GT(TevConfirm_getScrollOffset(dialog), 0);
    EXPECT_LE(TevComponent_getY(list) + TevComponent_getHeight(list), TevScreen_getHeight());
    TevConfirm_destroy(dialog);
}

}  // namespace
}  // namespace tev_test
