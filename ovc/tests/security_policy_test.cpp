// The security policy every device ships with: its permission tables read
// through the storage on a device as the device tool makes it, suites
// installed under it, and the permission states a run of such a suite
// starts from.

#include "security_policy.h"
#include "demo_suite.h"
#include "ovc_test_util.h"
#include "ovms.h"
#include "ovms_list.h"
#include "ovms_ota.h"
#include "ovms_pcs.h"
#include "protection_domain.h"
#include "rom_image_writer.h"
#include "stored_zip.h"
#include "test_pki.h"
#include "zv_midp20_permission.h"

#include <kjava_fs.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using tools::romimage::kModeBlanket;
using tools::romimage::kModeFixed;
using tools::romimage::kModeNo;
using tools::romimage::kModeOneshot;
using tools::romimage::kModeSession;

// The modes are bits and combine, so S | O | N is the set of session, one-shot and no.
constexpr DWORD B = kModeBlanket, S = kModeSession, O = kModeOneshot, N = kModeNo;

const char kHttp[] = "javax.microedition.io.Connector.http";
const char kHttps[] = "javax.microedition.io.Connector.https";
const char kCbs[] = "javax.microedition.io.Connector.cbs";
const char kPush[] = "javax.microedition.io.PushRegistry";
const char kFileRead[] = "javax.microedition.io.Connector.file.read";

std::string ResourceText(DWORD index)
{
    const char* text = nullptr;
    int length = 0;
    if (ovms_pcs_getResourceString(static_cast<int>(index), &text, &length) != 0)
        return "<none>";
    // The text is copied by the reported length, so it needs no terminator.
    return std::string(text, static_cast<size_t>(length));
}

// The loaded table's index of the permission, -1 when it has none.
int PermissionIndex(const std::string& name)
{
    // The search runs over the table that is loaded at the time, so the index found belongs to
    // that table and not to another domain's.
    for (int p = 0; p < ovms_pcs_getPermissionCount(); ++p) {
        // The flags choose which words are filled: the name's string index is word 0, the group
        // word 1, the default mode word 2, the allowed modes word 3, and the group's texts words 4
        // to 6.
        DWORD words[7] = {};
        if (ovms_pcs_getPermissionInfo(p, words, OVMS_PCS_NAME) == 0 && ResourceText(words[0]) == name)
            return p;
    }
    return -1;
}

int GroupOf(const std::string& permission)
{
    DWORD words[7] = {};
    const int p = PermissionIndex(permission);
    // The index is tested first so that -1 is not passed on. The result is -1 both for an unknown
    // permission and for a failed query.
    return p >= 0 && ovms_pcs_getPermissionInfo(p, words, OVMS_PCS_GROUP) == 0 ? static_cast<int>(words[1]) : -1;
}

// Shared base for tests on a started storage. It loads no permission table itself: each test opens
// the image and calls ovms_pcs_init for the domain or suite it needs.
class DevicePolicy : public ovc_test::StartedStorageTest {
protected:
    void TearDown() override
    {
        // This undoes the setup in reverse: the run began on top of the loaded table, so it ends
        // before the table is dropped, and the storage goes last.
        ZvMidp20PermissionEndRun();
        ovms_pcs_fini();
        StartedStorageTest::TearDown();
    }
    // The image the device was made with.
    static void OpenDeviceImage()
    {
        // ASSERT_EQ may only stand in a function returning void, and a failure leaves this helper,
        // not the test that called it.
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    }
};

