// Sprites and tiled layers: records, commands, painting and collisions.
#include "zv_game.h"

#include "km_service.h"
#include "zv_graphics.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// The MIDP Sprite constant of each internal transform code, as the blits
// take it.
constexpr int32_t kMidpTransform[8] = {
    RASTER_TRANS_NONE,   RASTER_TRANS_ROT90,        RASTER_TRANS_ROT180,        RASTER_TRANS_ROT270,
    RASTER_TRANS_MIRROR, RASTER_TRANS_MIRROR_ROT90, RASTER_TRANS_MIRROR_ROT180, RASTER_TRANS_MIRROR_ROT270,
};

// Image steps per screen column (a, b) and per screen row (c, d).
constexpr int kStep[8][4] = {
    {1, 0, 0, 1},  {0, -1, 1, 0},  {-1, 0, 0, -1}, {0, 1, -1, 0},
    {-1, 0, 0, 1}, {0, -1, -1, 0}, {1, 0, 0, -1},  {0, 1, 1, 0},
};

ZvGameSprite* Sprite(int layer)
{
    // Layer handles are the record's address held in an int, as ZvGameLayerCreate returns it. The
    // caller must already know that the handle is valid and of this kind.
    return reinterpret_cast<ZvGameSprite*>(static_cast<intptr_t>(layer));
}

ZvGameTiledLayer* Tiled(int layer)
{
    return reinterpret_cast<ZvGameTiledLayer*>(static_cast<intptr_t>(layer));
}

const RasterSurface* Image(int handle)
{
    // Handle -1 means no image, and handle 0 also comes out as a null pointer, so callers need one
    // null test for both.
    return handle == -1 ? nullptr : reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(handle));
}

bool Valid(int layer)
{
    // ZvGameLayerCreate reports failure as -1, so commands on a layer that could not be created
    // end here and do nothing.
    return layer != -1 && layer != 0;
}

int TransformCode(int32_t code)
{
    // Keeps the code within 0 to 7, so it can index kMidpTransform and kStep whatever value was
    // stored in the sprite.
    return code & 7;
}

// The value of animated tile -k (k >= 1), 0 when never stored.
int AnimatedValue(const ZvGameTiledLayer* t, int k)
{
    // Each block holds two values. Tile -5 gives k = 5, so two links are followed to the third
    // block and slot 0 is read; tile -6 reads slot 1 of the same block. A list that ends early
    // yields 0.
    const ZvGameAnimatedBlock* block = t->animated;
    for (int i = (k - 1) / 2; block && i > 0; --i)
        block = block->next;
    return block ? block->values[(k - 1) % 2] : 0;
}

// A cell's value with an animated tile replaced by its current value.
int CellValue(const ZvGameTiledLayer* t, int column, int row)
{
    // Cells are stored row by row. A negative value names an animated tile, so -3 looks up k = 3;
    // 0 is an empty cell, which the painter and the collision test skip.
    int value = t->cells[static_cast<size_t>(row) * t->columns + column];
    return value < 0 ? AnimatedValue(t, -value) : value;
}

// Where static tile n lies in the image; false when the image holds no
// whole tile in a row (no tile can be found in it then).
bool TilePosition(const ZvGameTiledLayer* t, const RasterSurface* image, int n, int* sx, int* sy)
{
    // Tiles are numbered from 1, left to right and then down. With an image 50 wide and 16 x 16
    // cells, perRow is 3 and the 2 spare pixels are ignored; tile 5 then lies at (16, 16).
    const int perRow = t->cellWidth ? image->width / t->cellWidth : 0;
    if (perRow < 1 || n < 1)
        return false;
    *sx = (n - 1) % perRow * t->cellWidth;
    *sy = (n - 1) / perRow * t->cellHeight;
    // Only the row width is checked, so a high tile number can give a position below the image's
    // last row. Painting tests the height before its direct copy, and Opaque treats such pixels as
    // clear.
    return true;
}

void DrawRegion(RasterSurface* target, const RasterClip* clip, int opaque, const RasterSurface* image, int x, int y,
                int sx, int sy, int w, int h, int32_t transform)
{
    // The opaque flag selects the plain region copy; otherwise the image goes through the drawing
    // call.
    if (opaque)
        RasterCopyRegion(target, clip, x, y, image, sx, sy, w, h, transform);
    else
        RasterDrawImageRegion(target, clip, x, y, image, sx, sy, w, h, transform);
}

