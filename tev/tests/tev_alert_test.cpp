#include "tev_alert.h"

#include "tev_fixture.h"
#include "tev_key_event.h"
#include "tev_scroll_bar.h"
#include "tev_string.h"
#include "tev_title.h"

#include <string>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;

std::vector<uint16_t> Units(const std::string& text)
{
    return std::vector<uint16_t>(text.begin(), text.end());
}

// n lines of one character each.
std::string Lines(int n)
{
    std::string text;
    for (int i = 0; i < n; ++i)
        text += "x\n";
    return text;
}

// The class events that reach the alert from 29 on ("code p1 p2").
Strings g_events;
int32_t RecordingSlot(const TevEventRecord* event)
{
    g_events.push_back(std::to_string(event->code) + " " + std::to_string(event->p1) + " " +
                       std::to_string(event->p2));
    return TevAlert_defaultHandler(event);
}

class TevAlerts : public TevStarted {
protected:
    void SetUp() override
    {
        TevStarted::SetUp();
        for (int code = 29; code < TEV_ALERT_EVENTS; ++code) {
            if (code < 42)
                TevAlert_getClass()->handlers[code] = RecordingSlot;
        }
        g_events.clear();
        alert_ = TevAlert_create(0);
        ASSERT_NE(alert_, TEV_NO_HANDLE);
    }
    void TearDown() override
    {
        if (alert_ != TEV_NO_HANDLE)
            TevAlert_destroy(alert_);
        TevStarted::TearDown();
    }
    int32_t SetText(const std::string& text)
    {
        std::vector<uint16_t> units = Units(text);
        return TevAlert_setText(alert_, units.data(), static_cast<int32_t>(units.size()));
    }
    int32_t SetTitle(const std::string& text)
    {
        std::vector<uint16_t> units = Units(text);
        return TevAlert_setTitle(alert_, units.data(), static_cast<int32_t>(units.size()));
    }
    int32_t Query(int32_t code) { return TevAlert_query(alert_, code); }
    void Key(int32_t type, int32_t code)
    {
        const TevKeyRecord key = {alert_, type, code, 0};
        TevAlert_handleKey(&key);
    }
    // A component of the given type with a preferred size, as a ticker or
    // gauge maker would give one.
    TevHandle Child(ProbeComponent* probe, int32_t type, int32_t width, int32_t height)
    {
        CreateProbe(probe);
        TevRecord_setU8(probe->handle, 0, TEV_TAG_COMP, TEV_COMP_TYPE, static_cast<uint32_t>(type));
        TevComponent_setPreferredSizeQuiet(probe->handle, width, height);
        return probe->handle;
    }

    TevHandle alert_ = TEV_NO_HANDLE;
};

