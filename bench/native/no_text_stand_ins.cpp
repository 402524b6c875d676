// Stand-ins for the programs whose graphics contexts draw no text: text
// needs the platform's GDI and a device, which only the text and glyph
// benchmarks build natively (with the run's real fonts instead of these).
#include "kjava_font.h"
#include "zv_font.h"

#include <cstdio>
#include <cstdlib>

ZvFont* ZvFontGetDefault()
{
    return nullptr;
}

void kjava_gfx_drawString(RasterSurface*, const int32_t*, const ZvFont*, const WCHAR*, int, int, int, uint16_t)
{
    std::fprintf(stderr, "bench: text is not part of this benchmark's native build\n");
    std::abort();
}
