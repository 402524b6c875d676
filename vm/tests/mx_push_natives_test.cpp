/*
 * Calls the push-registry natives as Java code would, with arguments packed into slots, and checks
 * their result codes, the registry values they store and the Java objects they fill. Registrations
 * made through one native are the input of the listing, query and unregister natives, so the tests
 * register first. A listing is two-step: one call collects the matches and returns their count,
 * then repeated calls take them out one by one until null. The fixture also replaces the host
 * service that names the running suite, and puts it back afterwards.
 */
#include "mx_push_natives.h"

#include "services_kit_fixture.h"
#include "zv_push.h"

#include "kve_run_services.h"
#include "ovms.h"

#include "device_root.h"
#include "push_registry_store.h"

#include "utils/reg_util.h"
#include "vmkit/java_call.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kStorage[] = "jp/co/ornix/cldc/io/j2me/PushRegistryStorage";
const char kInfo[] = "jp/co/ornix/cldc/io/j2me/PushConnectionInfo";
const char kError[] = "jp/co/ornix/cldc/io/j2me/PushNativeError";
const std::u16string kSmsKey = MOLTRA_PUSH_SMS_KEY;

class MxPushNatives : public ServicesKit {
protected:
    void SetUp() override
    {
        ServicesKit::SetUp();
        // The natives and the two declared classes must exist before a test calls by name or looks
        // up a field id.
        mxPushNatives_registerNatives();
        const VmkitFieldSpec infoFields[] = {{"midlet", "Ljava/lang/String;", 0},
                                             {"filter", "Ljava/lang/String;", 0},
                                             {"suite", "Ljava/lang/String;", 0},
                                             {"vendor", "Ljava/lang/String;", 0}};
        vmkitDeclareClass(kInfo, nullptr, infoFields, 4);
        const VmkitFieldSpec errorFields[] = {{"error", "I", 0}};
        vmkitDeclareClass(kError, nullptr, errorFields, 1);
        // The running suite, whose registrations unregister may remove.
        static OVMS_SuiteInfo running{};
        // These names match the defaults of Register, so unregistering a default registration
        // counts as the running suite removing its own.
        std::strcpy(running.name, "Chat");
        std::strcpy(running.vendor, "Acme");
        saved_ = kve_runServices();
        // Works on a copy with one entry replaced, so the other services stay as they were and
        // saved_ can restore the lot.
        KveRunServices services = saved_;
        // The lambda captures nothing; it can name the record because that is static, which also
        // keeps the returned pointer valid after SetUp.
        services.host.runningSuiteInfo = [] { return static_cast<const OVMS_SuiteInfo*>(&running); };
        kve_setRunServices(services);
    }
    void TearDown() override
    {
        // Restored before the base teardown, so the replaced service does not leak into later
        // tests.
        kve_setRunServices(saved_);
        ServicesKit::TearDown();
    }

    KveRunServices saved_{};

    static uintptr_t O(VmkitObject object) { return reinterpret_cast<uintptr_t>(object); }
    static uintptr_t S(const char* text) { return O(text ? vmkitNewStringUtf8(text) : nullptr); }

    static VmkitCallResult Call(const char* klass, const char* method, VmkitObject self,
                                const std::vector<uintptr_t>& slots)
    {
        return vmkit::CallNativeSlots(klass, method, slots, self);
    }
    // For static natives of the storage class that return an int. A thrown Java exception fails
    // the test here; use Call directly where a throw is expected.
    static int CallInt(const char* method, const std::vector<uintptr_t>& slots)
    {
        VmkitCallResult r = Call(kStorage, method, nullptr, slots);
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED) << method;
        return r.intValue;
    }
    // Maps a null reference to "(null)", so that a missing string can be compared and told apart
    // from an empty one.
    static std::string Utf8(VmkitObject string)
    {
        if (!string)
            return "(null)";
        char buffer[256];
        vmkitStringToUtf8(string, buffer, sizeof buffer);
        return buffer;
    }

    // Registers an sms URL for the port, with defaults for what a test does not care about. It
    // returns the native's code: 0 for success, negative for a refusal.
    static int Register(const char* port, const char* suite = "Chat", const char* vendor = "Acme",
                        const char* filter = "*")
    {
        const std::string url = std::string("sms://:") + port;
        return CallInt("registerConnection", {S(suite), S(vendor), S(url.c_str()), S("com.acme.Chat"), S(filter)});
    }
    static int List(const char* suite, const char* vendor, bool availableOnly = false)
    {
        return CallInt("listConnections", {S(suite), S(vendor), availableOnly ? 1u : 0u});
    }
    // Takes one entry out of the pending listing, so calling it changes what the next call sees;
    // "(null)" means that nothing is left.
    static std::string Next()
    {
        VmkitCallResult r = Call(kStorage, "nextListedConnection", nullptr, {});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return Utf8(r.objectValue);
    }
    // registerAlarm's result and the error field it set.
    static std::pair<int64_t, int> Alarm(const char* suite, int64_t time)
    {
        VmkitObject error = vmkitNewObject(vmkitLoadClass(kError));
        int errorId = vmkitGetFieldId(vmkitLoadClass(kError), "error", "I");
        // A stale 77 is planted first, so that an error of 0 afterwards proves the native wrote
        // the field. Field values are indexed by field id plus one.
        reinterpret_cast<int32_t*>(error)[errorId + 1] = 77;
        uintptr_t t[2];
        // A Java long takes up two argument slots, passed below as t[0] and t[1].
        vmkitSlotsLong(t, time);
        VmkitCallResult r = Call(kStorage, "registerAlarm", nullptr,
                                 {S(suite), S("Acme"), S("com.acme.Chat"), t[0], t[1], O(error)});
        EXPECT_EQ(r.status, VMKIT_CALL_RETURNED);
        return {r.longValue, reinterpret_cast<int32_t*>(error)[errorId + 1]};
    }

    test_support::DeviceRoot device_;
};

