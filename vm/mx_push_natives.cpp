// Push registry natives. The request state word identifies the request that
// is running: the porting layer's callbacks are accepted only with its
// address and only while the matching request runs, so the state never
// outlives one native call.
#include "mx_push_natives.h"

#include "mx_list.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"
#include "zv_push.h"

#include <vmkit/standin.h>
#include <vmkit/vmkit.h>

#include <cstdint>
#include <cstring>

namespace {

enum : int32_t { kIdle = 0, kListing = 1, kQuerying = 2 };

constexpr int kQueryTargets = 4;
// Returned to Java by queryConnectionInfo when the connection name cannot be copied; no exception
// is raised in that case.
constexpr int kNoNativeMemory = -5;

const char kStorageClass[] = "jp/co/ornix/cldc/io/j2me/PushRegistryStorage";
const char kInfoClass[] = "jp/co/ornix/cldc/io/j2me/PushConnectionInfo";
const char kStringSignature[] = "Ljava/lang/String;";

// A listed connection in native memory.
struct ListedConnection {
    // Counted in UTF-16 units; the text carries no terminator.
    int32_t length;
    // The text runs on past the one declared element, in a block sized for it when it is
    // allocated.
    WCHAR chars[1];
};

}  // namespace

// Shared by the natives and the callbacks. A listing uses listing and overflow, a query uses
// targets, and both announce themselves through state. The list is what outlives the call: its
// entries wait there for nextListedConnection or clearListedConnections.
struct mxPushRequestState {
    int32_t listedCount;
    mxList* listed;
    int32_t state;
    // Set by KmPushInfoAddMatch when memory runs out, so that ListConnections can tell this from a
    // refusal or an error of the porting layer.
    int32_t overflow;
    // Borrows the characters of the argument copies in ListConnections, so it is cleared before
    // they are freed.
    ZvPushSuiteRecord listing;
    // Addresses of handle slots in QueryConnectionInfo, null outside a query.
    VmkitObject* targets[kQueryTargets];  // midlet, filter, suite, vendor
};
MX_VMBSS(mxPushRequestState, g_mxPush);

