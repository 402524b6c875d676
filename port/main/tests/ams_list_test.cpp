// The suite and MIDlet lists over a device laid out with the demo suite in
// its ROM image: the fill, activation, deletion refused for ROM suites, the
// delete question's text, icon scaling, and the dialogs the menu opens.
#include "port_main/ams_list.h"

#include "ams_language.h"
#include "ams_suites.h"
#include "device_root.h"
#include "ovms_commit_journal.h"
#include "ovms_list.h"
#include "png_files.h"
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_window.h"
#include "port_main/cvo_image.h"
#include "port_main/ota_inst_thread.h"
#include "port_ota/notify_recorder.h"
#include "shell/control.h"
#include "user/control.h"
#include "utils/locale_mgr.h"
#include "utils/ov_dialog.h"
#include "wait_until.h"

#include <objbase.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

void SelectListRow(HWND list, int row)
{
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

class AmsLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(root_.InstallDemo(MOLTRA_PROGRAMS_DIR, &error)) << error;
        ASSERT_TRUE(ams_test::InstallLanguageModule(root_));
        ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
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
        LocaleMgr_Fini();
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

TEST_F(AmsLists, TheSoftKeyMenuOpensEachDialogOverTheList)
{
    SendMessageW(main_, AMS_LIST_BEGIN, 0, 0);
    ASSERT_TRUE(AmsList_State().created);
    const struct {
        UINT command;
        const char16_t* title;
    } cases[] = {
        {AMS_CMD_PROPERTIES, u"Properties"},
        {AMS_CMD_PERMISSIONS, u"Permissions"},
        {AMS_CMD_RUNTIME_INFO, u"Java information"},
        {AMS_CMD_SETTINGS, u"Settings"},
    };
    for (const auto& c : cases) {
        // The menu answers with the command when its row is there and
        // enabled; the dialog then runs modally in the window's handler.
        platform::user::control::ScriptPopupMenuChoice(c.command);
        bool shown = false;
        std::thread user([&] {
            HWND dialog = test_support::WaitForVisibleWindow(c.title);
            shown = dialog != nullptr;
            if (shown)
                platform::user::control::PressDialogButton(dialog, IDOK);
        });
        SendMessageW(main_, WM_COMMAND, AMS_CMD_MENU, 0);
        user.join();
        EXPECT_TRUE(shown) << c.command;
        EXPECT_EQ(FindWindowW(u"Dialog", c.title), nullptr) << "closed";
    }
}

// Back from a suite's MIDlet list, by the back key or by either back
// command (the soft key, pressed or tapped), highlights the suite that was
// open rather than the first.
TEST_F(AmsLists, BackFromAMidletListHighlightsTheSuiteThatWasOpen)
{
    ASSERT_TRUE(ams_test::InstallSuite("Game", "MIDlet-2: Two, , game.Two\n"));
    ASSERT_TRUE(ams_test::InstallSuite("Puzzle", ""));
    SendMessageW(main_, AMS_LIST_BEGIN, 1, 0);
    const AmsListState& st = AmsList_State();
    ASSERT_EQ(SendMessageW(st.lists[0], LVM_GETITEMCOUNT, 0, 0), 3);
    int opened = -1;
    for (int row = 1; row < 3; ++row)
        if (cOvmsList::Suites()[static_cast<size_t>(row)].midletCount > 1)
            opened = row;
    ASSERT_GT(opened, 0) << "no suite with several MIDlets below the first";
    const struct {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
    } backs[] = {
        {WM_HOTKEY, 0, MAKELPARAM(0x1000, VK_ESCAPE)},
        {WM_COMMAND, AMS_CMD_BACK, 0},
        {WM_COMMAND, AMS_CMD_EXIT, 0},
    };
    for (const auto& back : backs) {
        SelectListRow(st.lists[0], opened);
        SendMessageW(main_, WM_COMMAND, AMS_CMD_ACTIVATE, 0);
        ASSERT_EQ(st.view, 1) << back.msg << " " << back.wParam;
        SendMessageW(main_, back.msg, back.wParam, back.lParam);
        EXPECT_EQ(st.view, 0) << back.msg << " " << back.wParam;
        EXPECT_EQ(SendMessageW(st.lists[0], LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), opened)
            << back.msg << " " << back.wParam;
        EXPECT_EQ(SendMessageW(st.lists[0], LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED), opened)
            << back.msg << " " << back.wParam;
    }
}

// ---- Delete all ----------------------------------------------------------------------

std::u16string BoxText(HWND box)
{
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char16_t name[16] = {};
        GetClassNameW(child, name, 16);
        if (std::u16string(name) == u"DOIView") {
            char16_t text[256] = {};
            GetWindowTextW(child, text, 256);
            return text;
        }
    }
    return {};
}

