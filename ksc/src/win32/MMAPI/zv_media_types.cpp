// The media type table and the ZvMedia entry points of the porting API.
#include "MMAPI/zv_media_types.h"

#include "MMAPI/beatnik_player.h"
#include "MMAPI/dshow_player.h"
#include "MMAPI/dshow_recorder.h"
#include "MMAPI/tone_player.h"

#include "zv_media.h"

#include "utils/trace_log.h"

#include <cstring>

namespace {

// The length tests come before memcmp, so null or short data gives false unread. A caller that
// goes on to compare bytes past the prefix asks for them through minimum: the wave probe passes 12
// because it then reads bytes 8 to 11.
bool StartsWith(const uint8_t* data, int32_t length, const char* prefix, int32_t minimum)
{
    const auto size = static_cast<int32_t>(std::strlen(prefix));
    return data && length >= minimum && length >= size && std::memcmp(data, prefix, size) == 0;
}

// The controller is a function rather than a record, so a family's record is asked for at lookup
// and not while the static table is set up. The lambdas in the table capture nothing, which lets
// them convert to this plain pointer type.
struct TypeRow {
    uint32_t id;
    int32_t profile;
    const ZvMediaController* (*controller)();
    const WCHAR* name;
};

// The players of these types are built in families of their own; a family
// not in this build leaves its rows without a controller record.
const TypeRow kTypes[] = {
    {ZV_MEDIA_TYPE_DSHOW_WAVE, 1, [] { return DShowController(ZV_MEDIA_TYPE_DSHOW_WAVE); },
     u"ZVMEDIA_TYPE_DSHOW_WAVE"},
    {ZV_MEDIA_TYPE_WAVE, 1, [] { return DShowController(ZV_MEDIA_TYPE_WAVE); }, u"ZVMEDIA_TYPE_WAVE"},
    {ZV_MEDIA_TYPE_WAVE2, 1, [] { return DShowController(ZV_MEDIA_TYPE_WAVE2); }, u"ZVMEDIA_TYPE_WAVE2"},
    {ZV_MEDIA_TYPE_TONE, 1, TonePlayerController, u"ZVMEDIA_TYPE_TONE"},
    {ZV_MEDIA_TYPE_MIDI, 1, BeatnikMidiController, u"ZVMEDIA_TYPE_MIDI"},
    {ZV_MEDIA_TYPE_SPMIDI, 1, BeatnikSpMidiController, u"ZVMEDIA_TYPE_SPMIDI"},
    {ZV_MEDIA_TYPE_SMAF, 1, BeatnikSmafController, u"ZVMEDIA_TYPE_SMAF"},
    {ZV_MEDIA_TYPE_AAC, 1, [] { return DShowController(ZV_MEDIA_TYPE_AAC); }, u"ZVMEDIA_TYPE_AAC"},
    {ZV_MEDIA_TYPE_AMR, 1, [] { return DShowController(ZV_MEDIA_TYPE_AMR); }, u"ZVMEDIA_TYPE_AMR"},
    {ZV_MEDIA_TYPE_MP3, 1, [] { return DShowController(ZV_MEDIA_TYPE_MP3); }, u"ZVMEDIA_TYPE_MP3"},
    {ZV_MEDIA_TYPE_AUDIO_MPEG, 1, [] { return DShowController(ZV_MEDIA_TYPE_AUDIO_MPEG); },
     u"ZVMEDIA_TYPE_AUDIO_MPEG"},
    {ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE, 1, DShowRecorderController, u"ZVMEDIA_TYPE_DSHOW_AUDIO_CAPTURE"},
};
// Sizes the id array handed out by ZvMediaTypeGetList; a row added without raising it stops the
// build at the assert.
constexpr int32_t kTypeCount = 12;
static_assert(sizeof(kTypes) / sizeof(kTypes[0]) == kTypeCount);

struct DShowRow {
    uint32_t id;
    const WCHAR* extension;
    const WCHAR* mimeType;
};

// Ids are unique here but extensions are not: 0x10c and 0x10a both give .mp3 with different MIME
// types, so an extension does not lead back to one id.
const DShowRow kDShowTypes[] = {
    {0x108, u".amr", u"audio/amr"},   {0x109, u".aac", u"audio/aac"},     {0x10c, u".mp3", u"audio/mpeg"},
    {0x10a, u".mp3", u"audio/mp3"},   {0x10b, u".mid", u"audio/sp-midi"}, {0x102, u".mid", u"audio/midi"},
    {0x10d, u".wav", u"audio/x-wav"}, {0x117, u".wav", u"audio/wav"},     {0x122, u".wav", u"audio/wave"},
    {0x10000002, nullptr, nullptr},
};

// The result points into the static table and stays valid; it is null for an unknown id, which
// callers must test.
const TypeRow* FindType(uint32_t typeId)
{
    for (const TypeRow& row : kTypes) {
        if (row.id == typeId)
            return &row;
    }
    return nullptr;
}

}  // namespace

