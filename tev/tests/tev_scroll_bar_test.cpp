/*
 * Checks the scroll bar's thumb arithmetic, the defaults of a new bar, the order in which changes
 * are announced, and the drawing calls of a paint. The layout test calls the thumb function
 * directly on a rectangle and needs no bar. The other tests create a bar on the started toolkit of
 * the fixture and destroy it before they end. The order test routes a listener and a class event
 * handler into one shared log, which has to be cleared once the bar exists.
 */
#include "tev_scroll_bar.h"
#include "tev_fixture.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevScrollBars = TevStarted;

// Turns a rectangle into a vector, so that one comparison covers the four values and a failure
// prints them.
std::vector<int32_t> Words(const TevRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// The length is page x track / maximum, at least 2 but no more than the track. The position is
// value x (track - length) / (maximum - page), rounded down: 89 x 45 / 90 = 44. A value above 0
// moves the thumb by at least one pixel where there is room: 1 x 48 / 999 would be 0, but 1 is
// expected.
TEST(TevScrollBarThumb, LayoutTable)
{
    struct Case {
        int32_t pageSize, maxValue, value, track;
        int32_t position, length;
    };
    const Case cases[] = {
        {10, 100, 0, 50, 0, 5},
        {10, 100, 90, 50, 45, 5},  // the last value reaches the end
        {10, 100, 89, 50, 44, 5},  // any earlier one stays short of it
        {1, 1000, 1, 50, 1, 2},    // minimum length; leaves the start at once
        {1, 1000, 0, 50, 0, 2},
        {0x1000000, 0x10000000, 0, 64, 0, 4},  // large maxima: track / 16
        {0x1000000, 0x10000000, 0xF000000, 64, 60, 4},
        {1, 0x7FFFFFF, 0x7FFFFFE, 320, 318, 2},  // no overflow in the products
        {1, 3, 1, 1, 0, 1},                      // a track shorter than the minimum
    };
    for (const Case& c : cases) {
        // The origin (3, 7) is not zero, so a position that forgets to add the content's y fails.
        // Only y and height depend on the values; x and width are those of the content.
        const TevRect content = {3, 7, 5, c.track};
        TevRect thumb;
        TevScrollBar_layoutThumb(&content, c.pageSize, c.maxValue, c.value, &thumb);
        EXPECT_EQ(Words(thumb), (std::vector<int32_t>{3, 7 + c.position, 5, c.length}))
            << c.pageSize << " " << c.maxValue << " " << c.value;
    }
    // Nothing to scroll: the thumb is the whole content.
    const TevRect content = {1, 2, 3, 4};
    // With the page at or above the maximum, the divisor maximum - page would be zero or negative,
    // so these cases have to be caught before the division. The pair of zeros would also divide by
    // zero in the length.
    for (auto [page, max] : {std::pair{10, 10}, std::pair{0, 0}, std::pair{20, 10}}) {
        TevRect thumb;
        TevScrollBar_layoutThumb(&content, page, max, 0, &thumb);
        EXPECT_EQ(Words(thumb), Words(content));
    }
}

TEST_F(TevScrollBars, CreationAndDestruction)
{
    TevHandle bar = TevScrollBar_create(5);
    ASSERT_NE(bar, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(bar), TEV_SCROLL_BAR_TYPE);
    EXPECT_EQ(TevComponent_getAppearanceStyle(bar), 5);
    EXPECT_EQ(TevComponent_getForeground(bar), 0xFFC0C0C0u);
    EXPECT_EQ(TevComponent_getBackground(bar), 0xFF808080u);
    EXPECT_EQ(TevComponent_getInsetTop(bar), 1);
    EXPECT_EQ(TevComponent_getMinimumWidth(bar), 7);
    EXPECT_EQ(TevComponent_getMinimumHeight(bar), 3);
    // The created event's preferred size (7 x 7) gives way to 7 x 3.
    EXPECT_EQ(TevComponent_getPreferredWidth(bar), 7);
    EXPECT_EQ(TevComponent_getPreferredHeight(bar), 3);
    TevScrollBar_setMaxValue(bar, 40);
    EXPECT_EQ(TevComponent_getPreferredHeight(bar), 41);
    TevScrollBar_setMaxValue(bar, 100000);
    EXPECT_EQ(TevComponent_getPreferredHeight(bar), kScreenHeight);
    TevScrollBar_destroy(bar);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
    EXPECT_EQ(LiveHandles(), 0);
    // The next allocation fails, and creation has to report that by returning no handle.
    FailAllocation(1);
    EXPECT_EQ(TevScrollBar_create(0), TEV_NO_HANDLE);
}

// One log for both hooks: their order relative to each other is what the test is about, and two
// logs would lose it.
std::vector<std::string> g_order;

int32_t OrderListener(TevCallback, const TevNotification* n)
{
    g_order.push_back("notification " + std::to_string(n->code));
    return 1;
}

// Logs first and then passes the event on to the default handler, so the bar goes on working while
// it is being watched.
int32_t OrderSlot(const TevEventRecord* event)
{
    g_order.push_back("event " + std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                      std::to_string(event->p2));
    return TevScrollBar_defaultHandler(event);
}

TEST_F(TevScrollBars, ValueWithoutOwnerIsPostedBeforeTheClassHearsIt)
{
    TevHandle bar = TevScrollBar_create(0);
    TevToolkit_setListener(OrderListener);
    TevScrollBar_setEventHandler(TEV_SCROLL_BAR_VALUE, OrderSlot);
    TevScrollBar_setEventHandler(TEV_SCROLL_BAR_PAGE_SIZE, OrderSlot);
    g_order.clear();
    TevScrollBar_setValue(bar, 4);
    // The second 4 changes nothing and must leave no entry. The same goes for the page size of 0
    // below, which is already the current one.
    TevScrollBar_setValue(bar, 4);
    EXPECT_EQ(TevScrollBar_setPageSize(bar, 0), 0);
    TevScrollBar_setPageSize(bar, 3);
    // An event entry holds the code, the new value and the old one. Only the value is also posted
    // to the listener; the page size reaches the class alone.
    EXPECT_EQ(g_order,
              (Strings{"notification " + std::to_string(TEV_NOTIFY_SCROLL_VALUE), "event 33 4 0", "event 31 3 0"}));
    EXPECT_EQ(TevScrollBar_getValue(bar), 4);
    EXPECT_EQ(TevScrollBar_getPageSize(bar), 3);
    EXPECT_TEV_ERROR(TevScrollBar_setValue(bar, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevScrollBar_setMaxValue(bar, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevScrollBar_setEventHandler(TEV_SCROLL_BAR_EVENTS, OrderSlot), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevScrollBar_setEventHandler(0, nullptr), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevScrollBar_destroy(bar);
}

TEST_F(TevScrollBars, PaintsFrameTrackAndBevelledThumb)
{
    TevHandle bar = TevScrollBar_create(0);
    TevComponent_setLocation(bar, 10, 20);
    TevComponent_setSize(bar, 9, 52);
    TevScrollBar_setMaxValue(bar, 100);
    TevScrollBar_setPageSize(bar, 10);
    TevScrollBar_setValue(bar, 50);
    // Dropped here so that only the calls of showing and painting are compared.
    ClearCalls();
    TevComponent_show(bar, 100);
    TevComponent_paint(bar, 100);
    // Content {11, 21, 7, 50}: thumb 5 long at 50 x 45 / 90 = 25.
    EXPECT_EQ(Calls(), (Strings{"setColor 100 12632256", "fillRect 100 10 20 9 52", "setColor 100 8421504",
                                "fillRect 100 11 21 7 50", "setStrokeStyle 100 0", "setColor 100 16777215",
                                "drawLine 100 11 46 16 46", "drawLine 100 11 46 11 49", "setColor 100 0",
                                "drawLine 100 11 50 17 50", "drawLine 100 17 46 17 50", "setColor 100 12632256",
                                "fillRect 100 12 47 5 3"}));
    // Without anything to scroll only the frame and the track are painted.
    TevScrollBar_setPageSize(bar, 100);
    ClearCalls();
    TevComponent_paint(bar, 100);
    // With page and maximum both 100 the layout would give a thumb as large as the content. No
    // line calls means that painting leaves it out.
    EXPECT_EQ(CallsStartingWith("drawLine"), Strings{});
    TevScrollBar_destroy(bar);
}

}  // namespace
}  // namespace tev_test
