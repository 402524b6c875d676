// The network between the handsets of a world: a submitted PDU is recorded
// and checked against the sending device's test rules; the world simulator
// turns it into an SMS-DELIVER for the handset of its address and queues it.
#include "radio/radio.h"

#include "common/device_folder.h"
#include "common/world.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace sim::radio {
namespace {

// The radio's requests to the world simulator.
constexpr uint8_t kRadioService = 1;
enum : uint8_t { kOpSubmit = 1, kOpDeliver = 2, kOpTake = 3 };

std::string Digits(const std::string& number)
{
    std::string digits;
    for (char c : number)
        if (c >= '0' && c <= '9')
            digits.push_back(c);
    return digits;
}

// The network's queue for a handset: a folder of the world, one file per
// PDU, named so that names sort in arrival order and written whole before
// they appear, so a queue outlives a simulator that ends and the next one
// continues it.
std::string HandsetFolder(const std::string& world, const std::string& number)
{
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

bool Queue(const std::string& world, const std::string& number, const std::vector<uint8_t>& deliverPdu)
{
    if (Digits(number).empty())
        return false;
    std::string folder = HandsetFolder(world, number);
    static unsigned counter = 0;
    char name[96];
    std::snprintf(name, sizeof name, "%020lld-%08u",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::system_clock::now().time_since_epoch())
                                             .count()),
                  counter++);
    std::string temp = folder + "/." + name;
    {
        std::ofstream out(temp, std::ios::trunc);
        out << ToHex(deliverPdu) << "\n";
        if (!out)
            return false;
    }
    return std::rename(temp.c_str(), (folder + "/" + name + ".pdu").c_str()) == 0;
}

bool Dequeue(const std::string& world, const std::string& number, std::vector<uint8_t>* deliverPdu)
{
    std::string folder = HandsetFolder(world, number);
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
        std::ifstream in(path);
        std::string hex;
        std::getline(in, hex);
        in.close();
        ::unlink(path.c_str());
        if (FromHex(hex, deliverPdu))
            return true;
    }
}

// The network inside the world simulator: the only place that touches the
// queues, so no two devices take one PDU and the service centre stamps
// every message in the order it arrives.
std::vector<uint8_t> Handle(const common::WorldSession& session, const std::vector<uint8_t>& request)
{
    common::WorldReader in(request);
    common::WorldWriter out;
    const uint8_t op = in.U8();
    if (op == kOpSubmit) {
        const std::string sender = in.Text();
        const std::vector<uint8_t> pdu = in.Bytes();
        Sms sms;
        std::string error;
        if (!in.ok() || !DecodeSubmit(pdu, &sms, &error))
            return out.U32(0x80070057).Take();
        Sms deliver = sms;
        deliver.address = sender;
        deliver.typeOfNumber = sender.starts_with("+") ? kTypeInternational : kTypeUnknown;
        deliver.timeStamp = NowMillis() / 1000 * 1000;
        return out.U32(Queue(session.world, sms.address, EncodeDeliver(deliver)) ? 0 : 0x80004005).Take();
    }
    if (op == kOpDeliver) {
        const std::string number = in.Text();
        const std::vector<uint8_t> pdu = in.Bytes();
        return out.U8(in.ok() && Queue(session.world, number, pdu) ? 1 : 0).Take();
    }
    if (op == kOpTake) {
        const std::string number = in.Text();
        std::vector<uint8_t> pdu;
        if (in.ok() && Dequeue(session.world, number, &pdu))
            return out.U8(1).Bytes(pdu).Take();
        return out.U8(0).Take();
    }
    return out.U8(0).Take();
}

// Every program that links the radio can start the simulator with the
// network in it.
const bool g_registered = [] {
    common::RegisterWorldService(kRadioService, {Handle, {}});
    return true;
}();

}  // namespace

std::string OwnNumber()
{
    return common::ProfileString("radio.number", "+15550000");
}

bool Deliver(const std::string& number, const std::vector<uint8_t>& deliverPdu)
{
    std::vector<uint8_t> reply;
    if (!common::WorldCall(kRadioService,
                           common::WorldWriter().U8(kOpDeliver).Text(number).Bytes(deliverPdu).Take(), &reply))
        return false;
    common::WorldReader in(reply);
    return in.U8() == 1 && in.ok();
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
    // The test rules are the sending device's.
    std::string prefix = common::ProfileString("radio.fail_prefix", "");
    if (!prefix.empty()) {
        int64_t type = common::ProfileInt("radio.fail_type", -1);
        std::string digits = Digits(sms.address);
        if (digits.compare(0, prefix.size(), prefix) == 0 && (type < 0 || type == sms.typeOfNumber))
            return static_cast<int32_t>(common::ProfileInt("radio.fail_code", 0x80004005));
    }
    std::vector<uint8_t> reply;
    if (!common::WorldCall(kRadioService,
                           common::WorldWriter().U8(kOpSubmit).Text(OwnNumber()).Bytes(submitPdu).Take(), &reply))
        return static_cast<int32_t>(0x80004005);
    common::WorldReader in(reply);
    const uint32_t result = in.U32();
    return in.ok() ? static_cast<int32_t>(result) : static_cast<int32_t>(0x80004005);
}

bool TakeDelivered(std::vector<uint8_t>* deliverPdu)
{
    std::vector<uint8_t> reply;
    if (!g_registered ||
        !common::WorldCall(kRadioService, common::WorldWriter().U8(kOpTake).Text(OwnNumber()).Take(), &reply))
        return false;
    common::WorldReader in(reply);
    if (in.U8() != 1)
        return false;
    *deliverPdu = in.Bytes();
    return in.ok();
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