int32_t ZvMediaProbe_Wave(const uint8_t* data, int32_t length)
{
    // Bytes 4 to 7 hold the RIFF size and are not compared. The minimum of 12 covers the second
    // memcmp, so an 11-byte buffer gives 0 before byte 8 is read.
    return StartsWith(data, length, "RIFF", 12) && std::memcmp(data + 8, "WAVE", 4) == 0 ? 1 : 0;
}

int32_t ZvMediaProbe_None(const uint8_t*, int32_t)
{
    return 0;
}

int32_t ZvMediaProbe_Midi(const uint8_t* data, int32_t length)
{
    return StartsWith(data, length, "MThd", 4) ? 1 : 0;
}

int32_t ZvMediaProbe_Smaf(const uint8_t* data, int32_t length)
{
    return StartsWith(data, length, "MMMD", 4) ? 1 : 0;
}

int32_t ZvMediaProbe_Aac(const uint8_t* data, int32_t length)
{
    return StartsWith(data, length, "yul@", 12) && std::memcmp(data + 8, "?up4", 4) == 0 ? 1 : 0;
}

int32_t ZvMediaProbe_Amr(const uint8_t* data, int32_t length)
{
    // The newline belongs to the mark: "#!AMR-WB\n" differs at the sixth byte and gives 0.
    return StartsWith(data, length, "#!AMR\n", 6) ? 1 : 0;
}

int32_t ZvMediaProbe_Mp3(const uint8_t* data, int32_t length)
{
    return data && length >= 4 && data[0] == 0xFF && data[1] == 0xFB ? 1 : 0;
}

int32_t ZvMediaProbe_AudioMpeg(const uint8_t* data, int32_t length)
{
    // Same two bytes as the MP3 probe but a longer minimum: a 5-byte buffer starting FF FB gives 1
    // there and 0 here.
    return data && length >= 6 && data[0] == 0xFF && data[1] == 0xFB ? 1 : 0;
}

int32_t ZvMediaProbe_Capture(const uint8_t* data, int32_t length)
{
    return ZvMediaProbe_Wave(data, length) || ZvMediaProbe_Amr(data, length) ? 1 : 0;
}

bool ZvMediaDShowType(uint32_t typeId, const WCHAR** extension, const WCHAR** mimeType)
{
    // Either out-pointer may be null. For an unknown id neither is written, so the caller must go
    // by the return value.
    for (const DShowRow& row : kDShowTypes) {
        if (row.id == typeId) {
            if (extension)
                *extension = row.extension;
            if (mimeType)
                *mimeType = row.mimeType;
            return true;
        }
    }
    return false;
}

int32_t ZvMediaMimeTypeResult(const WCHAR* mimeType, const WCHAR** out)
{
    // Hands out the caller's own pointer, not a copy, so the string must outlive its use. It must
    // also be non-null and terminated, as the loop below walks it: u"audio/amr" gives 9, without
    // the terminator.
    if (!out)
        return -1;
    *out = mimeType;
    int32_t length = 0;
    while (mimeType[length])
        ++length;
    return length;
}

const uint32_t* ZvMediaTypeGetList(int32_t* count)
{
    // Made once; the VM side may keep the pointer.
    static const auto* const list = [] {
        // Static because the pointer outlives the lambda; an automatic array would be gone once it
        // returned.
        static uint32_t ids[kTypeCount];
        for (int32_t i = 0; i < kTypeCount; ++i)
            ids[i] = kTypes[i].id;
        return ids;
    }();
    if (count)
        *count = kTypeCount;
    return list;
}

int32_t ZvMediaTypeGetProfile(uint32_t typeId)
{
    const TypeRow* row = FindType(typeId);
    return row ? row->profile : 0;
}

const ZvMediaController* ZvMediaTypeGetController(uint32_t typeId)
{
    const TypeRow* row = FindType(typeId);
    // Null means an unknown id or a row without a function; otherwise the family's answer is
    // passed on as it is.
    return row && row->controller ? row->controller() : nullptr;
}

int32_t ZvMediaStreamGetCount()
{
    TraceLog_PrintfA(TRACE_INFO, "ZvMediaStreamGetCount", __LINE__, false, false, "ZvMediaStreamGetCount\n");
    // With a count of 0 there is no valid stream index, which is why ZvMediaStreamGetController
    // ignores its argument and returns null.
    return 0;
}

const ZvMediaController* ZvMediaStreamGetController(int32_t)
{
    TraceLog_PrintfA(TRACE_INFO, "ZvMediaStreamGetController", __LINE__, false, false,
                     "ZvMediaStreamGetController\n");
    return nullptr;
}
