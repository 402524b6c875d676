// Backing stores of top-level windows and the composed display. Each
// top-level window's client area is a file in run/stores/ (XRGB8888), so the
// display can be composed by any process, the device tool included; children
// draw into their top-level window's store.
#include "user/window_surface.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "display/screen.h"
#include "gdi/gdi_state.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace platform::user {

using gdi::DC;
using gdi::GdiKind;
using gdi::InsertObject;
using gdi::LookupAs;
using gdi::MakeDC;
using gdi::RemoveObject;
using gdi::Surface;

namespace {

struct StoreHeader {
    uint32_t magic;
    uint32_t width;
    uint32_t height;
    uint32_t reserved;
};
static_assert(sizeof(StoreHeader) == 16);
constexpr uint32_t kStoreMagic = 0x4D535452u;

std::string StorePath(uint32_t hwnd)
{
    char name[32];
    std::snprintf(name, sizeof(name), "run/stores/%08x", unsigned(hwnd));
    return device::HostPath(name);
}

uint32_t TopLevelOf(uint32_t hwnd)
{
    WindowInfo info;
    int guard = 0;
    while (WindowTable::Get(hwnd, &info) && (info.style & WS_CHILD) && guard++ < 64)
        hwnd = info.parent;
    return hwnd;
}

// Maps the store of a top-level window at its current client size.
void* MapStore(uint32_t top, int width, int height, size_t* size)
{
    std::filesystem::create_directories(device::HostPath("run/stores"));
    std::string path = StorePath(top);
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    size_t want = sizeof(StoreHeader) + size_t(width) * size_t(height) * 4;
    StoreHeader h{};
    bool ok = pread(fd, &h, sizeof(h), 0) == ssize_t(sizeof(h)) && h.magic == kStoreMagic &&
              h.width == uint32_t(width) && h.height == uint32_t(height);
    if (!ok) {
        // New or resized: start from white, as an erased window would be.
        if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(want)) != 0) {
            close(fd);
            return nullptr;
        }
    }
    void* p = mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return nullptr;
    if (!ok) {
        StoreHeader nh{kStoreMagic, uint32_t(width), uint32_t(height), 0};
        std::memset(static_cast<char*>(p) + sizeof(nh), 0xFF, want - sizeof(nh));
        std::memcpy(p, &nh, sizeof(nh));
    }
    *size = want;
    return p;
}

}  // namespace

