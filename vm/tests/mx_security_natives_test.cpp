/*
 * Checks the security natives by calling them with raw argument slots against a permission table
 * built in memory. OperatorDomain makes the table's files, DomainDevice puts them in a ROM image
 * and starts the storage and permission modules over it, and SecurityNatives joins that device to
 * a kit in which the natives are registered. RestartKit renews the kit alone and leaves the device
 * as it is, which the tests with fatal exits rely on. Package checks take the caller from a pushed
 * frame, and declared attributes are read inside a running VM started from a descriptor text.
 */
#include "mx_security_natives.h"

#include "km_run_fixture.h"
#include "ovc_test_util.h"
#include "ovms_pcs.h"
#include "services_kit_fixture.h"
#include "vmkit/java_call.h"
#include "zv_midp20_permission.h"

#include <kjava_fs.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kPermission[] = "com/moltra/security/DefaultPermission";
constexpr char kFactory[] = "com/moltra/security/PermissionFactory";
constexpr char kDeclared[] = "com/moltra/security/midp20/DeclaredPermissions";
constexpr char kSecure[] = "com/moltra/util/Secure";

using ovc_test::Bytes;

// Goes through uint32_t so that a negative int is not sign-extended in a 64-bit slot: -1 becomes
// 0xFFFFFFFF.
uintptr_t I(int value)
{
    return static_cast<uintptr_t>(static_cast<uint32_t>(value));
}

uintptr_t O(VmkitObject object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// A signature is needed where several natives share a name, as the three forms of checkPackage do;
// the other tests leave it null.
VmkitCallResult Call(const char* klass, const char* method, const std::vector<uintptr_t>& slots = {},
                     const char* signature = nullptr)
{
    return vmkit::CallNativeSlots(klass, method, slots, nullptr, signature);
}

// A null reference becomes "<null>", so a test can tell it from an empty String, which is what
// getPermissionName gives for an unknown index.
std::u16string Text(VmkitObject string)
{
    if (!string)
        return u"<null>";
    const int length = vmkitGetStringLength(string);
    std::u16string text(static_cast<size_t>(length), u'\0');
    vmkitGetStringRegion(string, 0, length, reinterpret_cast<uint16_t*>(text.data()));
    return text;
}

// Passes the length explicitly, so zero characters inside the text survive; the getMessage
// argument depends on that.
VmkitObject JavaString(const std::u16string& text)
{
    return vmkitNewString(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()));
}

// ---- A protection domain in the ROM image ----------------------------------------------

void Put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}

