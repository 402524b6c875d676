// GDI handles, stock objects, pens, brushes, memory DCs and DC state.
#include "core/device_root.h"
#include "core/handle_map.h"
#include "core/trace.h"
#include "gdi/gdi_state.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::gdi {

namespace {

// Keeps GDI objects in one process-wide handle table and reads and writes the pixels of the
// surfaces they draw on. Calls that use an object turn its handle into a shared pointer first, so
// it outlives a removal of the handle during the call. A DC stores the handles of its selected
// objects, the bitmap's surface, an origin, and a clip in surface coordinates. Fills pass from
// logical coordinates through ClipRect, then Encode, to the surface rows. SelectObject,
// DeleteObject and DeleteDC share a count of the DCs holding each bitmap.
struct Table {
    core::SharedHandleTable<GdiObject> objects{core::HandleKind::Gdi};
    std::mutex lock;  // stock
    HGDIOBJ stock[16] = {};
};

Table& T()
{
    // Built on the first call and never freed, so handles still resolve in code that runs while
    // other statics are being destroyed.
    static Table* t = new Table;
    return *t;
}

// Runs without the stock lock held; GetStockObject decides which handle is kept. An index with no
// case gives null and inserts nothing.
HGDIOBJ MakeStock(int i)
{
    std::shared_ptr<GdiObject> o;
    auto brush = [](COLORREF c, bool null) {
        auto b = std::make_shared<Brush>();
        b->color = c;
        b->null = null;
        return b;
    };
    auto pen = [](COLORREF c, int style) {
        auto p = std::make_shared<Pen>();
        p->color = c;
        p->style = style;
        return p;
    };
    switch (i) {
    case WHITE_BRUSH: o = brush(RGB(255, 255, 255), false); break;
    case LTGRAY_BRUSH: o = brush(RGB(192, 192, 192), false); break;
    case GRAY_BRUSH: o = brush(RGB(128, 128, 128), false); break;
    case DKGRAY_BRUSH: o = brush(RGB(64, 64, 64), false); break;
    case BLACK_BRUSH: o = brush(RGB(0, 0, 0), false); break;
    case NULL_BRUSH: o = brush(0, true); break;
    case WHITE_PEN: o = pen(RGB(255, 255, 255), PS_SOLID); break;
    case BLACK_PEN: o = pen(RGB(0, 0, 0), PS_SOLID); break;
    case NULL_PEN: o = pen(0, PS_NULL); break;
    case SYSTEM_FONT: {
        auto f = std::make_shared<Font>();
        // A negative height asks for the character height, without internal leading, rather than
        // the cell height.
        f->lf.lfHeight = -12;
        f->lf.lfWeight = FW_NORMAL;
        const char16_t face[] = u"Tahoma";
        // The size of the array includes the terminating zero, so the name is copied complete.
        std::memcpy(f->lf.lfFaceName, face, sizeof(face));
        o = f;
        break;
    }
    default: return nullptr;
    }
    // Set before the object gets a handle, so DeleteObject can't meet a stock object that lacks
    // the mark.
    o->stock = true;
    return InsertObject(o);
}

}  // namespace

// ---- Surfaces ------------------------------------------------------------------------------

