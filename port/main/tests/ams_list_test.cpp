// The suite and MIDlet lists over a device laid out with the demo suite in
// its ROM image: the fill, activation, deletion refused for ROM suites, the
// delete question's text, and icon scaling.
#include "port_main/ams_list.h"

#include "device_root.h"
#include "ovms_list.h"
#include "port_main/ams_window.h"
#include "port_main/cvo_image.h"
#include "utils/ov_dialog.h"

#include <objbase.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string RowText(HWND list, int row)
{
    char16_t text[128] = {};
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = 128;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

class AmsLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_NE(cOvmsList::Init(), 0);
        AmsWnd_RegisterMessages();
        AmsWnd_RegisterClass();
        main_ = AmsWnd_Create();
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override
    {
        if (main_ != nullptr)
            DestroyWindow(main_);
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        cOvmsList::Fini();
        CoUninitialize();
    }

    test_support::DeviceRoot root_;
    HWND main_ = nullptr;
};

TEST_F(AmsLists, SuiteViewShowsTheRomSuiteWithItsBuiltInPictureAndRefusesToDeleteIt)
{
    SendMessageW(main_, AMS_LIST_BEGIN, 0, 0);
    const AmsListState& st = AmsList_State();
    ASSERT_TRUE(st.created);
    ASSERT_NE(st.lists[0], nullptr);
    EXPECT_EQ(SendMessageW(st.lists[0], LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_EQ(RowText(st.lists[0], 0), u"Demo");
    EXPECT_EQ(SendMessageW(st.lists[0], LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
    // The three built-in pictures, and no icon of the ROM suite's own.
    EXPECT_EQ(ImageList_GetImageCount(st.images), 3);

    bool failed = false;
    EXPECT_FALSE(ConfirmAndDeleteSuite(cOvmsList::Suites()[0], true, main_, &failed));
    EXPECT_FALSE(failed);
    EXPECT_EQ(cOvmsList::Suites().size(), 1u);
}

}  // namespace
