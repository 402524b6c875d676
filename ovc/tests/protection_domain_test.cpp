/*
 * Tests how a suite's signature and certificate chains are turned into a protection domain. A
 * tab-separated table read from the ROM image maps root certificate subjects to domain ids;
 * authentication checks the chains in the descriptor, picks a domain and verifies the JAR against
 * the signer. The loaded table is kept in a global list, so the fixture clears it around each
 * test. The first tests cover the two text helpers on their own.
 */
#include "protection_domain.h"

#include "ovc_test_util.h"
#include "signed_jad.h"
#include "test_pki.h"
#include "trace_capture.h"

#include "utils/reg_util.h"

#include <kjava_fs.h>

#include <string>

namespace {

using signed_jad::Bytes;
using signed_jad::Jad;
using signed_jad::JarBytes;

TEST(SplitString, SeparatorRunsAndEmptyFields)
{
    using List = std::vector<std::string>;
    struct Case {
        std::string text;
        bool keepEmpty;
        List fields;
    };
    const Case cases[] = {
        {"a\tb\tc", false, {"a", "b", "c"}},
        {"\t\ta\t\t\tb\t", false, {"a", "b"}},
        {"", false, {}},
        {"\t\t", false, {}},
        {"a\t\tb", true, {"a", "", "b"}},
        {"\ta\t", true, {"", "a", ""}},
        {"", true, {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.keepEmpty ? " keeping empty fields" : ""));
        // Starts with an old entry to show that SplitString replaces the list instead of appending
        // to it.
        List out{"stale"};
        SplitString(c.text.data(), static_cast<int>(c.text.size()), '\t', c.keepEmpty, out);
        EXPECT_EQ(out, c.fields);
    }
}

TEST(ParseDecimalPrefix, LeadingDigitsOnly)
{
    struct Case {
        const char* text;
        int value;
        const char* rest;
    };
    // No sign is accepted, so "-4" gives 0 with nothing consumed. A number too large for int stops
    // at 2147483647, yet its remaining digits are still skipped and rest points at "z".
    const Case cases[] = {
        {"12", 12, ""},  {"3 trusted", 3, " trusted"},
        {"x1", 0, "x1"}, {"-4", 0, "-4"},
        {"", 0, ""},     {"99999999999999999999z", 2147483647, "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* rest = nullptr;
        EXPECT_EQ(ParseDecimalPrefix(c.text, &rest), c.value);
        EXPECT_STREQ(rest, c.rest);
    }
}

class ProtectionDomains : public ovc_test::StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The list outlives a single test, and rows left from an earlier one would be used in
        // place of this test's table.
        ClearDomainInfoList();
        test_pki::InstallRoot("root");
        test_pki::InstallRoot("stranger");
    }
    void TearDown() override
    {
        ClearDomainInfoList();
        StorageTest::TearDown();
    }
    // Call it before the list is loaded. If an image is already open, close it first with
    // kjava_fs_romExtFile_fini. A failed ASSERT in here only leaves this helper; the test itself
    // carries on.
    void UseTable(const std::string& table)
    {
        InstallRomImage({{"midlet/permission/CertificateTable.txt", ovc_test::ToBytes(table)}});
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    }
    // Presets the domain to -7, a value no case expects, so a result that was never written cannot
    // pass for domain 0.
    static int Authenticate(const std::string& jad, const Bytes& jar, int* domain)
    {
        *domain = -7;
        return AuthenticateMidletSuite(jad.data(), static_cast<DWORD>(jad.size()), jar.data(),
                                       static_cast<DWORD>(jar.size()), domain);
    }
    static const char kTable[];
};

const char ProtectionDomains::kTable[] =
    "2\toperator\tCN=Stranger Root\r\n"
    "3\tmanufacturer\tCN=Test Root\n";

TEST_F(ProtectionDomains, TableRowsLineErrorsAndSubjectMatching)
{
    // Three rows survive. "1x" gives id 1 and "x" gives 0; the blank line is skipped silently,
    // while the line with only two fields is reported. Runs of tabs count as one separator, a
    // fourth field is ignored, and a lone CR ends a line, so the "x" row stands by itself.
    UseTable(
        "1x\tthird party\tO=Nobody\n"
        "\n"
        "5\tbroken\n"
        "\t\t7\t\tlong\t\tCN=Test Root Two\tignored\r"
        "x\tnumberless\tOU=Lab\n");
    testing::internal::CaptureStdout();
    InitDomainInfoList();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line error: \"5\tbroken\"\n");
    const auto& rows = GetDomainInfoList();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].domainId, 1);
    EXPECT_EQ(rows[0].name, "third party");
    EXPECT_EQ(rows[1].domainId, 7);
    EXPECT_EQ(rows[1].rootSubject, "CN=Test Root Two");
    EXPECT_EQ(rows[2].domainId, 0);

    // A part of the subject names it; a longer common name does not.
    EXPECT_EQ(GetDomainIdBySubject(u"O=Moltra Test; CN=Test Root"), 0);
    EXPECT_EQ(GetDomainIdBySubject(u"C=DE; O=Nobody; CN=X"), 1);
    EXPECT_EQ(GetDomainIdBySubject(u"O=Moltra Test; CN=Test Root Two"), 7);
    EXPECT_EQ(GetDomainIdBySubject(u"CN=Other"), 0);
}

