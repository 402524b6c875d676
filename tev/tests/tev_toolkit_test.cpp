#include "tev_toolkit.h"
#include "tev_fixture.h"
#include "tev_gfx.h"

#include "mx_callbacks.h"

namespace tev_test {
namespace {

using Strings = std::vector<std::string>;
using TevToolkitStart = TevTest;

int32_t Start()
{
    return TevToolkit_initialize(0, nullptr, RecordingHooks());
}

TEST_F(TevToolkitStart, RowsStartInOrderAndLeaveTheirMasks)
{
    ASSERT_EQ(Start(), 0);
    // Row 9 takes bit 10; bit 9 of mask word 1 is never used.
    EXPECT_EQ(TevToolkit_getClassMask(0), 0x10u | TEV_CLASS_STARTED);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0xFFFFFDFFu);
    // The screen record (row 7), the managers' font (row 9), the defaults (row 10).
    EXPECT_EQ(Calls(), (Strings{"createGraphics 1", "fontBySpecifier 0", "fontBySpecifier 0"}));
    ClearCalls();

    TevToolkit_finalize();
    EXPECT_EQ(TevToolkit_getClassMask(0), 0u);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    // Highest row first, one row a line.
    const Strings stops = {
        "freePointer 200",   // 31 alert class
        "freePointer 284",   // 29 popup class
        "freePointer 240",   // 28 confirm-dialog class
        "freePointer 224",   // 27 popup-list class
        "freePointer 272",   // 26 command-menu class
        "freePointer 192",   // 25 date field class
        "freePointer 288",   // 24 gauge class
        "freePointer 348",   // 23 text box class
        "freePointer 288",   // 22 implicit list class
        "freePointer 136",   // 21 title class
        "freePointer 128",   // 20 label class
        "freePointer 148",   // 19 ticker class
        "freePointer 288",   // 18 radio-button class
        "freePointer 288",   // 17 check-box class
        "freePointer 72",    // 16 list-box colours
        "freePointer 8",     // 15 list image size
        "freePointer 244",   // 14 list item class
        "freePointer 160",   // 13 scroll bar class
        "freePointer 4",     // 12 editor mode
        "freePointer 308",   // 11 button class
        "freePointer 40",    // 10 defaults
        "freePointer 4",     // 9 managers' font
        "freeGraphics 100",  // 7 screen: its context
        "freePointer 16",    // and its record
    };
    EXPECT_EQ(Calls(), stops);
    EXPECT_EQ(LivePointers(), 0);
    // A second stop finds nothing started.
    ClearCalls();
    TevToolkit_finalize();
    EXPECT_EQ(Calls(), Strings{});
}

TEST_F(TevToolkitStart, FailingRowStopsTheRowsBelowItAndANewStartSucceeds)
{
    // Plain blocks: screen (row 7), font (9), defaults (10), editor mode (12).
    FailAllocation(4);
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(TevToolkit_getClassMask(0), 0u);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    EXPECT_EQ(CallsStartingWith("free"),
              (Strings{"freePointer 40", "freePointer 4", "freeGraphics 100", "freePointer 16"}));
    EXPECT_EQ(LivePointers(), 0);
    EXPECT_EQ(Start(), 0);
    TevToolkit_finalize();
}

TEST_F(TevToolkitStart, StartingWhileStartedRaisesFive)
{
    ASSERT_EQ(Start(), 0);
    EXPECT_TEV_ERROR(Start(), TEV_ERROR_ILLEGAL_STATE);
    TevToolkit_finalize();
}

TEST_F(TevToolkitStart, NoScreenContextFailsTheStart)
{
    FailCreateGraphics(true);
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    EXPECT_EQ(LivePointers(), 0);
}

TEST_F(TevToolkitStart, VmEndStopsTheToolkit)
{
    ASSERT_EQ(Start(), 0);
    const mxVmCallbackTable* callbacks = TevToolkit_vmCallbacks();
    callbacks->started();
    callbacks->suspended();
    callbacks->resumed();
    EXPECT_NE(TevToolkit_getClassMask(1), 0u);
    callbacks->stopped();
    EXPECT_EQ(TevToolkit_getClassMask(0), 0u);
    EXPECT_EQ(TevToolkit_getClassMask(1), 0u);
    EXPECT_EQ(LivePointers(), 0);
}

using TevToolkitDefaults = TevStarted;

TEST_F(TevToolkitDefaults, DefaultsRecordsAndScreen)
{
    EXPECT_EQ(TevDefaults_getFont(), kFont);
    EXPECT_EQ(TevDefaults_getLanguageDirection(), 0);
    const uint32_t colors[] = {0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFF000000u, 0xFF000000u};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(TevDefaults_getGlobalColor(i), colors[i]) << i;
    EXPECT_TEV_ERROR(TevDefaults_getGlobalColor(6), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_TEV_ERROR(TevDefaults_getGlobalColor(-1), TEV_ERROR_ILLEGAL_ARGUMENT);
    TevDefaults_setLanguageDirection(1);
    EXPECT_EQ(TevDefaults_getLanguageDirection(), 1);
    EXPECT_TEV_ERROR(TevDefaults_setLanguageDirection(2), TEV_ERROR_ILLEGAL_ARGUMENT);
    EXPECT_EQ(TevDefaults_get()->firstComponent, TEV_NO_HANDLE);

    EXPECT_EQ(TevToolkit_getTextInputEditorMode(), 1);
    EXPECT_EQ(TevToolkit_getPrefImageWidth(), kLineHeight - 1);
    EXPECT_EQ(TevToolkit_getPrefImageHeight(), kLineHeight - 1);
    EXPECT_EQ(TevScreen_getWidth(), kScreenWidth);
    EXPECT_EQ(TevScreen_getHeight(), kScreenHeight);
    EXPECT_EQ(TevScreen_getGraphics(), 100);
    EXPECT_EQ(TevScreen_getSoftKeyCount(), 2);
}

TEST_F(TevToolkitStart, SoftKeyCountIsTakenAtTheStart)
{
    for (int32_t count : {0, 2}) {
        SetSoftKeyCount(count);
        ASSERT_EQ(Start(), 0);
        EXPECT_EQ(TevScreen_getSoftKeyCount(), count);
        // A refresh does not read it again.
        SetSoftKeyCount(5);
        EXPECT_EQ(TevScreen_refresh(), 0);
        EXPECT_EQ(TevScreen_getSoftKeyCount(), count);
        TevToolkit_finalize();
    }
}

TEST_F(TevToolkitDefaults, ScreenRefreshReplacesTheContextOrKeepsTheOld)
{
    EXPECT_EQ(TevScreen_refresh(), 0);
    EXPECT_EQ(Calls(), (Strings{"createGraphics 1", "freeGraphics 100"}));
    EXPECT_EQ(TevScreen_getGraphics(), 101);
    ClearCalls();
    FailCreateGraphics(true);
    EXPECT_EQ(TevScreen_refresh(), -1);
    EXPECT_EQ(TevScreen_getGraphics(), 101);
    FailCreateGraphics(false);
    ClearCalls();
    SetScreenSurface(-1);
    EXPECT_EQ(TevScreen_refresh(), 0);
    EXPECT_EQ(Calls(), Strings{});
    SetScreenSurface(kScreenSurface);
}

}  // namespace
}  // namespace tev_test
