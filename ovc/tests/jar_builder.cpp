#include "jar_builder.h"

#include <zlib.h>

#include <gtest/gtest.h>

namespace ovc_test {

namespace {

void Put16(JarBytes& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(JarBytes& out, uint32_t v)
{
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}

// Raw deflate (no zlib header), as archive entries carry it.
bool Deflate(const std::string& in, std::string& out)
{
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

}  // namespace

// Written here rather than by an archiver process: suites are built by the
// dozen per test and a process each is slow under emulation. The fields are
// those a common archiver writes for a file of a Unix host; the fixed entry
// time keeps equal entries equal bytes.
JarBytes MakeJar(const std::vector<JarEntry>& entries)
{
    constexpr uint32_t kDosTime = 0;                                    // 00:00:00
    constexpr uint32_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;  // 2024-01-01
    JarBytes out;
    JarBytes directory;
    for (const JarEntry& e : entries) {
        const bool stored = e.compression == JarCompression::Stored;
        std::string data;
        if (stored) {
            data = e.content;
        } else if (!Deflate(e.content, data)) {
            ADD_FAILURE() << "deflate failed for " << e.name;
            return {};
        }
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size())));
        bool utf8 = false;
        for (unsigned char c : e.name)
            utf8 |= c >= 0x80;
        const uint32_t flags = utf8 ? 0x800 : 0;
        const uint32_t offset = static_cast<uint32_t>(out.size());
        auto common = [&](JarBytes& b) {
            Put16(b, 20);  // version needed
            Put16(b, flags);
            Put16(b, stored ? 0 : 8);
            Put16(b, kDosTime);
            Put16(b, kDosDate);
            Put32(b, crc);
            Put32(b, static_cast<uint32_t>(data.size()));
            Put32(b, static_cast<uint32_t>(e.content.size()));
            Put16(b, static_cast<uint32_t>(e.name.size()));
            Put16(b, 0);  // extra field
        };
        Put32(out, 0x04034b50);
        common(out);
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), data.begin(), data.end());

        Put32(directory, 0x02014b50);
        Put16(directory, (3 << 8) | 20);  // made by: Unix
        common(directory);
        Put16(directory, 0);  // comment
        Put16(directory, 0);  // disk
        Put16(directory, 0);  // internal attributes
        Put32(directory, 0100644u << 16);
        Put32(directory, offset);
        directory.insert(directory.end(), e.name.begin(), e.name.end());
    }
    const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
    out.insert(out.end(), directory.begin(), directory.end());
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put16(out, static_cast<uint32_t>(entries.size()));
    Put32(out, static_cast<uint32_t>(directory.size()));
    Put32(out, directoryOffset);
    Put16(out, 0);  // comment
    return out;
}

}  // namespace ovc_test
