// The read-only text view of the message boxes (window class "DOIView"):
// the text word-wrapped to the view's width in the message font, scrolled
// by the scroll bar and the up and down keys. And the character classes its
// wrapping rules use.
#pragma once

#include <windows.h>

#include <vector>

// Space, punctuation and control characters below 127, and CJK characters:
// a line may end after any of them.
bool TextUtil_IsBreakChar(WCHAR c);
bool TextUtil_IsCjkChar(WCHAR c);
bool TextUtil_IsRtlChar(WCHAR c);
// TextUtil_ContainsRtlChar is the string utilities' (utils/string_util.h).

class TextWrapBox {
public:
    struct Line {
        const WCHAR* start;
        int length;
    };

    static ATOM RegisterWindowClass(HINSTANCE instance);
    static LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    // The view object of a "DOIView" window, null when there is none.
    static const TextWrapBox* FromWindow(HWND hwnd);

    // Wraps length characters of text into lines no wider than maxWidth in
    // the font selected into hdc.
    void WrapText(HDC hdc, int maxWidth, const WCHAR* text, int length);

    const std::vector<Line>& Lines() const { return lines_; }
    int LineHeight() const { return lineHeight_; }
    double PageLines() const { return pageLines_; }
    int PartialLine() const { return partialLine_; }
    int MaxScroll() const { return maxScroll_; }
    int ScrollPos() const { return scrollPos_; }
    // The first line a paint draws and the y it is drawn at, for a client
    // area of the given height.
    int FirstPaintedLine(int clientHeight, int* y) const;

private:
    explicit TextWrapBox(HWND hwnd) : hwnd_(hwnd) {}
    ~TextWrapBox();

    LRESULT OnCreate(WPARAM wParam, LPARAM lParam);
    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnVScroll(WPARAM wParam, LPARAM lParam);
    LRESULT OnPaint(WPARAM wParam, LPARAM lParam);
    LRESULT OnDestroy(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM wParam, LPARAM lParam);
    LRESULT OnKeyUp(WPARAM wParam, LPARAM lParam);
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);

    // Where the line from begin ends within [begin, end); *next is where the
    // following line starts.
    int FitLine(HDC hdc, int maxWidth, const WCHAR* begin, const WCHAR* end, const WCHAR** next);
    void ScrollTo(int position);
    void Reset();

    std::vector<Line> lines_;
    int lineHeight_ = 1;
    int maxCharWidth_ = 1;
    int partialLine_ = 0;
    double pageLines_ = 0;
    int maxScroll_ = 0;
    int scrollPos_ = 0;
    HFONT font_ = nullptr;
    WCHAR* text_ = nullptr;
    int textLength_ = 0;
    HWND hwnd_;
};