// Loads each domain's table in turn and checks its form, then compares selected permissions with
// the exact modes the policy gives them.
TEST_F(DevicePolicy, NewDeviceHoldsTheTablesOfEveryDomain)
{
    OpenDeviceImage();
    for (int domain = 0; domain < tools::romimage::kPolicyDomainCount; ++domain) {
        SCOPED_TRACE(domain);
        ASSERT_EQ(ovms_pcs_init(domain, OVMS_PCS_DOMAIN), 0);
        const int count = ovms_pcs_getPermissionCount();
        EXPECT_EQ(count, static_cast<int>(tools::romimage::DefaultPermissionValues(domain).size()));
        EXPECT_LE(count, 64);  // what a suite's security file holds
        for (int p = 0; p < count; ++p) {
            DWORD words[7] = {};
            ASSERT_EQ(ovms_pcs_getPermissionInfo(p, words, 31), 0);
            EXPECT_EQ(ResourceText(words[0]).rfind("javax.", 0), 0u) << p;
            EXPECT_LT(static_cast<int>(words[1]), ovms_pcs_getGroupCount());
            // Every group has its question and its name.
            for (int w = 4; w < 7; ++w)
                EXPECT_NE(ResourceText(words[w]), "<none>") << p;
        }
        ovms_pcs_fini();
    }
    // Domains are numbered from 0, so the count itself is the first number that must be refused.
    EXPECT_EQ(ovms_pcs_init(tools::romimage::kPolicyDomainCount, OVMS_PCS_DOMAIN), -1);

    // Default and allowed modes as the policy gives them.
    struct Row {
        int domain;
        const char* permission;
        DWORD defaultWord, allowed;
    };
    // A default of 0 with kModeFixed is a grant without a question, while N with no allowed modes
    // is a plain refusal. Between them lie the askable ones: http starts at O in domain 0, where B
    // is not on offer, but at S in domain 1, where it is.
    const Row rows[] = {
        {0, kHttp, O, S | O | N},
        {1, kHttp, S, B | S | O | N},
        {2, kHttps, 0, kModeFixed | N},
        {3, kCbs, 0, kModeFixed | N},
        {0, kCbs, N, 0},
        {0, "javax.wireless.messaging.sms.send", O, O | N},
        {0, "javax.microedition.io.Connector.bluetooth.client", O, B | S | O | N},
        {1, kPush, O, B | S | O | N},
        {0, "javax.microedition.pim.ContactList.write", O, O | N},
        {1, kFileRead, O, B | S | O | N},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.domain) + " " + r.permission);
        // The row's domain has to be loaded before PermissionIndex is called, because the same
        // name is looked up in the current table.
        ASSERT_EQ(ovms_pcs_init(r.domain, OVMS_PCS_DOMAIN), 0);
        DWORD words[7] = {};
        ASSERT_EQ(
            ovms_pcs_getPermissionInfo(PermissionIndex(r.permission), words, OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED),
            0);
        EXPECT_EQ(words[2], r.defaultWord);
        EXPECT_EQ(words[3], r.allowed);
    }
}

TEST_F(DevicePolicy, BlanketForAutoStartAndNetworkIsAChoiceWhereBothOfferIt)
{
    OpenDeviceImage();
    ASSERT_EQ(ovms_pcs_init(tools::romimage::kDomainTrustedThirdParty, OVMS_PCS_DOMAIN), 0);
    const DWORD push = static_cast<DWORD>(GroupOf(kPush));
    const DWORD net = static_cast<DWORD>(GroupOf(kHttp));
    // Both orders are tried, so the conflict must be found whichever group comes first.
    for (const auto& [group, other] : {std::pair{push, net}, std::pair{net, push}}) {
        // Words 0 to 3 go in as two pairs of group and mode. The answer comes back from word 4 on:
        // its kind, the mode left to the loser, and string indexes for the message and the two
        // choices.
        DWORD words[10] = {group, B, other, B};
        ASSERT_EQ(ovms_pcs_getRestrictionMessage(words), 0);
        EXPECT_EQ(words[4], 2u);  // the user must choose
        EXPECT_EQ(words[5], S);   // the loser asks each session
        EXPECT_EQ(ResourceText(words[7]),
                  "Application auto-invocation and network access cannot both be allowed always.");
        EXPECT_NE(ResourceText(words[8]), ResourceText(words[9]));
    }
    // The network is at session here, so only one side has blanket and there is no conflict; -1
    // says so.
    DWORD notBoth[10] = {push, B, net, S};
    EXPECT_EQ(ovms_pcs_getRestrictionMessage(notBoth), -1);
    // Untrusted suites have no blanket for either.
    ASSERT_EQ(ovms_pcs_init(tools::romimage::kDomainUntrusted, OVMS_PCS_DOMAIN), 0);
    DWORD untrusted[10] = {push, B, net, B};
    EXPECT_EQ(ovms_pcs_getRestrictionMessage(untrusted), -1);
}

