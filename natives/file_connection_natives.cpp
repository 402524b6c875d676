/*
 * Carries the natives of Java's file connection classes over to the DevFileConnection calls: a
 * native pops its arguments from the VM stack, last one first, makes the call and hands back a
 * status and a value. A model is a memory handle kept as an int in the Java object, and its
 * natives lock the record behind it while they work; most of them want it opened first. Opening a
 * stream yields an id, and the stream natives go by that id without the record. Buffers, size
 * blocks and string lists cross into Java as int addresses, and a later native has to free them.
 * The initialize natives look up the field ids that the finalize natives use, so they must run
 * first.
 */
#include "file_connection_natives.h"

#include "km_service.h"
#include "mx_list.h"
#include "mx_native_memory.h"
#include "mx_sections.h"
#include "pim_native_util.h"
#include "zv_file_connection.h"

#include <cstring>

namespace {

// Field ids, not field values: ModelInitialize, InputInitialize, OutputInitialize and
// EnumerationInitialize each fill in their own class's part, and the matching finalize native
// reads and clears the Java fields through them.
struct FileConnectionFields {
    int32_t model;       // FileConnectionModel._hConnectionModel
    int32_t inputId;     // FileConnectionInputStream._id
    int32_t inputOpen;   // FileConnectionInputStream._connected
    int32_t outputId;    // FileConnectionOutputStream._id
    int32_t outputOpen;  // FileConnectionOutputStream._connected
    int32_t list;        // FileConnectionEnumeration._hStringArray
};

}  // namespace

MX_VMBSS(FileConnectionFields, g_fileConnectionFields);

namespace {

using pim_natives::Address;
using pim_natives::AddressOf;
using pim_natives::FreeSizedBuffer;
using pim_natives::JavaString;
using pim_natives::NewSizedBuffer;
using pim_natives::NewString;
using pim_natives::SetResult;
using pim_natives::SetSizedBufferFilled;
using pim_natives::SizedBufferSize;

// The record of a model's handle, locked while a native works on it.
class Record {
public:
    // A handle of 0 locks nothing and leaves the record null, so natives can build a Record from
    // whatever Java passed and test it afterwards.
    explicit Record(int32_t handle) : handle_(Address<void>(handle))
    {
        record_ = handle_ ? static_cast<DevFileConnectionRecord*>(mxMemory_handleLock(handle_)) : nullptr;
    }
    // Unlocks just what the constructor locked, which keeps the two balanced on every early return
    // of a native.
    ~Record()
    {
        if (record_)
            mxMemory_handleUnlock(handle_);
    }
    // A copy would unlock the same handle a second time.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    // Also answers for a record that is not open; ModelOpen, ModelFinalize and IsDirectoryFlag
    // depend on that.
    DevFileConnectionRecord* Get() const { return record_; }
    bool Open() const { return record_ && record_->open == 1; }

private:
    void* handle_;
    DevFileConnectionRecord* record_ = nullptr;
};

// Puts two words together, high word first. The low word goes through uint32_t so that its sign
// bit does not spread into the high half: {1, -1} gives 8589934591, where plain sign extension
// would spoil the upper word.
int64_t Join(const int32_t words[2])
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(words[0])) << 32) |
                                static_cast<uint32_t>(words[1]));
}

// A native copy of a String's characters (KmMemAllocPointer) and its length.
bool CopyText(VmkitObject string, WCHAR** chars, int32_t* length)
{
    // On this failure neither output is written, so callers start them at nullptr and -1.
    JavaString text(string);
    if (text.Failed() || text.Length() < 0)
        return false;
    *chars = nullptr;
    *length = text.Length();
    // An empty string succeeds with null characters and length 0; callers must judge by the
    // returned bool, not by the pointer.
    if (text.Length() == 0)
        return true;
    *chars = static_cast<WCHAR*>(KmMemAllocPointer(static_cast<int>(sizeof(WCHAR)) * text.Length()));
    if (!*chars)
        return false;
    // No terminator is added, so the length has to travel with the pointer.
    std::memcpy(*chars, text.Chars(), sizeof(WCHAR) * static_cast<size_t>(text.Length()));
    return true;
}

void ModelInitialize()
{
    g_fileConnectionFields.model = mxNativeMethod_getFieldIdByClassName("_hConnectionModel", "I",
                                                                        kFileConnectionModelClass);
}

// Releases both texts and puts the record back to "no text" (null, length -1), so that a later
// ModelOpen or ModelFinalize does not free the same pointers again.
void FreeTexts(DevFileConnectionRecord* record)
{
    KmMemFreePointer(record->url);
    KmMemFreePointer(record->path);
    record->url = nullptr;
    record->path = nullptr;
    record->urlLength = -1;
    record->pathLength = -1;
}

