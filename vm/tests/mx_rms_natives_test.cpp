/*
 * Drives the record-store natives against real files in a temporary device folder, from opening
 * and cached or direct transfer to quota and shutdown. The manager class turns vendor, suite and
 * kind into a storage name, and the file class opens that name and works on the handle it returns.
 * Writes and truncations have to sit between beginCommit and endCommit. SetUp builds the storage
 * and registers one suite; a test then calls StartRun before using the natives, after placing any
 * files the run should find.
 */
#include "mx_rms_natives.h"

#include "services_kit_fixture.h"

#include "device_root.h"
#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovms.h"
#include "ovms_vm.h"

#include "utils/reg_util.h"
#include "vmkit/java_call.h"
#include "zv_file.h"

#include <kjava_fs.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char kFile[] = "com/moltra/rms/RandomAccessFile";
const char kManager[] = "com/moltra/rms/IndexedRecordStoreManager";

using Bytes = std::vector<unsigned char>;

// The storage roots below the installation folder.
void CreateStorageRoots()
{
    // The installation folder must be set before the roots are created below it.
    RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir, u"\\Program Files\\Moltra",
                       true);
    kjava_setSpecialMode(0);
    kjava_createStorageRoots();
}

class RmsNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        CreateStorageRoots();
        // An index with no suites has to be on the storage before ovms_init, and the folder for it
        // comes from CreateStorageRoots.
        WriteStorageFile("suites.idx", ovc_test::EmptyIndex(1));
        ASSERT_EQ(ovms_init(), 0);
        OVMS_SuiteInfo record = ovc_test::SuiteRecord("Game", "Acme");
        ASSERT_EQ(ovms_idx_addSuite(&record, &suiteId_), 0);
        // The index is ended and started again after the suite was added, so the tests look the
        // suite up in a freshly started index.
        ASSERT_EQ(ovms_idx_fini(1), 0);
        ASSERT_EQ(ovms_idx_init(), 0);
        mxRmsNatives_register();
    }
    void TearDown() override
    {
        // Files a test left open are closed while the file services still run; the layers below
        // are then ended in the reverse of their start.
        mxRmsFile_closeAll();
        finalize_zv_fs();
        ovms_fini();
        ovfs_fini();
        ServicesKit::TearDown();
    }

    // Makes the suite the one being run, then starts the file services. It is separate from SetUp
    // so that a test can put files on the storage first.
    void StartRun()
    {
        ovms_vm_postStartCommand(suiteId_, 0, -1, nullptr);
        initialize_zv_fs();
    }

    std::string StorageFile(const std::string& name) const
    {
        return device_.DeviceFile("\\Program Files\\Moltra\\java\\" + name);
    }
    void WriteStorageFile(const std::string& name, const Bytes& bytes) const
    {
        std::ofstream out(StorageFile(name), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Reads the suite's file from the device folder, past the natives, so data still in the cache
    // is not seen. A missing file and an empty one both give "".
    std::string Stored(const char* suffix) const
    {
        std::ifstream in(StorageFile(std::to_string(suiteId_) + suffix), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    // Goes through uint32_t so that a negative value fills 32 bits without sign extension: -1
    // becomes 0xFFFFFFFF even where a slot is wider.
    static uintptr_t I(int value) { return static_cast<uintptr_t>(static_cast<uint32_t>(value)); }
    static VmkitObject S(const char* text) { return vmkitNewStringUtf8(text); }

    static VmkitCallResult Call(const char* klass, const char* method, const std::vector<uintptr_t>& slots)
    {
        return vmkit::CallNativeSlots(klass, method, slots);
    }
    // Reports a throw as a test failure, naming the exception; tests that expect one use Call.
    static int CallInt(const char* klass, const char* method, const std::vector<uintptr_t>& slots)
    {
        VmkitCallResult result = Call(klass, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method << " " << ExceptionClass(result);
        return result.intValue;
    }
    static std::string CallString(const char* klass, const char* method, const std::vector<uintptr_t>& slots)
    {
        VmkitCallResult result = Call(klass, method, slots);
        EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << klass << "." << method << " " << ExceptionClass(result);
        if (!result.objectValue)
            return "<null>";
        char buffer[512] = {};
        vmkitStringToUtf8(result.objectValue, buffer, sizeof buffer);
        return buffer;
    }

    // The storage name of the suite's file of that kind, as the record-store
    // manager asks for it (which also opens the suite's commit bracket entry).
    std::string StorageName(int kind)
    {
        return CallString(kManager, "getStorageName", {O(S("Acme")), O(S("Game")), I(kind)});
    }
    // Kinds 0, 1 and 2 select ".rs1", ".rs2" and ".rs3". Mode 0 needs an existing file, mode 1 can
    // create one, and mode 2 keeps the contents of a file that is there.
    int Open(int kind, int mode) { return CallInt(kFile, "open", {O(S(StorageName(kind).c_str())), I(mode)}); }
    void Commit(const char* method) { CallInt(kManager, method, {O(S("Acme")), O(S("Game"))}); }

    // A size below zero means the length of the text. A given size must not be smaller than the
    // text, because the whole text is copied.
    static VmkitObject ByteArray(const std::string& text, int size = -1)
    {
        VmkitObject array = vmkitNewArray(VMKIT_ARRAY_BYTE, size < 0 ? static_cast<int>(text.size()) : size);
        std::memcpy(reinterpret_cast<char*>(array) + VMKIT_ARRAY_DATA_OFFSET, text.data(), text.size());
        return array;
    }
    // The bounds are not checked, so offset plus count must stay inside the array.
    static std::string Elements(VmkitObject array, int offset, int count)
    {
        return std::string(reinterpret_cast<char*>(array) + VMKIT_ARRAY_DATA_OFFSET + offset, count);
    }

    test_support::DeviceRoot device_;
    int suiteId_ = -1;
};

TEST_F(RmsNatives, OpenChecksTheModeAndSharesAnOpenFile)
{
    StartRun();
    const std::string name = StorageName(0);
    EXPECT_EQ(name.substr(name.size() - 4), ".rs1");
    // The valid modes are 0 to 2, so 3 is the first one past the range.
    for (int mode : {3, -1, 0x7F}) {
        EXPECT_EQ(CallInt(kFile, "open", {O(S(name.c_str())), I(mode)}), -1) << mode;
    }
    EXPECT_EQ(CallInt(kFile, "open", {O(S(name.c_str())), I(0)}), -1) << "read needs an existing file";
    EXPECT_EQ(Stored(".rs1"), "") << "refused opens create nothing";

    int first = Open(0, 1);
    ASSERT_NE(first, -1);
    int second = Open(0, 2);
    // One file has one handle however often it is opened, and it needs as many closes as opens.
    EXPECT_EQ(second, first);
    // The first close leaves the second opener a working file.
    EXPECT_EQ(CallInt(kFile, "close", {I(first)}), 0);
    Commit("beginCommit");
    EXPECT_EQ(CallInt(kFile, "write", {I(second), O(ByteArray("abc")), I(0), I(3)}), 0);
    EXPECT_EQ(CallInt(kFile, "close", {I(second)}), 0);
    // The last close is what makes the cached bytes appear on the storage.
    EXPECT_EQ(Stored(".rs1"), "abc");
    EXPECT_EQ(CallInt(kFile, "close", {I(second)}), -1) << "a closed handle is refused";

    // A zero slot is a null name.
    VmkitCallResult result = Call(kFile, "open", {0, I(1)});
    EXPECT_EQ(result.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
}

TEST_F(RmsNatives, ReadWriteSeekLengthAndTruncate)
{
    StartRun();
    int h = Open(1, 1);
    ASSERT_NE(h, -1);
    Commit("beginCommit");
    VmkitObject data = ByteArray("--record one--");
    // Ten bytes from offset 2 of the array are "record one"; a cached write answers 0, not the
    // count.
    EXPECT_EQ(CallInt(kFile, "write", {I(h), O(data), I(2), I(10)}), 0);  // cached
    EXPECT_EQ(CallInt(kFile, "seek", {I(h), I(0), I(2)}), 10) << "origin 2, offset 0: the length";
    EXPECT_EQ(CallInt(kFile, "seek", {I(h), I(0), I(3)}), -1);
    EXPECT_EQ(CallInt(kFile, "seek", {I(h), I(0), I(0xFF)}), -1) << "the origin byte is read unsigned";
    EXPECT_EQ(CallInt(kFile, "seek", {I(h), I(3), I(0)}), 3);
    EXPECT_EQ(CallInt(kFile, "length", {I(h)}), 10);
    VmkitObject in = ByteArray("", 8);
    EXPECT_EQ(CallInt(kFile, "read", {I(h), O(in), I(1), I(4)}), 4);
    // The read began at position 3 of "record one", and its four bytes went in from element 1 of
    // the array.
    EXPECT_EQ(Elements(in, 1, 4), "ord ") << "length kept the position";
    EXPECT_EQ(CallInt(kFile, "truncate", {I(h), I(6)}), 0);
    EXPECT_EQ(CallInt(kFile, "length", {I(h)}), 6);
    Commit("endCommit");
    // The bracket has ended, so changes are refused with -2, a different code from the -1 of other
    // failures.
    EXPECT_EQ(CallInt(kFile, "write", {I(h), O(data), I(0), I(1)}), -2);
    EXPECT_EQ(CallInt(kFile, "truncate", {I(h), I(0)}), -2);
    EXPECT_EQ(CallInt(kFile, "close", {I(h)}), 0);
    // Truncating to 6 cut "record one" down to "record", and the refused calls changed nothing.
    EXPECT_EQ(Stored(".rs2"), "record");

    // Uncached ".rs3": direct writes answer the byte count; reads stop at the end.
    int direct = Open(2, 1);
    ASSERT_NE(direct, -1);
    Commit("beginCommit");
    EXPECT_EQ(CallInt(kFile, "write", {I(direct), O(data), I(0), I(5)}), 5);
    // The bytes are on the storage before the close, unlike those of a cached file.
    EXPECT_EQ(Stored(".rs3"), "--rec");
    EXPECT_EQ(CallInt(kFile, "close", {I(direct)}), 0);
    direct = Open(2, 0);
    ASSERT_NE(direct, -1);
    EXPECT_EQ(CallInt(kFile, "seek", {I(direct), I(3), I(0)}), 3);
    // The file holds five bytes, "--rec", so from position 3 just two of the eight requested are
    // left.
    EXPECT_EQ(CallInt(kFile, "read", {I(direct), O(in), I(0), I(8)}), 2);
    EXPECT_EQ(Elements(in, 0, 2), "ec");
    // Reading at the end is not an error: the answer is 0.
    EXPECT_EQ(CallInt(kFile, "read", {I(direct), O(in), I(0), I(8)}), 0);
}

TEST_F(RmsNatives, TransfersOutsideTheArrayThrowAndTouchNothing)
{
    StartRun();
    int h = Open(0, 1);
    ASSERT_NE(h, -1);
    Commit("beginCommit");
    VmkitObject buffer = ByteArray("12345678");
    ASSERT_EQ(CallInt(kFile, "write", {I(h), O(buffer), I(0), I(8)}), 0);
    // Back to the start, so the full read at the end of the test can show that no refused call
    // moved the position.
    ASSERT_EQ(CallInt(kFile, "seek", {I(h), I(0), I(0)}), 0);
    struct Case {
        int offset;
        int length;
    };
    // The array has 8 elements. {4, 5} ends one past it and {8, 1} starts at its end; with
    // INT_MAX, offset plus length overflows an int, so a bounds check that simply adds the two
    // could be passed.
    const Case cases[] = {{-1, 1}, {0, -1}, {4, 5}, {8, 1}, {INT_MAX, 2}, {2, INT_MAX}};
    for (const char* method : {"read", "write"}) {
        for (const Case& c : cases) {
            VmkitCallResult result = Call(kFile, method, {I(h), O(buffer), I(c.offset), I(c.length)});
            EXPECT_EQ(result.status, VMKIT_CALL_THREW) << method << " " << c.offset << "," << c.length;
            EXPECT_EQ(ExceptionClass(result), "java/lang/ArrayIndexOutOfBoundsException");
        }
        // Offset and length would be fine here; the null array alone causes the exception.
        VmkitCallResult result = Call(kFile, method, {I(h), 0, I(0), I(1)});
        EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException") << method;
    }
    EXPECT_EQ(CallInt(kFile, "read", {I(h), O(buffer), I(8), I(0)}), 0) << "an empty range at the end is fine";
    EXPECT_EQ(CallInt(kFile, "length", {I(h)}), 8);
    EXPECT_EQ(CallInt(kFile, "read", {I(h), O(buffer), I(0), I(8)}), 8) << "the position did not move";
    EXPECT_EQ(Elements(buffer, 0, 8), "12345678");
}

TEST_F(RmsNatives, SpaceReservationsAndTheAllocationUnit)
{
    StartRun();
    EXPECT_EQ(CallInt(kFile, "getAllocationUnit", {}), 1024);
    // Names of no known suite still get the full allowance, so the answer does not depend on them.
    EXPECT_EQ(CallInt(kManager, "getAvailableSpace", {O(S("any")), O(S("names"))}), ZV_FILE_QUOTA);
    int h = Open(2, 1);
    ASSERT_NE(h, -1);
    // One byte over the allowance is refused, and the next checks show that nothing was set aside
    // for it.
    EXPECT_EQ(CallInt(kFile, "reserveSpace", {I(h), I(ZV_FILE_QUOTA + 1)}), -1);
    EXPECT_EQ(CallInt(kFile, "reserveSpace", {I(h), I(1000)}), 0);
    EXPECT_EQ(CallInt(kManager, "getAvailableSpace", {O(S("Acme")), O(S("Game"))}), ZV_FILE_QUOTA - 1000);
    CallInt(kFile, "releaseSpace", {I(h), I(400)});
    // 1000 reserved less 400 released leaves 600 set aside.
    EXPECT_EQ(CallInt(kManager, "getAvailableSpace", {O(S("Acme")), O(S("Game"))}), ZV_FILE_QUOTA - 600);
    VmkitCallResult result = Call(kManager, "getAvailableSpace", {O(S("Acme")), 0});
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
}

TEST_F(RmsNatives, FullQuotaRefusesGrowthButNotRewrites)
{
    // The suite's files already hold the whole allowance.
    WriteStorageFile(std::to_string(suiteId_) + ".rs3", Bytes(ZV_FILE_QUOTA, 'x'));
    // Started after the file was written, so that its size counts against the run from the
    // beginning.
    StartRun();
    EXPECT_EQ(CallInt(kManager, "getAvailableSpace", {O(S("Acme")), O(S("Game"))}), 0);
    int h = Open(2, 2);
    ASSERT_NE(h, -1);
    Commit("beginCommit");
    EXPECT_EQ(CallInt(kFile, "reserveSpace", {I(h), I(1)}), -1);
    VmkitObject data = ByteArray("new!");
    // The file is open at position 0, so these four bytes replace old ones and the length stays
    // the same.
    EXPECT_EQ(CallInt(kFile, "write", {I(h), O(data), I(0), I(4)}), 4) << "rewriting costs nothing";
    // Moves to the end, where a single further byte would make the file grow.
    EXPECT_EQ(CallInt(kFile, "seek", {I(h), I(0), I(2)}), ZV_FILE_QUOTA);
    EXPECT_EQ(CallInt(kFile, "write", {I(h), O(data), I(0), I(1)}), -1) << "growth past the quota";
    EXPECT_EQ(CallInt(kFile, "length", {I(h)}), ZV_FILE_QUOTA);
    // Shrinking the file gives the bytes back.
    EXPECT_EQ(CallInt(kFile, "truncate", {I(h), I(ZV_FILE_QUOTA - 100)}), 0);
    // The 100 bytes cut off can be reserved again in full, although one byte was refused before.
    EXPECT_EQ(CallInt(kFile, "reserveSpace", {I(h), I(100)}), 0);
}

TEST_F(RmsNatives, StorageNamesOfKnownSuitesOnly)
{
    StartRun();
    const std::string base = std::to_string(suiteId_);
    const char* suffixes[] = {".rs1", ".rs2", ".rs3"};
    for (int kind = 0; kind < 3; ++kind) {
        std::string name = StorageName(kind);
        // Searches for the file part, so the test does not fix what stands before it in the name.
        EXPECT_NE(name.find(base + suffixes[kind]), std::string::npos) << name;
    }
    const std::string longName(128, 'A');
    struct Case {
        std::string vendor;
        std::string suite;
        int kind;
    };
    // Each case differs from an accepted request in one argument. In the last one the vendor has 4
    // + 256 = 260 characters, and 260 modulo 256 is 4, the length of "Acme".
    const Case cases[] = {
        {"Acme", "Game", 3},
        {"Acme", "Other", 0},
        {longName, "Game", 0},
        // 256 more characters would wrap the 8-bit length back to "Acme".
        {"Acme" + std::string(256, 'z'), "Game", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            CallString(kManager, "getStorageName", {O(S(c.vendor.c_str())), O(S(c.suite.c_str())), I(c.kind)}),
            "<null>")
            << c.vendor.size() << " " << c.suite << " " << c.kind;
    }
    VmkitCallResult result = Call(kManager, "getStorageName", {0, O(S("Game")), I(0)});
    EXPECT_EQ(ExceptionClass(result), "java/lang/NullPointerException");
}

TEST_F(RmsNatives, FilesLeftOpenAreClosedAndWrittenWhenTheVmStops)
{
    StartRun();
    int rs1 = Open(0, 1);
    int rs2 = Open(1, 1);
    // The second open of the same file adds a share that nobody gives back before the stop.
    int rs2Again = Open(1, 2);
    ASSERT_NE(rs1, -1);
    ASSERT_EQ(rs2Again, rs2);
    Commit("beginCommit");
    EXPECT_EQ(CallInt(kFile, "write", {I(rs1), O(ByteArray("one")), I(0), I(3)}), 0);
    EXPECT_EQ(CallInt(kFile, "write", {I(rs2), O(ByteArray("two")), I(0), I(3)}), 0);
    // Shows that the data reaches the storage through the closing below and not through the write
    // itself.
    EXPECT_EQ(Stored(".rs1"), "") << "still in the cache";

    mxRmsFile_closeAll();
    EXPECT_EQ(Stored(".rs1"), "one");
    EXPECT_EQ(Stored(".rs2"), "two");
    // Both shares of ".rs2" were closed: no handle is left open.
    for (int h : {rs1, rs2})
        EXPECT_EQ(ZvFileClose(h), -1);
    mxRmsFile_closeAll();  // no list: nothing to do
}

}  // namespace