// Writes the lowest byte first: 0x0f becomes 0F 00 00 00.
void Put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Builds a text table: the count, one offset per text, then each text as a length and its bytes
// without a terminator. Offsets are counted from just after the count word. For "ab" and "c" the
// count is 2 and the offsets are 8 and 14, because the first text takes 4 + 2 bytes.
Bytes Texts(const std::vector<std::string>& texts)
{
    Bytes b;
    Put32(b, static_cast<uint32_t>(texts.size()));
    uint32_t offset = 4 * static_cast<uint32_t>(texts.size());
    for (const std::string& t : texts) {
        Put32(b, offset);
        offset += 4 + static_cast<uint32_t>(t.size());
    }
    for (const std::string& t : texts) {
        Put32(b, static_cast<uint32_t>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// Domain 0 "operator": network (group 0, default mode 1) and messaging
// (group 1, default mode 2); network mode 3 against messaging mode 2 must be
// chosen by the user.
ovc_test::RomFiles OperatorDomain()
{
    Bytes index;
    Put8(index, 1);
    // The name sits in a fixed field of 256 bytes, padded with zeros.
    Bytes name(256, 0);
    std::memcpy(name.data(), "operator", 8);
    index.insert(index.end(), name.begin(), name.end());

    Bytes adi;
    for (int count : {2, 2, 0, 1})
        Put8(adi, count);
    // The 32-bit value is an index into the resource texts below, and the byte after it is the
    // group the permission belongs to.
    Put32(adi, 0);  // http, network
    Put8(adi, 0);
    Put32(adi, 1);  // sms, messaging
    Put8(adi, 1);
    // Six words for each group. For messaging, 2 is the default mode, 0x06 the interaction modes,
    // and 3 and 5 the texts "Messaging" and "Send?". The order of the groups must match the group
    // bytes written above.
    for (uint32_t word : {0u, 1u, 0x0fu, 2u, 4u, 0u, 0u, 2u, 0x06u, 3u, 5u, 0u})
        Put32(adi, word);
    // The conflicting pair: group 0 in mode 3 and group 1 in mode 2.
    Put8(adi, 0);
    Put32(adi, 3);
    Put8(adi, 1);
    Put32(adi, 2);
    Put8(adi, 2);
    // 6 to 9 are text indexes: the alert title, its message and the two choices. Inserting a text
    // earlier in the resource list would shift them.
    for (uint32_t word : {1u, 6u, 7u, 8u, 9u})
        Put32(adi, word);

    return {{"midlet/permission/domains.idx", index},
            {"midlet/permission/operator.adi", adi},
            {"midlet/permission/resource/en_US.dat",
             Texts({"javax.microedition.io.Connector.http", "javax.wireless.messaging.sms.send", "Network",
                    "Messaging", "%1 wants to reach %2.", "Send?", "Conflict", "Only one can be allowed",
                    "Keep network", "Keep messaging"})}};
}

// The storage environment of a device with that image, kept beside the
// kit's own fixture.
struct DomainDevice : ovc_test::StorageTest {
    // The storage fixture is a gtest class whose test body is pure virtual; the empty one lets
    // DomainDevice be an ordinary member.
    void TestBody() override {}
    // Storage has to exist before the image is installed, and the image before it is opened and
    // the modules are started on it. A failed ASSERT leaves Start at once, and gtest then skips
    // the test body.
    void Start()
    {
        StorageTest::SetUp();
        InstallRomImage(OperatorDomain());
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
        ASSERT_EQ(ovms_pcs_init(0, OVMS_PCS_DOMAIN), 0);
        initialize_zv_pcs(nullptr, 0);
    }
    // Undoes Start from the last step back: the permission run, then the domain module, then the
    // storage below both.
    void Stop()
    {
        // A test may already have ended the run, as PermissionModuleFailuresEndTheVm does, so this
        // can be the second call.
        ZvMidp20PermissionEndRun();
        ovms_pcs_fini();
        StorageTest::TearDown();
    }
};

// Sets up the kit, then the natives, then the device, and takes the device down before the kit.
class SecurityNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        mxSecurityNatives_registerNatives();
        device_.Start();
    }
    void TearDown() override
    {
        device_.Stop();
        ServicesKit::TearDown();
    }
    // A native that ended the VM leaves the kit inside it: start the kit afresh.
    void RestartKit()
    {
        // The calls are qualified with ServicesKit because plain SetUp and TearDown would pick
        // this class's overrides and restart the device too.
        ServicesKit::TearDown();
        ServicesKit::SetUp();
        // The natives are registered once more for the new kit, just as in SetUp.
        mxSecurityNatives_registerNatives();
    }

    DomainDevice device_;
};

TEST_F(SecurityNatives, PermissionQuestionsGoToThePortingLayer)
{
    EXPECT_EQ(Call(kFactory, "getNumPermissions").intValue, 2);
    EXPECT_EQ(Text(Call(kFactory, "getPermissionName", {I(1)}).objectValue), u"javax.wireless.messaging.sms.send");
    // Two permissions exist, so index 7 is out of range; the answer is an empty String and not an
    // exception.
    EXPECT_EQ(Text(Call(kFactory, "getPermissionName", {I(7)}).objectValue), u"");
    EXPECT_EQ(Call(kPermission, "getState", {I(0)}).intValue, 1);
    EXPECT_EQ(Call(kPermission, "getInteractionModes", {I(1)}).intValue, 0x06);
    EXPECT_EQ(Text(Call(kPermission, "getTitle", {I(1)}).objectValue), u"Messaging");
    // The arguments travel in one String, a zero character before each: "Game" fills %1 and "the
    // server" fills %2. The length 16 (1 + 4 + 1 + 10) must be given, since the literal starts
    // with a zero and would otherwise count as empty.
    EXPECT_EQ(Text(Call(kPermission, "getMessage", {I(0), O(JavaString(std::u16string(u"\0Game\0the server", 16)))})
                       .objectValue),
              u"Game wants to reach the server.");
    EXPECT_EQ(Text(Call("com/moltra/security/SecurityManager", "getImplClassName").objectValue),
              u"com.moltra.security.midp20.SecurityManagerImpl");

    // A null argument String is the caller's mistake and throws, unlike a failure in the
    // permission module, which ends the VM.
    VmkitCallResult noArguments = Call(kPermission, "getMessage", {I(0), 0});
    EXPECT_EQ(noArguments.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(noArguments), "java/lang/IllegalArgumentException");

    // State changes are bracketed by begin and end; the state set between them is read back whole,
    // 0x11 and not just its low digit.
    EXPECT_EQ(Call(kPermission, "beginModifyStates").intValue, 0);
    EXPECT_EQ(Call(kPermission, "setState", {I(1), I(0x11)}).intValue, 0);
    EXPECT_EQ(Call(kPermission, "getState", {I(1)}).intValue, 0x11);
    EXPECT_EQ(Call(kPermission, "endModifyStates").intValue, 0);
}

TEST_F(SecurityNatives, ExclusiveChoiceTextsArriveInTheArray)
{
    // Network mode 3 meets messaging's default mode 2, the pair named in the domain file. The
    // result is 2 instead of 0, and the alert texts and choices can then be asked for.
    EXPECT_EQ(Call(kPermission, "setState", {I(0), I(3)}).intValue, 2);
    EXPECT_EQ(Text(Call(kPermission, "getAlertTitle", {I(0)}).objectValue), u"Conflict");
    EXPECT_EQ(Text(Call(kPermission, "getAlertMessage", {I(0)}).objectValue), u"Only one can be allowed");

    VmkitObject choices = vmkitNewArray(VMKIT_ARRAY_OBJECT, 2);
    ASSERT_EQ(Call(kPermission, "getExclusiveChoices", {O(choices)}).status, VMKIT_CALL_RETURNED);
    // The elements are read straight from the object's memory, where they begin
    // VMKIT_ARRAY_DATA_OFFSET bytes in.
    auto* elements = reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(choices) + VMKIT_ARRAY_DATA_OFFSET);
    EXPECT_EQ(Text(elements[0]), u"Keep network");
    EXPECT_EQ(Text(elements[1]), u"Keep messaging");

    // Choice 1 settles the conflict in favour of network: it ends at 0x13, the requested 3 with
    // 0x10 added, and messaging drops from its default 2 to 1.
    EXPECT_EQ(Call(kPermission, "setExclusiveChoice", {I(1)}).intValue, 0);
    EXPECT_EQ(Call(kPermission, "getState", {I(0)}).intValue, 0x13);
    EXPECT_EQ(Call(kPermission, "getState", {I(1)}).intValue, 0x01);

    // The array rules of Java for a missing or short array.
    EXPECT_EQ(ExceptionClass(Call(kPermission, "getExclusiveChoices", {0})), "java/lang/NullPointerException");
    EXPECT_EQ(ExceptionClass(Call(kPermission, "getExclusiveChoices", {O(vmkitNewArray(VMKIT_ARRAY_OBJECT, 1))})),
              "java/lang/ArrayIndexOutOfBoundsException");
}

