/*
 * Checks the message store through its public functions. One test follows messages through adding,
 * listing, getting and removing; the other feeds parts and malformed headers to Deliver and then
 * takes the arrivals. The steps within a test build on one another, since ids and waiting parts
 * carry over in the store.
 */
#include "msgstore/msgstore.h"

#include "device_root.h"

#include <gtest/gtest.h>

namespace {

using namespace sim::msgstore;

TEST(MsgStoreTest, StoresListsAndRemovesMessages)
{
    test_support::DeviceRoot device;
    const uint32_t first = Add({0, kInbox, 1000, "+15550001", u"hello \u00e9\u20ac"});
    // Tab and newline in the body would split the line in the store's file if the body were not
    // written as hex.
    const uint32_t second = Add({0, "Sent", 2000, "+15550002", u"tab\tand\nnew line"});
    ASSERT_NE(first, 0u);
    ASSERT_GT(second, first);
    EXPECT_EQ(Add({0, "", 3000, "+1", u"x"}), 0u) << "no folder";
    EXPECT_EQ(Add({0, "In\tbox", 3000, "+1", u"x"}), 0u);

    std::vector<Message> inbox = List(kInbox);
    ASSERT_EQ(inbox.size(), 1u);
    EXPECT_EQ(inbox[0].entryId, first);
    EXPECT_EQ(inbox[0].deliveryTime, 1000);
    EXPECT_EQ(inbox[0].sender, "+15550001");
    EXPECT_EQ(inbox[0].body, u"hello \u00e9\u20ac");
    EXPECT_EQ(List("").size(), 2u);
    EXPECT_EQ(Get(second)->body, u"tab\tand\nnew line");

    EXPECT_TRUE(Remove(first));
    EXPECT_FALSE(Remove(first));
    EXPECT_FALSE(Get(first).has_value());
    EXPECT_GT(Add({0, kInbox, 4000, "+1", u"later"}), second) << "entry ids are never reused";
}

TEST(MsgStoreTest, ConcatenatedPartsLandWhole)
{
    test_support::DeviceRoot device;
    // Builds the 8-bit element: id 00, length 3, then reference, count and number.
    auto part = [](int ref, int count, int number) {
        return std::vector<uint8_t>{0x00, 0x03, static_cast<uint8_t>(ref), static_cast<uint8_t>(count),
                                    static_cast<uint8_t>(number)};
    };
    // Out of order, a repeat, and a second sender with the same reference.
    EXPECT_EQ(Deliver("+1", 3000, part(7, 3, 3), u"C"), 0u);
    EXPECT_EQ(Deliver("+2", 1000, part(7, 2, 1), u"x"), 0u);
    EXPECT_EQ(Deliver("+1", 1000, part(7, 3, 1), u"a"), 0u);
    EXPECT_EQ(Deliver("+1", 1500, part(7, 3, 1), u"A"), 0u);
    // The 16-bit reference 01 07 is 263, not 7, so this part opens a set of its own and the first
    // set still lacks part 2.
    const uint32_t id = Deliver("+1", 2000, std::vector<uint8_t>{0x08, 0x04, 0x01, 0x07, 0x03, 0x02}, u"B");
    EXPECT_EQ(id, 0u) << "another reference is another message";
    const uint32_t whole = Deliver("+1", 2000, part(7, 3, 2), u"B");
    ASSERT_NE(whole, 0u);
    EXPECT_EQ(Get(whole)->body, u"ABC");
    // 3000 is the time of part 3, the latest stamp, though that part came first.
    EXPECT_EQ(Get(whole)->deliveryTime, 3000);
    EXPECT_EQ(List(kInbox).size(), 1u);

    // Ports elsewhere in the header do not matter; malformed headers and part numbers are refused.
    EXPECT_NE(Deliver("+1", 1, {0x24, 0x01, 0x00}, u"plain"), 0u);
    EXPECT_EQ(Deliver("+1", 1, {0x00, 0x05, 0x01}, u"cut"), 0u);
    EXPECT_EQ(Deliver("+1", 1, part(9, 2, 0), u"zero"), 0u);
    EXPECT_EQ(Deliver("+1", 1, part(9, 2, 3), u"beyond"), 0u);
    const std::vector<Message> inbox = List(kInbox);
    ASSERT_EQ(inbox.size(), 2u);

    // Rule clients see each delivered message once; a message added
    // otherwise is no arrival.
    Add({0, kInbox, 5, "+3", u"seeded"});
    EXPECT_EQ(TakeArrivals(), (std::vector<uint32_t>{inbox[0].entryId, inbox[1].entryId}));
    EXPECT_TRUE(TakeArrivals().empty());
}

}  // namespace