namespace {
// Position of the lowest set bit, for example 10 for 0x7C00. The test of m ends the loop for a
// zero mask, which gives 0.
int MaskShift(uint32_t m)
{
    int s = 0;
    while (m && !(m & 1)) {
        m >>= 1;
        ++s;
    }
    return s;
}
// Counts the unbroken run of ones from the lowest set bit: 0x03E0 shifts down to 0x1F and gives 5.
// A gap in the mask would end the count.
int MaskBits(uint32_t m)
{
    m >>= MaskShift(m);
    int n = 0;
    while (m & 1) {
        m >>= 1;
        ++n;
    }
    return n;
}
// Widens a channel of n bits to 8 by repeating its top bits, so that the
// narrow value comes back exactly when narrowed again.
uint8_t Widen(uint32_t v, int n)
{
    // Channels wider than 8 bits keep only their top 8.
    if (n >= 8)
        return uint8_t(v >> (n - 8));
    // With 5 bits, 16 becomes 128, then 128 >> 5 adds 4 to make 132; narrowing 132 >> 3 gives 16
    // again. Full scale stays full: 31 becomes 248 | 7 = 255.
    uint32_t out = v << (8 - n);
    for (int have = n; have < 8; have += n)
        out |= v << (8 - n) >> have;
    return uint8_t(out);
}
// Drops low bits without rounding, so 200 in 5 bits is 25. This is the inverse that Widen's bit
// pattern relies on.
uint32_t Narrow(uint8_t v, int n)
{
    return n >= 8 ? uint32_t(v) << (n - 8) : uint32_t(v) >> (8 - n);
}

// Returns the entry with the smallest squared RGB distance. On a tie the lowest index wins,
// because only a strictly smaller distance replaces the best; an empty palette gives 0.
int NearestIndex(const std::vector<RGBQUAD>& pal, COLORREF c)
{
    // Text and fills set run after run of pixels to one colour: the last
    // exact match is tried before the palette is searched again.
    thread_local const RGBQUAD* lastPalette = nullptr;
    // Kept per thread, so drawing threads neither need a lock nor disturb each other's last match.
    thread_local COLORREF lastColour = 0;
    thread_local size_t lastIndex = 0;
    // The address alone doesn't prove the palette is unchanged, so the entry's colour is compared
    // again. The size test comes before the indexing, which also covers an empty palette or one
    // that has shrunk.
    if (lastPalette == pal.data() && lastColour == c && lastIndex < pal.size() &&
        RGB(pal[lastIndex].rgbRed, pal[lastIndex].rgbGreen, pal[lastIndex].rgbBlue) == c)
        return int(lastIndex);
    int best = 0;
    // Larger than any possible distance (3 * 255 * 255 = 195075), so the first entry is always
    // taken.
    int bestD = 1 << 30;
    for (size_t i = 0; i < pal.size(); ++i) {
        int dr = int(pal[i].rgbRed) - GetRValue(c);
        int dg = int(pal[i].rgbGreen) - GetGValue(c);
        int db = int(pal[i].rgbBlue) - GetBValue(c);
        int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = int(i);
            // Only exact matches are remembered: one can be checked again by looking at a single
            // entry, while a nearest match depends on the whole palette.
            if (d == 0) {
                lastPalette = pal.data();
                lastColour = c;
                lastIndex = i;
                break;
            }
        }
    }
    return best;
}
}  // namespace

// Reads one pixel in surface coordinates, ignoring any DC origin or clip. Outside the surface it
// gives CLR_INVALID.
COLORREF Surface::Get(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return CLR_INVALID;
    const uint8_t* row = Row(y);
    switch (bpp) {
    case 32: {
        // Pixels are stored blue, green, red, while a COLORREF has red in its low byte, so the
        // order is turned round here. The fourth byte is ignored.
        const uint8_t* p = row + size_t(x) * 4;
        return RGB(p[2], p[1], p[0]);
    }
    case 24: {
        const uint8_t* p = row + size_t(x) * 3;
        return RGB(p[2], p[1], p[0]);
    }
    case 16: {
        uint16_t v;
        // Copied rather than read through a uint16_t pointer, so the row needs no particular
        // alignment.
        std::memcpy(&v, row + size_t(x) * 2, 2);
        uint32_t m[3] = {masks[0], masks[1], masks[2]};
        // Without explicit masks a 16-bit pixel is 5-5-5, with the top bit unused. Encode must
        // make the same choice, or colours would change between writing and reading.
        if (!bitfields)
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        BYTE ch[3];
        for (int i = 0; i < 3; ++i)
            ch[i] = Widen((v & m[i]) >> MaskShift(m[i]), MaskBits(m[i]));
        return RGB(ch[0], ch[1], ch[2]);
    }
    case 8:
    case 4:
    case 1: {
        // The leftmost pixel sits in the highest bits of its byte. At 4 bits x = 3 is the low half
        // of row[1]; at 1 bit x = 10 is row[1] shifted down by 5.
        int index;
        if (bpp == 8)
            index = row[x];
        else if (bpp == 4)
            index = (row[x / 2] >> ((x & 1) ? 0 : 4)) & 15;
        else
            index = (row[x / 8] >> (7 - (x & 7))) & 1;
        // A stored index can exceed a short palette; such a pixel reads as black.
        if (size_t(index) >= palette.size())
            return 0;
        const RGBQUAD& q = palette[size_t(index)];
        return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
    }
    default: return 0;
    }
}

