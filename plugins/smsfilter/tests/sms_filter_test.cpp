// The SMS filter as the messaging store runs it: installed on the device,
// registered by its own DllRegisterServer, created by the store's rule-client
// host and asking a push daemon served in this process.
#include "moltra_sms_msg_filter.h"

#include "daemon_context.h"
#include "daemon_ipc.h"
#include "mapi/msgstore_control.h"
#include "mapi/rule_host.h"
#include "moltra_daemon_proxy.h"
#include "msgstore/msgstore.h"
#include "time/clock.h"

#include "code_module.h"
#include "device_root.h"
#include "wait_until.h"

#include "utils/reg_util.h"
#include "utils/socket_stream.h"

#include <windows.h>
#include <cemapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

// The test thread's next allocation of this size that the plug-in itself
// makes fails as an exhausted heap fails (0: none); the plug-in's
// allocations come here too.
thread_local size_t t_failAllocationOfSize = 0;

void* operator new(size_t size)
{
    if (size != 0 && size == t_failAllocationOfSize &&
        test_support::CodeIsIn(__builtin_return_address(0), "MoltraSmsMsgFilter")) {
        t_failAllocationOfSize = 0;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The other forms over the same heap, so that every new meets its delete
// (the sanitizer's allocator checks that they pair).
void* operator new[](size_t size)
{
    return operator new(size);
}

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace {

const char16_t kClassId[] = u"{D4A11236-895F-4115-8E43-08A424851F7F}";
const char16_t kRulesKey[] = u"\\Software\\Microsoft\\Inbox\\Svc\\SMS\\Rules";
// 2026-12-15 18:00:05 UTC, a whole second as service centres stamp.
constexpr int64_t kStamp = 1797357605000LL;

template <typename F>
F Export(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddressA(module, name)));
}

bool DaemonStarted()
{
    HANDLE started = OpenEventW(EVENT_ALL_ACCESS, FALSE, DaemonProtocol::kStartedEvent);
    if (!started)
        return false;
    const bool set = WaitForSingleObject(started, 0) == WAIT_OBJECT_0;
    CloseHandle(started);
    return set;
}

class SmsFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(device_.HostPath("programs.conf"), std::ios::app)
            << "\\Windows\\MoltraSmsMsgFilter.dll=" << MOLTRA_SMS_FILTER << "\n";
        HMODULE module = LoadLibraryW(u"MoltraSmsMsgFilter.dll");
        ASSERT_NE(module, nullptr);
        auto registerServer = Export<HRESULT (*)()>(module, "DllRegisterServer");
        ASSERT_NE(registerServer, nullptr);
        ASSERT_EQ(registerServer(), S_OK);
        FreeLibrary(module);
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    }
    void TearDown() override
    {
        // The store lets go of the filter, which unloads with its daemon
        // connection before the daemon ends.
        host_.reset();
        EXPECT_EQ(GetModuleHandleW(u"MoltraSmsMsgFilter.dll"), nullptr);
        if (server_) {
            server_.reset();
            EXPECT_TRUE(test_support::WaitUntil([this] { return context_.connections == 0; }));
        }
        CoUninitialize();
    }

    void StartDaemon()
    {
        server_ = std::make_unique<DaemonIpcThread>(context_);
        server_->start(JAVA_THREAD_START_RUNNING);
        ASSERT_TRUE(test_support::WaitUntil(DaemonStarted));
    }

    void StartStore()
    {
        host_ = std::make_unique<platform::mapi::RuleHost>();
        ASSERT_EQ(host_->Load(), 1);
    }

    // An SMS delivered by the radio, handed to the filter; its entry id.
    uint32_t Deliver(const char16_t* text, int64_t stamp = kStamp, const char* sender = "+15550001")
    {
        const uint32_t id = sim::msgstore::Deliver(sender, stamp, {}, text);
        EXPECT_NE(id, 0u);
        EXPECT_EQ(host_->ProcessArrivals(), 1);
        return id;
    }

    bool InInbox(uint32_t id) { return sim::msgstore::Get(id).has_value(); }

    platform::mapi::RuleResult LastResult()
    {
        std::vector<platform::mapi::RuleResult> results = platform::mapi::RuleResults();
        return results.empty() ? platform::mapi::RuleResult{} : results.back();
    }

    test_support::DeviceRoot device_;
    Winsock2Obj winsock_;
    DaemonContext context_;
    std::unique_ptr<DaemonIpcThread> server_;
    std::unique_ptr<platform::mapi::RuleHost> host_;
};