void PaintSprite(RasterSurface* target, const RasterClip* clip, const ZvGameSprite* s, int x, int y)
{
    const RasterSurface* image = Image(s->image);
    if (!image)
        return;
    // x and y are the top-left of the frame after the transform, the same meaning they have in
    // Party, so painting and collision agree on where the sprite is.
    DrawRegion(target, clip, s->opaqueImage, image, x, y, s->frameX, s->frameY, s->frameWidth, s->frameHeight,
               kMidpTransform[TransformCode(s->transform)]);
}

// Copies an N x N cell of the tile image with rows of a length known at
// compile time: a few inline moves per row instead of a general region copy
// per cell.
template <int N>
void CopyCell(uint16_t* dst, int32_t dstStride, const uint16_t* src, int32_t srcStride)
{
    // Strides count pixels, not bytes, because both pointers are to 16-bit pixels.
    for (int r = 0; r < N; ++r, dst += dstStride, src += srcStride)
        std::memcpy(dst, src, N * sizeof(uint16_t));
}

using CellCopier = void (*)(uint16_t*, int32_t, const uint16_t*, int32_t);

// The copier of an opaque layer's square cells of a common size; null when
// its cells go through the general region copy.
CellCopier CellCopierFor(const ZvGameTiledLayer* t, const RasterSurface* image, const RasterSurface* target)
{
    // The raw copy carries no alpha and cannot handle overlapping memory, so the image must be
    // fully opaque and differ from the target. A surface without pixels or one not marked mutable
    // is left to the general call.
    if (!t->opaqueImage || image->alphaKind != RASTER_ALPHA_OPAQUE || t->cellWidth != t->cellHeight ||
        image == target || !image->pixels || !target->pixels || target->mutableFlag == 0)
        return nullptr;
    switch (t->cellWidth) {
    case 8: return CopyCell<8>;
    case 16: return CopyCell<16>;
    case 32: return CopyCell<32>;
    default: return nullptr;
    }
}

