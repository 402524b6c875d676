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
#include "core/device_root.h"
#include "run_child.h"
#include "time/clock.h"

#include "wait_until.h"
#include <bthutil.h>

#include <winsock2.h>
#include <ws2bth.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

namespace radio = sim::bluetooth;

using Words = std::vector<int32_t>;

// The address and class must agree with the bt.address and bt.cod lines that SetUp writes into the
// profile, because tests compare what the simulated radio reports with these constants.
constexpr uint64_t kLocal = 0x0012345678ABULL;
constexpr uint32_t kLocalClass = 0x5A020C;

// Stands in for the user at the yes/no question. The fields are static so that the message box
// callback, a lambda without captures, can reach them; SetUp puts them back because they outlive a
// single test.
struct Prompt {
    static inline std::u16string lastText;
    static inline int prompts = 0;
    static inline LRESULT answer = IDYES;
};

// Brings up a radio, an event queue and a started worker for one test. A test sends requests with
// ids of its own and reads the answers with Next in the order they were posted. An answer left
// unread fails the test in TearDown, so a test also proves that nothing extra was posted.
class ZvJabwtTest : public EventFixture {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mxSection_reinitializeVm(), 0);
        EventFixture::SetUp();
        // The profile is opened for appending, so what the base fixture wrote stays. Tests add
        // further lines in the same way to script the radio.
        std::ofstream(root_.HostPath("profile.conf"), std::ios::app)
            << "bt.address=0x0012345678AB\nbt.cod=0x5A020C\nbt.radio=1\n";
        radio::Reset();
        ASSERT_EQ(kjava_mbox_createAll(), 0);
        mxEventQueue* queue = mxEvent_createQueue(256, 24, 0);
        ASSERT_GT(KmmJabwtRegisterEventQueue(queue), 0);
        // Take uses this id to fetch events from the queue, so the registration has to precede the
        // first request.
        waitId_ = mxEvent_registerThread(queue, MX_EVENT_CLASS_2);
        Prompt::lastText.clear();
        Prompt::prompts = 0;
        Prompt::answer = IDYES;
        // The callback has to be installed before a request can ask the user something. It also
        // checks that the question is asked with yes and no buttons.
        KveRunServices services{};
        services.bluetooth.btMessageBox = [](const WCHAR* text, UINT type) -> LRESULT {
            EXPECT_EQ(type, static_cast<UINT>(MB_YESNO));
            Prompt::lastText = text;
            ++Prompt::prompts;
            return Prompt::answer;
        };
        kve_setRunServices(services);
        // The start takes request id 1 and its event is consumed here, so a test begins with an
        // empty queue and usually counts from 2.
        ASSERT_EQ(ZvJabwtLocDevReqInitialize(1), 0);
        ASSERT_EQ(Next(), (Words{1, ZV_JABWT_EV_INITIALIZED, 0}));
    }
    void TearDown() override
    {
        // A test may have made job threads fail; the setting is undone for the tests after it. The
        // worker is then stopped before the queue is checked, so that it cannot add an event
        // behind the check.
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
        // Answers come from other threads, so the queue is polled until an event appears or the
        // wait gives up. On a timeout the words come back empty, which is why tests that index
        // into an event check its size first.
        const bool arrived = test_support::WaitUntil([&] {
            event = Take(waitId_);
            return !event.empty();
        });
        EXPECT_TRUE(arrived) << "no event came";
        // The upper half of the event code holds the number of words in the event: an upper half
        // of 3 leaves the id, the code and one result. The cast keeps the shift unsigned, and the
        // minimum keeps resize from adding words that never came.
        if (event.size() >= 2)
            event.resize(std::min<size_t>(event.size(), static_cast<uint32_t>(event[1]) >> 16));
        return event;
    }

    // Gives a peer the same device class as the local device. Everything else keeps the
    // simulator's defaults, which tests change before they add the peer.
    static radio::Peer PeerAt(uint64_t address, std::u16string name)
    {
        radio::Peer peer;
        peer.address = address;
        peer.name = std::move(name);
        peer.classOfDevice = 0x5A020C;
        return peer;
    }
    // Converts an address as the stack keeps it, in one integer, into the six bytes the porting
    // API takes.
    static std::vector<uint8_t> Address(uint64_t stackAddress)
    {
        std::vector<uint8_t> bytes(6);
        ZvJabwt_fromStackAddress(stackAddress, bytes.data());
        return bytes;
    }

    int waitId_ = 0;
};

// ---- SDP records for the tests ----

using Bytes = std::vector<uint8_t>;

// An attribute in a record is its id, written as a 16-bit unsigned element with header 0x09,
// followed by the value element. The value has to be encoded already: id 0x0100 with the text "x"
// gives 09 01 00 25 01 78.
Bytes Attribute(uint16_t id, Bytes value)
{
    Bytes out = {0x09, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)};
    out.insert(out.end(), value.begin(), value.end());
    return out;
}
// Header 0x0A announces four bytes, high byte first. With the three bytes of its id, a record
// handle attribute is therefore 8 bytes long, a size that later checks subtract.
Bytes Uint32(uint32_t v)
{
    return {0x0A, static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
// One UUID wrapped in a sequence, five bytes in all: 0x1101 becomes 35 03 19 11 01.
Bytes Uuid16Sequence(uint16_t uuid)
{
    return {0x35, 0x03, 0x19, static_cast<uint8_t>(uuid >> 8), static_cast<uint8_t>(uuid)};
}
// The length has a single byte, so this form holds at most 255 characters. Longer names are built
// by hand with header 0x26.
Bytes Text(const std::string& text)
{
    Bytes out = {0x25, static_cast<uint8_t>(text.size())};
    out.insert(out.end(), text.begin(), text.end());
    return out;
}
// A sequence with a 1-, 2- or 4-byte length.
Bytes Sequence(const std::vector<Bytes>& parts, int lengthBytes = 1)
{
    Bytes body;
    for (const Bytes& p : parts)
        body.insert(body.end(), p.begin(), p.end());
    // The header names the width of the length that follows, and the length is written high byte
    // first. A body of five bytes starts with 35 05 in the one-byte form and with 36 00 05 in the
    // two-byte form. The body must fit the width, as the upper bytes of a larger size are not
    // written.
    Bytes out = {static_cast<uint8_t>(lengthBytes == 1 ? 0x35 : lengthBytes == 2 ? 0x36 : 0x37)};
    for (int i = lengthBytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(body.size() >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// A serial-port service on an RFCOMM channel.
Bytes SerialRecord(uint32_t handle, const std::string& name, uint16_t serviceClass = 0x1101)
{
    // Tests rely on this layout. The sequence header takes 2 bytes, the handle and class
    // attributes 8 each, so the protocol attribute starts at offset 18 and takes 17 bytes. It
    // lists L2CAP, then RFCOMM with channel 5. The name comes last: "Chat" takes 9 bytes, for a
    // record of 44.
    return Sequence({Attribute(0x0000, Uint32(handle)), Attribute(0x0001, Uuid16Sequence(serviceClass)),
                     Attribute(0x0004, Sequence({Sequence({{0x19, 0x01, 0x00}}),
                                                 Sequence({{0x19, 0x00, 0x03}, {0x08, 0x05}})})),
                     Attribute(0x0100, Text(name))});
}
// The 128-bit form of a 16-bit UUID.
Bytes Uuid128(uint16_t uuid)
{
    // The Bluetooth base UUID with the short value in its third and fourth bytes: 0x1101 gives 00
    // 00 11 01 and the fixed twelve bytes after it. Service searches take their UUIDs in this
    // form, 16 bytes apiece and one after another.
    return {0x00,
            0x00,
            static_cast<uint8_t>(uuid >> 8),
            static_cast<uint8_t>(uuid),
            0x00,
            0x00,
            0x10,
            0x00,
            0x80,
            0x00,
            0x00,
            0x80,
            0x5F,
            0x9B,
            0x34,
            0xFB};
}

// ---- Worker and requests ----

TEST_F(ZvJabwtTest, AddressesTurnAroundBetweenJavaAndStackOrder)
{
    // The Java side holds the most significant byte first. The two cases with a single 01 at
    // either end would catch a swapped order, which the case of equal bytes cannot show.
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

// If the second start had made a second worker, one stop would leave the other running and request
// 3 would be answered. The next event being the one for request 4 shows that there was one worker
// and that the new start emptied the mailbox.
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

// The stop is queued by hand so that a request can be placed behind it. That request is still in
// the mailbox once the worker has ended, and the next start discards it: the first event
// afterwards belongs to request 3, not 2.
TEST_F(ZvJabwtTest, StopEndsTheWorkerBeforeRequestsQueuedBehindIt)
{
    ASSERT_TRUE(ZvJabwt_queue(ZV_JABWT_CAT_STOP, 0, 0));
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(2), 0);
    ZvJabwtFinalize();  // waits for the worker, which took the first stop
    EXPECT_EQ(kjava_mbox_hasMessage(KJAVA_MBOX_BLUETOOTH), 1);
    ASSERT_EQ(ZvJabwtLocDevReqInitialize(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_INITIALIZED, 0}));
}

// An absent event is shown by order: the odd link request is queued first, yet the first event to
// arrive answers the device class request behind it.
TEST_F(ZvJabwtTest, IgnoredRequestPostsNothingAndUnmadeJobThreadAnswersFailure)
{
    ASSERT_TRUE(ZvJabwt_queue(ZV_JABWT_CAT_ACLLINK, 128, 2));
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(3), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_LOCDEV_GOT_COD, static_cast<int32_t>(kLocalClass)}));

    // The job function posts nothing itself, so the failure event can only come from the failed
    // start. The 4 in the body is the request id that comes back in the event, with -1 as result
    // and 0 where an accepted socket would stand.
    ZvJabwtTest_failJobThreads(true);
    ZvJabwt_startJob(
        ZvJabwtBody{97, 4, {}}, [](LPVOID) -> DWORD { return 0; }, 1024, ZV_JABWT_EV_RFCOMM_ACCEPTED);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_ACCEPTED, -1, 0}));
}

// ---- Local device ----

TEST_F(ZvJabwtTest, AccessCodesOutsideTheInquirySetAreRefusedAtOnce)
{
    // The cases lie at the edges of the accepted range: 0x9E8B3F is taken, while 0x9E8B40 and
    // 0x9E8AFF are not. Code 0 is taken as well and switches discovery off.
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
        // A refused code is reported twice, as the return value and as an event, so the event has
        // to be read in both cases to keep the queue in step.
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_LOCDEV_SET_IAC, c.accepted ? 0 : ZV_JABWT_ERR_BAD_ACCESS_CODE}));
        if (!c.accepted)
            continue;
        int32_t shown = -1;
        ASSERT_EQ(ZvJabwtLocDevGetDiscoverable(&shown), 0);
        EXPECT_EQ(shown, c.code);
        // A nonzero access code leaves the radio discoverable; 0 leaves it connectable, so known
        // devices can still reach it.
        EXPECT_EQ(radio::Mode(), c.code ? radio::kRadioDiscoverable : radio::kRadioConnectable);
    }
    EXPECT_EQ(ZvJabwtLocDevGetDiscoverable(nullptr), -1);
}

