/*
 * Exercises the push registration file push_conn.dat and the check that turns MIDlet-Push
 * attributes into registrations. The first fixture looks at the file in two ways: as raw bytes, to
 * fix its layout, and through ovms_push_query, joined into one comparable string. The second
 * builds on it with an environment, two MIDlets and a fake push registry, and runs
 * ovms_ota_checkPush on parsed descriptor text. File and registry both keep state between calls,
 * so cases that follow one another in a test have to clear them.
 */
#include "ovms_push.h"

#include "mx_env.h"
#include "ovc_test_util.h"
#include "ovmm.h"
#include "push_registry_fake.h"

#include "core/fault.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;

// The top byte is made unsigned before the shift, because a promoted int of 0x80 or more would be
// shifted into its sign bit. The caller ensures that four bytes exist from at on.
uint32_t Le32At(const Bytes& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class OvmsPushFile : public ovc_test::StartedStorageTest {
protected:
    void TearDown() override
    {
        // A fault still armed must not hit the storage clean-up or the next test.
        platform::core::ClearFaults();
        StartedStorageTest::TearDown();
    }

    Bytes File() const { return ReadStorageFile("push_conn.dat"); }

    // "suite/index/prefix/port/filter" of every record, in file order.
    static std::string Records(int query = OVMS_PUSH_QUERY_ALL, int key = 0, int index = 0,
                               const char* prefix = nullptr)
    {
        int count = ovms_push_query(query, key, index, prefix, nullptr);
        // A result outside this range becomes text, so a failed query shows up in the compared
        // string instead of sizing the vector.
        if (count < 0 || count >= 1024)
            return "result " + std::to_string(count);
        // The extra element keeps data() from being null when nothing matches, since a null
        // pointer asks for the count alone.
        std::vector<OVMS_PushConnection> records(static_cast<size_t>(count) + 1);
        EXPECT_EQ(ovms_push_query(query, key, index, prefix, records.data()), count);
        std::string out;
        for (int i = 0; i < count; ++i) {
            const OVMS_PushConnection& r = records[static_cast<size_t>(i)];
            out += (i ? " " : "") + std::to_string(r.suiteId) + "/" + std::to_string(r.midletIndex) + "/" +
                   r.prefix + "/" + std::to_string(r.port) + "/" + r.filter;
        }
        return out;
    }
};

TEST_F(OvmsPushFile, RecordsAreWrittenFieldByField)
{
    EXPECT_EQ(Records(), "");  // no file yet
    ASSERT_EQ(ovms_push_addConnection(5, 1, "sms://:", 5000, "+358*"), OVMS_PUSH_OK);
    Bytes file = File();
    // A 24-byte header with the record count in its last word, then 332 bytes per record: suite at
    // 0, MIDlet index at 4, prefix at 8 (64 bytes), port at 72, filter at 76 (256 bytes).
    ASSERT_EQ(file.size(), 24u + 332u);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 20), Bytes(20, 0));
    EXPECT_EQ(Le32At(file, 20), 1u);
    EXPECT_EQ(Le32At(file, 24), 5u);
    EXPECT_EQ(Le32At(file, 28), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[32])), "sms://:");
    EXPECT_EQ(Le32At(file, 24 + 72), 5000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[24 + 76])), "+358*");
    EXPECT_EQ(file.back(), 0);

    // Prefix and port identify a registration.
    EXPECT_EQ(ovms_push_addConnection(6, 0, "sms://:", 5000, "*"), OVMS_PUSH_ALREADY_REGISTERED);
    EXPECT_EQ(File().size(), 24u + 332u);
    EXPECT_EQ(ovms_push_addConnection(6, 0, "sms://:", 5001, "*"), OVMS_PUSH_OK);
    EXPECT_EQ(ovms_push_addConnection(6, 0, "socket://:", 5000, "*"), OVMS_PUSH_OK);
    EXPECT_EQ(Records(), "5/1/sms://:/5000/+358* 6/0/sms://:/5001/* 6/0/socket://:/5000/*");

    // Over-long texts are cut to their fields.
    EXPECT_EQ(ovms_push_addConnection(7, 0, std::string(80, 'p').c_str(), 1, std::string(300, 'f').c_str()),
              OVMS_PUSH_OK);
    // The fields hold 64 and 256 bytes including the terminator, which leaves 63 and 255
    // characters.
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_SUITE, 7), "7/0/" + std::string(63, 'p') + "/1/" + std::string(255, 'f'));
}

