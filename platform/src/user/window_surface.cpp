// Backing stores of top-level windows and the composed display. Each
// top-level window (its client area and its scroll bars) is a file in
// run/stores/ (XRGB8888), so the display can be composed by any process, the
// device tool included; children draw into their top-level window's store.
#include "user/window_surface.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "display/screen.h"
#include "gdi/gdi_state.h"
#include "user/user_state.h"
#include "user/window_table.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

// A store mapped in this process, unmapped when the last DC drawing into it
// is released after it has been replaced or dropped. Its file stays open for
// the lock blits into it hold.
struct StoreMapping {
    void* map = nullptr;
    size_t size = 0;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    int width = 0, height = 0;
    // The blits of this process's threads that hold the file's lock: it is
    // one lock for them all (the lock belongs to the open file, and a second
    // flock of it neither waits nor counts), taken by the first and given
    // back by the last.
    mutable std::mutex holdLock;  // guards holders, and the lock's taking and giving back
    mutable int holders = 0;
    ~StoreMapping()
    {
        if (map != nullptr)
            munmap(map, size);
        if (fd >= 0)
            close(fd);
    }
};

// The stores this process draws into, by path: a paint maps nothing anew
// while its window keeps its size. The file's identity is checked so that a
// store made again (another device root at the same path) is mapped again.
std::mutex g_mappingsLock;
std::map<std::string, std::shared_ptr<StoreMapping>>& Mappings()
{
    static auto* mappings = new std::map<std::string, std::shared_ptr<StoreMapping>>;
    return *mappings;
}

std::shared_ptr<StoreMapping> MapStoreFile(const std::string& path, int width, int height)
{
    auto mapping = std::make_shared<StoreMapping>();  // closes the file on every way out
    int& fd = mapping->fd;
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 && errno == ENOENT) {
        std::error_code error;
        std::filesystem::create_directories(device::HostPath("run/stores"), error);
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return nullptr;
    size_t want = sizeof(StoreHeader) + size_t(width) * size_t(height) * 4;
    StoreHeader h{};
    bool ok = pread(fd, &h, sizeof(h), 0) == ssize_t(sizeof(h)) && h.magic == kStoreMagic &&
              h.width == uint32_t(width) && h.height == uint32_t(height);
    // New or resized: start from white, as an erased window would be.
    if (!ok && ftruncate(fd, 0) != 0)
        return nullptr;
    // The blocks are reserved before the mapping, also for a store file
    // that exists: a store into a page without one raises SIGBUS on a full
    // file system, where the window then simply has no surface.
    if (const int reserved = device::ReserveFileBlocks(fd, int64_t(want)); reserved != 0) {
        core::TraceLine("window surface %s: %s", path.c_str(), strerror(reserved));
        return nullptr;
    }
    struct stat st {};
    void* p = fstat(fd, &st) == 0 ? mmap(nullptr, want, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (p == MAP_FAILED)
        return nullptr;
    if (!ok) {
        StoreHeader nh{kStoreMagic, uint32_t(width), uint32_t(height), 0};
        std::memset(static_cast<char*>(p) + sizeof(nh), 0xFF, want - sizeof(nh));
        std::memcpy(p, &nh, sizeof(nh));
    }
    mapping->map = p;
    mapping->size = want;
    mapping->device = st.st_dev;
    mapping->inode = st.st_ino;
    mapping->width = width;
    mapping->height = height;
    return mapping;
}

std::atomic<void (*)(StoreHookPoint)> g_storeHook{nullptr};

void StoreHook(StoreHookPoint point)
{
    if (void (*hook)(StoreHookPoint) = g_storeHook.load())
        hook(point);
}

void Flock(int fd, int operation)
{
    while (flock(fd, operation) != 0 && errno == EINTR) {
    }
}

// A blit into a window's store holds the store's lock, which the display's
// composition takes to read the store, so that a screenshot shows a blit
// (the VM window's copy of a frame) whole or not at all. The reader is
// another process, or another open of the file: flock excludes both.
// Children draw into their top-level window's store, so blits of several
// threads overlap: the lock is held until the last of them ends.
void HoldStore(const void* storage, bool hold)
{
    const auto* store = static_cast<const StoreMapping*>(storage);
    {
        std::lock_guard<std::mutex> guard(store->holdLock);
        if (hold ? store->holders++ == 0 : --store->holders == 0)
            Flock(store->fd, hold ? LOCK_EX : LOCK_UN);
    }
    if (hold)
        StoreHook(StoreHookPoint::BlitHoldsStore);
}

const bool g_storageLockSet = (gdi::SetStorageLock(&HoldStore), true);

// The store of a top-level window mapped at its current size.
std::shared_ptr<StoreMapping> MapStore(uint32_t top, int width, int height)
{
    const std::string path = StorePath(top);
    std::lock_guard<std::mutex> guard(g_mappingsLock);
    auto it = Mappings().find(path);
    if (it != Mappings().end()) {
        const StoreMapping& m = *it->second;
        struct stat st {};
        if (m.width == width && m.height == height && stat(path.c_str(), &st) == 0 && st.st_dev == m.device &&
            st.st_ino == m.inode && size_t(st.st_size) >= m.size)
            return it->second;
        Mappings().erase(it);
    }
    std::shared_ptr<StoreMapping> mapping = MapStoreFile(path, width, height);
    if (mapping)
        Mappings()[path] = mapping;
    return mapping;
}

}  // namespace

