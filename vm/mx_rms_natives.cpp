// The record-store natives are thin bridges to the ZvFile functions of the
// porting layer. What they add: the open-handle list of the run, and the
// checks a native owes the Java side before it hands an array range or a
// name length to the porting layer.
#include "mx_rms_natives.h"

#include "mx_list.h"
#include "mx_native_memory.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "mx_sections.h"

#include "zv_file.h"

#include <vmkit/standin.h>

// The open handles of the run; forgotten with the VM sections, so every run
// starts without a list.
MX_VMDATA(mxList*, g_mxRmsOpenFiles) = nullptr;

namespace {

const char kFileClass[] = "com/moltra/rms/RandomAccessFile";
const char kManagerClass[] = "com/moltra/rms/IndexedRecordStoreManager";
const char kRecordStoreClass[] = "javax/microedition/rms/RecordStore";

// The porting layer takes vendor and suite lengths as signed 8-bit values.
constexpr int kMaxNameLength = 127;

// The list uses 0 for "no value".
intptr_t ToListValue(intptr_t handle)
{
    return handle == 0 ? -1 : handle;
}

intptr_t FromListValue(intptr_t value)
{
    return value == -1 ? 0 : value;
}

bool ValidMode(int mode)
{
    return mode >= 0 && mode <= 2;
}

// ---- RandomAccessFile ---------------------------------------------------------------

// static int open(String name, byte mode)
void FileOpen()
{
    int mode = static_cast<int8_t>(vmkitPopInt());
    VmkitObject name = vmkitPopObject();
    if (!ValidMode(mode)) {
        vmkitReturnInt(-1);
        return;
    }
    if (!name) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return;
    }
    mxNativeString* copy = mxNativeMethod_copyString(name);
    if (!copy) {
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    ZvFileHandle handle = ZvFileOpen(mxNativeMethod_getStringChars(copy), copy->count, mode);
    if (handle != -1 && mxRmsFile_register(handle) != 0) {
        // A file the wrapper does not know of would stay open past the run.
        ZvFileClose(handle);
        mxNativeMethod_freeString(copy);
        mxNativeMethod_throwOutOfMemoryError();
        return;
    }
    mxNativeMethod_freeString(copy);
    vmkitReturnInt(static_cast<int32_t>(handle));
}

// static byte close(int handle)
void FileClose()
{
    intptr_t handle = vmkitPopInt();
    mxRmsFile_unregister(handle);
    vmkitReturnInt(static_cast<int8_t>(ZvFileClose(handle)));
}

enum class Pin { Pinned, Refused, Thrown };

// Pins the array for a transfer of [offset, offset + length). A range
// outside the array throws ArrayIndexOutOfBoundsException (no array:
// NullPointerException) before the porting layer sees it.
Pin PinRange(VmkitObject buffer, int offset, int length)
{
    if (!buffer) {
        mxNativeMethod_throwException("java/lang/NullPointerException");
        return Pin::Thrown;
    }
    int size = mxNativeMethod_getArrayLength(buffer);
    if (offset < 0 || length < 0 || offset > size - length) {
        mxNativeMethod_throwException("java/lang/ArrayIndexOutOfBoundsException");
        return Pin::Thrown;
    }
    return mxMemory_objectLock(buffer) == 0 ? Pin::Pinned : Pin::Refused;
}

enum class Transfer { Read, Write };

// static int read(int handle, byte[] buffer, int offset, int length)
// static int write(int handle, byte[] buffer, int offset, int length)
void FileTransfer(Transfer transfer)
{
    int length = vmkitPopInt();
    int offset = vmkitPopInt();
    VmkitObject buffer = vmkitPopObject();
    intptr_t handle = vmkitPopInt();
    switch (PinRange(buffer, offset, length)) {
    case Pin::Thrown: return;
    // An array that cannot be pinned reads and writes nothing.
    case Pin::Refused: vmkitReturnInt(0); return;
    case Pin::Pinned: break;
    }
    unsigned char* data = static_cast<unsigned char*>(mxNativeMethod_getArrayData(buffer)) + offset;
    int result = transfer == Transfer::Read ? ZvFileRead(handle, data, length) : ZvFileWrite(handle, data, length);
    mxMemory_objectUnlock(buffer);
    vmkitReturnInt(result);
}

void FileRead()
{
    FileTransfer(Transfer::Read);
}

void FileWrite()
{
    FileTransfer(Transfer::Write);
}

// static int seek(int handle, int offset, byte origin)
void FileSeek()
{
    int origin = static_cast<uint8_t>(vmkitPopInt());
    int offset = vmkitPopInt();
    intptr_t handle = vmkitPopInt();
    vmkitReturnInt(origin <= 2 ? ZvFileSeek(handle, offset, origin) : -1);
}

// static int length(int handle): the position is left where it was.
void FileLength()
{
    intptr_t handle = vmkitPopInt();
    int position = ZvFileSeek(handle, 0, ZV_FILE_SEEK_CUR);
    if (position < 0) {
        vmkitReturnInt(-1);
        return;
    }
    int end = ZvFileSeek(handle, 0, ZV_FILE_SEEK_END);
    if (end < 0) {
        vmkitReturnInt(-2);
        return;
    }
    if (ZvFileSeek(handle, position, ZV_FILE_SEEK_SET) < 0) {
        vmkitReturnInt(-3);
        return;
    }
    vmkitReturnInt(end);
}

// static byte truncate(int handle, int size)
void FileTruncate()
{
    int size = vmkitPopInt();
    intptr_t handle = vmkitPopInt();
    vmkitReturnInt(static_cast<int8_t>(ZvFileTruncate(handle, size)));
}

// static int reserveSpace(int handle, int bytes)
void FileReserveSpace()
{
    int bytes = vmkitPopInt();
    intptr_t handle = vmkitPopInt();
    vmkitReturnInt(ZvFileReserveSpace(handle, bytes));
}

// static void releaseSpace(int handle, int bytes)
void FileReleaseSpace()
{
    int bytes = vmkitPopInt();
    intptr_t handle = vmkitPopInt();
    ZvFileReleaseSpace(handle, bytes);
}

// static int getAllocationUnit()
void FileGetAllocationUnit()
{
    int unit = ZvFileGetAllocationUnit();
    vmkitReturnInt(unit == 0 ? ZV_FILE_ALLOCATION_UNIT : unit);
}

// ---- IndexedRecordStoreManager --------------------------------------------------------

// Native copies of the (vendor, suite) arguments, taken from the stack last
// first. On failure the exception is pending and nothing is left allocated.
struct SuiteNames {
    mxNativeString* vendor = nullptr;
    mxNativeString* suite = nullptr;

