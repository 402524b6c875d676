// Protection domains as the manager shows them: a domain's name for the
// suite information, and the certificate check of a descriptor before its
// JAR is fetched.
#include "port_ota/suite_storage.h"

#include "jad_attribute_map.h"
#include "ovc_lock.h"
#include "protection_domain.h"

namespace {

const char kUntrusted[] = "untrusted";

}  // namespace

const char* DomainIdToName(int domainId)
{
    OvcLockGuard lock;
    if (GetDomainInfoList().empty())
        InitDomainInfoList();
    // The list lives as long as the process once it holds rows, so the
    // name stays valid for the caller.
    for (const DomainInfo& domain : GetDomainInfoList()) {
        if (domain.domainId == domainId)
            return domain.name.c_str();
    }
    return kUntrusted;
}

int CheckJadCertificates(const char* jad, DWORD length, int* domainId, DWORD* flags, int* status)
{
    int domain = 0;
    DWORD chain = 0;
    JadAttributeMap map;
    if (jad)
        JadParseAttributes(map, jad, length);
    int selected;
    {
        OvcLockGuard lock;
        selected = SelectDomainByCertChains(map, &domain, &chain);
    }
    if (domainId)
        *domainId = domain;
    if (flags)
        *flags = chain;
    const bool failed = selected == KAMS_SELECT_NO_DOMAIN;
    if (status)
        *status = failed ? OVMS_OTA_AUTHENTICATION : OVMS_OTA_SUCCESS;
    return failed ? 1 : 0;
}
