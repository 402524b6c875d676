/*
 * Counts the bytes libcurl delivers instead of storing them; one easy handle serves every fetch of
 * the object, so its connection can be reused.
 */
#include "ota_bench_curl.h"

#include <curl/curl.h>

namespace ota_bench {

namespace {

size_t Count(char*, size_t size, size_t count, void* context)
{
    *static_cast<size_t*>(context) += size * count;
    // Any other value makes libcurl abort the transfer.
    return size * count;
}

}  // namespace

CurlFetcher::CurlFetcher(const std::string& url) : easy_(curl_easy_init())
{
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Count);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &bytes_);
}

CurlFetcher::~CurlFetcher()
{
    curl_easy_cleanup(easy_);
}

size_t CurlFetcher::Fetch()
{
    bytes_ = 0;
    return curl_easy_perform(easy_) == CURLE_OK ? bytes_ : 0;
}

}  // namespace ota_bench
