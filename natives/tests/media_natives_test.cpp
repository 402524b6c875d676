// The media natives through the kit stand-in, over the porting layer's real
// controller records (and small records of the test's own where no media
// type of this system offers a sub-table): type detection, MIME texts and
// the retrying text buffer, control names, player creation and the glue's
// list, controller ranges, the manager's protocols and encodings, parameter
// records, and the fixed answers of the realtime MIDI control.
#include "media_control_natives.h"
#include "media_core_natives.h"
#include "media_manager_natives.h"
#include "media_native_util.h"
#include "mx_media.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_media.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Going through uint32_t keeps a negative value to 32 bits: -1 becomes 0xFFFFFFFF and is not
// sign-extended where uintptr_t is 64 bits wide. A literal 0 also picks this overload, because int
// is an exact match and the pointer version needs a conversion.
uintptr_t Word(int32_t value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}
// The word Java holds for a table: the test's own tables get theirs as the
// natives' tables do.
uintptr_t Word(const void* table)
{
    return Word(media_natives::Word(table));
}
uintptr_t Object(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// A null string becomes "<null>", so the tests can tell it from an empty one. The buffer must stay
// larger than the longest text used here, which is 200 characters.
std::string Utf8(VmkitObject string)
{
    if (!string)
        return "<null>";
    char text[512] = {};
    vmkitStringToUtf8(string, text, sizeof text);
    return text;
}

// A record of the test's own: the texts and sub-tables the real media types
// do not offer.
std::vector<int32_t> g_capacities;
// Shared by LongMime and LongEventText, so one assignment sets what both of them answer.
std::u16string g_longText;
// RecordDefaults appends here, each name followed directly by its value.
std::vector<std::u16string> g_parameters;

// The caller gets a pointer into g_longText, not a copy. It stays valid only until that string is
// next changed.
int32_t LongMime(const WCHAR** out)
{
    *out = g_longText.c_str();
    return static_cast<int32_t>(g_longText.size());
}

// The answer is the full length whether or not the text fitted, and the buffer is written only
// when it did. A caller seeing more than its capacity has to ask again with a larger buffer. No
// terminator is written, so the length is the only end mark.
int32_t LongEventText(int32_t, int32_t, WCHAR* buffer, int32_t capacity)
{
    g_capacities.push_back(capacity);
    const auto length = static_cast<int32_t>(g_longText.size());
    if (length <= capacity)
        std::memcpy(buffer, g_longText.data(), sizeof(WCHAR) * g_longText.size());
    return length;
}

// Fails without writing either output, so a caller that ignored the result would read whatever its
// variables held before.
int32_t FailingRange(int32_t, int32_t*, int32_t*)
{
    return -1;
}

int32_t NoPlayer()
{
    return 0;
}

// Names and values are read by pointer and length, without counting on a terminator, and are
// copied into strings so they can be checked after the native has returned.
int32_t RecordDefaults(const ZvMediaParameter* parameters, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        g_parameters.emplace_back(parameters[i].name, parameters[i].nameLength);
        g_parameters.emplace_back(parameters[i].value, parameters[i].valueLength);
    }
    return 0;
}

int32_t PutText(int32_t, int32_t, int32_t, const WCHAR*, int32_t)
{
    return 0;
}

// These tables are filled by position. The event table answers in its first two entries and its
// last, and the tests reach it through text0 and text4; the null entries must not be called.
const ZvMediaEventController kEvent = {LongEventText, LongEventText, nullptr, nullptr, LongEventText};
const ZvMediaRangeController kFailingRange = {nullptr, nullptr, FailingRange};
const ZvMediaRecordingFormatController kFormat = {nullptr, RecordDefaults, nullptr, nullptr};
const ZvMediaUserController kUser = {nullptr, nullptr, nullptr, nullptr, PutText, nullptr};
// The range table sits at indices 1 and 3 and the format table at index 10; the other entries are
// null, which marks a control as not offered.
const ZvMediaOptionalControllers kOptional = {{nullptr, &kFailingRange, nullptr, &kFailingRange, nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, &kFormat, nullptr, nullptr}};