// With a delay of 0 the stack is up at once, and with 50 it comes up while the address call is
// waiting. Either way the call turns a switched-off radio on and leaves it connectable, not
// discoverable.
TEST_F(ZvJabwtTest, ReadingTheAddressStartsTheRadioWhenTheStackComesUp)
{
    for (int delayMs : {0, 50}) {
        SCOPED_TRACE(delayMs);
        ASSERT_EQ(ZvJabwt_setRadioMode(BTH_POWER_OFF), 0);  // resets the stack's event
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

// A delay of -1 means the stack does not come up at all, so the address call has to give up by
// itself instead of blocking its caller for good.
TEST_F(ZvJabwtTest, ReadingTheAddressFailsWhenTheStackNeverComesUp)
{
    ASSERT_EQ(ZvJabwt_setRadioMode(BTH_POWER_OFF), 0);
    radio::SetStackStartDelayMs(-1);
    uint8_t address[6] = {};
    EXPECT_EQ(ZvJabwtLocDevGetAddress(address), -1);  // after the 6000 ms wait
}

// The request may change the service bits but not the low 13 bits. The old class 0x5A020C keeps
// 0x020C there, the request adds 0x200000, and its own 0x1FFF is dropped, giving 0x20020C. The old
// service bits 0x5A0000 are replaced, not merged.
TEST_F(ZvJabwtTest, ServiceClassesKeepTheDeviceClassBits)
{
    ASSERT_EQ(ZvJabwtLocDevReqSetServiceClasses(2, 0x00200000 | 0x1FFF), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_LOCDEV_SET_COD, 0}));
    EXPECT_EQ(radio::ClassOfDevice(), 0x0020020Cu);

    // A failed write is reported by the set request and a failed read by the get request, both
    // with -1 in the place of the result.
    radio::SetCallFails(radio::Call::WriteClass, true);
    ASSERT_EQ(ZvJabwtLocDevReqSetServiceClasses(3, 0x00400000), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_LOCDEV_SET_COD, -1}));
    radio::SetCallFails(radio::Call::ReadClass, true);
    ASSERT_EQ(ZvJabwtLocDevReqGetDeviceClass(4), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_LOCDEV_GOT_COD, -1}));
}

// The returned length leaves out the terminator, as the comparison with strlen shows, and a null
// buffer is refused.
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
    // Nine peers are one more than the cache holds. The number of name queries that reach the
    // radio tells whether an answer came from the cache.
    for (int i = 1; i <= 9; ++i)
        radio::AddPeer(PeerAt(0xA0 + i, u"Caf\u00e9 " + std::u16string(1, static_cast<char16_t>(u'0' + i))));
    char name[64];
    // The name buffer is filled while the request is handled, so it may be read only after the
    // event has come. Waiting inside the helper also lets all the calls share one buffer.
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

    // Two queries have been made so far, the first and the forced one. Devices 2 to 9 add eight,
    // which makes ten. The ninth pushes out device 1 and no other, so asking for device 2 adds
    // none and asking for device 1 makes eleven.
    for (int device = 2; device <= 9; ++device)
        ask(device, 10 + device);
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 10);
    ask(2, 30);  // still cached
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 10);
    ask(1, 31);  // replaced by the ninth
    EXPECT_EQ(radio::QueryCount(radio::Query::RemoteName), 11);
    EXPECT_STREQ(name, "Caf\xc3\xa9 1");
}

// Three failures are told apart from the caller's side: a missing argument returns -1 and posts an
// event as well, a failed query is accepted and answered with -1, and a radio that is off is
// answered with a code of its own.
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
    // The radio is switched off last, since the earlier cases need it on to reach the failing
    // query.
    radio::SetMode(radio::kRadioOff);
    ASSERT_EQ(ZvJabwtRemDevReqGetFriendlyName(6, address.data(), 0, name, sizeof name), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_REMDEV_GOT_FRIENDLY_NAME, ZV_JABWT_ERR_BAD_ACCESS_CODE}));
}

// ---- Trusted devices ----

TEST_F(ZvJabwtTest, TrustPromptAddsTheDeviceOnlyWhenTheUserSaysYes)
{
    // A trusted device record has 16 bytes, with the address in the first six. Bytes 8 and 12 are
    // set so that the later comparison covers more than the address.
    radio::AddPeer(PeerAt(0xC1, u"Headset"));
    uint8_t record[16] = {};
    ZvJabwt_fromStackAddress(0xC1, record);
    record[8] = 7;
    record[12] = 9;

    // A refusal is answered with 0, not with an error, and the count read afterwards shows that
    // nothing was stored.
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
    // The same record, with byte 12 changed from 9 to 10, is no longer trusted but still counts as
    // authorised.
    ASSERT_EQ(ZvJabwtBccReqIsAuthorized(7, record), 0);
    EXPECT_EQ(Next(), (Words{7, ZV_JABWT_EV_BCC_GOT_AUTHORIZED_STAT, 1}));

    // Room for two addresses of six bytes. With one device stored, a capacity of 1 fails and a
    // capacity of 2 works: the capacity has to be greater than the count, not merely equal to it.
    uint8_t devices[12] = {};
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDevices(8, devices, 1), 0);  // capacity equal to the count
    EXPECT_EQ(Next(), (Words{8, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, -1}));
    ASSERT_EQ(ZvJabwtBccReqGetPreknownDevices(9, devices, 2), 0);
    EXPECT_EQ(Next(), (Words{9, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, 1}));
    EXPECT_EQ(ZvJabwt_toStackAddress(devices), 0xC1u);
    EXPECT_EQ(ZvJabwtBccReqGetPreknownDevices(10, nullptr, 2), -1);
    EXPECT_EQ(Next(), (Words{10, ZV_JABWT_EV_BCC_GOT_PREKNOWN_DEVICES, -1}));
}

// Fills the table with addresses 0xD000 to 0xD063, a hundred in all, under request ids 100 to 199.
// The next device gets -1 although the user says yes, and the count and the first entry show that
// nothing was pushed out.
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
    // The first peer accepts authentication and encryption while the second refuses both. Both are
    // linked beforehand, so a failure comes from the security step and not from a missing link.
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
    // The order matters: the link counts as not authenticated until the authentication request has
    // succeeded, and the same question asked afterwards gives 1.
    EXPECT_EQ(state(a, ZV_JABWT_IS_AUTHENTICATED, 2), (Words{2, ZV_JABWT_EV_ACLLINK_GOT_STATE, 0}));
    ASSERT_EQ(ZvJabwtAclLinkReqAuthenticate(3, a.data()), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_ACLLINK_AUTHENTICATED, 0}));
    EXPECT_EQ(state(a, ZV_JABWT_IS_AUTHENTICATED, 4), (Words{4, ZV_JABWT_EV_ACLLINK_GOT_STATE, 1}));
    // No encryption was requested for this link: the successful authentication was enough for the
    // state to read as encrypted. The refusing peer's link reads 0.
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
    // Unlike the remote name requests, these calls report a bad argument through the return value
    // alone. An event posted by one of them would be found in TearDown.
    EXPECT_EQ(ZvJabwtAclLinkReqGetState(12, nullptr, 0), -1);
    EXPECT_EQ(ZvJabwtAclLinkReqAuthenticate(13, nullptr), -1);
    EXPECT_EQ(ZvJabwtAclLinkReqSetEncryption(14, nullptr, 1), -1);
}

// ---- Inquiry, service search and records ----

TEST_F(ZvJabwtTest, InquiryReportsEveryDiscoverableDeviceInOrder)
{
    // The addresses are deliberately not in numerical order, so the loop shows that devices are
    // reported in the order they were added.
    const uint64_t addresses[] = {0x001122334455, 0x00AABBCCDDEE, 0x000000000101};
    for (uint64_t a : addresses)
        radio::AddPeer(PeerAt(a, u"Device"));
    // This peer is present but not discoverable. It must neither be reported nor counted, so the
    // completion event says 3 and not 4.
    radio::Peer hidden = PeerAt(0x0000000000FF, u"Hidden");
    hidden.discoverable = false;
    radio::AddPeer(hidden);

    ASSERT_EQ(ZvJabwtInqReqStartInquiry(2, ZV_JABWT_GIAC), 0);
    for (uint64_t a : addresses) {
        // A discovery event has six words: the class is in the fourth, and the address fills the
        // last two as eight bytes, of which the first six are meaningful.
        const Words found = Next();
        ASSERT_EQ(found.size(), 6u);
        EXPECT_EQ(found[1], static_cast<int32_t>(ZV_JABWT_EV_INQ_DEVICE_DISCOVERED));
        EXPECT_EQ(found[3], 0x5A020C);
        uint8_t address[8];
        std::memcpy(address, &found[4], 8);
        EXPECT_EQ(ZvJabwt_toStackAddress(address), a);
    }
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INQ_COMPLETED, 3}));

    // A refused code returns -1, while the event carries the more exact reason.
    EXPECT_EQ(ZvJabwtInqReqStartInquiry(3, 0x9E8B40), -1);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_INQ_COMPLETED, ZV_JABWT_ERR_BAD_ACCESS_CODE}));
    // With no inquiry running, the cancel request still gets its own answer, and no event appears
    // for an inquiry.
    ASSERT_EQ(ZvJabwtInqReqCancelInquiry(4), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_INQ_COMPLETED, ZV_JABWT_ERR_CANCELLED}));
    radio::SetMode(radio::kRadioOff);
    ASSERT_EQ(ZvJabwtInqReqStartInquiry(5, ZV_JABWT_LIAC), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_INQ_COMPLETED, -1}));
}

