/*
 * Keeps the window table in a file that each process maps shared, so a change made by one process
 * is seen by the others. The WindowTable operations build a Locked, which takes the process mutex,
 * maps the file on first use and takes the file lock; they then work on the raw entries and copy
 * results out before unlocking. The mutex is not recursive, so code holding a Locked must use its
 * members and not the WindowTable functions. An entry with hwnd 0 is a free slot, and entries of
 * dead processes are wiped when a lookup or listing meets them.
 */
#include "user/window_table.h"

#include "core/device_root.h"
#include "core/handle_ranges.h"
#include "core/trace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform::user {

namespace {

constexpr uint32_t kMagic = 0x4D57544Eu;  // "MWTN"
// Opening compares only the magic and this version, so a change to the layout or the capacity
// needs a new version; a file with another one is wiped and built again.
constexpr uint32_t kVersion = 2;
constexpr uint32_t kCapacity = 1024;
constexpr const core::HandleRange& kHandles = core::RangeOf(core::HandleKind::Window);

// Sits at offset 0 of the file, with the entries straight after it. The ten used fields and six
// reserved ones make 16 * 4 = 64 bytes.
struct Header {
    uint32_t magic;
    uint32_t version;
    uint32_t capacity;
    uint32_t nextSerial;
    uint32_t zCounter;
    uint32_t foreground;
    uint32_t focus;
    uint32_t desktop;
    uint32_t desktopMenuBar;
    uint32_t sipButton;
    uint32_t reserved[6];
};
static_assert(sizeof(Header) == 64);

// Plain fixed-size data with no pointers, since each process may map the file at a different
// address. Fifteen 4-byte fields give 60 bytes and the texts 1664, so an entry takes 1724 bytes.
struct Entry {
    uint32_t hwnd;
    int32_t pid;
    int32_t tid;
    uint32_t parent;
    uint32_t owner;
    uint32_t style;
    uint32_t exStyle;
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t id;
    uint32_t z;
    uint32_t boxType;
    uint32_t hiddenWithOwner;
    char16_t className[64];
    char16_t title[256];
    char16_t boxText[512];
};
static_assert(sizeof(Entry) == 60 + 2 * (64 + 256 + 512));

constexpr size_t kFileSize = sizeof(Header) + sizeof(Entry) * kCapacity;

struct Mapping {
    std::mutex lock;
    int fd = -1;
    Header* header = nullptr;
    Entry* entries = nullptr;
    bool hookAdded = false;
};

Mapping& TheMapping()
{
    // Allocated once and not destroyed, so the mutex is still there for calls made while statics
    // are torn down at exit.
    static Mapping* m = new Mapping;
    return *m;
}

// Cuts text that does not fit and always ends it with a zero: a title of 300 units keeps its first
// 255 in the 256 of the entry.
void CopyText(char16_t* dst, size_t cap, const std::u16string& src)
{
    size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n * sizeof(char16_t));
    dst[n] = 0;
}

std::u16string ReadText(const char16_t* src, size_t cap)
{
    size_t n = 0;
    // The bound stops the scan at the end of the field even if the shared file holds no
    // terminator.
    while (n < cap && src[n])
        ++n;
    return std::u16string(src, n);
}

// Leaves hwnd alone: the handle is given out by AddLocked, which also replaces the z copied here.
void ToEntry(const WindowInfo& info, Entry* e)
{
    e->pid = info.pid;
    e->tid = info.tid;
    e->parent = info.parent;
    e->owner = info.owner;
    e->style = info.style;
    e->exStyle = info.exStyle;
    e->left = info.rect.left;
    e->top = info.rect.top;
    e->right = info.rect.right;
    e->bottom = info.rect.bottom;
    e->id = info.id;
    e->z = info.z;
    e->boxType = info.boxType;
    e->hiddenWithOwner = info.hiddenWithOwner ? 1 : 0;
    CopyText(e->className, 64, info.className);
    CopyText(e->title, 256, info.title);
    CopyText(e->boxText, 512, info.boxText);
}

WindowInfo FromEntry(const Entry& e)
{
    WindowInfo info;
    info.hwnd = e.hwnd;
    info.pid = e.pid;
    info.tid = e.tid;
    info.parent = e.parent;
    info.owner = e.owner;
    info.style = e.style;
    info.exStyle = e.exStyle;
    info.rect = RECT{e.left, e.top, e.right, e.bottom};
    info.id = e.id;
    info.z = e.z;
    info.boxType = e.boxType;
    info.hiddenWithOwner = e.hiddenWithOwner != 0;
    info.className = ReadText(e.className, 64);
    info.title = ReadText(e.title, 256);
    info.boxText = ReadText(e.boxText, 512);
    return info;
}