TEST_F(SmsFilter, RegistrationAndComExports)
{
    std::u16string server;
    ASSERT_TRUE(RegUtil::GetString(HKEY_CLASSES_ROOT, u"\\CLSID\\" + std::u16string(kClassId) + u"\\InProcServer32",
                                   u"", server));
    EXPECT_EQ(server, u"MoltraSmsMsgFilter.dll");
    DWORD rule = 0;
    ASSERT_TRUE(RegUtil::GetDword(HKEY_LOCAL_MACHINE, kRulesKey, kClassId, &rule));
    EXPECT_EQ(rule, 1u);

    HMODULE module = LoadLibraryW(u"MoltraSmsMsgFilter.dll");
    ASSERT_NE(module, nullptr);
    auto getClassObject = Export<LPFNGETCLASSOBJECT>(module, "DllGetClassObject");
    auto canUnloadNow = Export<LPFNCANUNLOADNOW>(module, "DllCanUnloadNow");
    auto unregisterServer = Export<HRESULT (*)()>(module, "DllUnregisterServer");
    ASSERT_TRUE(getClassObject && canUnloadNow && unregisterServer);

    IClassFactory* factory = reinterpret_cast<IClassFactory*>(1);
    EXPECT_EQ(getClassObject(IID_IMailRuleClient, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              CLASS_E_CLASSNOTAVAILABLE);
    ASSERT_EQ(getClassObject(CLSID_MoltraSmsMsgFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(canUnloadNow(), S_OK);

    IUnknown* outer = factory;
    IMailRuleClient* client = nullptr;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IMailRuleClient, reinterpret_cast<void**>(&client)),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IMailRuleClient, reinterpret_cast<void**>(&client)), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    IClassFactory* notFactory = reinterpret_cast<IClassFactory*>(1);
    EXPECT_EQ(client->QueryInterface(IID_IClassFactory, reinterpret_cast<void**>(&notFactory)), E_NOINTERFACE);
    EXPECT_EQ(notFactory, nullptr);
    EXPECT_EQ(client->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    MRCACCESS access = MRC_ACCESS_NONE;
    EXPECT_EQ(client->Initialize(nullptr, &access), S_OK);
    EXPECT_EQ(access, MRC_ACCESS_WRITE);
    EXPECT_EQ(client->Release(), 0u);

    // Another class id registered for the module is refused by the module.
    const std::u16string other = u"{D4A11237-895F-4115-8E43-08A424851F7F}";
    ASSERT_TRUE(RegUtil::SetString(HKEY_CLASSES_ROOT, u"\\CLSID\\" + other + u"\\InprocServer32", u"",
                                   u"MoltraSmsMsgFilter.dll", true));
    CLSID otherId{};
    ASSERT_EQ(CLSIDFromString(other.c_str(), &otherId), S_OK);
    EXPECT_EQ(CoCreateInstance(otherId, nullptr, CLSCTX_INPROC_SERVER, IID_IMailRuleClient,
                               reinterpret_cast<void**>(&client)),
              CLASS_E_CLASSNOTAVAILABLE);

    EXPECT_EQ(unregisterServer(), S_OK);
    EXPECT_FALSE(RegUtil::ValueExists(HKEY_LOCAL_MACHINE, kRulesKey, kClassId));
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(kClassId)).c_str(), 0, KEY_READ, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(unregisterServer(), E_FAIL);
    CoFreeUnusedLibraries();
    FreeLibrary(module);
}

// The daemon handed a MIDlet a port-addressed SMS: its inbox copy goes. An
// ordinary SMS of the same sender and second stays, and so does a second SMS
// with the copy's text: one record deletes one SMS. Another sender's SMS
// with the same second and text is the user's too.
TEST_F(SmsFilter, TheCopyOfAMidletsSmsIsDeletedOnce)
{
    StartDaemon();
    StartStore();
    context_.store.AddTimeStamp(kStamp, u"+15550001", SmsTextDigest(u"port copy"));
    const struct {
        const char16_t* text;
        int64_t stamp;
        const char* sender;
        bool deleted;
    } arrivals[] = {
        {u"ordinary", kStamp, "+15550001", false},         {u"port copy", kStamp, "+15550009", false},
        {u"port copy", kStamp + 1000, "+15550001", false}, {u"port copy", kStamp, "+15550001", true},
        {u"port copy", kStamp, "+15550001", false},
    };
    for (const auto& a : arrivals) {
        SCOPED_TRACE(std::string(a.sender) + " " + std::to_string(a.stamp));
        // The daemon has handled the SMS's notification.
        context_.notified.Add(a.stamp, std::u16string(a.sender, a.sender + std::strlen(a.sender)),
                              SmsTextDigest(a.text));
        const uint32_t id = Deliver(a.text, a.stamp, a.sender);
        const platform::mapi::RuleResult r = LastResult();
        EXPECT_EQ(r.entryId, id);
        EXPECT_EQ(r.clsid, "{D4A11236-895F-4115-8E43-08A424851F7F}");
        EXPECT_EQ(r.result, S_OK);
        EXPECT_EQ(r.eventType, a.deleted ? fnevObjectDeleted : 0u);
        EXPECT_EQ(r.handled, a.deleted ? MRC_HANDLED_DONTCONTINUE : MRC_NOT_HANDLED);
        EXPECT_EQ(InInbox(id), !a.deleted);
    }
    EXPECT_EQ(platform::mapi::Deletions().size(), 1u);

    // The daemon is never told of this one, and its radio cannot say whether
    // it holds it: the filter passes it on once its bound has passed.
    const uint32_t ordinary = Deliver(u"hello", kStamp + 2000);
    EXPECT_EQ(LastResult().handled, MRC_NOT_HANDLED);
    EXPECT_TRUE(InInbox(ordinary));

    // What the store saw of the module: loaded, no lock, one reference (its own).
    const std::vector<platform::mapi::RuleClientState> clients = platform::mapi::RuleClients();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0].server, "MoltraSmsMsgFilter.dll");
    EXPECT_TRUE(clients[0].loaded);
    EXPECT_TRUE(clients[0].unloadable);
    EXPECT_EQ(clients[0].references, 1);
}

