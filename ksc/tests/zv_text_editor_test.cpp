#include "zv_text_editor.h"

#include "mx_vm_start.h"
#include "zv_phone_book.h"

#include "peer_test_fixture.h"
#include "pim/pim_store.h"
#include "utils/thread_check.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

namespace {

using peer_test::C;
using peer_test::g_textInputReports;
using peer_test::g_toolkitCalls;
using peer_test::g_vmWindow;

class TextEditor : public peer_test::PeerFixture {
protected:
    void TearDown() override
    {
        if (ZvTextEditorWindow())
            ZvTextEditorDestroy();
        PhoneBook_DestroyList();
        PeerFixture::TearDown();
    }

    // A text box (component 8) being edited with the given text.
    HWND Open(int32_t constraints, std::u16string text = u"", int32_t maxSize = -1)
    {
        C(8).type = ZV_PEER_TYPE_TEXT_BOX;
        C(8).constraints = constraints;
        C(8).text = std::move(text);
        C(8).maxSize = maxSize;
        ZvTextEditorOpen(8);
        return ZvTextEditorWindow();
    }
    static std::u16string Text(HWND editor)
    {
        WCHAR buffer[128] = {};
        GetWindowTextW(editor, buffer, 128);
        return buffer;
    }
    static void Type(HWND editor, const std::u16string& chars, LPARAM lParam = 0)
    {
        for (char16_t c : chars)
            SendMessageW(editor, WM_CHAR, c, lParam);
    }
    static void Pump()
    {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&m);
    }
};

TEST_F(TextEditor, CharactersAreFilteredByTheConstraints)
{
    const struct {
        int32_t constraints;
        std::u16string start;
        std::u16string typed;
        std::u16string result;
    } cases[] = {
        {ZV_CONSTRAINT_NUMERIC, u"", u"-", u"-"},
        {ZV_CONSTRAINT_NUMERIC, u"1", u"-", u"1"},
        {ZV_CONSTRAINT_NUMERIC, u"", u"12", u"12"},
        {ZV_CONSTRAINT_NUMERIC, u"", u"a.", u""},
        {ZV_CONSTRAINT_DECIMAL, u"", u".", u"."},
        {ZV_CONSTRAINT_DECIMAL, u"0.", u"5", u"0.5"},
        {ZV_CONSTRAINT_DECIMAL, u"0", u"5", u"0"},
        {ZV_CONSTRAINT_DECIMAL, u"", u"-", u""},
        {ZV_CONSTRAINT_PHONENUMBER, u"", u"+1#*a-", u"+1#*"},
        {1, u"", u"a@b", u"a@b"},
        {7, u"", u"1a", u""},
    };
    for (const auto& c : cases) {
        HWND editor = Open(c.constraints, c.start);
        ASSERT_NE(editor, nullptr);
        Type(editor, c.typed);
        EXPECT_EQ(Text(editor), c.result) << c.constraints << " " << std::string(c.start.begin(), c.start.end());
        ZvTextEditorDestroy();
    }
}

TEST_F(TextEditor, MaximumSizeCountsLineBreaksOnce)
{
    HWND editor = Open(ZV_CONSTRAINT_ANY, u"ab\ncd", 6);
    EXPECT_EQ(Text(editor), u"ab\r\ncd");
    EXPECT_EQ(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 7);
    Type(editor, u"e");
    EXPECT_EQ(Text(editor), u"ab\r\ncde");
    Type(editor, u"f");
    EXPECT_EQ(Text(editor), u"ab\r\ncde");
    ZvTextEditorDestroy();

    // Five units holding two line breaks give the control a limit of 7.
    editor = Open(ZV_CONSTRAINT_ANY, u"a\nb\nc", 5);
    EXPECT_EQ(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 7);
    Type(editor, u"x");
    EXPECT_EQ(Text(editor), u"a\r\nb\r\nc");
    ZvTextEditorDestroy();

    // Unlimited: no limit and nothing refused for length; a text box that
    // never held text starts empty.
    C(8).hasText = false;
    editor = Open(ZV_CONSTRAINT_ANY, u"", -1);
    EXPECT_EQ(Text(editor), u"");
    EXPECT_GT(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 65535);
    Type(editor, u"abcdefgh");
    EXPECT_EQ(Text(editor), u"abcdefgh");
}