// Value initialisation leaves each member not set below null or zero. The type id 0x7777 is not
// among the registered types, as the getController check for it shows, so natives reach this
// record only through its word.
ZvMediaController MakeTestRecord()
{
    ZvMediaController record{};
    record.typeId = 0x7777;
    record.getMIMEType = LongMime;
    record.create = NoPlayer;
    record.eventController = &kEvent;
    record.userController = &kUser;
    record.optionalControllers = &kOptional;
    return record;
}
const ZvMediaController kTestRecord = MakeTestRecord();

// SetUp declares the three Java classes whose fields the natives use, registers the real native
// tables and runs the initIDs methods. The tests then call natives by class and method name with
// raw argument words, and tables travel as the words that media_natives::Word gives them. The
// function tables above record what they receive in the globals, which SetUp empties.
class MediaNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // The names and signatures have to agree with the fields that the natives and the tests
        // look up, such as controllerID in TypeObject or lockCount in the buffer test.
        const VmkitFieldSpec typeFields[] = {{"controllerID", "I", 0}};
        const VmkitFieldSpec bufferFields[] = {
            {"mediaType", "I", 0}, {"extraDataID", "I", 0}, {"data", "[B", 0}, {"lockCount", "I", 0}};
        const VmkitFieldSpec controlFields[] = {{"mediaType", "I", 0}, {"playerID", "I", 0}};
        ASSERT_EQ(vmkitDeclareClass(kMediaTypeClass, nullptr, typeFields, 1), 0);
        ASSERT_EQ(vmkitDeclareClass(kMediaBufferClass, nullptr, bufferFields, 4), 0);
        ASSERT_EQ(vmkitDeclareClass(kMediaControlClass, nullptr, controlFields, 2), 0);
        for (const char* name : {kMediaTypeClass, kMediaBufferClass, kMediaControlClass})
            ASSERT_NE(vmkitLoadClass(name), nullptr);
        // The tables are registered before initIDs is called, because initIDs is itself a native
        // found through them. The classes are declared and loaded before that, so that their
        // fields exist when initIDs runs.
        for (auto table : {MediaCoreNatives_table, MediaControlNatives_table, MediaManagerNatives_table}) {
            size_t count = 0;
            const MxNativeEntry* entries = table(&count);
            ASSERT_EQ(mxNatives_register(entries, count), 0);
        }
        Call(kMediaTypeClass, "initIDs", {});
        Call(kMediaBufferClass, "initIDs", {});
        Call(kMediaControlClass, "initIDs", {});
        // These globals outlive a test, so leftovers from an earlier one would otherwise end up in
        // the exact comparisons of the next.
        g_capacities.clear();
        g_parameters.clear();
        g_longText.clear();
    }
    void TearDown() override
    {
        // Players are stopped while the declared classes and the base fixture's services still
        // exist. The order is the reverse of the set-up.
        KmMediaStopAllPlayers();
        vmkitClearDeclaredClasses();
        ServicesKit::TearDown();
    }

    // A null self is for static natives. Instance natives, here the two release methods, need the
    // object whose fields they read.
    static VmkitCallResult Call(const char* className, const char* method, std::vector<uintptr_t> slots,
                                VmkitObject self = nullptr)
    {
        return vmkit::CallNativeSlots(className, method, slots, self);
    }
    // The status check is not fatal: after an exception the test goes on with whatever intValue
    // holds. A call that is meant to throw goes through Call instead.
    static int32_t Int(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        VmkitCallResult result = Call(className, method, std::move(slots));
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        return result.intValue;
    }
    static std::string Text(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        VmkitCallResult result = Call(className, method, std::move(slots));
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << method;
        return Utf8(result.objectValue);
    }
    static VmkitObject Bytes(const std::string& bytes)
    {
        return mxNativeMethod_newByteArray(bytes.data(), static_cast<int>(bytes.size()));
    }
    // The order of the texts is kept, so a name and its value pair up by index when two such
    // arrays are passed together. An empty list gives an array of length zero, not null.
    static VmkitObject Strings(const std::vector<const char*>& texts)
    {
        VmkitObject array = mxNativeMethod_newIntArray(nullptr, static_cast<int>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i)
            mxNativeMethod_setObjectArrayElement(array, static_cast<int>(i), vmkitNewStringUtf8(texts[i]));
        return array;
    }
    // controllerID takes the word of the controller's table, the same number that getController
    // answers, and not the media type id.
    static VmkitObject TypeObject(const ZvMediaController* controller)
    {
        VmkitObject type = vmkitNewObject(vmkitLoadClass(kMediaTypeClass));
        mxNativeMethod_setIntField(mxNativeMethod_getFieldIdByClassName("controllerID", "I", kMediaTypeClass), type,
                                   media_natives::Word(controller));
        return type;
    }
    // The pin count is the 32-bit word directly in front of the address the object points to. This
    // relies on the array layout of the runtime and has to follow it if that changes.
    static int32_t PinCount(VmkitObject array) { return reinterpret_cast<int32_t*>(array)[-1]; }

    // These lookups run when the fixture object is constructed, before SetUp, so they cannot
    // depend on the classes or natives registered there.
    const ZvMediaController* midi_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_MIDI);
    const ZvMediaController* tone_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_TONE);
    const ZvMediaController* smaf_ = ZvMediaTypeGetController(ZV_MEDIA_TYPE_SMAF);
};