TEST_F(SecurityNatives, PermissionModuleFailuresEndTheVm)
{
    struct Case {
        const char* klass;
        const char* method;
        std::vector<uintptr_t> slots;
        const char* message;
    };
    // Without a table every question of the module fails.
    ZvMidp20PermissionEndRun();
    const std::vector<Case> cases = {
        {kPermission, "getState", {I(0)}, "ZvMidp20PermissionGetState() was failed"},
        {kPermission, "setState", {I(0), I(1)}, "ZvMidp20PermissionSetState() was failed"},
        {kPermission, "getInteractionModes", {I(0)}, "ZvMidp20PermissionGetInteractionModes() was failed"},
        {kPermission, "getMessage", {I(0), 1}, "ZvMidp20PermissionGetMessage() was failed"},
        {kPermission, "getTitle", {I(0)}, "ZvMidp20PermissionGetTitle() was failed"},
        {kPermission, "setExclusiveChoice", {I(1)}, "ZvMidp20PermissionSetExclusiveChoice() was failed"},
        {kPermission, "endModifyStates", {}, "ZvMidp20PermissionEndModifyStates() was failed"},
    };
    for (const Case& c : cases) {
        // The call below leaves the kit through a fatal exit, so each case begins with a new one.
        // The permission run stays ended, because the device is not restarted.
        RestartKit();
        std::vector<uintptr_t> slots = c.slots;
        // The String has to be made in the kit just started, so it cannot be built along with the
        // table.
        if (std::string(c.method) == "getMessage")
            slots[1] = O(JavaString(u"x"));
        // A value no exit is expected to use: if the native returns normally, the comparison below
        // fails.
        int code = 12345;
        try {
            Call(c.klass, c.method, slots);
        } catch (const KitExit& exit) {
            code = exit.code;
        }
        EXPECT_EQ(code, VMKIT_FATAL_EXIT_CODE) << c.method;
        EXPECT_NE(Log().find(c.message), std::string::npos) << c.method << "\n" << Log();
    }
    // An empty table is no failure: there are no permissions.
    RestartKit();
    EXPECT_EQ(Call(kFactory, "getNumPermissions").intValue, 0);
}