// Works out the stored form of a colour once, so a caller can write it many times. It returns
// false at 4 bits and 1 bit per pixel, where pixels share a byte and Set has to merge them in.
bool Surface::Encode(COLORREF c, uint32_t* value) const
{
    switch (bpp) {
    case 32:
    case 24:
        *value = uint32_t(GetBValue(c)) | uint32_t(GetGValue(c)) << 8 | uint32_t(GetRValue(c)) << 16;
        return true;
    case 16: {
        uint32_t m[3] = {masks[0], masks[1], masks[2]};
        if (!bitfields)
            m[0] = 0x7C00, m[1] = 0x03E0, m[2] = 0x001F;
        BYTE ch[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
        uint32_t v = 0;
        // In 5-5-5, RGB(255, 128, 0) gives 31 << 10 | 16 << 5 | 0 = 0x7E00.
        for (int i = 0; i < 3; ++i)
            v |= Narrow(ch[i], MaskBits(m[i])) << MaskShift(m[i]);
        *value = v & 0xFFFF;
        return true;
    }
    case 8: *value = uint32_t(NearestIndex(palette, c)) & 0xFF; return true;
    default: return false;
    }
}

// Writes a value from Encode with no bounds check, so the caller must have clipped x and y. The
// low bytes of the value are the ones copied, which relies on a little-endian machine. It suits
// only depths of whole bytes.
void Surface::Put(int x, int y, uint32_t value)
{
    std::memcpy(Row(y) + size_t(x) * size_t(bpp / 8), &value, size_t(bpp / 8));
}

// Bounds-checked write of one pixel; points outside the surface are ignored.
void Surface::Set(int x, int y, COLORREF c)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return;
    uint32_t value = 0;
    if (Encode(c, &value)) {
        Put(x, y, value);
        return;
    }
    uint8_t* row = Row(y);
    switch (bpp) {
    case 4: {
        int i = NearestIndex(palette, c) & 15;
        uint8_t& b = row[x / 2];
        // Replaces one half of the byte and keeps the other, which belongs to the neighbouring
        // pixel. An even x is the high half.
        b = (x & 1) ? uint8_t((b & 0xF0) | i) : uint8_t((b & 0x0F) | (i << 4));
        return;
    }
    case 1: {
        int i = NearestIndex(palette, c) & 1;
        uint8_t bit = uint8_t(0x80 >> (x & 7));
        row[x / 8] = i ? uint8_t(row[x / 8] | bit) : uint8_t(row[x / 8] & ~bit);
        return;
    }
    default: return;
    }
}

// ---- Handles -------------------------------------------------------------------------------

HGDIOBJ InsertObject(std::shared_ptr<GdiObject> object)
{
    return core::HandleOf<HGDIOBJ>(T().objects.Insert(std::move(object)));
}

// The returned pointer shares ownership, so the object remains usable after another thread removes
// the handle.
std::shared_ptr<GdiObject> LookupObject(HGDIOBJ h)
{
    return T().objects.Lookup(h);
}

