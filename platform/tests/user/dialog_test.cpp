#include "user_test_util.h"

#include "device_root.h"
#include "user/control.h"

#include <windows.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace control = platform::user::control;

namespace {

// Builds a dialog template in memory, field by field as the resource
// compiler lays it out.
class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, const char16_t* title, short cx, short cy)
    {
        Dword(style);
        Dword(0);
        countAt_ = bytes_.size();
        Word(0);
        Word(0), Word(0), Word(cx), Word(cy);
        Word(0);  // menu
        Word(0);  // class
        String(title);
    }
    void Item(DWORD style, short x, short y, short cx, short cy, WORD id, WORD classAtom, const char16_t* text)
    {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        Dword(style | WS_CHILD | WS_VISIBLE);
        Dword(0);
        Word(WORD(x)), Word(WORD(y)), Word(WORD(cx)), Word(WORD(cy));
        Word(id);
        Word(0xFFFF);
        Word(classAtom);
        String(text);
        Word(0);  // creation data
        WORD count;
        std::memcpy(&count, &bytes_[countAt_], 2);
        ++count;
        std::memcpy(&bytes_[countAt_], &count, 2);
    }
    const DLGTEMPLATE* Get()
    {
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data());
    }

private:
    void Word(WORD w) { bytes_.insert(bytes_.end(), reinterpret_cast<BYTE*>(&w), reinterpret_cast<BYTE*>(&w) + 2); }
    void Dword(DWORD d) { Word(LOWORD(d)), Word(HIWORD(d)); }
    void String(const char16_t* s)
    {
        for (; *s; ++s)
            Word(*s);
        Word(0);
    }
    std::vector<BYTE> bytes_;
    size_t countAt_ = 0;
};

struct Seen {
    LPARAM initParam = 0;
    std::u16string initialText;
    UINT checkedAtOk = 0;
    std::u16string textAtOk;
} g_seen;

INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l)
{
    char16_t buf[64];
    switch (m) {
    case WM_INITDIALOG:
        g_seen.initParam = l;
        GetDlgItemTextW(h, 100, buf, 64);
        g_seen.initialText = buf;
        // The template text is a one-%s format that the dialog fills in.
        SetDlgItemTextW(h, 100, u"Hello Bob");
        CheckDlgButton(h, 101, BST_CHECKED);
        control::PressDialogButton(h, IDOK);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(w) == IDOK) {
            g_seen.checkedAtOk = IsDlgButtonChecked(h, 101);
            GetDlgItemTextW(h, 100, buf, 64);
            g_seen.textAtOk = buf;
            EndDialog(h, 77);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

TEST(Dialogs, ModalDialogFromATemplateIsAnsweredThroughTheControlApi)
{
    test_support::DeviceRoot root;
    HWND owner = user_test::CreateRecorder(u"owner");
    TemplateBuilder t(WS_POPUP | DS_MODALFRAME, u"Settings", 160, 100);
    t.Item(ES_AUTOHSCROLL | WS_TABSTOP, 5, 5, 100, 12, 100, 0x81, u"Hello %s");
    t.Item(BS_AUTOCHECKBOX, 5, 20, 100, 12, 101, 0x80, u"Remember");
    t.Item(BS_DEFPUSHBUTTON, 5, 40, 40, 14, IDOK, 0x80, u"OK");
    g_seen = Seen{};
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, t.Get(), owner, Proc, 42), 77);
    EXPECT_EQ(g_seen.initParam, 42);
    EXPECT_EQ(g_seen.initialText, u"Hello %s");
    EXPECT_EQ(g_seen.checkedAtOk, UINT(BST_CHECKED));
    EXPECT_EQ(g_seen.textAtOk, u"Hello Bob");
    EXPECT_EQ(FindWindowW(u"Dialog", u"Settings"), nullptr);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, owner, Proc, 0), -1);
}

}  // namespace
