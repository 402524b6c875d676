// The Bluetooth porting API over the simulated radio: every request is
// answered by an event in the run's Bluetooth event queue, which the tests
// read back as words {request id, code, result, ...}.
#include "zv_jabwt.h"
#include "zv_jabwt_internal.h"

#include "event_fixture.h"
#include "kjava_mbox.h"
#include "km_notifiers.h"
#include "kve_run_services.h"
#include "mx_sections.h"

#include "bluetooth/radio.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace radio = sim::bluetooth;

using Words = std::vector<int32_t>;

constexpr uint64_t kLocal = 0x0012345678ABULL;
constexpr uint32_t kLocalClass = 0x5A020C;

struct Prompt {
    static inline std::u16string lastText;
    static inline int prompts = 0;
    static inline LRESULT answer = IDYES;
};

class ZvJabwtTest : public EventFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        std::ofstream(root_.HostPath("profile.conf"), std::ios::app)
            << "bt.address=0x0012345678AB\nbt.cod=0x5A020C\nbt.radio=1\n";
        radio::Reset();
        ASSERT_EQ(kjava_mbox_createAll(), 0);
        mxEventQueue* queue = mxEvent_createQueue(256, 24, 0);
        ASSERT_GT(KmmJabwtRegisterEventQueue(queue), 0);
        waitId_ = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
        Prompt::lastText.clear();
        Prompt::prompts = 0;
        Prompt::answer = IDYES;
        KveRunServices services{};
        services.btMessageBox = [](const WCHAR* text, UINT type) -> LRESULT {
            EXPECT_EQ(type, static_cast<UINT>(MB_YESNO));
            Prompt::lastText = text;
            ++Prompt::prompts;
            return Prompt::answer;
        };
        kve_setRunServices(services);
        ASSERT_EQ(ZvJabwtLocDevReqInitialize(1), 0);
        ASSERT_EQ(Next(), (Words{1, ZV_JABWT_EV_INITIALIZED, 0}));
    }
    void TearDown() override
    {
        ZvJabwtTest_failJobThreads(false);
        ZvJabwtFinalize();
        EXPECT_EQ(Take(waitId_), Words()) << "no event after the last one expected";
        kjava_mbox_closeAll();
        kve_setRunServices(KveRunServices{});
        radio::Reset();
        EventFixture::TearDown();
    }

    // The next event, cut to the length its code gives.
    Words Next()
    {
        Words event;
        const bool arrived = test_support::WaitUntil([&] {
            event = Take(waitId_);
            return !event.empty();
        });
        EXPECT_TRUE(arrived) << "no event came";
        if (event.size() >= 2)
            event.resize(std::min<size_t>(event.size(), static_cast<uint32_t>(event[1]) >> 16));
        return event;
    }

    static radio::Peer PeerAt(uint64_t address, std::u16string name)
    {
        radio::Peer peer;
        peer.address = address;
        peer.name = std::move(name);
        peer.classOfDevice = 0x5A020C;
        return peer;
    }
    static std::vector<uint8_t> Address(uint64_t stackAddress)
    {
        std::vector<uint8_t> bytes(6);
        ZvJabwt_fromStackAddress(stackAddress, bytes.data());
        return bytes;
    }

    int waitId_ = 0;
};

// ---- Worker and requests ----

TEST_F(ZvJabwtTest, AddressesTurnAroundBetweenJavaAndStackOrder)
{
    struct Case {
        uint8_t java[6];
        uint64_t stack;
    };
    const Case cases[] = {
        {{0x00, 0x12, 0x34, 0x56, 0x78, 0xAB}, 0x0012345678ABULL},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFFFFFFULL},
        {{0x01, 0, 0, 0, 0, 0}, 0x010000000000ULL},
        {{0, 0, 0, 0, 0, 0x01}, 0x000000000001ULL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZvJabwt_toStackAddress(c.java), c.stack);
        uint8_t back[6] = {};
        ZvJabwt_fromStackAddress(c.stack | 0xABCD000000000000ULL, back);  // the upper bytes are not address
        EXPECT_EQ(std::memcmp(back, c.java, 6), 0);
    }
}

TEST_F(ZvJabwtTest, SecondInitialiseAnswersItselfAndLeavesOneWorker)
{
    ASSERT_EQ(ZvJabwtLocDevReqInitialize(2), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INITIALIZED, 0}));
    // One stop ends the only worker: a request queued then waits for the
    // next start, which drops it.
    ZvJabwtFinalize();
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(3), 0);
    ASSERT_EQ(ZvJabwtLocDevReqInitialize(4), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_INITIALIZED, 0}));
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(5), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_LOCDEV_GOT_COD, static_cast<int32_t>(kLocalClass)}));
}