TEST_F(SecurityNatives, TrustOfTheSuite)
{
    // Any non-zero value counts as trusted, and the native answers exactly 1 for it: 2 gives 1 as
    // well.
    for (int trusted : {0, 1, 2}) {
        g_mxVm.trusted = trusted;
        EXPECT_EQ(Call(kDeclared, "isTrusted").intValue, trusted != 0 ? 1 : 0) << trusted;
    }
}

// ---- checkPackage ------------------------------------------------------------------------

enum class Form { None, One, Many };

// The caller is a class name with slashes, while packages use the dotted Java form. When
// nullArgument is set, the whole argument is null and packages is not looked at.
struct PackageCase {
    const char* caller;
    Form form;
    std::vector<const char*> packages;  // One: first element; a null entry is a null String
    bool nullArgument;
    bool passes;
    const char* warning;  // the line written when refused
};

// Makes the String array for the Many form; a null entry stays a null reference, and an empty list
// gives an array of length 0.
VmkitObject PackageArray(const std::vector<const char*>& packages)
{
    VmkitObject array = vmkitNewArray(VMKIT_ARRAY_OBJECT, static_cast<int32_t>(packages.size()));
    auto* elements = reinterpret_cast<VmkitObject*>(reinterpret_cast<uint8_t*>(array) + VMKIT_ARRAY_DATA_OFFSET);
    for (size_t i = 0; i < packages.size(); ++i)
        elements[i] = packages[i] ? vmkitNewStringUtf8(packages[i]) : nullptr;
    return array;
}

TEST_F(SecurityNatives, CheckPackageLetsSystemAndNamedPackagesThrough)
{
    // A caller in a system package passes whatever the argument names. Otherwise a named package
    // must be a prefix of the caller's package: "com.ex" matches "com/example", but
    // "com.example.sub" is longer than it and cannot. An empty array or a null argument names
    // nothing, so the call is refused. A class without a package is logged as "(null)".
    const PackageCase cases[] = {
        {"com/moltra/util/Secure", Form::None, {}, false, true, ""},
        {"jp/co/ornix/cldc/io/Checker", Form::None, {}, false, true, ""},
        {"com/example/Game", Form::None, {}, false, false, "com/example\n"},
        // Directly in "com/moltra" is not a system package.
        {"com/moltra/Direct", Form::None, {}, false, false, "com/moltra\n"},
        {"Game", Form::None, {}, false, false, "(null)\n"},
        {"/Game", Form::None, {}, false, false, "(null)\n"},
        {"com/moltra/lcdui/Canvas", Form::One, {"org.other"}, false, true, ""},
        {"com/example/Game", Form::One, {"com.example"}, false, true, ""},
        {"com/example/Game", Form::One, {"com.ex"}, false, true, ""},  // a prefix is enough
        {"com/example/Game", Form::One, {"com.example.sub"}, false, false, "com/example\n"},
        {"com/example/Game", Form::One, {"org.example"}, false, false, "com/example\n"},
        {"com/example/Game", Form::One, {}, true, false, "com/example\n"},
        {"com/example/Game", Form::Many, {"org.other", "com.example"}, false, true, ""},
        {"com/example/Game", Form::Many, {"com.example.longer.name", nullptr}, false, false, "com/example\n"},
        {"com/example/Game", Form::Many, {}, false, false, "com/example\n"},
        {"com/example/Game", Form::Many, {}, true, false, "com/example\n"},
    };
    for (const PackageCase& c : cases) {
        RestartKit();
        // This frame stands for the Java method that called checkPackage, and its class is the one
        // being judged. Nothing here pops it, so the restart above gives each case its own stack.
        vmkitPushFrame(c.caller, "run");
        std::vector<uintptr_t> slots;
        const char* signature = "()V";
        if (c.form == Form::One) {
            signature = "(Ljava/lang/String;)V";
            slots.push_back(c.nullArgument ? 0 : O(vmkitNewStringUtf8(c.packages[0])));
        } else if (c.form == Form::Many) {
            signature = "([Ljava/lang/String;)V";
            slots.push_back(c.nullArgument ? 0 : O(PackageArray(c.packages)));
        }
        // Cleared after the arguments are built, so what the log holds afterwards comes from the
        // call itself.
        ClearLog();
        VmkitCallResult result = Call(kSecure, "checkPackage", slots, signature);
        const std::string label = std::string(c.caller) + " " + signature;
        if (c.passes) {
            EXPECT_EQ(result.status, VMKIT_CALL_RETURNED) << label;
            EXPECT_EQ(Log().find("checkPackage"), std::string::npos) << label;
        } else {
            EXPECT_EQ(ExceptionClass(result), "java/lang/SecurityException") << label;
            // The newline that ends each warning matters: it proves the log names the package
            // alone and not "com/example/Game".
            EXPECT_NE(Log().find(std::string("[com.moltra.util.Secure.checkPackage] ") + c.warning),
                      std::string::npos)
                << label << "\n"
                << Log();
        }
    }
}