TEST_F(OvmsPushFile, RemovalMovesTheLastRecordIntoTheHole)
{
    // Without a file a removal counts as done; once the file exists, a connection missing from it
    // is reported as not registered.
    EXPECT_EQ(ovms_push_deleteConnection("sms://:", 1), OVMS_PUSH_OK);  // no file
    EXPECT_EQ(ovms_push_deleteSuite(5), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(5, 0, "sms://:", 1, "a"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(7, 0, "sms://:", 2, "b"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(5, 1, "sms://:", 3, "c"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(8, 0, "sms://:", 4, "d"), OVMS_PUSH_OK);

    EXPECT_EQ(ovms_push_deleteConnection("sms://:", 2), OVMS_PUSH_OK);
    EXPECT_EQ(Records(), "5/0/sms://:/1/a 8/0/sms://:/4/d 5/1/sms://:/3/c");
    EXPECT_EQ(ovms_push_deleteConnection("sms://:", 2), OVMS_PUSH_NOT_REGISTERED);
    EXPECT_EQ(ovms_push_deleteConnection("mms://:", 1), OVMS_PUSH_NOT_REGISTERED);

    // Filling a hole can bring in another record of the same suite. If 5/0 in slot 0 goes first,
    // the last record, 5/1, takes its place and has to go too, which leaves just 8/0.
    EXPECT_EQ(ovms_push_deleteSuite(5), OVMS_PUSH_OK);
    EXPECT_EQ(Records(), "8/0/sms://:/4/d");
    Bytes file = File();
    // The count decides how many of the four slots in the file are live.
    EXPECT_EQ(Le32At(file, 20), 1u);
    EXPECT_EQ(file.size(), 24u + 4 * 332u);  // the file never shrinks

    // Records A(5), B(7), C(5): deleting suite 5 leaves B alone.
    ASSERT_EQ(ovms_push_deleteSuite(8), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(5, 0, "sms://:", 1, "A"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(7, 0, "sms://:", 2, "B"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(5, 0, "sms://:", 3, "C"), OVMS_PUSH_OK);
    EXPECT_EQ(ovms_push_deleteSuite(5), OVMS_PUSH_OK);
    EXPECT_EQ(Records(), "7/0/sms://:/2/B");
    EXPECT_EQ(Le32At(File(), 20), 1u);
}

TEST_F(OvmsPushFile, Queries)
{
    ASSERT_EQ(ovms_push_addConnection(5, 0, "sms://:", 1, "a"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(5, 1, "sms://:", 2, "b"), OVMS_PUSH_OK);
    ASSERT_EQ(ovms_push_addConnection(6, 1, "sms://:", 3, "c"), OVMS_PUSH_OK);
    EXPECT_EQ(ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, nullptr), 3);
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_SUITE, 5), "5/0/sms://:/1/a 5/1/sms://:/2/b");
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_MIDLET, 5, 1), "5/1/sms://:/2/b");
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_MIDLET, 6, 0), "");
    // For this query the key is the port, and prefix and port both have to match.
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_CONNECTION, 3, 0, "sms://:"), "6/1/sms://:/3/c");
    EXPECT_EQ(Records(OVMS_PUSH_QUERY_CONNECTION, 3, 0, "socket://:"), "");
    EXPECT_EQ(ovms_push_query(995, 0, 0, nullptr, nullptr), OVMS_PUSH_BAD_QUERY);
    EXPECT_EQ(ovms_push_query(1000, 0, 0, nullptr, nullptr), OVMS_PUSH_BAD_QUERY);
}

TEST_F(OvmsPushFile, InvalidFilesAreRefusedByEveryOperation)
{
    // Room for two records and a count of 2. The two count cases change one byte of a copy: 3
    // exceeds the room, and 0x80 in byte 23 sets the sign bit.
    Bytes valid(24 + 2 * 332, 0);
    valid[20] = 2;
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"25 bytes", Bytes(25, 0)},
        {"shorter than the header", Bytes(10, 0)},
        {"a partial record", Bytes(24 + 331, 0)},
        {"count beyond the records",
         [&] {
             Bytes b = valid;
             b[20] = 3;
             return b;
         }()},
        {"negative count",
         [&] {
             Bytes b = valid;
             b[23] = 0x80;
             return b;
         }()},
    };
    for (const Case& c : cases) {
        WriteStorageFile("push_conn.dat", c.file);
        EXPECT_EQ(ovms_push_addConnection(1, 0, "sms://:", 9, ""), OVMS_PUSH_FILE_INVALID) << c.what;
        EXPECT_EQ(ovms_push_deleteConnection("sms://:", 9), OVMS_PUSH_FILE_INVALID) << c.what;
        EXPECT_EQ(ovms_push_deleteSuite(1), OVMS_PUSH_FILE_INVALID) << c.what;
        EXPECT_EQ(ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, nullptr), OVMS_PUSH_FILE_INVALID) << c.what;
        EXPECT_EQ(File(), c.file) << c.what;  // never repaired
    }
    WriteStorageFile("push_conn.dat", valid);
    // The unaltered file is accepted, so the changed count alone got those two copies refused.
    EXPECT_EQ(ovms_push_query(OVMS_PUSH_QUERY_ALL, 0, 0, nullptr, nullptr), 2);
}