// The script names two of the three devices, one of them without its leading zeros. The named ones
// come first in the order given, and the one left out follows.
TEST_F(ZvJabwtTest, InquiryFollowsTheScriptedOrderAndAnAbortEndsItsScriptedTime)
{
    for (uint64_t a : {0x001122334455ULL, 0x00AABBCCDDEEULL, 0x000000000101ULL})
        radio::AddPeer(PeerAt(a, u"Device"));
    std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "bt.inquiry_order=000000000101,aabbccddee\n";
    ASSERT_EQ(ZvJabwtInqReqStartInquiry(2, ZV_JABWT_GIAC), 0);
    for (uint64_t a : {0x000000000101ULL, 0x00AABBCCDDEEULL, 0x001122334455ULL}) {
        const Words found = Next();
        ASSERT_EQ(found.size(), 6u);
        uint8_t address[8];
        std::memcpy(address, &found[4], 8);
        EXPECT_EQ(ZvJabwt_toStackAddress(address), a);
    }
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INQ_COMPLETED, 3}));

    // An inquiry scripted to take ten minutes ends at the stack's abort.
    std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "bt.inquiry_ms=600000\n";
    // The lookup blocks for as long as the inquiry is scripted to last, so it runs on a thread of
    // its own. The error code is fetched on that thread because WSAGetLastError is kept per
    // thread.
    auto inquiry = std::async(std::launch::async, [] {
        WSAQUERYSETW query{};
        query.dwSize = sizeof query;
        query.dwNameSpace = NS_BTH;
        HANDLE lookup = nullptr;
        if (WSALookupServiceBeginW(&query, LUP_CONTAINERS, &lookup) != 0)
            return -1;
        DWORD length = 0;
        const int next = WSALookupServiceNextW(lookup, LUP_RETURN_ADDR, &length, nullptr);
        const int error = static_cast<int>(WSAGetLastError());
        WSALookupServiceEnd(lookup);
        return next == SOCKET_ERROR ? error : 0;
    });
    // The count includes the inquiry made at the start of the test, so 2 means that the second one
    // has begun.
    ASSERT_TRUE(test_support::WaitUntil([] { return radio::QueryCount(radio::Query::Inquiry) == 2; }));
    // The abort is sent again at each poll until the thread has finished, so the test does not
    // depend on the lookup already waiting when the first abort arrives.
    ASSERT_TRUE(test_support::WaitUntil([&] {
        WSALookupServiceEnd(BTHNS_ABORT_CURRENT_INQUIRY);
        return inquiry.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(inquiry.get(), WSA_E_NO_MORE) << "an aborted inquiry reports nothing";
}

// A cancel leads to two answers in a fixed order: first the cancelled request is completed under
// its own id, then the cancel itself is answered under its id.
TEST_F(ZvJabwtTest, CancelEndsTheRunningInquiryOrSearchAtOnce)
{
    radio::AddPeer(PeerAt(0x001122334455, u"Device"));
    radio::Peer server = PeerAt(0x0000000000A4, u"Server");
    server.records = {{0x10001, SerialRecord(0x10001, "Chat")}};
    radio::AddPeer(server);
    // Both are scripted to take ten minutes; the test waits for the answers
    // no longer than its usual bound.
    std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "bt.inquiry_ms=600000\nbt.search_ms=600000\n";
    ASSERT_EQ(ZvJabwtInqReqStartInquiry(2, ZV_JABWT_GIAC), 0);
    // The cancel has to meet an inquiry that is really running, not one still queued, so the test
    // waits until the radio has counted it.
    ASSERT_TRUE(test_support::WaitUntil([] { return radio::QueryCount(radio::Query::Inquiry) == 1; }));
    ASSERT_EQ(ZvJabwtInqReqCancelInquiry(3), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INQ_COMPLETED, 0}));
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_INQ_COMPLETED, ZV_JABWT_ERR_CANCELLED}));

    const auto device = Address(0xA4);
    const Bytes serial = Uuid128(0x1101);
    const uint16_t ids[] = {0x0001};
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(4, device.data(), ids, 1, serial.data(), 1), 0);
    ASSERT_TRUE(test_support::WaitUntil([] { return radio::QueryCount(radio::Query::ServiceSearch) == 1; }));
    ASSERT_EQ(ZvJabwtSdpReqCancelServiceSearch(5), 0);
    // A cancelled search completes with -1, whereas the cancelled inquiry above completes with the
    // number of devices found so far, which is 0.
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_SDP_COMPLETED, -1}));
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_SDP_COMPLETED, ZV_JABWT_ERR_CANCELLED}));
}

// With a test partner set, the inquiry answers from the given address text and does not touch the
// radio: the other peer is not reported and the inquiry count stays at 0.
TEST_F(ZvJabwtTest, InquiryWithTheTestDeviceReportsOnlyItWithoutTheRadio)
{
    radio::AddPeer(PeerAt(0x001122334455, u"Other"));
    // The current services are copied and changed in one place, so the message box callback
    // installed by SetUp stays in force.
    KveRunServices services = kve_runServices();
    services.bluetooth.btTestPartner = [] { return "0012AABBCCDD"; };
    kve_setRunServices(services);
    ASSERT_EQ(ZvJabwtInqReqStartInquiry(2, ZV_JABWT_GIAC), 0);
    const Words found = Next();
    ASSERT_EQ(found.size(), 6u);
    uint8_t address[8];
    std::memcpy(address, &found[4], 8);
    EXPECT_EQ(ZvJabwt_toStackAddress(address), 0x0012AABBCCDDULL);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INQ_COMPLETED, 1}));
    EXPECT_EQ(radio::QueryCount(radio::Query::Inquiry), 0);
}

TEST_F(ZvJabwtTest, ServiceSearchRetrievesTheAskedAttributesOfMatchingRecords)
{
    // Two records differ in service class, 0x1101 and 0x1111, so a search for the serial-port
    // class has to leave the second one out.
    radio::Peer peer = PeerAt(0x0000000000A1, u"Server");
    peer.records = {{0x10001, SerialRecord(0x10001, "Chat")}, {0x10002, SerialRecord(0x10002, "Fax", 0x1111)}};
    radio::AddPeer(peer);
    const auto device = Address(0xA1);
    // The ids are not in ascending order here, yet the returned record lists its attributes in
    // ascending order: 0x0001, 0x0004, 0x0100.
    const uint16_t ids[] = {0x0100, 0x0001, 0x0004};
    const Bytes serial = Uuid128(0x1101);

    ASSERT_EQ(ZvJabwtSdpReqSearchServices(2, device.data(), ids, 3, serial.data(), 1), 0);
    // The fourth word names the slot that holds the bytes and the fifth gives their length. The
    // bytes are fetched with a separate call, which also frees the slot, so a result can be read
    // once.
    const Words found = Next();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[1], static_cast<int32_t>(ZV_JABWT_EV_SDP_DISCOVERED));
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_SDP_COMPLETED, 1}));
    // Each id is its own range: 0x0000 is not among them.
    const Bytes full = SerialRecord(0x10001, "Chat");
    // The protocol attribute is cut out of the full record instead of being spelled again: 18
    // bytes come before it and the name attribute takes the last 9.
    const Bytes expected = Sequence({Attribute(0x0001, Uuid16Sequence(0x1101)),
                                     Bytes(full.begin() + 18, full.end() - 9), Attribute(0x0100, Text("Chat"))});
    ASSERT_EQ(found[4], static_cast<int32_t>(expected.size()));
    Bytes got(expected.size());
    ASSERT_EQ(ZvJabwtSdpGetRecord(found[3], got.data(), static_cast<int32_t>(got.size())), 0);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(ZvJabwtSdpGetRecord(found[3], got.data(), static_cast<int32_t>(got.size())), -1);  // freed

    // A short buffer takes the first bytes and still frees the slot.
    ASSERT_EQ(ZvJabwtSdpReqRetrieveAttributes(3, device.data(), 0x10002, ids, 3), 0);
    const Words retrieved = Next();
    ASSERT_EQ(retrieved.size(), 5u);
    EXPECT_EQ(retrieved[2], 0);
    // The four bytes are the sequence header, the length and the start of the first attribute. The
    // length byte counts what follows the two header bytes, hence the total less 2.
    Bytes head(4);
    ASSERT_EQ(ZvJabwtSdpGetRecord(retrieved[3], head.data(), 4), 0);
    EXPECT_EQ(head, (Bytes{0x35, static_cast<uint8_t>(retrieved[4] - 2), 0x09, 0x00}));
    EXPECT_EQ(ZvJabwtSdpGetRecord(retrieved[3], head.data(), 4), -1);

    // A record handle the device does not have gives a code of its own, with 0 for both slot and
    // length, so there is nothing to fetch.
    ASSERT_EQ(ZvJabwtSdpReqRetrieveAttributes(4, device.data(), 0x7777, ids, 3), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_SDP_RETRIEVED_ATTRS, ZV_JABWT_ERR_NO_RECORD, 0, 0}));
    // Slot numbers outside the table are refused at both ends before anything is copied.
    EXPECT_EQ(ZvJabwtSdpGetRecord(64, head.data(), 4), -1);
    EXPECT_EQ(ZvJabwtSdpGetRecord(-1, head.data(), 4), -1);
}

TEST_F(ZvJabwtTest, ServiceSearchLimitsAndMisses)
{
    // The one record has class 0x1101, while the list built below runs from 0x1101 to 0x110D.
    // Thirteen UUIDs are too many and fail at once; twelve go through to the search.
    radio::Peer peer = PeerAt(0x0000000000A2, u"Server");
    peer.records = {{0x10001, SerialRecord(0x10001, "Chat")}};
    radio::AddPeer(peer);
    const auto device = Address(0xA2);
    Bytes uuids;
    for (int i = 0; i < 13; ++i) {
        const Bytes u = Uuid128(static_cast<uint16_t>(0x1101 + i));
        uuids.insert(uuids.end(), u.begin(), u.end());
    }
    const uint16_t ids[] = {0x0001};
    EXPECT_EQ(ZvJabwtSdpReqSearchServices(2, device.data(), ids, 1, uuids.data(), 13), -1);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_SDP_COMPLETED, -1}));
    // Twelve are queued; no record holds them all.
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(3, device.data(), ids, 1, uuids.data(), 12), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_SDP_COMPLETED, ZV_JABWT_ERR_NO_RECORD}));
    EXPECT_EQ(ZvJabwtSdpReqSearchServices(4, nullptr, ids, 1, uuids.data(), 1), -1);
    ASSERT_EQ(ZvJabwtSdpReqCancelServiceSearch(5), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_SDP_COMPLETED, ZV_JABWT_ERR_CANCELLED}));
    // An unknown device.
    const auto stranger = Address(0xA3);
    // A device that cannot be reached answers -1, which keeps it apart from a device that was
    // searched without a match.
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(6, stranger.data(), ids, 1, uuids.data(), 1), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_SDP_COMPLETED, -1}));
}

