// The confirm dialog drawn by the platform's yes/no box, and its native
// that paints it onto the real screen.
#include "real_hooks_fixture.h"
#include "recording_hooks.h"
#include "tev_confirm.h"
#include "tev_confirm_natives.h"
#include "tev_toolkit.h"

#include "gdi_gfx.h"
#include "kjava_font.h"
#include "kjava_vm_thread.h"
#include "vmkit/java_call.h"
#include "zv_graphics.h"

#include <vmkit/standin.h>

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

// The box's buttons sit on the bottom rows: "NO" on the left, "YES" on the
// right. The focused one is ringed in blue one pixel outside its border.
// Cells inside a button's border show as ' ' (the label's pixels and the
// face); any other colour there shows as itself.
TEST_F(ConfirmNativeDialog, FocusFrameRingsTheFocusedButton)
{
    TevConfirm_setNativeDialogEvtHandler();
    const TevHandle dialog = TevConfirm_create(TEV_CONFIRM_STYLE);
    ASSERT_NE(dialog, TEV_NO_HANDLE);
    TevComponent_setSize(dialog, ScreenWidth(), ScreenHeight());
    TevComponent_setStateQuiet(dialog, TEV_STATE_ACTIVE);
    const auto* g = reinterpret_cast<const ZvGraphics*>(static_cast<intptr_t>(Graphics()));
    const int32_t h = ZvFontGetHeight(g->font);
    const int32_t yesWidth = kjava_gfx_getStringWidth(g->font, u"YES", 3);
    const int32_t margin = kjava_gfx_getStringWidth(g->font, u"Y", 1);
    // The grids below are drawn for the run's font.
    ASSERT_EQ(h, 20);
    ASSERT_EQ(yesWidth, 30);
    ASSERT_EQ(margin, 10);
    const int32_t rowY = ScreenHeight() - 2 * h - 2;
    const int32_t noX = margin, yesX = ScreenWidth() - margin - 2 - yesWidth;

    const PixelLegend legend = {{'w', 0xFFFF}, {'k', 0x0000}, {'l', 0xBDF7}, {'b', 0x001F}};
    // The button at x with a pixel of margin round its focus frame.
    const auto button = [&](int32_t x) {
        std::vector<std::string> rows = Grid(x - 3, rowY - 3, yesWidth + 9, h + 9, legend);
        for (int32_t row = 4; row <= h + 4; ++row)
            for (int32_t column = 4; column <= yesWidth + 4; ++column)
                if (rows[row][column] == 'l' || rows[row][column] == 'k')
                    rows[row][column] = ' ';
        return rows;
    };
    const std::string blank(39, 'w');
    const std::string frameEdge = "wbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbw";
    const std::string frameSide = "wbwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwbw";
    const std::string border = "wbwkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkwbw";
    const std::string face = "wbwk                               kwbw";
    Strings focused = {blank, frameEdge, frameSide, border};
    focused.insert(focused.end(), 21, face);
    focused.insert(focused.end(), {border, frameSide, frameEdge, blank});
    Strings unfocused;
    for (const std::string& row : focused) {
        std::string plain = row;
        for (char& cell : plain)
            if (cell == 'b')
                cell = 'w';
        unfocused.push_back(plain);
    }
    ASSERT_EQ(focused.size(), static_cast<size_t>(h + 9));

    // Shown: "YES" has the focus.
    FillScreen(0x1234);
    TevComponent_paint(dialog, Graphics());
    EXPECT_EQ(button(yesX), focused);
    EXPECT_EQ(button(noX), unfocused);
    // Left moves it to "NO", right back to "YES".
    const auto key = [dialog](int32_t code) {
        const TevKeyRecord record = {dialog, 3, code, 0};
        TevComponent_dispatchKey(&record);
    };
    key(16);
    EXPECT_EQ(button(noX), focused);
    EXPECT_EQ(button(yesX), unfocused);
    key(18);
    EXPECT_EQ(button(yesX), focused);
    EXPECT_EQ(button(noX), unfocused);
    TevConfirm_destroy(dialog);
}

