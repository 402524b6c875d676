// libcurl handles on a device follow the device's network rules, as Winsock
// does: they connect from the device's own loopback address (127.0.0.1 and
// the any-address stand for it), and names come from the device's hosts
// table through libcurl's connect-to list, so the host's resolver is not
// asked for the names the device knows.
#pragma once

#include <curl/curl.h>

#include <string>

namespace platform::net {

class CurlDeviceNetwork {
public:
    CurlDeviceNetwork() = default;
    ~CurlDeviceNetwork();
    CurlDeviceNetwork(const CurlDeviceNetwork&) = delete;
    CurlDeviceNetwork& operator=(const CurlDeviceNetwork&) = delete;

    // Sets the handle's socket-open and connect-to options for `url`. False
    // when the URL names a host the device does not know and no proxy
    // (`viaProxy`) resolves it: the transfer is then not started (its answer
    // is "not found"). Keep this object until the handle is cleaned up.
    bool Apply(CURL* curl, const std::string& url, bool viaProxy);

private:
    curl_slist* connectTo_ = nullptr;
    uint32_t ownAddress_ = 0;
};

}  // namespace platform::net