// What goes back to the text box: at most its maximum size, never half a
// surrogate pair, and only a text its constraints allow (a composition or a
// replaced selection can leave "1-2" in a NUMERIC control); a refused text
// leaves the box with the one it had.
TEST_F(TextEditor, CopyBackCutsWholeCharactersAndRechecksTheConstraints)
{
    const std::u16string smile = u"\xD83D\xDE00";
    struct Case {
        int32_t constraints;
        int32_t maxSize;
        std::u16string typed;    // typed into an empty control
        std::u16string control;  // or put into it as it stands
        std::u16string stored;   // what the box holds after the copy back
    } cases[] = {
        // Typing a pair into the last unit of room: neither half goes in.
        {ZV_CONSTRAINT_ANY, 3, u"ab" + smile, u"", u"ab"},
        {ZV_CONSTRAINT_ANY, 4, u"ab" + smile, u"", u"ab" + smile},
        // Cuts of the copy back.
        {ZV_CONSTRAINT_ANY, 3, u"", u"ab" + smile, u"ab"},
        {ZV_CONSTRAINT_ANY, 2, u"", u"a" + smile + u"b", u"a"},
        {ZV_CONSTRAINT_ANY, 3, u"", u"a" + smile + u"b", u"a" + smile},
        {ZV_CONSTRAINT_ANY, 3, u"", u"a\r\nbc", u"a\nb"},
        // Constraints, checked on the whole text.
        {ZV_CONSTRAINT_NUMERIC, -1, u"", u"1-2", u"old"},
        {ZV_CONSTRAINT_NUMERIC, 2, u"", u"1-2", u"old"},
        {ZV_CONSTRAINT_NUMERIC, -1, u"", u"-12", u"-12"},
        {ZV_CONSTRAINT_NUMERIC, -1, u"", u"", u""},
        {ZV_CONSTRAINT_DECIMAL, -1, u"", u"05", u"old"},
        {ZV_CONSTRAINT_DECIMAL, -1, u"", u"0.5", u"0.5"},
        {ZV_CONSTRAINT_PHONENUMBER, -1, u"", u"+1#a", u"old"},
        {ZV_CONSTRAINT_PHONENUMBER, -1, u"", u"+1#*", u"+1#*"},
    };
    for (const auto& c : cases) {
        HWND editor = Open(c.constraints, u"", c.maxSize);
        ASSERT_NE(editor, nullptr);
        C(8).text = u"old";
        Type(editor, c.typed);
        if (!c.control.empty())
            SetWindowTextW(editor, c.control.c_str());
        ZvTextEditorClose(8);
        EXPECT_EQ(C(8).text, c.stored) << c.constraints << " " << c.maxSize << " "
                                       << std::string(c.control.begin(), c.control.end());
    }
}

