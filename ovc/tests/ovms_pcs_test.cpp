/*
 * Builds small permission tables byte by byte, packs them into a ROM image and checks what the
 * ovms_pcs calls answer from it, for a bare domain and for a suite with its own security file. The
 * builders at the top fix the byte layout; GoodRom joins them into a valid image, and the
 * malformed cases damage copies of its parts. The image has to be installed and opened before
 * ovms_pcs_init loads a table, and the queries then share that one loaded table until
 * ovms_pcs_fini.
 */
#include "ovms_pcs.h"

#include "ovc_test_util.h"
#include "ovms.h"

#include <kjava_fs.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::RomFiles;

void Put8(Bytes& b, int v)
{
    b.push_back(static_cast<uint8_t>(v));
}

// Writes the low byte first whatever the byte order of the host: 0x102 becomes 02 01 00 00.
void Put32(Bytes& b, DWORD v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// One count byte, then a fixed 256-byte field for each name, so name i starts at 1 + 256 * i.
// Names have to stay under 256 bytes, because the zero fill behind a name is its terminator.
Bytes DomainIndex(const std::vector<std::string>& names)
{
    Bytes b;
    Put8(b, static_cast<int>(names.size()));
    for (const auto& name : names) {
        Bytes field(256, 0);
        std::memcpy(field.data(), name.data(), name.size());
        b.insert(b.end(), field.begin(), field.end());
    }
    return b;
}

struct Perm {
    DWORD name;
    int group;
};
struct Group {
    DWORD defaultWord, allowed, extra[3];
};
struct Restriction {
    int group;
    DWORD mode;
    int other;
    DWORD otherMode;
};
struct Message {
    int group;
    DWORD mode;
    int other;
    DWORD otherMode;
    int value;
    DWORD words[5];
};

// Four count bytes, then the records packed without padding: 5 bytes for a permission, 24 for a
// group, 10 for a restriction, 31 for a message. TrustedAdi comes to 4 + 3 * 5 + 2 * 24 + 3 * 10 +
// 2 * 31 = 159 bytes.
Bytes Adi(const std::vector<Perm>& perms, const std::vector<Group>& groups,
          const std::vector<Restriction>& restrictions, const std::vector<Message>& messages)
{
    Bytes b;
    Put8(b, static_cast<int>(perms.size()));
    Put8(b, static_cast<int>(groups.size()));
    Put8(b, static_cast<int>(restrictions.size()));
    Put8(b, static_cast<int>(messages.size()));
    for (const auto& p : perms) {
        Put32(b, p.name);
        Put8(b, p.group);
    }
    for (const auto& g : groups) {
        // A marker word that none of the expected answers contains, so reading group fields one
        // word too early would show.
        Put32(b, 0xdead);
        Put32(b, g.defaultWord);
        Put32(b, g.allowed);
        for (DWORD w : g.extra)
            Put32(b, w);
    }
    for (const auto& r : restrictions) {
        Put8(b, r.group);
        Put32(b, r.mode);
        Put8(b, r.other);
        Put32(b, r.otherMode);
    }
    for (const auto& m : messages) {
        Put8(b, m.group);
        Put32(b, m.mode);
        Put8(b, m.other);
        Put32(b, m.otherMode);
        Put8(b, m.value);
        for (DWORD w : m.words)
            Put32(b, w);
    }
    return b;
}

// The count, one offset per text, then each text as length and bytes without a terminator. Offsets
// start behind the count word: with two texts the first is 8, byte 12 of the file, and after the
// 10 characters of "Net access" the second is 8 + 4 + 10 = 22.
Bytes Texts(const std::vector<std::string>& texts)
{
    Bytes b;
    Put32(b, static_cast<DWORD>(texts.size()));
    DWORD offset = 4 * static_cast<DWORD>(texts.size());
    for (const auto& t : texts) {
        Put32(b, offset);
        offset += 4 + static_cast<DWORD>(t.size());
    }
    for (const auto& t : texts) {
        Put32(b, static_cast<DWORD>(t.size()));
        b.insert(b.end(), t.begin(), t.end());
    }
    return b;
}

// Domain 1 "trusted": three permissions, the last in a group the table
// does not have; two groups; three restrictions; two messages.
Bytes TrustedAdi()
{
    // Permission 2 names group 7, while only groups 0 and 1 exist. The modes 0x102 and 0x302 equal
    // 2 in their low 8 bits only, which lets the tests tell a full comparison from a cut one.
    return Adi({{0, 0}, {1, 1}, {1, 7}}, {{0x12, 0x0f, {21, 22, 23}}, {0x14, 0x06, {31, 32, 33}}},
               {{0, 2, 1, 4}, {0, 0x102, 1, 8}, {1, 2, 0, 4}},
               {{0, 0x302, 1, 4, 9, {41, 42, 43, 44, 45}}, {0, 2, 1, 4, 8, {51, 52, 53, 54, 55}}});
}

RomFiles GoodRom()
{
    return {{"midlet/permission/domains.idx", DomainIndex({"untrusted", "trusted"})},
            {"midlet/permission/untrusted.adi", Adi({{0, 0}}, {{0x11, 1, {0, 0, 0}}}, {}, {})},
            {"midlet/permission/trusted.adi", TrustedAdi()},
            {"midlet/permission/resource/en_US.dat", Texts({"Net access", "Messaging"})}};
}

class PermissionTables : public ovc_test::StartedStorageTest {
protected:
    void UseRom(const RomFiles& files)
    {
        InstallRomImage(files);
        ASSERT_EQ(kjava_fs_romExtFile_init(u"\\Program Files\\Moltra\\OVFS2_Rom.bin"), 0);
    }
    void TearDown() override
    {
        // Also runs after tests that loaded nothing or already called it, so the call has to
        // tolerate both.
        ovms_pcs_fini();
        StartedStorageTest::TearDown();
    }
    // A suite whose security file names the domain with count values.
    int SuiteInDomain(int domain, const std::vector<DWORD>& values)
    {
        int id = AddSuite(ovc_test::SuiteRecord("Game", "Vendor"));
        EXPECT_EQ(ovms_mss_init(id), 0);
        // The count has to be that of values, since the next call gets a bare pointer without a
        // length.
        EXPECT_EQ(ovms_mss_setDomain(domain, static_cast<int>(values.size())), 0);
        EXPECT_EQ(ovms_mss_setPermissionValues(values.data()), 0);
        // The 1 saves the settings to the suite's file; with 0 they would be dropped.
        EXPECT_EQ(ovms_mss_fini(1), 0);
        return id;
    }
};

TEST_F(PermissionTables, DomainTableAnswersFromTheImage)
{
    UseRom(GoodRom());
    ASSERT_EQ(ovms_pcs_init(1, OVMS_PCS_DOMAIN), 0);
    EXPECT_EQ(ovms_pcs_getPermissionCount(), 3);
    EXPECT_EQ(ovms_pcs_getGroupCount(), 2);

    DWORD words[7] = {};
    // Permission 1 lies in group 1: the first two words come from its own record, the other five
    // from that group. The five bits of mask 31 fill all seven words.
    ASSERT_EQ(ovms_pcs_getPermissionInfo(1, words, 31), 0);
    EXPECT_EQ(std::vector<DWORD>(words, words + 7), (std::vector<DWORD>{1, 1, 0x14, 0x06, 31, 32, 33}));
    // Only the asked words are written.
    DWORD partial[7] = {9, 9, 9, 9, 9, 9, 9};
    ASSERT_EQ(ovms_pcs_getPermissionInfo(0, partial, OVMS_PCS_GROUP | OVMS_PCS_ALLOWED), 0);
    EXPECT_EQ(std::vector<DWORD>(partial, partial + 7), (std::vector<DWORD>{9, 0, 9, 0x0f, 9, 9, 9}));
    // A permission of a group the table lacks reads no group record: the
    // default of such permissions and no allowed modes.
    ASSERT_EQ(ovms_pcs_getPermissionInfo(2, words, 31), 0);
    EXPECT_EQ(std::vector<DWORD>(words, words + 7), (std::vector<DWORD>{1, 7, 1024, 0, 0, 0, 0}));
    EXPECT_EQ(ovms_pcs_getPermissionInfo(3, words, 1), -1);
    EXPECT_EQ(ovms_pcs_getPermissionInfo(-1, words, 1), -1);

    DWORD group[6] = {};
    ASSERT_EQ(ovms_pcs_getGroupInfo(1, group, 63), 0);
    EXPECT_EQ(std::vector<DWORD>(group, group + 6), (std::vector<DWORD>{1, 0x14, 0x06, 31, 32, 33}));
    // Word 0 still holds 1 from the call before, so the zero checked next was written by this
    // call.
    ASSERT_EQ(ovms_pcs_getGroupInfo(0, group, OVMS_PCS_DEFAULT), 0);
    EXPECT_EQ(group[0], 0u);  // without mask 32 the count stays 0
    EXPECT_EQ(ovms_pcs_getGroupInfo(2, group, 63), -1);
    int members[3] = {-1, -1, -1};
    ASSERT_EQ(ovms_pcs_getGroupPermissions(1, members), 0);
    EXPECT_EQ(members[0], 1);
    EXPECT_EQ(members[1], -1);

    // Defaults: the group's default word, 1024 for the permission without a group.
    DWORD values[3] = {};
    ASSERT_EQ(ovms_pcs_getPermissionValues(values), 0);
    EXPECT_EQ(std::vector<DWORD>(values, values + 3), (std::vector<DWORD>{0x12, 0x14, 1024}));
    const DWORD changed[3] = {1, 2, 3};
    EXPECT_EQ(ovms_pcs_setPermissionValues(changed), 0);
    ASSERT_EQ(ovms_pcs_getPermissionValues(values), 0);
    EXPECT_EQ(values[0], 0x12u);  // nothing was stored for a bare domain

    const char* text = nullptr;
    int length = 0;
    ASSERT_EQ(ovms_pcs_getResourceString(1, &text, &length), 0);
    EXPECT_EQ(std::string(text, length), "Messaging");
    EXPECT_EQ(ovms_pcs_getResourceString(2, &text, &length), -1);
    EXPECT_EQ(ovms_pcs_getResourceString(-1, &text, &length), -1);
}

// Group 0 has restrictions with modes 2 and 0x102. A given 0x302 is cut to 2 and finds just the
// first, because the record's side is compared uncut.
TEST_F(PermissionTables, RestrictionsAndTheirMessages)
{
    UseRom(GoodRom());
    ASSERT_EQ(ovms_pcs_init(1, OVMS_PCS_DOMAIN), 0);
    // The mode given is cut to its low 8 bits; a record's mode must equal that.
    EXPECT_EQ(ovms_pcs_getRestrictions(0, 0x302, nullptr, 0), 1);
    DWORD records[8] = {};
    ASSERT_EQ(ovms_pcs_getRestrictions(1, 2, records, 2), 1);
    EXPECT_EQ(std::vector<DWORD>(records, records + 4), (std::vector<DWORD>{1, 2, 0, 4}));
    DWORD sentinel[4] = {7, 7, 7, 7};
    // The matches are counted even when there is room for none, so a caller can ask for the number
    // first and then size the array.
    EXPECT_EQ(ovms_pcs_getRestrictions(0, 2, sentinel, 0), 1);
    EXPECT_EQ(sentinel[0], 7u);
    // 8 occurs only as a record's other mode, which is not searched. No match gives 0, but a group
    // outside the table gives -1.
    EXPECT_EQ(ovms_pcs_getRestrictions(0, 8, records, 2), 0);
    EXPECT_EQ(ovms_pcs_getRestrictions(2, 2, records, 2), -1);

    // The first message whose four keys match on their low 8 bits.
    DWORD message[10] = {0, 0x502, 1, 0x104};
    // Both messages match, as 0x302, 2 and the given 0x502 are all 2 after the cut, and 0x104
    // becomes 4. The first one in the file wins, hence value 9 and not 8.
    ASSERT_EQ(ovms_pcs_getRestrictionMessage(message), 0);
    EXPECT_EQ(std::vector<DWORD>(message + 4, message + 10), (std::vector<DWORD>{9, 41, 42, 43, 44, 45}));
    DWORD none[10] = {0, 2, 0, 4};
    EXPECT_EQ(ovms_pcs_getRestrictionMessage(none), -1);
    DWORD badGroup[10] = {5, 2, 1, 4};
    EXPECT_EQ(ovms_pcs_getRestrictionMessage(badGroup), -1);
}

TEST_F(PermissionTables, SuiteTableReadsAndStoresTheSecurityFile)
{
    UseRom(GoodRom());
    // These values differ from the domain's defaults 0x12, 0x14 and 1024, so reading them back
    // shows that the security file was the source.
    const int id = SuiteInDomain(1, {5, 6, 7});
    ASSERT_EQ(ovms_pcs_init(id, OVMS_PCS_SUITE), 0);
    EXPECT_EQ(ovms_pcs_getPermissionCount(), 3);
    DWORD values[3] = {};
    ASSERT_EQ(ovms_pcs_getPermissionValues(values), 0);
    EXPECT_EQ(std::vector<DWORD>(values, values + 3), (std::vector<DWORD>{5, 6, 7}));
    const DWORD changed[3] = {1, 2, 0x40};
    ASSERT_EQ(ovms_pcs_setPermissionValues(changed), 0);

    Bytes file = ReadStorageFile(std::to_string(id) + ".mss");
    // 12 bytes come before the values, which take 4 each: 12 + 3 * 4 = 24. The third value starts
    // at 12 + 2 * 4 = 20.
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(file[10], 1);
    EXPECT_EQ(file[20], 0x40);
    ovms_pcs_fini();
    EXPECT_EQ(ovms_pcs_getPermissionValues(values), -1);
}

TEST_F(PermissionTables, SecuritySettingsLetGoUnsavedAreDiscarded)
{
    UseRom(GoodRom());
    const int id = SuiteInDomain(1, {5, 6, 7});
    ASSERT_EQ(ovms_mss_init(id), 0);
    ASSERT_EQ(ovms_mss_setPermissionValue(1, 9), 0);
    ASSERT_EQ(ovms_mss_fini(0), 0);
    // The settings in hand are the file's again, and the file kept its own.
    DWORD values[3] = {};
    // The settings can still be read after ovms_mss_fini, without another init.
    ASSERT_EQ(ovms_mss_getPermissionValues(values), 0);
    EXPECT_EQ(std::vector<DWORD>(values, values + 3), (std::vector<DWORD>{5, 6, 7}));
    EXPECT_EQ(ReadStorageFile(std::to_string(id) + ".mss")[16], 6);
}

TEST_F(PermissionTables, SecurityFileOfAnotherLengthIsNeitherReadNorWritten)
{
    UseRom(GoodRom());
    // Two values for a domain with three permissions. Loading the suite still succeeds; the
    // mismatch is reported when values are read or set.
    const int id = SuiteInDomain(1, {5, 6});
    ASSERT_EQ(ovms_pcs_init(id, OVMS_PCS_SUITE), 0);
    DWORD values[3] = {};
    EXPECT_EQ(ovms_pcs_getPermissionValues(values), -1);
    const DWORD changed[3] = {1, 2, 3};
    EXPECT_EQ(ovms_pcs_setPermissionValues(changed), -1);
    Bytes file = ReadStorageFile(std::to_string(id) + ".mss");
    ASSERT_EQ(file.size(), 20u);
    EXPECT_EQ(file[12], 5);
}

TEST_F(PermissionTables, NothingLoadedAnswersMinusOne)
{
    DWORD words[10] = {};
    const char* text = nullptr;
    int length = 0;
    int indices[4];
    EXPECT_EQ(ovms_pcs_getPermissionCount(), -1);
    EXPECT_EQ(ovms_pcs_getGroupCount(), -1);
    EXPECT_EQ(ovms_pcs_getResourceString(0, &text, &length), -1);
    EXPECT_EQ(ovms_pcs_getPermissionInfo(0, words, 1), -1);
    EXPECT_EQ(ovms_pcs_getGroupInfo(0, words, 1), -1);
    EXPECT_EQ(ovms_pcs_getGroupPermissions(0, indices), -1);
    EXPECT_EQ(ovms_pcs_getRestrictions(0, 0, words, 1), -1);
    EXPECT_EQ(ovms_pcs_getRestrictionMessage(words), -1);
    EXPECT_EQ(ovms_pcs_getPermissionValues(words), -1);
    EXPECT_EQ(ovms_pcs_setPermissionValues(words), -1);
    // Missing table files.
    EXPECT_EQ(ovms_pcs_init(1, OVMS_PCS_DOMAIN), -1);
}

TEST_F(PermissionTables, MalformedTablesAreRefused)
{
    Bytes adi = TrustedAdi();
    Bytes texts = Texts({"Net access", "Messaging"});
    Bytes unterminated = DomainIndex({"untrusted", "trusted"});
    // Name 1 fills bytes 257 to 512, and with all of them set no zero is left to end it.
    std::memset(unterminated.data() + 257, 'x', 256);
    // Offset 1 becomes 0xf0 = 240, far behind the end of the 39-byte file.
    Bytes textPastEnd = texts;
    textPastEnd[8] = 0xf0;  // offset of text 1
    Bytes lengthPastEnd = texts;
    lengthPastEnd[12] = 0x20;  // length of text 0
    // Nine offsets alone would take 4 + 9 * 4 = 40 bytes, one more than the file has.
    Bytes countPastEnd = texts;
    countPastEnd[0] = 9;
    Bytes shortIndex = DomainIndex({"untrusted", "trusted"});
    shortIndex.resize(300);

    struct Case {
        const char* what;
        // Path below midlet/permission/. Empty leaves the good image unchanged, for cases where
        // the arguments are wrong.
        std::string file;
        Bytes bytes;  // empty: the file is left out
        int domain;
        int kind;
    };
    const Case cases[] = {
        {"domain above the count", "", {}, 3, OVMS_PCS_DOMAIN},
        {"negative domain", "", {}, -1, OVMS_PCS_DOMAIN},
        {"unknown kind", "", {}, 1, 3},
        {"domain list shorter than its count", "domains.idx", shortIndex, 1, OVMS_PCS_DOMAIN},
        {"name without terminator", "domains.idx", unterminated, 1, OVMS_PCS_DOMAIN},
        {"records past the table's end", "trusted.adi", Bytes(adi.begin(), adi.end() - 1), 1, OVMS_PCS_DOMAIN},
        {"table without counts", "trusted.adi", Bytes{3, 1}, 1, OVMS_PCS_DOMAIN},
        {"missing table", "trusted.adi", {}, 1, OVMS_PCS_DOMAIN},
        {"text offset past the end", "resource/en_US.dat", textPastEnd, 1, OVMS_PCS_DOMAIN},
        {"text length past the end", "resource/en_US.dat", lengthPastEnd, 1, OVMS_PCS_DOMAIN},
        {"text count past the end", "resource/en_US.dat", countPastEnd, 1, OVMS_PCS_DOMAIN},
        {"missing texts", "resource/en_US.dat", {}, 1, OVMS_PCS_DOMAIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RomFiles rom = GoodRom();
        if (!c.file.empty()) {
            if (c.bytes.empty())
                rom.erase("midlet/permission/" + c.file);
            else
                rom["midlet/permission/" + c.file] = c.bytes;
        }
        // A good table first, which the refused load must not leave behind.
        kjava_fs_romExtFile_fini();
        UseRom(GoodRom());
        ASSERT_EQ(ovms_pcs_init(1, OVMS_PCS_DOMAIN), 0);
        kjava_fs_romExtFile_fini();
        UseRom(rom);
        // The good table is still loaded at this point. A refused load has to drop it as well, so
        // the count is -1 and not the old 3.
        EXPECT_EQ(ovms_pcs_init(c.domain, c.kind), -1);
        EXPECT_EQ(ovms_pcs_getPermissionCount(), -1);
    }
}

}  // namespace
