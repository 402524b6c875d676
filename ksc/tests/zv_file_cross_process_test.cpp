// Record data written in one run is there for a run of another program.
#include "zv_file.h"

#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovms.h"
#include "ovms_vm.h"
#include "run_child.h"

#include "utils/reg_util.h"

#include <kjava_fs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const WCHAR kVendor[] = u"Acme";
const WCHAR kSuite[] = u"Game";

// Asks for the length with a null buffer first, then has the name written into a string of exactly
// that many characters. A refusal at either step gives an empty name.
std::u16string StoreName(int type)
{
    int n = ZvFileGetNameBySuite(kVendor, 4, kSuite, 4, type, nullptr);
    if (n <= 0)
        return std::u16string();
    std::u16string name(n, u'?');
    if (ZvFileGetNameBySuite(kVendor, 4, kSuite, 4, type, name.data()) != 0)
        return std::u16string();
    return name;
}

// Reads both cached stores in a run of its own: 0 when they hold what the
// parent wrote.
MOLTRA_CHILD_MAIN(ReadRecordStores)
{
    kjava_createStorageRoots();
    if (ovms_init() != 0)
        return 2;
    // The child shares no memory with the parent, so the suite id arrives as text in the first
    // argument.
    ovms_vm_postStartCommand(std::stoi(args.at(0)), 0, -1, nullptr);
    initialize_zv_fs();
    int result = 0;
    // Indexed by the store type below, which relies on ZV_FILE_RMS_RS1 and ZV_FILE_RMS_RS2 being 0
    // and 1.
    const char* expected[] = {"record one", "record two"};
    for (int type : {ZV_FILE_RMS_RS1, ZV_FILE_RMS_RS2}) {
        std::u16string name = StoreName(type);
        ZvFileHandle h = ZvFileOpen(name.data(), static_cast<int>(name.size()), ZV_FILE_R);
        char buffer[32] = {};
        const int length = static_cast<int>(std::strlen(expected[type]));
        // The buffer starts zeroed and is longer than the text, so the 10 bytes read are still
        // terminated when strcmp looks at them.
        if (h == -1 || ZvFileRead(h, buffer, length) != length || std::strcmp(buffer, expected[type]) != 0)
            result = 3;
        ZvFileClose(h);
    }
    // Two records of 10 bytes are charged to the suite, hence 20 off the quota.
    if (ZvFileGetAvailableSpace() != ZV_FILE_QUOTA - 20)
        result = 4;
    finalize_zv_fs();
    ovms_fini();
    ovfs_fini();
    return result;
}

class ZvFileCrossProcess : public ovc_test::StartedStorageTest {};

TEST_F(ZvFileCrossProcess, RecordsWrittenBeforeTheRunEndsReachTheNextProgram)
{
    int suiteId = AddSuite(ovc_test::SuiteRecord("Game", "Acme"));
    ASSERT_GE(suiteId, 0);
    ovms_vm_postStartCommand(suiteId, 0, -1, nullptr);
    initialize_zv_fs();
    const char* data[] = {"record one", "record two"};
    for (int type : {ZV_FILE_RMS_RS1, ZV_FILE_RMS_RS2}) {
        std::u16string name = StoreName(type);
        ZvFileHandle h = ZvFileOpen(name.data(), static_cast<int>(name.size()), ZV_FILE_W);
        ASSERT_NE(h, -1);
        ZvFileBeginCommit(kVendor, 4, kSuite, 4);
        ASSERT_EQ(ZvFileWrite(h, data[type], 10), 0);
        ZvFileEndCommit(kVendor, 4, kSuite, 4);
    }
    // The MIDlet ends without closing its stores.
    finalize_zv_fs();

    // Started after finalize_zv_fs so that the cached records are in storage by then. The exit
    // code tells the failures apart: 2 for start-up, 3 for the contents, 4 for the quota.
    test_support::Child child = test_support::RunChild("ReadRecordStores", {std::to_string(suiteId)});
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