// A maximum size near the top of the range: the line breaks' carriage
// returns do not carry the control's limit past the largest one it takes.
TEST_F(TextEditor, ALargestMaximumSizeGivesTheLargestLimit)
{
    HWND editor = Open(ZV_CONSTRAINT_ANY, u"a\nb\nc", INT32_MAX);
    EXPECT_EQ(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
    Type(editor, u"d");
    EXPECT_EQ(Text(editor), u"a\r\nb\r\ncd");
    EXPECT_EQ(SendMessageW(editor, EM_GETLIMITTEXT, 0, 0), 0x7FFFFFFE);
}

// The window thread that finds the component is no text box creates
// nothing and answers; the run ends on the VM thread, which waited in the
// request, with platform error 1.
TEST_F(TextEditor, ANonTextBoxEndsTheRunOnTheVmThread)
{
    ASSERT_NE(C(7).type, ZV_PEER_TYPE_TEXT_BOX);
    std::atomic<int> step{0};
    int32_t code = 0;
    std::thread vm([&] {
        code = mxVm_callWithStartFrame(
            [](void*) -> int32_t {
                ZvTextEditorOpen(7);
                return 0;
            },
            nullptr);
        step = 1;
    });
    EXPECT_TRUE(peer_test::PumpUntil(step, 1));
    vm.join();
    EXPECT_EQ(code, static_cast<int32_t>(0x80000002u));
    EXPECT_EQ(ZvTextEditorWindow(), nullptr);
    EXPECT_EQ(ZvTextEditorCurrentComponent(), -1);
    EXPECT_TRUE(g_textInputReports.empty());
}

TEST_F(TextEditor, CapitalModeTwoCapitalisesAfterAFullStopAndASpace)
{
    const struct {
        std::u16string start;
        std::u16string result;
    } cases[] = {
        {u"", u"A"},
        {u"Ok. ", u"Ok. A"},
        {u"Ok.", u"Ok.a"},
        {u"Ok ", u"Ok a"},
    };
    for (const auto& c : cases) {
        C(8).capitalMode = 2;
        HWND editor = Open(ZV_CONSTRAINT_ANY, c.start);
        Type(editor, u"a");
        EXPECT_EQ(Text(editor), c.result);
        ZvTextEditorDestroy();
    }
    // Units beyond a byte pass unchanged.
    C(8).capitalMode = 1;
    HWND editor = Open(ZV_CONSTRAINT_ANY);
    Type(editor, u"\u0431");
    EXPECT_EQ(Text(editor), u"\u0431");
}

TEST_F(TextEditor, StyleFollowsConstraintsPasswordAndEditability)
{
    const struct {
        int32_t constraints;
        int32_t password;
        int32_t editable;
        DWORD style;
    } cases[] = {
        {0, 0, 1, 0x508010C0 | ES_MULTILINE},
        {2, 0, 1, 0x508010C0},
        {0, 1, 1, 0x508010C0 | ES_PASSWORD},
        {0, 0, 0, 0x508010C0 | ES_MULTILINE | ES_READONLY},
    };
    for (const auto& c : cases) {
        C(8).password = c.password;
        C(8).editable = c.editable;
        HWND editor = Open(c.constraints, u"x");
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(editor, GWL_STYLE)) & 0xFFFFFFFF, c.style);
        ZvTextEditorDestroy();
    }
    // A password field refuses Enter.
    C(8).password = 1;
    C(8).editable = 1;
    HWND editor = Open(ZV_CONSTRAINT_ANY, u"p");
    Type(editor, u"\r", 1);
    Type(editor, u"q");
    EXPECT_EQ(Text(editor), u"pq");
}

