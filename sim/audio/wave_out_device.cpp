/*
 * Records MIDI messages and a mixer volume as small text files in the device folder, and makes
 * them readable again. AppendMidi adds one line per message under a file lock, MidiEvents parses
 * the lines back in file order, and Describe turns an event into readable text. The volume lives
 * in its own file, which SetVolume replaces as a whole.
 */
#include "audio/wave_out_device.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim::audio {

namespace {

std::string LogPath()
{
    return common::DevicePath("devices/audio/midi.log");
}

std::string VolumePath()
{
    return common::DevicePath("devices/audio/volume");
}

bool MakeFolder()
{
    const std::string root = common::DeviceFolder();
    std::error_code error;
    if (root.empty() || !std::filesystem::is_directory(root, error))
        return false;
    std::filesystem::create_directories(root + "/devices/audio", error);
    return !error;
}

// Names the controllers by their MIDI numbers; others keep the number, as in "control 64 127".
std::string Control(const MidiEvent& e)
{
    switch (e.Data1()) {
    case 7: return "volume " + std::to_string(e.Data2());
    case 10: return "pan " + std::to_string(e.Data2());
    case 6: return "data-entry " + std::to_string(e.Data2());
    case 38: return "data-entry-fine " + std::to_string(e.Data2());
    case 100: return "rpn-lsb " + std::to_string(e.Data2());
    case 101: return "rpn-msb " + std::to_string(e.Data2());
    case 123: return "all-notes-off";
    default: return "control " + std::to_string(e.Data1()) + " " + std::to_string(e.Data2());
    }
}

}  // namespace

int DeviceCount()
{
    const int64_t count = common::ProfileInt("audio.devices", 1);
    // A count outside 0 to 8 falls back to 1 and is not clamped: 9 gives 1, while 0 is kept and
    // means no device.
    return count >= 0 && count <= 8 ? static_cast<int>(count) : 1;
}

bool AppendMidi(uint64_t timeMs, uint32_t message)
{
    if (!MakeFolder())
        return false;
    // The longest line has 20 digits, a space, 10 digits and a newline, which with the terminator
    // is 33 bytes.
    char line[48];
    const int length = std::snprintf(line, sizeof line, "%" PRIu64 " %u\n", timeMs, message);
    const int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    const bool written = ::write(fd, line, length) == length;
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return written;
}

std::vector<MidiEvent> MidiEvents()
{
    std::vector<MidiEvent> events;
    std::ifstream in(LogPath());
    MidiEvent event;
    // Reading stops at the first text that is no number pair; a missing log gives no events.
    while (in >> event.timeMs >> event.message)
        events.push_back(event);
    return events;
}

void ClearMidiEvents()
{
    std::error_code error;
    std::filesystem::remove(LogPath(), error);
}

uint32_t Volume()
{
    std::ifstream in(VolumePath());
    uint32_t volume = 0;
    return in >> volume ? volume : 0xFFFFFFFFu;
}

bool SetVolume(uint32_t volume)
{
    if (!MakeFolder())
        return false;
    // Renaming a finished file into place keeps readers from seeing a half-written number.
    const std::string temporary = VolumePath() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        if (!(out << volume << '\n'))
            return false;
    }
    std::error_code error;
    std::filesystem::rename(temporary, VolumePath(), error);
    return !error;
}

std::string Describe(const MidiEvent& e)
{
    std::string what;
    switch (e.Status() >> 4) {
    case 0x8: what = "note-off " + std::to_string(e.Data1()); break;
    case 0x9:
        // By MIDI convention a note-on with velocity 0 ends the note.
        what = e.Data2() == 0 ? "note-off " + std::to_string(e.Data1())
                              : "note-on " + std::to_string(e.Data1()) + " " + std::to_string(e.Data2());
        break;
    case 0xB: what = Control(e); break;
    case 0xC: what = "program " + std::to_string(e.Data1()); break;
    // The two data bytes carry 7 bits each, the high half second: 64 and 0 give 64 << 7 = 8192,
    // the centre.
    case 0xE: what = "pitch-bend " + std::to_string(e.Data2() << 7 | e.Data1()); break;
    default: {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%06X", e.message & 0xFFFFFF);
        what = std::string("message ") + hex;
    }
    }
    return std::to_string(e.timeMs) + " ch" + std::to_string(e.Channel()) + " " + what;
}

}  // namespace sim::audio