// The demo's device: its preinstalled suite runs with the untrusted
// domain's values.
class DemoDevicePolicy : public ovc_test::StorageTest {
protected:
    void TearDown() override
    {
        // No permission run is started in this fixture, so only the table has to be unloaded.
        ovms_pcs_fini();
        StorageTest::TearDown();
    }
};

TEST_F(DemoDevicePolicy, PreinstalledSuiteLoadsItsDomain)
{
    const std::string rom = device_.HostPath("demo-rom");
    std::string error;
    ASSERT_TRUE(tools::device::WriteDemoSuiteRom(rom, &error)) << error;
    // The suite's files are written to a host folder first and packed into the device image here;
    // the storage is initialised after that, with the image in place.
    ASSERT_TRUE(tools::romimage::WriteDeviceRomImage(rom, RomImagePath(), error)) << error;
    ASSERT_EQ(cOvmsList::Init(), 1);
    // With OVMS_PCS_SUITE the number is a suite, so 0 is the preinstalled one; with
    // OVMS_PCS_DOMAIN the same 0 would be a domain.
    ASSERT_EQ(ovms_pcs_init(0, OVMS_PCS_SUITE), 0);
    const std::vector<uint32_t> defaults = tools::romimage::DefaultPermissionValues(0);
    ASSERT_EQ(ovms_pcs_getPermissionCount(), static_cast<int>(defaults.size()));
    // The query takes no buffer length, so the count checked just above is what guarantees that
    // the values fit.
    std::vector<DWORD> values(defaults.size());
    ASSERT_EQ(ovms_pcs_getPermissionValues(values.data()), 0);
    // DWORD and uint32_t need not be the same type, and vectors of different element types do not
    // compare, hence the converted copy.
    EXPECT_EQ(values, std::vector<DWORD>(defaults.begin(), defaults.end()));
}

// ---- Suites installed under the policy -------------------------------------------------------

int g_status;
// Global, like g_status, because the install reports to a plain function that has no access to the
// fixture.
int g_suite;

// Receives the install's reports. Kind -1 brings a status code in step; kind 10 with step 10 is
// completion, noted as 900, with the new suite's number in data. Other reports change nothing.
int Final(int kind, int step, intptr_t data)
{
    if (kind == -1)
        g_status = step;
    else if (kind == 10 && step == 10) {
        g_status = 900;
        g_suite = static_cast<int>(data);
    }
    return 1;
}

// Installs suites from memory and starts permission runs for them. The usual order is SignFor if
// the suite is to be trusted, then Install, then StartRun; a test that goes on to another suite
// ends the run first.
class PolicyInstall : public DevicePolicy {
protected:
    void SetUp() override
    {
        DevicePolicy::SetUp();
        // The base class must have started the device before its image can be opened.
        OpenDeviceImage();
        ovms_ota_resetContext();
        // The install context gets only a pointer to this block, so the fixture owns it and keeps
        // it alive through the call.
        block_.assign(OVMS_OTA_BLOCK_SIZE, 0);
    }
    void TearDown() override
    {
        ClearDomainInfoList();
        ovms_ota_resetContext();
        DevicePolicy::TearDown();
    }