TEST_F(TevAlerts, CreationIsFullScreenWithAScrollBarItOwns)
{
    EXPECT_EQ(TevComponent_getType(alert_), TEV_ALERT_TYPE);
    EXPECT_EQ(TevComponent_getWidth(alert_), kScreenWidth);
    EXPECT_EQ(TevComponent_getPreferredHeight(alert_), kScreenHeight);
    EXPECT_EQ(TevComponent_getMinimumWidth(alert_), kScreenWidth);
    EXPECT_EQ(TevComponent_getFocusPolicy(alert_), 1);
    EXPECT_EQ(TevAlert_getType(alert_), 0);
    EXPECT_EQ(TevComponent_getOwner(TevAlert_getScrollBar(alert_)), alert_);
    EXPECT_EQ(TevContainer_getChildCount(alert_), 0);
    EXPECT_EQ(g_events, Strings{"33 0 0"});

    // Types 0..5; the same type again sends nothing.
    EXPECT_EQ(TevAlert_setType(alert_, 5), 0);
    EXPECT_EQ(TevAlert_setType(alert_, 5), 0);
    EXPECT_TEV_ERROR(TevAlert_setType(alert_, 6), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(TevAlert_getType(alert_), 5);
    EXPECT_EQ(g_events, (Strings{"33 0 0", "35 5 0"}));

    // A resize to anything takes the screen size again.
    TevComponent_setSize(alert_, 100, 100);
    EXPECT_EQ(TevComponent_getWidth(alert_), kScreenWidth);
    EXPECT_EQ(TevComponent_getHeight(alert_), kScreenHeight);
}

TEST_F(TevAlerts, CreationWithoutMemoryLeavesNothing)
{
    const int32_t handles = LiveHandles();
    const int32_t pointers = LivePointers();
    // Every allocation of the creation in turn fails, until one succeeds.
    int nth = 1;
    for (;; ++nth) {
        FailAllocation(nth);
        TevHandle alert = TevAlert_create(0);
        FailAllocation(0);
        if (alert != TEV_NO_HANDLE) {
            TevAlert_destroy(alert);
            break;
        }
        EXPECT_EQ(LiveHandles(), handles) << nth;
        EXPECT_EQ(LivePointers(), pointers) << nth;
    }
    EXPECT_GT(nth, 4);
    EXPECT_EQ(LiveHandles(), handles);
}

TEST_F(TevAlerts, ScrollBarOnlyWhenTheBodyDoesNotFitAndTheTextWrapsAgain)
{
    // 31 short lines and one of 40 characters (240 pixels): exactly the view.
    ASSERT_EQ(SetText(Lines(31) + std::string(40, 'w')), 0);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 320);
    EXPECT_EQ(Query(TEV_ALERT_VIEW_HEIGHT), 320);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_WIDTH), 240);
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 0);

    // One line more: the bar takes 7 pixels and the long line wraps.
    ASSERT_EQ(SetText(Lines(32) + std::string(40, 'w')), 0);
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 1);
    EXPECT_EQ(Query(TEV_ALERT_VIEW_WIDTH), 233);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 340);
    const TevHandle bar = TevAlert_getScrollBar(alert_);
    EXPECT_EQ(TevComponent_getX(bar), 233);
    EXPECT_EQ(TevComponent_getY(bar), 0);
    EXPECT_EQ(TevComponent_getWidth(bar), 7);
    EXPECT_EQ(TevComponent_getHeight(bar), 320);
    EXPECT_EQ(TevScrollBar_getMaxValue(bar), 340);
    EXPECT_EQ(TevScrollBar_getPageSize(bar), 320);

    // Right to left puts it on the left; the other side setting swaps again.
    TevComponent_setDirection(alert_, 2);
    EXPECT_EQ(TevComponent_getX(bar), 0);
    TevAlert_setScrollBarSide(alert_, 0);
    EXPECT_EQ(TevComponent_getX(bar), 233);
    TevComponent_setDirection(alert_, 1);
    EXPECT_EQ(TevComponent_getX(bar), 0);

    // Policy 2 shows it even for a short text; any other never.
    SetText("short");
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 0);
    TevAlert_setScrollPolicy(alert_, 2);
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 1);
    EXPECT_EQ(Query(TEV_ALERT_VIEW_WIDTH), 233);
    TevAlert_setScrollPolicy(alert_, 0);
    SetText(Lines(40));
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 0);
    EXPECT_EQ(Query(TEV_ALERT_VIEW_WIDTH), 240);
}

TEST_F(TevAlerts, KeysScrollByTwelveWithinTheBody)
{
    TevComponent_show(alert_, 100);
    ASSERT_EQ(SetText(Lines(34)), 0);  // 340 high in a 320 view: at most 20
    const TevHandle bar = TevAlert_getScrollBar(alert_);
    ClearNotifications();
    struct Step {
        int32_t type;
        int32_t code;
        int32_t scrollY;
        size_t repaints;
    };
    const Step steps[] = {
        {TEV_KEY_MOVE, TEV_KEY_UP, 0, 0},       // up at the start: nothing
        {TEV_KEY_PRESSED, TEV_KEY_DOWN, 0, 0},  // not a moving type
        {TEV_KEY_ACT, TEV_KEY_DOWN, 12, 1},    {TEV_KEY_MOVE, TEV_KEY_DOWN, 20, 2},
        {TEV_KEY_MOVE, TEV_KEY_DOWN, 20, 2},  // at the end: nothing
        {TEV_KEY_MOVE, TEV_KEY_SELECT, 20, 2}, {TEV_KEY_MOVE, TEV_KEY_UP, 8, 3},
    };
    for (const Step& step : steps) {
        Key(step.type, step.code);
        EXPECT_EQ(Query(TEV_ALERT_SCROLL_Y), step.scrollY) << step.type << " " << step.code;
        EXPECT_EQ(TevScrollBar_getValue(bar), step.scrollY);
        EXPECT_EQ(Notifications().size(), step.repaints);
    }
    EXPECT_EQ(Query(TEV_ALERT_SCROLL_X), 0);

    // The user moves the bar: the body follows without a repaint request.
    TevScrollBar_updateValue(bar, 100);
    EXPECT_EQ(Query(TEV_ALERT_SCROLL_Y), 20);
    EXPECT_EQ(Notifications().size(), 3u);

    // Less text: the next layout clamps the position, to 0 when all fits.
    SetText(Lines(33));
    EXPECT_EQ(Query(TEV_ALERT_SCROLL_Y), 10);
    SetText("x");
    EXPECT_EQ(Query(TEV_ALERT_SCROLL_Y), 0);
    EXPECT_EQ(TevAlert_isScrollBarShown(alert_), 0);
}

