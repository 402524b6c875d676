#include "utils/text_wrap_box.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <wingdi.h>
#include <winnls.h>
#include <winuser.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>

namespace {

const char16_t kClassName[] = u"DOIView";

ATOM g_atom = 0;

// Views by window; the map does not own them. User-interface thread only.
std::map<HWND, TextWrapBox*>& Views()
{
    static auto* views = new std::map<HWND, TextWrapBox*>;
    return *views;
}

bool InRange(WCHAR c, WCHAR first, WCHAR last)
{
    return c >= first && c <= last;
}

int TextWidth(HDC hdc, const WCHAR* text, int length)
{
    SIZE size{};
    if (length <= 0 || !GetTextExtentExPointW(hdc, text, length, 0, nullptr, nullptr, &size))
        return 0;
    return size.cx;
}

// Characters before the next CR or LF, and where the next paragraph starts:
// behind CR LF, a lone CR or a lone LF.
int FindLineEnd(const WCHAR* p, const WCHAR* end, const WCHAR** next)
{
    const WCHAR* q = p;
    while (q < end && *q != u'\r' && *q != u'\n')
        ++q;
    const int length = static_cast<int>(q - p);
    if (q < end) {
        if (*q == u'\r' && q + 1 < end && q[1] == u'\n')
            q += 2;
        else
            ++q;
    }
    *next = q;
    return length;
}

}  // namespace

bool TextUtil_IsCjkChar(WCHAR c)
{
    return InRange(c, 0x1100, 0x11FF) || InRange(c, 0x3000, 0x9FFF) || InRange(c, 0xAC00, 0xD7AF) ||
           InRange(c, 0xF900, 0xFAFF) || InRange(c, 0xFE30, 0xFE4F);
}

bool TextUtil_IsBreakChar(WCHAR c)
{
    if (c < 127)
        return !(InRange(c, u'0', u'9') || InRange(c, u'A', u'Z') || InRange(c, u'a', u'z'));
    return TextUtil_IsCjkChar(c);
}

bool TextUtil_IsRtlChar(WCHAR c)
{
    return InRange(c, 0x0590, 0x07FF) || InRange(c, 0xFB50, 0xFDFF) || InRange(c, 0xFE70, 0xFEFF);
}

ATOM TextWrapBox::RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSW existing{};
    if (g_atom != 0 && GetClassInfoW(instance, kClassName, &existing))
        return g_atom;
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kClassName;
    g_atom = RegisterClassW(&wc);  // 0 on failure: the next call tries again
    return g_atom;
}

const TextWrapBox* TextWrapBox::FromWindow(HWND hwnd)
{
    auto it = Views().find(hwnd);
    return it == Views().end() ? nullptr : it->second;
}

LRESULT CALLBACK TextWrapBox::WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_CREATE)
        Views()[hwnd] = new TextWrapBox(hwnd);
    auto it = Views().find(hwnd);
    // The last word of a window that is already gone needs no object.
    if (it == Views().end() && msg == WM_NCDESTROY)
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    if (it == Views().end()) {
        TraceLog_PrintfA(TRACE_ERROR, "TextWrapBox::WndProc", __LINE__, false, false,
                         "TextWrapBox::WndProc cannot find pObj for hWnd\n");
        TraceLog_PrintfA(TRACE_ERROR, "TextWrapBox::WndProc", __LINE__, false, false,
                         "TextWrapBox::WndProc 0x%04X 0x%08X 0x%08X\n", msg, static_cast<unsigned>(wParam),
                         static_cast<unsigned>(lParam));
        return 0;
    }
    TextWrapBox* view = it->second;

    typedef LRESULT (TextWrapBox::*Handler)(WPARAM, LPARAM);
    static const struct {
        UINT msg;
        Handler handler;
    } kTable[] = {
        {WM_CREATE, &TextWrapBox::OnCreate},   {WM_SIZE, &TextWrapBox::OnSize},
        {WM_VSCROLL, &TextWrapBox::OnVScroll}, {WM_PAINT, &TextWrapBox::OnPaint},
        {WM_DESTROY, &TextWrapBox::OnDestroy}, {WM_KEYDOWN, &TextWrapBox::OnKeyDown},
        {WM_KEYUP, &TextWrapBox::OnKeyUp},     {WM_SETTEXT, &TextWrapBox::OnSetText},
    };
    for (const auto& row : kTable) {
        if (row.msg != msg)
            continue;
        const LRESULT result = (view->*row.handler)(wParam, lParam);
        if (msg == WM_DESTROY) {
            Views().erase(hwnd);
            delete view;
        }
        return result;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

TextWrapBox::~TextWrapBox()
{
    Reset();
}

void TextWrapBox::Reset()
{
    lines_.clear();
    lineHeight_ = 1;
    pageLines_ = 0;
    if (font_ != nullptr)
        DeleteObject(font_);
    font_ = nullptr;
    scrollPos_ = 0;
    maxScroll_ = 0;
    if (text_ != nullptr)
        LocalFree(text_);
    text_ = nullptr;
    textLength_ = 0;
}

LRESULT TextWrapBox::OnCreate(WPARAM, LPARAM)
{
    LOGFONTW lf{};
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof lf, &lf);
    DWORD points = RegUtil::GetSettingDwordByName(SettingName::kAmsFontSize);
    if (points == 0)
        points = 12;
    HDC dc = GetDC(hwnd_);
    lf.lfHeight = -(GetDeviceCaps(dc, LOGPIXELSY) * static_cast<int>(points) / 72);
    lf.lfWeight = 0;
    font_ = CreateFontIndirectW(&lf);
    SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    SelectObject(dc, font_);
    TEXTMETRICW tm{};
    if (GetTextMetricsW(dc, &tm)) {
        lineHeight_ = tm.tmHeight + tm.tmExternalLeading;
        maxCharWidth_ = tm.tmMaxCharWidth;
    }
    if (lineHeight_ < 1)
        lineHeight_ = 1;  // the layout divides by it
    ReleaseDC(hwnd_, dc);
    return 0;
}

