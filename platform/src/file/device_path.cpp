/*
 * Translates between device paths and host paths below the fs folder, and opens entries there.
 * MapDevicePath first reduces a path to a list of names by text alone, then looks each one up on
 * the host regardless of case and records the spelling found. The resulting key, relative to the
 * root, is the form OpenBelowRoot takes; that function walks the folders again, since the host may
 * have changed since the mapping. DevicePathFromHost goes the other way. Nothing is cached between
 * calls.
 */
#include "device_path.h"

#include "case_fold.h"
#include "core/device_root.h"
#include "core/utf.h"

#include <winerror.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace platform::file {

namespace {

bool IsSeparator(char16_t c)
{
    return c == u'\\' || c == u'/';
}

// Characters no device file name may contain. Wildcards are matched by the
// find functions before a path gets here.
bool IsInvalidUnit(char16_t c)
{
    return c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*';
}

// Unpaired surrogates have no UTF-8 form; two such names would collapse into
// one host name, so they are refused.
bool HasUnpairedSurrogate(std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF)
                return true;
            // Steps over the low half of a valid pair, which the next round would otherwise take
            // for a lone one.
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

// Finds an entry of folder whose name equals name case-insensitively.
bool FindFolded(const std::string& folder, std::u16string_view name, std::string* found)
{
    // A folder that cannot be opened counts as having no match. If several names differ only in
    // case, the first one readdir returns wins.
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return false;
    bool hit = false;
    while (dirent* e = readdir(dir)) {
        std::u16string entry = core::FromUtf8(e->d_name);
        if (EqualsFolded(entry, name)) {
            *found = e->d_name;
            hit = true;
            break;
        }
    }
    closedir(dir);
    return hit;
}

}  // namespace