std::shared_ptr<GdiObject> LookupObjectOfKind(HGDIOBJ h, GdiKind kind)
{
    return T().objects.LookupAs<GdiObject>(h, kind);
}

void RemoveObject(HGDIOBJ h)
{
    T().objects.Remove(h);  // let go outside the table's lock
}

// Sets the last error on failure, so callers that just return their failure value need not set it
// themselves.
std::shared_ptr<DC> LookupDC(HDC h)
{
    std::shared_ptr<DC> dc = LookupAs<DC>(h, GdiKind::DC);
    if (!dc)
        SetLastError(ERROR_INVALID_HANDLE);
    return dc;
}

// Moves a logical rectangle into surface coordinates and cuts it to the surface and the clip. With
// origin (10, 20) on a 40x100 surface, (0, 0, 50, 50) becomes (10, 20, 60, 70), then (10, 20, 40,
// 70). Returns false when nothing is left; without a surface, out isn't written.
bool ClipRect(const DC& dc, RECT logical, RECT* out)
{
    if (!dc.surface)
        return false;
    RECT r = logical;
    OffsetRect(&r, dc.origin.x, dc.origin.y);
    RECT bounds{0, 0, dc.surface->width, dc.surface->height};
    IntersectRect(&r, &r, &bounds);
    IntersectRect(&r, &r, &dc.clip);
    *out = r;
    return !IsRectEmpty(&r);
}

// Right and bottom are exclusive. Once ClipRect has succeeded the rows can be written without
// further bounds checks.
void FillSolid(DC& dc, RECT logical, COLORREF color)
{
    RECT r;
    if (!ClipRect(dc, logical, &r))
        return;
    Surface& surface = *dc.surface;
    uint32_t value = 0;
    // Packed depths go pixel by pixel through Set, which merges each one into its byte.
    if (!surface.Encode(color, &value)) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                surface.Set(x, y, color);
        return;
    }
    // The stored form is worked out once (a palette search for 8 bits per
    // pixel), then written along each row.
    const size_t bytes = size_t(surface.bpp / 8);
    const size_t count = size_t(r.right - r.left);
    for (int y = r.top; y < r.bottom; ++y) {
        uint8_t* row = surface.Row(y) + size_t(r.left) * bytes;
        if (bytes == 1) {
            std::memset(row, int(value), count);
            continue;
        }
        // Whole pixels where the row allows it (window stores and DIB rows
        // are aligned), so the compiler can write several at once.
        if (bytes == 4 && reinterpret_cast<uintptr_t>(row) % 4 == 0) {
            std::fill_n(reinterpret_cast<uint32_t*>(row), count, value);
            continue;
        }
        if (bytes == 2 && reinterpret_cast<uintptr_t>(row) % 2 == 0) {
            std::fill_n(reinterpret_cast<uint16_t*>(row), count, uint16_t(value));
            continue;
        }
        // Reached by 24-bit pixels and by rows that aren't aligned for whole-pixel writes; copying
        // bytes works at any address.
        for (size_t i = 0; i < count; ++i)
            std::memcpy(row + i * bytes, &value, bytes);
    }
}

}  // namespace platform::gdi

using namespace platform;
using namespace platform::gdi;

HGDIOBJ WINAPI GetStockObject(int i)
{
    // The limit is the size of the stock array, so the index can be used directly below.
    if (i < 0 || i >= 16)
        return nullptr;
    Table& t = T();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        if (t.stock[i])
            return t.stock[i];
    }
    // Created with the lock released, so two threads may both get here for the same index.
    HGDIOBJ h = MakeStock(i);
    if (!h) {
        core::TraceUnsupported("GetStockObject", std::to_string(i).c_str());
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(t.lock);
    // Checked again under the lock: the first handle stored wins, and both threads return that
    // one, keeping a stock handle the same for the life of the process.
    if (!t.stock[i])
        t.stock[i] = h;
    return t.stock[i];
}

HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color)
{
    if (iStyle != PS_SOLID && iStyle != PS_DASH && iStyle != PS_NULL) {
        core::TraceUnsupported("CreatePen", "pen style");
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto p = std::make_shared<Pen>();
    p->style = iStyle;
    // A width of zero or less becomes one pixel.
    p->width = std::max(1, cWidth);
    p->color = color;
    return HPEN(InsertObject(p));
}

HBRUSH WINAPI CreateSolidBrush(COLORREF color)
{
    auto b = std::make_shared<Brush>();
    b->color = color;
    return HBRUSH(InsertObject(b));
}

// Drops the table's reference; the memory goes once no running call holds the object. DCs are
// turned away because DeleteDC must undo their bitmap selection first.
BOOL WINAPI DeleteObject(HGDIOBJ ho)
{
    std::shared_ptr<GdiObject> o = LookupObject(ho);
    if (!o || o->Kind() == GdiKind::DC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Reports success but keeps the object, since the cached stock handle and new DCs go on using
    // it.
    if (o->stock)
        return TRUE;
    if (o->Kind() == GdiKind::Bitmap && std::static_pointer_cast<Bitmap>(o)->selectedIn > 0) {
        // Windows refuses to delete a bitmap still selected into a DC.
        SetLastError(ERROR_BUSY);
        return FALSE;
    }
    RemoveObject(ho);
    return TRUE;
}

// With a null buffer it returns the size needed; otherwise it copies at most c bytes and returns
// how many. The size may thus be asked for first.
int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
{
    std::shared_ptr<GdiObject> o = LookupObject(h);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    switch (o->Kind()) {
    case GdiKind::Font: {
        auto f = std::static_pointer_cast<Font>(o);
        if (!pv)
            return sizeof(LOGFONTW);
        int n = std::min<int>(c, sizeof(LOGFONTW));
        std::memcpy(pv, &f->lf, size_t(n));
        return n;
    }
    case GdiKind::Bitmap: {
        auto b = std::static_pointer_cast<Bitmap>(o);
        // The pixel address is given only for DIB sections; for other bitmaps it is null.
        BITMAP bm{0,
                  b->surface->width,
                  b->surface->height,
                  b->surface->stride,
                  1,
                  WORD(b->surface->bpp),
                  b->dib ? b->surface->bits : nullptr};
        if (!pv)
            return sizeof(BITMAP);
        // A DIB section fills the larger structure only if the buffer holds all of it. With a
        // smaller buffer the caller gets the plain BITMAP part.
        if (c >= int(sizeof(DIBSECTION)) && b->dib) {
            DIBSECTION ds{};
            ds.dsBm = bm;
            ds.dsBmih = b->header;
            std::memcpy(ds.dsBitfields, b->surface->masks, sizeof(ds.dsBitfields));
            std::memcpy(pv, &ds, sizeof(ds));
            return sizeof(DIBSECTION);
        }
        int n = std::min<int>(c, sizeof(BITMAP));
        std::memcpy(pv, &bm, size_t(n));
        return n;
    }
    case GdiKind::Brush: {
        if (!pv)
            return 12;
        auto b = std::static_pointer_cast<Brush>(o);
        // Laid out like LOGBRUSH, where style 0 is solid and 1 is null.
        struct {
            UINT style;
            COLORREF color;
            ULONG_PTR hatch;
        } lb{b->null ? 1u : 0u, b->color, 0};
        int n = std::min<int>(c, sizeof(lb));
        std::memcpy(pv, &lb, size_t(n));
        return n;
    }
    case GdiKind::Pen: {
        if (!pv)
            return 16;
        auto p = std::static_pointer_cast<Pen>(o);
        // Laid out like LOGPEN, which keeps the width in the x of a POINT and leaves y unused.
        struct {
            UINT style;
            POINT width;
            COLORREF color;
        } lp{UINT(p->style), {p->width, 0}, p->color};
        int n = std::min<int>(c, sizeof(lp));
        std::memcpy(pv, &lp, size_t(n));
        return n;
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return 0;
    }
}

// The defaults are stock objects, which DeleteObject never removes, so these handles stay valid as
// long as the DC. The caller supplies surface and clip.
static std::shared_ptr<DC> NewDC()
{
    auto dc = std::make_shared<DC>();
    dc->pen = GetStockObject(BLACK_PEN);
    dc->brush = GetStockObject(WHITE_BRUSH);
    dc->font = GetStockObject(SYSTEM_FONT);
    return dc;
}

namespace platform::gdi {
std::shared_ptr<DC> MakeDC()
{
    return NewDC();
}
}  // namespace platform::gdi

HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    // The given DC is only checked for validity; none of its state is carried over. Null is
    // accepted.
    if (hdc && !LookupDC(hdc))
        return nullptr;
    auto dc = NewDC();
    // A memory DC starts with a 1x1 monochrome bitmap selected.
    HBITMAP mono = CreateBitmap(1, 1, 1, 1, nullptr);
    dc->defaultBitmap = mono;
    dc->bitmap = mono;
    auto bm = LookupAs<Bitmap>(mono, GdiKind::Bitmap);
    // Counted like an ordinary selection, so DeleteObject refuses the default bitmap while it is
    // in use and SelectObject can later count it out.
    bm->selectedIn++;
    dc->surface = bm->surface;
    dc->clip = RECT{0, 0, 1, 1};
    return HDC(InsertObject(dc));
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    if (dc->windowDC) {
        // Window DCs are given back with ReleaseDC; DeleteDC on one is a
        // caller mistake that Windows tolerates.
        return dc->release && dc->release(hdc) ? TRUE : FALSE;
    }
    // Must come before the default bitmap is deleted below: while its count is above zero,
    // DeleteObject would refuse it. A bitmap the caller selected is only released, not deleted.
    if (auto bm = LookupAs<Bitmap>(dc->bitmap, GdiKind::Bitmap))
        bm->selectedIn--;
    RemoveObject(hdc);
    if (dc->defaultBitmap)
        DeleteObject(dc->defaultBitmap);
    return TRUE;
}

// Returns the handle that was selected before, so the caller can put it back. The DC stores
// handles, except that a bitmap also brings its surface and resets the clip.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    std::shared_ptr<GdiObject> o = LookupObject(h);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ old = nullptr;
    switch (o->Kind()) {
    case GdiKind::Pen:
        old = dc->pen;
        dc->pen = h;
        break;
    case GdiKind::Brush:
        old = dc->brush;
        dc->brush = h;
        break;
    case GdiKind::Font:
        old = dc->font;
        dc->font = h;
        break;
    case GdiKind::Bitmap: {
        // A window DC can't have its surface swapped for a bitmap's.
        if (dc->windowDC) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        auto bm = std::static_pointer_cast<Bitmap>(o);
        // Selecting the bitmap this DC already holds is allowed; the count then goes down and up
        // again and ends unchanged.
        if (bm->selectedIn > 0 && dc->bitmap != h) {
            // One bitmap can be selected into one DC at a time.
            SetLastError(ERROR_BUSY);
            return nullptr;
        }
        old = dc->bitmap;
        if (auto prev = LookupAs<Bitmap>(old, GdiKind::Bitmap))
            prev->selectedIn--;
        bm->selectedIn++;
        dc->bitmap = HBITMAP(h);
        dc->surface = bm->surface;
        // The old clip belonged to the old surface, so it is replaced by the whole new bitmap. The
        // origin stays.
        dc->clip = RECT{0, 0, bm->surface->width, bm->surface->height};
        break;
    }
    default: SetLastError(ERROR_INVALID_HANDLE); return nullptr;
    }
    return old;
}

HGDIOBJ WINAPI GetCurrentObject(HDC hdc, UINT type)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    case OBJ_BITMAP: return dc->bitmap;
    default: return nullptr;
    }
}

