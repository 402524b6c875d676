/*
 * Messages seeded with sim::msgstore::Add are read and deleted here through the MAPI interfaces of
 * the device's store. A test turns a message number or folder name into entry id bytes, opens it
 * with the fixture's Open, then checks the HRESULT, the returned properties and what the simulated
 * store still holds. The fixture opens one store per test and expects the closing Release to
 * return 0, so a leftover store reference fails the test. Failures armed through FailNthStoreCall
 * strike a later call by its position.
 */
#include "mapi/msgstore_control.h"
#include "msgstore/msgstore.h"

#include "device_root.h"

#include <cemapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::mapi::FolderEntryId;
using platform::mapi::MessageEntryId;

class MsgStore : public ::testing::Test {
protected:
    // The device member is constructed before SetUp runs and destroyed after TearDown, so the
    // store opens and closes while the device root exists.
    void SetUp() override { store = platform::mapi::OpenDeviceStore(); }
    void TearDown() override { EXPECT_EQ(store->Release(), 0u); }

    // Passes a null interface id, so the store chooses the interface from the kind of entry. T
    // must therefore match what the id names, a message or a folder, because the cast of out is
    // unchecked.
    template <class T>
    HRESULT Open(const std::vector<BYTE>& id, T** out, ULONG* type = nullptr)
    {
        // Gives OpenEntry a place to write the object type when the caller passes no type pointer.
        ULONG ignored = 0;
        return store->OpenEntry(static_cast<ULONG>(id.size()),
                                reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(id.data())), nullptr, 0,
                                type ? type : &ignored, reinterpret_cast<LPUNKNOWN*>(out));
    }

    test_support::DeviceRoot device;
    IMsgStore* store = nullptr;
};

TEST_F(MsgStore, MessagesGiveTheirDeliveryTimeSenderAndText)
{
    // 2026-12-15 18:00:01 UTC.
    const uint32_t id = sim::msgstore::Add({0, sim::msgstore::kInbox, 1797357601000LL, "+15550001", u"h\u00e9llo"});
    IMessage* message = nullptr;
    ULONG type = 0;
    ASSERT_EQ(Open(MessageEntryId(id), &message, &type), S_OK);
    EXPECT_EQ(type, MAPI_MESSAGE);

    // The third tag is a property the message lacks. GetProps then returns a warning, not a
    // failure, and still fills three entries in the order asked.
    SizedSPropTagArray(3, tags) = {3,
                                   {PR_MESSAGE_DELIVERY_TIME, PR_SENDER_EMAIL_ADDRESS, PROP_TAG(PT_LONG, 0x1234)}};
    ULONG count = 0;
    LPSPropValue props = nullptr;
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE, &count, &props),
              MAPI_W_ERRORS_RETURNED);
    ASSERT_EQ(count, 3u);
    // A FILETIME is two 32-bit halves. The cast to 64 bits comes before the shift, as the high
    // half would otherwise be lost.
    const uint64_t ticks = uint64_t(props[0].Value.ft.dwHighDateTime) << 32 | props[0].Value.ft.dwLowDateTime;
    EXPECT_EQ(props[0].ulPropTag, PR_MESSAGE_DELIVERY_TIME);
    // Milliseconds since 1970 become 100 ns ticks since 1601: 1797357601000 * 10000 +
    // 116444736000000000 = 134418312010000000.
    EXPECT_EQ(ticks, 1797357601000ULL * 10000 + 116444736000000000ULL);
    EXPECT_EQ(std::u16string(props[1].Value.lpszW), u"+15550001");
    // An absent property keeps its id, 0x1234, but its type becomes PT_ERROR and its value holds
    // the reason.
    EXPECT_EQ(props[2].ulPropTag, PROP_TAG(PT_ERROR, 0x1234));
    EXPECT_EQ(props[2].Value.err, MAPI_E_NOT_FOUND);
    // Freed before props is reused, since the next GetProps overwrites the pointer.
    MAPIFreeBuffer(props);

    // Text without the Unicode flag comes as UTF-8.
    SizedSPropTagArray(1, subject) = {1, {PROP_TAG(PT_STRING8, PROP_ID(PR_SUBJECT))}};
    ASSERT_EQ(message->GetProps(reinterpret_cast<LPSPropTagArray>(&subject), 0, &count, &props), S_OK);
    // The accented letter U+00E9 takes two bytes, C3 A9, so five characters come back as six
    // bytes.
    EXPECT_EQ(std::string(props[0].Value.lpszA), "h\xc3\xa9llo");
    MAPIFreeBuffer(props);
    // MAPI_UNICODE is the flag GetProps takes in these tests; the bit 1 is refused, not ignored.
    EXPECT_EQ(message->GetProps(nullptr, 1, &count, &props), MAPI_E_UNKNOWN_FLAGS);
    EXPECT_EQ(message->Release(), 0u);
}

