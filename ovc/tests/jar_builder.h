// JAR archives made at test time from named entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ovc_test {

using JarBytes = std::vector<uint8_t>;

enum class JarCompression { Stored, Deflated };

struct JarEntry {
    std::string name;
    std::string content;
    JarCompression compression = JarCompression::Deflated;
};

// The archive's bytes; an empty vector (and a test failure) when compression failed.
JarBytes MakeJar(const std::vector<JarEntry>& entries);

}  // namespace ovc_test