void PaintTiledLayer(RasterSurface* target, const RasterClip* clip, const ZvGameTiledLayer* t, int x, int y)
{
    const RasterSurface* image = Image(t->image);
    // The cell size is a divisor below, so a zero width or height has to leave here.
    if (!image || t->cellWidth == 0 || t->cellHeight == 0)
        return;
    // A null target means the screen. The general drawing call still receives the original null,
    // while the direct copy needs the real surface.
    const RasterSurface* bounds = target ? target : kjava_gfx_getScreenSurface();
    const RasterClip whole = {0, 0, bounds->width, bounds->height};
    const RasterClip& c = clip ? *clip : whole;
    // Widened to 64 bits so that a clip near the int limit cannot overflow when its size is added.
    const int64_t right = int64_t(c.x) + c.width, bottom = int64_t(c.y) + c.height;
    if (right < x || bottom < y)
        return;
    // Skips columns wholly left of the clip. With the layer at x = -20, 16-pixel cells and a clip
    // from 0 to 176, the first column is 20 / 16 = 1 and the last is 196 / 16 = 12.
    const int64_t firstColumn = x < c.x ? (int64_t(c.x) - x) / t->cellWidth : 0;
    const int64_t firstRow = y < c.y ? (int64_t(c.y) - y) / t->cellHeight : 0;
    // The edge column may only touch or partly cross the clip, which is harmless because the
    // drawing call gets the clip. The minimum keeps the index inside the grid, and a layer with no
    // columns gives -1, so the loop does not run.
    const int64_t lastColumn = std::min<int64_t>((right - x) / t->cellWidth, int64_t(t->columns) - 1);
    const int64_t lastRow = std::min<int64_t>((bottom - y) / t->cellHeight, int64_t(t->rows) - 1);
    // Cells wholly inside the clip and the target are copied straight in.
    RasterSurface* to = target ? target : kjava_gfx_getScreenSurface();
    const CellCopier copy = CellCopierFor(t, image, to);
    // The direct copy does no clipping, so its bounds are the clip cut down to the surface. In the
    // example above, columns 1 and 12 cross the edges and take the general path, while 2 to 11 can
    // be copied.
    const int64_t insideLeft = std::max<int64_t>(c.x, 0), insideTop = std::max<int64_t>(c.y, 0);
    const int64_t insideRight = std::min<int64_t>(right, to->width);
    const int64_t insideBottom = std::min<int64_t>(bottom, to->height);
    // Runs of the same tile reuse the last position. Starting at 0 is enough to force the first
    // lookup, since only tiles above 0 get this far.
    int lastTile = 0, sx = 0, sy = 0;
    bool found = false;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            const int tile = CellValue(t, int(column), int(row));
            if (tile <= 0)
                continue;
            if (tile != lastTile) {
                // The result is kept along with the number, so a repeated tile without a position
                // is also skipped without a new lookup.
                found = TilePosition(t, image, tile, &sx, &sy);
                lastTile = tile;
            }
            if (!found)
                continue;
            const int64_t cellX = x + column * t->cellWidth, cellY = y + row * t->cellHeight;
            // Besides the screen bounds, the source rows must exist in the image, since
            // TilePosition does not check the height. A cell failing either test still goes to
            // DrawRegion.
            if (copy && cellX >= insideLeft && cellY >= insideTop && cellX + t->cellWidth <= insideRight &&
                cellY + t->cellHeight <= insideBottom && sy + t->cellHeight <= image->height) {
                // Rows follow each other without padding, so the surface width serves as the
                // stride. The 64-bit cell position keeps the offset from being computed in int.
                copy(to->pixels + cellY * to->width + cellX, to->width,
                     image->pixels + int64_t(sy) * image->width + sx, image->width);
                continue;
            }
            DrawRegion(target, clip, t->opaqueImage, image, int(x + column * t->cellWidth),
                       int(y + row * t->cellHeight), sx, sy, t->cellWidth, t->cellHeight, RASTER_TRANS_NONE);
        }
    }
}

// ---------------------------------------------------------------------------
// Collisions.

struct Rect {
    int64_t x, y, w, h;
    // Intersect leaves a negative size for rectangles that are apart, so zero and below both count
    // as empty.
    bool Empty() const { return w <= 0 || h <= 0; }
};

Rect Intersect(const Rect& a, const Rect& b)
{
    // For spans 0 to 10 and 20 to 30 this gives x = 20 and width 10 - 20 = -10. Spans that only
    // touch give width 0, so adjacent rectangles do not collide.
    const int64_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
    return {x, y, std::min(a.x + a.w, b.x + b.w) - x, std::min(a.y + a.h, b.y + b.h) - y};
}

// One party of a collision as the test sees it.
struct Party {
    // A sprite, a layer cell or a whole image is brought into this one form, so Collide needs no
    // knowledge of the kinds. 64-bit positions leave room for cell offsets added to the layer's
    // position.
    int64_t x, y;  // top-left of the transformed frame on the screen
    const RasterSurface* image;
    int fx, fy, fw, fh;  // the frame in the image
    int cx, cy, cw, ch;  // collision rectangle in the untransformed frame
    // Must be 0 to 7, as it indexes kStep directly.
    int code;