    bool Take()
    {
        VmkitObject suiteName = vmkitPopObject();
        VmkitObject vendorName = vmkitPopObject();
        if (!suiteName || !vendorName) {
            mxNativeMethod_throwException("java/lang/NullPointerException");
            return false;
        }
        suite = mxNativeMethod_copyString(suiteName);
        vendor = suite ? mxNativeMethod_copyString(vendorName) : nullptr;
        if (!vendor) {
            mxNativeMethod_throwOutOfMemoryError();
            Free();
            return false;
        }
        return true;
    }

    // Longer names do not fit the porting layer's 8-bit lengths; cut short
    // they could name another suite, so they name none.
    bool FitLengths() const { return vendor->count <= kMaxNameLength && suite->count <= kMaxNameLength; }

    const WCHAR* VendorChars() const { return mxNativeMethod_getStringChars(vendor); }
    const WCHAR* SuiteChars() const { return mxNativeMethod_getStringChars(suite); }

    void Free()
    {
        mxNativeMethod_freeString(vendor);
        mxNativeMethod_freeString(suite);
        vendor = suite = nullptr;
    }
};

// static int getAvailableSpace(String vendor, String suite)
void ManagerGetAvailableSpace()
{
    SuiteNames names;
    if (!names.Take())
        return;
    names.Free();
    vmkitReturnInt(ZvFileGetAvailableSpace());
}

// static String getStorageName(String vendor, String suite, byte kind)
void ManagerGetStorageName()
{
    int kind = static_cast<int8_t>(vmkitPopInt());
    SuiteNames names;
    if (!names.Take())
        return;
    VmkitObject result = nullptr;
    int n = names.FitLengths() ? ZvFileGetNameBySuite(names.VendorChars(), names.vendor->count, names.SuiteChars(),
                                                      names.suite->count, kind, nullptr)
                               : -1;
    if (n > 0) {
        auto* buffer = static_cast<WCHAR*>(mxMemory_allocPointer((n + 1) * static_cast<int>(sizeof(WCHAR))));
        if (!buffer) {
            names.Free();
            mxNativeMethod_throwOutOfMemoryError();
            return;
        }
        if (ZvFileGetNameBySuite(names.VendorChars(), names.vendor->count, names.SuiteChars(), names.suite->count,
                                 kind, buffer) == 0)
            result = mxNativeMethod_newString(buffer, n);
        mxMemory_freePointer(buffer);
    }
    names.Free();
    vmkitReturnObject(result);
}

enum class Bracket { Begin, End };

// static void beginCommit(String vendor, String suite)
// static void endCommit(String vendor, String suite)
void ManagerCommit(Bracket bracket)
{
    SuiteNames names;
    if (!names.Take())
        return;
    if (names.FitLengths()) {
        if (bracket == Bracket::Begin)
            ZvFileBeginCommit(names.VendorChars(), names.vendor->count, names.SuiteChars(), names.suite->count);
        else
            ZvFileEndCommit(names.VendorChars(), names.vendor->count, names.SuiteChars(), names.suite->count);
    }
    names.Free();
}

void ManagerBeginCommit()
{
    ManagerCommit(Bracket::Begin);
}

void ManagerEndCommit()
{
    ManagerCommit(Bracket::End);
}

// ---- RecordStore ------------------------------------------------------------------------

// static int getConstant()
void RecordStoreGetConstant()
{
    vmkitReturnInt(2);
}

}  // namespace

