/*
 * Implements engine functions the glue calls by reading answers from one global record and noting
 * what arrives there. Tests script that record through Script() before a call and inspect it
 * afterwards, so Reset() must run between tests. Only the error class, version and release
 * functions add to the call list; lookups and the sink do not.
 */
#include "m3g_engine_double.h"

#include <cstring>

namespace m3g_double {

namespace {
Engine g_engine;
}

Engine& Script()
{
    return g_engine;
}

void Reset()
{
    g_engine = Engine{};
}

}  // namespace m3g_double

using m3g_double::Script;

extern "C" {

int32_t m3gEngine_getErrorClass(void)
{
    Script().calls.push_back("getErrorClass");
    return Script().errorClass;
}

int32_t m3gEngine_getVersion(int32_t* words)
{
    static const int32_t kVersion[5] = {2, 2, 0, 434, 0};
    Script().calls.push_back("getVersion");
    std::memcpy(words, kVersion, sizeof kVersion);
    return Script().answer;
}

int32_t m3gObject_release(M3gHandle object)
{
    Script().calls.push_back("release " + std::to_string(object));
    return Script().answer;
}

int32_t m3gObject_getRefCount(M3gHandle object, int32_t* count)
{
    // An unknown handle answers 0 and leaves count unwritten; find, unlike operator[], adds no
    // entry.
    auto found = Script().refCounts.find(object);
    if (found == Script().refCounts.end())
        return 0;
    *count = found->second;
    return 1;
}

int32_t m3gObject_getKind(M3gHandle object, int32_t* kind)
{
    auto found = Script().kinds.find(object);
    if (found == Script().kinds.end())
        return 0;
    *kind = found->second;
    return 1;
}

int32_t m3gLoader_inflateSink(void*, int32_t count, const uint8_t* data)
{
    // Checked first, so a refused buffer leaves no trace in the record.
    if (Script().sinkRefuses)
        return 0;
    Script().sinkCounts.push_back(count);
    Script().sinkBytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    return 1;
}
}