// Nothing is held open by a record on this system: closing only marks it.
void ModelFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    const int32_t handle = mxNativeMethod_getIntField(g_fileConnectionFields.model, self);
    // 0 means that no record was made or that this object was finalized before.
    if (!handle)
        return;
    {
        // The inner block ends the lock before the handle itself is freed below.
        Record record(handle);
        if (record.Get())
            FreeTexts(record.Get());
    }
    mxMemory_freeHandle(Address<void>(handle));
    // Makes a second finalization stop at the zero test above instead of freeing the handle twice.
    mxNativeMethod_setIntField(g_fileConnectionFields.model, self, 0);
}

// Makes an unopened record and answers its handle. The texts start as null with length -1, the
// same state FreeTexts leaves, because the first ModelOpen calls FreeTexts before it stores its
// own.
void NewModel()
{
    mxMemoryHandle handle = mxMemory_allocHandle(sizeof(DevFileConnectionRecord));
    if (handle) {
        auto* record = static_cast<DevFileConnectionRecord*>(mxMemory_handleLock(handle));
        *record = DevFileConnectionRecord{nullptr, -1, nullptr, -1, 0, DEV_FC_MODE_READ_WRITE, -1, 0};
        mxMemory_handleUnlock(handle);
    }
    vmkitReturnInt(AddressOf(handle));
}

// int open(int handle, String url, String path, int isDirectory, int mode, long flags, int parent)
void ModelOpen()
{
    // The pops mirror the Java signature from its end: parent lies on top of the stack and the
    // handle at the bottom. A changed signature needs the same change here.
    const int32_t parent = vmkitPopInt();
    const int64_t flags = vmkitPopLong();
    const int32_t mode = vmkitPopInt();
    const int32_t isDirectory = vmkitPopInt();
    // The URL's copy may collect and move the path: it is read from the
    // handle frame after that.
    VmkitObject* pathString = vmkitStartHandles(1);
    *pathString = vmkitPopObject();
    VmkitObject urlString = vmkitPopObject();
    const int32_t handle = vmkitPopInt();
    // A parent of 0 means none is required; another value must name an open record. The temporary
    // Record unlocks the parent as soon as the condition is decided.
    if (parent != 0 && !Record(parent).Open()) {
        vmkitReturnInt(kFileConnectionNotOpen);
        return;
    }
    Record record(handle);
    // The record has to exist but need not be open, so a closed model can be opened again.
    if (!record.Get()) {
        vmkitReturnInt(DEV_FC_MISSING);
        return;
    }
    WCHAR* url = nullptr;
    WCHAR* path = nullptr;
    int32_t urlLength = -1;
    int32_t pathLength = -1;
    // Both texts are copied before the record is touched, so running out of memory leaves its
    // former texts in place.
    if (!CopyText(urlString, &url, &urlLength)) {
        vmkitReturnInt(DEV_FC_MISSING);
        return;
    }
    if (!CopyText(*pathString, &path, &pathLength)) {
        // The record does not own the URL's copy yet, so it is released here.
        KmMemFreePointer(url);
        vmkitReturnInt(DEV_FC_MISSING);
        return;
    }
    DevFileConnectionRecord* r = record.Get();
    // Drops the texts of an earlier open. From here on the record owns the new ones, even if the
    // open below fails; the next open or ModelFinalize releases them.
    FreeTexts(r);
    r->url = url;
    r->urlLength = urlLength;
    r->path = path;
    r->pathLength = pathLength;
    r->isDirectory = isDirectory;
    r->mode = mode;
    // Just the low 32 bits of the flags are passed on: 0x100000002 arrives as 2. The record's
    // isDirectory is handed over by address, so the call can replace the value that came from
    // Java.
    int status = DevFileConnectionOpenConnection(r, static_cast<int>(static_cast<uint32_t>(flags & 0xFFFFFFFF)),
                                                 &r->isDirectory);
    // The natives that test Open() refuse to work until this mark is set.
    if (status == DEV_FC_OK)
        r->open = 1;
    vmkitReturnInt(status);
}

// Answers DEV_FC_OK for a record that is already closed or a handle of 0 too, so closing twice is
// no error. The texts and the handle stay until the next open or ModelFinalize.
void ModelClose()
{
    Record record(vmkitPopInt());
    if (record.Open())
        record.Get()->open = 0;
    vmkitReturnInt(DEV_FC_OK);
}

void ModelIsOpen()
{
    vmkitReturnInt(Record(vmkitPopInt()).Open() ? 1 : 0);
}