// The DC isn't looked at: the answers describe the screen and are the same for any handle, even an
// invalid one.
int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: return int(device::ProfileInt("screen.dpi", 96));
    case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
    case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
    case BITSPIXEL: return 16;
    case PLANES: return 1;
    // GDI reports -1 for devices with more than 8 bits per pixel.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;  // bitblt, bitmap64, stretchblt
    default: core::TraceUnsupported("GetDeviceCaps", std::to_string(index).c_str()); return 0;
    }
}

// Generates a setter that returns the previous value and a matching getter. Both return the given
// invalid value for a bad handle, with the error already set by LookupDC.
#define DC_FIELD_SETTER(Name, Type, field, invalid) \
    Type WINAPI Set##Name(HDC hdc, Type v)          \
    {                                               \
        std::shared_ptr<DC> dc = LookupDC(hdc);     \
        if (!dc)                                    \
            return invalid;                         \
        Type old = dc->field;                       \
        dc->field = v;                              \
        return old;                                 \
    }                                               \
    Type WINAPI Get##Name(HDC hdc)                  \
    {                                               \
        std::shared_ptr<DC> dc = LookupDC(hdc);     \
        return dc ? dc->field : invalid;            \
    }

DC_FIELD_SETTER(TextColor, COLORREF, text, CLR_INVALID)
DC_FIELD_SETTER(BkColor, COLORREF, bk, CLR_INVALID)
DC_FIELD_SETTER(TextAlign, UINT, align, 0xFFFFFFFF)

