// The FileConnection natives through the kit stand-in, over the device's
// "\My Documents": a never-opened record, files and folders made, written,
// read to their end, skipped, truncated, listed, renamed and deleted, the
// roots, and paths that leave the root.
#include "file_connection_natives.h"
#include "device_root.h"
#include "mx_native_method.h"
#include "mx_native_table.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_file_connection.h"

#include <fstream>
#include <string>
#include <vector>

namespace {

// Calls the file natives by class and method name with raw argument slots, as Java would, and
// checks what they leave on the device. SetUp has to declare and load the classes before it
// registers the natives and runs their initializers; the helpers below then build slots and read
// answers. Many natives answer through an int array passed in: model calls put the status in
// element 0, and stream reads and writes put it in element 2 with the byte count in element 3.
// Handles are plain ints that each test passes on from call to call.
class FileConnectionNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // The natives get at their handles by these field names and types, so the specs must match
        // the names the tests set before a finalize.
        VmkitFieldSpec modelFields[] = {{"_hConnectionModel", "I", 0}};
        VmkitFieldSpec streamFields[] = {{"_id", "I", 0}, {"_connected", "Z", 0}};
        VmkitFieldSpec listFields[] = {{"_hStringArray", "I", 0}};
        ASSERT_EQ(vmkitDeclareClass(kFileConnectionModelClass, nullptr, modelFields, 1), 0);
        ASSERT_EQ(vmkitDeclareClass(kFileConnectionInputClass, nullptr, streamFields, 2), 0);
        ASSERT_EQ(vmkitDeclareClass(kFileConnectionOutputClass, nullptr, streamFields, 2), 0);
        ASSERT_EQ(vmkitDeclareClass(kFileConnectionEnumerationClass, nullptr, listFields, 1), 0);
        ASSERT_EQ(vmkitDeclareClass(kFileConnectionSupportClass, nullptr, nullptr, 0), 0);
        ASSERT_EQ(vmkitDeclareClass(kFileSystemRegistryClass, nullptr, nullptr, 0), 0);
        for (const char* name :
             {kFileConnectionModelClass, kFileConnectionInputClass, kFileConnectionOutputClass,
              kFileConnectionEnumerationClass, kFileConnectionSupportClass, kFileSystemRegistryClass})
            ASSERT_NE(vmkitLoadClass(name), nullptr) << name;
        size_t count = 0;
        const MxNativeEntry* table = FileConnectionNatives_table(&count);
        ASSERT_EQ(mxNatives_register(table, count), 0);
        // Only the four classes that declare fields have an initialize to run; the support class
        // has start instead, called after them.
        for (const char* name : {kFileConnectionModelClass, kFileConnectionInputClass, kFileConnectionOutputClass,
                                 kFileConnectionEnumerationClass})
            Call(name, "initialize", {});
        Call(kFileConnectionSupportClass, "start", {});
    }
    void TearDown() override
    {
        // A failed ASSERT leaves a test before its own close calls, so streams are closed here,
        // while the classes and the kit are still up.
        DevFileConnectionCloseStreams();
        vmkitClearDeclaredClasses();
        ServicesKit::TearDown();
    }

    // Expects a normal return, so a Java exception fails the test. The caller picks the member
    // that fits the native's return type: intValue, longValue or objectValue.
    static VmkitCallResult Call(const char* className, const char* method, std::vector<uintptr_t> slots)
    {
        const VmkitCallResult result = vmkit::CallNativeSlots(className, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << className << "." << method;
        return result;
    }
    static int32_t Model(const char* method, std::vector<uintptr_t> slots)
    {
        return Call(kFileConnectionModelClass, method, std::move(slots)).intValue;
    }
    // Goes through uint32_t so that a negative int fills only the low half of a 64-bit slot: -1
    // becomes 0xFFFFFFFF, not all ones.
    static uintptr_t W(int32_t value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t S(const char* text) { return O(vmkitNewStringUtf8(text)); }
    static VmkitObject Result() { return mxNativeMethod_newIntArray(std::vector<int32_t>(6, 0).data(), 6); }
    static int32_t At(VmkitObject array, int index) { return mxNativeMethod_getArrayElement(array, index); }
    // A Java long takes two slots. Both are appended first and then filled in place, so
    // Long({W(file)}, 5) yields three slots; arguments after the long must be pushed afterwards.
    static std::vector<uintptr_t> Long(std::vector<uintptr_t> slots, int64_t value)
    {
        slots.push_back(0);
        slots.push_back(0);
        vmkitSlotsLong(&slots[slots.size() - 2], value);
        return slots;
    }
    // A model opened on the path: open(handle, url, path, isDirectory, mode, long flags, parent).
    static int32_t Open(const std::string& path, int32_t* status, int32_t mustExist = 0, int32_t directory = 0)
    {
        // The handle is returned even when the open fails, so that a test can ask the record
        // whether it stayed closed; success is told by *status alone.
        const int32_t handle = Call(kFileConnectionModelClass, "newModel", {}).intValue;
        std::vector<uintptr_t> slots = Long(
            {W(handle), S(("file:///" + path).c_str()), S(path.c_str()), W(directory), W(DEV_FC_MODE_READ_WRITE)},
            mustExist);
        // The parent comes last, after the two slots of the flags; 0 means there is none.
        slots.push_back(W(0));
        *status = Model("open", slots);
        return handle;
    }
    static std::vector<std::string> Names(int32_t list)
    {
        std::vector<std::string> out;
        VmkitObject result = Result();
        // The cursor is the index of the entry last handed out, so -1 stands before the first.
        // With one entry, hasMore(-1) is 1, next(-1) gives it and hasMore(0) ends the loop.
        for (int32_t cursor = -1;
             Call(kFileConnectionEnumerationClass, "hasMore", {W(list), W(cursor)}).intValue == 1; ++cursor) {
            char text[128] = {};
            vmkitStringToUtf8(
                Call(kFileConnectionEnumerationClass, "next", {O(result), W(list), W(cursor)}).objectValue, text,
                sizeof text);
            out.push_back(text);
        }
        // Asking once more from the last entry must give null and the end status; for an empty
        // list that cursor is -1 again.
        EXPECT_EQ(Call(kFileConnectionEnumerationClass, "next", {O(result), W(list), W(int32_t(out.size()) - 1)})
                      .objectValue,
                  nullptr);
        EXPECT_EQ(At(result, 0), DEV_FC_END_OF_STREAM);
        return out;
    }

    // As a member it outlives TearDown, so the device's folders are still there while streams are
    // being closed.
    test_support::DeviceRoot root_;
};

TEST_F(FileConnectionNatives, NeverOpenedRecordAnswersNotOpen)
{
    const int32_t handle = Call(kFileConnectionModelClass, "newModel", {}).intValue;
    ASSERT_NE(handle, 0);
    VmkitObject result = Result();
    EXPECT_EQ(Model("isOpen", {W(handle)}), 0);
    EXPECT_EQ(Model("createFile", {W(handle)}), kFileConnectionNotOpen);
    EXPECT_EQ(Model("exists", {O(result), W(handle)}), 0);
    EXPECT_EQ(At(result, 0), kFileConnectionNotOpen);
    // Unlike its neighbours, opening a stream on such a record reports an I/O error and not
    // kFileConnectionNotOpen.
    Model("openInputStream", {O(result), W(handle)});
    EXPECT_EQ(At(result, 0), DEV_FC_IO_ERROR);
    EXPECT_EQ(Model("list", {O(result), W(handle), S("*"), W(0)}), 0);
    EXPECT_EQ(At(result, 0), kFileConnectionNotOpen);
    // A parent that is not open refuses the child's open.
    std::vector<uintptr_t> slots = Long(
        {W(handle), S("file:///root1/a"), S("root1/a"), W(0), W(DEV_FC_MODE_READ_WRITE)}, 0);
    // The never-opened record serves as its own parent here, which is enough to have a parent that
    // is not open.
    slots.push_back(W(handle));
    EXPECT_EQ(Model("open", slots), kFileConnectionNotOpen);
    // Paths leaving "\My Documents" are refused and leave the record closed.
    for (const char* path : {"root1/../x.txt", "root2/x.txt", "root1/a\\b"}) {
        int32_t status = 0;
        int32_t other = Open(path, &status);
        EXPECT_LT(status, 0) << path;
        EXPECT_EQ(Model("isOpen", {W(other)}), 0) << path;
    }
}

// The copy native takes the count from Java; it copies no more than the
// read put into the buffer, short reads and end of file included.
TEST_F(FileConnectionNatives, CopyReadBytesCopiesNoMoreThanTheBufferHolds)
{
    int32_t status = 0;
    const int32_t file = Open("root1/short.txt", &status);
    ASSERT_EQ(status, DEV_FC_OK);
    ASSERT_EQ(Model("createFile", {W(file)}), DEV_FC_OK);
    VmkitObject result = Result();
    const int32_t out = Model("openOutputStream", {O(result), W(file)});
    ASSERT_EQ(At(result, 0), DEV_FC_OK);
    VmkitObject data = mxNativeMethod_newByteArray("abcdef", 6);
    Call(kFileConnectionOutputClass, "freeBuffer",
         {W(Call(kFileConnectionOutputClass, "write", {W(0), W(out), O(data), W(0), W(6), O(result)}).intValue)});
    ASSERT_EQ(Call(kFileConnectionOutputClass, "close", {W(out)}).intValue, DEV_FC_OK);

    Model("openInputStream", {O(result), W(file)});
    ASSERT_EQ(At(result, 0), DEV_FC_OK);
    // The input stream's handle comes from element 1 of the result, whereas the output stream's
    // was taken from the return value.
    const int32_t in = At(result, 1);
    struct Case {
        int32_t length;  // asked of the read
        const char* expected;
    };
    // The reads share one stream over "abcdef": 4 bytes give "abcd", 64 give the remaining "ef",
    // and 8 at the end give nothing. The copy asks for 16 each time, so any dot overwritten is a
    // byte too many.
    for (const Case& c : {Case{4, "abcd............"}, Case{64, "ef.............."}, Case{8, "................"}}) {
        const int32_t buffer =
            Call(kFileConnectionInputClass, "read", {W(0), W(in), W(c.length), O(result)}).intValue;
        ASSERT_NE(buffer, 0);
        VmkitObject dest = mxNativeMethod_newByteArray(std::string(16, '.').data(), 16);
        Call(kFileConnectionInputClass, "copyReadBytes", {W(buffer), O(dest), W(0), W(16)});
        EXPECT_EQ(std::string(static_cast<const char*>(mxNativeMethod_getArrayData(dest)), 16), c.expected)
            << c.length;
    }
    EXPECT_EQ(Call(kFileConnectionInputClass, "close", {W(in)}).intValue, DEV_FC_OK);
}

TEST_F(FileConnectionNatives, FilesAndFoldersThroughTheNatives)
{
    VmkitObject result = Result();
    int32_t status = 0;
    // Opening succeeds before the folder exists, since mustExist is 0; mkdir then creates it.
    const int32_t folder = Open("root1/demo/", &status, 0, 1);
    ASSERT_EQ(status, DEV_FC_OK);
    EXPECT_EQ(Model("mkdir", {W(folder)}), DEV_FC_OK);
    EXPECT_EQ(Model("isDirectoryFlag", {W(folder)}), 1);
    const int32_t file = Open("root1/demo/a.txt", &status);
    ASSERT_EQ(status, DEV_FC_OK);
    EXPECT_EQ(Model("createFile", {W(file)}), DEV_FC_OK);
    EXPECT_EQ(Model("createFile", {W(file)}), DEV_FC_EXISTS);

    const int32_t out = Model("openOutputStream", {O(result), W(file)});
    ASSERT_EQ(At(result, 0), DEV_FC_OK);
    const std::string text = "hello, file";
    VmkitObject data = mxNativeMethod_newByteArray(text.data(), static_cast<int>(text.size()));
    int32_t buffer = Call(kFileConnectionOutputClass, "write",
                          {W(0), W(out), O(data), W(0), W(static_cast<int32_t>(text.size())), O(result)})
                         .intValue;
    EXPECT_EQ(At(result, 2), DEV_FC_OK);
    EXPECT_EQ(At(result, 3), static_cast<int32_t>(text.size()));
    Call(kFileConnectionOutputClass, "freeBuffer", {W(buffer)});
    // 5 + 100 runs past the 11 bytes of data: no buffer comes back, so there is none to free, and
    // the size checked below stays 11.
    EXPECT_EQ(Call(kFileConnectionOutputClass, "write", {W(0), W(out), O(data), W(5), W(100), O(result)}).intValue,
              0);
    EXPECT_EQ(At(result, 2), DEV_FC_IO_ERROR);
    EXPECT_EQ(Call(kFileConnectionOutputClass, "flush", {W(out)}).intValue, DEV_FC_OK);
    EXPECT_EQ(Call(kFileConnectionOutputClass, "close", {W(out)}).intValue, DEV_FC_OK);
    // The size is a Java long, so intValue stays 0 and the call is repeated to read longValue.
    EXPECT_EQ(Model("fileSize", {O(result), W(file)}), 0);
    EXPECT_EQ(Call(kFileConnectionModelClass, "fileSize", {O(result), W(file)}).longValue, 11);

    Model("openInputStream", {O(result), W(file)});
    ASSERT_EQ(At(result, 0), DEV_FC_OK);
    const int32_t in = At(result, 1);
    VmkitObject skipResult = Result();
    // The count to skip is a long between the stream and the result array; the number skipped
    // comes back in element 4, not 3.
    std::vector<uintptr_t> skipSlots = Long({W(0), W(in)}, 2);
    skipSlots.push_back(O(skipResult));
    Call(kFileConnectionInputClass, "skip", skipSlots);
    EXPECT_EQ(At(skipResult, 2), DEV_FC_OK);
    EXPECT_EQ(At(skipResult, 4), 2);
    EXPECT_EQ(Call(kFileConnectionInputClass, "available", {W(in), O(result)}).intValue, 9);
    // Asks for 100 and gets the 9 bytes left after the skip (11 - 2).
    buffer = Call(kFileConnectionInputClass, "read", {W(0), W(in), W(100), O(result)}).intValue;
    ASSERT_EQ(At(result, 2), DEV_FC_OK);
    ASSERT_EQ(At(result, 3), 9);
    VmkitObject dest = mxNativeMethod_newByteArray(std::string(9, '.').data(), 9);
    Call(kFileConnectionInputClass, "copyReadBytes", {W(buffer), O(dest), W(0), W(9)});
    EXPECT_EQ(std::string(static_cast<const char*>(mxNativeMethod_getArrayData(dest)), 9), "llo, file");
    // At the end of the file a buffer still comes back, with a count of 0, and it too is handed to
    // copyReadBytes.
    buffer = Call(kFileConnectionInputClass, "read", {W(0), W(in), W(100), O(result)}).intValue;
    EXPECT_NE(buffer, 0);
    EXPECT_EQ(At(result, 2), DEV_FC_END_OF_STREAM);
    EXPECT_EQ(At(result, 3), 0);
    Call(kFileConnectionInputClass, "copyReadBytes", {W(buffer), O(dest), W(0), W(0)});
    EXPECT_EQ(Call(kFileConnectionInputClass, "close", {W(in)}).intValue, DEV_FC_OK);

    EXPECT_EQ(Model("truncate", Long({W(file)}, 5)), DEV_FC_OK);
    EXPECT_EQ(Call(kFileConnectionModelClass, "fileSize", {O(result), W(file)}).longValue, 5);

    const int32_t list = Model("list", {O(result), W(folder), S("*"), W(0)});
    ASSERT_NE(list, 0);
    EXPECT_EQ(Names(list), std::vector<std::string>{"a.txt"});
    // finalize receives only the object, so the list handle has to be put into its field first.
    VmkitObject enumeration = vmkitNewObject(vmkitLoadClass(kFileConnectionEnumerationClass));
    mxNativeMethod_setFieldByName(enumeration, "_hStringArray", "I", list);
    Call(kFileConnectionEnumerationClass, "finalize", {O(enumeration)});

    // This path would still end up inside the root, yet it is refused for its ".."; the file keeps
    // its name for the next rename.
    Model("rename", {W(file), S("root1/demo/../b.txt"), O(result)});
    EXPECT_LT(At(result, 0), 0);
    Model("rename", {W(file), S("root1/demo/b.txt"), O(result)});
    EXPECT_EQ(At(result, 0), DEV_FC_OK);
    EXPECT_EQ(Model("exists", {O(result), W(file)}), 1);
    // Reads the file directly from the device folder: the content proves the truncation to 5
    // bytes, the path that root1/ maps to "\My Documents".
    std::ifstream renamed(root_.DeviceFile("\\My Documents\\demo\\b.txt"));
    std::string content;
    std::getline(renamed, content);
    EXPECT_EQ(content, "hello");
    // A folder that still holds b.txt is not removed; the same call succeeds once the file is
    // deleted.
    EXPECT_EQ(Model("deleteDirectory", {W(folder)}), DEV_FC_NOT_REMOVED);
    EXPECT_EQ(Model("deleteFile", {W(file)}), DEV_FC_OK);
    EXPECT_EQ(Model("deleteDirectory", {W(folder)}), DEV_FC_OK);
    EXPECT_EQ(Model("exists", {O(result), W(folder)}), 0);
    EXPECT_EQ(Model("close", {W(file)}), DEV_FC_OK);
    EXPECT_EQ(Model("deleteFile", {W(file)}), kFileConnectionNotOpen);
    // One record is already closed and the other still open, so finalize has to cope with both.
    for (int32_t handle : {file, folder}) {
        VmkitObject self = vmkitNewObject(vmkitLoadClass(kFileConnectionModelClass));
        mxNativeMethod_setFieldByName(self, "_hConnectionModel", "I", handle);
        Call(kFileConnectionModelClass, "finalize", {O(self)});
    }

    EXPECT_EQ(Call(kFileSystemRegistryClass, "constant", {}).intValue, 3);
    const int32_t roots = Call(kFileSystemRegistryClass, "listRoots", {}).intValue;
    ASSERT_NE(roots, 0);
    EXPECT_EQ(Names(roots), std::vector<std::string>{"root1/"});
}

}  // namespace