// int question(int[] result, int handle)
template <int (*Ask)(const DevFileConnectionRecord*, int32_t*)>
void Question()
{
    // One body serves several yes/no natives, with the device call chosen as the template argument
    // in the table below. The status goes to result[0] and the answer is returned.
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    int32_t answer = 0;
    int status = record.Open() ? Ask(record.Get(), &answer) : kFileConnectionNotOpen;
    SetResult(result, 0, status);
    // A failure also returns 0, so Java must look at result[0] to tell "no" from "could not ask".
    vmkitReturnInt(status == DEV_FC_OK ? answer : 0);
}

// The counterpart of Question for 64-bit answers, which the device call delivers as two words,
// high one first. A file of 5000000000 bytes comes as {1, 705032704} and Join makes one long of
// it.
template <int (*Measure)(const DevFileConnectionRecord*, int32_t*)>
void LongQuestion()
{
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    int32_t words[2] = {};
    int status = record.Open() ? Measure(record.Get(), words) : kFileConnectionNotOpen;
    SetResult(result, 0, status);
    vmkitReturnLong(status == DEV_FC_OK ? Join(words) : 0);
}

// int directorySize(int word, int handle, int includeSubdirectories, int[] result)
void DirectorySize()
{
    // Native memory may come from the Java heap, whose collection may move
    // the result: it is read from the handle frame after the allocation.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    // First half of a two-step answer: this native returns the address of a block with the size's
    // two words, and DirectorySizeValue turns it into a long and frees it. result[1] gets the
    // caller's word back and result[2] the status.
    const int32_t include = vmkitPopInt();
    Record record(vmkitPopInt());
    const int32_t word = vmkitPopInt();
    SetResult(*result, 1, word);
    auto* block = static_cast<int32_t*>(KmMemAllocPointer(8));
    if (!block) {
        SetResult(*result, 2, DEV_FC_MISSING);
        vmkitReturnInt(0);
        return;
    }
    // Zeroed first, so that a connection that is not open yields a block holding 0.
    block[0] = block[1] = 0;
    SetResult(
        *result, 2,
        record.Open() ? DevFileConnectionDirectorySize(record.Get(), include, block) : kFileConnectionNotOpen);
    // The block is handed over whatever the status says, so Java has to pass each nonzero address
    // to directorySizeValue, or the block leaks.
    vmkitReturnInt(AddressOf(block));
}

void DirectorySizeValue()
{
    // Reads the size before freeing the block, which makes the address good for a single call. An
    // address of 0 answers 0.
    auto* block = Address<int32_t>(vmkitPopInt());
    vmkitReturnLong(block ? Join(block) : 0);
    KmMemFreePointer(block);
}

// long volumeSize(int[] result, int handle, int which): 1 total, 2 available, 3 used.
void VolumeSize()
{
    const int32_t which = vmkitPopInt();
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    // Three sizes of two words each, high word first. With which = 2 the result is joined from
    // words[2] and words[3].
    int32_t words[6] = {};
    int status = record.Open() ? DevFileConnectionGetVolumeSize(record.Get(), words) : kFileConnectionNotOpen;
    SetResult(result, 0, status);
    // The range test keeps the index inside the six words. Another value of which answers 0, even
    // though result[0] may report success.
    vmkitReturnLong(status == DEV_FC_OK && which >= 1 && which <= 3 ? Join(&words[2 * (which - 1)]) : 0);
}

// Shared body of the natives that set one attribute. There is no result array here: the returned
// int is itself the status.
template <int (*Change)(const DevFileConnectionRecord*, int)>
void SetFlag()
{
    const int32_t flag = vmkitPopInt();
    Record record(vmkitPopInt());
    vmkitReturnInt(record.Open() ? Change(record.Get(), flag) : kFileConnectionNotOpen);
}

// Like SetFlag, for changes that need nothing but the record; the status is returned directly.
template <int (*Change)(const DevFileConnectionRecord*)>
void Operation()
{
    Record record(vmkitPopInt());
    vmkitReturnInt(record.Open() ? Change(record.Get()) : kFileConnectionNotOpen);
}

void OpenInputStream()
{
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    int32_t stream = 0;
    int32_t word = 0;
    // A record that is not open reports DEV_FC_IO_ERROR here, unlike the output stream natives,
    // which report kFileConnectionNotOpen.
    int status = record.Open() ? DevFileConnectionOpenInputStream(record.Get(), &stream, &word) : DEV_FC_IO_ERROR;
    SetResult(result, 0, status);
    // This native returns nothing, so the stream id travels in result[1]; the word the call filled
    // in is dropped and result[2] is set to 0.
    SetResult(result, 1, stream);
    SetResult(result, 2, 0);
}

