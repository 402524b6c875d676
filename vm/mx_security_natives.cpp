// Permission and security natives. The Java side keeps no permission data:
// every question goes to the porting layer's permission module, and a
// failure there means corrupt permission state, which ends the VM.

#include "mx_security_natives.h"

#include "mx_app_lifecycle.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_trace.h"
#include "mx_vm_start.h"
#include "zv_midp20_permission.h"

#include <vmkit/standin.h>

#include <cstring>

namespace {

// Forwards the permission questions of the Java security classes to the porting layer and decides
// which callers pass the package check. The module's integer answers go through Checked and single
// texts through ReturnText, while the prompt message and the pair of choice texts manage their own
// buffers. The package checks start with CallerOf, let system callers through, compare the caller
// with the packages given and end in Refuse; returning with no exception pending is what lets the
// caller go on. No state is kept here between calls. The functions become reachable from Java once
// mxSecurityNatives_registerNatives has handed over kNatives.
constexpr char kDefaultPermission[] = "com/moltra/security/DefaultPermission";
constexpr char kPermissionFactory[] = "com/moltra/security/PermissionFactory";
constexpr char kSecurityManager[] = "com/moltra/security/SecurityManager";
constexpr char kDeclaredPermissions[] = "com/moltra/security/midp20/DeclaredPermissions";
constexpr char kSecure[] = "com/moltra/util/Secure";
// Written with dots, unlike the names above: those are matched in the native table, this one is
// handed to Java as text by GetSecurityManagerImplName.
constexpr char kSecurityManagerImpl[] = "com.moltra.security.midp20.SecurityManagerImpl";

// 512 bytes hold 256 two-byte characters. The porting calls that fill such a buffer are not told
// its size, so the size must not shrink below what they may write.
constexpr int kTextBufferBytes = 512;
constexpr int kTextBufferChars = kTextBufferBytes / 2;
// Room for the prompt's own wording, on top of the length of the inserted arguments.
constexpr int kMessageExtraChars = 256;
// Both the first buffer size and the growth per retry in GetDeclaredAttribute, in bytes.
constexpr int kAttributeStep = 1024;

// A negative answer of the permission module is fatal; the message names
// the porting function.
int Checked(int result, const char* fatalMessage)
{
    // Zero is a valid answer and passes through like the positive ones; only values below zero are
    // fatal.
    if (result < 0)
        mxNativeMethod_fatal(fatalMessage);
    return result;
}

// A text buffer in native memory; null with OutOfMemoryError pending.
WCHAR* TextBuffer(int chars)
{
    // The size is given in characters and converted to bytes here, so 256 characters ask for 512
    // bytes. The caller owns the block and must free it with mxMemory_freePointer.
    auto* buffer = static_cast<WCHAR*>(mxMemory_allocPointer(chars * static_cast<int>(sizeof(WCHAR))));
    if (!buffer)
        mxNativeMethod_throwOutOfMemoryError();
    return buffer;
}

// Fills a 512-byte buffer with fill(buffer) and answers the text as a
// String; a negative length is fatal with the message.
template <typename Fill>
void ReturnText(Fill fill, const char* fatalMessage)
{
    WCHAR* buffer = TextBuffer(kTextBufferChars);
    // TextBuffer has already raised the error, so only the null result is left to set.
    if (!buffer) {
        vmkitReturnObject(nullptr);
        return;
    }
    const int length = fill(buffer);
    if (length < 0) {
        // The buffer is released before the fatal call because control is not expected to come
        // back; the lines below would otherwise use freed memory.
        mxMemory_freePointer(buffer);
        mxNativeMethod_fatal(fatalMessage);
    }
    // The length comes from the porting call, so the text needs no terminator. The String is made
    // before the buffer it reads from is freed.
    VmkitObject text = mxNativeMethod_newString(buffer, length);
    mxMemory_freePointer(buffer);
    vmkitReturnObject(text);
}

// ---- com/moltra/security/DefaultPermission ----

void GetState()
{
    vmkitReturnInt(
        Checked(ZvMidp20PermissionGetState(vmkitParamInt(1)), "ZvMidp20PermissionGetState() was failed"));
}

void SetState()
{
    // Both parameters are read by index, so the unspecified order in which C++ evaluates call
    // arguments cannot swap them.
    vmkitReturnInt(Checked(ZvMidp20PermissionSetState(vmkitParamInt(1), vmkitParamInt(2)),
                           "ZvMidp20PermissionSetState() was failed"));
}

void GetInteractionModes()
{
    vmkitReturnInt(Checked(ZvMidp20PermissionGetInteractionModes(vmkitParamInt(1)),
                           "ZvMidp20PermissionGetInteractionModes() was failed"));
}

// String getMessage(int permission, String arguments): the arguments are the
// prompt's insertion texts joined with NUL characters.
void GetMessage()
{
    const int permission = vmkitParamInt(1);
    VmkitObject arguments = vmkitParamObject(2);
    if (!arguments) {
        mxNativeMethod_throwException("java/lang/IllegalArgumentException");
        vmkitReturnObject(nullptr);
        return;
    }
    // The porting call works on a native copy of the arguments, which has to be freed on each path
    // below.
    mxNativeString* copy = mxNativeMethod_copyString(arguments);
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnObject(nullptr);
        return;
    }
    const int argumentLength = copy->count;
    // Sized from the arguments because they are inserted into the message: 10 argument characters
    // give room for 266 characters, or 532 bytes.
    WCHAR* buffer = TextBuffer(argumentLength + kMessageExtraChars);
    if (!buffer) {
        mxNativeMethod_freeString(copy);
        vmkitReturnObject(nullptr);
        return;
    }
    // The argument length is passed explicitly since the NUL characters between the insertion
    // texts rule out finding the end by a terminator.
    const int length = ZvMidp20PermissionGetMessage(permission, mxNativeMethod_getStringChars(copy), argumentLength,
                                                    buffer);
    // The copy is needed only for the call above, so it is freed before the result is looked at
    // and the failure branch has just the buffer left.
    mxNativeMethod_freeString(copy);
    if (length < 0) {
        mxMemory_freePointer(buffer);
        mxNativeMethod_fatal("ZvMidp20PermissionGetMessage() was failed");
    }
    VmkitObject text = mxNativeMethod_newString(buffer, length);
    mxMemory_freePointer(buffer);
    vmkitReturnObject(text);
}