// The user at the manager's boxes, on a thread of its own while the
// window's handler runs them modally: each box in turn is answered with a
// soft key (0 left, 1 right) or closed by the manager's close-box message
// (its answer is then 0); the texts seen, in order.
class BoxAnswers {
public:
    explicit BoxAnswers(std::vector<int> actions)
        : thread_([this, actions] {
              for (int action : actions) {
                  HWND box = nullptr;
                  std::u16string text;
                  if (!test_support::WaitUntil([&] {
                          box = FindWindowW(u"Dialog", nullptr);
                          return box != nullptr && IsWindowVisible(box) && !(text = BoxText(box)).empty();
                      }))
                      return;
                  seen_.push_back(text);
                  if (action == kClose)
                      PostMessageW(box, AMS_CLOSE_MSGBOX, 0, 0);
                  else if (!test_support::WaitUntil([&] { return platform::shell::control::PressSoftKey(action); }))
                      return;
                  test_support::WaitUntil([&] { return !IsWindow(box); });
              }
          })
    {
    }
    // The texts once every box was answered.
    std::vector<std::u16string> Seen()
    {
        thread_.join();
        return seen_;
    }
    static constexpr int kClose = -1;

private:
    std::vector<std::u16string> seen_;
    std::thread thread_;
};

// Delete all asks once, then deletes every suite that may go in list order
// without asking again, but a suite with its own delete question asks it: a
// No keeps that suite, and a question that gets no answer ends the run with
// the suites after it kept. ROM suites stay; deletions are reported.
TEST_F(AmsLists, DeleteAllAsksOnceKeepsRomSuitesAndStopsAtAQuestionLeftUnanswered)
{
    constexpr int kYes = 0;
    constexpr int kNo = 1;
    constexpr int kClose = BoxAnswers::kClose;
    const std::u16string question = u"Delete all applications?";
    const std::u16string own = u"Scores go with Beta. Delete it?";
    const std::u16string done = u" deleted.";
    const struct {
        const char* name;
        std::vector<int> answers;
        std::vector<std::u16string> boxes;
        std::vector<std::u16string> left;
    } cases[] = {
        {"declined", {kNo}, {question}, {u"Demo", u"Alpha", u"Beta", u"Gamma"}},
        {"everything that may go", {kYes, kYes, kYes}, {question, own, done}, {u"Demo"}},
        {"its own question declined", {kYes, kNo, kYes}, {question, own, done}, {u"Demo", u"Beta"}},
        {"its own question unanswered", {kYes, kClose, kYes}, {question, own, done}, {u"Demo", u"Beta", u"Gamma"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alpha, Beta with its own question, Gamma with a delete report.
        for (const OVMS_SuiteInfo& suite : cOvmsList::Suites())
            if (suite.suiteId != 0)
                ovms_deleteSuite(suite.suiteId);
        ASSERT_TRUE(ams_test::InstallSuite("Alpha", ""));
        ASSERT_TRUE(ams_test::InstallSuite("Beta", "MIDlet-Delete-Confirm: Scores go with Beta. Delete it?\n"));
        ASSERT_TRUE(ams_test::InstallSuite("Gamma", "MIDlet-Delete-Notify: http://host/gone\n"));
        cOvmsList::Reload();
        SendMessageW(main_, AMS_LIST_BEGIN, 1, 0);
        const size_t queuedBefore = NotifyRecorder_Instance().Entries().size();

        BoxAnswers user(c.answers);
        SendMessageW(main_, WM_COMMAND, AMS_CMD_DELETE_ALL, 0);
        EXPECT_EQ(user.Seen(), c.boxes);
        std::vector<std::u16string> left;
        for (const OVMS_SuiteInfo& suite : cOvmsList::Suites())
            left.push_back(std::u16string(suite.name, suite.name + strnlen(suite.name, sizeof suite.name)));
        EXPECT_EQ(left, c.left);
        const HWND list = AmsList_State().lists[0];
        EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), static_cast<LRESULT>(c.left.size()))
            << "the list shows what is left";
        const bool gammaGone = std::find(c.left.begin(), c.left.end(), u"Gamma") == c.left.end();
        const auto& queued = NotifyRecorder_Instance().Entries();
        ASSERT_EQ(queued.size(), queuedBefore + (gammaGone ? 1 : 0));
        if (gammaGone) {
            EXPECT_EQ(queued.back().url, "http://host/gone");
            EXPECT_EQ(queued.back().status, "912 Deletion Notification");
        }
    }
}

