// The network between the handsets of a world: a submitted PDU is recorded,
// checked against the test rules and queued as SMS-DELIVER for the handset
// of its address, in a folder of the world that every device reaches.
#include "radio/radio.h"

#include "common/device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim::radio {
namespace {

std::string Digits(const std::string& number)
{
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return digits;
}

std::string HandsetFolder(const std::string& number)
{
    std::string world = common::WorldFolder();
    if (world.empty())
        return world;
    ::mkdir((world + "/handsets").c_str(), 0777);
    std::string folder = world + "/handsets/" + Digits(number);
    ::mkdir(folder.c_str(), 0777);
    return folder;
}

bool AppendLine(const std::string& path, const std::string& line)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    ::flock(fd, LOCK_EX);
    std::string text = line + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::flock(fd, LOCK_UN);
    ::close(fd);
    return written;
}

int64_t NowMillis()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string OwnNumber()
{
    return common::ProfileString("radio.number", "+15550000");
}

bool Deliver(const std::string& number, const std::vector<uint8_t>& deliverPdu)
{
    std::string folder = HandsetFolder(number);
    if (folder.empty() || Digits(number).empty())
        return false;
    static std::atomic<unsigned> counter{0};
    char name[96];
    std::snprintf(name, sizeof name, "%020lld-%08d-%08u",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()),
                  static_cast<int>(::getpid()), counter++);
    std::string temp = folder + "/." + name;
    {
        std::ofstream out(temp, std::ios::trunc);
        out << ToHex(deliverPdu) << "\n";
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), (folder + "/" + name + ".pdu").c_str()) == 0;
}

int32_t Submit(const std::vector<uint8_t>& submitPdu, const std::string& route)
{
    std::string root = common::DeviceFolder();
    if (root.empty())
        return static_cast<int32_t>(0x80004005);
    ::mkdir((root + "/devices").c_str(), 0777);
    ::mkdir((root + "/devices/radio").c_str(), 0777);
    AppendLine(root + "/devices/radio/sent.log", route + "\t" + ToHex(submitPdu));

    Sms sms;
    std::string error;
    if (!DecodeSubmit(submitPdu, &sms, &error))
        return static_cast<int32_t>(0x80070057);
    std::string prefix = common::ProfileString("radio.fail_prefix", "");
    if (!prefix.empty()) {
        int64_t type = common::ProfileInt("radio.fail_type", -1);
        std::string digits = Digits(sms.address);
        if (digits.compare(0, prefix.size(), prefix) == 0 && (type < 0 || type == sms.typeOfNumber))
            return static_cast<int32_t>(common::ProfileInt("radio.fail_code", 0x80004005));
    }
    Sms deliver = sms;
    deliver.address = OwnNumber();
    deliver.typeOfNumber = deliver.address.starts_with("+") ? kTypeInternational : kTypeUnknown;
    deliver.timeStamp = NowMillis() / 1000 * 1000;
    return Deliver(sms.address, EncodeDeliver(deliver)) ? 0 : static_cast<int32_t>(0x80004005);
}

bool TakeDelivered(std::vector<uint8_t>* deliverPdu)
{
    std::string folder = HandsetFolder(OwnNumber());
    if (folder.empty())
        return false;
    for (;;) {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
            std::string name = entry.path().filename().string();
            if (name.size() > 4 && name[0] != '.' && name.ends_with(".pdu"))
                names.push_back(name);
        }
        if (names.empty())
            return false;
        std::string path = folder + "/" + *std::min_element(names.begin(), names.end());
        // Taken by renaming it away, so that two readers never take one PDU.
        std::string taken = path + ".taken." + std::to_string(::getpid());
        if (std::rename(path.c_str(), taken.c_str()) != 0)
            continue;
        std::ifstream in(taken);
        std::string hex;
        std::getline(in, hex);
        ::unlink(taken.c_str());
        if (FromHex(hex, deliverPdu))
            return true;
    }
}

std::vector<std::string> SentLog()
{
    std::vector<std::string> lines;
    std::ifstream in(common::DevicePath("devices/radio/sent.log"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace sim::radio
