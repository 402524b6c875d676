// Timed application starts, one line per program in devices/run_app_at_time:
//   "<year> <month> <day> <hour> <minute> <second> <ms>\t<program, UTF-8>"
// Every change reads, edits and rewrites the file under an exclusive lock,
// so requests of several processes do not overwrite each other.
#include "device/run_app_at_time.h"

#include "core/device_root.h"
#include "core/utf.h"

#include <errhandlingapi.h>
#include <handleapi.h>
#include <notify.h>
#include <processthreadsapi.h>
#include <sysinfoapi.h>
#include <timezoneapi.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace platform::device {
namespace {

constexpr char kFile[] = "devices/run_app_at_time";

// Turns errno values into the codes that CeRunAppAtTime passes to SetLastError. An errno without a
// case of its own, such as EIO, becomes ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOSPC: return ERROR_DISK_FULL;
    default: return ERROR_GEN_FAILURE;
    }
}

// The file opened and locked; closed (and unlocked) on destruction.
class LockedFile {
public:
    // lockKind is LOCK_SH for reading alone and LOCK_EX for anything that will call WriteAll. The
    // object ends up either open and locked, or with fd_ at -1 and the reason in error_, so
    // callers test Ok() before they read.
    explicit LockedFile(int lockKind)
    {
        std::string dir = HostPath("devices");
        ::mkdir(dir.c_str(), 0777);
        // O_CREAT applies to readers too, so a query before the first request finds an empty file
        // instead of an error. O_CLOEXEC matters for the lock: a flock lasts until every copy of
        // the descriptor is closed, and a program started meanwhile would otherwise carry one.
        fd_ = ::open(HostPath(kFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            error_ = errno;
            return;
        }
        // Blocks until the lock is granted. A signal can interrupt the wait with EINTR, which is
        // simply tried again.
        while (::flock(fd_, lockKind) != 0) {
            if (errno != EINTR) {
                // Saved before close, which may change errno.
                error_ = errno;
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~LockedFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor twice, and the first close would already drop the
    // lock.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Error() const { return error_; }

    bool ReadAll(std::string& out)
    {
        out.clear();
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            // Reads at an explicit offset, so the result does not depend on the file position and
            // WriteAll needs no seek afterwards.
            ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return false;
            }
            if (n == 0)
                return true;
            out.append(buffer, static_cast<size_t>(n));
            at += n;
        }
    }

    // Needs LOCK_EX: between the truncation and the last write the file is incomplete, and only
    // the lock keeps other LockedFile users from reading it then.
    bool WriteAll(const std::string& text)
    {
        if (::ftruncate(fd_, 0) != 0) {
            error_ = errno;
            return false;
        }
        size_t done = 0;
        while (done < text.size()) {
            ssize_t n = ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error_ = errno;
                return false;
            }
            // A write may take fewer bytes than asked for, so the loop goes on from where the last
            // one stopped.
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

// One line of the file; false for a line that is not one of ours (skipped).
bool ParseLine(const std::string& line, ScheduledStart& out)
{
    // The first tab ends the time part, so later tabs belong to the program name. A line with
    // nothing after the tab is refused.
    size_t tab = line.find('\t');
    if (tab == std::string::npos || tab + 1 >= line.size())
        return false;
    unsigned v[7];
    char tail = 0;
    // The final %c catches leftovers: "2024 5 6 7 8 9 0" converts 7 values and passes, while "2024
    // 5 6 7 8 9 0x" converts 8 and is refused.
    if (std::sscanf(line.substr(0, tab).c_str(), "%u %u %u %u %u %u %u%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                    &v[6], &tail) != 7)
        return false;
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(v[0]);
    time.wMonth = static_cast<WORD>(v[1]);
    time.wDay = static_cast<WORD>(v[2]);
    time.wHour = static_cast<WORD>(v[3]);
    time.wMinute = static_cast<WORD>(v[4]);
    time.wSecond = static_cast<WORD>(v[5]);
    time.wMilliseconds = static_cast<WORD>(v[6]);
    FILETIME check{};
    // Fills the day of the week, and refuses what no valid request wrote.
    if (!SystemTimeToFileTime(&time, &check) || !FileTimeToSystemTime(&check, &time))
        return false;
    out.program = core::FromUtf8(line.substr(tab + 1));
    out.localTime = time;
    return true;
}

std::vector<ScheduledStart> ParseAll(const std::string& text)
{
    std::vector<ScheduledStart> starts;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without a line break runs to the end of the text. An empty line has no tab,
        // so ParseLine skips it.
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        ScheduledStart start;
        if (ParseLine(text.substr(at, end - at), start))
            starts.push_back(std::move(start));
        at = end + 1;
    }
    return starts;
}

// The inverse of ParseAll. The day of the week is not written, because ParseLine works it out
// again. Lines that ParseAll skipped are not in the vector and so vanish at the next rewrite.
std::string Format(const std::vector<ScheduledStart>& starts)
{
    std::string text;
    for (const ScheduledStart& s : starts) {
        // Seven WORDs of at most 5 digits, six spaces, the tab and the terminator need 43
        // characters at most.
        char head[64];
        std::snprintf(head, sizeof head, "%u %u %u %u %u %u %u\t", s.localTime.wYear, s.localTime.wMonth,
                      s.localTime.wDay, s.localTime.wHour, s.localTime.wMinute, s.localTime.wSecond,
                      s.localTime.wMilliseconds);
        text += head;
        text += core::ToUtf8(s.program);
        text += '\n';
    }
    return text;
}

// Folds A to Z only; other letters must match exactly for two program names to count as the same.
char16_t FoldAscii(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

bool SameProgram(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

}  // namespace

// Splits the records under the lock, writes back those still pending and only then starts the due
// ones. If the rewrite fails nothing is started, so a start always follows the clearing of its
// record.
int StartDueAppStarts()
{
    // Declared outside the locked block so that the programs start after the lock is released; one
    // of them may call CeRunAppAtTime itself, which needs the same lock.
    std::vector<ScheduledStart> due;
    {
        LockedFile file(LOCK_EX);
        std::string text;
        if (!file.Ok() || !file.ReadAll(text))
            return 0;
        SYSTEMTIME nowTime{};
        GetLocalTime(&nowTime);
        FILETIME now{};
        // Both sides are local times turned into FILETIMEs, which can be compared directly, with
        // no time zone conversion.
        SystemTimeToFileTime(&nowTime, &now);
        std::vector<ScheduledStart> pending;
        for (ScheduledStart& start : ParseAll(text)) {
            // An equal time is due: with the clock at 12:00:00.000, a record for 12:00:00.000
            // starts and one for 12:00:00.001 stays pending.
            FILETIME at{};
            SystemTimeToFileTime(&start.localTime, &at);
            (CompareFileTime(&at, &now) <= 0 ? due : pending).push_back(std::move(start));
        }
        // With nothing due the file is left as it is.
        if (due.empty() || !file.WriteAll(Format(pending)))
            return 0;
    }
    int started = 0;
    for (const ScheduledStart& start : due) {
        // CreateProcessW takes a writable command line, so each start gets its own buffer instead
        // of the literal.
        std::u16string line = u"AppRunAtTime";
        PROCESS_INFORMATION pi{};
        if (!CreateProcessW(start.program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            nullptr, &pi)) {
            std::fprintf(stderr, "timed start of %s failed, error %u\n", core::ToUtf8(start.program).c_str(),
                         static_cast<unsigned>(GetLastError()));
            continue;
        }
        // Closing the handles does not end the program; it only gives up this process's references
        // to it.
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        ++started;
    }
    return started;
}

std::vector<ScheduledStart> ScheduledAppStarts()
{
    // Readers share the lock with each other but wait for a writer to finish. A failure gives an
    // empty list, the same as no records.
    LockedFile file(LOCK_SH);
    std::string text;
    if (!file.Ok() || !file.ReadAll(text))
        return {};
    return ParseAll(text);
}

}  // namespace platform::device

// Sets, replaces or, with a null lpTime, removes the timed start of a program. SameProgram decides
// which records belong to it.
BOOL WINAPI CeRunAppAtTime(WCHAR* pwszAppName, SYSTEMTIME* lpTime)
{
    using platform::device::ScheduledStart;
    const size_t length = platform::core::Length16(pwszAppName);
    // ParseLine would not read back a record with an empty name.
    if (length == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::u16string program(pwszAppName, length);
    // A line break would end the record early.
    if (program.find_first_of(u"\r\n") != std::u16string::npos) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    SYSTEMTIME time{};
    if (lpTime) {
        FILETIME check{};
        if (!SystemTimeToFileTime(lpTime, &check))
            return FALSE;  // ERROR_INVALID_PARAMETER is set
        // Converting back fills in the day of the week, which SystemTimeToFileTime ignores in the
        // caller's structure.
        FileTimeToSystemTime(&check, &time);
    }

    platform::device::LockedFile file(LOCK_EX);
    std::string text;
    if (!file.Ok() || !file.ReadAll(text)) {
        SetLastError(platform::device::ErrorFromErrno(file.Error()));
        return FALSE;
    }
    std::vector<ScheduledStart> starts = platform::device::ParseAll(text);
    // The first matching record takes the new time in place and further ones are erased. With
    // records A, B, a, a request for A leaves A (new time), B; a null lpTime leaves only B.
    bool replaced = false;
    for (auto it = starts.begin(); it != starts.end();) {
        if (!platform::device::SameProgram(it->program, program)) {
            ++it;
        } else if (lpTime && !replaced) {
            it->localTime = time;
            replaced = true;
            ++it;
        } else {
            it = starts.erase(it);
        }
    }
    if (lpTime && !replaced)
        starts.push_back(ScheduledStart{program, time});
    if (!file.WriteAll(platform::device::Format(starts))) {
        SetLastError(platform::device::ErrorFromErrno(file.Error()));
        return FALSE;
    }
    return TRUE;
}