// Each claim moves the test's clock on by this much: what the filter's bounds
// see of the time, however long the machine takes between two questions.
constexpr DWORD kClaimMs = 100;

// What the daemon of the claim table below does at the claims of the SMS
// "port copy" of that time stamp (its notification comes through no radio
// here).
struct ClaimScript {
    std::atomic<int64_t> stamp{0};
    std::atomic<int> claims{0};
    std::atomic<int> settledAt{0};   // the claim after which its notification has been handled; 0: never
    std::atomic<bool> taken{false};  // a MIDlet took it: its record is made then
    std::atomic<bool> busy{false};   // a notification is being handled until then
    // Busy for this long on the test's clock from the first claim (0: until
    // settledAt); then the SMS is unseen for one claim, after which its
    // notification is handled.
    std::atomic<DWORD> busyMs{0};
    std::atomic<DWORD> firstClaimAt{0};
} g_script;

void FollowScript(DaemonContext& context)
{
    const int claim = ++g_script.claims;
    if (claim == 1)
        g_script.firstClaimAt = GetTickCount();
    platform::time::AdvanceVirtualClock(kClaimMs);
    if (g_script.busyMs && g_script.busy && GetTickCount() - g_script.firstClaimAt >= g_script.busyMs) {
        g_script.busy = false;
        --context.handling;
        g_script.settledAt = claim + 1;
        return;
    }
    if (claim != g_script.settledAt)
        return;
    if (g_script.taken)
        context.store.AddTimeStamp(g_script.stamp, u"+15550001", SmsTextDigest(u"port copy"));
    context.notified.Add(g_script.stamp, u"+15550001", SmsTextDigest(u"port copy"));
    if (g_script.busy)
        --context.handling;
}

