/*
 * Appends event lines to a log under the device root and reads them back. Each append opens,
 * locks, writes and closes the file, so writers in several processes take turns. The reader takes
 * no lock.
 */
#include "shell/shell_events.h"

#include "core/device_root.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace platform::shell {

namespace {
std::string LogPath()
{
    std::filesystem::create_directories(device::HostPath("devices/display"));
    return device::HostPath("devices/display/shell.log");
}
}  // namespace

void RecordEvent(const std::string& line)
{
    int fd = open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    // Recording is best effort: a log that cannot be opened drops the event silently.
    if (fd < 0)
        return;
    flock(fd, LOCK_EX);
    std::string l = line + "\n";
    (void)!write(fd, l.data(), l.size());
    flock(fd, LOCK_UN);
    close(fd);
}

std::vector<std::string> Events()
{
    std::vector<std::string> out;
    std::ifstream in(LogPath());
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

}  // namespace platform::shell
