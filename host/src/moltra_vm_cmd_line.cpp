/*
 * Turns a command line into a request: its kind, plus the suite and MIDlet ids or the test-loop
 * JAD it names. The constructor tries the forms in a fixed order (test loop, R, suite and vendor
 * names, alarm start), and the first one present decides, even if its values prove unusable. kind
 * is set only once a form has been resolved; otherwise it keeps its initial value.
 */
#include "host/cmd_line.h"

#include "host/push_registry.h"
#include "ovms_list.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <cstdint>

namespace {

bool LookUpSuite(const std::u16string& suite, const std::u16string& vendor, const std::u16string& midletClass,
                 MoltraVmCmdLine& out)
{
    int suiteId = -1;
    int midletIndex = 0;
    if (cOvmsList::ConvertSuiteVendorClassToID(suite, vendor, midletClass, suiteId, midletIndex) != 1)
        return false;
    // A class the suite does not declare names nothing to run: starting
    // another MIDlet of the suite instead would pass for what was asked.
    OVMS_SuiteInfo info;
    // Without a class name, or when the suite info can't be read, this check is skipped and the
    // converted index stands.
    if (!midletClass.empty() && cOvmsList::GetSuiteInfo(suiteId, &info)) {
        std::string cls;
        StringUtil::WStringToUtf8(midletClass, cls);
        if (cOvmsList::FindMidletByClass(info, cls.c_str()) < 0) {
            TraceLog_PrintfW(TRACE_WARN, "MoltraVmCmdLine::MoltraVmCmdLine", __LINE__, false, true,
                             u"suite \"%s\" has no MIDlet class \"%s\"", suite.c_str(), midletClass.c_str());
            return false;
        }
    }
    // Written only after the checks, so a failed lookup leaves the request's ids unchanged.
    out.suiteId = suiteId;
    out.midletId = midletIndex;
    return true;
}

}  // namespace

MoltraVmCmdLine::MoltraVmCmdLine(const std::u16string& commandLine)
{
    if (commandLine.empty()) {
        kind = CMDLINE_EMPTY;
        return;
    }
    CmdLineArgs args(commandLine);

    std::u16string value;
    args.GetString(value, u"tckloop");
    if (!value.empty()) {
        jadPath = value;
        int domain = 0;
        if (args.GetInt(u"DomainID", &domain)) {
            domainId = static_cast<DWORD>(domain);
        } else {
            if (args.HasKey(u"DomainID"))
                TraceLog_PrintfA(TRACE_WARN, "MoltraVmCmdLine::MoltraVmCmdLine", __LINE__, false, true,
                                 "DomainID is not a decimal number; DefaultDomainID is used");
            domainId = RegUtil::GetSettingDword(SettingName::kDefaultDomainId);
        }
        args.GetString(btPartner, u"bt_partner");
        kind = CMDLINE_TCKLOOP;
        return;
    }

    // A malformed R ends the parsing here; suite names on the same line are not tried.
    if (args.HasKey(u"R")) {
        args.GetString(value, u"R");
        if (!value.empty() && ParseRunIds(value, &suiteId, &midletId))
            kind = CMDLINE_RUN;
        return;
    }

    if (args.HasKey(u"SuiteName") && args.HasKey(u"VendorName")) {
        std::u16string suite, vendor, midletClass;
        args.GetString(suite, u"SuiteName");
        args.GetString(vendor, u"VendorName");
        args.GetString(midletClass, u"MIDletClass");
        if (LookUpSuite(suite, vendor, midletClass, *this))
            kind = args.HasKey(u"PushMidlet") ? CMDLINE_PUSH : CMDLINE_RUN;
        return;
    }

    // A substring search, so the word counts anywhere in the line. The names come from the stored
    // alarm, which OnAlarmLaunched has already deleted when the lookup runs; a failed lookup does
    // not bring it back.
    if (commandLine.find(u"AppRunAtTime") != std::u16string::npos) {
        std::u16string suite, vendor, midletClass;
        HRESULT hr = PushRegistry::OnAlarmLaunched(suite, vendor, midletClass);
        if (hr != S_OK) {
            // Going through DWORD stops a negative hr from being sign-extended to a 64-bit
            // pointer: 0x80070490 would otherwise print as 0xFFFFFFFF80070490.
            TraceLog_PrintfA(TRACE_ERROR, "MoltraVmCmdLine::MoltraVmCmdLine", __LINE__, false, true,
                             "PushRegistry::OnAlarmLaunched() failed, hr=0x%p",
                             reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<DWORD>(hr))));
            return;
        }
        if (LookUpSuite(suite, vendor, midletClass, *this))
            kind = CMDLINE_PUSH;
    }
}
