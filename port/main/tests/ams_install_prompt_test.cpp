// The install prompt in the main window, with the test thread as the UI
// thread and a second thread as the installer: the answer's hand-over
// between the two, the soft keys pressed through the shell's control API,
// default answers and the progress bar.
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_window.h"
#include "port_main/ota_inst_thread.h"

#include "ams_language.h"
#include "device_root.h"
#include "shell/control.h"
#include "utils/locale_mgr.h"
#include "utils/string_util.h"
#include "utils/text_wrap_box.h"
#include "wait_until.h"

#include <commctrl.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace {

std::u16string Label(HWND bar, int button)
{
    char16_t text[32] = {};
    TBBUTTONINFOW info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_TEXT | TBIF_STATE;
    info.pszText = text;
    info.cchText = 32;
    SendMessageW(bar, TB_GETBUTTONINFO, static_cast<WPARAM>(button), reinterpret_cast<LPARAM>(&info));
    return (info.fsState & TBSTATE_ENABLED) ? std::u16string(text) : u"";
}

// The installer's side on a thread of its own; the result of its last step.
class Installer {
public:
    explicit Installer(std::function<DWORD(Installer&)> work)
        : thread_([this, work] {
              result_ = work(*this);
              done_ = true;
          })
    {
    }
    ~Installer()
    {
        go_ = true;
        thread_.join();
    }
    // Installer side: marks a step and waits until the UI side lets it on.
    void Step(int step)
    {
        step_ = step;
        while (!go_.exchange(false))
            std::this_thread::yield();
    }
    void Go() { go_ = true; }
    int StepReached() const { return step_; }
    bool Done() const { return done_; }
    DWORD Result() const { return result_; }

private:
    std::atomic<int> step_{0};
    std::atomic<bool> go_{false};
    std::atomic<bool> done_{false};
    std::atomic<DWORD> result_{0xFFFFFFFF};
    std::thread thread_;
};

class InstallPrompt : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(ams_test::InstallLanguageModule(root_));
        ASSERT_TRUE(LocaleMgr_Init(GetModuleHandleW(nullptr)));
        AmsWnd_RegisterMessages();
        AmsWnd_RegisterClass();
        main_ = AmsWnd_Create();
        ASSERT_NE(main_, nullptr);
        AmsWnd_State().mode = AMS_MODE_INSTALL;
        AmsInstall_Init(main_);
        ASSERT_TRUE(AmsInstall_Prompt().created);
        SetForegroundWindow(main_);
    }
    void TearDown() override
    {
        AmsInstall_Fini();
        AmsWnd_State().mode = AMS_MODE_LIST;
        DestroyWindow(main_);
        MSG quit{};
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        LocaleMgr_Fini();
    }

    static std::u16string ShownText()
    {
        char16_t text[64] = {};
        GetWindowTextW(AmsInstall_Prompt().textView, text, 64);
        return text;
    }
    static int Progress() { return static_cast<int>(SendMessageW(AmsInstall_Prompt().progress, PBM_GETPOS, 0, 0)); }

    test_support::DeviceRoot root_;
    HWND main_ = nullptr;
};

TEST_F(InstallPrompt, UpdateQuestionSaysHowTheNewVersionRelatesWithItsArticle)
{
    // The storage's relation: -1 when the new version is the higher one.
    const struct {
        int relation;
        const char16_t* newVersion;
        const char16_t* oldVersion;
        const char16_t* line;
    } cases[] = {
        {-1, u"2.0", u"1.0", u"Replace it with a newer version?"},
        {1, u"1.0", u"2.0", u"Replace it with an older version?"},
        {0, u"1.0", u"1.0", u"Replace it with the same version?"},
    };
    for (const auto& c : cases) {
        const std::u16string expected = std::u16string(c.line) + u"\nNew version: " + c.newVersion +
                                        u"\nInstalled version: " + c.oldVersion +
                                        u"\nGame from Acme\nSize: 100 bytes";
        EXPECT_EQ(OtaInst_UpdateQuestion(c.relation, c.newVersion, c.oldVersion, u"Game", u"Acme", u"100"),
                  expected);
    }
}

// An installer whose run dies the way a failed allocation ends it.
class DyingInstaller : public cOtaInstThread {
protected:
    void run() override { throw std::bad_alloc(); }
};

TEST_F(InstallPrompt, AnInstallerThatDiesTellsTheUserAndEndsTheInstall)
{
    // The thread wrapper used to trace the exception and drop it, and the
    // manager stayed on its progress screen with no message.
    DyingInstaller installer;
    installer.start(JAVA_THREAD_START_RUNNING);
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    std::string shown;
    StringUtil::WStringToUtf8(ShownText(), shown);
    EXPECT_EQ(shown.rfind("The installation failed: ", 0), 0u) << shown;
    ASSERT_TRUE(platform::shell::control::PressSoftKey(0));
    EXPECT_TRUE(test_support::PumpMessagesUntil([] { return AmsWnd_State().mode == AMS_MODE_LIST; }));
    EXPECT_TRUE(installer.WaitUntilExit());
}