// Returns the stream id and puts the status in result[0]. The id stays 0 when the record is not
// open, so the status decides whether it may be used.
void OpenOutputStream()
{
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    int32_t stream = 0;
    int status = record.Open() ? DevFileConnectionOpenOutputStream(record.Get(), &stream) : kFileConnectionNotOpen;
    SetResult(result, 0, status);
    vmkitReturnInt(stream);
}

// int openOutputStreamAt(int[] result, int handle, long offset)
void OpenOutputStreamAt()
{
    const int64_t offset = vmkitPopLong();
    Record record(vmkitPopInt());
    VmkitObject result = vmkitPopObject();
    int32_t stream = 0;
    // The device call takes the offset as two words, high one first: 4294967301 is passed as 1 and
    // 5.
    int status = record.Open()
                     ? DevFileConnectionOpenOutputStreamAt(record.Get(), static_cast<int32_t>(offset >> 32),
                                                           static_cast<int32_t>(offset), &stream)
                     : kFileConnectionNotOpen;
    SetResult(result, 0, status);
    vmkitReturnInt(stream);
}

void Mkdir()
{
    Record record(vmkitPopInt());
    int status = record.Open() ? DevFileConnectionMkdir(record.Get()) : kFileConnectionNotOpen;
    // Keeps the stored flag in step with the new directory, so that IsDirectoryFlag reports it
    // without asking the device.
    if (status == DEV_FC_OK)
        record.Get()->isDirectory = 1;
    vmkitReturnInt(status);
}

// Splits the length into a high and a low word as OpenOutputStreamAt does with its offset; the
// status is returned directly.
void Truncate()
{
    const int64_t length = vmkitPopLong();
    Record record(vmkitPopInt());
    vmkitReturnInt(record.Open() ? DevFileConnectionTruncateFile(record.Get(), static_cast<int32_t>(length >> 32),
                                                                 static_cast<int32_t>(length))
                                 : kFileConnectionNotOpen);
}

// Reports the flag stored by ModelOpen or Mkdir, so it works on a closed record as well. The
// isDirectory native differs: it asks the device call and needs an open record.
void IsDirectoryFlag()
{
    Record record(vmkitPopInt());
    vmkitReturnInt(record.Get() ? record.Get()->isDirectory : 0);
}

// A new string list's handle; 0 when none can be made.
void* NewList()
{
    return mxStringList_new();
}

// The list's contents go before its handle, because mxStringList_delete still needs the handle.
// Null is accepted, which lets EnumerationFinalize pass an empty field.
void DeleteList(void* list)
{
    if (!list)
        return;
    mxStringList_delete(list);
    mxMemory_freeHandle(list);
}

// int list(int[] result, int handle, String filter, int includeHidden)
void List()
{
    const int32_t includeHidden = vmkitPopInt();
    JavaString filter(vmkitPopObject());
    Record record(vmkitPopInt());
    // The list's memory may come from the Java heap, whose collection may
    // move the result: it is read from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    if (!record.Open()) {
        SetResult(*result, 0, kFileConnectionNotOpen);
        vmkitReturnInt(0);
        return;
    }
    // An unreadable filter and a list that cannot be made end alike, with DEV_FC_MISSING.
    void* list = filter.Failed() ? nullptr : NewList();
    if (!list) {
        SetResult(*result, 0, DEV_FC_MISSING);
        vmkitReturnInt(0);
        return;
    }
    // Borrows the filter's characters for the length of the call; nothing here may free them
    // through text.
    DevFileConnectionText text{const_cast<WCHAR*>(filter.Chars()), filter.Length()};
    int status = DevFileConnectionList(record.Get(), &text, includeHidden, list);
    if (status != DEV_FC_OK) {
        // A listing that fails part way is dropped whole, so Java gets either a complete list or
        // 0.
        DeleteList(list);
        list = nullptr;
    }
    SetResult(*result, 0, status);
    // The list now belongs to the Java side; EnumerationFinalize frees the one its object's field
    // holds.
    vmkitReturnInt(AddressOf(list));
}

// void rename(int handle, String newName, int[] result)
void Rename()
{
    // The name's copy may come from the Java heap, whose collection may
    // move the result: it is read from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    VmkitObject nameString = vmkitPopObject();
    Record record(vmkitPopInt());
    // Tested before the name is copied, so there is nothing to release on this way out.
    if (!record.Open()) {
        SetResult(*result, 0, kFileConnectionNotOpen);
        return;
    }
    WCHAR* name = nullptr;
    int32_t length = -1;
    if (!CopyText(nameString, &name, &length)) {
        SetResult(*result, 0, DEV_FC_MISSING);
        return;
    }
    // A shallow copy: target shares the record's URL and differs just in its path. Calling
    // FreeTexts on it would free the URL that the record still uses.
    DevFileConnectionRecord target = *record.Get();
    target.path = name;
    target.pathLength = length;
    int status = DevFileConnectionRename(record.Get(), &target);
    if (status == DEV_FC_OK) {
        // The old path is freed after the call because the call is given the record that points to
        // it. The record then takes over the new name's copy.
        KmMemFreePointer(record.Get()->path);
        record.Get()->path = name;
        record.Get()->pathLength = length;
    } else {
        // After a failed rename the record keeps its old path and the unused copy is released.
        KmMemFreePointer(name);
    }
    SetResult(*result, 0, status);
}