namespace {

// Borrows the characters without copying them; the native string has to outlive the view.
ZvPushString View(const mxNativeString* copy)
{
    return ZvPushString{copy->chars, copy->count};
}

// Native copies of the String arguments, freed together.
class Copies {
public:
    // Runs on every way out of a native, also when a later argument was null and an exception is
    // pending.
    ~Copies()
    {
        for (int i = 0; i < count_; ++i)
            mxNativeMethod_freeString(items_[i]);
    }
    // A copy of the string; null with NullPointerException pending for a
    // null string. Native memory running out is fatal.
    const mxNativeString* Take(VmkitObject string)
    {
        if (!string) {
            mxNativeMethod_throwException("java/lang/NullPointerException");
            return nullptr;
        }
        mxNativeString* copy = mxNativeMethod_copyString(string);
        if (!copy)
            mxNativeMethod_fatalOutOfMemory();
        // There is no bounds check here: one object takes at most five strings, the number
        // RegisterConnection needs.
        items_[count_++] = copy;
        return copy;
    }

private:
    mxNativeString* items_[5] = {};
    int count_ = 0;
};

// Frees the entries first and then the list itself, since the list is the only way to reach them.
// The next listing allocates a new one.
void FreeListed()
{
    if (!g_mxPush.listed)
        return;
    while (g_mxPush.listed->head)
        mxMemory_freePointer(reinterpret_cast<void*>(mxList_removeLast(g_mxPush.listed)));
    mxMemory_freePointer(g_mxPush.listed);
    g_mxPush.listed = nullptr;
}

// Compares lengths and then raw UTF-16 units, so case matters. Entry strings have to pass Present
// first, because memcmp needs real pointers.
bool SameText(const ZvPushString& a, const ZvPushString& b)
{
    return a.length == b.length &&
           std::memcmp(a.chars, b.chars, static_cast<size_t>(a.length) * sizeof(WCHAR)) == 0;
}

bool Present(const ZvPushString& s)
{
    return s.chars && s.length >= 1;
}

// Weaker than Present: an empty string passes, even with a null pointer, but a negative length or
// missing text does not.
bool Usable(const ZvPushString& s)
{
    return s.length >= 0 && (s.chars || s.length == 0);
}

// ---- PushRegistryStorage ---------------------------------------------------------------

// static int registerConnection(String suite, String vendor, String connection,
//                               String midlet, String filter)
void RegisterConnection()
{
    // Arguments come off the stack last first, the reverse of the Java parameter list.
    VmkitObject filter = vmkitPopObject();
    VmkitObject midlet = vmkitPopObject();
    VmkitObject connection = vmkitPopObject();
    VmkitObject vendor = vmkitPopObject();
    VmkitObject suite = vmkitPopObject();
    Copies copies;
    // Each copy is attempted only if the one before succeeded, so at most one exception is raised,
    // and a non-null f proves that all five copies exist.
    const mxNativeString* s = copies.Take(suite);
    const mxNativeString* v = s ? copies.Take(vendor) : nullptr;
    const mxNativeString* c = v ? copies.Take(connection) : nullptr;
    const mxNativeString* m = c ? copies.Take(midlet) : nullptr;
    const mxNativeString* f = m ? copies.Take(filter) : nullptr;
    if (!f)
        return;
    // The record wants connection, midlet, filter, suite, vendor, which is not the order of the
    // Java arguments.
    const ZvPushRegistrationRecord record{View(c), View(m), View(f), View(s), View(v)};
    vmkitReturnInt(ZvPushRegisterConnection(&record));
}

// static int unregisterConnection(String connection)
void UnregisterConnection()
{
    VmkitObject connection = vmkitPopObject();
    Copies copies;
    const mxNativeString* c = copies.Take(connection);
    if (!c)
        return;
    vmkitReturnInt(ZvPushUnregisterConnection(c->chars, c->count));
}

// static int listConnections(String suite, String vendor, boolean availableOnly)
void ListConnections()
{
    int availableOnly = vmkitPopInt() & 0xFF;
    VmkitObject vendor = vmkitPopObject();
    VmkitObject suite = vmkitPopObject();
    Copies copies;
    const mxNativeString* s = copies.Take(suite);
    const mxNativeString* v = s ? copies.Take(vendor) : nullptr;
    if (!v)
        return;
    // The list has to exist before the enumeration starts, because KmPushInfoAddMatch refuses
    // matches without one. It is kept for later listings until FreeListed drops it.
    if (!g_mxPush.listed) {
        g_mxPush.listed = static_cast<mxList*>(mxMemory_allocPointer(sizeof(mxList)));
        if (!g_mxPush.listed) {
            mxNativeMethod_throwOutOfMemoryError();
            return;
        }
        g_mxPush.listed->head = nullptr;
        g_mxPush.listed->tail = nullptr;
    }
    // The callback reads all of this during the call below, so it must be in place first.
    g_mxPush.listing = ZvPushSuiteRecord{View(s), View(v)};
    g_mxPush.state = kListing;
    g_mxPush.overflow = 0;
    g_mxPush.listedCount = 0;
    int result = ZvPushEnumerateConnections(&g_mxPush.listing, availableOnly, &g_mxPush.state);
    // From here a late callback is refused.
    g_mxPush.state = kIdle;
    g_mxPush.listing = ZvPushSuiteRecord{};
    // Both tests are needed: the porting layer may report 0 although a match was lost for want of
    // memory. The count covers kept matches only, not connections of other suites.
    if (result == 0 && !g_mxPush.overflow) {
        vmkitReturnInt(g_mxPush.listedCount);
        return;
    }
    // A failed listing leaves nothing to fetch. The memory shortage is reported ahead of the
    // result code.
    FreeListed();
    g_mxPush.listedCount = 0;
    if (g_mxPush.overflow) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    vmkitReturnInt(result);
}

// static String nextListedConnection(): last listed first.
void NextListedConnection()
{
    // Null means either that nothing was listed or that the list has been used up.
    if (!g_mxPush.listed || !g_mxPush.listed->head) {
        vmkitReturnObject(nullptr);
        return;
    }
    // Taking the entry off the list makes this function its owner; it is freed only after the
    // string has been built from its characters.
    auto* listed = reinterpret_cast<ListedConnection*>(mxList_removeLast(g_mxPush.listed));
    VmkitObject string = mxNativeMethod_newString(listed->chars, listed->length);
    mxMemory_freePointer(listed);
    vmkitReturnObject(string);
}

// static void clearListedConnections()
void ClearListedConnections()
{
    FreeListed();
    g_mxPush.listedCount = 0;
}

// static long registerAlarm(String suite, String vendor, String midlet, long time,
//                           PushNativeError error)
void RegisterAlarm()
{
    VmkitObject error = vmkitPopObject();
    int64_t time = vmkitPopLong();
    VmkitObject midlet = vmkitPopObject();
    VmkitObject vendor = vmkitPopObject();
    VmkitObject suite = vmkitPopObject();
    // Checked before any string is copied, since the result code has nowhere to go without this
    // object.
    if (!error) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    Copies copies;
    const mxNativeString* s = copies.Take(suite);
    const mxNativeString* v = s ? copies.Take(vendor) : nullptr;
    const mxNativeString* m = v ? copies.Take(midlet) : nullptr;
    if (!m)
        return;
    // The time travels as a signed high and an unsigned low word: 4294967301 becomes 1 and 5, and
    // -1 becomes -1 and 0xFFFFFFFF.
    const ZvPushAlarmRecord alarm{View(m), static_cast<int32_t>(static_cast<uint64_t>(time) >> 32),
                                  static_cast<uint32_t>(time), View(s), View(v)};
    int32_t previous[2] = {0, 0};
    int result = ZvPushRegisterAlarm(&alarm, previous);
    // Written on success as well. A return value of 0 is ambiguous by itself, so the Java side has
    // to look at this field.
    mxNativeMethod_setFieldByName(error, "error", "I", result);
    // The first word is the high one. Going through uint32_t keeps a negative low word from
    // spreading its sign over the high half: {1, -1} gives 0x1FFFFFFFF.
    int64_t before = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(previous[0])) << 32) |
                                          static_cast<uint32_t>(previous[1]));
    vmkitReturnLong(result == 0 ? before : 0);
}

