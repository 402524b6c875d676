#include "gdi_gfx.h"

#include <aygshell.h>
#include <gx.h>
#include <wingdi.h>
#include <winuser.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace {

// The one frame record of the process. The frame fields change only under
// the lock; the pending flag and the GAPI count are plain words of their
// own.
struct FrameRecord {
    FrameRecord() { InitializeCriticalSection(&lock); }

    CRITICAL_SECTION lock;
    GdiGfx* backEnd = nullptr;  // UI thread only
    uint16_t* pixels = nullptr;
    int32_t rect[4] = {};
    int32_t width = 0;
    int32_t height = 0;
    std::atomic<int> pending{0};
    int gapiCount = 0;  // 0 or 1; UI thread only
    // The padded rows of an odd-width frame; UI thread only.
    std::vector<uint16_t> padded;
};

FrameRecord& Frame()
{
    static FrameRecord* record = new FrameRecord;  // lives for the whole process
    return *record;
}

std::atomic<GdiGfxTestHook> g_testHook{nullptr};

void Hook(GdiGfxHookPoint point)
{
    if (GdiGfxTestHook hook = g_testHook.load())
        hook(point);
}

// BITMAPINFO with room for the three colour masks of a 16-bit DIB.
struct Rgb565Info {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};
DEVICE_LAYOUT_ASSERT(sizeof(Rgb565Info) == 52);

}  // namespace

GdiGfx::~GdiGfx() = default;
int GdiGfx::Open(HWND)
{
    return 1;
}
int GdiGfx::Close()
{
    return 1;
}
int GdiGfx::Suspend()
{
    return 1;
}
int GdiGfx::Resume()
{
    return 1;
}
int GdiGfx::Reserved5()
{
    return 0;
}
int GdiGfx::Reserved6()
{
    return 1;
}
int GdiGfx::Reserved7()
{
    return 0;
}

int GdiGfx_Create(HWND window)
{
    FrameRecord& f = Frame();
    auto* backEnd = new GdiGfx;
    // A second create replaces the first back end rather than leaking it.
    delete f.backEnd;
    f.backEnd = backEnd;
    return backEnd->Open(window);
}

int GdiGfx_Destroy()
{
    FrameRecord& f = Frame();
    if (!f.backEnd)
        return 1;
    const int result = f.backEnd->Close();
    delete f.backEnd;
    f.backEnd = nullptr;
    return result;
}

int GdiGfx_Suspend()
{
    GdiGfx* backEnd = Frame().backEnd;
    return backEnd ? backEnd->Suspend() : 0;
}

int GdiGfx_Resume()
{
    GdiGfx* backEnd = Frame().backEnd;
    return backEnd ? backEnd->Resume() : 0;
}

void GdiGfx_SetFrameBuffer(const int32_t rect[4], uint16_t* pixels, const int32_t size[2])
{
    FrameRecord& f = Frame();
    Hook(GdiGfxHookPoint::FrameExchanging);
    EnterCriticalSection(&f.lock);
    for (int i = 0; i < 4; ++i)
        f.rect[i] = rect ? rect[i] : 0;
    f.pixels = pixels;
    f.width = size ? size[0] : 0;
    f.height = size ? size[1] : 0;
    LeaveCriticalSection(&f.lock);
}

void GdiGfx_SetFramePending(int flag)
{
    Frame().pending.store(flag);
}

bool GdiGfx_IsFramePending()
{
    return Frame().pending.load() != 0;
}

void GdiGfx_Flush(HDC dc, int mode)
{
    FrameRecord& f = Frame();
    if (!f.backEnd)
        return;
    EnterCriticalSection(&f.lock);
    // The flag is taken before the copy: a frame the VM finishes while the
    // copy runs sets it again, so the next flush copies that frame too
    // instead of the window calling a half-copied frame shown.
    if (f.pixels && f.pending.exchange(0) != 0) {
        if (mode == 1 || mode == 2) {
            Hook(GdiGfxHookPoint::FlushCopying);
            const int32_t size[2] = {f.width, f.height};
            GdiGfx_Blit(f.backEnd, dc, f.pixels, size);
        }
    }
    LeaveCriticalSection(&f.lock);
}

int GdiGfx_Blit(GdiGfx*, HDC dc, const uint16_t* pixels, const int32_t size[2])
{
    const int32_t width = size[0];
    const int32_t height = size[1];
    if (!pixels || width <= 0 || height <= 0)
        return 0;
    // DIB rows are 4-byte aligned; the frame is packed. An odd-width frame
    // goes through a copy with one pixel of padding per row, or the picture
    // would shear.
    const uint16_t* rows = pixels;
    if (width & 1) {
        std::vector<uint16_t>& padded = Frame().padded;
        const size_t stride = static_cast<size_t>(width) + 1;
        padded.assign(stride * static_cast<size_t>(height), 0);
        for (int32_t y = 0; y < height; ++y)
            std::copy(pixels + static_cast<size_t>(y) * width, pixels + static_cast<size_t>(y + 1) * width,
                      padded.data() + y * stride);
        rows = padded.data();
    }
    Rgb565Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = -height;  // top-down rows
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    const int lines = SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                                        static_cast<UINT>(height), rows, reinterpret_cast<const BITMAPINFO*>(&info),
                                        DIB_RGB_COLORS);
    return lines > 0 ? 1 : 0;
}

int GxInput_Open()
{
    FrameRecord& f = Frame();
    if (f.gapiCount >= 1)
        return 0;
    const int result = GXOpenInput();
    ++f.gapiCount;
    return result;
}

int GxInput_Close()
{
    FrameRecord& f = Frame();
    if (f.gapiCount < 1)
        return 0;
    const int result = GXCloseInput();
    --f.gapiCount;
    return result;
}

int* GetScreenLayout(int* layout, HWND window)
{
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT bar{};
    HWND desktopBar = SHFindMenuBar(GetDesktopWindow());
    if (desktopBar == nullptr || !GetWindowRect(desktopBar, &bar))
        bar = RECT{};
    const int values[10] = {width, height, 0, origin.y, width, height, bar.left, bar.top, bar.right, bar.bottom};
    for (int i = 0; i < 10; ++i)
        layout[i] = values[i];
    return layout;
}

void GdiGfx_SetTestHook(GdiGfxTestHook hook)
{
    g_testHook.store(hook);
}