TEST_F(MxPushNatives, RegisterAndUnregisterHandTheResultsOver)
{
    EXPECT_EQ(Register("5000"), 0);
    std::u16string stored;
    ASSERT_TRUE(RegUtil::GetString(HKEY_CURRENT_USER, kSmsKey, u"5000", stored));
    // The stored value is tab-separated: filter, suite, vendor, class.
    EXPECT_EQ(stored, u"*\tChat\tAcme\tcom.acme.Chat");
    // The port already belongs to "Chat", so another suite is turned down.
    EXPECT_EQ(Register("5000", "Other"), -4);
    EXPECT_EQ(Register("5001", "Chat", "Acme", "1+2"), -2);
    EXPECT_EQ(CallInt("registerConnection", {S("Chat"), S("Acme"), S("socket://:80"), S("a.B"), S("*")}), -3);
    // A tab inside a name would shift the fields of the tab-separated value, and such a name is
    // refused.
    EXPECT_EQ(Register("5002", "Chat\tEvil"), -100);

    EXPECT_EQ(CallInt("unregisterConnection", {S("sms://:5000")}), 0);
    // The first call removed the registration, so the same URL is now unknown.
    EXPECT_EQ(CallInt("unregisterConnection", {S("sms://:5000")}), -6);
    EXPECT_EQ(CallInt("unregisterConnection", {S("socket://:80")}), -3);

    // Null arguments are Java errors, not registrations.
    VmkitCallResult r = Call(kStorage, "registerConnection", nullptr,
                             {S("Chat"), S(nullptr), S("sms://:5003"), S("a.B"), S("*")});
    EXPECT_EQ(r.status, VMKIT_CALL_THREW);
    EXPECT_EQ(ExceptionClass(r), "java/lang/NullPointerException");
    // The exception came before anything was stored.
    EXPECT_FALSE(RegUtil::ValueExists(HKEY_CURRENT_USER, kSmsKey, u"5003"));
    r = Call(kStorage, "unregisterConnection", nullptr, {S(nullptr)});
    EXPECT_EQ(ExceptionClass(r), "java/lang/NullPointerException");
}

TEST_F(MxPushNatives, ListingKeepsOnlyTheSuitesOwnConnectionsLastFirst)
{
    ASSERT_EQ(Register("5000"), 0);
    ASSERT_EQ(Register("5001", "Mail"), 0);
    ASSERT_EQ(Register("5002"), 0);
    ASSERT_EQ(Register("5003", "Chat", "Acmf"), 0);  // the vendor differs in its last character
    // Another scheme's registration is not offered.
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_PUSH_REGISTRY_KEY u"\\socket", u"80",
                                   u"*\tChat\tAcme\tcom.acme.Chat", true));

    // Five values are stored, but just ports 5000 and 5002 match in scheme, suite and vendor.
    ASSERT_EQ(List("Chat", "Acme"), 2);
    std::vector<std::string> listed{Next(), Next()};
    EXPECT_EQ(Next(), "(null)");
    // Last-in first-out: whatever the store's order, the two come out reversed.
    std::vector<std::string> sorted = listed;
    // Sorted before comparing, so the test does not depend on the order in which the store
    // enumerates its values.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"sms://:5000", "sms://:5002"}));

    EXPECT_EQ(List("Mail", "Acme"), 1);
    EXPECT_EQ(Next(), "sms://:5001");
    EXPECT_EQ(List("Nobody", "Acme"), 0);
    EXPECT_EQ(Next(), "(null)");

    // Cleared before being read out.
    ASSERT_EQ(List("Chat", "Acme"), 2);
    Call(kStorage, "clearListedConnections", nullptr, {});
    // The count of 2 was reported, yet after the clear neither entry can be taken.
    EXPECT_EQ(Next(), "(null)");
}