void GetTitle()
{
    // Read before the lambda is built and captured by value, so the lambda needs nothing but the
    // buffer ReturnText gives it.
    const int permission = vmkitParamInt(1);
    ReturnText([permission](WCHAR* buffer) { return ZvMidp20PermissionGetTitle(permission, buffer); },
               "ZvMidp20PermissionGetTitle() was failed");
}

void GetAlertMessage()
{
    ReturnText([](WCHAR* buffer) { return ZvMidp20PermissionGetAlertMessage(buffer); },
               "ZvMidp20PermissionGetAlertMessage() was failed");
}

void GetAlertTitle()
{
    ReturnText([](WCHAR* buffer) { return ZvMidp20PermissionGetAlertTitle(buffer); },
               "ZvMidp20PermissionGetAlertTitle() was failed");
}

// void getExclusiveChoices(String[] choices): the two texts go to choices[0]
// and choices[1].
void GetExclusiveChoices()
{
    VmkitObject choices = vmkitParamObject(1);
    if (!choices) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    // Both argument checks come before the first allocation, so these exits have nothing to free.
    // Longer arrays are accepted and their elements from index 2 on stay untouched.
    if (mxNativeMethod_getArrayLength(choices) < 2) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return;
    }
    WCHAR* first = TextBuffer(kTextBufferChars);
    // The second buffer is tried only when the first exists, so a single OutOfMemoryError is
    // raised, and a null second covers both failures.
    WCHAR* second = first ? TextBuffer(kTextBufferChars) : nullptr;
    if (!second) {
        if (first)
            mxMemory_freePointer(first);
        // The error is already pending from TextBuffer and the array has not been changed.
        return;
    }
    int firstLength = 0;
    int secondLength = 0;
    // One call fills both texts, so a failure leaves neither usable and both buffers are dropped.
    if (ZvMidp20PermissionGetExclusiveChoices(first, &firstLength, second, &secondLength) < 0) {
        mxMemory_freePointer(first);
        mxMemory_freePointer(second);
        mxNativeMethod_fatal("ZvMidp20PermissionGetExclusiveChoices() was failed");
    }
    // Each String is stored before the next is made, so a collection in
    // between finds it reachable.
    mxNativeMethod_setObjectArrayElement(choices, 0, mxNativeMethod_newString(first, firstLength));
    mxNativeMethod_setObjectArrayElement(choices, 1, mxNativeMethod_newString(second, secondLength));
    mxMemory_freePointer(first);
    mxMemory_freePointer(second);
}

void SetExclusiveChoice()
{
    vmkitReturnInt(Checked(ZvMidp20PermissionSetExclusiveChoice(vmkitParamInt(1)),
                           "ZvMidp20PermissionSetExclusiveChoice() was failed"));
}

// Begin and end are forwarded independently. Nothing here remembers whether a modification is
// open, so the pairing is up to the Java side and the module.
void BeginModifyStates()
{
    vmkitReturnInt(
        Checked(ZvMidp20PermissionBeginModifyStates(), "ZvMidp20PermissionBeginModifyStates() was failed"));
}

