// libcurl's easy interface as the download benchmark's reference, apart from
// the Windows-style headers (libcurl's own bring the POSIX socket ones).
#pragma once

#include <cstddef>
#include <string>

namespace ota_bench {

class CurlFetcher {
public:
    explicit CurlFetcher(const std::string& url);
    ~CurlFetcher();
    CurlFetcher(const CurlFetcher&) = delete;
    CurlFetcher& operator=(const CurlFetcher&) = delete;

    // One whole fetch; the bytes received, or 0 on failure.
    size_t Fetch();

private:
    void* easy_;
    size_t bytes_ = 0;
};

}  // namespace ota_bench
