/*
 * Decides which protection domain a MIDlet suite belongs to. A tab-separated ROM table, loaded on
 * first use into a shared list, ties root certificate subjects to domain ids.
 * AuthenticateMidletSuite picks the best certificate chain of the descriptor through
 * SelectDomainByCertChains, then checks the jar's signature with that chain's first certificate.
 * The domain is handed out only if both steps succeed; otherwise it stays 0.
 */
#include "protection_domain.h"

#include "jar_signature.h"
#include "ovfs.h"

#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <climits>
#include <cstdio>

namespace {

constexpr char kDomainTable[] = "rom://midlet/permission/CertificateTable.txt";

std::vector<DomainInfo> g_domains;

// An empty list counts as not loaded, so a missing table is looked for again on each call.
void EnsureDomainList()
{
    if (g_domains.empty())
        InitDomainInfoList();
}

}  // namespace

// Appends to the list, so a reload needs ClearDomainInfoList first. Lines with fewer than three
// fields are skipped.
void InitDomainInfoList()
{
    DWORD size = 0;
    const BYTE* data = ovfs_rom_getFileDataPointer(kDomainTable, &size);
    if (!data) {
        TraceLog_PrintfA(TRACE_ERROR, "InitDomainInfoList", __LINE__, false, true,
                         "Warning: \"%s\" cannot be found.", kDomainTable);
        return;
    }
    TextLineReader reader(reinterpret_cast<const char*>(data), size);
    std::string line;
    std::vector<std::string> fields;
    while (reader.ReadLine(line, nullptr, false)) {
        if (line.empty())
            continue;
        // Empty fields are dropped, so columns may be aligned with several tabs.
        SplitString(line.data(), static_cast<int>(line.size()), '\t', false, fields);
        if (fields.size() < 3) {
            std::printf("line error: \"%s\"\n", line.c_str());
            continue;
        }
        g_domains.push_back(DomainInfo{ParseDecimalPrefix(fields[0].c_str(), nullptr), fields[1], fields[2]});
    }
}

const std::vector<DomainInfo>& GetDomainInfoList()
{
    return g_domains;
}

void ClearDomainInfoList()
{
    g_domains.clear();
}

// The end of the data acts as a last separator. With ',' the text "a,,b" gives "a", "", "b" when
// keepEmpty is set and "a", "b" when not. Empty input with keepEmpty gives one empty field.
void SplitString(const char* data, int length, char separator, bool keepEmpty, std::vector<std::string>& out)
{
    out.clear();
    if (!data || length < 0)
        length = 0;
    int start = 0;
    for (int i = 0; i <= length; ++i) {
        if (i < length && data[i] != separator)
            continue;
        if (keepEmpty || i > start)
            out.emplace_back(data + start, data + i);
        start = i + 1;
    }
}

// Reads leading digits only: "12ab" gives 12 with rest at "ab", and text without digits gives 0.
// Once the value reaches INT_MAX further digits are consumed but not added, so 99999999999 gives
// 2147483647.
int ParseDecimalPrefix(const char* text, const char** rest)
{
    long long value = 0;
    const char* p = text ? text : "";
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (value < INT_MAX)
            value = value * 10 + (*p - '0');
    }
    if (rest)
        *rest = p;
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// The first row in table order whose root subject occurs in the text wins, so the order of rows
// matters. No match gives 0.
int GetDomainIdBySubject(const std::u16string& subject)
{
    EnsureDomainList();
    const std::string text = StringUtil::WStringToAnsiString(subject);
    for (const DomainInfo& row : g_domains) {
        if (!row.rootSubject.empty() && text.find(row.rootSubject) != std::string::npos)
            return row.domainId;
    }
    return 0;
}

// Tries chains 1, 2 and so on up to the first missing number and keeps the highest domain id.
// Chains reaching 2, 5 and 5 select domain 5 with chain 2, as a tie does not replace the earlier
// one.
int SelectDomainByCertChains(const JadAttributeMap& map, int* domainId, DWORD* chainNumber)
{
    // "DefaultDomainID" is not consulted here: a device setting must not
    // place a suite in a domain its certificate chains do not reach. Only
    // the test loop, which names its domain explicitly, uses that setting.
    *domainId = 0;
    *chainNumber = 1;
    EnsureDomainList();
    if (g_domains.empty())
        return KAMS_SELECT_UNSIGNED;
    int result = KAMS_SELECT_UNSIGNED;
    for (int n = 1; JadHasAttribute(map, JadCertificateName(n, 1)); ++n) {
        // Raises the result only, so a domain found by an earlier chain is kept; this relies on
        // the order of the KAMS_SELECT values.
        if (result < KAMS_SELECT_NO_DOMAIN)
            result = KAMS_SELECT_NO_DOMAIN;
        int chainDomain = -1;
        DWORD status = 0;
        if (VerifyCertChain(map, n, &chainDomain, &status) == 1 && chainDomain > *domainId) {
            *domainId = chainDomain;
            *chainNumber = static_cast<DWORD>(n);
            result = KAMS_SELECT_DOMAIN;
        }
    }
    return result;
}

int AuthenticateMidletSuite(const char* jad, DWORD jadLength, const BYTE* jar, DWORD jarLength, int* domainId)
{
    int ignored = 0;
    int& domain = domainId ? *domainId : ignored;
    domain = 0;
    EnsureDomainList();
    if (g_domains.empty())
        return KAMS_AUTH_UNSIGNED;

    JadAttributeMap map;
    JadParseAttributes(map, jad, jadLength);
    // No signature attribute means unsigned, while one that decodes to nothing is refused.
    if (!JadHasAttribute(map, "MIDlet-Jar-RSA-SHA1"))
        return KAMS_AUTH_UNSIGNED;
    ByteArray signature;
    JadDecodeBinaryAttribute(map, "MIDlet-Jar-RSA-SHA1", signature);
    if (signature.GetSize() == 0)
        return KAMS_AUTH_REFUSED;

    int selected = 0;
    DWORD chain = 1;
    if (SelectDomainByCertChains(map, &selected, &chain) != KAMS_SELECT_DOMAIN)
        return KAMS_AUTH_REFUSED;
    Certificate signer;
    if (!JadLoadCertificate(map, static_cast<int>(chain), 1, signer))
        return KAMS_AUTH_REFUSED;
    switch (VerifyJarWithSignature(signer, jar, jarLength, signature)) {
    case 0: domain = selected; return KAMS_AUTH_VERIFIED;
    case -1: return KAMS_AUTH_REFUSED;
    default: return KAMS_AUTH_CHECK_FAILED;
    }
}