// ---- PushConnectionInfo ----------------------------------------------------------------

// int queryConnectionInfo(String connection)
void QueryConnectionInfo()
{
    // Slots 0 and 1 hold the arguments, slots 3 to 6 the strings the callback creates.
    VmkitObject* handles = vmkitStartHandles(7);
    handles[0] = vmkitPopObject();  // connection
    handles[1] = vmkitPopObject();  // this
    if (!handles[0] || !handles[1]) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    VmkitClass klass = mxNativeMethod_findClass(kInfoClass);
    // This order is shared with targets and with the fields array in KmPushInfoSetFields; changing
    // one alone would put strings into the wrong Java fields.
    const char* const names[kQueryTargets] = {"midlet", "filter", "suite", "vendor"};
    int fieldIds[kQueryTargets];
    for (int i = 0; i < kQueryTargets; ++i)
        fieldIds[i] = mxNativeMethod_getFieldId(names[i], kStringSignature, klass);

    mxNativeString* copy = mxNativeMethod_copyString(handles[0]);
    if (!copy) {
        vmkitReturnInt(kNoNativeMemory);
        return;
    }
    // State and targets must both be set before the call, or KmPushInfoSetFields turns the answer
    // down.
    g_mxPush.state = kQuerying;
    for (int i = 0; i < kQueryTargets; ++i)
        g_mxPush.targets[i] = &handles[3 + i];
    int result = ZvPushQueryConnectionInfo(copy->chars, copy->count, &g_mxPush.state);
    g_mxPush.state = kIdle;
    // The slots belong to this native call, so no pointer to them may stay behind.
    for (VmkitObject*& target : g_mxPush.targets)
        target = nullptr;
    mxNativeMethod_freeString(copy);
    // The Java object is changed only after a successful query; on an error its fields keep their
    // values.
    if (result == 0)
        for (int i = 0; i < kQueryTargets; ++i)
            mxNativeMethod_setObjectField(fieldIds[i], handles[1], handles[3 + i]);
    vmkitReturnInt(result);
}

}  // namespace