// Holds the in-process lock and the file lock: threads of one process share
// the descriptor, and flock only excludes other processes.
class Locked {
public:
    // The guard is built from m_.lock, so m_ has to stay declared before guard_. Open runs with
    // the mutex held, and the file lock is taken last because Open supplies the descriptor.
    Locked() : m_(TheMapping()), guard_(m_.lock)
    {
        Open();
        if (m_.fd >= 0)
            flock(m_.fd, LOCK_EX);
    }
    ~Locked()
    {
        // Runs before guard_ is destroyed, so the file lock is dropped while other threads here
        // are still kept out; the other way round could drop a lock the next thread had just taken
        // on the same descriptor.
        if (m_.fd >= 0)
            flock(m_.fd, LOCK_UN);
    }
    bool Ok() const { return m_.header != nullptr; }
    Header& H() { return *m_.header; }
    Entry* Begin() { return m_.entries; }
    Entry* End() { return m_.entries + kCapacity; }

    Entry* Find(uint32_t hwnd)
    {
        // Zero marks a free slot, so a search for it would return one of those.
        if (!Ok() || hwnd == 0)
            return nullptr;
        for (Entry* e = Begin(); e != End(); ++e) {
            if (e->hwnd != hwnd)
                continue;
            // A dead owner takes all its entries with it, not just this one, so even a plain
            // lookup can write to the table. Shell windows have pid 0 and do not expire.
            if (e->pid != 0 && !ProcessAlive(e->pid)) {
                PurgeProcess(e->pid);
                return nullptr;
            }
            return e;
        }
        return nullptr;
    }

    void PurgeProcess(int32_t pid)
    {
        for (Entry* e = Begin(); e != End(); ++e)
            if (e->hwnd && e->pid == pid)
                std::memset(e, 0, sizeof(Entry));
        // Find may meet another dead process here and purge that one too. The nesting ends because
        // the entries are wiped first, and each further purge removes at least one more.
        if (!Find(H().foreground))
            H().foreground = 0;
        if (!Find(H().focus))
            H().focus = 0;
    }

    uint32_t AddLocked(const WindowInfo& info)
    {
        for (Entry* e = Begin(); e != End(); ++e) {
            if (e->hwnd)
                continue;
            std::memset(e, 0, sizeof(Entry));
            ToEntry(info, e);
            // Round the window range, past windows that still live.
            const uint32_t values = (kHandles.end - kHandles.first) / kHandles.step;
            uint32_t hwnd;
            // The slot's own hwnd is still 0 during this search, so Find cannot match it and a
            // purge inside Find passes over it. A handle is tried again only after the serial has
            // gone round the whole range.
            do
                hwnd = kHandles.first + kHandles.step * (H().nextSerial++ % values);
            while (Find(hwnd));
            e->hwnd = hwnd;
            // A new window starts with the next counter value, whatever z the caller passed.
            e->z = ++H().zCounter;
            return e->hwnd;
        }
        return 0;
    }

private:
    void Open()
    {
        if (m_.header)
            return;
        // Registered once per process, even with no device root yet. The hook calls Reset, which
        // locks the mutex itself, so it must not fire on a thread that holds a Locked.
        if (!m_.hookAdded) {
            m_.hookAdded = true;
            device::AddResetHook([] { WindowTable::Reset(); });
        }
        if (!device::HasRoot())
            return;
        std::string path = device::HostPath("run/windows.tbl");
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            core::TraceLine("window table: cannot open %s (%s)", path.c_str(), strerror(errno));
            return;
        }
        // Covers sizing and first setup: of two processes starting together, the second waits here
        // and then finds the magic already written.
        flock(fd, LOCK_EX);
        // Blocks before the mapping: on a full file system a store into a
        // page without one would raise SIGBUS.
        if (const int reserved = device::ReserveFileBlocks(fd, kFileSize); reserved != 0) {
            core::TraceLine("window table: cannot reserve %s (%s)", path.c_str(), strerror(reserved));
            flock(fd, LOCK_UN);
            close(fd);
            return;
        }
        void* p = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            flock(fd, LOCK_UN);
            close(fd);
            return;
        }
        m_.fd = fd;
        m_.header = static_cast<Header*>(p);
        m_.entries = reinterpret_cast<Entry*>(static_cast<char*>(p) + sizeof(Header));
        // A newly made file has no magic, so it takes this path as well as one of another version.
        if (m_.header->magic != kMagic || m_.header->version != kVersion)
            InitShell();
        flock(fd, LOCK_UN);
    }

    // The shell's own windows exist from the start: the desktop with its menu
    // bar, and the input panel button.
    void InitShell()
    {
        // Clears the counters and any old entries, so the desktop, menu bar and button get z 1, 2
        // and 3. AddLocked works here because the header is already set and both locks are held.
        // The desktop goes first, as the menu bar needs its handle as parent. With the default 240
        // by 320 screen and bar height 26, the menu bar covers 0,294 to 240,320 and the button
        // 96,294 to 144,320.
        std::memset(m_.header, 0, kFileSize);
        Header& h = *m_.header;
        h.magic = kMagic;
        h.version = kVersion;
        h.capacity = kCapacity;
        int w = int(device::ProfileInt("screen.width", 240));
        int ht = int(device::ProfileInt("screen.height", 320));
        int bar = int(device::ProfileInt("menubar.height", 26));
        WindowInfo desk;
        desk.className = u"DesktopExplorerWindow";
        desk.title = u"Desktop";
        desk.style = 0x10000000u;  // visible
        desk.rect = RECT{0, 0, w, ht};
        h.desktop = AddLocked(desk);
        WindowInfo menu;
        menu.className = u"menu_worker";
        menu.parent = h.desktop;
        menu.style = 0x50000000u;
        menu.rect = RECT{0, ht - bar, w, ht};
        h.desktopMenuBar = AddLocked(menu);
        WindowInfo sip;
        sip.className = u"MS_SIPBUTTON";
        sip.title = u"MS_SIPBUTTON";
        sip.style = 0x90000000u;  // popup, visible
        sip.rect = RECT{w / 2 - 24, ht - bar, w / 2 + 24, ht};
        h.sipButton = AddLocked(sip);
    }

    Mapping& m_;
    std::lock_guard<std::mutex> guard_;
};

}  // namespace