    // (x', y') of frame pixel (px, py) under the transform.
    void Map(int px, int py, int* tx, int* ty) const
    {
        // Must stay in step with kStep and Origin, which describe the reverse way from screen to
        // image. For a 16 x 24 frame under code 1, pixel (0, 0) lands at (23, 0), the top right of
        // the turned frame.
        const int W = fw, H = fh;
        switch (code) {
        case 0: *tx = px, *ty = py; break;
        case 1: *tx = H - 1 - py, *ty = px; break;
        case 2: *tx = W - 1 - px, *ty = H - 1 - py; break;
        case 3: *tx = py, *ty = W - 1 - px; break;
        case 4: *tx = W - 1 - px, *ty = py; break;
        case 5: *tx = H - 1 - py, *ty = W - 1 - px; break;
        case 6: *tx = px, *ty = H - 1 - py; break;
        default: *tx = py, *ty = px; break;
        }
    }
    Rect ScreenFrame() const
    {
        // Odd codes swap the axes, so a 16 x 24 frame covers 24 x 16 on the screen.
        const bool odd = code & 1;
        return {x, y, odd ? fh : fw, odd ? fw : fh};
    }
    Rect ScreenCollision() const
    {
        // An empty rectangle has no last pixel to map, and the corner arithmetic below would turn
        // it into a non-empty one.
        if (cw <= 0 || ch <= 0)
            return {x, y, 0, 0};
        int ax, ay, bx, by;
        // Two opposite corner pixels are enough, but a transform may swap their order, hence the
        // minimum and the absolute difference. In a 16 x 24 frame under code 1, a 5 x 6 rectangle
        // at (2, 4) has corners mapped to (19, 2) and (14, 6), giving 6 x 5 at (14, 2). The added
        // 1 is there because both corners are inside.
        Map(cx, cy, &ax, &ay);
        Map(cx + cw - 1, cy + ch - 1, &bx, &by);
        return {x + std::min(ax, bx), y + std::min(ay, by), int64_t(std::abs(bx - ax)) + 1,
                int64_t(std::abs(by - ay)) + 1};
    }
    // The image position of the frame pixel at the transformed frame's
    // top-left.
    void Origin(int64_t* ix, int64_t* iy) const
    {
        // This inverts Map at (0, 0). Under code 1 that screen pixel comes from px = 0 and py = H
        // - 1, so only the bottom flag is set.
        const bool right = code == 2 || code == 3 || code == 4 || code == 5;
        const bool bottom = code == 1 || code == 2 || code == 5 || code == 6;
        *ix = right ? fx + fw - 1 : fx;
        *iy = bottom ? fy + fh - 1 : fy;
    }
};

bool Opaque(const RasterSurface* image, int64_t ix, int64_t iy)
{
    // Pixels outside the image count as clear, which also protects the alpha index when a frame
    // reaches past the image's edge.
    if (ix < 0 || iy < 0 || ix >= image->width || iy >= image->height)
        return false;
    // An image without an alpha plane has no clear pixels, so its whole area can collide.
    if (image->alphaKind == RASTER_ALPHA_OPAQUE || !image->alpha)
        return true;
    // Any alpha other than 0 counts as solid, so a nearly clear pixel can still collide.
    return image->alpha[iy * image->width + ix] != 0;
}

bool Collide(const Party& a, const Party& b, bool pixelLevel)
{
    // Without pixelLevel only these rectangles matter; neither the images nor the frame bounds are
    // consulted, so even a missing image can collide.
    const Rect ca = a.ScreenCollision(), cb = b.ScreenCollision();
    if (!pixelLevel)
        return !Intersect(ca, cb).Empty();
    // A collision rectangle may reach outside its frame, where there are no pixels to compare, so
    // each is first cut to its own frame.
    const Rect area = Intersect(Intersect(a.ScreenFrame(), ca), Intersect(b.ScreenFrame(), cb));
    if (area.Empty() || !a.image || !b.image)
        return false;
    // Both images are walked together over the shared screen area. Each keeps its own image
    // position, which moves by its own kStep entry, so the two transforms may differ.
    int64_t ax, ay, bx, by;
    a.Origin(&ax, &ay);
    b.Origin(&bx, &by);
    const int* sa = kStep[a.code];
    const int* sb = kStep[b.code];
    // Move each origin to the area's top-left.
    ax += (area.x - a.x) * sa[0] + (area.y - a.y) * sa[2];
    // Moving right adds the column step and moving down adds the row step. Under code 1, going 3
    // right and 2 down changes the image position by (2, -3).
    ay += (area.x - a.x) * sa[1] + (area.y - a.y) * sa[3];
    bx += (area.x - b.x) * sb[0] + (area.y - b.y) * sb[2];
    by += (area.x - b.x) * sb[1] + (area.y - b.y) * sb[3];
    // Each row starts again from the row step rather than from where the previous row ended, so
    // the column steps need not be undone.
    for (int64_t r = 0; r < area.h; ++r) {
        int64_t pax = ax + r * sa[2], pay = ay + r * sa[3];
        int64_t pbx = bx + r * sb[2], pby = by + r * sb[3];
        for (int64_t c = 0; c < area.w; ++c) {
            // One screen pixel solid in both images settles the answer, so the walk stops there.
            if (Opaque(a.image, pax, pay) && Opaque(b.image, pbx, pby))
                return true;
            pax += sa[0];
            pay += sa[1];
            pbx += sb[0];
            pby += sb[1];
        }
    }
    return false;
}

