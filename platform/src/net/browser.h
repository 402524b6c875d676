// The browser's download path: a URL fetched from a server, handed through
// the MIME filter that the registry names for its content type (HKCR
// "PROTOCOLS\Filter\<content type>", value "CLSID"), and saved into the
// device's file system. The device tool's "browse" verb drives it, as the
// user's tap on a link does on the telephone.
#pragma once

#include <windef.h>

#include <string>

namespace platform::net {

struct BrowseResult {
    std::string contentType;   // as the server named it, lower case, without parameters
    std::u16string filter;     // the class id of the filter the bytes went through, or empty
    unsigned long bytes = 0;   // what was saved
    std::u16string errorText;  // why it failed
};

// Downloads `url` (http:// only, under the device's network rules) and saves
// what reaches the browser into the device file `devicePath`. S_OK, or an
// HRESULT of the download (as URLDownloadToFileW gives them), of the
// filter's creation or start, or of the file; errorText says which. A
// failure leaves no file behind.
HRESULT BrowseToFile(const std::u16string& url, const std::u16string& devicePath, BrowseResult* result);

}  // namespace platform::net