TEST_F(ZvJabwtTest, StopEndsTheWorkerBeforeRequestsQueuedBehindIt)
{
    ASSERT_TRUE(ZvJabwt_queue(ZV_JABWT_CAT_STOP, 0, 0));
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(2), 0);
    ZvJabwtFinalize();  // waits for the worker, which took the first stop
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_BLUETOOTH), 1);
    ASSERT_EQ(ZvJabwtLocDevReqInitialize(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_INITIALIZED, 0}));
}

TEST_F(ZvJabwtTest, IgnoredRequestPostsNothingAndUnmadeJobThreadAnswersFailure)
{
    ASSERT_TRUE(ZvJabwt_queue(ZV_JABWT_CAT_ACLLINK, 128, 2));
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_LOCDEV_GOT_COD, static_cast<int32_t>(kLocalClass)}));

    ZvJabwtTest_failJobThreads(true);
    ZvJabwt_startJob(ZvJabwtBody{97, 4, {}}, [](LPVOID) -> DWORD { return 0; }, 1024, ZV_JABWT_EV_RFCOMM_ACCEPTED);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_ACCEPTED, -1, 0}));
}

// ---- Local device ----

TEST_F(ZvJabwtTest, AccessCodesOutsideTheInquirySetAreRefusedAtOnce)
{
    struct Case {
        int32_t code;
        bool accepted;
    };
    const Case cases[] = {
        {0, true},         {ZV_JABWT_GIAC, true}, {ZV_JABWT_LIAC, true}, {0x9E8B3F, true},
        {0x9E8B40, false}, {0x9E8AFF, false},     {-1, false},
    };
    int32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const int result = ZvJabwtLocDevReqSetDiscoverable(++id, c.code);
        EXPECT_EQ(result, c.accepted ? 0 : ZV_JABWT_ERR_BAD_ACCESS_CODE);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_LOCDEV_SET_IAC, c.accepted ? 0 : ZV_JABWT_ERR_BAD_ACCESS_CODE}));
        if (!c.accepted)
            continue;
        int32_t shown = -1;
        ASSERT_EQ(ZvJabwtLocDevGetDiscoverable(&shown), 0);
        EXPECT_EQ(shown, c.code);
        EXPECT_EQ(radio::Mode(), c.code ? radio::kRadioDiscoverable : radio::kRadioConnectable);
    }
    EXPECT_EQ(ZvJabwtLocDevGetDiscoverable(nullptr), -1);
}

TEST_F(ZvJabwtTest, ReadingTheAddressStartsTheRadioWhenTheStackComesUp)
{
    for (int delayMs : {0, 50}) {
        SCOPED_TRACE(delayMs);
        radio::SetMode(radio::kRadioOff);
        radio::SetStackStartDelayMs(delayMs);
        EXPECT_EQ(ZvJabwtLocDevIsPowerOn(), 0);
        uint8_t address[6] = {};
        ASSERT_EQ(ZvJabwtLocDevGetAddress(address), 0);
        EXPECT_EQ(ZvJabwt_toStackAddress(address), kLocal);
        EXPECT_EQ(radio::Mode(), radio::kRadioConnectable);
        EXPECT_EQ(ZvJabwtLocDevIsPowerOn(), 1);
    }
    EXPECT_EQ(ZvJabwtLocDevGetAddress(nullptr), -1);
}

TEST_F(ZvJabwtTest, ReadingTheAddressFailsWhenTheStackNeverComesUp)
{
    radio::SetMode(radio::kRadioOff);
    radio::SetStackStartDelayMs(-1);
    uint8_t address[6] = {};
    EXPECT_EQ(ZvJabwtLocDevGetAddress(address), -1);  // after the 6000 ms wait
}

TEST_F(ZvJabwtTest, ServiceClassesKeepTheDeviceClassBits)
{
    ASSERT_EQ(ZvJabwtLocDevReqSetServiceClasses(2, 0x00200000 | 0x1FFF), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_LOCDEV_SET_COD, 0}));
    EXPECT_EQ(radio::ClassOfDevice(), 0x0020020Cu);

    radio::SetCallFails(radio::Call::WriteClass, true);
    ASSERT_EQ(ZvJabwtLocDevReqSetServiceClasses(3, 0x00400000), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_LOCDEV_SET_COD, -1}));
    radio::SetCallFails(radio::Call::ReadClass, true);
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(4), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_LOCDEV_GOT_COD, -1}));
}

