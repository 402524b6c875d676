/*
 * Pure helpers of the test agent, working on text and bytes already in memory, with no state and
 * no network. They sort a class name into a kit kind, shorten a server URL to host and port, pick
 * an attribute's value out of descriptor text, and test a JAR's outer structure. Text and archive
 * input is bounded by an explicit length, so it needs no terminating NUL, while class names and
 * server addresses are C strings. Failures come back as negative codes.
 */
#include "mx_tck.h"

#include <cstring>

namespace {

constexpr int kServerRoom = 64;
constexpr int kEndRecordSize = 22;
constexpr int kMaxComment = 0xFFFF;

// Both readers assemble little-endian values byte by byte, so a record may start at an odd address
// on any host.
uint32_t Le16(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
}

uint32_t Le32(const uint8_t* p)
{
    return Le16(p) | Le16(p + 2) << 16;
}

}  // namespace

int mxTck_kindOf(const char* className)
{
    if (!className)
        return -1;
    struct Kind {
        const char* name;
        int kind;
    } static const kKinds[] = {
        {"jp.co.ornix.cldc.tck.TCK", MX_TCK_KIND_CLDC},
        {"jp.co.ornix.midp.tck.TCK", MX_TCK_KIND_MIDP},
        {"jp.co.ornix.doja.tck.TCK", MX_TCK_KIND_CLDC},
        {"jp.co.ornix.midp.tck.xTCK", MX_TCK_KIND_XMIDP},
    };
    for (const Kind& k : kKinds) {
        if (std::strcmp(className, k.name) == 0)
            return k.kind;
    }
    return -1;
}

int mxTck_reduceServer(const char* server, char* out, int outSize)
{
    if (!server || !out || outSize < 1)
        return -1;
    const char* host = server;
    if (const char* scheme = std::strstr(server, "://"))
        host = scheme + 3;
    size_t length = std::strcspn(host, "/");
    bool hasPort = std::memchr(host, ':', length) != nullptr;
    // The 5 is the length of ":8088". The total excludes the NUL, hence the >= in the tests that
    // follow.
    size_t total = length + (hasPort ? 0 : 5);
    if (total >= static_cast<size_t>(kServerRoom) || total >= static_cast<size_t>(outSize))
        return -1;
    std::memcpy(out, host, length);
    out[length] = '\0';
    if (!hasPort)
        std::strcat(out, ":8088");
    return 0;
}

int mxTck_findAttribute(const char* text, int length, const char* name, char* out, int outSize)
{
    if (!text || length < 0 || !name || !out || outSize < 1)
        return -1;
    size_t nameLength = std::strlen(name);
    if (nameLength == 0 || nameLength > static_cast<size_t>(length))
        return -1;
    const char* end = text + length;
    const char* found = nullptr;
    // The bound keeps the whole comparison inside the text, which has no terminator.
    for (const char* p = text; p + nameLength <= end; ++p) {
        if (std::memcmp(p, name, nameLength) == 0) {
            found = p;
            break;
        }
    }
    if (!found)
        return -1;
    const char* value = found + nameLength;
    if (value < end && *value == ':')
        ++value;
    while (value < end && *value == ' ')
        ++value;
    const char* stop = value;
    while (stop < end && *stop != '\r' && *stop != '\n')
        ++stop;
    size_t valueLength = static_cast<size_t>(stop - value);
    if (valueLength > static_cast<size_t>(outSize - 1))
        valueLength = static_cast<size_t>(outSize - 1);
    std::memcpy(out, value, valueLength);
    out[valueLength] = '\0';
    return static_cast<int>(valueLength);
}

int mxTck_checkJar(const uint8_t* jar, int64_t length, int64_t bufferSize)
{
    if (!jar || length < 0 || length > bufferSize)
        return MX_TCK_JAR_TOO_LARGE;
    if (length < 4 || Le32(jar) != 0x04034B50u)
        return MX_TCK_JAR_NOT_A_JAR;
    if (length < kEndRecordSize)
        return MX_TCK_JAR_NO_DIRECTORY;
    // The end record sits in the last 22 bytes plus at most a 64 KiB comment;
    // its directory must lie wholly before it.
    int64_t lowest = length - kEndRecordSize - kMaxComment;
    // The scan runs backwards from the last place where an empty-comment record fits.
    for (int64_t at = length - kEndRecordSize; at >= 0 && at >= lowest; --at) {
        const uint8_t* record = jar + at;
        if (Le32(record) != 0x06054B50u)
            continue;
        uint32_t comment = Le16(record + 20);
        uint32_t directorySize = Le32(record + 12);
        uint32_t directoryOffset = Le32(record + 16);
        // A signature that happens to lie in the comment or in file data is passed over, because
        // its comment length must reach exactly to the end of the file.
        if (at + kEndRecordSize + static_cast<int64_t>(comment) != length)
            continue;
        // Summed in 64 bits, so a huge offset plus size cannot wrap round to a small value.
        if (static_cast<int64_t>(directoryOffset) + directorySize > at)
            return MX_TCK_JAR_NO_DIRECTORY;
        if (directorySize >= 4 && Le32(jar + directoryOffset) != 0x02014B50u)
            return MX_TCK_JAR_NO_DIRECTORY;
        return MX_TCK_JAR_OK;
    }
    return MX_TCK_JAR_NO_DIRECTORY;
}
