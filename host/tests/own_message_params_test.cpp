#include "host/own_message_params.h"

#include "host/vm_window.h"
#include "host_test_util.h"

#include "device_root.h"
#include "run_child.h"
#include "user/control.h"
#include "utils/reg_util.h"
#include "wait_until.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace control = platform::user::control;

namespace {

// What the VM window posted to itself, left in its queue undispatched.
size_t DropOwnPosts(HWND vm)
{
    size_t count = 0;
    MSG m;
    while (PeekMessageW(&m, vm, WM_USER, 0xFFFF, PM_REMOVE))
        ++count;
    return count;
}

class OwnMessageParams : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegObj settings;
        ASSERT_EQ(settings.CreateKeyRecursively(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY), ERROR_SUCCESS);
        ASSERT_NE(host_test::CreateManagerWindow(), nullptr);
        VmWnd_State() = VmWndState{};
        ASSERT_TRUE(VmWnd_Create());
        vm_ = VmWnd_GetHandle();
        DropOwnPosts(vm_);
    }

    test_support::DeviceRoot root_;
    HWND vm_ = nullptr;
};

TEST_F(OwnMessageParams, HandlersTakeOnlyPointersThisProcessQueued)
{
    // A string of this process that was never handed over: neither read nor
    // freed (the sanitizer build would see a double free below).
    auto stray = std::make_unique<std::u16string>(u"-R 3_1");
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, reinterpret_cast<WPARAM>(stray.get()), 0), 1);
    EXPECT_EQ(*stray, u"-R 3_1");
    // An address from elsewhere is never looked at.
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, 0x12345678, 0), 1);
    EXPECT_EQ(DropOwnPosts(vm_), 0u);
    EXPECT_EQ(VmWnd_SendMessage(WM_SHOW_BT_MSGBOX, 0x12345678, MB_YESNO), 0);
    EXPECT_EQ(VmWnd_SendMessage(WM_SHOW_BT_MSGBOX, reinterpret_cast<WPARAM>(u"Pair?"), MB_YESNO), 0);
    EXPECT_TRUE(control::MessageBoxHistory().empty());

    // What this process queued is taken once.
    const WPARAM queued = VM_NewCommandLineParam(u"-R 3_1");
    EXPECT_TRUE(OwnMessageParam_Holds(VM_COMMAND_LINE, queued));
    EXPECT_FALSE(OwnMessageParam_Holds(WM_SHOW_BT_MSGBOX, queued));
    EXPECT_EQ(VmWnd_SendMessage(VM_COMMAND_LINE, queued, 0), 1);
    EXPECT_FALSE(OwnMessageParam_Holds(VM_COMMAND_LINE, queued));
    EXPECT_EQ(DropOwnPosts(vm_), 1u);  // the start request
}

// Another process posts or sends both messages with a made-up address.
MOLTRA_CHILD_MAIN(ForgePointerMessages)
{
    HWND vm = FindWindowW(u"Moltra_VM", nullptr);
    if (!vm)
        return 2;
    int refused = 0;
    for (UINT message : {static_cast<UINT>(VM_COMMAND_LINE), static_cast<UINT>(WM_SHOW_BT_MSGBOX)}) {
        SetLastError(0);
        refused += !PostMessageW(vm, message, 0x0badf00d, 0) && GetLastError() == ERROR_INVALID_PARAMETER;
        SetLastError(0);
        refused += SendMessageW(vm, message, 0x0badf00d, 4) == 0 && GetLastError() == ERROR_INVALID_PARAMETER;
    }
    // A command line without an address goes through the setting, as a
    // second start hands it over.
    PostMessageW(vm, VM_COMMAND_LINE, 0, 0);
    return refused == 4 ? 0 : 1;
}

class OwnMessageParamsCrossProcess : public OwnMessageParams {};

TEST_F(OwnMessageParamsCrossProcess, AnotherProcessCannotHandPointersToTheWindow)
{
    test_support::Child child = test_support::RunChild("ForgePointerMessages");
    EXPECT_EQ(child.Wait(), 0);
    // Only the message without an address arrived; it reads the (missing)
    // setting as an empty command line and starts nothing. A post to another
    // process reaches its queue through that process's receiving thread,
    // which may take it in after the child has ended.
    MSG m;
    ASSERT_TRUE(test_support::WaitUntil(
        [&] { return PeekMessageW(&m, vm_, VM_COMMAND_LINE, VM_COMMAND_LINE, PM_REMOVE) != FALSE; }));
    EXPECT_EQ(m.wParam, 0u);
    DispatchMessageW(&m);
    EXPECT_FALSE(PeekMessageW(&m, vm_, WM_SHOW_BT_MSGBOX, VM_COMMAND_LINE, PM_REMOVE));
    EXPECT_EQ(DropOwnPosts(vm_), 0u);
    EXPECT_TRUE(control::MessageBoxHistory().empty());
}

}  // namespace