    // From here on suites are signed by the test authorities, whose root
    // leads to the domain.
    void SignFor(int domain)
    {
        ClearDomainInfoList();
        tools::romimage::RomFiles rom = tools::romimage::SecurityPolicyFiles();
        // Only this table differs from the shipped policy. Its single line ties the root CN=Test
        // Root to the domain number, so a chain ending there puts the suite in that domain.
        rom["midlet/permission/CertificateTable.txt"] = ovc_test::ToBytes(std::to_string(domain) +
                                                                          "\tsigner\tCN=Test Root\n");
        // The open image is closed before it is replaced and opened again afterwards, so that
        // later reads come from the new certificate table.
        kjava_fs_romExtFile_fini();
        InstallRomImage(rom);
        OpenDeviceImage();
        test_pki::InstallRoot("root");
        signed_ = true;
    }

    // Installs a suite of this name that lists the permissions; the status.
    int Install(const std::string& name, const std::string& required, const std::string& optional = "")
    {
        const std::string manifest = "Manifest-Version: 1.0\nMIDlet-Name: " + name +
                                     "\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\nMIDlet-1: Main, , app.Main\n"
                                     "MicroEdition-Configuration: CLDC-1.1\nMicroEdition-Profile: MIDP-2.0\n";
        // The archive is built before the descriptor, which must state its size and, when signed,
        // carry a signature over these very bytes.
        jar_ = tools::romimage::StoredZip({{"META-INF/MANIFEST.MF", manifest}, {"app/Main.class", "class"}});
        jad_ = "MIDlet-Name: " + name + "\nMIDlet-Vendor: Firm\nMIDlet-Version: 1.0\nMIDlet-Jar-URL: app.jar\n" +
               "MIDlet-Jar-Size: " + std::to_string(jar_.size()) + "\nMIDlet-1: Main, , app.Main\n" +
               (required.empty() ? "" : "MIDlet-Permissions: " + required + "\n") +
               (optional.empty() ? "" : "MIDlet-Permissions-Opt: " + optional + "\n");
        if (signed_) {
            // The chain goes from the signer's certificate to the intermediate one. The root is
            // not included, since SignFor installs it on the device.
            jad_ += "MIDlet-Certificate-1-1: " + test_pki::Base64(test_pki::Der("leaf")) + "\n";
            jad_ += "MIDlet-Certificate-1-2: " + test_pki::Base64(test_pki::Der("inter")) + "\n";
            jad_ += "MIDlet-Jar-RSA-SHA1: " + test_pki::Base64(test_pki::Sign("leaf", jar_)) + "\n";
        }
        OVMS_OtaContext* c = ovms_ota_getContext();
        ovc_test::SetMemorySources(c, jad_, jar_, "http://host/app.jad");
        c->attributeBlock = block_.data();
        c->install = Final;
        c->category = 1;
        // Reset before the call because Final overwrites them during it; 0 and -1 remain if no
        // outcome is reported.
        g_status = 0;
        g_suite = -1;
        ovms_ota_installInternal();
        return g_status;
    }

    // A run of the installed suite: its permission states.
    void StartRun()
    {
        // Needs a successful Install, which sets g_suite. The suite's table is loaded first, then
        // the run is set up from it and the descriptor.
        ASSERT_EQ(ovms_pcs_init(g_suite, OVMS_PCS_SUITE), 0);
        initialize_zv_pcs(jad_.data(), static_cast<int>(jad_.size()));
        ASSERT_GT(ZvMidp20PermissionGetNumPermissions(), 0);
    }

    // Kept after Install because StartRun passes the same descriptor on.
    std::string jad_;
    std::vector<uint8_t> jar_;
    std::vector<uint8_t> block_;
    // GoogleTest builds a new fixture for each test, so signing in one test does not carry over to
    // the next.
    bool signed_ = false;
};

