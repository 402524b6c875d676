#include "kjava_gfx.h"

#include "gdi_gfx.h"
#include "kjava_font.h"
#include "kjava_vm_thread.h"
#include "kve_run_services.h"

#include "raster.h"
#include "zv_graphics.h"
#include "zv_video.h"

#include "utils/trace_log.h"

#include <aygshell.h>

#include <cstdlib>
#include <cstring>
#include <string>

// The linker defines these for the sections of the program. The anchors
// below put one byte into each section, so both exist in every program that
// asks for their description, with or without other VM-side state.
extern "C" {
extern uint8_t __start_vmdata[];
extern uint8_t __stop_vmdata[];
extern uint8_t __start_vmbss[];
extern uint8_t __stop_vmbss[];
}

namespace {

ZV_VMDATA(uint8_t, g_vmdataAnchor __attribute__((used))) = 0;
ZV_VMBSS(uint8_t, g_vmbssAnchor __attribute__((used)));

constexpr int kSoftKeyLeft = 401;
constexpr int kSoftKeyRight = 402;
constexpr int kLabelChars = 10;
constexpr int kLabels = 3;
constexpr int32_t kMaxScreenSide = 8192;

// The screen of the run and the sizes it was laid out with.
struct Screen {
    RasterSurface surface{nullptr, 0, 0, RASTER_ALPHA_OPAQUE, 1, nullptr};
    int32_t width = 0;
    int32_t height = 0;
    int32_t barHeight = 15;
};

struct SoftKeyLabels {
    WCHAR text[kLabels][kLabelChars];
    int length[kLabels];
    bool changed;
};

Screen g_screen;
KjavaGfxInfo g_info;
// What ZvGetVideoProperty and the surface sizes last read of g_info.
KjavaGfxInfo g_infoCopy;
SoftKeyLabels g_labels;
// Counts screen updates for the short sleep every so many; never reset.
unsigned g_updateCounter = 1;

ZVT_Section_Info g_sectionInfo;
uint8_t* g_sectionCopy;
uint32_t g_sectionCopySize;

// ---- The program host's services ----

const KveScreenServices& Screen()
{
    return kve_runServices().screen;
}

void ShowSoftKeyBarByPolicy()
{
    Screen().softKeyBarShow(Screen().fullScreenIsSoftKeyBarShown());
}

// ---- Screen ----

struct Layout {
    int words[10];
    int32_t Left() const { return words[2]; }
    int32_t ClientTop() const { return words[3]; }
    int32_t Right() const { return words[4]; }
    int32_t Width() const { return words[4] - words[2]; }
    int32_t Height() const { return words[5] - words[3]; }
    int32_t BarHeight() const { return words[9] - words[7]; }
};

Layout ReadLayout()
{
    Layout layout{};
    GetScreenLayout(layout.words, kve_vmWindow());
    return layout;
}

int32_t Handle(const RasterSurface* surface)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(surface));
}

// White RGB565 pixels (every byte 0xFF); null when they cannot be had.
uint16_t* AllocatePixels(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > kMaxScreenSide || height > kMaxScreenSide)
        return nullptr;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint16_t);
    auto* pixels = static_cast<uint16_t*>(std::malloc(bytes));
    if (pixels)
        std::memset(pixels, 0xFF, bytes);
    return pixels;
}

void ReportNoPixels(const char* function)
{
    SHShowOutOfMemory(kve_vmWindow(), 0);
    TraceLog_PrintfA(TRACE_ERROR, function, __LINE__, false, true, "kjava_virtualScreenPixels malloc failed");
}

void HandOverFrame(const Layout& layout, uint16_t* pixels, int32_t visibleHeight)
{
    const int32_t rect[4] = {layout.Left(), layout.ClientTop(), layout.Right(), layout.ClientTop() + visibleHeight};
    const int32_t size[2] = {g_screen.width, visibleHeight};
    GdiGfx_SetFrameBuffer(rect, pixels, size);
}

void SetLayoutWords(bool fullScreen)
{
    g_info.originX = 0;
    g_info.originY = 0;
    g_info.width = g_screen.width;
    g_info.height = g_screen.height - g_screen.barHeight;
    g_info.reserved5 = 0;
    g_info.fullHeight = g_screen.height;
    g_info.barWidth = fullScreen ? 0 : g_screen.width;
    g_info.barHeight = fullScreen ? 0 : g_screen.barHeight;
}