bool ProcessAlive(int32_t pid)
{
    // Zero stands for the shell and counts as alive. Zero and negative values must not reach kill,
    // which would address process groups.
    if (pid <= 0)
        return pid == 0;
    // Signal 0 only tests for existence; EPERM means the process is there but may not be
    // signalled.
    return kill(pid, 0) == 0 || errno == EPERM;
}

uint32_t WindowTable::Add(const WindowInfo& info)
{
    Locked t;
    if (!t.Ok())
        return 0;
    return t.AddLocked(info);
}

void WindowTable::Remove(uint32_t hwnd)
{
    Locked t;
    Entry* e = t.Find(hwnd);
    if (!e)
        return;
    std::memset(e, 0, sizeof(Entry));
    // Cleared at once, so that a later window given the same handle does not inherit the
    // foreground or focus.
    if (t.H().foreground == hwnd)
        t.H().foreground = 0;
    if (t.H().focus == hwnd)
        t.H().focus = 0;
}

bool WindowTable::Get(uint32_t hwnd, WindowInfo* info)
{
    Locked t;
    Entry* e = t.Find(hwnd);
    if (!e)
        return false;
    if (info)
        *info = FromEntry(*e);
    return true;
}

bool WindowTable::Update(uint32_t hwnd, Field fields, const WindowInfo& info)
{
    Locked t;
    Entry* e = t.Find(hwnd);
    if (!e)
        return false;
    // Copies only the groups whose bits are set: Rect | Title is 4 + 8 = 12 and leaves the rest as
    // it was. Class name, owner, pid and tid have no bit and stay as added.
    uint32_t f = uint32_t(fields);
    if (f & uint32_t(Field::Style))
        e->style = info.style;
    if (f & uint32_t(Field::ExStyle))
        e->exStyle = info.exStyle;
    if (f & uint32_t(Field::Rect)) {
        e->left = info.rect.left;
        e->top = info.rect.top;
        e->right = info.rect.right;
        e->bottom = info.rect.bottom;
    }
    if (f & uint32_t(Field::Title))
        CopyText(e->title, 256, info.title);
    if (f & uint32_t(Field::Parent))
        e->parent = info.parent;
    if (f & uint32_t(Field::Z))
        e->z = info.z;
    if (f & uint32_t(Field::Id))
        e->id = info.id;
    if (f & uint32_t(Field::Box)) {
        e->boxType = info.boxType;
        CopyText(e->boxText, 512, info.boxText);
    }
    if (f & uint32_t(Field::HiddenWithOwner))
        e->hiddenWithOwner = info.hiddenWithOwner ? 1 : 0;
    return true;
}