void EndModifyStates()
{
    vmkitReturnInt(Checked(ZvMidp20PermissionEndModifyStates(), "ZvMidp20PermissionEndModifyStates() was failed"));
}

// ---- com/moltra/security/PermissionFactory ----

void GetNumPermissions()
{
    vmkitReturnInt(
        Checked(ZvMidp20PermissionGetNumPermissions(), "ZvMidp20PermissionGetNumPermissions() was failed"));
}

void GetPermissionName()
{
    // The index is passed on without a range check here; if the module answers it with a negative
    // length, the VM ends instead of a Java exception being thrown.
    const int index = vmkitParamInt(1);
    ReturnText([index](WCHAR* buffer) { return ZvMidp20PermissionGetPermissionName(index, buffer); },
               "ZvMidp20PermissionGetPermissionName() was failed");
}

// ---- com/moltra/security/SecurityManager ----

void GetSecurityManagerImplName()
{
    // The array's size includes the terminating NUL, hence the 1 taken off.
    vmkitReturnObject(mxNativeMethod_newStringUtf8(kSecurityManagerImpl, sizeof kSecurityManagerImpl - 1));
}

// ---- com/moltra/security/midp20/DeclaredPermissions ----

// String getDeclaredAttribute(String key): a value that fills the buffer
// may be longer, so the lookup is repeated with 1024 more bytes until it
// does not.
void GetDeclaredAttribute()
{
    VmkitObject key = vmkitParamObject(1);
    if (!key) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        vmkitReturnObject(nullptr);
        return;
    }
    mxNativeString* copy = mxNativeMethod_copyString(key);
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnObject(nullptr);
        return;
    }
    int size = kAttributeStep;
    char* buffer = nullptr;
    int length = -1;
    // A 1500-byte value fills the first 1024 bytes, so the loop frees them and tries 2048, where
    // the answer 1500 differs from the size and ends it. A value of exactly 1024 bytes also takes
    // the second round, as it cannot be told from a cut one.
    for (;;) {
        buffer = static_cast<char*>(mxMemory_allocPointer(size));
        if (!buffer)
            break;
        length = mxAppProperty_get(mxNativeMethod_getStringChars(copy), copy->count, buffer, size);
        if (length != size)
            break;
        mxMemory_freePointer(buffer);
        size += kAttributeStep;
    }
    // Freed only after the loop, because each retry looks up the same key again.
    mxNativeMethod_freeString(copy);
    // The loop leaves a null buffer only when an allocation failed, whichever round that was.
    if (!buffer) {
        mxNativeMethod_throwOutOfMemoryError();
        vmkitReturnObject(nullptr);
        return;
    }
    // Zero and negative lengths both become null, so Java cannot tell an empty attribute from one
    // that was not found.
    VmkitObject value = length < 1 ? nullptr : mxNativeMethod_newStringUtf8(buffer, length);
    mxMemory_freePointer(buffer);
    vmkitReturnObject(value);
}

void IsTrusted()
{
    vmkitReturnInt(mxVm_isTrusted() != 0 ? 1 : 0);
}

// ---- com/moltra/util/Secure ----

constexpr char kSecureTag[] = "[com.moltra.util.Secure.checkPackage] ";

// Holds a borrowed pointer to the class name, not a copy. The name is used with explicit lengths
// and is not taken to end in NUL.
struct Caller {
    const char* name;
    int package;  // length of the package part (position of the last '/')
};

// The calling class and its package; false (with the warning written and
// SecurityException pending) when it has no package.
bool CallerOf(Caller* caller)
{
    int32_t length = 0;
    const char* name = vmkitGetCallerClassName(&length);
    const char* slash = nullptr;
    // Runs to the end so that the last '/' wins: com/moltra/util/Secure gives position 15, which
    // is also the length of com/moltra/util.
    for (int32_t i = 0; name && i < length; ++i) {
        if (name[i] == '/')
            slash = name + i;
    }
    // A '/' at position 0 would give an empty package, so it is refused like a name without any
    // '/'.
    if (!name || !slash || slash == name) {
        mxTrace_warn("%s(null)\n", kSecureTag);
        mxNativeMethod_throwException("java/lang/SecurityException");
        return false;
    }
    caller->name = name;
    caller->package = static_cast<int>(slash - name);
    return true;
}

bool StartsWithPackage(const Caller& caller, const char* prefix)
{
    const int length = static_cast<int>(std::strlen(prefix));
    // The prefix has to fit inside the package part, which excludes the last '/'. With the 11
    // characters of com/moltra/, a caller in com/moltra/util (15) matches, while a class directly
    // in com/moltra (10) does not.
    return length <= caller.package && std::memcmp(caller.name, prefix, static_cast<size_t>(length)) == 0;
}

