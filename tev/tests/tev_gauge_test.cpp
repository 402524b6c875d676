#include "tev_gauge.h"
#include "tev_fixture.h"
#include "tev_key_event.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevGauges = TevStarted;

TEST(TevGaugeBar, WidthTable)
{
    struct Case {
        int32_t value, maxValue, width, bar;
    };
    const Case cases[] = {
        {0, 1000, 50, 0},
        {1, 1000, 50, 1},     // anything above 0 shows
        {999, 1000, 50, 49},  // only the max value fills the bar
        {1000, 1000, 50, 50},
        {5, 10, 50, 25},
        {0x8000000, 0x10000000, 50, 25},  // large maxima in sixteenths
        {0x10000000, 0x10000000, 50, 50},
        {0x7FFFFFE, 0x7FFFFFF, 240, 239},  // no overflow below the large maxima either
        {0x4000000, 0x7FFFFFF, 200, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TevGauge_barWidth(c.value, c.maxValue, c.width), c.bar) << c.value << " of " << c.maxValue;
}

TEST_F(TevGauges, ValuesModesAndTheirLimits)
{
    TevHandle gauge = TevGauge_create(0);
    ASSERT_NE(gauge, TEV_NO_HANDLE);
    EXPECT_EQ(TevComponent_getType(gauge), TEV_GAUGE_TYPE);
    EXPECT_EQ(TevGauge_getMaxValue(gauge), 1);
    EXPECT_EQ(TevComponent_getMinimumWidth(gauge), 16);
    EXPECT_EQ(TevComponent_getMinimumHeight(gauge), 16);
    // Preferred: the bar is the max value wide, 70 at least, the screen at most.
    for (auto [maxValue, width] : {std::pair{30, 74}, std::pair{200, 204}, std::pair{1000, kScreenWidth + 4}}) {
        TevGauge_setMaxValue(gauge, maxValue);
        EXPECT_EQ(TevComponent_getPreferredWidth(gauge), width) << maxValue;
        EXPECT_EQ(TevComponent_getPreferredHeight(gauge), 16);
    }
    TevGauge_setValue(gauge, 5000);
    EXPECT_EQ(TevGauge_getValue(gauge), 1000);
    TevGauge_setMaxValue(gauge, 20);
    EXPECT_EQ(TevGauge_getValue(gauge), 20);
    EXPECT_TEV_ERROR(TevGauge_setValue(gauge, -1), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevGauge_setMaxValue(gauge, 0), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevGauge_setMode(gauge, 2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevGauge_increment(gauge, 1), TEV_ERROR_ILLEGAL_STATE);
    EXPECT_TEV_ERROR(TevGauge_idle(gauge, 1), TEV_ERROR_ILLEGAL_STATE);

    // Indefinite: the max value becomes 10 and the calls step through 0 to 10.
    TevGauge_setMode(gauge, 1);
    EXPECT_EQ(TevGauge_getMaxValue(gauge), TEV_GAUGE_INDEFINITE_MAX);
    EXPECT_EQ(TevGauge_getValue(gauge), 10);
    TevGauge_increment(gauge, 3);
    EXPECT_EQ(TevGauge_getValue(gauge), 0);
    EXPECT_EQ(TevGauge_getIndefiniteState(gauge), 3);
    TevGauge_increment(gauge, 3);
    EXPECT_EQ(TevGauge_getValue(gauge), 1);
    TevGauge_decrement(gauge, 2);
    TevGauge_decrement(gauge, 2);
    EXPECT_EQ(TevGauge_getValue(gauge), 10);
    TevGauge_idle(gauge, 0);
    EXPECT_EQ(TevGauge_getValue(gauge), 10);
    EXPECT_EQ(TevGauge_getIndefiniteState(gauge), 0);
    // Back to definite, the max value stays until it is set.
    TevGauge_setMode(gauge, 0);
    EXPECT_EQ(TevGauge_getMaxValue(gauge), 10);
    TevGauge_destroy(gauge);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);
    FailAllocation(1);
    EXPECT_EQ(TevGauge_create(0), TEV_NO_HANDLE);
}

TEST_F(TevGauges, LeftAndRightChangeTheValueOfAnActiveGauge)
{
    TevHandle gauge = TevGauge_create(0);
    TevGauge_setMaxValue(gauge, 3);
    struct Case {
        int32_t direction, state, type, key, value, answer, next;
    };
    const Case cases[] = {
        {0, 3, TEV_KEY_MOVE, TEV_KEY_RIGHT, 1, 1, 2},    {0, 3, TEV_KEY_ACT, TEV_KEY_LEFT, 1, 1, 0},
        {0, 3, TEV_KEY_MOVE, TEV_KEY_LEFT, 0, 1, 0},   // no wrap at 0
        {0, 3, TEV_KEY_MOVE, TEV_KEY_RIGHT, 3, 1, 3},  // nor at the max value
        {0, 3, TEV_KEY_PRESSED, TEV_KEY_RIGHT, 1, 0, 1}, {0, 3, TEV_KEY_MOVE, TEV_KEY_UP, 1, 0, 1},
        {0, 2, TEV_KEY_MOVE, TEV_KEY_RIGHT, 1, 0, 1},  // only while active
        {1, 3, TEV_KEY_MOVE, TEV_KEY_RIGHT, 1, 1, 0},  // right to left: right decreases
        {1, 3, TEV_KEY_MOVE, TEV_KEY_LEFT, 1, 1, 2},
    };
    for (const Case& c : cases) {
        TevDefaults_setLanguageDirection(c.direction);
        TevComponent_setStateQuiet(gauge, c.state);
        TevGauge_setValue(gauge, c.value);
        ClearNotifications();
        const TevKeyRecord key = {gauge, c.type, c.key, 0};
        EXPECT_EQ(TevComponent_dispatchKey(&key), c.answer) << c.type << " " << c.key << " " << c.value;
        EXPECT_EQ(TevGauge_getValue(gauge), c.next) << c.type << " " << c.key << " " << c.value;
        Strings posted;
        if (c.next != c.value)
            posted.push_back("0x1000a " + std::to_string(gauge) + " " + std::to_string(c.next) + " " +
                             std::to_string(c.value));
        EXPECT_EQ(Notifications(), posted) << c.type << " " << c.key << " " << c.value;
    }
    // Other keys of an active gauge go to the component's handling: select
    // acting gives the focus back.
    TevDefaults_setLanguageDirection(0);
    TevComponent_setStateQuiet(gauge, TEV_STATE_ACTIVE);
    const TevKeyRecord select = {gauge, TEV_KEY_ACT, TEV_KEY_SELECT, 0};
    TevComponent_dispatchKey(&select);
    EXPECT_EQ(TevComponent_getState(gauge), TEV_STATE_FOCUSED);
    TevGauge_destroy(gauge);
}

TEST_F(TevGauges, PaintsFramesFillAndTheBar)
{
    TevHandle gauge = TevGauge_create(0);
    TevComponent_setSize(gauge, 54, 16);  // a 50-pixel bar
    TevGauge_setMaxValue(gauge, 1000);
    TevGauge_setValue(gauge, 999);
    TevComponent_show(gauge, 100);
    ClearCalls();
    TevComponent_paint(gauge, 100);
    // Normal state: no outer frame.
    EXPECT_EQ(Calls(), (Strings{"setStrokeStyle 100 0", "setColor 100 0", "drawRect 100 1 1 51 13",
                                "setColor 100 16777215", "fillRect 100 2 2 50 12", "setClip 100 2 2 50 12",
                                "setColor 100 0", "fillRect 100 2 2 49 12"}));
    // Focused: the outer frame too; right to left: the bar grows from the right.
    TevComponent_setStateQuiet(gauge, TEV_STATE_FOCUSED);
    TevDefaults_setLanguageDirection(1);
    TevGauge_setValue(gauge, 1);
    ClearCalls();
    TevComponent_paint(gauge, 100);
    EXPECT_EQ(CallsStartingWith("drawRect"), (Strings{"drawRect 100 0 0 53 15", "drawRect 100 1 1 51 13"}));
    EXPECT_EQ(CallsStartingWith("fillRect").back(), "fillRect 100 51 2 1 12");
    TevGauge_destroy(gauge);
}

}  // namespace
}  // namespace tev_test
