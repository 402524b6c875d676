#include "device_sms.h"

#include "push_registry_store.h"

#include "core/utf.h"
#include "radio/radio.h"

#include "utils/byte_array.h"
#include "utils/exceptions.h"
#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <winsock2.h>

#include <cstdio>

namespace tools::device {
namespace {

int Fail(const std::string& message)
{
    std::fprintf(stderr, "moltra-device: %s\n", message.c_str());
    return 1;
}

void PutCount(std::vector<uint8_t>& out, size_t n)
{
    for (int i = 3; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(n >> (8 * i)));
}

}  // namespace

int SmsSend(const std::string& url, const std::string& text)
{
    std::u16string where;
    if (!RegUtil::GetString(HKEY_CURRENT_USER, u"\\Software\\Moltra", u"MoltraDaemon", where))
        return Fail(
            "the device's MoltraDaemon has never run (start it with: moltra-device run <root> MoltraDaemon)");
    std::string address = platform::core::ToUtf8(where);
    size_t colon = address.rfind(':');
    if (colon == std::string::npos)
        return Fail("the device's MoltraDaemon value \"" + address + "\" names no port");
    try {
        Winsock2Obj winsock;
        SocketConn conn;
        conn.Create();
        conn.Connect(address.substr(0, colon), std::atoi(address.c_str() + colon + 1));
        std::vector<uint8_t> request = {8, 1};
        PutCount(request, url.size());
        request.insert(request.end(), url.begin(), url.end());
        request.push_back(0);
        PutCount(request, text.size());
        request.insert(request.end(), text.begin(), text.end());
        SocketOutputStream out(conn);
        SocketInputStream in(conn);
        if (out.Write(request.data(), static_cast<int>(request.size())) != static_cast<int>(request.size()))
            return Fail("the request could not be sent to MoltraDaemon");
        int reply = in.ReadByte();
        if (reply != 0)
            return Fail(reply < 0 ? "MoltraDaemon closed the connection" : "MoltraDaemon could not send the SMS");
    } catch (const CppException& e) {
        return Fail("MoltraDaemon cannot be reached at " + address + ": " + platform::core::ToUtf8(e.message));
    }
    return 0;
}

int SmsLog()
{
    for (const std::string& line : sim::radio::SentLog())
        std::printf("%s\n", line.c_str());
    return 0;
}

int PushRegister(const std::string& port, const std::string& filter, const std::string& suite,
                 const std::string& vendor, const std::string& midletClass)
{
    using platform::core::FromUtf8;
    HRESULT hr = PushRegistry::Register(u"sms", FromUtf8(port).c_str(), FromUtf8(filter).c_str(),
                                        FromUtf8(suite).c_str(), FromUtf8(vendor).c_str(),
                                        FromUtf8(midletClass).c_str());
    if (hr == static_cast<HRESULT>(0x800700B7))
        return Fail("SMS port " + port + " is already registered");
    if (hr == E_INVALIDARG)
        return Fail("a field is empty or holds a tab, or a name holds a double quote");
    if (hr != S_OK)
        return Fail("the push registration could not be written");
    return 0;
}

}  // namespace tools::device