void ApplyLayout(bool fullScreen)
{
    SetLayoutWords(fullScreen);
    g_info.layout = fullScreen ? 0 : 2;
    // A screen laid out for another orientation keeps the blitter's frame
    // until the display change has made a new one.
    const Layout layout = ReadLayout();
    if (g_screen.surface.width == layout.Width())
        HandOverFrame(layout, g_screen.surface.pixels, g_info.height);
}

void TakeLayoutSizes(const Layout& layout)
{
    g_screen.barHeight = layout.BarHeight();
    g_screen.width = layout.Width();
    g_screen.height = layout.Height();
}

void RefreshCopy()
{
    g_infoCopy = g_info;
}

// ---- Sections ----

uint32_t SectionSize(const uint8_t* start, const uint8_t* stop)
{
    return (start && stop && stop > start) ? static_cast<uint32_t>(stop - start) : 0;
}

// Byte by byte on purpose: under the address sanitizer the section holds the
// padding it puts between globals, which a checked copy would refuse to read.
__attribute__((no_sanitize_address)) void CopySection(uint8_t* to, const uint8_t* from, uint32_t size)
{
    const volatile uint8_t* source = from;
    for (uint32_t i = 0; i < size; ++i)
        to[i] = source[i];
}

}  // namespace

// ---- Screen life ----------------------------------------------------------------

void kjava_gfx_init()
{
    TakeLayoutSizes(ReadLayout());
    uint16_t* pixels = AllocatePixels(g_screen.width, g_screen.height);
    if (!pixels) {
        // The run goes on without a screen: nothing is drawn, and the video
        // property reports no screen surface.
        g_screen.surface = {nullptr, 0, 0, RASTER_ALPHA_OPAQUE, 1, nullptr};
        g_info.screenSurface = 0;
        ReportNoPixels("kjava_gfx_init");
        kjava_font_init(g_screen.width, g_screen.height);
        return;
    }
    g_screen.surface = {pixels, g_screen.width, g_screen.height, RASTER_ALPHA_OPAQUE, 1, nullptr};
    g_info.screenSurface = Handle(&g_screen.surface);

    Screen().fullScreenSetRequested(0);
    ApplyLayout(Screen().fullScreenIsFullScreen() != 0);
    ShowSoftKeyBarByPolicy();

    g_info.colorDisplay = 1;
    g_info.colorCount = 65536;
    g_info.alphaLevels = 256;
    g_info.reserved12 = 1;
    g_info.reserved13 = 1;
    g_info.reserved14 = 1;
    g_info.reserved15 = 1;

    // The fonts' mask bitmap keeps this size for the run.
    kjava_font_init(g_screen.width, g_screen.height);
}

void kjava_gfx_fini()
{
    GdiGfx_SetFrameBuffer(nullptr, nullptr, nullptr);
    kjava_font_fini();
    std::free(g_screen.surface.pixels);
    g_screen.surface.pixels = nullptr;
}

void ResetKjavaGfxInfo()
{
    const Layout layout = ReadLayout();
    TakeLayoutSizes(layout);
    uint16_t* old = g_screen.surface.pixels;
    uint16_t* pixels = AllocatePixels(g_screen.width, g_screen.height);
    if (!pixels)
        ReportNoPixels("ResetKjavaGfxInfo");
    g_screen.surface.pixels = pixels;
    g_screen.surface.width = g_screen.width;
    g_screen.surface.height = g_screen.height;
    SetLayoutWords(false);
    // The blitter may be copying the old frame on the window's thread: it
    // gets the new one before the old pixels go.
    HandOverFrame(layout, pixels, g_screen.height - g_screen.barHeight);
    std::free(old);
}

RasterSurface* kjava_gfx_getScreenSurface()
{
    return &g_screen.surface;
}

const KjavaGfxInfo* kjava_gfx_getInfo()
{
    return &g_info;
}

int kjava_gfx_getSoftKeyBarHeight()
{
    return g_screen.barHeight;
}

int kjava_gfx_setFullScreenMode(int fullScreen)
{
    if (Screen().fullScreenGetRequested() == fullScreen)
        return 1;
    Screen().fullScreenSetRequested(fullScreen);
    ApplyLayout(Screen().fullScreenIsFullScreen() != 0);
    ShowSoftKeyBarByPolicy();
    return 1;
}

int ZvScreenSetFullScreenMode(int fullScreen)
{
    return kjava_gfx_setFullScreenMode(fullScreen);
}

// ---- Video property and surface sizes ---------------------------------------------