LRESULT TextWrapBox::OnSetText(WPARAM, LPARAM lParam)
{
    const WCHAR* text = reinterpret_cast<const WCHAR*>(lParam);
    const size_t length = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
    // The lines point into the old copy: they go first.
    lines_.clear();
    if (text_ != nullptr)
        LocalFree(text_);
    text_ = static_cast<WCHAR*>(LocalAlloc(LPTR, (length + 1) * sizeof(WCHAR)));
    textLength_ = 0;
    if (text_ != nullptr && length > 0) {
        std::memcpy(text_, text, length * sizeof(WCHAR));
        textLength_ = static_cast<int>(length);
    }
    scrollPos_ = 0;
    PostMessageW(hwnd_, WM_SIZE, 0, 0);
    // The window keeps the text as its own too, so that what the box says can
    // be read from outside the program (the device tool shows it).
    DefWindowProcW(hwnd_, WM_SETTEXT, 0, lParam);
    return 1;
}

LRESULT TextWrapBox::OnSize(WPARAM, LPARAM)
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Only measured with, never drawn into: a memory DC, whose release does
    // not recompose the screen as a window DC's does (every new text of an
    // install prompt comes through here).
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
    lines_.clear();
    if (textLength_ > 0)
        WrapText(dc, client.right - client.left - 1, text_, textLength_);
    if (old != nullptr)
        SelectObject(dc, old);
    DeleteDC(dc);

    pageLines_ = static_cast<double>(client.bottom - client.top) / lineHeight_;
    partialLine_ = static_cast<int>(std::ceil(pageLines_) - std::trunc(pageLines_));
    maxScroll_ = static_cast<int>(std::ceil(static_cast<double>(lines_.size()) - pageLines_));
    if (maxScroll_ < 0)
        maxScroll_ = 0;

    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;
    si.nMin = 0;
    si.nMax = maxScroll_;
    si.nPage = static_cast<UINT>(maxScroll_ / 10);
    si.nPos = scrollPos_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
    InvalidateRect(hwnd_, nullptr, TRUE);
    return 0;
}

void TextWrapBox::WrapText(HDC hdc, int maxWidth, const WCHAR* text, int length)
{
    const WCHAR* p = text;
    const WCHAR* end = text + length;
    while (p < end) {
        const WCHAR* next = nullptr;
        const int n = FindLineEnd(p, end, &next);
        if (n == 0) {
            lines_.push_back({p, 0});
        } else {
            const WCHAR* paragraphEnd = p + n;
            while (p < paragraphEnd) {
                const WCHAR* following = nullptr;
                const int lineLength = FitLine(hdc, maxWidth, p, paragraphEnd, &following);
                lines_.push_back({p, lineLength});
                p = following;
            }
        }
        p = next;
    }
}