TEST_F(TevAlerts, ChildrenOrderTitleTickerAndIndicator)
{
    ProbeComponent ticker, gauge, other;
    Child(&ticker, TEV_TICKER_TYPE, 50, 8);
    Child(&gauge, TEV_GAUGE_TYPE, 300, 6);
    Child(&other, 1, 10, 10);

    ASSERT_EQ(SetTitle("Alert"), 0);
    const TevHandle title = TevContainer_getChild(alert_, 0);
    EXPECT_EQ(TevComponent_getType(title), TEV_TITLE_TYPE);
    // The ticker goes above the title.
    TevAlert_setTicker(alert_, ticker.handle);
    EXPECT_EQ(TevContainer_getChild(alert_, 0), ticker.handle);
    EXPECT_EQ(TevContainer_getChild(alert_, 1), title);
    TevAlert_setIndicator(alert_, gauge.handle);
    EXPECT_EQ(TevContainer_getChild(alert_, 2), gauge.handle);
    TevAlert_setTicker(alert_, ticker.handle);  // the same: no event
    EXPECT_TEV_ERROR(TevAlert_setTicker(alert_, other.handle), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevAlert_setIndicator(alert_, ticker.handle), TEV_ERROR_ILLEGAL_ARGUMENT);
    const std::string titleText = std::to_string(TevTitle_getText(title));
    EXPECT_EQ(g_events, (Strings{"33 0 0", "29 0 0", "37 " + titleText + " 0", "29 0 0",
                                 "41 " + std::to_string(ticker.handle) + " -1", "29 2 0",
                                 "40 " + std::to_string(gauge.handle) + " -1"}));

    // Ticker 8 and title 13 high over the body; the gauge at most as wide
    // as the body, below the text.
    SetText(Lines(2));
    EXPECT_EQ(TevComponent_getY(title), 8);
    EXPECT_EQ(TevComponent_getWidth(ticker.handle), 240);
    EXPECT_EQ(Query(TEV_ALERT_VIEW_HEIGHT), 320 - 21);
    EXPECT_EQ(TevComponent_getWidth(gauge.handle), 240);
    EXPECT_EQ(TevComponent_getY(gauge.handle), 21 + 20);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 20 + 6);

    // A title set while a ticker is there goes to index 1.
    ASSERT_EQ(TevAlert_setTitle(alert_, nullptr, 0), 0);
    EXPECT_EQ(TevContainer_findChildOfType(alert_, TEV_TITLE_TYPE), -1);
    EXPECT_EQ(TevContainer_getChildCount(alert_), 2);
    ASSERT_EQ(SetTitle("Again"), 0);
    EXPECT_EQ(TevContainer_findChildOfType(alert_, TEV_TITLE_TYPE), 1);

    // A repaint request of a child becomes the alert's; none reaches the
    // toolkit listener as the child's.
    TevComponent_show(alert_, 100);
    TevComponent_show(ticker.handle, 100);
    ClearNotifications();
    TevEvent_notify(ticker.handle, TEV_NOTIFY_REPAINT);
    TevEvent_notify(ticker.handle, TEV_NOTIFY_VALUE_CHANGED);
    EXPECT_EQ(Notifications(), Strings{"0x10000 " + std::to_string(alert_) + " 0 0"});

    // Destroying the alert leaves ticker and gauge alive, unowned, unhooked.
    const int32_t handles = LiveHandles();
    TevAlert_destroy(alert_);
    alert_ = TEV_NO_HANDLE;
    EXPECT_LT(LiveHandles(), handles);
    for (TevHandle child : {ticker.handle, gauge.handle}) {
        EXPECT_EQ(TevComponent_getOwner(child), TEV_NO_HANDLE);
        EXPECT_EQ(TevComponent_getListener(child), nullptr);
    }
    DestroyProbe(&ticker);
    DestroyProbe(&gauge);
    DestroyProbe(&other);
}