TEST_F(ZvJabwtTest, FriendlyNameIsTheHostName)
{
    char name[248];
    const int length = ZvJabwtLocDevGetFriendlyName(name);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::strlen(name), static_cast<size_t>(length));
    EXPECT_EQ(ZvJabwtLocDevGetFriendlyName(nullptr), -1);
}

// ---- Remote names ----

TEST_F(ZvJabwtTest, RemoteNamesComeFromTheCacheUntilTheNinthDeviceReplacesTheFirst)
{
    for (int i = 1; i <= 9; ++i)
        radio::AddPeer(PeerAt(0xA0 + i, u"Caf\u00e9 " + std::u16string(1, static_cast<char16_t>(u'0' + i))));
    char name[64];
    auto ask = [&](int device, int32_t id, int askAgain = 0) {
        const auto address = Address(0xA0 + device);
        EXPECT_EQ(ZvJabwtRemDevReqGetFriendlyName(id, address.data(), askAgain, name, sizeof name), 0);
        return Next();
    };
    // UTF-8: the accented letter takes two bytes.
    EXPECT_EQ(ask(1, 2), (Words{2, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, 7}));
    EXPECT_STREQ(name, "Caf\xc3\xa9 1");
    EXPECT_EQ(ask(1, 3), (Words{3, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, 7}));
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 1);
    EXPECT_EQ(ask(1, 4, 1), (Words{4, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, 7}));
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 2);

    for (int device = 2; device <= 9; ++device)
        ask(device, 10 + device);
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 10);
    ask(2, 30);  // still cached
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 10);
    ask(1, 31);  // replaced by the ninth
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 11);
    EXPECT_STREQ(name, "Caf\xc3\xa9 1");
}

TEST_F(ZvJabwtTest, RemoteNameFailuresAnswerTheirCodes)
{
    radio::Peer mute = PeerAt(0xB1, u"Mute");
    mute.nameQueryFails = true;
    radio::AddPeer(mute);
    char name[32];
    const auto address = Address(0xB1);
    // Missing arguments answer at once.
    EXPECT_EQ(ZvJabwtRemDevReqGetFriendlyName(2, nullptr, 0, name, sizeof name), -1);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, -1}));
    EXPECT_EQ(ZvJabwtRemDevReqGetFriendlyName(3, address.data(), 0, nullptr, 32), -1);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, -1}));
    EXPECT_EQ(ZvJabwtRemDevReqGetFriendlyName(4, address.data(), 0, name, 0), -1);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, -1}));

    ASSERT_EQ(ZvJabwtRemDevReqGetFriendlyName(5, address.data(), 0, name, sizeof name), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, -1}));
    radio::SetMode(radio::kRadioOff);
    ASSERT_EQ(ZvJabwtRemDevReqGetFriendlyName(6, address.data(), 0, name, sizeof name), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, ZV_JABWT_ERR_BAD_ACCESS_CODE}));
}

// ---- Trusted devices ----

TEST_F(ZvJabwtTest, TrustPromptAddsTheDeviceOnlyWhenTheUserSaysYes)
{
    radio::AddPeer(PeerAt(0xC1, u"Headset"));
    uint8_t record[16] = {};
    ZvJabwt_fromStackAddress(0xC1, record);
    record[8] = 7;
    record[12] = 9;

    Prompt::answer = IDNO;
    ASSERT_EQ(ZvJabwtBccReqAuthorize(2, record), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, 0}));
    EXPECT_EQ(Prompt::lastText, u"Do you want to add Headset into your trusted device list?");
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDeviceCount(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_BCC_GOT_PREKNOWN_COUNT, 0}));

    Prompt::answer = IDYES;
    ASSERT_EQ(ZvJabwtBccReqAuthorize(4, record), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, 1}));
    ASSERT_EQ(ZvJabwtBccReqIsTrusted(5, record), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT, 1}));
    record[12] = 10;  // every byte of the record counts
    ASSERT_EQ(ZvJabwtBccReqIsTrusted(6, record), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT, 0}));
    ASSERT_EQ(ZvJabwtBccReqIsAuthorized(7, record), 0);
    EXPECT_EQ(Next(), (Words{7, ZV_JABWT_EV_BCC_GOT_AUTHORIZED_STAT, 1}));

    uint8_t devices[12] = {};
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDevices(8, devices, 1), 0);  // capacity equal to the count
    EXPECT_EQ(Next(), (Words{8, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, -1}));
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDevices(9, devices, 2), 0);
    EXPECT_EQ(Next(), (Words{9, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, 1}));
    EXPECT_EQ(ZvJabwt_toStackAddress(devices), 0xC1u);
    EXPECT_EQ(ZvJabwtBccReqGetPreknownDevices(10, nullptr, 2), -1);
    EXPECT_EQ(Next(), (Words{10, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, -1}));
}