TEST_F(TextEditor, CompositionsPassOnlyWithCharactersOfTheConstraint)
{
    const struct {
        int32_t constraints;
        std::u16string result;
        bool passed;
    } cases[] = {
        {ZV_CONSTRAINT_NUMERIC, u"12", true},
        {ZV_CONSTRAINT_NUMERIC, u"1a", false},
        {ZV_CONSTRAINT_PHONENUMBER, u"+4", true},
        {ZV_CONSTRAINT_DECIMAL, u"", false},
        {6, u"1", false},
        {ZV_CONSTRAINT_ANY, u"xyz", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.result.empty() ? false : ZvTextEditorAcceptsComposition(c.constraints, c.result), c.passed)
            << c.constraints;
}

TEST_F(TextEditor, OpeningReportsTextInputAndEndingCopiesTheTextBack)
{
    HWND editor = Open(ZV_CONSTRAINT_ANY, u"hi");
    EXPECT_EQ(ZvTextEditorGetFocusWindow(), editor);
    EXPECT_EQ(GetFocus(), editor);
    ASSERT_FALSE(g_textInputReports.empty());
    EXPECT_EQ(g_textInputReports.back(), (std::pair<WPARAM, LPARAM>{1, reinterpret_cast<LPARAM>(editor)}));

    // The end-of-editing key becomes select for the edited box only.
    const ZvPeerKey end{8, 3, ZV_EDITOR_END_KEY, 0};
    const ZvPeerKey other{8, 0, 'a', 0};
    ZvTextEditorOnTextBoxKey(&end);
    EXPECT_EQ(ZvTextEditorOnTextBoxKey(&other), 0);
    EXPECT_EQ(g_toolkitCalls, (std::vector<std::string>{"key 8 3 20"}));

    Type(editor, u"!\r+");
    g_toolkitCalls.clear();
    ZvTextEditorClose(8);
    EXPECT_EQ(C(8).text, u"hi!\n+");
    EXPECT_EQ(g_toolkitCalls, (std::vector<std::string>{"event 8 29", "notify 8 65546 99"}));
    EXPECT_EQ(ZvTextEditorWindow(), nullptr);
    EXPECT_EQ(ZvTextEditorCurrentComponent(), -1);
    EXPECT_FALSE(IsWindow(editor));
}

// The VM thread waits in its request while the window thread creates the
// editor; the copy back reads the control from the VM thread and the
// window thread destroys it.
TEST_F(TextEditor, VmThreadRequestsAreCarriedOutOnTheWindowThread)
{
    C(8).type = ZV_PEER_TYPE_TEXT_BOX;
    C(8).text = u"a\nb";
    std::atomic<int> step{0};
    std::thread vm([&] {
        ZvTextEditorOpen(8);
        step = 1;
        while (step.load() != 2)
            std::this_thread::yield();
        ZvTextEditorClose(8);
        step = 3;
    });
    ASSERT_TRUE(peer_test::PumpUntil(step, 1));
    HWND editor = ZvTextEditorWindow();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(GetWindowThreadProcessId(editor, nullptr), GetCurrentThreadId());
    EXPECT_EQ(Text(editor), u"a\r\nb");
    Type(editor, u"c");
    step = 2;
    EXPECT_TRUE(peer_test::PumpUntil(step, 3));
    vm.join();
    EXPECT_EQ(C(8).text, u"a\nbc");
    EXPECT_FALSE(IsWindow(editor));
    EXPECT_EQ(ZvTextEditorCurrentComponent(), -1);
}

TEST_F(TextEditor, FocusToAForeignWindowIsReportedOnceAndTheSymbolMenuNotAtAll)
{
    const struct {
        const char16_t* className;
        bool child;
        int reports;
    } cases[] = {{u"Foreign", false, 1}, {u"MS_SymMenu", false, 0}, {u"Foreign", true, 0}};
    for (const auto& c : cases) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.lpszClassName = c.className;
        RegisterClassW(&wc);
        HWND editor = Open(ZV_CONSTRAINT_ANY);
        g_textInputReports.clear();
        HWND other = CreateWindowExW(0, c.className, u"", c.child ? WS_CHILD | WS_VISIBLE : WS_VISIBLE, 0, 0, 10,
                                     10, c.child ? g_vmWindow : nullptr, nullptr, nullptr, nullptr);
        SetFocus(other);
        SetFocus(editor);
        int reports = 0;
        for (const auto& r : g_textInputReports)
            reports += r.first == 2;
        EXPECT_EQ(reports, c.reports) << std::string(c.className, c.className + 7) << c.child;
        DestroyWindow(other);
        ZvTextEditorDestroy();
    }
}

TEST_F(TextEditor, PhoneNumbersAreCollectedSimFirstThenContactsInPropertyOrder)
{
    sim::pim::AddSimEntry({3, u"Three", u"333", false});
    sim::pim::AddSimEntry({1, u"One", u"111", false});
    sim::pim::AddSimEntry({2, u"", u"", true});
    sim::pim::Contact three{u"Ann", {u"h", u"", u"w", u"m", u"", u""}};
    sim::pim::Contact none{u"Bob", {}};
    sim::pim::AddContact(three);
    sim::pim::AddContact(none);
    EXPECT_EQ(PhoneBook_CollectNumbers(), 1);
    std::vector<std::u16string> rows;
    for (const PhoneBookEntry& e : PhoneBook_Entries())
        rows.push_back(e.name + u":" + e.number);
    const std::vector<std::u16string> expected = {u"One:111", u"Three:333", u"Ann:m", u"Ann:w", u"Ann:h"};
    EXPECT_EQ(rows, expected);

    // A refused logon keeps the previous entries; without a SIM the
    // contacts are still listed.
    sim::pim::SetLogonRefused(true);
    sim::pim::AddContact({u"Cid", {u"9"}});
    EXPECT_EQ(PhoneBook_CollectNumbers(), 0);
    EXPECT_EQ(PhoneBook_Entries().size(), expected.size());
    sim::pim::SetLogonRefused(false);
    sim::pim::SetSimPresent(false);
    EXPECT_EQ(PhoneBook_CollectNumbers(), 1);
    EXPECT_EQ(PhoneBook_Entries().size(), 4u);
}

