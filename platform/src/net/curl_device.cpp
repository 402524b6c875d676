/*
 * Makes a curl transfer act as if it ran on the device: sockets leave from the device's own
 * address, and names resolve through the device's lookup. Apply installs the socket callback, ties
 * the device's names to addresses and tells whether the URL's host is known. curl keeps pointers
 * to ownAddress_ and connectTo_, so the object must outlive the transfers made with that handle.
 */
#include "net/curl_device.h"

#include "core/device_root.h"
#include "net/device_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace platform::net {

namespace {

// Opens each connection's socket from the device's own address and turns
// 127.0.0.1 or the any-address into it.
curl_socket_t OpenSocket(void* context, curlsocktype purpose, curl_sockaddr* address)
{
    // Held in network byte order, as it goes into s_addr unchanged.
    const uint32_t own = *static_cast<const uint32_t*>(context);
    // Only IPv4 can be bound to the device's address; for anything else curl is told that no
    // socket could be opened.
    if (purpose != CURLSOCKTYPE_IPCXN || address->family != AF_INET || address->addrlen < sizeof(sockaddr_in))
        return CURL_SOCKET_BAD;
    sockaddr_in remote;
    std::memcpy(&remote, &address->addr, sizeof(remote));
    if (remote.sin_addr.s_addr == 0 || remote.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
        remote.sin_addr.s_addr = own;
        // Written back into curl's own structure, because curl connects to that address after the
        // callback returns.
        std::memcpy(&address->addr, &remote, sizeof(remote));
    }
    int fd = socket(AF_INET, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0)
        return CURL_SOCKET_BAD;
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = own;
    // Port 0 lets the system pick the local port. On failure the descriptor is closed here, as
    // curl never receives it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
        close(fd);
        return CURL_SOCKET_BAD;
    }
    return fd;
}

std::string Dotted(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    in_addr a;
    a.s_addr = address;
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

// The names in the device's hosts table (keys "hosts.<name>").
std::vector<std::string> TableNames()
{
    std::vector<std::string> names;
    // Without a device root there is no table, and Apply goes on with localhost and the device's
    // own name.
    if (!device::HasRoot())
        return names;
    for (const std::string& key : device::ProfileKeys("hosts."))
        names.push_back(key.substr(std::strlen("hosts.")));
    return names;
}

}  // namespace

CurlDeviceNetwork::~CurlDeviceNetwork()
{
    curl_slist_free_all(connectTo_);
}

bool CurlDeviceNetwork::Apply(CURL* curl, const std::string& url, bool viaProxy)
{
    ownAddress_ = OwnAddress();
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, &OpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &ownAddress_);

    std::vector<std::string> names = TableNames();
    names.push_back("localhost");
    names.push_back(OwnName());
    for (const std::string& name : names) {
        std::string canonical;
        std::vector<uint32_t> addresses;
        // Colons separate the fields of a CONNECT_TO entry, so a name containing one is left out,
        // as is a name that does not resolve.
        if (name.empty() || name.find(':') != std::string::npos ||
            LookupName(name.c_str(), &canonical, &addresses) != 0)
            continue;
        // Any port of the name goes to its first address, same port.
        connectTo_ = curl_slist_append(connectTo_, (name + "::" + Dotted(addresses.front()) + ":").c_str());
    }
    if (connectTo_)
        curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo_);

    // A host the device cannot name is not looked up elsewhere.
    bool known = true;
    // With a proxy, the proxy resolves the host, so no check is made. A URL that does not parse
    // leaves known true and is left for curl to reject.
    if (CURLU* parsed = viaProxy ? nullptr : curl_url()) {
        char* host = nullptr;
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
            curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) {
            std::string canonical;
            std::vector<uint32_t> addresses;
            known = LookupName(host, &canonical, &addresses) == 0;
        }
        curl_free(host);
        curl_url_cleanup(parsed);
    }
    return known;
}

}  // namespace platform::net