// For "\a\b.txt", a missing file in an existing folder gives ERROR_FILE_NOT_FOUND; a missing "a"
// gives ERROR_PATH_NOT_FOUND.
DWORD MappedPath::MissingError() const
{
    return parentExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

std::string FileSystemRoot()
{
    return device::HostPath("fs");
}

MappedPath MapDevicePath(std::u16string_view devicePath)
{
    MappedPath out;
    if (devicePath.empty()) {
        // No path at all is not the root.
        out.error = ERROR_PATH_NOT_FOUND;
        return out;
    }
    // Normalise first: "." and ".." by name, so ".." never walks through a
    // host link and the root cannot be left.
    std::vector<std::u16string> parts;
    // Leading, doubled and trailing separators give empty components, which are skipped. For
    // example, "\Temp\..\My.\\x" becomes the names "My" and "x".
    size_t i = 0;
    while (i < devicePath.size()) {
        while (i < devicePath.size() && IsSeparator(devicePath[i]))
            ++i;
        size_t start = i;
        while (i < devicePath.size() && !IsSeparator(devicePath[i]))
            ++i;
        std::u16string_view comp = devicePath.substr(start, i - start);
        if (comp.empty() || comp == u".")
            continue;
        if (comp == u"..") {
            // Going above the root is an error; the path is not cut off at the root.
            if (parts.empty()) {
                out.error = ERROR_PATH_NOT_FOUND;
                return out;
            }
            parts.pop_back();
            continue;
        }
        for (char16_t c : comp) {
            if (IsInvalidUnit(c)) {
                out.error = ERROR_INVALID_NAME;
                return out;
            }
        }
        if (HasUnpairedSurrogate(comp)) {
            out.error = ERROR_INVALID_NAME;
            return out;
        }
        // Windows drops trailing dots and spaces of a name; a name of only
        // dots and spaces is not one.
        size_t end = comp.find_last_not_of(u". ");
        if (end == std::u16string_view::npos) {
            out.error = ERROR_INVALID_NAME;
            return out;
        }
        parts.emplace_back(comp.substr(0, end + 1));
    }

    std::string current = FileSystemRoot();
    out.parent = current;
    if (parts.empty()) {
        struct stat st {};
        // key and leaf stay empty for the root, and OpenBelowRoot takes an empty key as the root.
        out.host = current;
        out.isRoot = true;
        out.exists = stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        out.parentExists = out.exists;
        return out;
    }
    bool walking = true;  // every component so far exists as a folder
    // With only a folder "data" on the host, "\DATA\New\f.txt" gives the key "data/New/f.txt",
    // with exists and parentExists both false.
    for (size_t n = 0; n < parts.size(); ++n) {
        bool last = n + 1 == parts.size();
        std::string given = core::ToUtf8(parts[n]);
        if (last) {
            out.parent = current;
            out.parentExists = walking;
            // The leaf keeps the caller's spelling, while host and key take the spelling found on
            // the host.
            out.leaf = given;
        }
        std::string name = given;
        struct stat st {};
        bool present = false;
        // Below a missing folder nothing can exist, so the remaining names are appended as given.
        if (walking) {
            // The exact spelling goes first: it saves a folder scan and decides between names that
            // differ only in case. lstat reports a link itself and not its target, which the test
            // below needs.
            present = lstat((current + "/" + given).c_str(), &st) == 0;
            if (!present) {
                std::string found;
                if (FindFolded(current, parts[n], &found)) {
                    name = found;
                    present = lstat((current + "/" + name).c_str(), &st) == 0;
                }
            }
            // A host link below the device's root is no entry of the device:
            // followed, it would lead anywhere on the host.
            if (present && S_ISLNK(st.st_mode)) {
                out.error = ERROR_ACCESS_DENIED;
                return out;
            }
        }
        current += "/";
        current += name;
        if (!out.key.empty())
            out.key += '/';
        out.key += name;
        if (last)
            out.exists = present;
        else
            walking = present && S_ISDIR(st.st_mode);
    }
    out.host = current;
    return out;
}

// Opens an entry by its key, one folder at a time, each relative to the descriptor of the one
// before. For "a/b/c" it opens a, then b, then c with the caller's flags. O_NOFOLLOW makes a link
// at any of these steps fail. Returns a descriptor the caller must close, or -1 with errno set.
int OpenBelowRoot(const std::string& key, int flags, unsigned mode)
{
    if (key.empty())
        return open(FileSystemRoot().c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    int folder = open(FileSystemRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return -1;
    size_t start = 0;
    for (size_t cut = key.find('/'); cut != std::string::npos; cut = key.find('/', start)) {
        const std::string name = key.substr(start, cut - start);
        int next = openat(folder, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Saved because close may change errno, which the caller reads after a failure.
        int error = errno;
        close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
        start = cut + 1;
    }
    int fd = openat(folder, key.c_str() + start, flags | O_NOFOLLOW | O_CLOEXEC, static_cast<mode_t>(mode));
    int error = errno;
    close(folder);
    errno = error;
    return fd;
}

DWORD DevicePathFromHost(std::string_view hostPath, std::u16string* devicePath)
{
    std::string root = FileSystemRoot();
    // The root must end at a component boundary: with the root "/d/fs", "/d/fs/a" is accepted and
    // "/d/fsx" is not.
    if (hostPath.substr(0, root.size()) != root || (hostPath.size() > root.size() && hostPath[root.size()] != '/'))
        return ERROR_PATH_NOT_FOUND;
    std::string_view rest = hostPath.substr(root.size());
    std::u16string out;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == '/')
            ++i;
        size_t start = i;
        while (i < rest.size() && rest[i] != '/')
            ++i;
        if (i == start)
            break;
        std::string_view comp = rest.substr(start, i - start);
        // The prefix test compares text only, so a ".." could lead out of the root after passing
        // it.
        if (comp == "." || comp == "..")
            return ERROR_PATH_NOT_FOUND;
        out += u'\\';
        out += core::FromUtf8(comp);
    }
    // Nothing after the root means the root itself, written as a single backslash.
    if (out.empty())
        out.push_back(u'\\');
    *devicePath = out;
    return ERROR_SUCCESS;
}

// Both results are views into path and last only as long as its text. "\a\b" gives "\a" and "b";
// "\b" and "b" both give an empty folder; a trailing separator gives an empty last part.
void SplitLastComponent(std::u16string_view path, std::u16string_view* folder, std::u16string_view* last)
{
    size_t cut = path.find_last_of(u"\\/");
    if (cut == std::u16string_view::npos) {
        *folder = std::u16string_view();
        *last = path;
    } else {
        *folder = path.substr(0, cut);
        *last = path.substr(cut + 1);
    }
}

}  // namespace platform::file