Party SpriteParty(const ZvGameSprite* s, int x, int y)
{
    // The reference point is not used: x and y must already be the top-left of the transformed
    // frame. The collision rectangle is passed untransformed, and Party maps it.
    return {x,
            y,
            Image(s->image),
            s->frameX,
            s->frameY,
            s->frameWidth,
            s->frameHeight,
            s->collisionX,
            s->collisionY,
            s->collisionWidth,
            s->collisionHeight,
            TransformCode(s->transform)};
}

bool CollidesWithTiledLayer(const Party& sprite, const ZvGameTiledLayer* t, int lx, int ly, bool pixelLevel)
{
    const RasterSurface* image = Image(t->image);
    if (!image || t->cellWidth == 0 || t->cellHeight == 0)
        return false;
    // Only cells under the sprite's collision rectangle can collide.
    const Rect reach = sprite.ScreenCollision();
    // An empty collision rectangle can hit nothing, so no cell needs visiting.
    if (reach.Empty())
        return false;
    // Division rounds toward zero, so the range is widened by one cell on each side and then
    // limited to the grid. With 16-pixel cells and a sprite 40 pixels into the layer, the start is
    // 40 / 16 - 1 = 1. Extra cells cost a test but cannot give a false hit, as Collide checks the
    // real rectangles.
    const int64_t firstColumn = std::max<int64_t>(0, (reach.x - lx) / t->cellWidth - 1);
    const int64_t firstRow = std::max<int64_t>(0, (reach.y - ly) / t->cellHeight - 1);
    const int64_t lastColumn = std::min<int64_t>(t->columns - 1, (reach.x + reach.w - lx) / t->cellWidth + 1);
    const int64_t lastRow = std::min<int64_t>(t->rows - 1, (reach.y + reach.h - ly) / t->cellHeight + 1);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        for (int64_t column = firstColumn; column <= lastColumn; ++column) {
            const int tile = CellValue(t, int(column), int(row));
            int sx, sy;
            // Empty cells and tiles without a place in the image cannot collide; sx and sy are set
            // only when the lookup succeeds.
            if (tile <= 0 || !TilePosition(t, image, tile, &sx, &sy))
                continue;
            // A cell is an untransformed party whose collision rectangle covers it completely, so
            // without pixelLevel any filled cell counts as solid.
            const Party cell = {lx + column * t->cellWidth,
                                ly + row * t->cellHeight,
                                image,
                                sx,
                                sy,
                                t->cellWidth,
                                t->cellHeight,
                                0,
                                0,
                                t->cellWidth,
                                t->cellHeight,
                                0};
            if (Collide(sprite, cell, pixelLevel))
                return true;
        }
    }
    return false;
}

}  // namespace