DWORD WINAPI Idle(LPVOID event)
{
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

// What the dialog's paint sees of the screen update around it.
struct PaintSeen {
    int32_t calls = 0;
    int32_t graphics = 0;
    int32_t priority = 0;
    bool framePending = true;
    int32_t clip[4] = {};
};
PaintSeen g_paintSeen;

int32_t ProbePaint(const TevEventRecord* event)
{
    ++g_paintSeen.calls;
    g_paintSeen.graphics = event->p1;
    g_paintSeen.priority = GetThreadPriority(kjava_vmExecThread);
    g_paintSeen.framePending = GdiGfx_IsFramePending();
    ZvGraphicsGetClip(event->p1, g_paintSeen.clip);
    return 0;
}

// paintToRealScreen begins the update (the VM thread drawing at its raised
// priority), clips the context to the dialog, paints, and ends the update
// with a frame for the window at once.
TEST_F(ConfirmNativeDialog, PaintToRealScreenPaintsInsideOneUpdate)
{
    TevConfirmNatives_register();
    const VmkitFieldSpec handleField[] = {{"tevHandle", "I", 0}};
    vmkitDeclareClass("com/moltra/tev/TevComponent", nullptr, handleField, 1);
    vmkitDeclareClass("com/moltra/tev/TevConfirm", "com/moltra/tev/TevComponent", nullptr, 0);
    const TevHandle dialog = TevConfirm_create(TEV_CONFIRM_STYLE);
    ASSERT_NE(dialog, TEV_NO_HANDLE);
    TevComponent_setLocation(dialog, 5, 7);
    TevComponent_setSize(dialog, 100, 200);

    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, Idle, release, 0, nullptr);
    HANDLE saved = kjava_vmExecThread;
    kjava_vmExecThread = thread;
    SetThreadPriority(thread, 3);
    GdiGfx_SetFramePending(0);
    const int32_t full[4] = {0, 0, ScreenWidth(), ScreenHeight()};
    ZvGraphicsSetClip(Graphics(), full);
    TevConfirmClass* cls = TevConfirm_getClass();
    const TevEventHandler paint = cls->handlers[TEV_EVENT_PAINT];
    const TevEventHandler paintHidden = cls->handlers[TEV_EVENT_PAINT_HIDDEN];
    cls->handlers[TEV_EVENT_PAINT] = ProbePaint;
    cls->handlers[TEV_EVENT_PAINT_HIDDEN] = ProbePaint;
    g_paintSeen = PaintSeen{};

    const VmkitCallResult result = vmkit::CallNative(
        "com/moltra/tev/TevConfirm", "paintToRealScreen",
        {static_cast<int32_t>(Graphics()), static_cast<int32_t>(dialog)}, nullptr, "(II)V");

    cls->handlers[TEV_EVENT_PAINT] = paint;
    cls->handlers[TEV_EVENT_PAINT_HIDDEN] = paintHidden;
    EXPECT_EQ(result.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(g_paintSeen.calls, 1);
    EXPECT_EQ(g_paintSeen.graphics, Graphics());
    EXPECT_EQ(g_paintSeen.priority, 2);
    EXPECT_FALSE(g_paintSeen.framePending);
    EXPECT_EQ(std::vector<int32_t>(g_paintSeen.clip, g_paintSeen.clip + 4), (std::vector<int32_t>{5, 7, 100, 200}));
    EXPECT_EQ(GetThreadPriority(thread), 4);
    EXPECT_TRUE(GdiGfx_IsFramePending());

    GdiGfx_SetFramePending(0);
    kjava_vmExecThread = saved;
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(release);
    TevConfirm_destroy(dialog);
}

}  // namespace
}  // namespace tev_test