// Cutting the handle attribute out means closing the gap and writing the new length in the width
// the record already uses. In the first case 27 bytes become 19: the body shrinks from 25 to 17,
// and the last 8 bytes are cleared.
TEST_F(ZvJabwtTest, RecordHandleIsCutOutOnlyOfWellFormedRecords)
{
    struct Case {
        const char* name;
        Bytes record;
        int result;
        Bytes after;
    };
    const Bytes name = Attribute(0x0100, Text("Chat"));
    const Bytes handle = Attribute(0x0000, Uint32(0x10005));
    const Bytes classes = Attribute(0x0001, Uuid16Sequence(0x1101));
    // A text of 256 characters needs the two-byte length 01 00. That pushes the record's body
    // above 255, so the sequence has to use its two-byte form as well.
    Bytes longName = Attribute(0x0100, {0x26, 0x01, 0x00});
    longName.resize(longName.size() + 256, 'x');
    // A record without a handle counts as a success and stays as it is. Among the broken ones, the
    // length must match the buffer exactly, neither more nor less, and an inner element must end
    // inside the sequence: in "element past the end" the text claims nine bytes where none are
    // left.
    const Case cases[] = {
        {"one-byte length", Sequence({classes, handle, name}), 0, Sequence({classes, name})},
        {"two-byte length", Sequence({handle, longName}, 2), 0, Sequence({longName}, 2)},
        {"four-byte length", Sequence({name, handle}, 4), 0, Sequence({name}, 4)},
        {"no handle", Sequence({classes, name}), 0, Sequence({classes, name})},
        {"length past the end", {0x35, 0x09, 0x09, 0x00, 0x01}, -1, {}},
        {"length short of the end", {0x35, 0x01, 0x09, 0x00, 0x01}, -1, {}},
        {"element past the end", {0x35, 0x05, 0x09, 0x00, 0x01, 0x25, 0x09}, -1, {}},
        {"truncated length", {0x36, 0x00}, -1, {}},
        {"not a sequence", {0x25, 0x01, 0x41}, -1, {}},
        {"empty", {}, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes record = c.record;
        auto length = static_cast<uint32_t>(record.size());
        EXPECT_EQ(ZvJabwt_removeRecordHandle(record.data(), &length), c.result);
        if (c.result != 0)
            continue;
        // The length is checked before the comparison, because it is used as an offset into the
        // record.
        ASSERT_EQ(length, c.after.size());
        EXPECT_EQ(Bytes(record.begin(), record.begin() + length), c.after);
        // The freed tail is zeroed.
        EXPECT_TRUE(std::all_of(record.begin() + length, record.end(), [](uint8_t b) { return b == 0; }));
    }
}

TEST_F(ZvJabwtTest, ServiceRecordsAreRegisteredUpdatedAndRemoved)
{
    // Creating a record enters a placeholder of 89 bytes in the database at once, so that the
    // handle exists before the real contents are known.
    uint32_t handle = 0;
    ASSERT_EQ(ZvJabwtSddbCreateRecord(&handle), 0);
    EXPECT_NE(handle, 0u);
    ASSERT_EQ(radio::LocalRecords().size(), 1u);
    EXPECT_EQ(radio::LocalRecords()[0].bytes.size(), 89u);

    // The record carries the new handle in its first attribute, and that is how registration finds
    // the entry to replace. The database therefore still holds one record afterwards, 8 bytes
    // shorter than what was passed in because the handle attribute is cut out.
    const Bytes record = SerialRecord(handle, "Echo");
    ASSERT_EQ(ZvJabwtSddbReqRegisterRecord(2, record.data(), static_cast<int32_t>(record.size())), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_SDDB_REGISTERED, 0, static_cast<int32_t>(handle)}));
    ASSERT_EQ(radio::LocalRecords().size(), 1u);
    EXPECT_EQ(radio::LocalRecords()[0].bytes.size(), record.size() - 8);  // without its handle

    // The device's own searches see the database.
    uint8_t own[6];
    ASSERT_EQ(ZvJabwtLocDevGetAddress(own), 0);
    const uint16_t ids[] = {0x0100};
    const Bytes serial = Uuid128(0x1101);
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(3, own, ids, 1, serial.data(), 1), 0);
    const Words found = Next();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_SDP_COMPLETED, 1}));
    Bytes got(static_cast<size_t>(found[4]));
    ASSERT_EQ(ZvJabwtSdpGetRecord(found[3], got.data(), found[4]), 0);
    EXPECT_EQ(got, Sequence({Attribute(0x0100, Text("Echo"))}));

    const Bytes renamed = SerialRecord(handle, "Echo 2");
    ASSERT_EQ(ZvJabwtSddbReqUpdateRecord(4, handle, renamed.data(), static_cast<int32_t>(renamed.size())), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_SDDB_UPDATED, 0}));
    // The first removal empties the database, and the second shows that a handle is not good for
    // anything once its record is gone: the request is accepted and then answered with -1.
    ASSERT_EQ(ZvJabwtSddbReqRemoveRecord(5, handle), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_SDDB_REMOVED, 0}));
    ASSERT_EQ(ZvJabwtSddbReqRemoveRecord(6, handle), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_SDDB_REMOVED, -1}));
    EXPECT_TRUE(radio::LocalRecords().empty());

    // Bytes that are no record, or hold no handle, are refused at once; a
    // handle that names no record fails in the stack.
    const Bytes broken = {0x35, 0x10, 0x09, 0x00, 0x00, 0x0A, 0x00};
    // The sequence claims 16 bytes where five follow, so the record is refused before a request is
    // queued, and no event comes.
    EXPECT_EQ(ZvJabwtSddbReqRegisterRecord(7, broken.data(), static_cast<int32_t>(broken.size())), -1);
    const Bytes nameless = Sequence({Attribute(0x0100, Text("x"))});
    EXPECT_EQ(ZvJabwtSddbReqRegisterRecord(8, nameless.data(), static_cast<int32_t>(nameless.size())), -1);
    EXPECT_EQ(ZvJabwtSddbReqUpdateRecord(9, handle, nullptr, 4), -1);
    ASSERT_EQ(ZvJabwtSddbReqUpdateRecord(10, handle, renamed.data(), static_cast<int32_t>(renamed.size())), 0);
    EXPECT_EQ(Next(), (Words{10, ZV_JABWT_EV_SDDB_UPDATED, -1}));
}

// ---- RFCOMM ----

class ZvJabwtRfcommTest : public ZvJabwtTest {
protected:
    // Adds the local device as a peer of itself. In these tests both ends of a connection have the
    // same address, and looking up its link or name must find something.
    void SetUp() override
    {
        ZvJabwtTest::SetUp();
        // Loopback connections reach the device itself: its links answer.
        radio::Peer self = PeerAt(kLocal, u"Self");
        self.linked = true;
        radio::AddPeer(self);
        local_ = Address(kLocal);
    }

    // A listening server, an accepted connection and its client.
    void Connect(int32_t serverFlags = 0)
    {
        // The server listens and has an accept pending before the client connects. Ids 100 and 101
        // are used up here, so the tests take others for their own requests.
        ASSERT_EQ(ZvJabwtSocketOpen(&server_, 1), 0);
        channel_ = ZvJabwtRfcommListen(server_, serverFlags);
        ASSERT_GE(channel_, 1);
        ASSERT_EQ(ZvJabwtRfcommReqAccept(100, server_), 0);
        ASSERT_EQ(ZvJabwtSocketOpen(&client_, 1), 0);
        ASSERT_EQ(ZvJabwtRfcommReqConnect(101, client_, local_.data(), channel_, 0), 0);
        // Accept and connect are finished on different threads and their events can come in either
        // order, so the two are sorted by code before they are checked.
        Words first = Next();
        Words second = Next();
        if (first[1] != static_cast<int32_t>(ZV_JABWT_EV_RFCOMM_CONNECTED))
            std::swap(first, second);
        EXPECT_EQ(first, (Words{101, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
        ASSERT_EQ(second.size(), 4u);
        EXPECT_EQ(second[1], static_cast<int32_t>(ZV_JABWT_EV_RFCOMM_ACCEPTED));
        // The fourth word is used as a socket only if the accept succeeded. Otherwise the member
        // stays 0, which a test can check for.
        accepted_ = second[2] == 0 ? second[3] : 0;
    }

    // One more connection to the listening server: its client and the
    // accepted socket.
    void ConnectAnother(int32_t* client, int32_t* accepted)
    {
        // Works like Connect on the same channel, with ids 102 and 103, and sorts the two events
        // by request id instead of by code.
        ASSERT_EQ(ZvJabwtRfcommReqAccept(102, server_), 0);
        ASSERT_EQ(ZvJabwtSocketOpen(client, 1), 0);
        ASSERT_EQ(ZvJabwtRfcommReqConnect(103, *client, local_.data(), channel_, 0), 0);
        Words first = Next();
        Words second = Next();
        if (first[0] != 103)
            std::swap(first, second);
        EXPECT_EQ(first, (Words{103, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
        ASSERT_EQ(second.size(), 4u);
        ASSERT_EQ(second[2], 0);
        *accepted = second[3];
    }

    // The result is a parameter because a close can succeed in freeing the socket and still report
    // that its last bytes could not be sent.
    void Close(int32_t socket, int32_t id, int32_t expected = 0)
    {
        ASSERT_EQ(ZvJabwtSocketReqClose(id, socket, 1), 0);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_SOCKET_CLOSED, expected}));
    }

    // Counts the bytes that have arrived without taking them, so a test can tell whether a write
    // has left the sender's buffer and can watch the total grow over several writes.
    static u_long Waiting(int32_t socket)
    {
        u_long count = 0;
        ioctlsocket(static_cast<SOCKET>(socket), FIONREAD, &count);
        return count;
    }

    std::vector<uint8_t> local_;
    int32_t server_ = 0;
    int32_t client_ = 0;
    int32_t accepted_ = 0;
    int32_t channel_ = 0;
};

// Follows one message from client to server and then the end of the stream. The flush is needed
// because five bytes are few enough to stay in the write buffer.
TEST_F(ZvJabwtRfcommTest, ClientAndServerExchangeThroughTheChannel)
{
    Connect();
    ASSERT_NE(accepted_, 0);
    uint8_t peer[6] = {};
    ASSERT_EQ(ZvJabwtRfcommGetRemoteAddress(accepted_, peer), 0);
    EXPECT_EQ(ZvJabwt_toStackAddress(peer), kLocal);
    EXPECT_EQ(ZvJabwtRfcommGetMTU(client_), 127);

    const char hello[] = "hello";
    ASSERT_EQ(ZvJabwtRfcommReqWrite(2, client_, reinterpret_cast<const uint8_t*>(hello), 5), 0);
    // The write reports the bytes it accepted, which is not yet a sign that they were sent; the
    // flush event that follows is.
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_WRITTEN, 5}));
    ASSERT_EQ(ZvJabwtRfcommReqFlush(3, client_), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_FLUSHED, 0}));
    // The array is cleared first, so the five bytes read are followed by a terminator and can be
    // compared as a string.
    char got[16] = {};
    ASSERT_EQ(ZvJabwtRfcommReqRead(4, accepted_, reinterpret_cast<uint8_t*>(got), sizeof got), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_READ, 5}));
    EXPECT_STREQ(got, "hello");

    // A second connect of the same socket.
    ASSERT_EQ(ZvJabwtRfcommReqConnect(5, client_, local_.data(), channel_, 0), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_RFCOMM_CONNECTED, ZV_JABWT_ERR_ALREADY_CONNECTED}));
    // The end of the stream reads 0.
    Close(client_, 6);
    ASSERT_EQ(ZvJabwtRfcommReqRead(7, accepted_, reinterpret_cast<uint8_t*>(got), sizeof got), 0);
    EXPECT_EQ(Next(), (Words{7, ZV_JABWT_EV_RFCOMM_READ, 0}));
    Close(accepted_, 8);
    Close(server_, 9);
}

