/*
 * Binds the Java media player and its controller classes to the function tables of the native
 * media layer. Java holds native addresses as ints: getTable turns a controller word into a
 * sub-table word, and the controller natives turn that word back into a table and call one
 * operation in it. Parameters are read by position with vmkitParamInt or popped, and popping
 * yields the last Java parameter first. A missing table gives a fallback such as -1, 0 or null.
 * initIDs must run before release, which uses the cached field IDs.
 */
#include "media_control_natives.h"

#include "media_native_util.h"
#include "mx_media.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "zv_media.h"

#include <vmkit/standin.h>

#include <cstdint>
#include <cstring>

using namespace media_natives;

namespace {

// IDs of two fields of the Java MediaControl class, not the values of those fields; a value is
// read by passing an ID together with the object.
struct ControlFields {
    int mediaType;
    int playerId;
};
// Filled by ControlClassInit and read by ControlRelease. Until the class is initialised both IDs
// are zero, as in any static object.
ControlFields g_controlFields;

// ---- Pass-through operations of the sub-tables ------------------------------------

// The operation n of the sub-table in parameter 1, called with the Words int
// parameters that follow it; Absent for a null sub-table.
template <int N, int Words, int32_t Absent>
void IntOperation()
{
    // Seven words cover the widest call, the seven-argument setDisplay operation. Slots that a
    // smaller Words leaves unread stay zero.
    int32_t w[7] = {};
    // Parameter 1 is the table, so the operation's own arguments start at 2: with Words 3, w[0] to
    // w[2] take parameters 2, 3 and 4. Reading by index keeps them in Java order, unlike popping.
    for (int i = 0; i < Words; ++i)
        w[i] = vmkitParamInt(i + 2);
    const void* table = Table<void>(vmkitParamInt(1));
    if (!table) {
        // The binding chooses the answer for a missing table: -1 for the setters and getters, but
        // 0 for the metadata key count, which then reads as no keys.
        vmkitReturnInt(Absent);
        return;
    }
    int32_t result = 0;
    // The branch is chosen at compile time because the function pointer type must match the
    // operation's signature. The last branch passes seven arguments for any Words other than 1, 2
    // or 3, so a new arity such as 4 needs a branch of its own.
    if constexpr (Words == 1)
        result = Operation<int32_t (*)(int32_t)>(table, N)(w[0]);
    else if constexpr (Words == 2)
        result = Operation<int32_t (*)(int32_t, int32_t)>(table, N)(w[0], w[1]);
    else if constexpr (Words == 3)
        result = Operation<int32_t (*)(int32_t, int32_t, int32_t)>(table, N)(w[0], w[1], w[2]);
    else
        result = Operation<int32_t (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t)>(table, N)(
            w[0], w[1], w[2], w[3], w[4], w[5], w[6]);
    vmkitReturnInt(result);
}

// The operation n of the sub-table in parameter 1 as a String: it is called
// with the Words int parameters that follow, then the buffer and its capacity.
template <int N, int Words>
void TextOperation()
{
    // Words may be 1 or 2 here: w has two slots, and a value other than 1 takes the two-argument
    // branch.
    int32_t w[2] = {};
    for (int i = 0; i < Words; ++i)
        w[i] = vmkitParamInt(i + 2);
    const void* table = Table<void>(vmkitParamInt(1));
    if (!table) {
        vmkitReturnObject(nullptr);
        return;
    }
    VmkitObject text = nullptr;
    if constexpr (Words == 1) {
        auto op = Operation<int32_t (*)(int32_t, WCHAR*, int32_t)>(table, N);
        // The lambda supplies the ints and leaves the buffer and capacity to TextResultOf, which
        // makes the Java string. It captures op and w by reference, so they must stay alive until
        // that call returns.
        text = TextResultOf([&](WCHAR* buffer, int32_t capacity) { return op(w[0], buffer, capacity); });
    } else {
        auto op = Operation<int32_t (*)(int32_t, int32_t, WCHAR*, int32_t)>(table, N);
        text = TextResultOf([&](WCHAR* buffer, int32_t capacity) { return op(w[0], w[1], buffer, capacity); });
    }
    vmkitReturnObject(text);
}

// The sub-table of a controller class: slot 23 to 25 of the record, or an
// optional entry (Entry >= 0).
template <int Entry>
const void* SubTableOf(const ZvMediaController* controller)
{
    // Without a controller record there is no sub-table; SubTable passes that null on to Java and
    // Offers reads it as not offered.
    if (!controller)
        return nullptr;
    // Negative Entry values name fixed members of the record, values from 0 up name optional
    // entries. Tempo also requires a speed entry and frame a video entry: a controller with a
    // frame entry but no video entry gives null here.
    if constexpr (Entry == -23)
        return controller->eventController;
    else if constexpr (Entry == -24)
        return controller->volumeController;
    else if constexpr (Entry == -25)
        return controller->userController;
    else if constexpr (Entry == ZV_MEDIA_OPT_TEMPO)
        return OptionalEntry(controller, ZV_MEDIA_OPT_SPEED) ? OptionalEntry(controller, Entry) : nullptr;
    else if constexpr (Entry == ZV_MEDIA_OPT_FRAME)
        return OptionalEntry(controller, ZV_MEDIA_OPT_VIDEO) ? OptionalEntry(controller, Entry) : nullptr;
    else
        return OptionalEntry(controller, Entry);
}

// Negated slot numbers can't collide with the optional entry numbers, which are 0 or more, so one
// template parameter serves both kinds.
constexpr int kEventSlot = -23;
constexpr int kVolumeSlot = -24;
constexpr int kUserSlot = -25;

// Backs the getTable natives. The int it returns is the table word that Java later hands back as
// the first parameter of the class's other natives, where Table turns it into a pointer again.
template <int Entry>
void SubTable()
{
    vmkitReturnInt(Word(SubTableOf<Entry>(ControllerAt(vmkitPopInt()))));
}

// ---- MediaControl -----------------------------------------------------------------

void ControlClassInit()
{
    // The MediaType and MediaBuffer natives make the same call, so it has to bear being repeated.
    KmMediaInitialize();
    g_controlFields.mediaType = mxNativeMethod_getFieldIdByClassName("mediaType", "I", kMediaControlClass);
    g_controlFields.playerId = mxNativeMethod_getFieldIdByClassName("playerID", "I", kMediaControlClass);
}

// Finds the player to remove from the fields of the Java object, where the other player natives
// are given a controller and an id. mediaType and playerID must therefore still hold their values
// when this runs.
void ControlRelease()
{
    VmkitObject control = vmkitPopObject();
    KmMediaRemovePlayer(mxNativeMethod_getIntField(g_controlFields.mediaType, control),
                        mxNativeMethod_getIntField(g_controlFields.playerId, control));
}

// int create(int key, int controller)
void ControlCreate()
{
    // The controller is the last parameter and is popped in a statement of its own. Two pops
    // inside one argument list would run in an unspecified order and could swap key and
    // controller.
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CreatePlayer(vmkitPopInt(), controller));
}

