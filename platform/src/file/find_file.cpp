// Folder listings: FindFirstFileW, FindNextFileW, FindClose. The matching
// names are taken when the search starts, sorted case-insensitively so that
// every run lists in the same order; each entry is described when it is
// returned, and one removed meanwhile is skipped.
#include "case_fold.h"
#include "core/handle_table.h"
#include "core/utf.h"
#include "device_path.h"
#include "entry_info.h"
#include "wildcard.h"

#include <errhandlingapi.h>
#include <fileapi.h>
#include <winerror.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace platform::file;

class FindObject : public platform::core::KernelObject {
public:
    platform::core::ObjectKind Kind() const override { return platform::core::ObjectKind::FindFile; }

    std::string folderHost;
    std::string folderKey;
    std::vector<std::string> names;  // UTF-8 host names, "." and ".." included
    size_t next = 0;
    std::mutex lock;  // one handle may be stepped from several threads
};

std::string ParentKey(const std::string& key)
{
    size_t cut = key.rfind('/');
    return cut == std::string::npos ? std::string() : key.substr(0, cut);
}

// Fills data with the next entry that still exists; false at the end.
bool Deliver(FindObject& find, WIN32_FIND_DATAW* data)
{
    std::lock_guard<std::mutex> guard(find.lock);
    while (find.next < find.names.size()) {
        const std::string& name = find.names[find.next++];
        std::string host, key;
        if (name == ".") {
            host = find.folderHost;
            key = find.folderKey;
        } else if (name == "..") {
            host = find.folderHost + "/..";
            key = ParentKey(find.folderKey);
        } else {
            host = find.folderHost + "/" + name;
            key = find.folderKey.empty() ? name : find.folderKey + "/" + name;
        }
        // A host link is no device entry: it is neither listed nor followed.
        struct stat st {};
        if (lstat(host.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
            continue;
        EntryInfo info = DescribeEntry(st, key);
        std::memset(data, 0, sizeof *data);
        data->dwFileAttributes = info.attributes;
        data->ftCreationTime = info.creation;
        data->ftLastAccessTime = info.lastAccess;
        data->ftLastWriteTime = info.lastWrite;
        data->nFileSizeHigh = static_cast<DWORD>(info.size >> 32);
        data->nFileSizeLow = static_cast<DWORD>(info.size & 0xFFFFFFFFu);
        data->dwOID = static_cast<DWORD>(info.index & 0xFFFFFFFFu);
        std::u16string wide = platform::core::FromUtf8(name);
        if (wide.size() >= MAX_PATH)
            continue;  // cannot be named on the device
        std::memcpy(data->cFileName, wide.data(), wide.size() * sizeof(WCHAR));
        return true;
    }
    return false;
}

}  // namespace

HANDLE WINAPI FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData)
{
    if (!lpFileName || !lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::u16string_view folder, pattern;
    SplitLastComponent(lpFileName, &folder, &pattern);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    for (char16_t c : pattern) {
        if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|') {
            SetLastError(ERROR_INVALID_NAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    // "*.jad" and "\*.jad" both search the root.
    MappedPath m = MapDevicePath(folder.empty() ? std::u16string_view(u"\\") : folder);
    if (!m.ok()) {
        SetLastError(m.error);
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (!m.exists || lstat(m.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    auto find = std::make_shared<FindObject>();
    find->folderHost = m.host;
    find->folderKey = m.key;
    struct Entry {
        std::u16string folded;
        std::string name;
    };
    std::vector<Entry> entries;
    // The folder is opened without following links, so one put in its
    // place after the look lists nothing.
    int folderFd = OpenBelowRoot(m.key, O_RDONLY | O_DIRECTORY);
    DIR* dir = folderFd >= 0 ? fdopendir(folderFd) : nullptr;
    if (!dir && folderFd >= 0)
        close(folderFd);
    if (dir) {
        while (dirent* e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            std::u16string wide = platform::core::FromUtf8(e->d_name);
            if (MatchesPattern(pattern, wide))
                entries.push_back({Fold(wide), e->d_name});
        }
        closedir(dir);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
    });
    // A folder lists itself and its parent first, except the root, which has
    // no parent.
    if (!m.isRoot) {
        for (const char* dots : {".", ".."})
            if (MatchesPattern(pattern, platform::core::FromUtf8(dots)))
                find->names.emplace_back(dots);
    }
    for (Entry& e : entries)
        find->names.push_back(std::move(e.name));
    if (!Deliver(*find, lpFindFileData)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = platform::core::InsertHandle(find);
    if (!h)
        return INVALID_HANDLE_VALUE;
    SetLastError(ERROR_SUCCESS);
    return h;
}

BOOL WINAPI FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData)
{
    auto find = platform::core::LookupHandleAs<FindObject>(hFindFile, platform::core::ObjectKind::FindFile);
    if (!find)
        return FALSE;
    if (!lpFindFileData) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!Deliver(*find, lpFindFileData)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WINAPI FindClose(HANDLE hFindFile)
{
    auto find = platform::core::LookupHandleAs<FindObject>(hFindFile, platform::core::ObjectKind::FindFile);
    if (!find)
        return FALSE;
    return platform::core::RemoveHandle(hFindFile) ? TRUE : FALSE;
}