// Writes of up to 100 bytes are held back to be sent together, and a timer sends them after 100
// ms. The virtual clock makes both sides of that limit visible without depending on real time.
TEST_F(ZvJabwtRfcommTest, SmallWritesWaitForTheFlushTimer)
{
    platform::time::EnableVirtualClock();
    Connect();
    const std::vector<uint8_t> hundred(100, 'a');
    ASSERT_EQ(ZvJabwtRfcommReqWrite(2, client_, hundred.data(), 100), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_WRITTEN, 100}));
    // The write has been answered, but the clock has not moved, so nothing may have arrived yet.
    EXPECT_EQ(Waiting(accepted_), 0u);
    platform::time::AdvanceVirtualClock(100);
    EXPECT_TRUE(test_support::WaitUntil([&] { return Waiting(accepted_) == 100; }));

    // 101 bytes go out at once, after what was buffered.
    ASSERT_EQ(ZvJabwtRfcommReqWrite(3, client_, hundred.data(), 10), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_WRITTEN, 10}));
    const std::vector<uint8_t> more(101, 'b');
    ASSERT_EQ(ZvJabwtRfcommReqWrite(4, client_, more.data(), 101), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_WRITTEN, 101}));
    // Nobody reads on the accepted side, so the total grows: 100 from the timer, then 10 and 101
    // sent together by the larger write. It is checked without waiting, since a write that is not
    // buffered has been sent by the time it is answered.
    EXPECT_EQ(Waiting(accepted_), 211u);
    Close(client_, 5);
    Close(accepted_, 6);
    Close(server_, 7);
    platform::time::DisableVirtualClock();
}

// Two connections with pending writes at the same time must not share one timer or one buffer. The
// lengths 5 and 7 differ, so bytes that went to the wrong connection would show in the counts.
TEST_F(ZvJabwtRfcommTest, EverySocketFlushesItsOwnSmallWritesOnTime)
{
    platform::time::EnableVirtualClock();
    Connect();
    int32_t client2 = 0, accepted2 = 0;
    ConnectAnother(&client2, &accepted2);
    // The second link writes while the first one's timer is pending; in one
    // case the first link's flush comes before the timers are due.
    const struct {
        const char* name;
        bool flushFirst;
    } cases[] = {{"both timers fire", false}, {"the first link flushes", true}};
    // Running totals, because nothing is read between the cases: 5 and 7 after the first case, 10
    // and 14 after the second.
    u_long first = 0, second = 0;
    int32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ZvJabwtRfcommReqWrite(++id, client_, reinterpret_cast<const uint8_t*>("12345"), 5), 0);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_RFCOMM_WRITTEN, 5}));
        ASSERT_EQ(ZvJabwtRfcommReqWrite(++id, client2, reinterpret_cast<const uint8_t*>("abcdefg"), 7), 0);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_RFCOMM_WRITTEN, 7}));
        first += 5;
        second += 7;
        if (c.flushFirst) {
            ASSERT_EQ(ZvJabwtRfcommReqFlush(++id, client_), 0);
            EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_RFCOMM_FLUSHED, 0}));
            EXPECT_TRUE(test_support::WaitUntil([&] { return Waiting(accepted_) == first; }));
        }
        // The second link still has its seven bytes buffered, even when the first has just been
        // flushed. In the second case this expects 14 - 7 = 7, the bytes left from the first case.
        EXPECT_EQ(Waiting(accepted2), second - 7);
        platform::time::AdvanceVirtualClock(100);
        EXPECT_TRUE(test_support::WaitUntil([&] { return Waiting(accepted_) == first; }));
        EXPECT_TRUE(test_support::WaitUntil([&] { return Waiting(accepted2) == second; }));
    }
    Close(client_, 20);
    Close(client2, 21);
    Close(accepted_, 22);
    Close(accepted2, 23);
    Close(server_, 24);
    platform::time::DisableVirtualClock();
}

// Closing has to do three things in order: end the receive and answer it, send the buffered bytes,
// then answer the close. The test holds the close in its second step so that the time between the
// two answers can be examined.
TEST_F(ZvJabwtRfcommTest, CloseEndsThePendingReceiveBeforeItAnswersIt)
{
    // No timer flushes behind the test's back.
    platform::time::EnableVirtualClock();
    Connect();
    // The link towards the accepted side is full, so the close is held in
    // sending its buffered bytes until the test reads them.
    u_long nonBlocking = 1;
    // The socket is made non-blocking only to fill the link: the loop must stop at a full link
    // instead of hanging in send. It is made blocking again below, so that the close waits for
    // room.
    ASSERT_EQ(ioctlsocket(static_cast<SOCKET>(client_), FIONBIO, &nonBlocking), 0);
    const std::vector<char> chunk(4096, 'f');
    size_t filled = 0;
    for (;;) {
        const int sent = send(static_cast<SOCKET>(client_), chunk.data(), static_cast<int>(chunk.size()), 0);
        if (sent <= 0)
            break;
        filled += static_cast<size_t>(sent);
    }
    ASSERT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
    nonBlocking = 0;
    ASSERT_EQ(ioctlsocket(static_cast<SOCKET>(client_), FIONBIO, &nonBlocking), 0);
    // Four bytes go into the write buffer and are answered, although the full link could not take
    // them now. These are the bytes the close has to send.
    ASSERT_EQ(ZvJabwtRfcommReqWrite(2, client_, reinterpret_cast<const uint8_t*>("tail"), 4), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_WRITTEN, 4}));

    std::vector<char> buffer(16, 0);
    ASSERT_EQ(ZvJabwtRfcommReqRead(3, client_, reinterpret_cast<uint8_t*>(buffer.data()), 16), 0);
    ASSERT_EQ(ZvJabwtSocketReqClose(4, client_, 1), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_READ, -1}));
    // The caller has let go of its buffer now; what the peer sends after
    // must not land in it.
    std::fill(buffer.begin(), buffer.end(), 'x');
    send(static_cast<SOCKET>(accepted_), "late", 4, 0);
    // Reading on another thread makes room while the main thread waits for the close event. The
    // loop also stops when the link ends, so lost bytes show as a smaller total and not as a hang.
    auto drained = std::async(std::launch::async, [&] {
        std::vector<char> in(8192);
        size_t total = 0;
        while (total < filled + 4) {
            const int n = recv(static_cast<SOCKET>(accepted_), in.data(), static_cast<int>(in.size()), 0);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        return total;
    });
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    EXPECT_EQ(drained.get(), filled + 4) << "the buffered bytes went out before the close";
    // The buffer was overwritten with x after the receive was answered. Four letters of "late" in
    // it would mean that a receive was still using memory the caller had already taken back.
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(16, 'x'));
    Close(accepted_, 5);
    Close(server_, 6);
    platform::time::DisableVirtualClock();
}

// The pending accept is answered by the close. In this cancelled answer the fourth word names the
// server, not a new socket, and the order lets the caller settle the accept before the server is
// reported closed.
TEST_F(ZvJabwtRfcommTest, ClosingAServerAnswersItsPendingAcceptFirst)
{
    ASSERT_EQ(ZvJabwtSocketOpen(&server_, 1), 0);
    ASSERT_GE(ZvJabwtRfcommListen(server_, 0), 1);
    ASSERT_EQ(ZvJabwtRfcommReqAccept(2, server_), 0);
    ASSERT_EQ(ZvJabwtSocketReqClose(3, server_, 1), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_ACCEPTED, ZV_JABWT_ERR_CANCELLED, server_}));
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    // The woken accept answers nothing more (the tear-down checks).
}

TEST_F(ZvJabwtRfcommTest, EveryServerRequirementIsAppliedAtAccept)
{
    // The expected result is the code in the accept event: 0 when the connection is handed over
    // and -4 when a requirement fails.
    struct Case {
        const char* name;
        int32_t flags;
        bool authenticates;
        LRESULT answer;
        int32_t result;
    };
    // The first case asks for two things at once, so that a satisfied role request cannot hide the
    // failed authentication. The other two differ in the user's answer, with authentication
    // working in both.
    const Case cases[] = {
        {"role and authentication", ZV_JABWT_BIT_MASTER | ZV_JABWT_BIT_AUTHENTICATE, false, IDYES, -4},
        {"authorisation refused", ZV_JABWT_BIT_AUTHORIZE, true, IDNO, -4},
        {"authorisation given", ZV_JABWT_BIT_AUTHORIZE | ZV_JABWT_BIT_MASTER, true, IDYES, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer is copied, changed and added again under its own address, which updates the
        // entry for this case.
        radio::Peer self = *radio::FindPeer(kLocal);
        self.authenticates = c.authenticates;
        radio::AddPeer(self);
        Prompt::answer = c.answer;
        Prompt::prompts = 0;
        ASSERT_EQ(ZvJabwtSocketOpen(&server_, 1), 0);
        const int32_t channel = ZvJabwtRfcommListen(server_, c.flags);
        ASSERT_GE(channel, 1);
        ASSERT_EQ(ZvJabwtRfcommReqAccept(2, server_), 0);
        ASSERT_EQ(ZvJabwtSocketOpen(&client_, 1), 0);
        ASSERT_EQ(ZvJabwtRfcommReqConnect(3, client_, local_.data(), channel, 0), 0);
        Words first = Next();
        Words second = Next();
        if (first[0] != 2)
            std::swap(first, second);
        // The client is told that it is connected even if the server then refuses it, because the
        // requirements are checked after the link exists. The refusal reaches the client as the
        // end of the stream.
        EXPECT_EQ(second, (Words{3, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
        ASSERT_EQ(first.size(), 4u);
        EXPECT_EQ(first[2], c.result);
        // The user is asked once where authorisation is required, and not at all in the case that
        // asks for authentication without it.
        EXPECT_EQ(Prompt::prompts, (c.flags & ZV_JABWT_BIT_AUTHORIZE) && c.authenticates ? 1 : 0);
        if (c.flags & ZV_JABWT_BIT_AUTHORIZE) {
            EXPECT_EQ(Prompt::lastText, u"Do you allow Self to connect to your device?");
        }
        if (c.result == 0) {
            // The server asked for the master role in this case, and the peer entry shows role 0
            // once the connection has been accepted.
            EXPECT_EQ(radio::FindPeer(kLocal)->localRole, 0);
            Close(first[3], 4);
        } else {
            // The refused caller sees its connection end.
            char byte;
            ASSERT_EQ(ZvJabwtRfcommReqRead(5, client_, reinterpret_cast<uint8_t*>(&byte), 1), 0);
            EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_RFCOMM_READ, 0}));
        }
        Close(client_, 6);
        Close(server_, 7);
    }
}

TEST_F(ZvJabwtRfcommTest, FullTableRefusesTheEleventhSocket)
{
    // The socket table has ten places. Listening on the first socket after the refused open shows
    // that the eleventh did not overwrite an entry.
    int32_t sockets[10];
    for (int32_t& s : sockets)
        ASSERT_EQ(ZvJabwtSocketOpen(&s, 1), 0);
    int32_t extra = 0;
    EXPECT_EQ(ZvJabwtSocketOpen(&extra, 1), -1);
    // The first entry still holds its own socket.
    EXPECT_GE(ZvJabwtRfcommListen(sockets[0], 0), 1);
    int32_t id = 10;
    for (int32_t s : sockets)
        Close(s, ++id);
}

// The peer closes first, so bytes left in the client's write buffer can no longer be delivered.
// The close still has to free the socket, and it reports the lost bytes as -1.
TEST_F(ZvJabwtRfcommTest, CloseOfADeadLinkClosesAndAnswersFailure)
{
    Connect();
    Close(accepted_, 2);
    Close(server_, 3);
    // At 101 bytes a write is sent at once instead of being buffered, which is what makes the dead
    // link noticeable. The two results are read but not compared, since either outcome is
    // possible.
    const std::vector<uint8_t> data(101, 'x');
    // The first send after the peer went may still be taken by the host.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(ZvJabwtRfcommReqWrite(4 + i, client_, data.data(), 101), 0);
        Next();
    }
    // Four bytes fit the write buffer and are answered as written without touching the link. The
    // failure appears only when the close tries to send them.
    ASSERT_EQ(ZvJabwtRfcommReqWrite(6, client_, data.data(), 4), 0);
    EXPECT_EQ(Next(), (Words{6, ZV_JABWT_EV_RFCOMM_WRITTEN, 4}));
    Close(client_, 7, -1);
    // The socket is gone: a request on it fails at once.
    EXPECT_EQ(ZvJabwtRfcommReqFlush(8, client_), -1);
    EXPECT_EQ(Next(), (Words{8, ZV_JABWT_EV_RFCOMM_FLUSHED, -1}));
}