TEST_F(OvmsPushFile, FailedWritesLeaveTheFileAsItWas)
{
    // A failed first write leaves no file that later operations would refuse.
    platform::core::FailNthCall("WriteFile", 1);
    EXPECT_EQ(ovms_push_addConnection(5, 0, "sms://:", 1, "a"), OVMS_PUSH_FILE_INVALID);
    EXPECT_FALSE(StorageFileExists("push_conn.dat"));

    ASSERT_EQ(ovms_push_addConnection(5, 0, "sms://:", 1, "a"), OVMS_PUSH_OK);
    const Bytes before = File();
    // An addition writes at least twice, and whichever of these writes fails, the file has to end
    // up with its earlier bytes.
    for (int nth = 1; nth <= 2; ++nth) {
        platform::core::FailNthCall("WriteFile", nth);
        EXPECT_EQ(ovms_push_addConnection(5, 1, "sms://:", 2, "b"), OVMS_PUSH_FILE_INVALID) << nth;
        platform::core::ClearFaults();
        EXPECT_EQ(File(), before) << nth;
    }
    // Succeeds only if the failed attempts left no record; otherwise this prefix and port would
    // count as already registered.
    EXPECT_EQ(ovms_push_addConnection(5, 1, "sms://:", 2, "b"), OVMS_PUSH_OK);
}

// ---- The check of the push attributes ----------------------------------------------

class OvmsCheckPush : public OvmsPushFile {
protected:
    void SetUp() override
    {
        OvmsPushFile::SetUp();
        // The environment gets heap_ as its memory, so TearDown has to finalize it while the
        // fixture still exists.
        env_ = KamsEnvInitialize(sizeof heap_, heap_, nullptr);
        push_fake::Reset();
        std::memset(midlets_, 0, sizeof midlets_);
        // The position in this array is the MIDlet index that ends up in a record, so game.Chat
        // gives 4/1.
        std::strcpy(midlets_[0].className, "game.Main");
        std::strcpy(midlets_[1].className, "game.Chat");
    }
    void TearDown() override
    {
        KamsEnvFinalize(env_);
        OvmsPushFile::TearDown();
    }

    // The result and status of the check of these descriptor lines.
    std::pair<int, int> Check(const std::string& lines)
    {
        std::string text = "MIDlet-Name: Game\nMIDlet-Vendor: Firm\n" + lines;
        KamsHandle d = KamsDescriptorParse(env_, text.data(), static_cast<int>(text.size()),
                                           KamsDescriptorMode::Jad, nullptr);
        EXPECT_NE(d, KAMS_INVALID_HANDLE);
        int status = 0;
        // Taken after the parse and compared before the close, so the descriptor's own blocks do
        // not disturb the balance.
        int blocks = ovmm_getBlockCount();
        // 4 is the suite id seen in the records and 2 the number of entries in midlets_. The
        // result is the number of registrations or an error code; status is 900 on success and 911
        // on failure.
        int result = ovms_ota_checkPush(env_, d, 4, 2, midlets_, "Game", &status);
        EXPECT_EQ(ovmm_getBlockCount(), blocks);  // every buffer is freed
        KamsDescriptorClose(env_, d);
        return {result, status};
    }

    alignas(8) uint8_t heap_[16384];
    mxEnv* env_ = nullptr;
    OVMS_MidletInfo midlets_[2];
};

