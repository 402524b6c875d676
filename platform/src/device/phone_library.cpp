// Calls placed through the phone library: the device has no radio behind it
// here, so a call is recorded in devices/phone/calls.log (one UTF-8 number a
// line), appended under an exclusive lock so that the calls of several
// processes all land.
#include "device/phone_library.h"

#include "core/device_root.h"
#include "core/trace.h"
#include "core/utf.h"

#include <phone.h>
#include <winerror.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace platform::device {
namespace {

constexpr char kFolder[] = "devices/phone";
constexpr char kLog[] = "devices/phone/calls.log";

bool AppendLine(const std::string& line)
{
    ::mkdir(HostPath("devices").c_str(), 0777);
    ::mkdir(HostPath(kFolder).c_str(), 0777);
    int fd = ::open(HostPath(kLog).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    const std::string text = line + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return written;
}

LONG WINAPI PhoneMakeCall(PHONEMAKECALLINFO* info)
{
    if (!info || info->cbSize != sizeof(PHONEMAKECALLINFO) || !info->pszDestAddress || !*info->pszDestAddress)
        return E_INVALIDARG;
    const std::string number = core::ToUtf8(info->pszDestAddress);
    // A line break in the number would forge a second entry of the log.
    if (number.find_first_of("\r\n") != std::string::npos)
        return E_INVALIDARG;
    if (!AppendLine(number)) {
        core::TraceLine("PhoneMakeCall: the call log cannot be written");
        return E_FAIL;
    }
    return 0;
}

template <typename F>
FARPROC Proc(F* function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

}  // namespace

std::vector<module::LibraryExport> PhoneExports()
{
    return {{"PhoneMakeCall", PHONE_ORDINAL_MAKECALL, Proc(&PhoneMakeCall)}};
}

std::vector<std::u16string> PlacedCalls()
{
    std::vector<std::u16string> calls;
    std::ifstream in(HostPath(kLog));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            calls.push_back(core::FromUtf8(line));
    }
    return calls;
}

}  // namespace platform::device