// Compares where a failure shows: an unanswered channel comes back in the event of an accepted
// request, while a missing address or an option that cannot be set fails the call itself and posts
// the event too.
TEST_F(ZvJabwtRfcommTest, ConnectFailuresAnswerTheirCodes)
{
    ASSERT_EQ(ZvJabwtSocketOpen(&client_, 1), 0);
    ASSERT_EQ(ZvJabwtRfcommReqConnect(2, client_, local_.data(), 17, 0), 0);  // nobody listens
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_CONNECTED, -1}));
    EXPECT_EQ(ZvJabwtRfcommReqConnect(3, client_, nullptr, 17, 0), -1);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_CONNECTED, -1}));
    // The first client has to be closed before Connect, which opens a new socket into the same
    // member.
    Close(client_, 4);

    // Connect leaves the client connected, which is the state in which its security options can no
    // longer be changed.
    Connect();
    // Security options can no longer be set on a connected socket.
    EXPECT_EQ(ZvJabwtRfcommReqConnect(5, client_, local_.data(), channel_, ZV_JABWT_BIT_AUTHENTICATE),
              ZV_JABWT_ERR_SOCKET_OPTION);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_RFCOMM_CONNECTED, ZV_JABWT_ERR_SOCKET_OPTION}));
    Close(client_, 6);
    Close(accepted_, 7);
    Close(server_, 8);
}

// ---- L2CAP ----

class ZvJabwtL2capTest : public ZvJabwtRfcommTest {
protected:
    // One accepted connection of the server and its client; the accepted
    // connection's handle, or 0.
    int32_t Join(int32_t server, int32_t psm, int32_t* client, int32_t receiveMtu = 500, int32_t id = 100)
    {
        // The accept is requested under the given id and the connect under the one after it, so
        // calls that overlap in a test need ids at least two apart. The accept comes first so that
        // the server is ready for the caller.
        EXPECT_EQ(ZvJabwtL2CAPReqAccept(id, server), 0);
        EXPECT_EQ(ZvJabwtSocketOpen(client, 0), 0);
        EXPECT_EQ(ZvJabwtL2CAPReqConnect(id + 1, *client, local_.data(), psm, receiveMtu, -1, 0), 0);
        Words first = Next();
        Words second = Next();
        if (first[0] != id)
            std::swap(first, second);
        EXPECT_EQ(second, (Words{id + 1, ZV_JABWT_EV_L2CAP_CONNECTED, 0}));
        EXPECT_EQ(first.size(), 4u);
        // A failed accept gives 0, which is no valid handle, and the callers check for it.
        return first.size() == 4 && first[2] == 0 ? first[3] : 0;
    }
    // The last argument of the close tells the two kinds of sockets apart, as in the open call: 0
    // for L2CAP and 1 for RFCOMM. It has to match the way the socket was opened.
    void CloseL2cap(int32_t handle, int32_t id)
    {
        ASSERT_EQ(ZvJabwtSocketReqClose(id, handle, 0), 0);
        EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    }
    // Where a packet sent towards one of the connections landed: the index
    // of the first that has one waiting, -1 when none got one in time. A
    // packet that went astray is found at once, not after the whole bound.
    static int Landing(const std::vector<int32_t>& handles)
    {
        int landed = -1;
        test_support::WaitUntil([&] {
            for (size_t i = 0; i < handles.size() && landed < 0; ++i)
                landed = ZvJabwtL2CAPReady(handles[i]) == 1 ? static_cast<int>(i) : -1;
            return landed >= 0;
        });
        return landed;
    }
};

// L2CAP carries packets rather than a stream, so a read gives at most one packet and an empty
// packet has to be told from no packet.
TEST_F(ZvJabwtL2capTest, PacketsKeepTheirBoundariesAndMtus)
{
    int32_t server = 0, second = 0, client = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
    ASSERT_EQ(ZvJabwtSocketOpen(&second, 0), 0);
    // Servers are given their PSMs by the stack. Two listening at once get 0xF001 and 0xF003, as a
    // PSM has to be odd.
    EXPECT_EQ(ZvJabwtL2CAPListen(server, 672, 0, 0), 0xF001);
    EXPECT_EQ(ZvJabwtL2CAPListen(second, 672, 100, 0), 0xF003);
    const int32_t accepted = Join(server, 0xF001, &client);
    ASSERT_NE(accepted, 0);
    // Each direction has its own limit. The client offered to receive 500, which bounds what the
    // accepted side may send, while the server offered 672, which bounds the client.
    EXPECT_EQ(ZvJabwtL2CAPGetTransmitMTU(accepted), 500);  // the caller receives no more
    EXPECT_EQ(ZvJabwtL2CAPGetReceiveMTU(accepted), 672);
    EXPECT_EQ(ZvJabwtL2CAPGetTransmitMTU(client), 672);  // negotiated
    EXPECT_EQ(ZvJabwtL2CAPGetReceiveMTU(client), 500);
    uint8_t peer[6];
    ASSERT_EQ(ZvJabwtL2CAPGetRemoteAddress(accepted, peer), 0);
    EXPECT_EQ(ZvJabwt_toStackAddress(peer), kLocal);

    // Three packets of 10, 0 and 300 bytes are sent before any is read, so that packets run
    // together would show as wrong sizes.
    const std::vector<uint8_t> small(10, 's'), large(300, 'l');
    EXPECT_EQ(ZvJabwtL2CAPReady(accepted), 0);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, small.data(), 10), 1);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, small.data(), 0), 1);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, large.data(), 300), 1);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, std::vector<uint8_t>(673).data(), 673), -1);  // above the MTU
    ASSERT_TRUE(test_support::WaitUntil([&] { return ZvJabwtL2CAPReady(accepted) == 1; }));
    uint8_t buffer[200];
    EXPECT_EQ(ZvJabwtL2CAPReceive(accepted, buffer, sizeof buffer), 10);
    // An empty packet has a code of its own, so that it cannot be taken for an end or a failure.
    EXPECT_EQ(ZvJabwtL2CAPReceive(accepted, buffer, sizeof buffer), ZV_JABWT_ERR_EMPTY_PACKET);
    EXPECT_EQ(ZvJabwtL2CAPReceive(accepted, buffer, sizeof buffer), 200);  // the rest is dropped
    EXPECT_EQ(buffer[199], 'l');
    // The third packet was longer than the 200-byte buffer. Nothing may be waiting now: its other
    // 100 bytes are dropped and do not turn into a further packet.
    EXPECT_EQ(ZvJabwtL2CAPReady(accepted), 0);
    EXPECT_EQ(ZvJabwtL2CAPSend(accepted, large.data(), 300), 1);
    ASSERT_TRUE(test_support::WaitUntil([&] { return ZvJabwtL2CAPReady(client) == 1; }));
    uint8_t back[500];
    EXPECT_EQ(ZvJabwtL2CAPReceive(client, back, sizeof back), 300);

    // Made-up and unconnected handles are no connections.
    EXPECT_EQ(ZvJabwtL2CAPSend(accepted + 4, small.data(), 10), -1);
    // The server's handle is valid but stands for a listener, so the calls meant for connections
    // refuse it like an unknown one.
    EXPECT_EQ(ZvJabwtL2CAPReady(server), -1);
    EXPECT_EQ(ZvJabwtL2CAPReceive(12345, buffer, 10), -1);
    CloseL2cap(accepted, 2);
    CloseL2cap(client, 3);
    CloseL2cap(server, 4);
    CloseL2cap(second, 5);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, small.data(), 10), -1);
}

// Six connections of one server go beyond the places it has ready, so the last one exercises the
// other way of storing them. Each join uses its own pair of ids, from 10 and 11 up to 60 and 61.
TEST_F(ZvJabwtL2capTest, SixthConnectionTakesAHeapSlotAndCloseAnswersThePendingAccept)
{
    int32_t server = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPListen(server, 672, 0, 0), 0xF001);
    std::vector<int32_t> accepted, clients(6);
    for (int i = 0; i < 6; ++i) {
        accepted.push_back(Join(server, 0xF001, &clients[i], 500, 10 * (i + 1)));
        ASSERT_NE(accepted.back(), 0);
    }
    const std::vector<uint8_t> hello(5, 'h');
    EXPECT_EQ(ZvJabwtL2CAPSend(clients[5], hello.data(), 5), 1);
    // The packet sent by the sixth client has to arrive at the sixth accepted connection; a
    // mixed-up slot would give a smaller index.
    ASSERT_EQ(Landing(accepted), 5);
    CloseL2cap(accepted[5], 2);
    EXPECT_EQ(ZvJabwtL2CAPReady(accepted[5]), -1);

    // With connections still open, the pending accept is answered.
    ASSERT_EQ(ZvJabwtL2CAPReqAccept(3, server), 0);
    ASSERT_EQ(ZvJabwtSocketReqClose(4, server, 0), 0);
    const Words cancelled = Next();
    ASSERT_EQ(cancelled.size(), 4u);
    EXPECT_EQ(cancelled[0], 3);
    // The accept is answered as cancelled before the close of the server is answered, although
    // connections of that server are still open.
    EXPECT_EQ(cancelled[2], ZV_JABWT_ERR_CANCELLED);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    int32_t id = 20;
    for (int32_t c : clients)
        CloseL2cap(c, ++id);
}

