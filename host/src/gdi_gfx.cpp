// Least form of the frame-buffer output: a screen-sized RGB565 buffer that
// the VM side draws into and the window copies with SetDIBitsToDevice.
#include "host/gdi_gfx.h"

#include <wingdi.h>
#include <winuser.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct Output {
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    bool suspended = false;
    std::vector<uint16_t> pixels;
};

std::mutex g_lock;
Output* g_output = nullptr;  // guarded by g_lock
// Raised through GdiGfx_SetFramePending and cleared by GdiGfx_Flush; atomic because the setter and
// GdiGfx_IsFramePending work without g_lock.
std::atomic<bool> g_pending{false};

// BITMAPINFO with room for the three colour masks of a 16-bit DIB.
struct Rgb565Info {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

}  // namespace

void GdiGfx_Create(HWND window)
{
    auto* output = new Output;
    output->window = window;
    output->width = GetSystemMetrics(SM_CXSCREEN);
    output->height = GetSystemMetrics(SM_CYSCREEN);
    // A negative metric would turn into a huge size_t in the product below.
    if (output->width < 0)
        output->width = 0;
    if (output->height < 0)
        output->height = 0;
    output->pixels.assign(static_cast<size_t>(output->width) * output->height, 0xFFFF);
    // The buffer is built before the lock is taken, so the lock is held just for the swap; an
    // output left from an earlier call is replaced.
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_output;
    g_output = output;
}

void GdiGfx_Destroy()
{
    std::lock_guard<std::mutex> guard(g_lock);
    delete g_output;
    g_output = nullptr;
}

void GdiGfx_Suspend()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_output)
        g_output->suspended = true;
}

void GdiGfx_Resume()
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_output)
        g_output->suspended = false;
}

void GdiGfx_Flush(HDC dc, int mode)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_output)
        return;
    // Takes the request before the mode and suspend checks, so a frame that cannot be copied now
    // is dropped, and a thread polling GdiGfx_IsFramePending is let go all the same.
    if (!g_pending.exchange(false))
        return;
    if ((mode != 1 && mode != 2) || g_output->suspended || dc == nullptr || g_output->pixels.empty())
        return;
    Rgb565Info info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = g_output->width;
    info.header.biHeight = -g_output->height;  // top-down rows
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    // Five bits of red, six of green and five of blue, matching the uint16_t pixels: 0xF800 is
    // pure red.
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    SetDIBitsToDevice(dc, 0, 0, g_output->width, g_output->height, 0, 0, 0, g_output->height,
                      g_output->pixels.data(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
}

void GdiGfx_SetFramePending(bool pending)
{
    g_pending.store(pending);
}

bool GdiGfx_IsFramePending()
{
    return g_pending.load();
}

uint16_t* GdiGfx_GetFrameBuffer(int* width, int* height)
{
    std::lock_guard<std::mutex> guard(g_lock);
    if (!g_output)
        return nullptr;
    if (width)
        *width = g_output->width;
    if (height)
        *height = g_output->height;
    // The lock ends with this call, so the pointer holds until the next GdiGfx_Create or
    // GdiGfx_Destroy frees the buffer.
    return g_output->pixels.data();
}