int ZvGameLayerCreate(int kind, const int* params)
{
    // Both kinds read the image handle, the opaque flag and the frame or cell size from the first
    // four entries. Only a tiled layer reads entries 4 and 5, the columns and rows. Every failure
    // returns -1.
    if (!params)
        return -1;
    if (kind == ZV_GAME_SPRITE) {
        auto* s = static_cast<ZvGameSprite*>(KmMemAllocPointer(static_cast<int>(sizeof(ZvGameSprite))));
        if (!s)
            return -1;
        s->kind = ZV_GAME_SPRITE;
        s->opaqueImage = params[1];
        s->image = params[0];
        s->frameWidth = static_cast<uint16_t>(params[2]);
        s->frameHeight = static_cast<uint16_t>(params[3]);
        // The collision rectangle starts at the full frame size and changes only through command
        // 3.
        s->collisionWidth = static_cast<int16_t>(params[2]);
        s->collisionHeight = static_cast<int16_t>(params[3]);
        return static_cast<int>(reinterpret_cast<intptr_t>(s));
    }
    if (kind == ZV_GAME_TILED_LAYER) {
        // Multiplied in 64 bits, so even out-of-range counts cannot overflow before the check
        // below rejects them.
        const int64_t cells = int64_t(params[4]) * params[5];
        if (params[4] < 0 || params[5] < 0 || params[4] > 0xFFFF || params[5] > 0xFFFF)
            return -1;
        // The cells follow the header in the same allocation at 2 bytes each: a 20 x 15 layer
        // needs 600 bytes after the header. An empty grid still gets room for one cell.
        const int64_t bytes = int64_t(offsetof(ZvGameTiledLayer, cells)) + std::max<int64_t>(cells, 1) * 2;
        // Counts that each fit 16 bits can still be too large together: 65535 x 65535 cells need
        // over 8 billion bytes, while the allocator takes an int.
        if (bytes > INT32_MAX)
            return -1;
        auto* t = static_cast<ZvGameTiledLayer*>(KmMemAllocPointer(static_cast<int>(bytes)));
        if (!t)
            return -1;
        t->kind = ZV_GAME_TILED_LAYER;
        t->opaqueImage = params[1];
        t->image = params[0];
        t->cellWidth = static_cast<uint16_t>(params[2]);
        t->cellHeight = static_cast<uint16_t>(params[3]);
        t->columns = static_cast<uint16_t>(params[4]);
        t->rows = static_cast<uint16_t>(params[5]);
        return static_cast<int>(reinterpret_cast<intptr_t>(t));
    }
    return -1;
}

void ZvGameLayerDestroy(int kind, int layer)
{
    if (!Valid(layer))
        return;
    // The kind must be the one given at creation, because only tiled layers own a list of animated
    // blocks. The image belongs to neither kind and is not freed here.
    if (kind == ZV_GAME_TILED_LAYER) {
        ZvGameAnimatedBlock* block = Tiled(layer)->animated;
        while (block) {
            // The link is read before the block that holds it is freed.
            ZvGameAnimatedBlock* next = block->next;
            KmMemFreePointer(block);
            block = next;
        }
    }
    KmMemFreePointer(reinterpret_cast<void*>(static_cast<intptr_t>(layer)));
}

void ZvGameLayerSet(int kind, int layer, int command, const int* args)
{
    if (!Valid(layer) || !args)
        return;
    if (kind == ZV_GAME_SPRITE) {
        ZvGameSprite* s = Sprite(layer);
        switch (command) {
        case 1:
            // The frame position and collision rectangle stay as they were; commands 2 and 3 set
            // those.
            s->image = args[0];
            s->frameWidth = static_cast<uint16_t>(args[2]);
            s->frameHeight = static_cast<uint16_t>(args[3]);
            break;
        case 2:
            s->frameX = static_cast<uint16_t>(args[0]);
            s->frameY = static_cast<uint16_t>(args[1]);
            break;
        case 3:
            s->collisionX = static_cast<int16_t>(args[0]);
            s->collisionY = static_cast<int16_t>(args[1]);
            s->collisionWidth = static_cast<int16_t>(args[2]);
            s->collisionHeight = static_cast<int16_t>(args[3]);
            break;
        case 4:
            s->referenceX = static_cast<int16_t>(args[0]);
            s->referenceY = static_cast<int16_t>(args[1]);
            break;
        // Stored as given; TransformCode reduces it at each use.
        case 5: s->transform = args[0]; break;
        default: break;
        }
        return;
    }
    if (kind != ZV_GAME_TILED_LAYER)
        return;
    ZvGameTiledLayer* t = Tiled(layer);
    switch (command) {
    case 0:
        // The arguments are column, row, width, height and value. A negative value places an
        // animated tile, and a width or height of 0 writes nothing.
        for (int row = args[1]; row < args[1] + args[3]; ++row)
            for (int column = args[0]; column < args[0] + args[2]; ++column)
                t->cells[static_cast<size_t>(row) * t->columns + column] = static_cast<int16_t>(args[4]);
        break;
    case 1:
        t->image = args[0];
        t->cellWidth = static_cast<uint16_t>(args[2]);
        t->cellHeight = static_cast<uint16_t>(args[3]);
        break;
    case 6: {
        // Animated tiles are named by negative numbers, so -3 becomes k = 3; zero and positive
        // numbers are ignored.
        const int k = -args[0];
        if (k < 1)
            return;
        ZvGameAnimatedBlock** link = &t->animated;
        // Walks to the block holding tile k and adds missing ones on the way. For k = 3 the first
        // block is passed and the second receives the value in slot 0. If an allocation fails,
        // blocks added earlier stay linked and are freed with the layer.
        for (int i = (k - 1) / 2;; --i) {
            if (!*link) {
                *link = static_cast<ZvGameAnimatedBlock*>(
                    KmMemAllocPointer(static_cast<int>(sizeof(ZvGameAnimatedBlock))));
                if (!*link)
                    return;  // the value stays unstored
            }
            if (i == 0)
                break;
            link = &(*link)->next;
        }
        (*link)->values[(k - 1) % 2] = static_cast<uint16_t>(args[1]);
        break;
    }
    default: break;
    }
}