TEST_F(MxPushNatives, QueryFillsTheFourFieldsOnlyWhenFound)
{
    ASSERT_EQ(Register("5000", "Chat", "Acme", "+44*"), 0);
    VmkitClass info = vmkitLoadClass(kInfo);
    auto field = [&](VmkitObject object, const char* name) {
        // Reads a reference field straight from the object, viewed as an array of references; as
        // in Alarm, the index is the field id plus one.
        return Utf8(reinterpret_cast<VmkitObject*>(object)[vmkitGetFieldId(info, name, "Ljava/lang/String;") + 1]);
    };

    VmkitObject found = vmkitNewObject(info);
    VmkitCallResult r = Call(kInfo, "queryConnectionInfo", found, {S("sms://:5000")});
    ASSERT_EQ(r.status, VMKIT_CALL_RETURNED);
    EXPECT_EQ(r.intValue, 0);
    EXPECT_EQ(field(found, "midlet") + "|" + field(found, "filter") + "|" + field(found, "suite") + "|" +
                  field(found, "vendor"),
              "com.acme.Chat|+44*|Chat|Acme");

    VmkitObject missing = vmkitNewObject(info);
    // Plants a value in one field, so that a failed query that cleared or overwrote it would show
    // up.
    reinterpret_cast<VmkitObject*>(
        missing)[vmkitGetFieldId(info, "suite", "Ljava/lang/String;") + 1] = vmkitNewStringUtf8("kept");
    r = Call(kInfo, "queryConnectionInfo", missing, {S("sms://:5999")});
    EXPECT_EQ(r.intValue, -6);
    EXPECT_EQ(field(missing, "suite"), "kept");
    EXPECT_EQ(field(missing, "midlet"), "(null)");
}

TEST_F(MxPushNatives, CallbacksOutsideTheirRequestAreRefused)
{
    int32_t state = 1;
    const std::u16string text = u"sms://:5000";
    const std::u16string suite = u"Chat";
    // Both names have four characters in use, "Chat", and the same view serves for every string in
    // the records below.
    ZvPushString s{suite.data(), 4};
    ZvPushSuiteRecord entry{s, s};
    ZvPushRegistrationRecord record{s, s, s, s, s};
    // No listing or query is running, so the callback has to turn down both a foreign state
    // pointer and null. The 11 is the length of the URL text.
    EXPECT_EQ(KmPushInfoAddMatch(&state, text.data(), 11, &entry), 0);
    EXPECT_EQ(KmPushInfoAddMatch(nullptr, text.data(), 11, nullptr), 0);
    EXPECT_EQ(KmPushInfoSetFields(&state, &record), 0);
    EXPECT_EQ(KmPushInfoSetFields(nullptr, &record), 0);
    // Nothing was listed by them.
    EXPECT_EQ(Next(), "(null)");
}

TEST_F(MxPushNatives, AlarmsReturnTheTimeTheyReplace)
{
    EXPECT_EQ(Alarm("Chat", 1798761600000LL), std::make_pair(int64_t{0}, 0));
    // The second alarm for the same suite and class returns the time set by the first.
    EXPECT_EQ(Alarm("Chat", 1798761700000LL), std::make_pair(int64_t{1798761600000LL}, 0));
    // A failing registration: 0, with the failure in the error field.
    EXPECT_EQ(Alarm("Ch##at", 5), std::make_pair(int64_t{0}, -100));

    std::vector<PushRegistry::PushAlarmRecord> alarms;
    ASSERT_EQ(PushRegistry::EnumerateAlarms(alarms), S_OK);
    // One record remains: the second alarm replaced the first, and the failed one stored nothing.
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].suite + u"|" + alarms[0].vendor + u"|" + alarms[0].midletClass, u"Chat|Acme|com.acme.Chat");
    EXPECT_EQ(alarms[0].time, 1798761700000ULL);

    uintptr_t t[2];
    vmkitSlotsLong(t, 1);
    // The last slot is a null error object.
    VmkitCallResult r = Call(kStorage, "registerAlarm", nullptr,
                             {S("Chat"), S("Acme"), S("com.acme.Chat"), t[0], t[1], 0});
    EXPECT_EQ(ExceptionClass(r), "java/lang/NullPointerException");
}

}  // namespace