TEST_F(PolicyInstall, PermissionTheDomainDeniesFailsTheInstall)
{
    const int before = ovms_getSuiteCount(-1);
    // A required permission that the domain denies stops the whole install with status 910, and
    // the suite count below shows that nothing was left behind.
    EXPECT_EQ(Install("Broadcasts", std::string(kHttp) + ", " + kCbs), 910);
    EXPECT_EQ(ovms_getSuiteCount(-1), before);
    // Asked for as optional, it installs, and stays denied.
    ASSERT_EQ(Install("Broadcasts", kHttp, kCbs), 900);
    StartRun();
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kCbs)), static_cast<int>(N));
    ZvMidp20PermissionEndRun();
    // A trusted third party may use it.
    SignFor(tools::romimage::kDomainTrustedThirdParty);
    EXPECT_EQ(Install("Trusted broadcasts", kCbs), 900);
}

TEST_F(PolicyInstall, UntrustedSuiteIsAskedWithTheGroupsDefaultMode)
{
    ASSERT_EQ(Install("Browser", kHttp), 900);
    StartRun();
    const int http = PermissionIndex(kHttp);
    // No decision yet: the question comes, once, with the modes the user may give.
    EXPECT_EQ(ZvMidp20PermissionGetState(http), static_cast<int>(O));
    EXPECT_EQ(ZvMidp20PermissionGetInteractionModes(http), static_cast<int>(S | O | N));
    WCHAR text[ZV_PCS_TEXT_CHARS] = {};
    ASSERT_GT(ZvMidp20PermissionGetTitle(http, text), 0);
    EXPECT_EQ(std::u16string(text), u"Network access");
    // The explicit length is needed because the literal begins with a zero character, where a
    // plain conversion would stop. The 28 are an empty first argument with its zero (1), "Browser"
    // with its zero (8) and the address (19).
    const std::u16string arguments(u"\0Browser\0http://example.com/", 28);
    ASSERT_GT(ZvMidp20PermissionGetMessage(http, arguments.data(), static_cast<int>(arguments.size()), text), 0);
    EXPECT_EQ(std::u16string(text), u"Browser wants to connect to http://example.com/. Allow it?");
}

TEST_F(PolicyInstall, TrustedSuitesAllowedPermissionNeedsNoQuestion)
{
    SignFor(tools::romimage::kDomainOperator);
    ASSERT_EQ(Install("Portal", kHttp), 900);
    StartRun();
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kHttp)), 0);  // allowed
    // What the suite did not ask for it does not get.
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kHttps)), static_cast<int>(N));

    // A trusted third party's blanket for auto start against blanket
    // network access: the user chooses.
    ZvMidp20PermissionEndRun();
    // The same root now leads to the third-party domain, so http starts at session below instead
    // of being granted outright.
    SignFor(tools::romimage::kDomainTrustedThirdParty);
    ASSERT_EQ(Install("Messenger", std::string(kHttp) + ", " + kPush), 900);
    StartRun();
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kHttp)), static_cast<int>(S));
    ASSERT_EQ(ZvMidp20PermissionSetState(PermissionIndex(kHttp), static_cast<int>(B | 0x10)), 0);
    // http already holds blanket, so the same for push is not simply accepted: the return value
    // asks for a choice, which ZvMidp20PermissionSetExclusiveChoice then settles.
    EXPECT_EQ(ZvMidp20PermissionSetState(PermissionIndex(kPush), static_cast<int>(B | 0x10)), ZV_PCS_MUST_CHOOSE);
    WCHAR text[ZV_PCS_TEXT_CHARS] = {};
    ASSERT_GT(ZvMidp20PermissionGetAlertTitle(text), 0);
    EXPECT_EQ(std::u16string(text), u"Permission conflict");
    ASSERT_GE(ZvMidp20PermissionSetExclusiveChoice(1), 0);
    // The mask keeps the mode in the low four bits and drops the 0x10 passed to SetState. Choice 1
    // gave push its blanket and moved http down to session.
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kPush)) & 0xF, static_cast<int>(B));
    EXPECT_EQ(ZvMidp20PermissionGetState(PermissionIndex(kHttp)) & 0xF, static_cast<int>(S));
}

}  // namespace