int ZvGameLayerGet(int kind, int layer, int command, const int* args, int* out)
{
    // The result tells whether out was written: 1 for yes, 0 for a sprite, a bad handle, a null
    // pointer or an unknown command.
    if (kind != ZV_GAME_TILED_LAYER || !Valid(layer) || !args || !out)
        return 0;
    const ZvGameTiledLayer* t = Tiled(layer);
    switch (command) {
    // The arguments are column and row. The raw cell is returned, so an animated tile shows its
    // negative number and not its current value.
    case 0: *out = t->cells[static_cast<size_t>(args[1]) * t->columns + args[0]]; return 1;
    case 1:
        // Only negative numbers name animated tiles. One that was never stored still succeeds,
        // with 0.
        if (args[0] > -1)
            return 0;
        *out = AnimatedValue(t, -args[0]);
        return 1;
    default: return 0;
    }
}

void ZvGameLayerPaintOn(RasterSurface* target, const RasterClip* clip, int kind, int layer, int x, int y)
{
    if (!Valid(layer))
        return;
    if (kind == ZV_GAME_SPRITE)
        PaintSprite(target, clip, Sprite(layer), x, y);
    else if (kind == ZV_GAME_TILED_LAYER)
        PaintTiledLayer(target, clip, Tiled(layer), x, y);
}

void ZvGameLayerPaint(int graphics, int kind, int layer, int x, int y)
{
    auto* g = reinterpret_cast<ZvGraphics*>(static_cast<intptr_t>(graphics));
    if (graphics == -1 || !g)
        return;
    // The clip comes from the graphics context, but x and y are passed on as received, so they
    // must already be in surface coordinates.
    const RasterClip clip = {g->clipX, g->clipY, g->clipWidth, g->clipHeight};
    ZvGameLayerPaintOn(g->surface, &clip, kind, layer, x, y);
}

int ZvGameSpriteCollides(const ZvGameCollisionQuery* query)
{
    if (!query || !Valid(query->sprite))
        return 0;
    const Party sprite = SpriteParty(Sprite(query->sprite), query->x, query->y);
    const bool pixelLevel = query->pixelLevel != 0;
    // Kind 0 is another sprite, 1 a tiled layer, and 2 and 3 an image. The meaning of query->other
    // follows from it, so kind and handle must match.
    switch (query->otherKind) {
    case 0:
        if (!Valid(query->other))
            return 0;
        return Collide(sprite, SpriteParty(Sprite(query->other), query->otherX, query->otherY), pixelLevel) ? 1 : 0;
    case 1:
        if (!Valid(query->other))
            return 0;
        return CollidesWithTiledLayer(sprite, Tiled(query->other), query->otherX, query->otherY, pixelLevel) ? 1
                                                                                                             : 0;
    case 2:
    case 3: {
        const RasterSurface* image = Image(query->other);
        if (!image || query->other == 0)
            return 0;
        // A plain image takes part as one untransformed frame whose collision rectangle is its
        // full size.
        const Party other = {query->otherX, query->otherY, image, 0, 0, image->width, image->height, 0, 0,
                             image->width,  image->height, 0};
        return Collide(sprite, other, pixelLevel) ? 1 : 0;
    }
    default: return 0;
    }
}