TEST_F(TevAlerts, TextsTitlesAndImages)
{
    EXPECT_TEV_ERROR(TevAlert_setText(alert_, nullptr, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevAlert_setTitle(alert_, nullptr, 3), TEV_ERROR_ILLEGAL_ARGUMENT);
    ASSERT_EQ(SetText("one"), 0);
    ASSERT_EQ(SetTitle("title"), 0);
    // Without memory the alert keeps what it had.
    const int32_t contentHeight = Query(TEV_ALERT_CONTENT_HEIGHT);
    FailAllocation(1);
    EXPECT_EQ(SetText(Lines(10)), -1);
    FailAllocation(1);
    EXPECT_EQ(SetTitle("other"), -1);
    FailAllocation(0);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), contentHeight);
    EXPECT_EQ(TevString_getLength(TevTitle_getText(TevContainer_getChild(alert_, 0))), 5);
    // A title that cannot be placed is not kept.
    TevAlert_setTitle(alert_, nullptr, 0);
    const int32_t handles = LiveHandles();
    FailAllocation(2);
    EXPECT_EQ(SetTitle("other"), -1);
    FailAllocation(0);
    EXPECT_EQ(LiveHandles(), handles);
    EXPECT_EQ(TevContainer_getChildCount(alert_), 0);

    // The image is placed at the next layout only: centred above the text.
    g_events.clear();
    TevAlert_setImage(alert_, 77);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 10);
    SetText("two");
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 8 + 10);
    TevAlert_setImage(alert_, 77);
    // Switching kind clears the image first.
    TevAlert_setOffscreen(alert_, 88);
    TevAlert_setOffscreen(alert_, -1);
    EXPECT_EQ(g_events.front(), "38 77 -1");
    EXPECT_EQ(g_events[g_events.size() - 3], "38 -1 77");
    EXPECT_EQ(g_events[g_events.size() - 2], "39 88 -1");
    EXPECT_EQ(g_events.back(), "39 -1 88");

    // A null text removes the text.
    ASSERT_EQ(TevAlert_setText(alert_, nullptr, 0), 0);
    EXPECT_EQ(Query(TEV_ALERT_CONTENT_HEIGHT), 0);
}

TEST_F(TevAlerts, PaintFillsDrawsBodyAndReportsTheScrollPosition)
{
    TevAlert_setImage(alert_, 77);
    ASSERT_EQ(SetTitle("T"), 0);
    ASSERT_EQ(SetText(Lines(33)), 0);  // 8 + 330 under a 13-high title
    TevComponent_show(alert_, 100);
    Key(TEV_KEY_MOVE, TEV_KEY_DOWN);
    ClearCalls();
    TevComponent_paint(alert_, 100);
    const Strings calls = Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "setColor 100 16777215");
    EXPECT_EQ(calls[1], "fillRect 100 0 0 240 320");
    // The image moved up by the scroll position, centred in 233 pixels.
    EXPECT_EQ(CallsStartingWith("drawImage"), Strings{"drawImage 100 77 108 1 0"});
    // The first painted line, and the bar beside the body.
    const Strings lines = CallsStartingWith("drawChars");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "drawChars 100 \"x\n\" 0 9");
    EXPECT_EQ(CallsStartingWith("fillRect 100 233"), Strings{"fillRect 100 233 13 7 307"});
    EXPECT_EQ(CallsStartingWith("setArrowMask"), Strings{"setArrowMask 0"});
    EXPECT_EQ(CallsStartingWith("setScrollIndicatorMask"), Strings{"setScrollIndicatorMask 3"});
    EXPECT_EQ(CallsStartingWith("setScrollGeometry"), Strings{"setScrollGeometry 233 338"});
}

}  // namespace
}  // namespace tev_test