// ---- Declared attributes in a running VM ----------------------------------------------------

class DeclaredAttributes : public km_test::KmRun {
protected:
    // No permission device is started here; the attributes come from the descriptor text given to
    // Start.
    void SetUp() override
    {
        KmRun::SetUp();
        mxSecurityNatives_registerNatives();
    }
};

// Carries the results out of midletMain, so they can be compared in the test body once the run is
// over.
struct AttributeAnswers {
    std::string longValue;
    std::string exactValue;
    std::string absent;
    std::string nullKeyException;
};

// Returns "<null>" both for a null result and for a call that threw. The null key is therefore
// tested with a direct call, which keeps the exception.
std::string Attribute(const char* key)
{
    VmkitCallResult result = Call(kDeclared, "getDeclaredAttribute", {O(vmkitNewStringUtf8(key))});
    if (result.status != VMKIT_CALL_RETURNED || !result.objectValue)
        return "<null>";
    std::string text(4096, '\0');
    // The buffer is cut to the length the conversion reports; its 4096 bytes leave ample room for
    // the longest value here, 1500.
    text.resize(static_cast<size_t>(vmkitStringToUtf8(result.objectValue, text.data(), 4096)));
    return text;
}

TEST_F(DeclaredAttributes, ValuesLongerThanTheFirstBufferComeWhole)
{
    // Both lengths, 1500 and exactly 1024, must come back uncut, since a value that just fills a
    // buffer is as easy to get wrong as one that overruns it.
    const std::string longValue(1500, 'v');
    const std::string exactValue(1024, 'e');
    const std::string jad =
        "MIDlet-1: Game, /icon.png, com.example.Game\r\n"
        "MIDlet-Name: Game\r\n"
        "MIDlet-Vendor: Example\r\n"
        "MIDlet-Version: 1.0\r\n"
        "X-Long: " +
        longValue +
        "\r\n"
        "X-Exact: " +
        exactValue + "\r\n";
    AttributeAnswers answers;
    VmkitScenario scenario = {};
    scenario.context = &answers;
    // The lambda captures nothing and gets the answers through the context pointer instead.
    scenario.midletMain = [](void* context) -> int32_t {
        auto* a = static_cast<AttributeAnswers*>(context);
        a->longValue = Attribute("X-Long");
        a->exactValue = Attribute("X-Exact");
        a->absent = Attribute("X-Missing");
        VmkitCallResult none = Call(kDeclared, "getDeclaredAttribute", {0});
        // Without an exception the class stays null and the name becomes empty, so the comparison
        // fails plainly instead of reading through a null pointer.
        VmkitClass klass = none.exception ? vmkitObjectClass(none.exception) : nullptr;
        a->nullKeyException = klass ? vmkitClassName(klass) : "";
        vmkitModelNotifyDestroyed();
    };
    EXPECT_EQ(Start(scenario, jad), 1);
    EXPECT_EQ(answers.longValue, longValue);
    EXPECT_EQ(answers.exactValue, exactValue);
    EXPECT_EQ(answers.absent, "<null>");
    EXPECT_EQ(answers.nullKeyException, "java/lang/NullPointerException");
}

}  // namespace