HDC CreateWindowDC(uint32_t hwnd, const RECT* clip)
{
    std::shared_ptr<DC> dc = MakeDC();
    dc->windowDC = true;
    dc->release = &ReleaseWindowDC;
    dc->window = hwnd;
    if (!hwnd) {
        // The screen DC draws into a copy of the display, written back on release.
        dc->screenDC = true;
        sim::display::Frame f = sim::display::ReadScreen();
        auto s = std::make_shared<Surface>();
        s->width = f.width;
        s->height = f.height;
        s->bpp = 16;
        s->bitfields = true;
        s->masks[0] = 0xF800;
        s->masks[1] = 0x07E0;
        s->masks[2] = 0x001F;
        s->stride = ((f.width * 16 + 31) / 32) * 4;
        s->owned.assign(size_t(s->stride) * size_t(f.height), 0);
        s->bits = s->owned.data();
        for (int y = 0; y < f.height; ++y)
            std::memcpy(s->Row(y), &f.pixels[size_t(y) * size_t(f.width)], size_t(f.width) * 2);
        dc->surface = s;
        dc->clip = RECT{0, 0, f.width, f.height};
        return HDC(InsertObject(dc));
    }
    uint32_t top = TopLevelOf(hwnd);
    RECT topClient;
    if (!GetClientRect(ToHwnd(top), &topClient))
        return nullptr;
    int w = std::max<int>(1, topClient.right), h = std::max<int>(1, topClient.bottom);
    size_t size = 0;
    void* map = MapStore(top, w, h, &size);
    if (!map) {
        core::TraceLine("GetDC: cannot map the window store of %08x", unsigned(top));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dc->mapping = map;
    dc->mappingSize = size;
    auto s = std::make_shared<Surface>();
    s->width = w;
    s->height = h;
    s->bpp = 32;
    s->stride = w * 4;
    s->bits = static_cast<uint8_t*>(map) + sizeof(StoreHeader);
    dc->surface = s;
    POINT o = WindowClientOrigin(hwnd);
    POINT t = WindowClientOrigin(top);
    dc->origin = POINT{o.x - t.x, o.y - t.y};
    RECT client;
    GetClientRect(ToHwnd(hwnd), &client);
    OffsetRect(&client, dc->origin.x, dc->origin.y);
    RECT bounds{0, 0, w, h};
    IntersectRect(&dc->clip, &client, &bounds);
    if (clip) {
        RECT c = *clip;
        OffsetRect(&c, dc->origin.x, dc->origin.y);
        IntersectRect(&dc->clip, &dc->clip, &c);
    }
    return HDC(InsertObject(dc));
}

bool IsWindowDC(HDC hdc)
{
    auto dc = LookupAs<DC>(hdc, GdiKind::DC);
    return dc && dc->windowDC;
}

int ReleaseWindowDC(HDC hdc)
{
    auto dc = LookupAs<DC>(hdc, GdiKind::DC);
    if (!dc || !dc->windowDC)
        return 0;
    RemoveObject(hdc);
    if (dc->screenDC) {
        sim::display::Frame f;
        f.width = dc->surface->width;
        f.height = dc->surface->height;
        f.pixels.resize(size_t(f.width) * size_t(f.height));
        for (int y = 0; y < f.height; ++y)
            std::memcpy(&f.pixels[size_t(y) * size_t(f.width)], dc->surface->Row(y), size_t(f.width) * 2);
        sim::display::WriteScreen(f);
        return 1;
    }
    dc.reset();
    RecomposeScreen();
    return 1;
}

void RecomposeScreen()
{
    if (!device::HasRoot())
        return;
    sim::display::Frame frame;
    sim::display::ScreenSize(&frame.width, &frame.height);
    frame.pixels.assign(size_t(frame.width) * size_t(frame.height), 0xFFFF);
    std::vector<WindowInfo> tops;
    for (WindowInfo& info : WindowTable::All())
        if (!(info.style & WS_CHILD) && info.parent == 0 && (info.style & WS_VISIBLE) && info.pid != 0)
            tops.push_back(std::move(info));
    std::sort(tops.begin(), tops.end(), [](const WindowInfo& a, const WindowInfo& b) { return a.z < b.z; });
    for (const WindowInfo& t : tops) {
        int fd = open(StorePath(t.hwnd).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        StoreHeader h{};
        struct stat st {};
        if (pread(fd, &h, sizeof(h), 0) != ssize_t(sizeof(h)) || h.magic != kStoreMagic || fstat(fd, &st) != 0 ||
            size_t(st.st_size) < sizeof(h) + size_t(h.width) * size_t(h.height) * 4) {
            close(fd);
            continue;
        }
        std::vector<uint32_t> row(h.width);
        POINT o = WindowClientOrigin(t.hwnd);
        for (uint32_t y = 0; y < h.height; ++y) {
            int sy = o.y + int(y);
            if (sy < 0 || sy >= frame.height)
                continue;
            if (pread(fd, row.data(), row.size() * 4, off_t(sizeof(h) + size_t(y) * h.width * 4)) !=
                ssize_t(row.size() * 4))
                break;
            for (uint32_t x = 0; x < h.width; ++x) {
                int sx = o.x + int(x);
                if (sx < 0 || sx >= frame.width)
                    continue;
                uint32_t p = row[x];
                frame.pixels[size_t(sy) * size_t(frame.width) + size_t(sx)] = sim::display::To565(
                    uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
            }
        }
        close(fd);
    }
    sim::display::WriteScreen(frame);
}

void DropWindowStore(uint32_t hwnd)
{
    if (device::HasRoot())
        unlink(StorePath(hwnd).c_str());
}

}  // namespace platform::user