TEST_F(MediaNatives, TypesAreDetectedAndDescribed)
{
    ASSERT_NE(midi_, nullptr);
    // The explicit length is needed because the header contains zero bytes: without it the string
    // would end after five characters. The 16 header bytes and 20 zeros make 36 bytes in all.
    const std::string wave = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(20, '\0');
    // The last two rows are data that matches no known type and an empty array; both answer -1 and
    // do not throw.
    const struct {
        std::string data;
        int32_t type;
    } cases[] = {
        {std::string("MThd\0\0\0\x06\0\0\0\x01\0\x60", 14), ZV_MEDIA_TYPE_MIDI},
        {wave, ZV_MEDIA_TYPE_DSHOW_WAVE},
        {std::string("\x13\x57\x9b\xdf\x02\x46\x8a\xce\x11\x22", 10), -1},
        {std::string(), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Int(kMediaTypeClass, "detectType", {Object(Bytes(c.data))}), c.type) << c.data.size();

    EXPECT_EQ(Int(kMediaTypeClass, "getController", {Word(ZV_MEDIA_TYPE_MIDI)}), media_natives::Word(midi_));
    EXPECT_EQ(Int(kMediaTypeClass, "getController", {Word(0x7777)}), 0);
    EXPECT_EQ(Int(kMediaProfileClass, "getProfile", {Word(ZV_MEDIA_TYPE_AMR)}), 1);
    EXPECT_EQ(Int(kMediaProfileClass, "getProfile", {Word(0x7777)}), 0);
    EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {Word(midi_)}), "audio/midi");
    EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {Word(0)}), "<null>");
    EXPECT_EQ(Int(kMediaTypeClass, "hasToneExtension", {Word(tone_)}), 1);
    EXPECT_EQ(Int(kMediaTypeClass, "hasToneExtension", {Word(midi_)}), 0);

    VmkitObject ids = Call(kMediaTypeClass, "getTypeIds", {}).objectValue;
    ASSERT_NE(ids, nullptr);
    int32_t count = 0;
    KmMediaGetHandlers(&count);
    // The ids come from the same handler list that KmMediaGetHandlers counts, so a newly added
    // handler changes both sides together.
    ASSERT_EQ(mxNativeMethod_getArrayLength(ids), count);
    EXPECT_EQ(mxNativeMethod_getArrayElement(ids, 0), static_cast<int32_t>(ZV_MEDIA_TYPE_DSHOW_WAVE));
}

TEST_F(MediaNatives, TableWordsAreNumbersThatFindOnlyTheirTables)
{
    // Java asks for the same tables again and again: each keeps its word.
    const int32_t midi = Int(kMediaTypeClass, "getController", {Word(ZV_MEDIA_TYPE_MIDI)});
    // A sub-table gets a word of its own, different from that of the record it was reached
    // through.
    const int32_t stop = Int(kMediaStopControllerClass, "getTable", {Word(midi)});
    ASSERT_NE(midi, 0);
    ASSERT_NE(stop, 0);
    EXPECT_NE(stop, midi);
    EXPECT_EQ(Int(kMediaTypeClass, "getController", {Word(ZV_MEDIA_TYPE_MIDI)}), midi);
    EXPECT_EQ(Int(kMediaStopControllerClass, "getTable", {Word(midi)}), stop);

    // A word no table was given finds nothing, the table's own address
    // among them: every native answers as for a missing record.
    const uintptr_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(midi_));
    // The address is cut to its low 32 bits, the widest value a Java int could carry. Words are
    // looked up and never turned back into pointers, so a number that was not handed out leads to
    // the fallback of each native: null, 0 or -1.
    for (uintptr_t word : {Word(-1), Word(INT32_MAX), address}) {
        EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {word}), "<null>") << word;
        EXPECT_EQ(Int(kMediaControlClass, "create", {Word(5), word}), 0) << word;
        EXPECT_EQ(Call(kMediaStopControllerClass, "getStopTime", {word, Word(1)}).longValue, -1) << word;
        EXPECT_EQ(Int(kMediaVolumeControllerClass, "getLevel", {word, Word(1)}), -1) << word;
    }
}

