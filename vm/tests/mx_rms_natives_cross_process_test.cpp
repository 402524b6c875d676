// Record stores over whole VM runs: what a MIDlet wrote and left open is on
// the storage when the VM has stopped, and a later run in another process
// reads it back through the natives.
#include "mx_list.h"
#include "mx_rms_natives.h"
#include "vm_run_fixture.h"

#include "device_root.h"
#include "ovc_test_util.h"
#include "ovfs.h"
#include "ovms.h"
#include "ovms_vm.h"
#include "run_child.h"
#include "zv_file.h"
#include "zv_system.h"

#include "utils/reg_util.h"
#include "vmkit/java_call.h"

#include <kjava_fs.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern mxList* g_mxRmsOpenFiles;

namespace {

const char kFile[] = "com/moltra/rms/RandomAccessFile";
const char kManager[] = "com/moltra/rms/IndexedRecordStoreManager";
const char kRecord[] = "kept across runs";

// What a MIDlet thread did, for the test to check after the run.
struct RunLog {
    int failures = 0;
    std::string read;
};

int32_t CallInt(RunLog& log, const char* klass, const char* method, std::vector<uintptr_t> slots)
{
    const VmkitCallResult result = vmkit::CallNativeSlots(klass, method, slots);
    if (result.status != VMKIT_CALL_RETURNED)
        ++log.failures;
    return result.intValue;
}

uintptr_t O(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

uintptr_t Str(const char* text)
{
    return O(vmkitNewStringUtf8(text));
}

// Opens the suite's ".rs1" through the record-store natives.
int OpenRs1(RunLog& log, int mode)
{
    const VmkitCallResult name = vmkit::CallNativeSlots(kManager, "getStorageName", {Str("Acme"), Str("Game"), 0});
    if (name.status != VMKIT_CALL_RETURNED || !name.objectValue) {
        ++log.failures;
        return -1;
    }
    return CallInt(log, kFile, "open", {O(name.objectValue), static_cast<uintptr_t>(mode)});
}

// The MIDlet writes a record and ends without closing its store.
int32_t WriteAndLeaveOpen(void* context)
{
    RunLog& log = *static_cast<RunLog*>(context);
    int h = OpenRs1(log, ZV_FILE_W);
    VmkitObject data = vmkitNewArray(VMKIT_ARRAY_BYTE, sizeof kRecord - 1);
    std::memcpy(reinterpret_cast<char*>(data) + VMKIT_ARRAY_DATA_OFFSET, kRecord, sizeof kRecord - 1);
    CallInt(log, kManager, "beginCommit", {Str("Acme"), Str("Game")});
    if (CallInt(log, kFile, "write", {static_cast<uintptr_t>(h), O(data), 0, sizeof kRecord - 1}) != 0)
        ++log.failures;
    CallInt(log, kManager, "endCommit", {Str("Acme"), Str("Game")});
    vmkitExit(0);
}

int32_t ReadBack(void* context)
{
    RunLog& log = *static_cast<RunLog*>(context);
    int h = OpenRs1(log, ZV_FILE_R);
    VmkitObject buffer = vmkitNewArray(VMKIT_ARRAY_BYTE, 64);
    int n = CallInt(log, kFile, "read", {static_cast<uintptr_t>(h), O(buffer), 0, sizeof kRecord - 1});
    if (n > 0)
        log.read.assign(reinterpret_cast<char*>(buffer) + VMKIT_ARRAY_DATA_OFFSET, n);
    CallInt(log, kFile, "close", {static_cast<uintptr_t>(h)});
    vmkitExit(0);
}

// One MIDlet run of the suite, from the porting layer's start of the file
// services to their end; mxVmStartMIDP's result.
int RunSuite(int suiteId, VmkitThreadBody body, RunLog& log)
{
    ovms_vm_postStartCommand(suiteId, 0, -1, nullptr);
    kjava_core_init();
    vm_test::RegisterRuntimeNatives();
    initialize_zv_fs();
    std::vector<unsigned char> jar = vm_test::BuildJar(
        {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\nMIDlet-1: Game, /icon.png, com.example.Game\r\n"},
         {"com/example/Game.class", "\xCA\xFE\xBA\xBE"}});
    std::vector<uint32_t> heap(1024 * 1024 / 4, 0);
    ZVT_MIDP_Application app = {};
    app.jarSize = static_cast<int32_t>(jar.size());
    app.jarAddr = jar.data();
    app.className = "com.example.Game";
    app.classNameLen = static_cast<int32_t>(std::strlen(app.className));
    VmkitScenario scenario = {};
    scenario.context = &log;
    scenario.midletMain = body;
    vmkitSetScenario(&scenario);
    int result = mxVmStartMIDP(1, static_cast<int>(heap.size() * 4), heap.data(), &app, vm_test::RecordHostEvent, 0,
                               nullptr, nullptr);
    vmkitSetScenario(nullptr);
    return result;
}

void EndRun()
{
    finalize_zv_fs();
    kjava_core_fini();
}

bool StartStorage()
{
    RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir, u"\\Program Files\\Moltra",
                       true);
    kjava_setSpecialMode(0);
    kjava_createStorageRoots();
    return ovms_init() == 0;
}

void StopStorage()
{
    ovms_fini();
    ovfs_fini();
}

// A second program: 0 when its run reads the record back.
MOLTRA_CHILD_MAIN(ReadRecordInNewRun)
{
    if (!StartStorage())
        return 2;
    RunLog log;
    int result = RunSuite(std::stoi(args.at(0)), ReadBack, log);
    EndRun();
    StopStorage();
    if (result != 0 || log.failures != 0)
        return 3;
    return log.read == kRecord ? 0 : 4;
}

class RmsNativesCrossProcess : public ::testing::Test {
protected:
    test_support::DeviceRoot device_;
};

TEST_F(RmsNativesCrossProcess, RecordLeftOpenIsWrittenAtTheVmStopAndReadByTheNextProgram)
{
    RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir, u"\\Program Files\\Moltra",
                       true);
    kjava_createStorageRoots();
    {
        std::ofstream index(device_.DeviceFile("\\Program Files\\Moltra\\java\\suites.idx"), std::ios::binary);
        ovc_test::Bytes bytes = ovc_test::EmptyIndex(1);
        index.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(StartStorage());
    int suiteId = -1;
    OVMS_SuiteInfo record = ovc_test::SuiteRecord("Game", "Acme");
    ASSERT_EQ(ovms_idx_addSuite(&record, &suiteId), 0);
    ASSERT_EQ(ovms_idx_fini(1), 0);
    ASSERT_EQ(ovms_idx_init(), 0);

    RunLog log;
    EXPECT_EQ(RunSuite(suiteId, WriteAndLeaveOpen, log), 0);
    EXPECT_EQ(log.failures, 0);
    // The VM's stop closed the store before the porting layer's end of the
    // run: the record is on the storage already.
    std::ifstream in(device_.DeviceFile("\\Program Files\\Moltra\\java\\" + std::to_string(suiteId) + ".rs1"),
                     std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), kRecord);
    EXPECT_EQ(g_mxRmsOpenFiles, nullptr);
    EndRun();
    StopStorage();

    test_support::Child child = test_support::RunChild("ReadRecordInNewRun", {std::to_string(suiteId)});
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
