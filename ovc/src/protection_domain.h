// Protection domains of signed suites. The domain table
// "rom://midlet/permission/CertificateTable.txt" lists, one per line and
// separated by TABs, a domain id, its name and a piece of root-subject text;
// a suite's verified certificate chains are matched against it by the
// subject text of their roots, the highest matching domain wins, and the JAR
// signature is then checked with that chain's signer. The registry setting
// "DefaultDomainID" forces no domain here; only the test loop uses it.
#pragma once

#include <windows.h>

#include "jad_attribute_map.h"

#include <string>
#include <vector>

struct DomainInfo {
    int domainId;
    std::string name;
    std::string rootSubject;
};

// Fills the process-wide domain list from the table (kept for the life of
// the process once it holds rows); a missing table is traced and leaves the
// list empty.
void InitDomainInfoList();
const std::vector<DomainInfo>& GetDomainInfoList();
// Empties the list so that the next use reads the table again (a new ROM
// image).
void ClearDomainInfoList();

// Fields of data between separators. Without keepEmpty runs of separators
// count as one and no field is empty; with it every separator ends a field.
void SplitString(const char* data, int length, char separator, bool keepEmpty, std::vector<std::string>& out);
// The value of the leading decimal digits (0 when there are none; a value
// too large for an int stays at INT_MAX), and in rest the first character
// after them.
int ParseDecimalPrefix(const char* text, const char** rest);

// The id of the first row whose root-subject text occurs in subject, or 0.
int GetDomainIdBySubject(const std::u16string& subject);

enum : int {
    KAMS_SELECT_UNSIGNED = 0,   // no table or no chain
    KAMS_SELECT_NO_DOMAIN = 1,  // chains, none leading to a domain
    KAMS_SELECT_DOMAIN = 2,     // domainId and chainNumber chosen
};
int SelectDomainByCertChains(const JadAttributeMap& map, int* domainId, DWORD* chainNumber);

enum : int {
    KAMS_AUTH_VERIFIED = 1,       // signed, domain selected, JAR signature verified
    KAMS_AUTH_UNSIGNED = 0,       // no signature, or no domain table
    KAMS_AUTH_REFUSED = -1,       // not authenticated
    KAMS_AUTH_CHECK_FAILED = -2,  // the signature could not be checked
};
// domainId is the selected domain for KAMS_AUTH_VERIFIED and 0 otherwise.
int AuthenticateMidletSuite(const char* jad, DWORD jadLength, const BYTE* jar, DWORD jarLength, int* domainId);