int mxRmsFile_register(intptr_t handle)
{
    if (!g_mxRmsOpenFiles) {
        g_mxRmsOpenFiles = static_cast<mxList*>(mxMemory_allocPointer(sizeof(mxList)));
        if (!g_mxRmsOpenFiles)
            return -1;
    }
    return mxList_append(g_mxRmsOpenFiles, ToListValue(handle)) == 0 ? 0 : -1;
}

void mxRmsFile_unregister(intptr_t handle)
{
    if (g_mxRmsOpenFiles)
        mxList_remove(g_mxRmsOpenFiles, ToListValue(handle));
}

void mxRmsFile_closeAll()
{
    if (!g_mxRmsOpenFiles)
        return;
    while (g_mxRmsOpenFiles->tail)
        ZvFileClose(FromListValue(mxList_removeLast(g_mxRmsOpenFiles)));
    mxMemory_freePointer(g_mxRmsOpenFiles);
    g_mxRmsOpenFiles = nullptr;
}

namespace {

const MxNativeEntry kNatives[] = {
    {kFileClass, "open", nullptr, FileOpen},
    {kFileClass, "close", nullptr, FileClose},
    {kFileClass, "read", nullptr, FileRead},
    {kFileClass, "write", nullptr, FileWrite},
    {kFileClass, "seek", nullptr, FileSeek},
    {kFileClass, "length", nullptr, FileLength},
    {kFileClass, "truncate", nullptr, FileTruncate},
    {kFileClass, "reserveSpace", nullptr, FileReserveSpace},
    {kFileClass, "releaseSpace", nullptr, FileReleaseSpace},
    {kFileClass, "getAllocationUnit", nullptr, FileGetAllocationUnit},

    {kManagerClass, "getAvailableSpace", nullptr, ManagerGetAvailableSpace},
    {kManagerClass, "getStorageName", nullptr, ManagerGetStorageName},
    {kManagerClass, "beginCommit", nullptr, ManagerBeginCommit},
    {kManagerClass, "endCommit", nullptr, ManagerEndCommit},

    {kRecordStoreClass, "getConstant", nullptr, RecordStoreGetConstant},
};

}  // namespace

void mxRmsNatives_register()
{
    mxNatives_register(kNatives);
}
