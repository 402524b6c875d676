// cOvmsList: how the programs' window code reaches the suite storage. It
// brings the ROM extension image and the storage up once per process, keeps
// the list of installed suites (category 1 first, then category 0) and
// answers lookups by id and by suite name, vendor and MIDlet class.
#pragma once

#include "ovms.h"

#include <string>
#include <vector>

class cOvmsList {
public:
    static int Init();
    static bool Fini();
    static void Reload();
    static bool GetSuiteInfo(int suiteId, OVMS_SuiteInfo* out);
    static int FindMidletByClass(const OVMS_SuiteInfo& suite, const char* className);
    static int ConvertSuiteVendorClassToID(const std::u16string& suiteName, const std::u16string& vendorName,
                                           const std::u16string& midletClass, int& suiteId, int& midletIndex);
    // A copy of the kept list of installed suites, taken under the storage
    // lock: the installer refills the list on its own thread while the
    // window code may be reading it.
    static std::vector<OVMS_SuiteInfo> Suites();
    static bool IsInitialised();

    // Where VmWnd_IsRunningMidlet learns the suite id and MIDlet id of the
    // run the VM window started last. The VM program's window registers its
    // own answer; in a program without a VM window nothing is registered and
    // no MIDlet counts as running.
    typedef void (*RunningIdsSource)(int* suiteId, int* midletId);
    static void SetRunningIdsSource(RunningIdsSource source);
};

// True when both ids are those of the run the VM window started last.
bool VmWnd_IsRunningMidlet(int suiteId, int midletId);
