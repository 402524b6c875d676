// GDI objects of this process: surfaces (bitmaps, DIB sections, window
// stores), pens, brushes, fonts and device contexts, behind handle values of
// their own.
#pragma once

#include <windows.h>
#include <wingdi.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::gdi {

enum class GdiKind { Pen, Brush, Font, Bitmap, DC };

struct GdiObject {
    virtual ~GdiObject() = default;
    virtual GdiKind Kind() const = 0;
    bool stock = false;
};

// A pixel buffer in one of the formats the system uses. Pixels are read and
// written as COLORREF; format conversions happen here.
struct Surface {
    int width = 0;
    int height = 0;
    int bpp = 32;
    int stride = 0;
    bool topDown = true;
    bool bitfields = false;
    uint32_t masks[3] = {0, 0, 0};
    std::vector<RGBQUAD> palette;
    uint8_t* bits = nullptr;
    std::vector<uint8_t> owned;  // when the surface owns its pixels

    uint8_t* Row(int y) const { return bits + size_t(topDown ? y : height - 1 - y) * size_t(stride); }
    COLORREF Get(int x, int y) const;
    void Set(int x, int y, COLORREF c);
    // The stored form of c for the formats of whole bytes (8, 16, 24 and 32
    // bits per pixel, little-endian), worked out once for many pixels; false
    // for the others. Put stores it at a pixel inside the surface.
    bool Encode(COLORREF c, uint32_t* value) const;
    void Put(int x, int y, uint32_t value);
};

struct Pen : GdiObject {
    GdiKind Kind() const override { return GdiKind::Pen; }
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
};

struct Brush : GdiObject {
    GdiKind Kind() const override { return GdiKind::Brush; }
    bool null = false;
    COLORREF color = 0;
};

struct Font : GdiObject {
    GdiKind Kind() const override { return GdiKind::Font; }
    LOGFONTW lf{};
};

struct Bitmap : GdiObject {
    GdiKind Kind() const override { return GdiKind::Bitmap; }
    std::shared_ptr<Surface> surface;
    bool dib = false;
    BITMAPINFOHEADER header{};
    int selectedIn = 0;  // DCs it is selected into
};

struct DC : GdiObject {
    GdiKind Kind() const override { return GdiKind::DC; }
    std::shared_ptr<Surface> surface;  // nullptr: nothing to draw on
    HBITMAP bitmap = nullptr;          // selected bitmap of a memory DC
    HBITMAP defaultBitmap = nullptr;
    uint32_t window = 0;  // window DC: its window
    bool windowDC = false;
    bool screenDC = false;
    // Window DCs belong to the window manager above GDI; it leaves here how
    // one is given back, so that DeleteDC on one can do the same.
    int (*release)(HDC) = nullptr;
    POINT origin{0, 0};     // client origin within the surface
    RECT clip{0, 0, 0, 0};  // surface coordinates
    HGDIOBJ pen = nullptr;
    HGDIOBJ brush = nullptr;
    HGDIOBJ font = nullptr;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT align = 0;
    POINT pos{0, 0};
    // What the surface's pixels live in while the DC is used (a window's
    // store, a file shared with other processes, mapped).
    std::shared_ptr<const void> storage;
};

HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object);
std::shared_ptr<GdiObject> LookupObject(HGDIOBJ h);
// nullptr when the object is of another kind.
std::shared_ptr<GdiObject> LookupObjectOfKind(HGDIOBJ h, GdiKind kind);
template <class T>
std::shared_ptr<T> LookupAs(HGDIOBJ h, GdiKind kind)
{
    return std::static_pointer_cast<T>(LookupObjectOfKind(h, kind));
}
void RemoveObject(HGDIOBJ h);
std::shared_ptr<DC> LookupDC(HDC h);
// A DC with the stock pen, brush and font selected, not yet in the table.
std::shared_ptr<DC> MakeDC();

// What keeps a blit into storage that other processes read (a window's
// store, from which the display is composed) whole for them: called with
// true before a blit into a DC whose storage is set and with false after it.
// The window manager, whose stores are that storage, sets it once.
void SetStorageLock(void (*lock)(const void* storage, bool hold));

// Clip of a DC intersected with a rectangle in logical (client) coordinates;
// false when nothing is left. Result in surface coordinates.
bool ClipRect(const DC& dc, RECT logical, RECT* out);

// Text: font engine entry points used by the DC functions.
struct FontMetrics;
void FillSolid(DC& dc, RECT logical, COLORREF color);

}  // namespace platform::gdi