// ---- Streams --------------------------------------------------------------

void InputInitialize()
{
    g_fileConnectionFields.inputId = mxNativeMethod_getFieldIdByClassName("_id", "I", kFileConnectionInputClass);
    // _connected is a Java boolean ("Z"), which is why CloseIfConnected reads and writes it with
    // the byte accessors.
    g_fileConnectionFields.inputOpen = mxNativeMethod_getFieldIdByClassName("_connected", "Z",
                                                                            kFileConnectionInputClass);
}

void OutputInitialize()
{
    g_fileConnectionFields.outputId = mxNativeMethod_getFieldIdByClassName("_id", "I", kFileConnectionOutputClass);
    g_fileConnectionFields.outputOpen = mxNativeMethod_getFieldIdByClassName("_connected", "Z",
                                                                             kFileConnectionOutputClass);
}

// Closes the stream of an object that is collected while still connected, then clears the flag so
// the id is not closed again. CloseStream receives an id alone and cannot clear the flag, so the
// Java side has to do that after its own close.
void CloseIfConnected(VmkitObject self, int32_t idField, int32_t connectedField)
{
    if (!self || !mxNativeMethod_getByteField(connectedField, self))
        return;
    DevFileConnectionCloseStream(mxNativeMethod_getIntField(idField, self));
    mxNativeMethod_setByteField(connectedField, self, 0);
}

void InputFinalize()
{
    CloseIfConnected(vmkitPopObject(), g_fileConnectionFields.inputId, g_fileConnectionFields.inputOpen);
}

void OutputFinalize()
{
    CloseIfConnected(vmkitPopObject(), g_fileConnectionFields.outputId, g_fileConnectionFields.outputOpen);
}

// A stream transfer's result: result[2] = status, result[3] = bytes.
void SetTransfer(VmkitObject result, int32_t status, int32_t bytes)
{
    SetResult(result, 2, status);
    SetResult(result, 3, bytes);
}

// int read(int word, int stream, int length, int[] result): the buffer,
// which the copy native frees; result[2] = status, result[3] = bytes read.
void Read()
{
    // The buffer may come from the Java heap, whose collection may move the
    // result: it is read from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(1);
    *result = vmkitPopObject();
    // Not const: the device call replaces the length asked for with the number of bytes read.
    int32_t length = vmkitPopInt();
    const int32_t stream = vmkitPopInt();
    // The leading word is not used, but it must leave the stack.
    vmkitPopInt();
    if (length < 0) {
        SetTransfer(*result, DEV_FC_IO_ERROR, 0);
        vmkitReturnInt(0);
        return;
    }
    uint8_t* buffer = NewSizedBuffer(length);
    if (!buffer) {
        SetTransfer(*result, DEV_FC_MISSING, 0);
        vmkitReturnInt(0);
        return;
    }
    int status = DevFileConnectionRead(stream, buffer, &length);
    // Stores how much of the buffer is valid, which CopyReadBytes uses as its limit. If 512 bytes
    // were asked for and 100 came, a later copy of 512 moves 100; after a failed read the limit is
    // 0.
    SetSizedBufferFilled(buffer, status == DEV_FC_OK ? length : 0);
    SetTransfer(*result, status, status == DEV_FC_OK ? length : 0);
    // The buffer is returned after a failed read too, so Java must call copyReadBytes for each
    // nonzero address to have it freed.
    vmkitReturnInt(AddressOf(buffer));
}

// void copyReadBytes(int buffer, byte[] dest, int offset, int count): the
// buffer is freed; a range outside dest copies nothing, and no more is
// copied than the read put into the buffer.
void CopyReadBytes()
{
    int32_t count = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    VmkitObject dest = vmkitPopObject();
    uint8_t* buffer = Address<uint8_t>(vmkitPopInt());
    const int32_t size = dest ? mxNativeMethod_getArrayLength(dest) : 0;
    if (count > SizedBufferSize(buffer))
        count = SizedBufferSize(buffer);
    // The room is computed as size - offset, since offset + count could overflow. With a dest of
    // 100 bytes and offset 90, a count of 10 is copied, while 11 copies nothing rather than a
    // part.
    if (buffer && dest && offset >= 0 && count > 0 && offset <= size && count <= size - offset) {
        mxMemory_objectLock(dest);
        std::memcpy(static_cast<uint8_t*>(mxNativeMethod_getArrayData(dest)) + offset, buffer,
                    static_cast<size_t>(count));
        mxMemory_objectUnlock(dest);
    }
    // Reached on every path, so each buffer from Read can be passed here just once.
    FreeSizedBuffer(buffer);
}