void WindowTable::BringToTop(uint32_t hwnd)
{
    Locked t;
    Entry* e = t.Find(hwnd);
    if (!e)
        return;
    // Above every sibling: children are made below theirs, at the top of
    // the range, so the counter alone would put a child at the bottom.
    uint32_t top = t.H().zCounter;
    // With the counter at 7 and a sibling at z 900, the window gets 901 and the counter follows to
    // 901.
    for (Entry* x = t.Begin(); x != t.End(); ++x)
        if (x->hwnd && x != e && x->parent == e->parent)
            top = std::max(top, x->z);
    e->z = top + 1;
    t.H().zCounter = e->z;
}

void WindowTable::PlaceAbove(uint32_t hwnd, uint32_t under)
{
    Locked t;
    Entry* e = t.Find(hwnd);
    Entry* u = t.Find(under);
    if (!e || !u)
        return;
    // Everything above 'under' moves up one step to make room.
    uint32_t z = u->z;
    // With 'under' at 5 and siblings at 6 and 8, those become 7 and 9 and the window takes 6. The
    // counter rises by at least one, as the topmost sibling may have moved past it.
    for (Entry* x = t.Begin(); x != t.End(); ++x)
        if (x->hwnd && x->parent == u->parent && x->z > z)
            ++x->z;
    e->z = z + 1;
    t.H().zCounter = std::max(t.H().zCounter + 1, z + 1);
}

std::vector<WindowInfo> WindowTable::All()
{
    Locked t;
    std::vector<WindowInfo> out;
    if (!t.Ok())
        return out;
    std::vector<int32_t> dead;
    for (Entry* e = t.Begin(); e != t.End(); ++e) {
        if (!e->hwnd)
            continue;
        if (e->pid != 0 && !ProcessAlive(e->pid)) {
            dead.push_back(e->pid);
            continue;
        }
        out.push_back(FromEntry(*e));
    }
    // A process with three windows is listed three times; the repeated purges find no more entries
    // of it.
    for (int32_t pid : dead)
        t.PurgeProcess(pid);
    return out;
}

void WindowTable::RemoveProcess(int32_t pid)
{
    Locked t;
    if (t.Ok())
        t.PurgeProcess(pid);
}

uint32_t WindowTable::Foreground()
{
    Locked t;
    if (!t.Ok())
        return 0;
    if (!t.Find(t.H().foreground))
        t.H().foreground = 0;
    return t.H().foreground;
}

uint32_t WindowTable::SetForeground(uint32_t hwnd)
{
    Locked t;
    if (!t.Ok())
        return 0;
    uint32_t old = t.Find(t.H().foreground) ? t.H().foreground : 0;
    // Stored without a check: a handle with no live entry turns into 0 at the next Foreground
    // call. The old value is read first, and is 0 if that window has gone.
    t.H().foreground = hwnd;
    return old;
}

uint32_t WindowTable::Focus()
{
    Locked t;
    if (!t.Ok())
        return 0;
    if (!t.Find(t.H().focus))
        t.H().focus = 0;
    return t.H().focus;
}

uint32_t WindowTable::SetFocusValue(uint32_t hwnd)
{
    Locked t;
    if (!t.Ok())
        return 0;
    uint32_t old = t.Find(t.H().focus) ? t.H().focus : 0;
    t.H().focus = hwnd;
    return old;
}

uint32_t WindowTable::Desktop()
{
    Locked t;
    return t.Ok() ? t.H().desktop : 0;
}

uint32_t WindowTable::DesktopMenuBar()
{
    Locked t;
    return t.Ok() ? t.H().desktopMenuBar : 0;
}

uint32_t WindowTable::SipButton()
{
    Locked t;
    return t.Ok() ? t.H().sipButton : 0;
}

void WindowTable::Reset()
{
    Mapping& m = TheMapping();
    // Takes the mutex directly, because a Locked would map the file just to drop it. The file
    // itself stays, and the next Locked opens whatever the device root then names.
    std::lock_guard<std::mutex> guard(m.lock);
    if (m.header)
        munmap(m.header, kFileSize);
    if (m.fd >= 0)
        close(m.fd);
    m.header = nullptr;
    m.entries = nullptr;
    m.fd = -1;
}

}  // namespace platform::user