namespace {

// A DC over the screen: a copy of the display, written back on release.
HDC CreateScreenDC(std::shared_ptr<DC> dc)
{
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

// Narrows r (in the store's coordinates) to the client areas of the
// window's parents up to its top-level window, as Windows clips a child:
// nothing is drawn outside them or over their scroll bars.
void ClipToParents(uint32_t hwnd, uint32_t top, RECT* r)
{
    const POINT t = WindowClientOrigin(top);
    WindowInfo info;
    int guard = 0;
    while (hwnd != top && WindowTable::Get(hwnd, &info) && (info.style & WS_CHILD) && guard++ < 64) {
        hwnd = info.parent;
        RECT client{};
        GetClientRect(ToHwnd(hwnd), &client);
        const POINT o = WindowClientOrigin(hwnd);
        OffsetRect(&client, o.x - t.x, o.y - t.y);
        IntersectRect(r, r, &client);
    }
}

// A DC that draws into `area` (the window's coordinates) of the window's
// part of its top-level store.
HDC CreateStoreDC(std::shared_ptr<DC> dc, uint32_t hwnd, RECT area)
{
    uint32_t top = TopLevelOf(hwnd);
    RECT topRect;
    if (!GetWindowRect(ToHwnd(top), &topRect))
        return nullptr;
    // The store holds the whole window: its client area and its scroll bars.
    int w = std::max<int>(1, topRect.right - topRect.left), h = std::max<int>(1, topRect.bottom - topRect.top);
    std::shared_ptr<StoreMapping> store = MapStore(top, w, h);
    if (!store) {
        core::TraceLine("GetDC: cannot map the window store of %08x", unsigned(top));
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    dc->storage = store;
    auto s = std::make_shared<Surface>();
    s->width = w;
    s->height = h;
    s->bpp = 32;
    s->stride = w * 4;
    s->bits = static_cast<uint8_t*>(store->map) + sizeof(StoreHeader);
    dc->surface = s;
    POINT o = WindowClientOrigin(hwnd);
    POINT t = WindowClientOrigin(top);
    dc->origin = POINT{o.x - t.x, o.y - t.y};
    OffsetRect(&area, dc->origin.x, dc->origin.y);
    RECT bounds{0, 0, w, h};
    IntersectRect(&dc->clip, &area, &bounds);
    ClipToParents(hwnd, top, &dc->clip);
    return HDC(InsertObject(dc));
}

std::shared_ptr<DC> MakeWindowDC(uint32_t hwnd)
{
    std::shared_ptr<DC> dc = MakeDC();
    dc->windowDC = true;
    dc->release = &ReleaseWindowDC;
    dc->window = hwnd;
    return dc;
}

}  // namespace

HDC CreateWindowDC(uint32_t hwnd, const RECT* clip)
{
    if (!hwnd)
        return CreateScreenDC(MakeWindowDC(0));
    RECT client;
    if (!GetClientRect(ToHwnd(hwnd), &client))
        return nullptr;
    if (clip)
        IntersectRect(&client, &client, clip);
    return CreateStoreDC(MakeWindowDC(hwnd), hwnd, client);
}

HDC CreateFrameDC(uint32_t hwnd)
{
    RECT r;
    if (!GetWindowRect(ToHwnd(hwnd), &r))
        return nullptr;
    return CreateStoreDC(MakeWindowDC(hwnd), hwnd, RECT{0, 0, r.right - r.left, r.bottom - r.top});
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
    }
    // What a window drew is in its store already; the display is composed
    // from the stores when it is read.
    return 1;
}

namespace {

// A top-level window's store as read for one composition, with where it
// lies on the display. One read of the whole store: mapping and unmapping it
// for each composition costs more than the copy.
struct ReadStore {
    std::vector<uint32_t> pixels;
    int left = 0, top = 0, width = 0, height = 0;
};

// A store's file opened to be read, locked against blits into it (-1 when
// there is none).
int OpenForReading(uint32_t hwnd)
{
    const int fd = open(StorePath(hwnd).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
        StoreHook(StoreHookPoint::ReadWaitsForBlit);
        Flock(fd, LOCK_SH);
    }
    return fd;
}

bool ReadForComposing(const WindowInfo& t, ReadStore* out)
{
    const int fd = OpenForReading(t.hwnd);
    if (fd < 0)
        return false;
    StoreHeader h{};
    bool ok = pread(fd, &h, sizeof(h), 0) == ssize_t(sizeof(h)) && h.magic == kStoreMagic && h.width > 0 &&
              h.height > 0 && h.width <= 4096 && h.height <= 4096;
    if (ok) {
        const size_t bytes = size_t(h.width) * size_t(h.height) * 4;
        out->pixels.resize(size_t(h.width) * size_t(h.height));
        ok = pread(fd, out->pixels.data(), bytes, off_t(sizeof(h))) == ssize_t(bytes);
    }
    close(fd);
    if (!ok)
        return false;
    POINT o = WindowClientOrigin(t.hwnd);
    out->left = o.x;
    out->top = o.y;
    out->width = int(h.width);
    out->height = int(h.height);
    return true;
}

// Every process that can draw into a window composes the display it reads.
const bool g_composerSet = (sim::display::SetComposer(&RecomposeScreen), true);

}  // namespace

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
    // Bottom first, each store over what lies below it.
    std::sort(tops.begin(), tops.end(), [](const WindowInfo& a, const WindowInfo& b) { return a.z < b.z; });
    ReadStore store;
    for (const WindowInfo& t : tops) {
        if (!ReadForComposing(t, &store))
            continue;
        const int x0 = std::max(0, store.left), x1 = std::min(frame.width, store.left + store.width);
        for (int y = 0; y < store.height; ++y) {
            const int sy = store.top + y;
            if (sy < 0 || sy >= frame.height)
                continue;
            const uint32_t* row = store.pixels.data() + size_t(y) * size_t(store.width);
            uint16_t* out = &frame.pixels[size_t(sy) * size_t(frame.width)];
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = row[x - store.left];
                out[x] = sim::display::To565(uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p));
            }
        }
    }
    sim::display::WriteScreen(frame);
}

void SetStoreTestHook(void (*hook)(StoreHookPoint point))
{
    g_storeHook.store(hook);
}

void DropWindowStore(uint32_t hwnd)
{
    if (!device::HasRoot())
        return;
    const std::string path = StorePath(hwnd);
    {
        std::lock_guard<std::mutex> guard(g_mappingsLock);
        Mappings().erase(path);
    }
    unlink(path.c_str());
}

}  // namespace platform::user
