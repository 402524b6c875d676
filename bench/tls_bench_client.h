// A plain OpenSSL client over POSIX sockets, the secure socket's reference
// in the HTTP benchmark, kept apart from the Windows-style socket
// declarations the porting layer's side sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tls_bench {

// One whole exchange: connects to address (network order) and port,
// verifies the server against the root certificate rootPem for hostName,
// sends request and reads until the server closes. The bytes received, or 0
// on failure.
size_t Exchange(uint32_t address, int port, const std::string& rootPem, const std::string& hostName,
                const std::string& request);

}  // namespace tls_bench