TEST_F(ProtectionDomains, AuthenticationResults)
{
    UseTable(kTable);
    const Bytes jar = JarBytes();
    Bytes tampered = jar;
    // One flipped bit is enough to break the signature over the JAR.
    tampered[5] ^= 0x20;
    struct Case {
        const char* what;
        std::string jad;
        const Bytes* jar;
        int result;
        int domain;
    };
    // Results are 1 for verified, 0 for unsigned, -1 for a failed check and -2 for the DSA signer;
    // the domain is nonzero only with 1. A missing signature makes a suite unsigned even if
    // certificates are present, but an empty one is an error. A lone CR does not end a descriptor
    // line, so the signature goes unnoticed there and the result is 0.
    const Case cases[] = {
        {"signed through an intermediate", Jad("leaf", jar, {{"leaf", "inter"}}), &jar, 1, 3},
        {"unsigned", Jad("", jar, {}), &jar, 0, 0},
        {"unsigned with certificates", Jad("", jar, {{"leaf", "inter"}}), &jar, 0, 0},
        {"empty signature", Jad("-", jar, {{"leaf", "inter"}}), &jar, -1, 0},
        {"signature without certificates", Jad("leaf", jar, {}), &jar, -1, 0},
        {"JAR altered after signing", Jad("leaf", jar, {{"leaf", "inter"}}), &tampered, -1, 0},
        {"chain to no trusted root", Jad("notca_leaf", jar, {{"notca_leaf", "notca"}}), &jar, -1, 0},
        // Both chains are verified; the higher domain wins even from chain 2.
        {"two chains", Jad("leaf", jar, {{"stranger_leaf"}, {"leaf", "inter"}}), &jar, 1, 3},
        // The higher domain's chain holds the signer, so another key fails.
        {"signed by the lower chain's signer", Jad("stranger_leaf", jar, {{"stranger_leaf"}, {"leaf", "inter"}}),
         &jar, -1, 0},
        {"DSA signer", Jad("leaf", jar, {{"dsa_leaf", "inter"}}), &jar, -2, 0},
        // The descriptor parser's line rules hold for the signature too.
        {"name:value lines", Jad("leaf", jar, {{"leaf", "inter"}}, {":", "\r\n", false}), &jar, 1, 3},
        {"a tab after the colon, LF", Jad("leaf", jar, {{"leaf", "inter"}}, {":\t", "\n", false}), &jar, 1, 3},
        {"a byte-order mark", Jad("leaf", jar, {{"leaf", "inter"}}, {": ", "\r\n", true}), &jar, 1, 3},
        {"a lone CR between lines", Jad("leaf", jar, {{"leaf", "inter"}}, {": ", "\r", false}), &jar, 0, 0},
        {"a path the validator refuses", Jad("certsign_leaf", jar, {{"certsign_leaf", "inter"}}), &jar, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int domain = 0;
        EXPECT_EQ(Authenticate(c.jad, *c.jar, &domain), c.result);
        EXPECT_EQ(domain, c.domain);
    }

    JadAttributeMap map;
    // Selection looks at the chains alone, so an unsigned descriptor will do. The chains lead to
    // domains 2 and 3; the second wins, and chain numbers count from 1.
    const std::string twoChains = Jad("", jar, {{"stranger_leaf"}, {"leaf", "inter"}});
    JadParseAttributes(map, twoChains.data(), static_cast<DWORD>(twoChains.size()));
    int domain = 0;
    DWORD chain = 0;
    EXPECT_EQ(SelectDomainByCertChains(map, &domain, &chain), KAMS_SELECT_DOMAIN);
    EXPECT_EQ(domain, 3);
    EXPECT_EQ(chain, 2u);
}

TEST_F(ProtectionDomains, DefaultDomainSettingForcesNoDomain)
{
    UseTable(kTable);
    ASSERT_TRUE(RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDomainId, 3, true));
    const Bytes jar = JarBytes();
    int domain = 0;
    // A chain the device does not trust stays untrusted whatever the setting.
    EXPECT_EQ(Authenticate(Jad("notca_leaf", jar, {{"notca_leaf"}}), jar, &domain), -1);
    EXPECT_EQ(domain, 0);
    EXPECT_EQ(Authenticate(Jad("", jar, {}), jar, &domain), 0);
    EXPECT_EQ(domain, 0);
    // Put back to 0 because the registry value is not part of the list that TearDown clears.
    RegUtil::SetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kDefaultDomainId, 0, true);
}

TEST_F(ProtectionDomains, MissingTableLeavesEverySuiteUnsignedAndWarnsEachTime)
{
    const Bytes jar = JarBytes();
    const std::string jad = Jad("leaf", jar, {{"leaf", "inter"}});
    utils_test::TraceCapture trace;
    int domain = 0;
    // Without a table even a correctly signed suite counts as unsigned: 0, not -1. Each call
    // retries the load, hence two warnings for two calls.
    EXPECT_EQ(Authenticate(jad, jar, &domain), 0);
    EXPECT_EQ(domain, 0);
    EXPECT_EQ(Authenticate(Jad("", jar, {}), jar, &domain), 0);
    EXPECT_EQ(
        trace.Count(
            u"[InitDomainInfoList]Warning: \"rom://midlet/permission/CertificateTable.txt\" cannot be found."),
        2);
    // An empty table counts as missing too: the next call looks again.
    UseTable("\r\n\r\n");
    EXPECT_EQ(Authenticate(jad, jar, &domain), 0);
    // The first image has to be closed before another can take its place. The same signed suite
    // then reaches domain 3 with no explicit reload, because authentication loads the table itself
    // when the list is empty.
    kjava_fs_romExtFile_fini();
    UseTable(kTable);
    EXPECT_EQ(Authenticate(jad, jar, &domain), 1);
    EXPECT_EQ(domain, 3);
}

}  // namespace