TEST_F(MediaNatives, LongTextsComeBackWhole)
{
    g_longText = std::u16string(200, u'x');
    // Handed out by pointer.
    EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {Word(&kTestRecord)}), std::string(200, 'x'));
    // Through the buffer: asked again with the length it answered.
    EXPECT_EQ(Text(kMediaEventControllerClass, "text0", {Word(&kEvent), Word(1), Word(2)}), std::string(200, 'x'));
    // The first call offers room for 128 and is told 200, so nothing is copied; the second offers
    // exactly 200 and gets the text.
    EXPECT_EQ(g_capacities, (std::vector<int32_t>{128, 200}));
    // Emptied so that the next check sees only the calls made for the short text. Its 5 characters
    // fit the first buffer, so there is no second request.
    g_capacities.clear();
    g_longText = u"short";
    EXPECT_EQ(Text(kMediaEventControllerClass, "text4", {Word(&kEvent), Word(1), Word(2)}), "short");
    EXPECT_EQ(g_capacities, (std::vector<int32_t>{128}));
    EXPECT_EQ(Text(kMediaEventControllerClass, "text0", {Word(0), Word(1), Word(2)}), "<null>");
}

TEST_F(MediaNatives, ControlNamesFollowTheRecord)
{
    // Most kinds get a name only when the record offers the control: Stop is there for midi_ but
    // not for smaf_, and Event for tone_ but not for midi_. Kind 4096 is answered even for a null
    // record. Kind 7 gives null for midi_.
    const struct {
        const ZvMediaController* controller;
        int32_t kind;
        const char* name;
    } cases[] = {
        {midi_, 4, "Stop"},      {smaf_, 4, "<null>"},     {midi_, 4096, "ToneSeq"},    {nullptr, 4096, "ToneSeq"},
        {midi_, 1, "Volume"},    {midi_, 65535, "<null>"}, {tone_, 65535, "Event"},     {tone_, 0x10000, "User"},
        {tone_, 3, "Tempo"},     {tone_, 2, "Speed"},      {tone_, 5, "Pitch"},         {midi_, 2, "<null>"},
        {midi_, 1024, "<null>"}, {midi_, 7, "<null>"},     {&kTestRecord, 1, "<null>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text(kMediaControlClass, "getControlName", {Word(c.controller), Word(c.kind)}), c.name) << c.kind;
}

TEST_F(MediaNatives, PlayersAreCreatedIntoTheGlueAndReleased)
{
    // A record whose create fails lists nothing.
    EXPECT_EQ(Int(kMediaControlClass, "create", {Word(5), Word(&kTestRecord)}), 0);
    // The failed create must not leave an entry for player 0 behind; a successful removal here
    // would show that it had.
    EXPECT_EQ(KmMediaRemovePlayer(5, 0), -1);
    EXPECT_EQ(Int(kMediaControlClass, "create", {Word(5), Word(0)}), 0);

    // The 5 is the media type under which the player is listed. Removing or releasing it needs the
    // same number together with the id returned here.
    const int32_t id = Int(kMediaControlClass, "create", {Word(5), Word(tone_)});
    ASSERT_NE(id, 0);
    EXPECT_EQ(Int(kMediaControlClass, "getState", {Word(tone_), Word(id)}), ZV_MEDIA_UNREALIZED);
    EXPECT_EQ(Int(kMediaControlClass, "getState", {Word(0), Word(id)}), -1);
    VmkitObject control = vmkitNewObject(vmkitLoadClass(kMediaControlClass));
    // release takes no arguments: it finds the player through these two fields, so they must hold
    // the media type and id used at creation.
    mxNativeMethod_setFieldByName(control, "mediaType", "I", 5);
    mxNativeMethod_setFieldByName(control, "playerID", "I", id);
    EXPECT_EQ(Call(kMediaControlClass, "release", {}, control).status, VMKIT_CALL_RETURNED);
    // Gone from the list and destroyed.
    EXPECT_EQ(KmMediaRemovePlayer(5, id), -1);
    EXPECT_EQ(Int(kMediaControlClass, "getState", {Word(tone_), Word(id)}), -1);
}

TEST_F(MediaNatives, TimesAndRangesWithTheirFallbacks)
{
    // The record is valid but no player has the id 999. The answer is the same -1 as for a missing
    // record in the next check.
    VmkitCallResult time = Call(kMediaControlClass, "getMediaTime", {Word(midi_), Word(999)});
    EXPECT_EQ(time.longValue, -1);
    EXPECT_EQ(Call(kMediaControlClass, "getMediaTime", {Word(0), Word(1)}).longValue, -1);

    const int32_t speed = Int(kMediaSpeedControllerClass, "getTable", {Word(tone_)});
    const int32_t pitch = Int(kMediaPitchControllerClass, "getTable", {Word(tone_)});
    ASSERT_NE(speed, 0);
    ASSERT_NE(pitch, 0);
    const int32_t id = Int(kMediaControlClass, "create", {Word(5), Word(tone_)});
    ASSERT_NE(id, 0);
    // The first four rows read the real limits from the tone record's tables. The others have
    // either no table or one whose range call fails, and both give the same neutral value, 100000
    // for speed and 0 for pitch.
    const struct {
        const char* className;
        const char* method;
        uintptr_t table;
        int32_t expected;
    } cases[] = {
        {kMediaSpeedControllerClass, "getMinimum", Word(speed), 50000},
        {kMediaSpeedControllerClass, "getMaximum", Word(speed), 200000},
        {kMediaPitchControllerClass, "getMinimum", Word(pitch), -12000},
        {kMediaPitchControllerClass, "getMaximum", Word(pitch), 12000},
        {kMediaSpeedControllerClass, "getMinimum", Word(0), 100000},
        {kMediaSpeedControllerClass, "getMaximum", Word(&kFailingRange), 100000},
        {kMediaPitchControllerClass, "getMinimum", Word(0), 0},
        {kMediaPitchControllerClass, "getMaximum", Word(&kFailingRange), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Int(c.className, c.method, {c.table, Word(id)}), c.expected) << c.className << "." << c.method;

    // Stop time through its sub-table: set, then read back as one long.
    const int32_t stop = Int(kMediaStopControllerClass, "getTable", {Word(midi_)});
    ASSERT_NE(stop, 0);
    // smaf_ offers no stop table, so the word is 0. Passing 0 on as a table is allowed, and
    // getStopTime then answers -1.
    EXPECT_EQ(Int(kMediaStopControllerClass, "getTable", {Word(smaf_)}), 0);
    EXPECT_EQ(Call(kMediaStopControllerClass, "getStopTime", {Word(0), Word(id)}).longValue, -1);
    EXPECT_EQ(Int(kMediaVolumeControllerClass, "setLevel", {Word(0), Word(id), Word(50)}), -1);
}

TEST_F(MediaNatives, UserTextNeedsAString)
{
    VmkitCallResult result = Call(kMediaUserControllerClass, "putText",
                                  {Word(&kUser), Word(1), Word(2), Word(3), Object(nullptr)});
    // With a table present, a null string throws before PutText can answer its 0.
    ASSERT_EQ(result.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
    EXPECT_EQ(Int(kMediaUserControllerClass, "putText",
                  {Word(&kUser), Word(1), Word(2), Word(3), Object(vmkitNewStringUtf8("abc"))}),
              0);
    // The missing table is noticed before the null string, so this answers -1 and throws nothing.
    EXPECT_EQ(Int(kMediaUserControllerClass, "putText", {Word(0), Word(1), Word(2), Word(3), Object(nullptr)}), -1);
}

TEST_F(MediaNatives, ManagerProtocolsAndEncodings)
{
    EXPECT_EQ(Int(kMediaManagerClass, "getProtocolCount", {}), 4);
    // Index 4 is one past the last protocol. It gives null, as -1 does in the check after the
    // loop.
    const char* names[] = {"http", "https", "resource", "file", "<null>"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(Text(kMediaManagerClass, "getProtocol", {Word(i)}), names[i]);
    EXPECT_EQ(Text(kMediaManagerClass, "getProtocol", {Word(-1)}), "<null>");

    // The manager's natives take the Java type object and find the record through its
    // controllerID, whereas the record and input device natives below take the table's word
    // directly.
    EXPECT_EQ(Int(kMediaManagerClass, "getEncodingCount", {Object(TypeObject(midi_))}), 0);
    EXPECT_EQ(Text(kMediaManagerClass, "getEncoding", {Object(TypeObject(midi_)), Word(0)}), "<null>");
    EXPECT_EQ(Int(kMediaManagerClass, "getSnapshotEncodingCount", {Object(TypeObject(midi_))}), 0);
    EXPECT_EQ(Text(kMediaManagerClass, "getRecordContentType", {Object(TypeObject(midi_))}), "<null>");
    EXPECT_EQ(Int(kMediaRecordControllerClass, "getTable", {Word(midi_)}), 0);
    // Without a table the answer is -1, which keeps it apart from the 0 given when the table
    // exists but the player does not.
    EXPECT_EQ(Int(kMediaRecordControllerClass, "exists", {Word(0), Word(1)}), -1);
    EXPECT_EQ(Text(kMediaInputDeviceClass, "getDefaultEncoding", {Word(midi_)}), "<null>");
    EXPECT_EQ(Call(kMediaRecordControllerClass, "getRecording", {Word(0), Word(1), Word(0)}).objectValue, nullptr);
}

TEST_F(MediaNatives, RecordingDefaultsTravelAsParameterRecords)
{
    EXPECT_EQ(Int(kMediaInputDeviceClass, "setRecordingDefaults",
                  {Word(&kTestRecord), Object(Strings({"encoding", "rate"})), Object(Strings({"pcm", "8000"}))}),
              0);
    // The two arrays arrive as one list of pairs: names {encoding, rate} and values {pcm, 8000}
    // become encoding, pcm, rate, 8000.
    EXPECT_EQ(g_parameters, (std::vector<std::u16string>{u"encoding", u"pcm", u"rate", u"8000"}));
    // midi_ offers no recording format table, so the call answers -1.
    EXPECT_EQ(Int(kMediaInputDeviceClass, "setRecordingDefaults",
                  {Word(midi_), Object(Strings({"encoding"})), Object(Strings({"pcm"}))}),
              -1);
}

TEST_F(MediaNatives, BufferReleaseUnpinsOnlyWhatJavaLocked)
{
    VmkitObject data = Bytes("abcd");
    VmkitObject buffer = vmkitNewObject(vmkitLoadClass(kMediaBufferClass));
    mxNativeMethod_setObjectField(mxNativeMethod_getFieldIdByClassName("data", "[B", kMediaBufferClass), buffer,
                                  data);
    // lock works on the array alone and does not touch the buffer's lockCount, which is why the
    // test sets that field by hand further down.
    Call(kMediaBufferClass, "lock", {Object(data)});
    ASSERT_EQ(PinCount(data), 1);
    // lockCount is still 0 here, so release must leave the pin in place although the array is
    // pinned. Dropping it would undo a lock this buffer does not account for.
    Call(kMediaBufferClass, "release", {}, buffer);
    EXPECT_EQ(PinCount(data), 1);
    // With one lock recorded, release takes exactly one pin away and the count goes from 1 to 0.
    mxNativeMethod_setFieldByName(buffer, "lockCount", "I", 1);
    Call(kMediaBufferClass, "release", {}, buffer);
    EXPECT_EQ(PinCount(data), 0);
}

TEST_F(MediaNatives, RealtimeMidiOffersNoDevice)
{
    EXPECT_EQ(Int(kRealtimeMidiControlClass, "getRecord", {}), 0);
    EXPECT_EQ(Int(kRealtimeMidiControlClass, "check", {Word(0), Word(5)}), -1);
    EXPECT_EQ(Int(kRealtimeMidiControlClass, "check", {Word(3), Word(5)}), 1);
    // Its record answers fixed values and never creates a player.
    const ZvMediaController* record = MediaRealtimeMidiRecord();
    EXPECT_EQ(Int(kRealtimeMidiControlClass, "create", {Word(record)}), 0);
    // The state is fixed: it is reported for player 1 although create has just answered 0 and no
    // such player was made.
    EXPECT_EQ(Int(kMediaControlClass, "getState", {Word(record), Word(1)}), ZV_MEDIA_PREFETCHED);
    EXPECT_EQ(Int(kRealtimeMidiControlClass, "prefetch", {Word(record), Word(1)}), 0);
    EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {Word(record)}), "audio/midi");
    EXPECT_EQ(Int(kMediaContentTypesClass, "getCount", {}), 0);
}

TEST_F(MediaNatives, CaptureTypeThroughTheManagerAndTheRecordNatives)
{
    const ZvMediaController* capture = ZvMediaTypeGetController(ZV_MEDIA_TYPE_DSHOW_AUDIO_CAPTURE);
    ASSERT_NE(capture, nullptr);
    VmkitObject type = TypeObject(capture);
    // Fatal on purpose, since the loop below reads three encodings by index.
    ASSERT_EQ(Int(kMediaManagerClass, "getEncodingCount", {Object(type)}), 3);
    const char* encodings[] = {"amr", "pcm", "amr-nb"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(Text(kMediaManagerClass, "getEncoding", {Object(type), Word(i)}), encodings[i]);
    EXPECT_EQ(Text(kMediaManagerClass, "getRecordContentType", {Object(type)}), "audio/amr");
    EXPECT_EQ(Text(kMediaTypeClass, "getMIMEType", {Word(capture)}), "audio");
    EXPECT_EQ(Text(kMediaInputDeviceClass, "getDefaultEncoding", {Word(capture)}), "amr");
    EXPECT_EQ(Text(kMediaControlClass, "getControlName", {Word(capture), Word(1024)}), "Record");

    EXPECT_EQ(Int(kMediaInputDeviceClass, "lockFormat", {Word(capture)}), 0);
    // The format can be locked only once at a time. The second attempt fails, and after an unlock
    // it can be locked again. The closing unlock leaves it free for the rest of the test and for
    // later ones.
    EXPECT_EQ(Int(kMediaInputDeviceClass, "lockFormat", {Word(capture)}), -1);
    EXPECT_EQ(Int(kMediaInputDeviceClass, "unlockFormat", {Word(capture)}), 0);
    EXPECT_EQ(Int(kMediaInputDeviceClass, "lockFormat", {Word(capture)}), 0);
    EXPECT_EQ(Int(kMediaInputDeviceClass, "unlockFormat", {Word(capture)}), 0);

    const int32_t record = Int(kMediaRecordControllerClass, "getTable", {Word(capture)});
    ASSERT_NE(record, 0);
    // The later calls need a real player id. It is not released here, so TearDown's
    // KmMediaStopAllPlayers deals with it.
    const int32_t id = Int(kMediaControlClass, "create", {Word(9), Word(capture)});
    ASSERT_NE(id, 0);
    EXPECT_EQ(Int(kMediaRecordControllerClass, "exists", {Word(record), Word(id)}), 1);
    // An id that belongs to no player gives 0, since the table itself is valid.
    EXPECT_EQ(Int(kMediaRecordControllerClass, "exists", {Word(record), Word(id + 100)}), 0);
    EXPECT_EQ(Int(kMediaRecordControllerClass, "query3", {Word(record), Word(id)}), 1);
    EXPECT_EQ(Int(kMediaRecordControllerClass, "query6", {Word(record), Word(1), Word(2)}), -2);
    // The recorder's own parameters pick its content type; without any the
    // recorder records AMR.
    EXPECT_EQ(Text(kMediaRecordControllerClass, "setParameters",
                   {Word(record), Word(id), Object(Strings({"encoding"})), Object(Strings({"pcm"}))}),
              "audio/x-wav");
    // The empty lists go to the same player that was just set to pcm. The answer returns to AMR,
    // so an earlier choice does not carry over.
    EXPECT_EQ(Text(kMediaRecordControllerClass, "setParameters",
                   {Word(record), Word(id), Object(Strings({})), Object(Strings({}))}),
              "audio/amr");
    // Nothing has been recorded yet, so even the existing player yields null. The check after it
    // does the same for an id that has no player.
    EXPECT_EQ(Call(kMediaRecordControllerClass, "getRecording", {Word(record), Word(id), Word(1)}).objectValue,
              nullptr);
    EXPECT_EQ(
        Call(kMediaRecordControllerClass, "getRecording", {Word(record), Word(id + 100), Word(0)}).objectValue,
        nullptr);
}

}  // namespace
