// Bitmaps, DIB sections, fills, rectangles, lines and blits.
#include "core/trace.h"
#include "gdi/gdi_state.h"

#include <winuser.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace platform::gdi {

namespace {

// Keeps size arithmetic within int: 8192 pixels at 32 bits make rows of 32768 bytes, and 8192 such
// rows take 256 MB.
constexpr int kMaxSide = 8192;

// Checks a BITMAPINFO and describes its pixels as a surface (without bits).
// Returns false with a trace line when the header is malformed.
bool DescribeDib(const BITMAPINFO* bmi, const char* api, Surface* s)
{
    if (!bmi) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    auto bad = [&](const char* why) {
        core::TraceLine("%s: bad bitmap header (%s)", api, why);
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    };
    if (h.biSize < sizeof(BITMAPINFOHEADER))
        return bad("biSize");
    // A negative height marks a top-down bitmap and gets the same limit. Checking it here also
    // makes the negation further down free of overflow.
    if (h.biWidth <= 0 || h.biWidth > kMaxSide || h.biHeight == 0 || h.biHeight > kMaxSide ||
        h.biHeight < -kMaxSide)
        return bad("size");
    if (h.biPlanes != 1 && h.biPlanes != 0)
        return bad("biPlanes");
    int bpp = h.biBitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return bad("biBitCount");
    if (h.biCompression != BI_RGB && h.biCompression != BI_BITFIELDS) {
        core::TraceUnsupported(api, "compressed bitmaps");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (h.biCompression == BI_BITFIELDS && bpp != 16 && bpp != 32)
        return bad("bit fields");
    s->width = h.biWidth;
    s->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    s->topDown = h.biHeight < 0;
    s->bpp = bpp;
    // Rows are padded to whole 32-bit units: 10 pixels at 24 bits are 240 bits, which round up to
    // 8 units or 32 bytes.
    s->stride = ((s->width * bpp + 31) / 32) * 4;
    const uint8_t* after = reinterpret_cast<const uint8_t*>(bmi) + h.biSize;
    if (h.biCompression == BI_BITFIELDS) {
        // Only 16-bit pixels are marked as using masks. At 32 bits the sole accepted masks are
        // those of the plain 8-8-8 layout, so such pixels need no special decoding.
        s->bitfields = bpp == 16;
        std::memcpy(s->masks, after, 12);
        if (bpp == 32 && !(s->masks[0] == 0xFF0000 && s->masks[1] == 0xFF00 && s->masks[2] == 0xFF)) {
            core::TraceUnsupported(api, "32-bit masks other than 8-8-8");
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        for (uint32_t m : s->masks)
            if (!m)
                return bad("empty mask");
    } else if (bpp <= 8) {
        // A count of zero stands for the full table, 16 entries at 4 bits. A larger count than the
        // depth can index is refused before that many entries are read from the caller's memory.
        size_t n = h.biClrUsed ? h.biClrUsed : (size_t(1) << bpp);
        if (n > (size_t(1) << bpp))
            return bad("biClrUsed");
        s->palette.assign(reinterpret_cast<const RGBQUAD*>(after), reinterpret_cast<const RGBQUAD*>(after) + n);
    }
    return true;
}

COLORREF BrushColor(HBRUSH hbr, bool* null)
{
    *null = false;
    // Values 1 to 64 are not looked up as handles but taken as a system colour index plus one, so
    // 6 gives colour 5. Anything else must be a brush; a failed lookup reports a null brush, and
    // callers then paint nothing.
    uintptr_t v = reinterpret_cast<uintptr_t>(hbr);
    if (v > 0 && v <= 64)
        return GetSysColor(int(v - 1));  // COLOR_xxx + 1
    auto b = LookupAs<Brush>(hbr, GdiKind::Brush);
    if (!b) {
        *null = true;
        return 0;
    }
    *null = b->null;
    return b->color;
}

COLORREF Rop(DWORD rop, COLORREF d, COLORREF s, COLORREF p)
{
    // The masks keep results within the 24 colour bits, so inverting 0 gives 0xFFFFFF with a clear
    // top byte. An operation added here must also go into RopKnown, or Blit refuses it, and into
    // NeedsSource if it reads the source.
    switch (rop) {
    case SRCCOPY: return s;
    case SRCPAINT: return (d | s) & 0xFFFFFF;
    case SRCAND: return d & s;
    case SRCINVERT: return (d ^ s) & 0xFFFFFF;
    case PATCOPY: return p;
    case PATINVERT: return (d ^ p) & 0xFFFFFF;
    case DSTINVERT: return (~d) & 0xFFFFFF;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
    default: return d;
    }
}

bool RopKnown(DWORD rop)
{
    switch (rop) {
    case SRCCOPY:
    case SRCPAINT:
    case SRCAND:
    case SRCINVERT:
    case PATCOPY:
    case PATINVERT:
    case DSTINVERT:
    case BLACKNESS:
    case WHITENESS: return true;
    default: return false;
    }
}

bool NeedsSource(DWORD rop)
{
    return rop == SRCCOPY || rop == SRCPAINT || rop == SRCAND || rop == SRCINVERT;
}

std::atomic<void (*)(const void*, bool)> g_storageLock{nullptr};

// Holds a DC's shared storage for one blit (SetStorageLock).
class StorageHold {
public:
    // The storage and the function are both noted once, so the release goes to the same function
    // that took the hold, even if SetStorageLock changes it meanwhile. The pointer does not own
    // the storage, so the DC has to outlive this object.
    explicit StorageHold(const DC& dc) : storage_(dc.storage.get()), lock_(g_storageLock.load())
    {
        if (storage_ != nullptr && lock_ != nullptr)
            lock_(storage_, true);
    }
    ~StorageHold()
    {
        if (storage_ != nullptr && lock_ != nullptr)
            lock_(storage_, false);
    }
    // A copy would release the same hold a second time.
    StorageHold(const StorageHold&) = delete;
    StorageHold& operator=(const StorageHold&) = delete;

private:
    const void* storage_;
    void (*lock_)(const void*, bool);
};

// The one blit loop: nearest-neighbour scaling from src (may be null for
// pattern and destination operations) into the DC, clipped.
bool Blit(DC& dst, int x, int y, int w, int h, const Surface* src, int sx, int sy, int sw, int sh, DWORD rop,
          const char* api)
{
    if (!RopKnown(rop)) {
        core::TraceUnsupported(api, "raster operation");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (w < 0 || h < 0 || sw < 0 || sh < 0) {
        core::TraceUnsupported(api, "mirroring blits");
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    RECT r;
    // An empty or fully clipped rectangle counts as success. ClipRect takes logical coordinates
    // and leaves r in surface coordinates, which is why the loops below subtract the origin again.
    if (w == 0 || h == 0 || !ClipRect(dst, RECT{x, y, x + w, y + h}, &r))
        return true;
    bool nullBrush = false;
    COLORREF pat = BrushColor(HBRUSH(dst.brush), &nullBrush);
    const StorageHold hold(dst);
    for (int py = r.top; py < r.bottom; ++py) {
        int ly = py - dst.origin.y - y;  // row within the destination rectangle
        // The product is formed in 64 bits before dividing, so large sizes cannot overflow it.
        // Stretching 2 rows to 4 reads rows 0, 0, 1, 1; shrinking 4 to 2 reads rows 0 and 2.
        int srow = src ? sy + int(int64_t(ly) * sh / h) : 0;
        for (int px = r.left; px < r.right; ++px) {
            int lx = px - dst.origin.x - x;
            COLORREF s = 0;
            if (src) {
                int scol = sx + int(int64_t(lx) * sw / w);
                // Where the source rectangle reaches beyond the bitmap, the destination pixel
                // keeps its value.
                if (scol < 0 || srow < 0 || scol >= src->width || srow >= src->height)
                    continue;
                s = src->Get(scol, srow);
            }
            // Operations whose result does not depend on the destination skip reading it. The zero
            // passed instead is ignored by Rop.
            COLORREF d = (rop == SRCCOPY || rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS)
                             ? 0
                             : dst.surface->Get(px, py);
            dst.surface->Set(px, py, Rop(rop, d, s, pat));
        }
    }
    return true;
}

void PlotPen(DC& dc, const Pen& pen, int lx, int ly, int step)
{
    if (pen.style == PS_NULL)
        return;
    // Dashes: 18 on, 6 off, counted along the line.
    if (pen.style == PS_DASH && (step % 24) >= 18)
        return;
    // The clip rectangle is in surface coordinates, so the origin is added before the test.
    int px = lx + dc.origin.x, py = ly + dc.origin.y;
    POINT p{px, py};
    if (!PtInRect(&dc.clip, p))
        return;
    dc.surface->Set(px, py, pen.color);
}

// Bresenham from (x0,y0) to (x1,y1), last point excluded as GDI does.
void Line(DC& dc, int x0, int y0, int x1, int y1, int* step)
{
    auto pen = LookupAs<Pen>(dc.pen, GdiKind::Pen);
    if (!pen || !dc.surface)
        return;
    int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // The error term decides which axis moves, and both may move at once. From (0,0) to (3,1) it
    // starts at 2, and the points drawn are (0,0), (1,0) and (2,1). Equal end points draw nothing.
    while (x0 != x1 || y0 != y1) {
        // The counter belongs to the caller and advances for clipped pixels too, so dashes keep
        // their phase across joined segments and clip edges.
        PlotPen(dc, *pen, x0, y0, (*step)++);
        int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

std::shared_ptr<Bitmap> NewBitmap(int w, int h, int bpp)
{
    auto bm = std::make_shared<Bitmap>();
    auto s = std::make_shared<Surface>();
    s->width = w;
    s->height = h;
    s->bpp = bpp;
    s->stride = ((w * bpp + 31) / 32) * 4;
    // Pixels start at zero, which is also what a bitmap shows when its creator passes no bits.
    s->owned.assign(size_t(s->stride) * size_t(h), 0);
    // This points into the vector's own memory, so resizing owned later would leave it dangling
    // unless it is set again.
    s->bits = s->owned.data();
    // Index 0 is black and index 1 white.
    if (bpp == 1)
        s->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    bm->surface = s;
    return bm;
}

}  // namespace

void SetStorageLock(void (*lock)(const void* storage, bool hold))
{
    // Passing null turns locking off for later blits. A blit already running finishes with the
    // function it started with.
    g_storageLock.store(lock);
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

DWORD WINAPI GetSysColor(int nIndex)
{
    // Bit 0x40000000 is cleared first, so an index gives the same colour with or without it.
    switch (nIndex & ~0x40000000) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case 0x19: return RGB(255, 255, 255);  // COLOR_STATIC
    default: return RGB(192, 192, 192);
    }
}

HBRUSH WINAPI GetSysColorBrush(int nIndex)
{
    // Brushes of system colours live as long as the process.
    static std::mutex lock;
    static std::map<int, HBRUSH>* cache = new std::map<int, HBRUSH>;
    // Lookup and insertion happen under one lock, so two threads asking for the same colour cannot
    // each create a brush.
    std::lock_guard<std::mutex> guard(lock);
    auto it = cache->find(nIndex);
    // The cached handle is checked again, because the object behind it may have been removed
    // since. In that case a new brush replaces the entry.
    if (it != cache->end() && LookupObject(it->second))
        return it->second;
    auto b = std::make_shared<Brush>();
    b->color = GetSysColor(nIndex);
    b->stock = true;
    HBRUSH h = HBRUSH(InsertObject(b));
    (*cache)[nIndex] = h;
    return h;
}

HBITMAP WINAPI CreateDIBSection(HDC, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD)
{
    // Cleared before any check, so each failing return leaves the caller with a null pointer and
    // not a stale one.
    if (ppvBits)
        *ppvBits = nullptr;
    if (hSection) {
        core::TraceUnsupported("CreateDIBSection", "file-mapping sections");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (usage != DIB_RGB_COLORS) {
        core::TraceUnsupported("CreateDIBSection", "DIB_PAL_COLORS");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto s = std::make_shared<Surface>();
    if (!DescribeDib(pbmi, "CreateDIBSection", s.get()))
        return nullptr;
    s->owned.assign(size_t(s->stride) * size_t(s->height), 0);
    s->bits = s->owned.data();
    auto bm = std::make_shared<Bitmap>();
    bm->surface = s;
    bm->dib = true;
    bm->header = pbmi->bmiHeader;
    // The caller gets the surface's own memory, not a copy: what it writes there is what later
    // blits read. The pointer is good only as long as the surface lives.
    if (ppvBits)
        *ppvBits = s->bits;
    return HBITMAP(InsertObject(bm));
}

HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
{
    if (nWidth <= 0 || nHeight <= 0 || nWidth > kMaxSide || nHeight > kMaxSide || nPlanes != 1 ||
        (nBitCount != 1 && nBitCount != 16 && nBitCount != 24 && nBitCount != 32)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto bm = NewBitmap(nWidth, nHeight, int(nBitCount));
    // Sixteen-bit bitmaps made here are 5-6-5, with red in the top bits. CreateCompatibleBitmap
    // sets the same masks, so the two must stay alike.
    if (nBitCount == 16) {
        bm->surface->bitfields = true;
        bm->surface->masks[0] = 0xF800;
        bm->surface->masks[1] = 0x07E0;
        bm->surface->masks[2] = 0x001F;
    }
    // Caller rows are padded to 16 bits and surface rows to 32, so they are copied one by one. At
    // 1 bit, 10 pixels take 2 bytes in the source and 4 in the surface.
    if (lpBits) {
        // Device-dependent bitmaps have WORD-aligned rows.
        size_t srcStride = ((size_t(nWidth) * nBitCount + 15) / 16) * 2;
        for (int y = 0; y < nHeight; ++y)
            std::memcpy(bm->surface->Row(y), static_cast<const uint8_t*>(lpBits) + srcStride * size_t(y),
                        std::min(srcStride, size_t(bm->surface->stride)));
    }
    return HBITMAP(InsertObject(bm));
}

HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return nullptr;
    if (cx <= 0 || cy <= 0 || cx > kMaxSide || cy > kMaxSide) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Compatible with a memory DC means its selected bitmap's format; the
    // display's format otherwise.
    int bpp = (dc->windowDC || dc->screenDC || !dc->surface) ? 16 : dc->surface->bpp;
    auto bm = NewBitmap(cx, cy, bpp);
    if (bpp == 16) {
        bm->surface->bitfields = true;
        bm->surface->masks[0] = 0xF800;
        bm->surface->masks[1] = 0x07E0;
        bm->surface->masks[2] = 0x001F;
    }
    // Palette indexes mean the same in both bitmaps only if the table is copied. For 1 bit this
    // replaces the black and white pair from NewBitmap.
    if (bpp <= 8 && dc->surface)
        bm->surface->palette = dc->surface->palette;
    return HBITMAP(InsertObject(bm));
}

int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                             UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !lpvBits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (ColorUse != DIB_RGB_COLORS || StartScan != 0) {
        core::TraceUnsupported("SetDIBitsToDevice",
                               ColorUse != DIB_RGB_COLORS ? "DIB_PAL_COLORS" : "banded scan lines");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface view;
    if (!DescribeDib(lpbmi, "SetDIBitsToDevice", &view))
        return 0;
    // Only the cLines scan lines given are there to read.
    view.height = std::min<int>(view.height, int(cLines));
    view.bits = static_cast<uint8_t*>(const_cast<void*>(lpvBits));
    // A DC without a surface has nowhere to draw, yet the call reports its lines as done.
    if (!dc->surface)
        return int(cLines);
    // Bottom-up sources count ySrc from the bottom row.
    int top = view.topDown ? ySrc : view.height - ySrc - int(h);
    Blit(*dc, xDest, yDest, int(w), int(h), &view, xSrc, top, int(w), int(h), SRCCOPY, "SetDIBitsToDevice");
    return int(cLines);
}

int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                         int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                         DWORD rop)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !lpBits || iUsage != DIB_RGB_COLORS) {
        if (iUsage != DIB_RGB_COLORS)
            core::TraceUnsupported("StretchDIBits", "DIB_PAL_COLORS");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    Surface view;
    if (!DescribeDib(lpbmi, "StretchDIBits", &view))
        return 0;
    // The view borrows the caller's pixels without copying them. The cast only satisfies the
    // field's type, as Blit takes its source as const.
    view.bits = static_cast<uint8_t*>(const_cast<void*>(lpBits));
    if (!dc->surface)
        return view.height;
    // Blit counts rows from the top, so a bottom-up origin is turned over: with 10 rows, ySrc 2
    // and SrcHeight 3, top is 5 and rows 5 to 7 are read.
    int top = view.topDown ? ySrc : view.height - ySrc - SrcHeight;
    if (!Blit(*dc, xDest, yDest, DestWidth, DestHeight, &view, xSrc, top, SrcWidth, SrcHeight, rop,
              "StretchDIBits"))
        return 0;
    // The result is the height of the whole bitmap, whatever part of it was drawn.
    return view.height;
}

int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    std::shared_ptr<DC> dc = LookupDC(hDC);
    if (!dc || !lprc)
        return 0;
    bool null = false;
    COLORREF c = BrushColor(hbr, &null);
    // A null brush is a success that paints nothing, unlike a bad DC or a missing rectangle.
    if (null)
        return 1;
    FillSolid(*dc, *lprc, c);
    return 1;
}

BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    // Corners may come in any order; the insets below rely on left and top being the smaller
    // values.
    if (right < left)
        std::swap(left, right);
    if (bottom < top)
        std::swap(top, bottom);
    auto pen = LookupAs<Pen>(dc->pen, GdiKind::Pen);
    bool nullPen = !pen || pen->style == PS_NULL;
    bool nullBrush = false;
    COLORREF fill = BrushColor(HBRUSH(dc->brush), &nullBrush);
    if (nullPen) {
        // Without a pen the figure is one pixel smaller right and bottom.
        if (!nullBrush)
            FillSolid(*dc, RECT{left, top, right - 1, bottom - 1}, fill);
        return TRUE;
    }
    // The fill stays inside the outline. For (0,0,10,5) the border runs over columns 0 to 9 and
    // rows 0 to 4, and the fill covers columns 1 to 8 and rows 1 to 3.
    if (!nullBrush)
        FillSolid(*dc, RECT{left + 1, top + 1, right - 1, bottom - 1}, fill);
    // Line leaves out its last point, so each side ends where the next begins and no corner is
    // drawn twice. The shared counter carries the dashes round the figure.
    int step = 0;
    Line(*dc, left, top, right - 1, top, &step);
    Line(*dc, right - 1, top, right - 1, bottom - 1, &step);
    Line(*dc, right - 1, bottom - 1, left, bottom - 1, &step);
    Line(*dc, left, bottom - 1, left, top, &step);
    return TRUE;
}

BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    // The old position must be handed out before it is overwritten.
    if (lppt)
        *lppt = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL WINAPI LineTo(HDC hdc, int x, int y)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    int step = 0;
    Line(*dc, dc->pos.x, dc->pos.y, x, y, &step);
    // The end point itself was not drawn, but a following LineTo starts there and fills it in. The
    // dash count, by contrast, begins anew with each call.
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !apt || cpt < 2)
        return FALSE;
    // One counter serves all segments, so dashes run on through the corners. The DC's current
    // position is neither used nor moved.
    int step = 0;
    for (int i = 1; i < cpt; ++i)
        Line(*dc, apt[i - 1].x, apt[i - 1].y, apt[i].x, apt[i].y, &step);
    return TRUE;
}

COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    RECT r;
    // Clipping a one-pixel rectangle does two jobs: it rejects points outside the clip and turns
    // the logical point into surface coordinates.
    if (!dc || !ClipRect(*dc, RECT{x, y, x + 1, y + 1}, &r))
        return CLR_INVALID;
    dc->surface->Set(r.left, r.top, color);
    // Read back because the surface may not hold the exact colour asked for, as with 16-bit
    // pixels.
    return dc->surface->Get(r.left, r.top);
}

COLORREF WINAPI GetPixel(HDC hdc, int x, int y)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    RECT r;
    if (!dc || !ClipRect(*dc, RECT{x, y, x + 1, y + 1}, &r))
        return CLR_INVALID;
    return dc->surface->Get(r.left, r.top);
}

BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    // Blit is called without a source below and would treat it as black, so operations that read
    // one are refused first.
    if (NeedsSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!dc->surface)
        return TRUE;
    return Blit(*dc, x, y, w, h, nullptr, 0, 0, 0, 0, rop, "PatBlt") ? TRUE : FALSE;
}

BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
{
    // With equal source and destination sizes the scaling maps each pixel to itself, making this a
    // plain copy.
    return StretchBlt(hdc, x, y, cx, cy, hdcSrc, x1, y1, cx, cy, rop);
}

BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                       int wSrc, int hSrc, DWORD rop)
{
    std::shared_ptr<DC> dst = LookupDC(hdcDest);
    if (!dst)
        return FALSE;
    std::shared_ptr<DC> src;
    // The source handle is looked at only when the operation reads it, so a pattern or inversion
    // blit may pass null.
    if (NeedsSource(rop)) {
        src = LookupDC(hdcSrc);
        if (!src)
            return FALSE;
    }
    if (!dst->surface)
        return TRUE;
    // The source's own origin and clip apply: copy it out first when source
    // and destination share a surface, so overlapping blits read old pixels.
    Surface copy;
    const Surface* from = nullptr;
    if (src && src->surface) {
        xSrc += src->origin.x;
        ySrc += src->origin.y;
        if (src->surface == dst->surface) {
            copy = *src->surface;
            copy.owned.assign(src->surface->bits, src->surface->bits + size_t(copy.stride) * size_t(copy.height));
            // After the plain copy, bits still points at the shared pixels. It has to be moved to
            // the private ones, or an overlapping scroll would read pixels already overwritten.
            copy.bits = copy.owned.data();
            from = &copy;
        } else {
            from = src->surface.get();
        }
    }
    // A source DC without a surface has no pixels to give, so the destination stays as it is and
    // the call succeeds.
    if (NeedsSource(rop) && !from)
        return TRUE;
    return Blit(*dst, xDest, yDest, wDest, hDest, from, xSrc, ySrc, wSrc, hSrc, rop, "StretchBlt") ? TRUE : FALSE;
}