// A connection accepted after another was closed takes the freed slot of
// its server, but never its handle: the closed handle finds nothing while
// the later connection works under its own.
TEST_F(ZvJabwtL2capTest, AClosedHandleNeverReachesTheConnectionInItsSlot)
{
    // A handle that was nothing but a slot number would start to work again as soon as the slot is
    // reused, and a late call on a closed connection would reach a stranger.
    int32_t server = 0, first = 0, second = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPListen(server, 672, 0, 0), 0xF001);
    const int32_t closed = Join(server, 0xF001, &first);
    ASSERT_NE(closed, 0);
    CloseL2cap(closed, 2);
    // The first connection was closed on the server's side, so this one can take its place. Id 200
    // keeps its events apart from those of the first join.
    const int32_t later = Join(server, 0xF001, &second, 500, 200);
    ASSERT_NE(later, 0);
    EXPECT_NE(later, closed);
    for (int32_t handle : {server, first, second, later})
        EXPECT_GT(handle, 0) << handle;
    const std::vector<uint8_t> hello(5, 'h');
    EXPECT_EQ(ZvJabwtL2CAPSend(closed, hello.data(), 5), -1);
    EXPECT_EQ(ZvJabwtL2CAPReady(closed), -1);
    EXPECT_EQ(ZvJabwtL2CAPSend(later, hello.data(), 5), 1);
    // Index 1 is the second client. A packet that followed the closed connection would have landed
    // at the first client, index 0, which is still open for this purpose.
    EXPECT_EQ(Landing({first, second}), 1);
    CloseL2cap(later, 3);
    CloseL2cap(first, 4);
    CloseL2cap(second, 5);
    CloseL2cap(server, 6);
}

// The L2CAP counterpart of the RFCOMM requirement test: here a refused connection is answered with
// the security error and handle 0. The event for the client is read to empty the queue, but its
// result is not compared.
TEST_F(ZvJabwtL2capTest, AcceptAppliesEveryRequirementOfTheServer)
{
    struct Case {
        const char* name;
        int32_t flags;
        bool authenticates;
        LRESULT answer;
    };
    // The first case combines the role with a failing authentication, so both flags have to be
    // looked at; the second lets authentication pass and has the user refuse.
    const Case cases[] = {
        {"role and authentication", ZV_JABWT_BIT_MASTER | ZV_JABWT_BIT_AUTHENTICATE, false, IDYES},
        {"authorisation refused", ZV_JABWT_BIT_AUTHORIZE, true, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        radio::Peer self = *radio::FindPeer(kLocal);
        self.authenticates = c.authenticates;
        radio::AddPeer(self);
        Prompt::answer = c.answer;
        int32_t server = 0, client = 0;
        ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
        ASSERT_EQ(ZvJabwtL2CAPListen(server, 672, 0, c.flags), 0xF001);
        ASSERT_EQ(ZvJabwtL2CAPReqAccept(2, server), 0);
        ASSERT_EQ(ZvJabwtSocketOpen(&client, 0), 0);
        ASSERT_EQ(ZvJabwtL2CAPReqConnect(3, client, local_.data(), 0xF001, 500, 0, 0), 0);
        Words first = Next();
        Words second = Next();
        if (first[0] != 2)
            std::swap(first, second);
        EXPECT_EQ(first, (Words{2, ZV_JABWT_EV_L2CAP_ACCEPTED, ZV_JABWT_ERR_SECURITY, 0}));
        CloseL2cap(client, 4);
        CloseL2cap(server, 5);
    }
}

// A connect cannot be called back once it waits in the stack, so it may return after its client
// has been closed and the client's record given to another. The late result must not be written
// into that record, or the new client would look connected through a channel that is not its own.
TEST_F(ZvJabwtL2capTest, ConnectThatOutlivesItsCloseLeavesTheNextClientsRecordAlone)
{
    int32_t server = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPListen(server, 672, 0, 0), 0xF001);
    // The stack counts a connect once it waits at the server, and holds it
    // inside its call until the server accepts; the server takes its callers
    // in the order they were counted.
    int32_t first = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&first, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPReqConnect(2, first, local_.data(), 0xF001, 500, -1, 0), 0);
    // Waiting for the count makes sure that the connect is inside the stack before the client is
    // closed, and fixes the order of the two callers.
    ASSERT_TRUE(test_support::WaitUntil([] { return radio::QueryCount(radio::Query::L2capConnect) == 1; }));
    CloseL2cap(first, 3);
    // The next client takes the record the closed one left.
    int32_t second = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&second, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPReqConnect(4, second, local_.data(), 0xF001, 500, -1, 0), 0);
    ASSERT_TRUE(test_support::WaitUntil([] { return radio::QueryCount(radio::Query::L2capConnect) == 2; }));

    // The accepts take the callers in order. The closed client's connect is
    // answered as cancelled and its channel closed; the next client is not
    // connected until its own connect is.
    const std::vector<uint8_t> hello(5, 'h');
    int32_t accepted[2] = {};
    // The results expected for the two accepts in turn: the first takes the closed client's
    // connect, which is answered as cancelled, and the second takes that of the next client.
    const Words connected[2] = {{2, ZV_JABWT_EV_L2CAP_CONNECTED, ZV_JABWT_ERR_CANCELLED},
                                {4, ZV_JABWT_EV_L2CAP_CONNECTED, 0}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The second client must be unable to send before either accept. On the second pass this
        // is the real check, because the closed client's connect has just finished.
        EXPECT_EQ(ZvJabwtL2CAPSend(second, hello.data(), 5), -1);
        ASSERT_EQ(ZvJabwtL2CAPReqAccept(5 + i, server), 0);
        Words accept = Next();
        Words connect = Next();
        if (accept[0] != 5 + i)
            std::swap(accept, connect);
        EXPECT_EQ(connect, connected[i]);
        ASSERT_EQ(accept.size(), 4u);
        // For the server both accepts succeed, the first one too, since the caller was still
        // waiting in the stack. Its accepted handle has to be closed like the other.
        EXPECT_EQ(accept[2], 0);
        accepted[i] = accept[3];
    }
    EXPECT_EQ(ZvJabwtL2CAPSend(second, hello.data(), 5), 1);
    // The packet goes to the second accepted connection, index 1, and the line below confirms that
    // nothing reached the first.
    EXPECT_EQ(Landing({accepted[0], accepted[1]}), 1);
    EXPECT_EQ(ZvJabwtL2CAPReady(accepted[0]), 0);
    CloseL2cap(second, 7);
    CloseL2cap(accepted[0], 8);
    CloseL2cap(accepted[1], 9);
    CloseL2cap(server, 10);
}

// A missing L2CAP library must not stop the rest: the worker starts, and handles can still be
// opened. Listening is the first step that needs the library and the first that fails.
TEST_F(ZvJabwtL2capTest, WithoutTheLibraryNothingListens)
{
    ZvJabwtFinalize();
    // The failure is set between a stop and a new start, so that the start already runs into it.
    radio::SetCallFails(radio::Call::L2capLoad, true);
    ASSERT_EQ(ZvJabwtLocDevReqInitialize(2), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_INITIALIZED, 0}));
    int32_t server = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&server, 0), 0);
    EXPECT_EQ(ZvJabwtL2CAPListen(server, 672, 0, 0), -1);
    // Ten handles at most.
    int32_t more[9];
    // Nine more handles and the server's make ten, and the next open is refused.
    for (int32_t& h : more)
        ASSERT_EQ(ZvJabwtSocketOpen(&h, 0), 0);
    int32_t extra = 0;
    EXPECT_EQ(ZvJabwtSocketOpen(&extra, 0), -1);
}

// ---- Two devices in one world ----

constexpr uint64_t kOther = 0x00AABBCCDDEEULL;
// Used by both processes: the child listens on it, and the parent compares it with the channel
// read from the service record.
constexpr int kEchoChannel = 5;

// The second device: serves one line back on its echo channel.
MOLTRA_CHILD_MAIN(BluetoothEchoDevice)
{
    // Runs in a process of its own with the other device's folder as root, so it has an address
    // and a radio separate from the parent's. The return value tells which step failed: 1
    // start-up, 2 listening, 3 the caller, 4 the echo, 5 the record. The parent expects 0.
    platform::device::SetRoot(args.at(0));
    WSADATA data{};
    if (WSAStartup(0x0202, &data) != 0)
        return 1;
    SOCKET server = socket(AF_BTH, SOCK_STREAM, BTHPROTO_RFCOMM);
    SOCKADDR_BTH local{};
    local.addressFamily = AF_BTH;
    local.port = kEchoChannel;
    if (bind(server, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(server, 1) != 0)
        return 2;
    // Found by inquiry, its channel by service search: the record is there
    // before the device can be found, or a search could come first.
    if (radio::RegisterRecord(0, radio::SerialPortRecord(0x10001, kEchoChannel, "Echo")) == 0)
        return 5;
    radio::SetMode(radio::kRadioDiscoverable);
    SOCKADDR_BTH peer{};
    int length = sizeof peer;
    SOCKET connection = accept(server, reinterpret_cast<sockaddr*>(&peer), &length);
    // The caller must show the parent's address, which proves that the address travelled between
    // the processes.
    if (connection == INVALID_SOCKET || peer.btAddr != kLocal)
        return 3;
    char line[16];
    // One receive is enough here, because the parent sends five bytes with a single flush and the
    // buffer has room for sixteen.
    const int n = recv(connection, line, sizeof line, 0);
    if (n <= 0 || send(connection, line, n, 0) != n)
        return 4;
    closesocket(connection);
    closesocket(server);
    WSACleanup();
    return 0;
}

// Adds nothing to the fixture; the separate name groups the tests that involve a second process.
class ZvJabwtCrossProcess : public ZvJabwtTest {};

TEST_F(ZvJabwtCrossProcess, TwoDevicesOfOneWorldExchangeOverRfcomm)
{
    // Both profiles name this same path as their world, and that is what lets the two devices see
    // each other.
    const std::string world = root_.HostPath("world");
    // The second device needs no more than its profile: its radio and its
    // sockets.
    char folder[] = "/tmp/moltra-bt-other-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string other = folder;
    // The profile has to be complete before the child is started, since the child takes its
    // address, world and name from it.
    std::ofstream(other + "/profile.conf") << "bt.address=0x00AABBCCDDEE\nworld=" << world << "\n";
    std::ofstream(root_.HostPath("profile.conf"), std::ios::app) << "world=" << world << "\n";
    std::ofstream(other + "/profile.conf", std::ios::app) << "net.name=Other\n";
    test_support::Child child = test_support::RunChild("BluetoothEchoDevice", {other});

    // The other device is found by inquiry once its process has come up,
    // with the name and class it made present in the world.
    const auto address = Address(kOther);
    int32_t id = 10;
    bool found = false;
    ASSERT_TRUE(test_support::WaitUntil([&] {
        // The child needs an unknown time to come up, so whole inquiries are repeated, each under
        // a new id, until one reports it.
        EXPECT_EQ(ZvJabwtInqReqStartInquiry(++id, ZV_JABWT_GIAC), 0);
        // Reads up to the completion event, even after the device was found, so that no event of
        // this inquiry is left to be mistaken for a later answer.
        for (Words event = Next();
             event.size() >= 2 && event[1] == static_cast<int32_t>(ZV_JABWT_EV_INQ_DEVICE_DISCOVERED);
             event = Next()) {
            uint8_t bytes[8];
            std::memcpy(bytes, &event[4], 8);
            found = found || ZvJabwt_toStackAddress(bytes) == kOther;
        }
        // Stops early if the child has ended, because it can no longer be found; the check below
        // then shows its exit code in place of a bare timeout.
        return found || !child.Running();
    }));
    ASSERT_TRUE(found) << "the other device's process ended first: " << child.Wait();
    EXPECT_EQ(radio::FindPeer(kOther)->name, u"Other");

    // Its serial-port record names the channel.
    const uint16_t ids[] = {0x0004};
    const Bytes serial = Uuid128(0x1101);
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(++id, address.data(), ids, 1, serial.data(), 1), 0);
    const Words record = Next();
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[1], static_cast<int32_t>(ZV_JABWT_EV_SDP_DISCOVERED));
    EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_SDP_COMPLETED, 1}));
    Bytes attributes(static_cast<size_t>(record[4]));
    ASSERT_EQ(ZvJabwtSdpGetRecord(record[3], attributes.data(), record[4]), 0);
    ASSERT_GE(attributes.size(), 2u);
    // The protocol attribute was the only one asked for, and it ends with the RFCOMM channel, so
    // the last byte is the channel. It is used for the connect below instead of the constant.
    EXPECT_EQ(attributes.back(), kEchoChannel);

    int32_t socket = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&socket, 1), 0);
    ASSERT_EQ(ZvJabwtRfcommReqConnect(++id, socket, address.data(), attributes.back(), 0), 0);
    ASSERT_EQ(Next(), (Words{id, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
    const char hello[] = "ping\n";
    ASSERT_EQ(ZvJabwtRfcommReqWrite(2, socket, reinterpret_cast<const uint8_t*>(hello), 5), 0);
    EXPECT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_WRITTEN, 5}));
    // Without the flush the five bytes would wait for the timer, as the write is small enough to
    // be buffered.
    ASSERT_EQ(ZvJabwtRfcommReqFlush(3, socket), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_FLUSHED, 0}));
    char got[8] = {};
    ASSERT_EQ(ZvJabwtRfcommReqRead(4, socket, reinterpret_cast<uint8_t*>(got), sizeof got), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_READ, 5}));
    EXPECT_STREQ(got, "ping\n");
    // The child returns 0 only if it received the line and sent all of it back, so its exit code
    // confirms the exchange from the other side.
    EXPECT_EQ(child.Wait(), 0);
    ASSERT_EQ(ZvJabwtSocketReqClose(5, socket, 1), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    std::string remove = "rm -rf '" + other + "'";
    EXPECT_EQ(std::system(remove.c_str()), 0);
}

