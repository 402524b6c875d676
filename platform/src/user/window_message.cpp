// Registered window messages: one id per name on the whole device, from a
// table in run/ shared by every process. Names compare case-insensitively.
#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"

#include <windows.h>
#include <winuser.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

constexpr UINT kFirstId = 0xC000;
constexpr UINT kLastId = 0xFFFF;

// Only ASCII A to Z is folded, so "Foo" and "foo" share an id, while accented letters differing in
// case stay distinct.
std::string Fold(std::u16string_view name)
{
    std::u16string lower(name);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return platform::core::ToUtf8(lower);
}

}  // namespace

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    size_t len = platform::core::Length16(lpString);
    if (!lpString || len == 0 || len > 255) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = Fold(std::u16string_view(lpString, len));
    // Stored hex-encoded, one "id hex" line per name, so no name can break the format.
    std::string hex;
    for (unsigned char c : key) {
        char b[3];
        // Two digits and the terminator fill b exactly; "Az", folded to "az", becomes "617a".
        std::snprintf(b, sizeof(b), "%02x", c);
        hex += b;
    }
    std::string path = platform::device::HostPath("run/atoms");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    // Held across both scan and append, so two processes cannot each miss a name and pick the same
    // next id.
    flock(fd, LOCK_EX);
    UINT found = 0;
    // One below the range, so an empty table gives 0xBFFF + 1 = 0xC000 as its first id.
    UINT last = kFirstId - 1;
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            unsigned id = 0;
            std::string h;
            if (!(fields >> id >> h))
                continue;
            if (id > last)
                last = id;
            if (h == hex)
                found = id;
        }
    }
    // Once 0xFFFF is taken, known names still resolve but new ones leave found at 0.
    if (!found && last < kLastId) {
        found = last + 1;
        std::string line = std::to_string(found) + " " + hex + "\n";
        // The scan used its own stream, so fd is still at offset 0 and writing without this seek
        // would overwrite the first entries.
        lseek(fd, 0, SEEK_END);
        if (write(fd, line.data(), line.size()) != ssize_t(line.size()))
            found = 0;
    }
    flock(fd, LOCK_UN);
    close(fd);
    // Reached with 0 by a full table or an incomplete write.
    if (!found)
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return found;
}
