#include "zv_confirm_box.h"

#include "kjava_font.h"
#include "km_service.h"
#include "kve_run_services.h"
#include "raster_test_util.h"
#include "vm_run_fixture.h"
#include "zv_graphics.h"

#include "core/device_root.h"
#include "device_root.h"
#include "utils/reg_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ksc_test::Canvas;

constexpr uint16_t kWhite = 0xFFFF, kFocus = 0x001F, kButton = 0xBDF7, kInk = 0x0000;

// A 48 x 48 box in the test face at 8 pixels: "A" advances 4 with ink 3 x 6,
// "." advances 2. The title block is rows 0-8 (the separator on row 8), the
// message area rows 10-21, the buttons 14 x 10 at x 4 ("NO") and x 30
// ("YES") from row 30, and the focus frame 18 x 14 from two pixels up and
// left of its button.
class ConfirmBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::device::ProfileSetInt("font.test_face", 1);
        RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kVmFontSize0, 8, true);
        kjava_font_init(240, 320);
        record_.surface = canvas_.Surface();
        record_.clipWidth = 48;
        record_.clipHeight = 48;
        record_.font = kjava_gfx_findFont(0, 0, 1);
    }
    void TearDown() override { kjava_font_fini(); }

    int Update(int event, const std::u16string& title = u"T", const std::u16string& message = u"")
    {
        const int g = static_cast<int>(reinterpret_cast<intptr_t>(&record_));
        return ZvConfirmBoxUpdate(g, 0, event, title.data(), int(title.size()), message.data(),
                                  int(message.size()));
    }

    // The smallest rectangle holding every pixel of the colour, as x0, y0, x1, y1.
    std::vector<int> Bounds(uint16_t colour)
    {
        std::vector<int> box = {48, 48, -1, -1};
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x)
                if (canvas_.At(x, y) == colour)
                    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
        return box;
    }

    test_support::DeviceRoot device_;
    Canvas canvas_{48, 48, 0x1234};
    ZvGraphics record_ = {};
};

TEST_F(ConfirmBox, KeysMoveTheFocusAndSelectAnswersTheFocusedButton)
{
    struct Case {
        std::vector<int> events;
        std::vector<int> results;
    };
    const Case cases[] = {
        {{-1, 16, 16, 20}, {0, 0, 0, 32}},       {{-1, 18, 20}, {0, 0, 16}},         {{-1, 20}, {0, 16}},
        {{-1, 16, 18, 7, 20}, {0, 0, 0, 0, 16}}, {{-1, 16, 20, 20}, {0, 0, 32, 32}},
    };
    for (const Case& c : cases) {
        std::vector<int> results;
        for (int event : c.events)
            results.push_back(Update(event));
        EXPECT_EQ(results, c.results);
    }
}

TEST_F(ConfirmBox, TheFocusFrameSurroundsTheFocusedButtonAndTheClipIsKept)
{
    const int32_t clip[4] = {0, 0, 48, 48};
    Update(-1);
    EXPECT_EQ(Bounds(kFocus), (std::vector<int>{28, 28, 46, 42}));
    EXPECT_EQ(Bounds(kButton), (std::vector<int>{5, 31, 43, 39}));
    EXPECT_EQ(canvas_.At(29, 29), kWhite);
    Update(16);
    EXPECT_EQ(Bounds(kFocus), (std::vector<int>{2, 28, 20, 42}));
    // The button outlines, and nothing of the box's own background is left
    // undrawn.
    EXPECT_EQ(canvas_.At(4, 30), kInk);
    EXPECT_EQ(canvas_.At(18, 40), kInk);
    EXPECT_EQ(Bounds(0x1234), (std::vector<int>{48, 48, -1, -1}));
    int32_t after[4] = {};
    ZvGraphicsGetClip(static_cast<int>(reinterpret_cast<intptr_t>(&record_)), after);
    EXPECT_EQ(std::vector<int32_t>(after, after + 4), std::vector<int32_t>(clip, clip + 4));
}

TEST_F(ConfirmBox, ATitleWiderThanTheBoxIsCutWithAnEllipsis)
{
    struct Case {
        std::u16string title;
        std::u16string shown;
        int x;
    };
    const Case cases[] = {
        {u"ABCDEFGHIJKL", u"ABCDEFGHIJKL", 0},    // exactly as wide: whole
        {u"ABCDEFGHIJ", u"ABCDEFGHIJ", 4},        // centred
        {u"ABCDEFGHIJKLMN", u"ABCDEFGHI...", 0},  // 8 pixels wider: cut
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title.begin(), c.title.end()));
        Update(0, c.title);
        Canvas expected(48, 8, kWhite);
        kjava_gfx_drawString(expected.Surface(), nullptr, record_.font, c.shown.data(), int(c.shown.size()), c.x, 0,
                             kInk);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 48; ++x)
                ASSERT_EQ(canvas_.At(x, y), expected.At(x, y)) << x << "," << y;
        for (int x = 0; x < 48; ++x)
            ASSERT_EQ(canvas_.At(x, 8), kInk) << "separator " << x;
    }
}