TEST_F(MsgStore, BadEntryIdsAndInterfaces)
{
    const uint32_t id = sim::msgstore::Add({0, sim::msgstore::kInbox, 1000, "+1", u"x"});
    // Starts non-null, so the null found after the first refused open must have been written by
    // OpenEntry.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    // A well-formed id with no message behind it gives MAPI_E_NOT_FOUND, while malformed bytes
    // give MAPI_E_INVALID_ENTRYID. In the hand-made ids four leading bytes come before a kind
    // letter: 'M' needs a whole message number after it and 'F' a folder name, and 'X' is no known
    // kind.
    const struct {
        const char* name;
        std::vector<BYTE> entry;
        HRESULT result;
    } cases[] = {
        {"message gone", MessageEntryId(id + 1), MAPI_E_NOT_FOUND},
        {"too short", {0, 0, 0, 0}, MAPI_E_INVALID_ENTRYID},
        {"unknown kind", {0, 0, 0, 0, 'X', 1}, MAPI_E_INVALID_ENTRYID},
        {"message id cut", {0, 0, 0, 0, 'M', 1, 0}, MAPI_E_INVALID_ENTRYID},
        {"folder without name", {0, 0, 0, 0, 'F'}, MAPI_E_INVALID_ENTRYID},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Open(c.entry, &object), c.result) << c.name;
        EXPECT_EQ(object, nullptr) << c.name;
    }
    // A message asked for as a folder.
    const std::vector<BYTE> entry = MessageEntryId(id);
    // This open names its interface, so it calls OpenEntry directly instead of going through Open.
    ULONG type = 0;
    EXPECT_EQ(store->OpenEntry(ULONG(entry.size()), reinterpret_cast<LPENTRYID>(const_cast<BYTE*>(entry.data())),
                               &IID_IMAPIFolder, 0, &type, &object),
              MAPI_E_INTERFACE_NOT_SUPPORTED);
    EXPECT_EQ(object, nullptr);
}

TEST_F(MsgStore, FoldersDeleteTheirOwnMessages)
{
    const uint32_t first = sim::msgstore::Add({0, sim::msgstore::kInbox, 1000, "+1", u"one"});
    const uint32_t second = sim::msgstore::Add({0, sim::msgstore::kInbox, 2000, "+1", u"two"});
    const uint32_t sent = sim::msgstore::Add({0, "Sent", 3000, "+1", u"out"});
    IMAPIFolder* inbox = nullptr;
    ULONG type = 0;
    ASSERT_EQ(Open(FolderEntryId(sim::msgstore::kInbox), &inbox, &type), S_OK);
    EXPECT_EQ(type, MAPI_FOLDER);

    // Deletes the given ids through the inbox. The SBinary items only point into entries, so those
    // byte vectors must stay alive until DeleteMessages returns.
    auto remove = [&](std::vector<uint32_t> ids) {
        std::vector<std::vector<BYTE>> entries;
        std::vector<SBinary> list;
        for (uint32_t id : ids)
            entries.push_back(MessageEntryId(id));
        for (auto& e : entries)
            list.push_back({ULONG(e.size()), e.data()});
        ENTRYLIST entryList{ULONG(list.size()), list.data()};
        return inbox->DeleteMessages(&entryList, 0, nullptr, 0);
    };
    EXPECT_EQ(remove({sent}), MAPI_E_NOT_FOUND) << "another folder's message";
    // One id exists and the other was not added, so the first message goes and the result is a
    // partial completion.
    EXPECT_EQ(remove({first, first + 100}), MAPI_W_PARTIAL_COMPLETION);
    EXPECT_EQ(remove({second}), S_OK);
    EXPECT_TRUE(sim::msgstore::List(sim::msgstore::kInbox).empty());
    EXPECT_EQ(sim::msgstore::List("Sent").size(), 1u);
    // Deletions lists removed messages in order. The refused message from Sent and the unknown
    // number first + 100 do not appear.
    EXPECT_EQ(platform::mapi::Deletions(), (std::vector<uint32_t>{first, second}));
    EXPECT_EQ(inbox->DeleteMessages(nullptr, 0, nullptr, 0), MAPI_E_INVALID_PARAMETER);
    inbox->Release();
}

// An injected failure fails the nth next call of its name only, in the
// device's store whichever process asks.
TEST_F(MsgStore, InjectedFailures)
{
    const uint32_t id = sim::msgstore::Add({0, sim::msgstore::kInbox, 1000, "+1", u"x"});
    IMessage* message = nullptr;
    // A count of 2 lets the next open pass and fails the one after. The third open succeeds, so
    // the failure is used up once it strikes.
    ASSERT_TRUE(platform::mapi::FailNthStoreCall("OpenEntry", 2));
    ASSERT_EQ(Open(MessageEntryId(id), &message), S_OK);
    IMAPIFolder* inbox = nullptr;
    EXPECT_EQ(Open(FolderEntryId(sim::msgstore::kInbox), &inbox), MAPI_E_CALL_FAILED);
    ASSERT_EQ(Open(FolderEntryId(sim::msgstore::kInbox), &inbox), S_OK);

    ASSERT_TRUE(platform::mapi::FailNthStoreCall("GetProps", 1));
    ULONG count = 0;
    LPSPropValue props = nullptr;
    // A null tag list asks for the message's available properties. The injected failure leaves
    // props null, so there is nothing to free.
    EXPECT_EQ(message->GetProps(nullptr, MAPI_UNICODE, &count, &props), MAPI_E_CALL_FAILED);
    EXPECT_EQ(props, nullptr);
    ASSERT_EQ(message->GetProps(nullptr, MAPI_UNICODE, &count, &props), S_OK);
    MAPIFreeBuffer(props);

    ASSERT_TRUE(platform::mapi::FailNthStoreCall("DeleteMessages", 1));
    std::vector<BYTE> entry = MessageEntryId(id);
    SBinary one{ULONG(entry.size()), entry.data()};
    ENTRYLIST list{1, &one};
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), MAPI_E_CALL_FAILED);
    // The failed call must not have removed the message, or the repeat below would find nothing to
    // delete.
    EXPECT_EQ(sim::msgstore::List(sim::msgstore::kInbox).size(), 1u);
    EXPECT_EQ(inbox->DeleteMessages(&list, 0, nullptr, 0), S_OK);
    // SaveChanges is not a name that can be armed, and the false result tells the caller so.
    EXPECT_FALSE(platform::mapi::FailNthStoreCall("SaveChanges", 1));
    inbox->Release();
    message->Release();
}

}  // namespace