// void skip(int word, int stream, long count, int[] result)
void Skip()
{
    VmkitObject result = vmkitPopObject();
    const int64_t count = vmkitPopLong();
    const int32_t stream = vmkitPopInt();
    vmkitPopInt();
    // The array carries the count in both directions: it holds the distance to skip before the
    // call, and after a success its two words are reported, high one first, in result[3] and
    // result[4].
    int32_t words[2] = {static_cast<int32_t>(count >> 32), static_cast<int32_t>(count)};
    int status = DevFileConnectionSkip(stream, words);
    SetResult(result, 2, status);
    SetResult(result, 3, status == DEV_FC_OK ? words[0] : 0);
    SetResult(result, 4, status == DEV_FC_OK ? words[1] : 0);
}

// The status goes to result[0]. A failure returns 0, the same number as a stream with nothing
// waiting, so Java has to check the status.
void Available()
{
    VmkitObject result = vmkitPopObject();
    int32_t count = 0;
    int status = DevFileConnectionAvailable(vmkitPopInt(), &count);
    SetResult(result, 0, status);
    vmkitReturnInt(status == DEV_FC_OK ? count : 0);
}

// Answers markSupported with 0, meaning that these streams have no mark. The two pops match that
// native's stack words; a different count would leave the stack unbalanced.
void ReportZeroTwoWords()
{
    vmkitPopInt();
    vmkitPopInt();
    vmkitReturnInt(0);
}

void ReportZeroOneWord()
{
    vmkitPopInt();
    vmkitReturnInt(0);
}

// Serves the close native of both stream classes, as input and output ids go to the same device
// call.
void CloseStream()
{
    vmkitReturnInt(DevFileConnectionCloseStream(vmkitPopInt()));
}

// int write(int word, int stream, byte[] data, int offset, int length, int[] result)
void Write()
{
    // The buffer may come from the Java heap, whose collection may move the
    // result and the data: they are read from the handle frame after that.
    VmkitObject* result = vmkitStartHandles(2);
    // The second slot of the same handle frame, so a collection keeps both references up to date.
    VmkitObject* data = result + 1;
    *result = vmkitPopObject();
    int32_t length = vmkitPopInt();
    const int32_t offset = vmkitPopInt();
    *data = vmkitPopObject();
    const int32_t stream = vmkitPopInt();
    vmkitPopInt();
    const int32_t size = *data ? mxNativeMethod_getArrayLength(*data) : 0;
    // Checked before any memory is taken. offset > size is tested first, so size - offset cannot
    // be negative, and subtracting avoids the overflow of offset + length: offset 10 with length
    // 2147483647 is refused.
    if (!*data || offset < 0 || length < 0 || offset > size || length > size - offset) {
        SetTransfer(*result, DEV_FC_IO_ERROR, 0);
        vmkitReturnInt(0);
        return;
    }
    uint8_t* buffer = NewSizedBuffer(length);
    if (!buffer) {
        SetTransfer(*result, DEV_FC_MISSING, 0);
        vmkitReturnInt(0);
        return;
    }
    mxMemory_objectLock(*data);
    std::memcpy(buffer, static_cast<const uint8_t*>(mxNativeMethod_getArrayData(*data)) + offset,
                static_cast<size_t>(length));
    mxMemory_objectUnlock(*data);
    int status = DevFileConnectionWrite(stream, buffer, &length);
    // Unlike Read, this reports the length as the call left it even when the status is a failure.
    SetTransfer(*result, status, length);
    // The buffer outlives this native, so Java must give each nonzero address to freeBuffer, also
    // after a failed write.
    vmkitReturnInt(AddressOf(buffer));
}

// The second half of Write: releases the buffer whose address that native returned.
void FreeBuffer()
{
    FreeSizedBuffer(Address<void>(vmkitPopInt()));
}

void Flush()
{
    vmkitReturnInt(DevFileConnectionFlush(vmkitPopInt()));
}

// ---- Listings, roots and the support class --------------------------------

void EnumerationInitialize()
{
    g_fileConnectionFields.list = mxNativeMethod_getFieldIdByClassName("_hStringArray", "I",
                                                                       kFileConnectionEnumerationClass);
}

