// One line per event in devices/led/events: "led <number> <state>" or
// "sound <type>". Lines are appended with O_APPEND in one write each, so
// several processes (the VM and its multimedia-timer thread, a test) never
// interleave within a line.
#include "led/notification.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace sim::led {

namespace {

std::string EventsPath()
{
    return common::DevicePath("devices/led/events");
}

// Makes devices/led on first use but not the device folder itself, so an event for a removed
// device fails instead of bringing it back.
bool Append(const std::string& line)
{
    std::string root = common::DeviceFolder();
    std::error_code error;
    if (root.empty() || !std::filesystem::is_directory(root, error))
        return false;
    std::filesystem::create_directories(root + "/devices/led", error);
    int fd = ::open(EventsPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
    return written == static_cast<ssize_t>(line.size());
}

}  // namespace

int LedCount()
{
    int64_t count = common::ProfileInt("led.count", 2);
    // Counts outside 1 to 32 fall back to 2, so a profile with 0 or 33 gives two LEDs.
    return count > 0 && count <= 32 ? static_cast<int>(count) : 2;
}

bool SetLed(int led, LedState state)
{
    int value = static_cast<int>(state);
    // With the default two LEDs only 0 and 1 pass; the state is checked too because an enum class
    // can carry a number with no name.
    if (led < 0 || led >= LedCount() || value < 0 || value > 2)
        return false;
    return Append("led " + std::to_string(led) + " " + std::to_string(value) + "\n");
}

bool PlaySound(uint32_t sound)
{
    return Append("sound " + std::to_string(sound) + "\n");
}

// A missing file gives an empty list, and unknown or incomplete lines are skipped. Fields that a
// kind does not use keep their defaults, so a read event equals one made by LedEvent or
// SoundEvent.
std::vector<Event> Events()
{
    std::vector<Event> events;
    std::ifstream in(EventsPath());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        Event event;
        if (kind == "led") {
            event.kind = Event::Kind::Led;
            if (!(fields >> event.led >> event.state))
                continue;
        } else if (kind == "sound") {
            event.kind = Event::Kind::Sound;
            if (!(fields >> event.sound))
                continue;
        } else {
            continue;
        }
        events.push_back(event);
    }
    return events;
}

void ClearEvents()
{
    std::error_code error;
    std::filesystem::remove(EventsPath(), error);
}

// Replays the log, and the last line for this LED wins; after ClearEvents it is Off again,
// whatever was set before.
LedState CurrentState(int led)
{
    LedState state = LedState::Off;
    for (const Event& event : Events())
        if (event.kind == Event::Kind::Led && event.led == led)
            state = static_cast<LedState>(event.state);
    return state;
}

std::string Describe(const Event& event)
{
    char text[48];
    if (event.kind == Event::Kind::Sound) {
        std::snprintf(text, sizeof text, "sound 0x%X", event.sound);
    } else {
        static const char* const kStates[] = {"off", "on", "blink"};
        // The number comes from the file unchecked, so the index is tested before the table is
        // used.
        const char* state = event.state >= 0 && event.state <= 2 ? kStates[event.state] : "?";
        std::snprintf(text, sizeof text, "led %d %s", event.led, state);
    }
    return text;
}

}  // namespace sim::led
