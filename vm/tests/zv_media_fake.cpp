/*
 * Answers the porting layer's media calls with fixed handler records and a log that tests read
 * back through media_fake. Handler, tone and stop calls append to g_log, while list calls are only
 * counted. The log, the counter and the list switch are globals that outlive a single test, so
 * Reset() has to run before a test that relies on a fresh state.
 */
#include "zv_media_fake.h"

#include <cstring>

namespace {

const int32_t kTypes[] = {1, 2, 3, 4};

bool g_listAvailable = true;
int g_listCalls = 0;
std::vector<std::string> g_log;

bool StartsWith(const uint8_t* data, int32_t length, const char* prefix)
{
    const auto n = static_cast<int32_t>(std::strlen(prefix));
    // The length test comes before memcmp, so data shorter than the prefix is refused without
    // being read past its end.
    return data && length >= n && std::memcmp(data, prefix, static_cast<size_t>(n)) == 0;
}

template <int Type>
int32_t Probe(const uint8_t* data, int32_t length)
{
    switch (Type) {
    case 1: return StartsWith(data, length, "MThd");
    case 3: return StartsWith(data, length, "RIFF");
    default: return StartsWith(data, length, "RIFF") || StartsWith(data, length, "#!AMR");
    }
}

template <int Type>
int32_t Record(const char* op, int32_t player)
{
    // Closing player 5 through the handler of type 3 is logged as "close 3 h5".
    g_log.push_back(std::string(op) + " " + std::to_string(Type) + " h" + std::to_string(player));
    return 0;
}

template <int Type>
ZvMediaController MakeController()
{
    // The lambdas capture nothing, Type being a template argument, so they convert to the plain
    // function pointers of the record.
    return {Type, Probe<Type>, [](int32_t p) { return Record<Type>("close", p); },
            [](int32_t p) { return Record<Type>("suspend", p); },
            [](int32_t p) { return Record<Type>("resume", p); }};
}

ZvMediaController g_controllers[] = {MakeController<1>(), MakeController<3>(), MakeController<4>()};

}  // namespace

namespace media_fake {

void Reset()
{
    g_listAvailable = true;
    g_listCalls = 0;
    g_log.clear();
}

void SetListAvailable(bool available)
{
    g_listAvailable = available;
}

int ListCalls()
{
    return g_listCalls;
}

const std::vector<std::string>& Log()
{
    return g_log;
}

ZvMediaController* Controller(int typeId)
{
    for (ZvMediaController& c : g_controllers) {
        if (c.typeId == typeId)
            return &c;
    }
    return nullptr;
}

}  // namespace media_fake

const int32_t* ZvMediaTypeGetList(int32_t* count)
{
    // Counted before the switch is looked at, so a call that gets no list counts too.
    ++g_listCalls;
    if (!g_listAvailable) {
        *count = 0;
        return nullptr;
    }
    *count = static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]);
    return kTypes;
}

ZvMediaController* ZvMediaTypeGetController(int32_t typeId)
{
    return media_fake::Controller(typeId);
}

int32_t ZvMediaTonePlayNote(int32_t note, int32_t duration, int32_t volume)
{
    g_log.push_back("note " + std::to_string(note) + " " + std::to_string(duration) + " " + std::to_string(volume));
    return media_fake::kToneResult;
}

void ZvMediaToneStopAllNotes()
{
    g_log.push_back("stop notes");
}