TEST_F(InstallPrompt, AnAnswerGivenBeforeTheInstallerWaitsIsTheAnswerItGets)
{
    Installer installer([](Installer& self) {
        AmsInstall_SetText(u"Install Game?", AMS_INSTALL_YES | AMS_INSTALL_NO);
        self.Step(1);
        return AmsInstall_WaitAnswer();
    });
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.StepReached() == 1; }));
    EXPECT_EQ(ShownText(), u"Install Game?");
    ASSERT_TRUE(platform::shell::control::PressSoftKey(0));
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_Prompt().answer.load() != 0; }));
    installer.Go();
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.Done(); }));
    EXPECT_EQ(installer.Result(), static_cast<DWORD>(IDYES));
}

TEST_F(InstallPrompt, AnAnswerGivenDuringTheWaitEndsIt)
{
    Installer installer([](Installer&) {
        AmsInstall_SetProgress(60);
        AmsInstall_SetText(u"Installed.", AMS_INSTALL_OK);
        return AmsInstall_WaitAnswer();
    });
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    // Waiting for an answer hides the progress bar.
    EXPECT_FALSE(IsWindowVisible(AmsInstall_Prompt().progress));
    EXPECT_EQ(AmsInstall_Prompt().band, 0);
    ASSERT_TRUE(platform::shell::control::PressSoftKey(0));
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.Done(); }));
    EXPECT_EQ(installer.Result(), static_cast<DWORD>(IDOK));
    EXPECT_EQ(Progress(), 0) << "OK resets the progress";
}

TEST_F(InstallPrompt, ACancelIsSeenByOnePollAndItsSignalEndsNoLaterWait)
{
    DWORD polls[3] = {};
    Installer installer([&polls](Installer& self) {
        AmsInstall_SetText(u"Downloading", AMS_INSTALL_CANCEL);
        AmsInstall_SetProgressRatio(2, 5);
        polls[0] = AmsInstall_PollAnswer();
        self.Step(1);
        polls[1] = AmsInstall_PollAnswer();
        polls[2] = AmsInstall_PollAnswer();
        AmsInstall_SetText(u"Keep the old data?", AMS_INSTALL_YES | AMS_INSTALL_NO);
        return AmsInstall_WaitAnswer();
    });
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.StepReached() == 1; }));
    EXPECT_EQ(Progress(), 40);
    EXPECT_TRUE(IsWindowVisible(AmsInstall_Prompt().progress));
    ASSERT_TRUE(platform::shell::control::PressSoftKey(1));
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_Prompt().answer.load() == IDCANCEL; }));
    installer.Go();
    // The question's wait wakes on the cancel's signal, finds no answer and
    // waits on until the user answers it.
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    ASSERT_TRUE(platform::shell::control::PressSoftKey(1));
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.Done(); }));
    EXPECT_EQ(polls[0], 0u);
    EXPECT_EQ(polls[1], static_cast<DWORD>(IDCANCEL));
    EXPECT_EQ(polls[2], 0u) << "the poll cleared the answer";
    EXPECT_EQ(installer.Result(), static_cast<DWORD>(IDNO));
}

TEST_F(InstallPrompt, SoftKeysFollowTheQuestionFlags)
{
    struct Case {
        DWORD flags;
        const char16_t* left;
        const char16_t* right;
        DWORD leftAnswer;  // 0: the key is off
        DWORD rightAnswer;
    } cases[] = {
        {AMS_INSTALL_YES | AMS_INSTALL_NO, u"Yes", u"No", IDYES, IDNO},
        {AMS_INSTALL_OK, u"OK", u"", IDOK, 0},
        {AMS_INSTALL_CANCEL, u"", u"Cancel", 0, IDCANCEL},
        {AMS_INSTALL_OK | AMS_INSTALL_CANCEL, u"OK", u"Cancel", IDOK, IDCANCEL},
        {0, u"", u"", 0, 0},
    };
    AmsInstallPrompt& p = AmsInstall_Prompt();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        SendMessageW(main_, AMS_INSTALL_SET_KEYS, c.flags, 0);
        EXPECT_EQ(Label(p.softKeyBar, 1), c.left);
        EXPECT_EQ(Label(p.softKeyBar, 2), c.right);
        int key = 0;
        for (DWORD expected : {c.leftAnswer, c.rightAnswer}) {
            EXPECT_EQ(platform::shell::control::PressSoftKey(key), expected != 0);
            // The key by its virtual-key code as well: an off key does nothing.
            SendMessageW(main_, WM_KEYUP, key == 0 ? VK_F1 : VK_F2, 0);
            test_support::PumpMessagesUntil([] { return true; });
            EXPECT_EQ(p.answer.exchange(0), expected);
            ++key;
        }
    }
}