// int setData(int controller, int id, byte[] data, int ignored)
void ControlSetData()
{
    // The ignored fourth parameter still has to be popped, or the next pop would take it in place
    // of the array.
    vmkitPopInt();
    // A named local keeps the array held until setData has returned, which is as long as the
    // pointer from Data() is in use.
    PinnedBytes data(vmkitPopObject());
    const int32_t id = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CallController<&ZvMediaController::setData>(controller, id, data.Data(), data.Length()));
}

// int start(int controller, int id, int loopCount)
void ControlStart()
{
    // Popped in the reverse of the Java order. loopCount reaches the controller unchanged, so its
    // special values, if it has them, are the controller's affair.
    const int32_t loopCount = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CallController<&ZvMediaController::start>(controller, id, loopCount));
}

// int setMediaTime(int controller, int id, long time)
void ControlSetMediaTime()
{
    // The controller takes the 64-bit time as two 32-bit words, the high one first: 4294967301 is
    // passed as 1 and 5.
    const int64_t time = vmkitPopLong();
    const int32_t id = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    vmkitReturnInt(CallController<&ZvMediaController::setMediaTime>(controller, id, HighWord(time), LowWord(time)));
}

// One row of the name table: the kind Java asks for, the name it gets, and a test of whether a
// given controller offers that control.
struct ControlName {
    int32_t kind;
    const char* name;
    bool (*offered)(const ZvMediaController* controller);
};