void ZvGetVideoProperty(ZvVideoProperty* property)
{
    RefreshCopy();
    if (!property)
        return;
    *property = {g_infoCopy.screenSurface, g_infoCopy.colorDisplay, g_infoCopy.colorCount,
                 g_infoCopy.alphaLevels,   g_infoCopy.reserved12,   g_infoCopy.reserved13,
                 g_infoCopy.reserved14,    g_infoCopy.reserved15,   g_infoCopy.layout};
}

// 0 and -1 are no record at all: they have no size to read.
int ZvSurfaceGetWidth(int32_t surface)
{
    if (surface != g_infoCopy.screenSurface) {
        if (surface == 0 || surface == -1)
            return 0;
        return reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(surface))->width;
    }
    RefreshCopy();
    return g_infoCopy.width;
}

int ZvSurfaceGetHeight(int32_t surface)
{
    if (surface != g_infoCopy.screenSurface) {
        if (surface == 0 || surface == -1)
            return 0;
        return reinterpret_cast<const RasterSurface*>(static_cast<intptr_t>(surface))->height;
    }
    RefreshCopy();
    return g_infoCopy.height;
}

// ---- Screen updates ---------------------------------------------------------------

// The VM execution thread draws at a raised priority and runs at a lowered
// one between drawings; a paused MIDlet's priority belongs to the window.
void ZvScreenBeginUpdate()
{
    if (!kjava_vmThreadPaused.load())
        SetThreadPriority(kjava_vmExecThread, 2);
    if (g_updateCounter % 100 == 0) {
        g_updateCounter = 1;
        Sleep(1);
    }
    ++g_updateCounter;
}

void ZvScreenEndUpdate(int repaintNow)
{
    if (!kjava_vmThreadPaused.load())
        SetThreadPriority(kjava_vmExecThread, 4);
    if (repaintNow)
        GdiGfx_SetFramePending(1);
}

// ---- Soft-key labels --------------------------------------------------------------

void ZvSoftKeySetLabel(const WCHAR* text, int length, int index)
{
    if (!text || length < 1 || index < 1 || index > kLabels)
        return;
    const int stored = length < kLabelChars ? length : kLabelChars;
    std::memcpy(g_labels.text[index - 1], text, static_cast<size_t>(stored) * sizeof(WCHAR));
    g_labels.length[index - 1] = stored;
    g_labels.changed = true;
}

void ZvSoftKeyClearLabels()
{
    g_labels.length[0] = 0;
    g_labels.length[1] = 0;
    g_labels.changed = true;
}

void ZvSoftKeyShowLabels()
{
    if (!g_labels.changed)
        return;
    kjava_gfx_setSoftKeyLabel(1, g_labels.text[0], g_labels.length[0]);
    kjava_gfx_setSoftKeyLabel(2, g_labels.text[1], g_labels.length[1]);
    g_labels.changed = false;
}

int kjava_gfx_setSoftKeyLabel(int index, const WCHAR* text, int length)
{
    if (index != 1 && index != 2)
        return 0;
    const std::u16string label(text, text + (length > 0 ? length : 0));
    Screen().softKeyBarSetKeyUnlessLocked(index == 1 ? kSoftKeyLeft : kSoftKeyRight, label.c_str());
    return 0;
}

void ZvSoftKeySetExtraMask(int) {}

void ZvSoftKeySetArrowMask(int) {}

int ZvKeyGetGameKeyStates()
{
    return Screen().gameKeyStates();
}

// ---- VM data sections -------------------------------------------------------------

ZVT_Section_Info* kjava_gfx_getSectionInfo(int* status)
{
    ZVT_Section_Info info{};
    info.type = ZVT_SECTION_TYPE_DATA_AND_BSS;
    info.dataSize = SectionSize(__start_vmdata, __stop_vmdata);
    info.dataAddress = info.dataSize ? __start_vmdata : nullptr;
    info.bssSize = SectionSize(__start_vmbss, __stop_vmbss);
    info.bssAddress = info.bssSize ? __start_vmbss : nullptr;
    if (g_sectionCopy && g_sectionCopySize != info.dataSize) {
        delete[] g_sectionCopy;
        g_sectionCopy = nullptr;
    }
    if (!g_sectionCopy && info.dataSize) {
        g_sectionCopy = new uint8_t[info.dataSize];
        g_sectionCopySize = info.dataSize;
    }
    if (g_sectionCopy)
        CopySection(g_sectionCopy, info.dataAddress, info.dataSize);
    info.initDataAddress = g_sectionCopy;
    g_sectionInfo = info;
    if (status)
        *status = 1;
    return &g_sectionInfo;
}
