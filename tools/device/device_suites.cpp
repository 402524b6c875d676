#include "device_suites.h"

#include "ovms_list.h"
#include "quiet_debug_output.h"

#include "core/utf.h"

#include <cstring>

namespace tools::device {

bool ReadInstalledSuites(std::vector<InstalledSuite>* suites)
{
    QuietDebugOutput quiet;
    suites->clear();
    if (cOvmsList::Init() == 0)
        return false;
    for (const OVMS_SuiteInfo& info : cOvmsList::Suites()) {
        InstalledSuite suite{info, {}};
        for (int i = 0; i < info.midletCount; ++i) {
            OVMS_MidletInfo midlet;
            if (ovms_getMidletInfo(info.suiteId, i, &midlet) != 0)
                break;
            suite.midletClasses.emplace_back(midlet.className, strnlen(midlet.className, sizeof midlet.className));
        }
        suites->push_back(std::move(suite));
    }
    return true;
}

MidletLookup LookUpMidlet(const std::string& suite, const std::string& vendor, const std::string& midletClass,
                          int* suiteId)
{
    QuietDebugOutput quiet;
    if (cOvmsList::Init() == 0)
        return MidletLookup::Unreadable;
    int midletIndex = 0;
    if (cOvmsList::ConvertSuiteVendorClassToID(platform::core::FromUtf8(suite), platform::core::FromUtf8(vendor),
                                               u"", *suiteId, midletIndex) != 1)
        return MidletLookup::NoSuite;
    OVMS_SuiteInfo info;
    if (!cOvmsList::GetSuiteInfo(*suiteId, &info))
        return MidletLookup::NoSuite;
    // The class reaches the program as UTF-16, as the registration keeps it.
    const std::string cls = platform::core::ToUtf8(platform::core::FromUtf8(midletClass));
    return cOvmsList::FindMidletByClass(info, cls.c_str()) >= 0 ? MidletLookup::Found : MidletLookup::NoMidlet;
}

}  // namespace tools::device