// A black picture scaled into a white 16 x 16 icon: the black rectangle is
// the scaled picture, kept in proportion and centred, each edge rounded.
TEST(CvoImage, ScaleToFitKeepsTheProportionsAndCentresThePicture)
{
    test_support::DeviceRoot root;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const struct {
        int width, height;
        RECT drawn;
    } cases[] = {
        {32, 32, {0, 0, 16, 16}}, {32, 16, {0, 4, 16, 12}}, {10, 40, {6, 0, 10, 16}},
        {8, 8, {0, 0, 16, 16}},   {5, 3, {0, 3, 16, 13}},   {3, 7, {5, 0, 12, 16}},
    };
    for (const auto& c : cases) {
        test_support::Bytes raw;
        for (int y = 0; y < c.height; ++y) {
            raw.push_back(0);  // no filter
            raw.insert(raw.end(), static_cast<size_t>(c.width), 0);
        }
        const test_support::Bytes png = test_support::PngFile(
            {test_support::Ihdr(c.width, c.height, 8, 0), test_support::Chunk("IDAT", test_support::Deflate(raw)),
             test_support::Chunk("IEND", {})});
        CVOImage image;
        ASSERT_TRUE(image.LoadFromBuffer(png.data(), static_cast<UINT>(png.size())));
        HBITMAP icon = image.ScaleToFit(16, 16, RGB(255, 255, 255));
        ASSERT_NE(icon, nullptr);
        DIBSECTION dib{};
        ASSERT_EQ(GetObjectW(icon, sizeof dib, &dib), static_cast<int>(sizeof dib));
        ASSERT_EQ(dib.dsBm.bmWidth, 16);
        ASSERT_EQ(std::abs(dib.dsBm.bmHeight), 16);
        RECT black{16, 16, 0, 0};
        const auto* bits = static_cast<const uint8_t*>(dib.dsBm.bmBits);
        const int bytes = dib.dsBm.bmBitsPixel / 8;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint8_t* pixel = bits + y * dib.dsBm.bmWidthBytes + x * bytes;
                if (pixel[0] > 0x80)
                    continue;
                // Each case leaves equal margins above and below, so a
                // bottom-up bitmap's row order does not matter.
                const int row = y;
                black.left = std::min<LONG>(black.left, x);
                black.top = std::min<LONG>(black.top, row);
                black.right = std::max<LONG>(black.right, x + 1);
                black.bottom = std::max<LONG>(black.bottom, row + 1);
            }
        EXPECT_EQ(black.left, c.drawn.left) << c.width << "x" << c.height;
        EXPECT_EQ(black.top, c.drawn.top) << c.width << "x" << c.height;
        EXPECT_EQ(black.right, c.drawn.right) << c.width << "x" << c.height;
        EXPECT_EQ(black.bottom, c.drawn.bottom) << c.width << "x" << c.height;
        DeleteObject(icon);
    }
    CoUninitialize();
}

// What a Cancel that reaches the prompt during the install's commit finds:
// whether the Cancel key was still offered then.
std::atomic<bool> g_commitReached{false};
std::atomic<bool> g_cancelOfferedInCommit{false};

void CancelDuringCommit(int)
{
    if (g_commitReached.exchange(true))
        return;
    g_cancelOfferedInCommit = (AmsInstall_Prompt().flags.load() & AMS_INSTALL_CANCEL) != 0;
    // A press the UI thread took just before the key went away.
    AmsInstall_Prompt().answer.store(IDCANCEL);
}

std::u16string PromptShows()
{
    char16_t text[256] = {};
    GetWindowTextW(AmsInstall_Prompt().textView, text, 256);
    return text;
}

// The commit is past the point where a Cancel can stop the install: the key
// is gone before it starts, and a Cancel that still arrives is dropped, so
// the suite is installed, its id kept and the launch question asked.
TEST_F(AmsLists, ACancelDuringTheCommitLeavesTheInstallWhole)
{
    const std::string manifest =
        "Manifest-Version: 1.0\nMIDlet-Name: Alpha\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\n"
        "MIDlet-1: Play, , game.Play\nMicroEdition-Configuration: CLDC-1.1\nMicroEdition-Profile: MIDP-2.0\n";
    const std::vector<uint8_t> jar = tools::romimage::StoredZip(
        {{"META-INF/MANIFEST.MF", manifest}, {"game/Play.class", "\xCA\xFE\xBA\xBE"}});
    const std::string jad =
        "MIDlet-Name: Alpha\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: a.jar\n"
        "MIDlet-Jar-Size: " +
        std::to_string(jar.size()) + "\nMIDlet-1: Play, , game.Play\n";
    const std::filesystem::path folder = root_.DeviceFile("\\My Documents");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "a.jad", std::ios::binary) << jad;
    std::ofstream(folder / "a.jar", std::ios::binary)
        .write(reinterpret_cast<const char*>(jar.data()), static_cast<std::streamsize>(jar.size()));

    g_commitReached = false;
    g_cancelOfferedInCommit = true;
    ovms_journal_setStepHook(CancelDuringCommit);
    ASSERT_TRUE(StartOtaInstall(u"\\My Documents\\a.jad", false));
    ASSERT_TRUE(test_support::PumpMessagesUntil(
        [] { return PromptShows().find(u"Install Alpha from Firm?") != std::u16string::npos; }));
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    AmsInstall_OnOk();
    const bool asked = test_support::PumpMessagesUntil(
        [] { return PromptShows().find(u"Alpha is installed. Launch it now?") != std::u16string::npos; });
    ovms_journal_setStepHook(nullptr);
    EXPECT_TRUE(g_commitReached);
    EXPECT_FALSE(g_cancelOfferedInCommit);
    EXPECT_TRUE(asked) << std::string(PromptShows().begin(), PromptShows().end());
    EXPECT_NE(OtaJob_State().installedSuiteId, -1);
    // No: the job ends and the thread with it.
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    AmsInstall_OnCancel();
    EXPECT_TRUE(test_support::PumpMessagesUntil([] { return OtaInst_Current() == nullptr; }));
}

}  // namespace
