/*
 * Draws into small memory bitmaps and checks the exact pixels that result. GreyCanvas pairs a DC
 * with an 8-bit bitmap whose memory the test can read, and Grid turns that memory into text rows,
 * so an expected picture can be written out in the source. The later tests build their own
 * headers, to check 16-bit packing and the headers that CreateDIBSection must refuse.
 */
#include "device_root.h"

#include <windows.h>
#include <wingdi.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An 8-bit top-down DIB section with a grey palette (index = grey level)
// selected into a memory DC, the way the system renders glyph masks.
struct GreyCanvas {
    GreyCanvas(int w, int h) : width(w), height(h)
    {
        // BITMAPINFO declares a single palette entry, so the room for 256 of them after the header
        // is allocated as raw bytes.
        std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
        auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
        // The negative height makes row 0 the top row in memory, which is what lets Grid index
        // with y directly.
        bmi->bmiHeader = BITMAPINFOHEADER{40, w, -h, 1, 8, BI_RGB, 0, 0, 0, 0, 0};
        for (int i = 0; i < 256; ++i)
            bmi->bmiColors[i] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, bmi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, bitmap);
        // DIB rows are padded to a multiple of 4 bytes: a width of 7 gives (7 + 3) & ~3 = 8, and a
        // width of 2 gives 4.
        stride = (w + 3) & ~3;
    }
    ~GreyCanvas()
    {
        // The bitmap has to leave the DC first, because DeleteObject refuses one that is still
        // selected.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    // '#' for 255, '.' for 0, '?' otherwise, one string per row.
    std::vector<std::string> Grid() const
    {
        std::vector<std::string> rows;
        for (int y = 0; y < height; ++y) {
            std::string r;
            for (int x = 0; x < width; ++x) {
                uint8_t v = bits[y * stride + x];
                r += v == 255 ? '#' : v == 0 ? '.' : '?';
            }
            rows.push_back(r);
        }
        return rows;
    }
    int width, height, stride;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    // Points into memory that belongs to the bitmap, so it is valid until the destructor deletes
    // that.
    uint8_t* bits = nullptr;
};

TEST(Gdi, RectangleOutlinesWithThePenAndFillsWithTheBrush)
{
    GreyCanvas c(7, 5);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    // The right and bottom edges are exclusive: (1, 0, 6, 4) covers columns 1 to 5 and rows 0 to
    // 3, leaving column 6 and row 4 untouched.
    ASSERT_TRUE(Rectangle(c.dc, 1, 0, 6, 4));
    std::vector<std::string> expected = {
        ".#####.", ".#...#.", ".#...#.", ".#####.", ".......",
    };
    EXPECT_EQ(c.Grid(), expected);
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
}

TEST(Gdi, FillPatBltAndClipping)
{
    GreyCanvas c(6, 3);
    // Of columns -2 to 2 and rows 1 to 9, the 6x3 bitmap keeps columns 0 to 2 and rows 1 and 2.
    RECT r{-2, 1, 3, 10};  // clipped to the bitmap
    FillRect(c.dc, &r, HBRUSH(GetStockObject(WHITE_BRUSH)));
    // Columns 4 to 8 are asked for and 4 and 5 exist. WHITENESS paints white whatever brush is
    // selected.
    PatBlt(c.dc, 4, 0, 5, 1, WHITENESS);
    std::vector<std::string> expected = {
        "....##",
        "###...",
        "###...",
    };
    EXPECT_EQ(c.Grid(), expected);
    EXPECT_EQ(GetPixel(c.dc, 0, 1), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 7, 1), CLR_INVALID);
}

TEST(Gdi, StretchBltScalesByNearestPixel)
{
    GreyCanvas src(2, 2), dst(4, 4);
    SetPixel(src.dc, 0, 0, RGB(255, 255, 255));
    SetPixel(src.dc, 1, 1, RGB(255, 255, 255));
    // Doubling both sides turns each source pixel into a 2x2 block, with no grey between them that
    // Grid would show as '?'.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 4, src.dc, 0, 0, 2, 2, SRCCOPY));
    std::vector<std::string> expected = {"##..", "##..", "..##", "..##"};
    EXPECT_EQ(dst.Grid(), expected);
}

TEST(Gdi, Rgb565DibSectionKeepsExactValues)
{
    // With BI_BITFIELDS the three channel masks sit right behind the header, where a palette would
    // otherwise start.
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } info{{40, 3, -1, 1, 16, BI_BITFIELDS, 0, 0, 0, 0, 0}, {0xF800, 0x07E0, 0x001F}};
    uint16_t* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bm = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                  reinterpret_cast<void**>(&bits), nullptr, 0);
    ASSERT_NE(bm, nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    SetPixel(dc, 0, 0, RGB(255, 0, 0));
    SetPixel(dc, 1, 0, RGB(0, 255, 0));
    SetPixel(dc, 2, 0, RGB(8, 4, 8));
    EXPECT_EQ(bits[0], 0xF800);
    EXPECT_EQ(bits[1], 0x07E0);
    // 565 keeps the top 5, 6 and 5 bits: 8 >> 3 = 1, 4 >> 2 = 1 and 8 >> 3 = 1, packed as 0x0800 +
    // 0x0020 + 0x0001.
    EXPECT_EQ(bits[2], 0x0821);
    // Reading back widens by repeating the top bits.
    EXPECT_EQ(GetPixel(dc, 2, 0), RGB(8, 4, 8));
    // A bitmap selected into a DC cannot be deleted.
    EXPECT_FALSE(DeleteObject(bm));
    SelectObject(dc, old);
    EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(dc);
}

TEST(Gdi, MalformedBitmapHeadersAreRefused)
{
    struct Case {
        LONG width, height;
        WORD bpp;
        DWORD compression;
        DWORD size;
    } cases[] = {
        {0, 10, 16, BI_RGB, 40},        // no width
        {10, 0, 16, BI_RGB, 40},        // no height
        {100000, 10, 16, BI_RGB, 40},   // absurd width
        {10, 10, 7, BI_RGB, 40},        // bit count
        {10, 10, 8, BI_BITFIELDS, 40},  // masks on 8 bits
        {10, 10, 16, BI_RGB, 12},       // header too short
        {10, 10, 8, BI_RLE8, 40},       // compressed
    };
    for (const Case& c : cases) {
        struct {
            BITMAPINFOHEADER h;
            DWORD masks[3];
        } info{{c.size, c.width, c.height, 1, c.bpp, c.compression, 0, 0, 0, 0, 0}, {0xF800, 0x7E0, 0x1F}};
        // A non-null start value, so the null check below proves that the failing call cleared the
        // pointer.
        void* bits = reinterpret_cast<void*>(1);
        // Cleared for each case, so the error left by the case before cannot satisfy the check.
        SetLastError(0);
        EXPECT_EQ(
            CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0),
            nullptr)
            << c.width << "x" << c.height << " bpp " << c.bpp;
        EXPECT_EQ(bits, nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    }
}

}  // namespace