TEST_F(TextEditor, PickerChoiceBecomesThePlusAndDigitsWithTheCaretAtTheStart)
{
    sim::pim::AddContact({u"Dan", {u"", u"", u"", u"+1 (555) 12"}});
    sim::pim::AddContact({u"Eve", {u"", u"", u"", u"77"}});
    const struct {
        WPARAM command;  // to the picker through the editor's soft keys
        std::u16string text;
    } cases[] = {{1, u"+155512"}, {2, u"old"}};
    for (const auto& c : cases) {
        HWND editor = Open(ZV_CONSTRAINT_PHONENUMBER, u"old");
        SendMessageW(editor, WM_COMMAND, 111, 0);
        HWND list = PhoneBook_GetListWindow();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(GetFocus(), list);
        SendMessageW(editor, WM_COMMAND, c.command, 0);
        Pump();
        EXPECT_EQ(Text(editor), c.text);
        EXPECT_EQ(PhoneBook_GetListWindow(), nullptr);
        DWORD start = 1, end = 1;
        SendMessageW(editor, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        if (c.command == 1) {
            EXPECT_EQ(start, 0u);
        }
        ZvTextEditorDestroy();
    }
}

TEST_F(TextEditor, PickerLosingTheFocusCancelsOnceAndReportsTextInputTwo)
{
    sim::pim::AddContact({u"Dan", {u"1"}});
    HWND editor = Open(ZV_CONSTRAINT_PHONENUMBER, u"old");
    SendMessageW(editor, WM_HOTKEY, 0, MAKELPARAM(0, VK_F2));
    HWND list = PhoneBook_GetListWindow();
    ASSERT_NE(list, nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Elsewhere";
    RegisterClassW(&wc);
    HWND other = CreateWindowExW(0, u"Elsewhere", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    g_textInputReports.clear();
    SetFocus(other);
    // A key pressed elsewhere and released over the picker does nothing.
    Pump();
    EXPECT_EQ(PhoneBook_GetListWindow(), nullptr);
    EXPECT_EQ(Text(editor), u"old");
    int twos = 0;
    for (const auto& r : g_textInputReports)
        twos += r.first == 2 && r.second == reinterpret_cast<LPARAM>(list);
    EXPECT_EQ(twos, 1);
    DestroyWindow(other);
}

TEST_F(TextEditor, KeysPressedElsewhereDoNothingOverThePicker)
{
    sim::pim::AddContact({u"Dan", {u"1"}});
    HWND editor = Open(ZV_CONSTRAINT_PHONENUMBER, u"old");
    SendMessageW(editor, WM_COMMAND, 111, 0);
    HWND list = PhoneBook_GetListWindow();
    for (WPARAM key : {WPARAM{VK_RETURN}, WPARAM{VK_ESCAPE}, WPARAM{VK_F1}})
        SendMessageW(list, WM_KEYUP, key, 0);
    Pump();
    EXPECT_EQ(PhoneBook_GetListWindow(), list);
    // Pressed and released here, Enter chooses the first row.
    SendMessageW(list, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(list, WM_KEYUP, VK_RETURN, 0);
    Pump();
    EXPECT_EQ(Text(editor), u"1");
}

// A side of the editor called from the other side's thread ends the process
// with a message naming the call, before it touches anything (debug builds;
// NDEBUG compiles the checks out).
TEST(ZvTextEditorThreadDeathTest, EachSideRefusesTheOtherSidesThread)
{
#ifdef NDEBUG
    GTEST_SKIP() << "thread checks are compiled out under NDEBUG";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        ThreadRole thread;
        void (*call)();
        const char* message;
    };
    const Case cases[] = {
        {ThreadRole::Window, [] { ZvTextEditorOpen(1); },
         "ZvTextEditorOpen runs on the VM execution thread only, called on the VM window's thread"},
        {ThreadRole::Window, [] { ZvTextEditorClose(1); },
         "ZvTextEditorClose runs on the VM execution thread only, called on the VM window's thread"},
        {ThreadRole::VmExecution, [] { ZvTextEditorCreate(1); },
         "ZvTextEditorCreate runs on the VM window's thread only, called on the VM execution thread"},
        // The window thread ending the run would unwind a stack that is not its own.
        {ThreadRole::Window, [] { mxVm_abortOnPlatformError(1); },
         "mxVm_abortOnPlatformError runs on the VM execution thread only, called on the VM window's thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_DEATH(
            {
                ThreadCheck_Mark(c.thread);
                c.call();
            },
            c.message);
    }
#endif
}

}  // namespace