// The echo peer is not a test process but a scripted entry of the world: it serves channel 7 and
// cuts the link after six bytes.
TEST_F(ZvJabwtCrossProcess, ScriptedPeerOfTheWorldEchoesUntilItsLinkDrops)
{
    // The world simulator, a process of its own, serves the peer's channel.
    constexpr uint64_t kEchoPeer = 0x00A0C6112233ULL;
    radio::Peer scripted = PeerAt(kEchoPeer, u"Echo");
    scripted.echoChannel = 7;
    scripted.dropAfter = 6;
    ASSERT_TRUE(radio::AddWorldPeer(scripted));
    ASSERT_EQ(radio::WorldPeers().size(), 1u);
    // The test gave the peer no records, so the one found here was made for its echo channel.
    ASSERT_EQ(radio::WorldPeers()[0].records.size(), 1u) << "an echo peer gets its serial-port record";

    const auto address = Address(kEchoPeer);
    int32_t socket = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&socket, 1), 0);
    ASSERT_EQ(ZvJabwtRfcommReqConnect(2, socket, address.data(), 7, 0), 0);
    ASSERT_EQ(Next(), (Words{2, ZV_JABWT_EV_RFCOMM_CONNECTED, 0}));
    const char data[] = "abcdefghij";
    ASSERT_EQ(ZvJabwtRfcommReqWrite(3, socket, reinterpret_cast<const uint8_t*>(data), 10), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_RFCOMM_WRITTEN, 10}));
    ASSERT_EQ(ZvJabwtRfcommReqFlush(4, socket), 0);
    EXPECT_EQ(Next(), (Words{4, ZV_JABWT_EV_RFCOMM_FLUSHED, 0}));
    // Six bytes come back, then the link is gone.
    std::string got;
    int32_t id = 4;
    // The six bytes may come in one read or in several, so the pieces are collected until a read
    // gives 0 or an error. Ten were sent, and the four after the cut must not appear.
    for (;;) {
        char buffer[16] = {};
        ASSERT_EQ(ZvJabwtRfcommReqRead(++id, socket, reinterpret_cast<uint8_t*>(buffer), sizeof buffer), 0);
        const Words read = Next();
        ASSERT_EQ(read.size(), 3u);
        if (read[2] <= 0)
            break;
        got.append(buffer, static_cast<size_t>(read[2]));
    }
    EXPECT_EQ(got, "abcdef");
    // The write was flushed earlier, so no bytes are waiting to be sent, and the close answers 0
    // although the link is gone.
    ASSERT_EQ(ZvJabwtSocketReqClose(++id, socket, 1), 0);
    EXPECT_EQ(Next(), (Words{id, ZV_JABWT_EV_SOCKET_CLOSED, 0}));

    const std::vector<std::string> log = radio::LogLines();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("rfcomm connect 00a0c6112233 channel 7"), std::string::npos) << log.front();
    // The second removal returns false, which shows that the first one really took the peer out of
    // the world.
    EXPECT_TRUE(radio::RemoveWorldPeer(kEchoPeer));
    EXPECT_FALSE(radio::RemoveWorldPeer(kEchoPeer));
}

// Checks the two limits against a scripted peer that receives up to 100 bytes while the client
// receives up to 40. The peer sends each packet back, so both directions are covered by one
// exchange.
TEST_F(ZvJabwtCrossProcess, ScriptedPeerOfTheWorldEchoesL2capPacketsWithinTheMtus)
{
    constexpr uint64_t kPacketPeer = 0x00A0C6114455ULL;
    radio::Peer scripted = PeerAt(kPacketPeer, u"Packets");
    scripted.l2capPsm = 0x1001;
    scripted.l2capMtu = 100;
    ASSERT_TRUE(radio::AddWorldPeer(scripted));
    ASSERT_EQ(radio::WorldPeers().size(), 1u);
    EXPECT_EQ(radio::WorldPeers()[0].l2capMtu, 100);

    // A search for L2CAP services finds the PSM in the peer's record.
    const auto address = Address(kPacketPeer);
    const uint16_t ids[] = {0x0004};
    const Bytes l2cap = Uuid128(0x0100);
    ASSERT_EQ(ZvJabwtSdpReqSearchServices(10, address.data(), ids, 1, l2cap.data(), 1), 0);
    const Words found = Next();
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(Next(), (Words{10, ZV_JABWT_EV_SDP_COMPLETED, 1}));
    Bytes record(static_cast<size_t>(found[4]));
    ASSERT_EQ(ZvJabwtSdpGetRecord(found[3], record.data(), found[4]), 0);
    // The expected piece of the record: attribute 0x0004, two nested sequences of 8 and 6 bytes,
    // the L2CAP UUID 0x0100 and the PSM 0x1001 as a 16-bit number. It is searched for, since its
    // position in the record is of no interest.
    const Bytes protocols = {0x09, 0x00, 0x04, 0x35, 0x08, 0x35, 0x06, 0x19, 0x01, 0x00, 0x09, 0x10, 0x01};
    EXPECT_NE(std::search(record.begin(), record.end(), protocols.begin(), protocols.end()), record.end());

    // The peer offers 100; it may send us no more than our 40.
    int32_t client = 0;
    ASSERT_EQ(ZvJabwtSocketOpen(&client, 0), 0);
    ASSERT_EQ(ZvJabwtL2CAPReqConnect(2, client, address.data(), 0x1001, 40, -1, 0), 0);
    ASSERT_EQ(Next(), (Words{2, ZV_JABWT_EV_L2CAP_CONNECTED, 0}));
    EXPECT_EQ(ZvJabwtL2CAPGetTransmitMTU(client), 100);
    EXPECT_EQ(ZvJabwtL2CAPGetReceiveMTU(client), 40);
    EXPECT_EQ(ZvJabwtL2CAPSend(client, std::vector<uint8_t>(101).data(), 101), -1);  // above the peer's MTU

    // Each packet comes back as one packet: an empty one stays empty, one
    // above our MTU is cut to it.
    const struct {
        // The size sent and the result expected back. The 90-byte packet is within the peer's 100
        // but above the client's 40, so it returns cut to 40; the one-byte packet behind it shows
        // that the cut part does not spill over.
        int32_t size;
        int32_t back;
    } packets[] = {{5, 5}, {0, ZV_JABWT_ERR_EMPTY_PACKET}, {90, 40}, {1, 1}};
    // All four packets are sent before the first is read, so they queue up and have to keep both
    // their order and their boundaries.
    for (const auto& packet : packets) {
        const std::vector<uint8_t> bytes(static_cast<size_t>(packet.size), 'p');
        ASSERT_EQ(ZvJabwtL2CAPSend(client, bytes.data(), packet.size), 1);
    }
    for (const auto& packet : packets) {
        ASSERT_TRUE(test_support::WaitUntil([&] { return ZvJabwtL2CAPReady(client) == 1; })) << packet.size;
        // The buffer is larger than the 40 bytes of the receive limit, so a shortened packet was
        // cut by the peer and not by the read.
        uint8_t buffer[128] = {};
        EXPECT_EQ(ZvJabwtL2CAPReceive(client, buffer, sizeof buffer), packet.back) << packet.size;
    }
    ASSERT_EQ(ZvJabwtSocketReqClose(3, client, 0), 0);
    EXPECT_EQ(Next(), (Words{3, ZV_JABWT_EV_SOCKET_CLOSED, 0}));

    // A PSM the peer does not serve refuses the connection.
    ASSERT_EQ(ZvJabwtSocketOpen(&client, 0), 0);
    // The request itself is accepted, and the refusal comes in its event. Any nonzero result will
    // do here, and the handle still has to be closed afterwards.
    ASSERT_EQ(ZvJabwtL2CAPReqConnect(4, client, address.data(), 0x1003, 40, -1, 0), 0);
    const Words refused = Next();
    ASSERT_EQ(refused.size(), 3u);
    EXPECT_NE(refused[2], 0);
    ASSERT_EQ(ZvJabwtSocketReqClose(5, client, 0), 0);
    EXPECT_EQ(Next(), (Words{5, ZV_JABWT_EV_SOCKET_CLOSED, 0}));
    EXPECT_TRUE(radio::RemoveWorldPeer(kPacketPeer));
}

}  // namespace