void EnumerationFinalize()
{
    VmkitObject self = vmkitPopObject();
    if (!self)
        return;
    DeleteList(Address<void>(mxNativeMethod_getIntField(g_fileConnectionFields.list, self)));
    // A second finalization then finds 0, which DeleteList ignores.
    mxNativeMethod_setIntField(g_fileConnectionFields.list, self, 0);
}

// Holds the lock just long enough to read the count. A handle of 0 counts as an empty list.
int32_t ListCount(void* handle)
{
    auto* list = handle ? static_cast<mxStringList*>(mxMemory_handleLock(handle)) : nullptr;
    const int32_t count = list ? list->count : 0;
    if (list)
        mxMemory_handleUnlock(handle);
    return count;
}

void EnumerationHasMore()
{
    const int32_t cursor = vmkitPopInt();
    const int32_t count = ListCount(Address<void>(vmkitPopInt()));
    // The cursor is the index of the entry delivered last, so -1 stands before the first one. In a
    // list of 3, cursor 1 answers 1 because entry 2 is left, and cursor 2 answers 0.
    vmkitReturnInt(cursor + 1 >= 0 && cursor + 1 < count ? 1 : 0);
}

// String next(int[] result, int handle, int cursor)
void EnumerationNext()
{
    const int32_t cursor = vmkitPopInt();
    void* handle = Address<void>(vmkitPopInt());
    VmkitObject* handles = vmkitStartHandles(1);
    // The result array is kept in the handle frame because making the string below can allocate
    // from the Java heap and move it.
    handles[0] = vmkitPopObject();
    auto* list = handle ? static_cast<mxStringList*>(mxMemory_handleLock(handle)) : nullptr;
    VmkitObject string = nullptr;
    // Stands for a handle of 0 and for a cursor at the end alike; the returned string is then
    // null. The cursor is not advanced here, the caller has to do that.
    int32_t status = DEV_FC_END_OF_STREAM;
    if (list && cursor + 1 >= 0 && cursor + 1 < list->count) {
        // The entry lies inside the locked list, so the unlock must wait until the string has been
        // made from it.
        const mxStringListEntry& entry = list->entries[cursor + 1];
        bool made = true;
        string = NewString(entry.chars, entry.length < 0 ? 0 : entry.length, &made);
        status = made ? DEV_FC_OK : DEV_FC_MISSING;
    }
    if (list)
        mxMemory_handleUnlock(handle);
    SetResult(handles[0], 0, status);
    vmkitReturnObject(string);
}

void SupportStart()
{
    DevFileConnectionInitialize();
}

void SupportFinish()
{
    // Takes the unused object argument off the stack.
    vmkitPopObject();
    DevFileConnectionFinalize();
}

// String textToString(int[] result, int text): the text's characters are freed.
void TextToString()
{
    auto* text = Address<DevFileConnectionText>(vmkitPopInt());
    VmkitObject* handles = vmkitStartHandles(1);
    handles[0] = vmkitPopObject();
    // Starts as true so that a text address of 0 answers a null string with DEV_FC_OK; a failed
    // string creation is what turns it into DEV_FC_MISSING.
    bool made = true;
    VmkitObject string = text ? NewString(text->chars, text->length, &made) : nullptr;
    // Frees the characters after the string was made from them, whether or not that worked, so the
    // address must not be passed here again.
    if (text)
        DevFileConnectionFreeBuffer(text);
    SetResult(handles[0], 0, made ? DEV_FC_OK : DEV_FC_MISSING);
    vmkitReturnObject(string);
}

void RegistryConstant()
{
    vmkitReturnInt(3);
}

void ListRoots()
{
    // There is no result array to carry a status, so 0 covers both a list that could not be made
    // and a failed listing. The nonzero handle belongs to the caller, as with List.
    void* list = NewList();
    if (list && DevFileConnectionListRoots(list) != DEV_FC_OK) {
        DeleteList(list);
        list = nullptr;
    }
    vmkitReturnInt(AddressOf(list));
}