TEST_F(OvmsCheckPush, RegistersValidAttributesAndRefusesTheOthers)
{
    using R = std::pair<int, int>;
    const R refused{OVMS_PUSH_REFUSED, 911};
    const R malformed{OVMS_PUSH_MALFORMED, 911};
    // The scheme of 60 letters makes a prefix of 60 + 4 = 64 characters, which leaves no room for
    // a terminator in the 64-byte field. In the last case the result is an error although the
    // first attribute stays registered: nothing is rolled back across attributes.
    struct Case {
        const char* what;
        std::string lines;
        R expected;
        std::string records;
    } cases[] = {
        {"no push attributes", "", {0, 900}, ""},
        {"one SMS push", "MIDlet-Push-1: sms://:5000, game.Main, *\n", {1, 900}, "4/0/sms://:/5000/*"},
        {"two, the second MIDlet",
         "MIDlet-Push-1: sms://:5000,game.Main,*\nMIDlet-Push-2: sms://:5001 , game.Chat , +1\n",
         {2, 900},
         "4/0/sms://:/5000/* 4/1/sms://:/5001/+1"},
        {"numbering stops at the first gap",
         "MIDlet-Push-1: sms://:5000,game.Main,*\nMIDlet-Push-3: sms://:5001,game.Chat,*\n",
         {1, 900},
         "4/0/sms://:/5000/*"},
        {"socket push without host", "MIDlet-Push-1: socket://:80, game.Main, *\n", refused, ""},
        {"port above 65535", "MIDlet-Push-1: sms://:70000, game.Main, *\n", malformed, ""},
        {"host before the port", "MIDlet-Push-1: sms://host:5000, game.Main, *\n", malformed, ""},
        {"no port", "MIDlet-Push-1: sms://:, game.Main, *\n", malformed, ""},
        {"scheme too long", "MIDlet-Push-1: " + std::string(60, 's') + "://:1, game.Main, *\n", malformed, ""},
        {"unknown class", "MIDlet-Push-1: sms://:5000, game.Other, *\n", malformed, ""},
        {"no sender element", "MIDlet-Push-1: sms://:5000, game.Main\n", malformed, ""},
        {"later failure keeps the earlier registration",
         "MIDlet-Push-1: sms://:5000, game.Main, *\nMIDlet-Push-2: sms://:6000, game.None, *\n", malformed,
         "4/0/sms://:/5000/*"},
    };
    for (const Case& c : cases) {
        push_fake::Reset();
        // Records of the previous case have to go, or port 5000 would be refused as already
        // registered.
        ovms_push_deleteSuite(4);
        EXPECT_EQ(Check(c.lines), c.expected) << c.what;
        EXPECT_EQ(Records(), c.records) << c.what;
        // Records are joined by a space and the filters here contain none, so a space means two
        // records. The registry has to hold as many as the file.
        EXPECT_EQ(push_fake::Registered(),
                  c.records.empty() ? 0u : (c.records.find(' ') == std::string::npos ? 1u : 2u))
            << c.what;
    }
}

TEST_F(OvmsCheckPush, TheRegistryDecides)
{
    // The registry gets the sender filter, suite name, vendor and class.
    ASSERT_EQ(Check("MIDlet-Push-1: sms://:5000, game.Chat, +1*\n"), std::make_pair(1, 900));
    // Firm stands only in the descriptor text, so the vendor is taken from there and not from an
    // argument.
    EXPECT_EQ(push_fake::Listing(), "5000 +1* Game Firm game.Chat");
    // Empties the file, so that the next refusal can come only from the registry.
    ASSERT_EQ(ovms_push_deleteSuite(4), OVMS_PUSH_OK);

    // A port another suite holds in the registry is not available.
    push_fake::Reset();
    push_fake::Take(5000);
    EXPECT_EQ(Check("MIDlet-Push-1: sms://:5000, game.Main, *\n"), std::make_pair(int(OVMS_PUSH_REFUSED), 911));
    EXPECT_EQ(Records(), "");

    // A registration the registry refuses is taken out of the file again.
    push_fake::Reset();
    push_fake::FailStart(true);
    EXPECT_EQ(Check("MIDlet-Push-1: sms://:5000, game.Main, *\n"), std::make_pair(int(OVMS_PUSH_REFUSED), 911));
    EXPECT_EQ(Records(), "");
    push_fake::FailStart(false);

    // The file already holding prefix and port refuses too.
    ASSERT_EQ(ovms_push_addConnection(9, 0, "sms://:", 5000, ""), OVMS_PUSH_OK);
    // The registry is empty here, so the refusal comes from suite 9's record in the file, and it
    // must not leave an entry in the registry.
    EXPECT_EQ(Check("MIDlet-Push-1: sms://:5000, game.Main, *\n"), std::make_pair(int(OVMS_PUSH_REFUSED), 911));
    EXPECT_EQ(push_fake::Registered(), 0u);
}

}  // namespace