int TextWrapBox::FitLine(HDC hdc, int maxWidth, const WCHAR* begin, const WCHAR* end, const WCHAR** next)
{
    const WCHAR* s = begin;
    for (;;) {
        const WCHAR* q = s;
        while (q < end && !TextUtil_IsBreakChar(*q))
            ++q;
        // Spaces and punctuation may hang past the edge; a CJK character is
        // a full glyph and is measured with the line it ends.
        const bool cjk = q < end && TextUtil_IsCjkChar(*q);
        const int width = TextWidth(hdc, begin, static_cast<int>(q - begin) + (cjk ? 1 : 0));
        if (width <= maxWidth) {
            if (q == end) {
                *next = end;
                return static_cast<int>(end - begin);
            }
            s = q + 1;
            continue;
        }
        if (s != begin) {
            // Ends just after the last break character passed.
            *next = s;
            return static_cast<int>(s - begin);
        }
        // The first word alone is too wide: it keeps its line whole, with the
        // spaces and punctuation that follow it; a CJK character too wide for
        // the view stands alone. The character at q is always taken, so every
        // line moves on by at least one character.
        const WCHAR* e = q;
        if (cjk)
            ++e;
        else
            while (e < end && TextUtil_IsBreakChar(*e) && !TextUtil_IsCjkChar(*e))
                ++e;
        *next = e;
        return static_cast<int>(e - begin);
    }
}

int TextWrapBox::FirstPaintedLine(int clientHeight, int* y) const
{
    if (scrollPos_ >= 1 && scrollPos_ == maxScroll_ && partialLine_ == 1) {
        // The last line of the text ends exactly at the bottom edge.
        *y = clientHeight - static_cast<int>(std::ceil(pageLines_)) * lineHeight_;
        return scrollPos_ - 1;
    }
    *y = 0;
    return scrollPos_;
}

LRESULT TextWrapBox::OnPaint(WPARAM, LPARAM)
{
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(hwnd_, &ps);
    if (dc == nullptr)
        return 0;
    const bool rtlUi = TextUtil_IsRtlLanguage(GetUserDefaultUILanguage());
    RECT client{};
    GetClientRect(hwnd_, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ old = font_ != nullptr ? SelectObject(dc, font_) : nullptr;
    int y = 0;
    size_t index = static_cast<size_t>(FirstPaintedLine(client.bottom - client.top, &y));
    y += client.top;
    UINT options = 1;
    for (; index < lines_.size() && y < client.bottom; ++index, y += lineHeight_) {
        const Line& line = lines_[index];
        if (line.length <= 0)
            continue;
        if (TextUtil_ContainsRtlChar(line.start, line.length)) {
            SetTextAlign(dc, TA_RTLREADING);  // stays set for the rest of this paint
            options = ETO_RTLREADING;
        } else {
            options = 1;
        }
        const int x = rtlUi ? client.right - TextWidth(dc, line.start, line.length) : client.left;
        ExtTextOutW(dc, x, y, options, &client, line.start, static_cast<UINT>(line.length), nullptr);
    }
    if (old != nullptr)
        SelectObject(dc, old);
    EndPaint(hwnd_, &ps);
    return 0;
}

void TextWrapBox::ScrollTo(int position)
{
    if (position > maxScroll_)
        position = maxScroll_;
    if (position < 0)
        position = 0;
    if (position == scrollPos_)
        return;
    scrollPos_ = position;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    si.nPos = scrollPos_;
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
    InvalidateRect(hwnd_, nullptr, TRUE);
}

LRESULT TextWrapBox::OnVScroll(WPARAM wParam, LPARAM)
{
    const int page = static_cast<int>(std::trunc(pageLines_));
    switch (LOWORD(wParam)) {
    case SB_LINEUP: ScrollTo(scrollPos_ - 1); break;
    case SB_LINEDOWN: ScrollTo(scrollPos_ + 1); break;
    case SB_PAGEUP: ScrollTo(scrollPos_ - page); break;
    case SB_PAGEDOWN: ScrollTo(scrollPos_ + page); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: ScrollTo(HIWORD(wParam)); break;
    default: break;
    }
    return 0;
}

LRESULT TextWrapBox::OnKeyUp(WPARAM wParam, LPARAM)
{
    if (wParam == VK_UP)
        OnVScroll(SB_LINEUP, 0);
    else if (wParam == VK_DOWN)
        OnVScroll(SB_LINEDOWN, 0);
    return 0;
}

LRESULT TextWrapBox::OnKeyDown(WPARAM wParam, LPARAM lParam)
{
    // Only auto-repeats page; a short press moves a line when it is released.
    const bool repeated = LOWORD(lParam) != 0 && (lParam & (1 << 30)) != 0;
    if (!repeated)
        return 0;
    if (wParam == VK_UP)
        OnVScroll(SB_PAGEUP, 0);
    else if (wParam == VK_DOWN)
        OnVScroll(SB_PAGEDOWN, 0);
    return 0;
}

LRESULT TextWrapBox::OnDestroy(WPARAM, LPARAM)
{
    Reset();
    return 0;
}