// Ties each Java class and method name to its function, so renaming a native in Java needs the
// same change here. Some functions serve several rows, such as CloseStream for both stream
// classes, and the template rows pick the device call.
const MxNativeEntry kNatives[] = {
    {kFileConnectionModelClass, "initialize", nullptr, ModelInitialize},
    {kFileConnectionModelClass, "finalize", nullptr, ModelFinalize},
    {kFileConnectionModelClass, "newModel", nullptr, NewModel},
    {kFileConnectionModelClass, "open", nullptr, ModelOpen},
    {kFileConnectionModelClass, "close", nullptr, ModelClose},
    {kFileConnectionModelClass, "isOpen", nullptr, ModelIsOpen},
    {kFileConnectionModelClass, "exists", nullptr, Question<DevFileConnectionExists>},
    {kFileConnectionModelClass, "existsNow", nullptr, Question<DevFileConnectionExists>},
    {kFileConnectionModelClass, "canWrite", nullptr, Question<DevFileConnectionCanWrite>},
    {kFileConnectionModelClass, "isHidden", nullptr, Question<DevFileConnectionIsHidden>},
    {kFileConnectionModelClass, "isDirectory", nullptr, Question<DevFileConnectionIsDirectory>},
    {kFileConnectionModelClass, "lastModified", nullptr, LongQuestion<DevFileConnectionLastModified>},
    {kFileConnectionModelClass, "fileSize", nullptr, LongQuestion<DevFileConnectionFileSize>},
    {kFileConnectionModelClass, "directorySize", nullptr, DirectorySize},
    {kFileConnectionModelClass, "directorySizeValue", nullptr, DirectorySizeValue},
    {kFileConnectionModelClass, "volumeSize", nullptr, VolumeSize},
    {kFileConnectionModelClass, "setHidden", nullptr, SetFlag<DevFileConnectionSetHidden>},
    {kFileConnectionModelClass, "setReadable", nullptr, SetFlag<DevFileConnectionSetReadable>},
    {kFileConnectionModelClass, "setWritable", nullptr, SetFlag<DevFileConnectionSetWritable>},
    {kFileConnectionModelClass, "openInputStream", nullptr, OpenInputStream},
    {kFileConnectionModelClass, "openOutputStream", nullptr, OpenOutputStream},
    {kFileConnectionModelClass, "openOutputStreamAt", nullptr, OpenOutputStreamAt},
    {kFileConnectionModelClass, "createFile", nullptr, Operation<DevFileConnectionCreateFile>},
    {kFileConnectionModelClass, "mkdir", nullptr, Mkdir},
    {kFileConnectionModelClass, "truncate", nullptr, Truncate},
    {kFileConnectionModelClass, "deleteDirectory", nullptr, Operation<DevFileConnectionDeleteDirectory>},
    {kFileConnectionModelClass, "deleteFile", nullptr, Operation<DevFileConnectionDeleteFile>},
    {kFileConnectionModelClass, "isDirectoryFlag", nullptr, IsDirectoryFlag},
    {kFileConnectionModelClass, "list", nullptr, List},
    {kFileConnectionModelClass, "rename", nullptr, Rename},
    {kFileConnectionInputClass, "initialize", nullptr, InputInitialize},
    {kFileConnectionInputClass, "finalize", nullptr, InputFinalize},
    {kFileConnectionInputClass, "read", nullptr, Read},
    {kFileConnectionInputClass, "copyReadBytes", nullptr, CopyReadBytes},
    {kFileConnectionInputClass, "skip", nullptr, Skip},
    {kFileConnectionInputClass, "available", nullptr, Available},
    {kFileConnectionInputClass, "markSupported", nullptr, ReportZeroTwoWords},
    {kFileConnectionInputClass, "reset", nullptr, ReportZeroOneWord},
    {kFileConnectionInputClass, "close", nullptr, CloseStream},
    {kFileConnectionOutputClass, "initialize", nullptr, OutputInitialize},
    {kFileConnectionOutputClass, "finalize", nullptr, OutputFinalize},
    {kFileConnectionOutputClass, "write", nullptr, Write},
    {kFileConnectionOutputClass, "freeBuffer", nullptr, FreeBuffer},
    {kFileConnectionOutputClass, "close", nullptr, CloseStream},
    {kFileConnectionOutputClass, "flush", nullptr, Flush},
    {kFileConnectionEnumerationClass, "initialize", nullptr, EnumerationInitialize},
    {kFileConnectionEnumerationClass, "finalize", nullptr, EnumerationFinalize},
    {kFileConnectionEnumerationClass, "hasMore", nullptr, EnumerationHasMore},
    {kFileConnectionEnumerationClass, "next", nullptr, EnumerationNext},
    {kFileConnectionSupportClass, "start", nullptr, SupportStart},
    {kFileConnectionSupportClass, "finish", nullptr, SupportFinish},
    {kFileConnectionSupportClass, "textToString", nullptr, TextToString},
    {kFileSystemRegistryClass, "constant", nullptr, RegistryConstant},
    {kFileSystemRegistryClass, "listRoots", nullptr, ListRoots},
};

}  // namespace

// Hands out the static table itself, so the pointer stays valid and must not be freed; the row
// count follows from the array's size when rows are added.
const MxNativeEntry* FileConnectionNatives_table(size_t* count)
{
    *count = sizeof kNatives / sizeof kNatives[0];
    return kNatives;
}