// The filter asks at once, and while the daemon may not have seen the SMS
// yet (its notification being handled, or not yet come from a radio that
// cannot say what it holds) it asks again, without the daemon's event, until
// the answer settles or its bound has passed. The bounds run on the test's
// clock.
TEST_F(SmsFilter, AsksAgainUntilTheDaemonHasSeenTheSms)
{
    platform::time::EnableVirtualClock();
    struct RealClock {
        ~RealClock() { platform::time::DisableVirtualClock(); }
    } realClock;
    StartDaemon();
    StartStore();
    context_.claimTried = FollowScript;
    // Longer than the filter asks about an SMS the daemon has not seen
    // (1.5 s), well within how long it asks while the daemon is busy (5 s).
    constexpr DWORD kLongBusyMs = 2000;
    const struct {
        const char* name;
        int settledAt;
        bool taken, busy, deleted;
        DWORD busyMs;
    } cases[] = {
        {"busy, then taken", 3, true, true, true, 0},
        {"not yet notified, then taken", 2, true, false, true, 0},
        {"not yet notified, then the user's", 2, false, false, false, 0},
        {"never notified", 0, false, false, false, 0},
        // The time an unseen SMS is given counts from the first unseen answer.
        {"busy for long, not yet notified, then taken", 0, true, true, true, kLongBusyMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script.stamp = kStamp + 1000 * (&c - cases);
        g_script.claims = 0;
        g_script.settledAt = c.settledAt;
        g_script.taken = c.taken;
        g_script.busy = c.busy;
        g_script.busyMs = c.busyMs;
        if (c.busy)
            ++context_.handling;
        const uint32_t id = Deliver(u"port copy", g_script.stamp);
        EXPECT_EQ(InInbox(id), !c.deleted);
        if (g_script.settledAt)
            EXPECT_EQ(g_script.claims, g_script.settledAt + 1) << "the filter did not stop at the settled answer";
        else
            EXPECT_EQ(g_script.claims, static_cast<int>(1500 / kClaimMs)) << "asked for 1.5 s of the test's clock";
        EXPECT_EQ(context_.handling, 0);
    }
    context_.claimTried = nullptr;
}

// A store call that fails leaves the SMS in the inbox, reported as not
// handled, even when the daemon claims it.
TEST_F(SmsFilter, StoreFailuresLeaveTheSmsInTheInbox)
{
    StartDaemon();
    StartStore();
    for (int i = 0; i < 4; ++i)
        context_.store.AddTimeStamp(kStamp, u"+15550001", SmsTextDigest(u"port copy"));
    const struct {
        const char* call;
        int nth;  // OpenEntry: 1 the message, 2 its folder
    } failures[] = {{"OpenEntry", 1}, {"GetProps", 1}, {"OpenEntry", 2}, {"DeleteMessages", 1}};
    for (const auto& f : failures) {
        SCOPED_TRACE(std::string(f.call) + " " + std::to_string(f.nth));
        ASSERT_TRUE(platform::mapi::FailNthStoreCall(f.call, f.nth));
        const uint32_t id = Deliver(u"port copy");
        EXPECT_EQ(LastResult().result, S_OK);
        EXPECT_EQ(LastResult().handled, MRC_NOT_HANDLED);
        EXPECT_TRUE(InInbox(id));
    }
    EXPECT_TRUE(platform::mapi::Deletions().empty());
}

// The daemon proxy fails as an exhausted heap fails (std::bad_alloc, none of
// our exceptions): the failure stays in the plug-in and the SMS passes on.
TEST_F(SmsFilter, AProxyThatThrowsLeavesTheSms)
{
    StartDaemon();
    StartStore();
    context_.store.AddTimeStamp(kStamp, u"+15550001", SmsTextDigest(u"port copy"));
    const uint32_t id = sim::msgstore::Deliver("+15550001", kStamp, {}, u"port copy");
    ASSERT_NE(id, 0u);
    t_failAllocationOfSize = sizeof(MoltraDaemonProxy);
    EXPECT_EQ(host_->ProcessArrivals(), 1);
    EXPECT_EQ(t_failAllocationOfSize, 0u) << "the proxy was not made";
    EXPECT_EQ(LastResult().result, S_OK);
    EXPECT_EQ(LastResult().handled, MRC_NOT_HANDLED);
    EXPECT_TRUE(InInbox(id));
    // The next SMS makes the proxy and is asked about as usual.
    const uint32_t next = Deliver(u"port copy");
    EXPECT_EQ(LastResult().handled, MRC_HANDLED_DONTCONTINUE);
    EXPECT_FALSE(InInbox(next));
}

// No daemon runs and none can be started (it is not installed): the SMS
// stays, and the next one is asked about again.
TEST_F(SmsFilter, DaemonUnreachableLeavesTheSms)
{
    StartStore();
    for (int i = 0; i < 2; ++i) {
        const uint32_t id = Deliver(u"hello");
        EXPECT_EQ(LastResult().result, S_OK);
        EXPECT_EQ(LastResult().handled, MRC_NOT_HANDLED);
        EXPECT_TRUE(InInbox(id));
    }
}

}  // namespace