bool IsSystemCaller(const Caller& caller)
{
    return StartsWithPackage(caller, "com/moltra/") || StartsWithPackage(caller, "jp/co/ornix/cldc/");
}

// Only the package's length of the class name is compared, a '/' there
// standing for a '.' of the package.
bool InPackage(const Caller& caller, VmkitObject package)
{
    // The caller's name has slashes and the Java argument usually dots. For org/demo/Main the
    // package part is 8 long, and org.demo matches because the '/' at index 3 is accepted for the
    // '.'; an argument written with slashes matches too.
    const int length = vmkitGetStringLength(package);
    if (length > caller.package)
        return false;
    const WCHAR* chars = mxNativeMethod_getStringChars(package);
    for (int i = 0; i < length; ++i) {
        // Goes through unsigned char so that a byte above 0x7F is not sign-extended before it is
        // compared with a 16-bit character.
        const WCHAR c = static_cast<unsigned char>(caller.name[i]);
        if (c != chars[i] && !(c == u'/' && chars[i] == u'.'))
            return false;
    }
    return true;
}

void Refuse(const Caller& caller)
{
    // The precision limits the output to the package part, leaving the class name out of the log.
    mxTrace_warn("%s%.*s\n", kSecureTag, caller.package, caller.name);
    mxNativeMethod_throwException("java/lang/SecurityException");
}

// void checkPackage()
void CheckPackage()
{
    Caller caller{};
    // When CallerOf fails its exception is already pending, so returning here avoids a second
    // warning from Refuse.
    if (!CallerOf(&caller) || IsSystemCaller(caller))
        return;
    Refuse(caller);
}

// void checkPackage(String package)
void CheckPackageOne()
{
    VmkitObject package = vmkitParamObject(1);
    Caller caller{};
    if (!CallerOf(&caller) || IsSystemCaller(caller))
        return;
    // A null package matches nothing, so a caller outside the system packages is refused.
    if (package && InPackage(caller, package))
        return;
    Refuse(caller);
}

// void checkPackage(String[] packages)
void CheckPackageAny()
{
    VmkitObject packages = vmkitParamObject(1);
    Caller caller{};
    if (!CallerOf(&caller) || IsSystemCaller(caller))
        return;
    // A null array counts as an empty one: the loop is skipped and the caller refused.
    const int count = packages ? mxNativeMethod_getArrayLength(packages) : 0;
    const auto* elements = packages ? static_cast<const VmkitObject*>(mxNativeMethod_getArrayData(packages))
                                    : nullptr;
    for (int i = 0; i < count; ++i) {
        // A null element names no package.
        if (elements[i] && InPackage(caller, elements[i]))
            return;
    }
    Refuse(caller);
}

// The signature is given only for checkPackage, whose three overloads share one name and could not
// be told apart without it.
const MxNativeEntry kNatives[] = {
    {kDefaultPermission, "getState", nullptr, GetState},
    {kDefaultPermission, "setState", nullptr, SetState},
    {kDefaultPermission, "getInteractionModes", nullptr, GetInteractionModes},
    {kDefaultPermission, "getMessage", nullptr, GetMessage},
    {kDefaultPermission, "getTitle", nullptr, GetTitle},
    {kDefaultPermission, "getAlertMessage", nullptr, GetAlertMessage},
    {kDefaultPermission, "getAlertTitle", nullptr, GetAlertTitle},
    {kDefaultPermission, "getExclusiveChoices", nullptr, GetExclusiveChoices},
    {kDefaultPermission, "setExclusiveChoice", nullptr, SetExclusiveChoice},
    {kDefaultPermission, "beginModifyStates", nullptr, BeginModifyStates},
    {kDefaultPermission, "endModifyStates", nullptr, EndModifyStates},

    {kPermissionFactory, "getNumPermissions", nullptr, GetNumPermissions},
    {kPermissionFactory, "getPermissionName", nullptr, GetPermissionName},

    {kSecurityManager, "getImplClassName", nullptr, GetSecurityManagerImplName},

    {kDeclaredPermissions, "getDeclaredAttribute", nullptr, GetDeclaredAttribute},
    {kDeclaredPermissions, "isTrusted", nullptr, IsTrusted},

    {kSecure, "checkPackage", "()V", CheckPackage},
    {kSecure, "checkPackage", "(Ljava/lang/String;)V", CheckPackageOne},
    {kSecure, "checkPackage", "([Ljava/lang/String;)V", CheckPackageAny},
};

}  // namespace

void mxSecurityNatives_registerNatives()
{
    mxNatives_register(kNatives);
}