// ---- Callbacks of the porting layer ----------------------------------------------------

int KmPushInfoAddMatch(int32_t* state, const WCHAR* chars, int32_t length, const ZvPushSuiteRecord* entry)
{
    // A foreign state address, or a call outside a listing, is refused with 0; 1 tells the porting
    // layer to go on.
    if (state != &g_mxPush.state || g_mxPush.state != kListing || !g_mxPush.listed)
        return 0;
    // Has to come before the length is used for the allocation size and the copy.
    if (!Usable(ZvPushString{chars, length}))
        return 0;
    // Without an entry there is nothing to compare, and the connection is listed as it is.
    if (entry) {
        if (!Present(entry->suite) || !Present(entry->vendor))
            return 0;
        // Another suite's connection: go on without it.
        if (!SameText(entry->suite, g_mxPush.listing.suite) || !SameText(entry->vendor, g_mxPush.listing.vendor))
            return 1;
    }
    // Header plus text: five characters need the offset of chars plus 10 bytes, an empty
    // connection the header alone.
    auto* listed = static_cast<ListedConnection*>(mxMemory_allocPointer(
        static_cast<int>(offsetof(ListedConnection, chars)) + length * static_cast<int>(sizeof(WCHAR))));
    if (!listed) {
        g_mxPush.overflow = 1;
        return 0;
    }
    listed->length = length;
    // An empty connection may come with a null pointer, which must not reach memcpy.
    if (length > 0)
        std::memcpy(listed->chars, chars, static_cast<size_t>(length) * sizeof(WCHAR));
    // The list owns the entry only once the append has succeeded; until then it has to be freed
    // here.
    if (mxList_append(g_mxPush.listed, reinterpret_cast<intptr_t>(listed)) != 0) {
        mxMemory_freePointer(listed);
        g_mxPush.overflow = 1;
        return 0;
    }
    ++g_mxPush.listedCount;
    return 1;
}

int KmPushInfoSetFields(int32_t* state, const ZvPushRegistrationRecord* entry)
{
    if (state != &g_mxPush.state || g_mxPush.state != kQuerying || !entry)
        return 0;
    // Every slot must exist and still be empty, so a query accepts one answer and refuses a
    // second.
    for (VmkitObject* target : g_mxPush.targets)
        if (!target || *target)
            return 0;
    const ZvPushString fields[kQueryTargets] = {entry->midletClass, entry->filter, entry->suite, entry->vendor};
    // All four strings are checked before the first is created, so a refused entry leaves no slot
    // filled.
    for (const ZvPushString& field : fields)
        if (!Usable(field))
            return 0;
    for (int i = 0; i < kQueryTargets; ++i) {
        VmkitObject string = vmkitNewString(reinterpret_cast<const uint16_t*>(fields[i].chars), fields[i].length);
        if (!string)
            mxNativeMethod_fatalOutOfMemory();
        *g_mxPush.targets[i] = string;
    }
    return 1;
}

namespace {

// Each function pops its own arguments and returns its own result, so a row must pair a Java
// method with a function written for exactly that parameter list.
const MxNativeEntry kNatives[] = {
    {kStorageClass, "registerConnection", nullptr, RegisterConnection},
    {kStorageClass, "unregisterConnection", nullptr, UnregisterConnection},
    {kStorageClass, "listConnections", nullptr, ListConnections},
    {kStorageClass, "nextListedConnection", nullptr, NextListedConnection},
    {kStorageClass, "clearListedConnections", nullptr, ClearListedConnections},
    {kStorageClass, "registerAlarm", nullptr, RegisterAlarm},
    {kInfoClass, "queryConnectionInfo", nullptr, QueryConnectionInfo},
};

}  // namespace

void mxPushNatives_registerNatives()
{
    mxNatives_register(kNatives);
}