TEST_F(InstallPrompt, DefaultAnswersGoOnlyToAQuestionThatWaits)
{
    struct Case {
        DWORD flags;
        DWORD answer;
    } cases[] = {{0x80, IDCANCEL}, {0x90, IDCANCEL}, {0x10, IDOK},     {0x08, IDNO},
                 {0x09, IDNO},     {0x01, IDYES},    {0x11, IDCANCEL}, {0, IDCANCEL}};
    for (const Case& c : cases)
        EXPECT_EQ(AmsInstall_DefaultAnswer(c.flags), c.answer) << c.flags;

    SendMessageW(main_, AMS_INSTALL_SET_KEYS, AMS_INSTALL_YES | AMS_INSTALL_NO, 0);
    AmsInstall_AnswerDefault();
    EXPECT_EQ(AmsInstall_Prompt().answer.load(), 0u) << "nobody asked";

    Installer installer([](Installer&) {
        AmsInstall_SetText(u"Replace the suite?", AMS_INSTALL_YES | AMS_INSTALL_NO);
        return AmsInstall_WaitAnswer();
    });
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return AmsInstall_QuestionWaits(); }));
    AmsInstall_AnswerDefault();
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.Done(); }));
    EXPECT_EQ(installer.Result(), static_cast<DWORD>(IDNO));
}

// The UI thread looks at the waiting mark by taking the answer mutex for an
// instant. An installer that begins its wait in that instant used to go on
// without the mark, and a second install's default answer never reached
// its question.
std::atomic<bool> g_waitBegun{false};

TEST_F(InstallPrompt, AQuestionBegunWhileTheUiThreadLooksIsStillMarked)
{
    g_waitBegun = false;
    AmsInstall_SetWaitHook([] { g_waitBegun = true; });
    HANDLE mutex = AmsInstall_Prompt().answerMutex;
    ASSERT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    Installer installer([](Installer&) {
        AmsInstall_SetText(u"Replace the suite?", AMS_INSTALL_YES | AMS_INSTALL_NO);
        return AmsInstall_WaitAnswer();
    });
    // The look lasts until the installer is past its take of the mutex, or
    // for a moment when the take waits for the look to end.
    test_support::PumpMessagesUntil([] { return g_waitBegun.load(); }, std::chrono::milliseconds(200));
    ReleaseMutex(mutex);
    ASSERT_TRUE(test_support::PumpMessagesUntil([] { return g_waitBegun.load(); }));
    AmsInstall_SetWaitHook(nullptr);
    EXPECT_TRUE(AmsInstall_QuestionWaits());
    AmsInstall_AnswerDefault();
    if (AmsInstall_Prompt().answer.load() == 0 && !installer.Done())
        AmsInstall_OnCancel();  // the unmarked question still ends
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return installer.Done(); }));
    EXPECT_EQ(installer.Result(), static_cast<DWORD>(IDNO));
}

TEST_F(InstallPrompt, ProgressRatios)
{
    struct Case {
        int done;
        int total;
        int percent;
    } cases[] = {{1, 4, 25}, {0, 0, 0}, {5, 0, 0}, {-1, 10, 0}, {12, 10, 100}, {10, 10, 100}};
    for (const Case& c : cases) {
        AmsInstall_SetProgressRatio(c.done, c.total);
        EXPECT_EQ(Progress(), c.percent) << c.done << "/" << c.total;
    }
    EXPECT_EQ(AmsInstall_Prompt().band, 24);
}

}  // namespace

namespace {

TEST_F(InstallPrompt, UpAndDownScrollTheTextByALine)
{
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += u"Line " + std::u16string(1, char16_t(u'A' + i % 26)) + u"\n";
    AmsInstall_SetTextW(text, 0);
    const TextWrapBox* view = TextWrapBox::FromWindow(AmsInstall_Prompt().textView);
    ASSERT_NE(view, nullptr);
    // The view wraps the new text when its posted size message comes.
    ASSERT_TRUE(test_support::PumpMessagesUntil([&] { return view->MaxScroll() > 1; }));
    SendMessageW(main_, WM_KEYUP, VK_DOWN, 0);
    SendMessageW(main_, WM_KEYUP, VK_DOWN, 0);
    EXPECT_EQ(view->ScrollPos(), 2);
    SendMessageW(main_, WM_KEYUP, VK_UP, 0);
    EXPECT_EQ(view->ScrollPos(), 1);
}

}  // namespace