int WINAPI SetBkMode(HDC hdc, int mode)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    // Both accepted modes are nonzero, so a return of 0 can only mean failure. The mode is checked
    // before anything is stored.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

int WINAPI GetBkMode(HDC hdc)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    return dc ? dc->bkMode : 0;
}

// The mode isn't stored; any valid DC reports COLORONCOLOR as its previous mode.
int WINAPI SetStretchBltMode(HDC hdc, int mode)
{
    return LookupDC(hdc) ? COLORONCOLOR : 0;
}

BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return FALSE;
    // The window part of the origin stays; the viewport moves relative to it.
    if (lppt)
        *lppt = POINT{0, 0};
    dc->origin.x += x;
    dc->origin.y += y;
    return TRUE;
}

// Can only shrink the clip. The rectangle is converted with the origin of the moment and stored in
// surface coordinates, so moving the origin later doesn't move the clip.
int WINAPI IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc)
        return 0;
    RECT r{left, top, right, bottom};
    OffsetRect(&r, dc->origin.x, dc->origin.y);
    IntersectRect(&dc->clip, &dc->clip, &r);
    return IsRectEmpty(&dc->clip) ? 1 /* NULLREGION */ : 2 /* SIMPLEREGION */;
}

// A null region lifts the limits set by IntersectClipRect on a memory DC, giving back the whole
// surface. The clip of a window DC is left alone.
int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn)
{
    if (hrgn) {
        core::TraceUnsupported("SelectClipRgn", "regions");
        return 0;
    }
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !dc->surface)
        return 0;
    if (!dc->windowDC)
        dc->clip = RECT{0, 0, dc->surface->width, dc->surface->height};
    return 2;
}

int WINAPI GetClipBox(HDC hdc, LPRECT lprect)
{
    std::shared_ptr<DC> dc = LookupDC(hdc);
    if (!dc || !lprect)
        return 0;
    *lprect = dc->clip;
    // The clip is stored in surface coordinates, so the origin is taken off again: with origin x =
    // 10, a clip from 10 to 60 is reported as 0 to 50.
    OffsetRect(lprect, -dc->origin.x, -dc->origin.y);
    return IsRectEmpty(lprect) ? 1 : 2;
}