TEST_F(ZvJabwtTest, FullTrustedTableRefusesTheNextDeviceAndKeepsItsEntries)
{
    uint8_t record[16] = {};
    for (int i = 0; i < 100; ++i) {
        ZvJabwt_fromStackAddress(0xD000 + i, record);
        ASSERT_EQ(ZvJabwtBccReqAuthorize(100 + i, record), 0);
        ASSERT_EQ(Next(), (Words{100 + i, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, 1}));
    }
    // A device without a name is shown by its address.
    EXPECT_EQ(Prompt::lastText, u"Do you want to add 00000000D063 into your trusted device list?");
    ZvJabwt_fromStackAddress(0xE000, record);
    ASSERT_EQ(ZvJabwtBccReqAuthorize(2, record), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_BCC_AUTHORIZATION_COMPLETED, -1}));
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDeviceCount(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_BCC_GOT_PREKNOWN_COUNT, 100}));
    ZvJabwt_fromStackAddress(0xD000, record);
    ASSERT_EQ(ZvJabwtBccReqIsTrusted(4, record), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_BCC_GOT_TRUSTED_STAT, 1}));
}

// ---- Links ----

TEST_F(ZvJabwtTest, LinkStateFollowsAuthenticationKeyAndRole)
{
    radio::Peer linked = PeerAt(0xF1, u"Linked");
    linked.linked = true;
    linked.linkKey[3] = 1;
    radio::AddPeer(linked);
    radio::Peer refusing = PeerAt(0xF2, u"Refusing");
    refusing.linked = true;
    refusing.authenticates = false;
    refusing.encrypts = false;
    radio::AddPeer(refusing);
    const auto a = Address(0xF1);
    const auto r = Address(0xF2);

    auto state = [&](const std::vector<uint8_t>& address, int32_t kind, int32_t id) {
        EXPECT_EQ(ZvJabwtAclLinkReqGetState(id, address.data(), kind), 0);
        return Next();
    };
    EXPECT_EQ(state(a, ZV_JABWT_IS_AUTHENTICATED, 2), (Words{2, ZV_JABWT_EV_ACLLINK_GOT_STATE, 0}));
    ASSERT_EQ(ZvJabwtAclLinkReqAuthenticate(3, a.data()), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_ACLLINK_AUTHENTICATED, 0}));
    EXPECT_EQ(state(a, ZV_JABWT_IS_AUTHENTICATED, 4), (Words{4, ZV_JABWT_EV_ACLLINK_GOT_STATE, 1}));
    EXPECT_EQ(state(a, ZV_JABWT_IS_ENCRYPTED, 5), (Words{5, ZV_JABWT_EV_ACLLINK_GOT_STATE, 1}));
    EXPECT_EQ(state(r, ZV_JABWT_IS_ENCRYPTED, 6), (Words{6, ZV_JABWT_EV_ACLLINK_GOT_STATE, 0}));
    EXPECT_EQ(state(a, ZV_JABWT_IS_MASTER, 7), (Words{7, ZV_JABWT_EV_ACLLINK_GOT_STATE, 0}));

    ASSERT_EQ(ZvJabwtAclLinkReqAuthenticate(8, r.data()), 0);
    EXPECT_EQ(Next(), (Words{8, ZV_JABWT_EV_ACLLINK_AUTHENTICATED, -1}));
    ASSERT_EQ(ZvJabwtAclLinkReqSetEncryption(9, r.data(), 1), 0);
    EXPECT_EQ(Next(), (Words{9, ZV_JABWT_EV_ACLLINK_SET_ENCRYPTION, -1}));
    ASSERT_EQ(ZvJabwtAclLinkReqSetEncryption(10, a.data(), 1), 0);
    EXPECT_EQ(Next(), (Words{10, ZV_JABWT_EV_ACLLINK_SET_ENCRYPTION, 0}));

    // Bad arguments queue nothing.
    EXPECT_EQ(ZvJabwtAclLinkReqGetState(11, a.data(), 3), -1);
    EXPECT_EQ(ZvJabwtAclLinkReqGetState(12, nullptr, 0), -1);
    EXPECT_EQ(ZvJabwtAclLinkReqAuthenticate(13, nullptr), -1);
    EXPECT_EQ(ZvJabwtAclLinkReqSetEncryption(14, nullptr, 1), -1);
}

}  // namespace
