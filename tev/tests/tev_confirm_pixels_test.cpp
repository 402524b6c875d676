// The confirm dialog drawn by the platform's yes/no box.
#include "real_hooks_fixture.h"
#include "recording_hooks.h"
#include "tev_confirm.h"
#include "tev_toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using ConfirmNativeDialog = RealHooks;

// Select right after showing allows; left then select refuses; both with
// the initial interaction mode as the code.
TEST_F(ConfirmNativeDialog, YesAndNoAnswerWithTheInitialMode)
{
    TevConfirm_setNativeDialogEvtHandler();
    const TevHandle dialog = TevConfirm_create(TEV_CONFIRM_STYLE);
    ASSERT_NE(dialog, TEV_NO_HANDLE);
    TevComponent_setSize(dialog, ScreenWidth(), ScreenHeight());
    const uint16_t message[] = {'G', 'o', '?'};
    ASSERT_EQ(TevConfirm_setMessage(dialog, message, 3), 0);
    TevConfirm_setInitialInteractionMode(dialog, 2);
    TevComponent_setStateQuiet(dialog, TEV_STATE_ACTIVE);
    const auto key = [dialog](int32_t code) {
        const TevKeyRecord record = {dialog, 3, code, 0};
        TevComponent_dispatchKey(&record);
    };
    const std::string prefix = "0x1000a " + std::to_string(dialog) + " ";

    FillScreen(0x1234);
    TevComponent_paint(dialog, Graphics());
    EXPECT_NE(Pixel(ScreenWidth() / 2, ScreenHeight() / 2), 0x1234);
    ClearNotifications();
    key(20);
    EXPECT_EQ(Notifications(), (Strings{prefix + "1 2"}));

    TevComponent_paint(dialog, Graphics());
    ClearNotifications();
    key(16);
    EXPECT_EQ(Notifications(), Strings{});
    key(20);
    EXPECT_EQ(Notifications(), (Strings{prefix + "0 2"}));
    TevConfirm_destroy(dialog);
}

}  // namespace
}  // namespace tev_test
