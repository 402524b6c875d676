// Protection domains as the manager shows them: a domain's name for the
// suite information, and the certificate check of a descriptor before its
// JAR is fetched.
#include "port_ota/suite_storage.h"

#include "jad_attribute_map.h"
#include "jar_signature.h"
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
    const bool failed = selected == KAMS_SELECT_NO_DOMAIN;
    if (failed) {
        // The caller tells a certificate that is out of its time from any
        // other failure by the chains' trust status bits; the chain number
        // says nothing once no chain holds.
        chain = 0;
        OvcLockGuard lock;
        for (int n = 1; JadHasAttribute(map, JadCertificateName(n, 1)); ++n) {
            int chainDomain = -1;
            DWORD bits = 0;
            VerifyCertChain(map, n, &chainDomain, &bits);
            chain |= bits;
        }
    }
    if (domainId)
        *domainId = domain;
    if (flags)
        *flags = chain;
    if (status)
        *status = failed ? OVMS_OTA_AUTHENTICATION : OVMS_OTA_SUCCESS;
    return failed ? 1 : 0;
}