// Gives SubTableOf the shape of a row's test, so that a row using it and the getTable of the same
// entry agree on when the sub-table exists.
template <int Entry>
bool Offers(const ZvMediaController* controller)
{
    return SubTableOf<Entry>(controller) != nullptr;
}

// The kinds are distinct, so the order of the rows doesn't affect the answer. ToneSeq is offered
// even for a null controller, as its playNote needs no sub-table. Tempo and Frame test their own
// entry alone, without the speed or video entry that SubTableOf also asks for, so a name here
// doesn't promise a table from getTable.
const ControlName kControlNames[] = {
    {65535, "Event", Offers<kEventSlot>},
    {1, "Volume", Offers<kVolumeSlot>},
    {4096, "ToneSeq", [](const ZvMediaController*) { return true; }},
    {0x10000, "User", Offers<kUserSlot>},
    {3, "Tempo", [](const ZvMediaController* c) { return OptionalEntry(c, ZV_MEDIA_OPT_TEMPO) != nullptr; }},
    {2, "Speed", Offers<ZV_MEDIA_OPT_SPEED>},
    {4, "Stop", Offers<ZV_MEDIA_OPT_STOP_TIME>},
    {5, "Pitch", Offers<ZV_MEDIA_OPT_PITCH>},
    {256, "MetaData", Offers<ZV_MEDIA_OPT_METADATA>},
    {512, "MIDI", Offers<ZV_MEDIA_OPT_MIDI>},
    {4352, "Sync", Offers<ZV_MEDIA_OPT_SYNC>},
    {16, "Video", Offers<ZV_MEDIA_OPT_VIDEO>},
    {17, "Frame", [](const ZvMediaController* c) { return OptionalEntry(c, ZV_MEDIA_OPT_FRAME) != nullptr; }},
    {18, "Snapshot", Offers<ZV_MEDIA_OPT_SNAPSHOT>},
    {1024, "Record", Offers<ZV_MEDIA_OPT_RECORD>},
};

// String getControlName(int controller, int kind)
void ControlGetName()
{
    const int32_t kind = vmkitPopInt();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    for (const ControlName& row : kControlNames) {
        // The row with the kind settles the answer: kind 2 gives "Speed" when the controller has a
        // speed sub-table and null when it hasn't.
        if (row.kind == kind) {
            vmkitReturnObject(row.offered(controller)
                                  ? mxNativeMethod_newStringUtf8(row.name, static_cast<int>(std::strlen(row.name)))
                                  : nullptr);
            return;
        }
    }
    // An unknown kind gives the same null as a known control that the controller doesn't offer.
    vmkitReturnObject(nullptr);
}

// int userQuery(int controller)
void ControlUserQuery()
{
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    const ZvMediaUserController* user = controller ? controller->userController : nullptr;
    // A missing controller, sub-table or query0 entry gives 0, which Java can't tell from a query
    // that answers 0.
    vmkitReturnInt(user && user->query0 ? user->query0() : 0);
}

// String userText(int controller, int[] word)
void ControlUserText()
{
    // Making the text may collect garbage: the array is kept in a handle.
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const ZvMediaController* controller = ControllerAt(vmkitPopInt());
    const ZvMediaUserController* user = controller ? controller->userController : nullptr;
    // On this path the array isn't written, so Java gets null and keeps its old word.
    if (!user || !user->text1) {
        vmkitReturnObject(nullptr);
        return;
    }
    // The operation fills word through the captured reference while the text is being made, so it
    // can be stored in the array only afterwards. If the operation leaves it alone, element 0
    // becomes 0.
    int32_t word = 0;
    VmkitObject text = TextResultOf(
        [&](WCHAR* buffer, int32_t capacity) { return user->text1(buffer, capacity, &word); });
    // A null or empty array is accepted: the text is still returned and the word is dropped. The
    // array is reached through the handle again because making the text may have collected
    // garbage.
    if (handles[0] && mxNativeMethod_getArrayLength(handles[0]) >= 1)
        mxNativeMethod_setArrayElement(handles[0], 0, word);
    vmkitReturnObject(text);
}