TEST_F(ConfirmBox, MessageLinesBreakAtLineFeedsAndInsideWords)
{
    // "A" and the line feed (a space), then "B" on the next line.
    Update(0, u"T", u"A\nB");
    EXPECT_EQ(canvas_.At(1, 12), kInk);
    EXPECT_EQ(canvas_.At(5, 12), kWhite);
    EXPECT_EQ(canvas_.At(1, 19), kInk);
    // Lines below the message area are clipped away.
    EXPECT_EQ(canvas_.At(1, 22), kWhite);

    // Sixteen letters: twelve fit the 48 pixels, "MNOP" goes below.
    Update(0, u"T", u"ABCDEFGHIJKLMNOP");
    EXPECT_EQ(canvas_.At(45, 12), kInk);
    EXPECT_EQ(canvas_.At(15, 19), kInk);  // "M" is 6 wide
    EXPECT_EQ(canvas_.At(17, 19), kWhite);

    const ZvFont* font = record_.font;
    struct Case {
        std::u16string text;
        int start;
        int maxWidth;
        int length;
    };
    const Case cases[] = {
        {u"A\nB", 0, 48, 2}, {u"A\nB", 2, 48, 1}, {u"A\nB", 3, 48, -1}, {u"ABC", 0, 8, 2},
        {u"ABC", 0, 7, 1},   {u"ABC", 0, 1, 1},   {u"AB\n", 0, 8, 3},   {u"", 0, 8, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ZvTextGetLineLength(font, c.text.data(), int(c.text.size()), c.start, c.maxWidth), c.length)
            << std::string(c.text.begin(), c.text.end()) << " from " << c.start << " in " << c.maxWidth;
}

// The key input as the Java event thread takes it around the opening of a
// box: what was queued before, and the rest of a key held down then, does
// not come after it; a key pressed afterwards does.
class ConfirmBoxInput : public vm_test::VmRun {};

struct BoxInput {
    Canvas canvas{48, 48};
    std::vector<std::vector<int32_t>> keys;
};

TEST_F(ConfirmBoxInput, KeysFromBeforeTheBoxOpenedDoNotReachIt)
{
    platform::device::ProfileSetInt("font.test_face", 1);
    kjava_font_init(240, 320);
    BoxInput input;
    VmkitScenario scenario = {};
    scenario.context = &input;
    scenario.midletMain = [](void* context) -> int32_t {
        auto* in = static_cast<BoxInput*>(context);
        enum { kPress = 0, kRelease = 1, kRepeat = 2, kTyped = 3, kSelect = -5, kFire = 53 };
        VmkitCall init = {"com/moltra/micro/event/UiEventThread", "initEventQueue", nullptr, nullptr, nullptr, 0};
        VmkitCallResult result = {};
        vmkitInvoke(&init, &result);
        const int32_t waitId = result.intValue;

        // A select key pressed and let go, still queued, and a key held down.
        for (int kind : {kPress, kTyped, kRelease})
            KmPostKeyEvent(kind, kSelect, 0);
        KmPostKeyEvent(kPress, kFire, 0);

        ZvGraphics record = {};
        record.surface = in->canvas.Surface();
        record.clipWidth = 48;
        record.clipHeight = 48;
        record.font = kjava_gfx_findFont(0, 0, 1);
        const int g = static_cast<int>(reinterpret_cast<intptr_t>(&record));
        ZvConfirmBoxUpdate(g, 0, -1, u"T", 1, nullptr, 0);

        // The held key repeats and is let go; then select is pressed.
        for (int kind : {kRepeat, kTyped, kRelease})
            KmPostKeyEvent(kind, kFire, 0);
        for (int kind : {kPress, kTyped})
            KmPostKeyEvent(kind, kSelect, 0);

        VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_INT, 16);
        const uintptr_t slots[2] = {static_cast<uintptr_t>(waitId), reinterpret_cast<uintptr_t>(buffer)};
        VmkitCall next = {"com/moltra/micro/event/UiEventThread", "getNextEvent", nullptr, nullptr, slots, 2};
        for (int i = 0; i < 32 && vmkitInvoke(&next, &result) == VMKIT_CALL_RETURNED && result.intValue > 0; ++i) {
            const auto* words = reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(buffer) +
                                                                 VMKIT_ARRAY_DATA_OFFSET);
            if (words[0] == 0)
                in->keys.emplace_back(words, words + result.intValue);
        }
        vmkitExit(0);
    };
    EXPECT_EQ(Run(scenario), 0);
    kjava_font_fini();
    const std::vector<std::vector<int32_t>> expected = {{0, 1, -5, 0}, {0, 1, 53, 0}, {0, 0, -5, 0}, {0, 3, -5, 0}};
    EXPECT_EQ(input.keys, expected);
}

}  // namespace