// Passes 1 on as 1 and turns every other value into 2, so 0 and 7 both reach the media layer as 2.
void ControlRunDeferred()
{
    KmMediaRunDeferredCallback(vmkitPopInt() == 1 ? 1 : 2);
}

// Stops the notes for -1 and -3 alone; another value, -2 included, is popped and has no effect.
void ControlStopTones()
{
    const int32_t what = vmkitPopInt();
    if (what == -1 || what == -3)
        ZvMediaToneStopAllNotes();
}

// int postEvent(int a, int b)
void ControlPostEvent()
{
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    // a and b fill the first two words, the third is fixed at 32768 and the rest are zero. The
    // initialiser has five values, so KM_MEDIA_EVENT_WORDS can't be less than 5.
    const int32_t event[KM_MEDIA_EVENT_WORDS] = {a, b, 32768, 0, 0};
    KmMediaEventPost(event);
    vmkitReturnInt(1);
}

// ---- Controller classes -----------------------------------------------------------

// (table, id, a, b, int[] values): the operation with a native copy of the
// values; the copy is written back when WriteBack.
template <bool WriteBack>
void UserWords()
{
    // The copy's allocation may collect garbage: the array is kept in a
    // handle.
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const auto* user = Table<ZvMediaUserController>(vmkitPopInt());
    if (!user) {
        vmkitReturnInt(-1);
        return;
    }
    // A null array counts as empty: the operation is still called, with a null pointer and a count
    // of 0.
    const int32_t count = handles[0] ? mxNativeMethod_getArrayLength(handles[0]) : 0;
    int32_t* copy = nullptr;
    if (count > 0) {
        // Three values need 12 bytes. A failed allocation answers -1, the same as a missing
        // sub-table, and the operation isn't called.
        copy = static_cast<int32_t*>(mxMemory_allocPointerWithFallback(count * static_cast<int>(sizeof(int32_t))));
        if (!copy) {
            vmkitReturnInt(-1);
            return;
        }
        // The address of the array's data is fetched after the allocation, because a collection
        // during it could make an earlier address stale.
        std::memcpy(copy, mxNativeMethod_getArrayData(handles[0]), static_cast<size_t>(count) * sizeof(int32_t));
    }
    // WriteBack also selects the operation. Both are given the native copy, so neither receives an
    // address inside the Java heap.
    const int32_t result = WriteBack ? user->getWords3(id, a, b, copy, count)
                                     : user->putWords2(id, a, b, copy, count);
    // The data address is fetched anew instead of being kept across the operation. The copy goes
    // back whatever result says; with a null or empty array there is no copy and nothing to store.
    if (WriteBack && copy)
        std::memcpy(mxNativeMethod_getArrayData(handles[0]), copy, static_cast<size_t>(count) * sizeof(int32_t));
    if (copy)
        mxMemory_freePointer(copy);
    vmkitReturnInt(result);
}

// int putText(int table, int id, int a, int b, String text)
void UserPutText()
{
    VmkitObject string = vmkitPopObject();
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const auto* user = Table<ZvMediaUserController>(vmkitPopInt());
    // The sub-table is checked before the string, so when both are missing Java gets -1 and no
    // exception.
    if (!user) {
        vmkitReturnInt(-1);
        return;
    }
    if (!string) {
        // A null string raises an exception, while a failed copy just below answers -1.
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    mxNativeString* copy = mxNativeMethod_copyString(string);
    if (!copy) {
        vmkitReturnInt(-1);
        return;
    }
    // The characters are lent for the length of the call. The copy is freed right after it, so an
    // operation that wants to keep the text must store its own.
    const int32_t result = user->putText4(id, a, b, copy->chars, copy->count);
    mxNativeMethod_freeString(copy);
    vmkitReturnInt(result);
}

// set (table, id, long time) of the stop-time sub-table.
void StopSet()
{
    // The long is the last parameter and so comes off first; it is split into high and low words
    // as in ControlSetMediaTime.
    const int64_t time = vmkitPopLong();
    const int32_t id = vmkitPopInt();
    const auto* stop = Table<ZvMediaStopTimeController>(vmkitPopInt());
    vmkitReturnInt(stop ? stop->setStopTime(id, HighWord(time), LowWord(time)) : -1);
}

// Returns the stop time as a long. The operation reports a status and two 32-bit halves, and
// LongResult makes the answer from the three; a missing sub-table gives -1.
void StopGet()
{
    const int32_t id = vmkitPopInt();
    const auto* stop = Table<ZvMediaStopTimeController>(vmkitPopInt());
    int32_t high = 0;
    int32_t low = 0;
    vmkitReturnLong(stop ? LongResult(stop->getStopTime(id, &high, &low), high, low) : -1);
}

// The minimum (Word 0) or maximum (Word 1) of a range sub-table; Fallback
// when the sub-table is absent or its range operation fails.
template <int Which, int32_t Fallback>
void RangeBound()
{
    const int32_t id = vmkitPopInt();
    const auto* range = Table<ZvMediaRangeController>(vmkitPopInt());
    // Both bounds start as Fallback. For the speed class a missing or failing range gives 100000
    // as minimum and as maximum, so Java sees a range of one value; the pitch class does the same
    // with 0.
    int32_t bounds[2] = {Fallback, Fallback};
    if (!range || range->getRange(id, &bounds[0], &bounds[1]) != ZV_MEDIA_OK) {
        vmkitReturnInt(Fallback);
        return;
    }
    vmkitReturnInt(bounds[Which]);
}

// int midiPair(int table, int id, int a, int[] out): op3 writes two words.
void MidiPair()
{
    VmkitObject out = vmkitPopObject();
    const int32_t a = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    int32_t words[2] = {};
    // A missing table or a status other than ZV_MEDIA_OK gives -1 and leaves the Java array
    // untouched.
    if (!table || Operation<int32_t (*)(int32_t, int32_t, int32_t*, int32_t*)>(table, 3)(
                      id, a, &words[0], &words[1]) != ZV_MEDIA_OK) {
        vmkitReturnInt(-1);
        return;
    }
    // The array is optional and is never half filled: if it is null or shorter than two, both
    // words are dropped and the answer is still 0.
    if (out && mxNativeMethod_getArrayLength(out) >= 2) {
        mxNativeMethod_setArrayElement(out, 0, words[0]);
        mxNativeMethod_setArrayElement(out, 1, words[1]);
    }
    vmkitReturnInt(0);
}

// int midiSend(int table, int id, byte[] data, int a, int b): op6.
void MidiSend()
{
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    // The array lies between the ints in the Java order, so it is popped at this point. It stays
    // in scope until the operation has returned.
    PinnedBytes data(vmkitPopObject());
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    vmkitReturnInt(table ? Operation<int32_t (*)(int32_t, const uint8_t*, int32_t, int32_t, int32_t)>(table, 6)(
                               id, data.Data(), data.Length(), a, b)
                         : -1);
}

// int[] (int table, int id, int a): Count answers how many values, Fill
// writes them.
template <int Count, int Fill>
void MidiList()
{
    const int32_t a = vmkitPopInt();
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    if (!table) {
        vmkitReturnObject(nullptr);
        return;
    }
    const int32_t count = Operation<int32_t (*)(int32_t, int32_t)>(table, Count)(id, a);
    // A negative count gives null, whereas 0 gives an empty array, so Java can tell a failure from
    // an empty list.
    if (count < 0) {
        vmkitReturnObject(nullptr);
        return;
    }
    // Three values need 12 bytes. A count of 0 allocates nothing, so the null pointer it leaves is
    // a failure only when count isn't 0.
    auto* values = count ? static_cast<int32_t*>(
                               mxMemory_allocPointerWithFallback(count * static_cast<int>(sizeof(int32_t))))
                         : nullptr;
    if (count && !values) {
        vmkitReturnObject(nullptr);
        return;
    }
    // Fill is told the same count the buffer was sized for, and isn't called for an empty list.
    if (count)
        Operation<int32_t (*)(int32_t, int32_t, int32_t*, int32_t)>(table, Fill)(id, a, values, count);
    // The native buffer belongs to this function and is freed once the Java array has been built
    // from it, whether or not that succeeded.
    VmkitObject array = mxNativeMethod_newIntArray(values, count);
    if (values)
        mxMemory_freePointer(values);
    vmkitReturnObject(array);
}

// int frameSeek(int table, int id, long time): op2's out word, -1 on failure.
void FrameSeek()
{
    const int64_t time = vmkitPopLong();
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    // The status decides between success and -1, and the out word is the answer. An operation that
    // succeeds without writing it gives 0.
    int32_t out = 0;
    if (!table || Operation<int32_t (*)(int32_t, int32_t, int32_t, int32_t*)>(table, 2)(
                      id, HighWord(time), LowWord(time), &out) != ZV_MEDIA_OK) {
        vmkitReturnInt(-1);
        return;
    }
    vmkitReturnInt(out);
}

// long frameTime(int table, int a, int b): op1's two words.
void FrameTime()
{
    const int32_t b = vmkitPopInt();
    const int32_t a = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    // The two halves and the status go through LongResult, as in StopGet; a missing sub-table
    // gives -1.
    int32_t high = 0;
    int32_t low = 0;
    vmkitReturnLong(table ? LongResult(Operation<int32_t (*)(int32_t, int32_t, int32_t*, int32_t*)>(table, 1)(
                                           a, b, &high, &low),
                                       high, low)
                          : -1);
}

// String snapshotSettings(int table, int id, String[] names, String[] values)
void SnapshotSettings()
{
    VmkitObject values = vmkitPopObject();
    VmkitObject names = vmkitPopObject();
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    // Built from both arrays before the checks. It must live until TextResultOf has returned,
    // since the lambda reads it by reference; if Ok() is false Java gets null, as for a missing
    // sub-table.
    ParameterRecords records(names, values);
    if (!table || !records.Ok()) {
        vmkitReturnObject(nullptr);
        return;
    }
    auto op = Operation<int32_t (*)(int32_t, ParameterRecord*, int32_t, WCHAR*, int32_t)>(table, 4);
    vmkitReturnObject(TextResultOf([&](WCHAR* buffer, int32_t capacity) {
        return op(id, records.Records(), records.Count(), buffer, capacity);
    }));
}

// byte[] snapshotBytes(int table, int id): op7's bytes copied, then op8
// releases them.
void SnapshotBytes()
{
    const int32_t id = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    if (!table) {
        vmkitReturnObject(nullptr);
        return;
    }
    int32_t length = 0;
    const void* bytes = Operation<const void* (*)(int32_t, int32_t*)>(table, 7)(id, &length);
    if (!bytes || length < 0) {
        vmkitReturnObject(nullptr);
        return;
    }
    // The copy has to come before op8, which ends the life of op7's bytes. Op8 is called whatever
    // NewBytes returns.
    VmkitObject array = NewBytes(bytes, length);
    Operation<int32_t (*)(int32_t)>(table, 8)(id);
    vmkitReturnObject(array);
}

// int sync(int table, int a): op0 (a, 0, 0).
void SyncOne()
{
    // Calls the same operation as sync with the last two arguments fixed: syncOne(table, 5) equals
    // sync(table, 5, 0, 0).
    const int32_t a = vmkitPopInt();
    const void* table = Table<void>(vmkitPopInt());
    vmkitReturnInt(table ? Operation<int32_t (*)(int32_t, int32_t, int32_t)>(table, 0)(a, 0, 0) : -1);
}

// Needs no controller or sub-table: the three ints go straight to the media layer, put back from
// pop order into note, duration and volume.
void TonePlayNote()
{
    const int32_t volume = vmkitPopInt();
    const int32_t duration = vmkitPopInt();
    const int32_t note = vmkitPopInt();
    vmkitReturnInt(KmMediaTonePlayNote(note, duration, volume));
}

// clang-format off
const MxNativeEntry kNatives[] = {
    {kMediaControlClass, "initIDs", nullptr, ControlClassInit},
    {kMediaControlClass, "release", nullptr, ControlRelease},
    {kMediaControlClass, "create", nullptr, ControlCreate},
    {kMediaControlClass, "setData", nullptr, ControlSetData},
    {kMediaControlClass, "prefetch", nullptr, PlayerOperationNative<&ZvMediaController::prefetch>},
    {kMediaControlClass, "start", nullptr, ControlStart},
    {kMediaControlClass, "stop", nullptr, PlayerOperationNative<&ZvMediaController::stop>},
    {kMediaControlClass, "pause", nullptr, PlayerOperationNative<&ZvMediaController::pause>},
    {kMediaControlClass, "resume", nullptr, PlayerOperationNative<&ZvMediaController::resume>},
    {kMediaControlClass, "deallocate", nullptr, PlayerOperationNative<&ZvMediaController::deallocate>},
    {kMediaControlClass, "getState", nullptr, PlayerOperationNative<&ZvMediaController::getState>},
    {kMediaControlClass, "isAvailable", nullptr, PlayerOperationNative<&ZvMediaController::isAvailable>},
    {kMediaControlClass, "setMediaTime", nullptr, ControlSetMediaTime},
    {kMediaControlClass, "getMediaTime", nullptr, TimeOperationNative<&ZvMediaController::getMediaTime>},
    {kMediaControlClass, "getControlName", nullptr, ControlGetName},
    {kMediaControlClass, "userQuery", nullptr, ControlUserQuery},
    {kMediaControlClass, "userText", nullptr, ControlUserText},
    {kMediaControlClass, "runDeferred", nullptr, ControlRunDeferred},
    {kMediaControlClass, "stopTones", nullptr, ControlStopTones},
    {kMediaControlClass, "postEvent", nullptr, ControlPostEvent},

    {kMediaVolumeControllerClass, "getTable", nullptr, SubTable<kVolumeSlot>},
    {kMediaVolumeControllerClass, "setLevel", nullptr, IntOperation<0, 2, -1>},
    {kMediaVolumeControllerClass, "getLevel", nullptr, IntOperation<1, 1, -1>},

    {kMediaEventControllerClass, "getTable", nullptr, SubTable<kEventSlot>},
    {kMediaEventControllerClass, "text0", nullptr, TextOperation<0, 2>},
    {kMediaEventControllerClass, "text1", nullptr, TextOperation<1, 2>},
    {kMediaEventControllerClass, "query2", nullptr, IntOperation<2, 2, -1>},
    {kMediaEventControllerClass, "query3", nullptr, IntOperation<3, 2, -1>},
    {kMediaEventControllerClass, "text4", nullptr, TextOperation<4, 2>},

    {kMediaUserControllerClass, "getTable", nullptr, SubTable<kUserSlot>},
    {kMediaUserControllerClass, "putWords", nullptr, UserWords<false>},
    {kMediaUserControllerClass, "getWords", nullptr, UserWords<true>},
    {kMediaUserControllerClass, "getText", nullptr, TextOperation<5, 1>},
    {kMediaUserControllerClass, "putText", nullptr, UserPutText},

    {kMediaStopControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_STOP_TIME>},
    {kMediaStopControllerClass, "setStopTime", nullptr, StopSet},
    {kMediaStopControllerClass, "getStopTime", nullptr, StopGet},

    {kMediaTempoControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_TEMPO>},
    {kMediaTempoControllerClass, "setTempo", nullptr, IntOperation<0, 2, -1>},
    {kMediaTempoControllerClass, "getTempo", nullptr, IntOperation<1, 1, -1>},

    {kMediaSpeedControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_SPEED>},
    {kMediaSpeedControllerClass, "setSpeed", nullptr, IntOperation<0, 2, -1>},
    {kMediaSpeedControllerClass, "getSpeed", nullptr, IntOperation<1, 1, -1>},
    {kMediaSpeedControllerClass, "getMinimum", nullptr, RangeBound<0, 100000>},
    {kMediaSpeedControllerClass, "getMaximum", nullptr, RangeBound<1, 100000>},

    {kMediaPitchControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_PITCH>},
    {kMediaPitchControllerClass, "setPitch", nullptr, IntOperation<0, 2, -1>},
    {kMediaPitchControllerClass, "getPitch", nullptr, IntOperation<1, 1, -1>},
    {kMediaPitchControllerClass, "getMinimum", nullptr, RangeBound<0, 0>},
    {kMediaPitchControllerClass, "getMaximum", nullptr, RangeBound<1, 0>},

    {kMediaMetaDataControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_METADATA>},
    {kMediaMetaDataControllerClass, "getKeyCount", nullptr, IntOperation<0, 1, 0>},
    {kMediaMetaDataControllerClass, "getValue", nullptr, TextOperation<2, 2>},

    {kMediaMidiControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_MIDI>},
    {kMediaMidiControllerClass, "op0", nullptr, IntOperation<0, 3, -1>},
    {kMediaMidiControllerClass, "op1", nullptr, IntOperation<1, 3, -1>},
    {kMediaMidiControllerClass, "op2", nullptr, IntOperation<2, 3, -1>},
    {kMediaMidiControllerClass, "getPair", nullptr, MidiPair},
    {kMediaMidiControllerClass, "op4", nullptr, IntOperation<4, 3, -1>},
    {kMediaMidiControllerClass, "op5", nullptr, IntOperation<5, 3, -1>},
    {kMediaMidiControllerClass, "send", nullptr, MidiSend},
    {kMediaMidiControllerClass, "getBankList", nullptr, MidiList<7, 8>},
    {kMediaMidiControllerClass, "getProgramList", nullptr, MidiList<9, 10>},
    {kMediaMidiControllerClass, "getProgramName", nullptr, TextOperation<11, 2>},
    {kMediaMidiControllerClass, "getKeyName", nullptr, TextOperation<12, 2>},

    {kMediaVideoControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_VIDEO>},
    {kMediaVideoControllerClass, "op0", nullptr, IntOperation<0, 3, -1>},
    {kMediaVideoControllerClass, "op1", nullptr, IntOperation<1, 3, -1>},
    {kMediaVideoControllerClass, "op2", nullptr, IntOperation<2, 3, -1>},
    {kMediaVideoControllerClass, "op3", nullptr, IntOperation<3, 3, -1>},
    {kMediaVideoControllerClass, "op4", nullptr, IntOperation<4, 3, -1>},
    {kMediaVideoControllerClass, "setDisplay", nullptr, IntOperation<5, 7, -1>},

    {kMediaFrameControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_FRAME>},
    {kMediaFrameControllerClass, "getFrame", nullptr, IntOperation<0, 1, -1>},
    {kMediaFrameControllerClass, "seek", nullptr, FrameSeek},
    {kMediaFrameControllerClass, "mapFrameToTime", nullptr, FrameTime},

    {kMediaSnapshotControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_SNAPSHOT>},
    {kMediaSnapshotControllerClass, "op2", nullptr, IntOperation<2, 3, -1>},
    {kMediaSnapshotControllerClass, "op3", nullptr, IntOperation<3, 3, -1>},
    {kMediaSnapshotControllerClass, "op5", nullptr, IntOperation<5, 3, -1>},
    {kMediaSnapshotControllerClass, "op6", nullptr, IntOperation<6, 3, -1>},
    {kMediaSnapshotControllerClass, "release", nullptr, IntOperation<8, 3, -1>},
    {kMediaSnapshotControllerClass, "setSettings", nullptr, SnapshotSettings},
    {kMediaSnapshotControllerClass, "getBytes", nullptr, SnapshotBytes},

    {kMediaSyncControllerClass, "getTable", nullptr, SubTable<ZV_MEDIA_OPT_SYNC>},
    {kMediaSyncControllerClass, "sync", nullptr, IntOperation<0, 3, -1>},
    {kMediaSyncControllerClass, "syncOne", nullptr, SyncOne},

    {kMediaToneSeqControllerClass, "playNote", nullptr, TonePlayNote},
};
// clang-format on

}  // namespace

// Hands out the static binding table, which the caller must not free, and its length. count must
// not be null, as it is written at once. The length is taken from the array, so a new row needs no
// other change.
const MxNativeEntry* MediaControlNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
