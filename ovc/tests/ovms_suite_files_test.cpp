/*
 * Round-trip and damage tests for the .jdx midlet table, the .mss security settings and the .raw
 * resource file of a stored suite, and for lookups in JAD text. A writing test calls init, fills
 * in the data and commits with fini(1), then checks the bytes on disk at fixed offsets and reads
 * them back through the API. The damage tests overwrite a file and expect an error code instead of
 * data. File names such as 0.jdx are written out, so the fixture's suite must get id 0.
 */
#include "ovc_test_util.h"

#include "ovms.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using ovc_test::Bytes;
using ovc_test::StartedStorageTest;
using ovc_test::SuiteRecord;

class OvmsSuiteFiles : public StartedStorageTest {
protected:
    void SetUp() override
    {
        StartedStorageTest::SetUp();
        id_ = AddSuite(SuiteRecord("Game", "Acme"));
    }
    int id_ = -1;
};

// Reads a little-endian value: bytes 40 00 00 00 give 0x40. The top byte is cast first because it
// would otherwise be promoted to signed int, where 0x80 or more shifts into the sign bit. There is
// no bounds check, so assert the file size before calling.
uint32_t Word(const Bytes& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(OvmsSuiteFiles, MidletTableIsWrittenAndReadBackByteExact)
{
    ASSERT_EQ(ovms_jdx_init(id_), 0);
    OVMS_JdxHeader h = {};
    std::strcpy(h.jarPath, "gfs://java/0.jar");
    std::strcpy(h.jadUrl, "http://example.test/game.jad");
    std::memcpy(h.text, "Unkn", 4);
    h.descriptorSize = 123;
    h.jarSize = 4567;
    h.midletCount = 2;
    h.versionMajor = 1;
    h.versionMinor = 2;
    h.versionMicro = 3;
    ASSERT_EQ(ovms_jdx_writeHeader(&h), 0);
    OVMS_MidletInfo m = {"Second", "/i2.png", "com.acme.Second"};
    OVMS_MidletInfo first = {"First", "/i1.png", "com.acme.First"};
    ASSERT_EQ(ovms_jdx_writeMidlet(0, &first), 0);
    ASSERT_EQ(ovms_jdx_writeMidlet(1, &m), 0);
    // fini(1) is the call that produces 0.jdx; the fini(0) after it must succeed too and leave the
    // committed file in place.
    ASSERT_EQ(ovms_jdx_fini(1), 0);
    ASSERT_EQ(ovms_jdx_fini(0), 0);

    Bytes file = ReadStorageFile("0.jdx");
    // A 336-byte header and two 384-byte entries make 1104 bytes. This has to be an ASSERT, since
    // the fixed offsets below would otherwise read past a short buffer.
    ASSERT_EQ(file.size(), 336u + 2 * 384u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[0])), "gfs://java/0.jar");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[64])), "http://example.test/game.jad");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[320]), 4), "Unkn");
    EXPECT_EQ(Word(file, 324), 123u);
    EXPECT_EQ(Word(file, 328), 4567u);
    EXPECT_EQ((Bytes{file[332], file[333], file[334], file[335]}), (Bytes{1, 2, 3, 2}));
    // On disk: class, name, icon.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[336 + 384])), "com.acme.Second");
    // Entry 1 starts at 336 + 384 = 720. Its class name takes 256 bytes, which puts the name at
    // 976 and the icon at 1040.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[336 + 384 + 256])), "Second");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[336 + 384 + 320])), "/i2.png");
    EXPECT_FALSE(StorageFileExists("0.jdx.new"));
    EXPECT_FALSE(StorageFileExists("0.jdx.rdy"));

    OVMS_MidletInfo out;
    ASSERT_EQ(ovms_getMidletInfo(id_, 1, &out), 0);
    EXPECT_STREQ(out.className, "com.acme.Second");
    EXPECT_STREQ(out.icon, "/i2.png");
    EXPECT_EQ(ovms_getMidletInfo(id_, 2, &out), -1);
    EXPECT_EQ(ovms_getMidletInfo(9, 0, &out), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
    EXPECT_STREQ(ovms_getSuiteFileName(id_, OVMS_FILE_JAR), "gfs://java/0.jar");
}

TEST_F(OvmsSuiteFiles, MissingMidletTableHasNoMidletsAndDamagedOnesFail)
{
    OVMS_MidletInfo out;
    EXPECT_EQ(ovms_getMidletInfo(id_, 0, &out), -1);
    ASSERT_EQ(ovms_jdx_init(id_), 0);
    // Left uninitialised, so the zero count must come from readHeader itself.
    OVMS_JdxHeader h;
    ASSERT_EQ(ovms_jdx_readHeader(&h), 0);
    EXPECT_EQ(h.midletCount, 0u);
    ovms_jdx_fini(0);

    // Long enough for 11 entries, so the count in byte 335 is what gets it refused, not the
    // length.
    Bytes tooMany(336 + 11 * 384, 0);
    tooMany[335] = 11;
    const Bytes damaged[] = {Bytes(100, 0), tooMany, Bytes{}};
    Bytes shortEntries(336, 0);
    shortEntries[335] = 2;
    for (const Bytes& file : {damaged[0], damaged[1], shortEntries}) {
        WriteStorageFile("0.jdx", file);
        EXPECT_EQ(ovms_jdx_init(id_), -1);
        EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    }
}

TEST_F(OvmsSuiteFiles, SecuritySettingsRoundTripAndBadCountsFail)
{
    ASSERT_EQ(ovms_mss_init(id_), 0);
    // The count of three bounds the later index checks: setting value 2 works and value 3 fails.
    ASSERT_EQ(ovms_mss_setDomain(2, 3), 0);
    const DWORD values[3] = {1, 0x10, 0x20};
    ASSERT_EQ(ovms_mss_setPermissionValues(values), 0);
    ASSERT_EQ(ovms_mss_setPermissionValue(2, 0x40), 0);
    EXPECT_EQ(ovms_mss_setPermissionValue(3, 1), -1);
    // A count of 65 is refused without touching the earlier settings; the committed file still
    // holds 2 and 3.
    EXPECT_EQ(ovms_mss_setDomain(2, 65), -1);
    ASSERT_EQ(ovms_mss_fini(1), 0);
    Bytes file = ReadStorageFile("0.mss");
    // 12 header bytes and three 4-byte values, so value 2 sits at 12 + 2 * 4 = 20.
    ASSERT_EQ(file.size(), 24u);
    EXPECT_EQ(file[10], 2);
    EXPECT_EQ(file[11], 3);
    EXPECT_EQ(Word(file, 20), 0x40u);

    ASSERT_EQ(ovms_mss_setPermissionValue(0, 7), 0);
    ASSERT_EQ(ovms_mss_fini(0), 0);  // drops the change
    DWORD out[64] = {};
    ASSERT_EQ(ovms_mss_getPermissionValues(out), 0);
    EXPECT_EQ(out[0], 1u);

    Bytes tooMany(12, 0);
    tooMany[11] = 65;
    for (const Bytes& bad : {Bytes(11, 0), tooMany}) {
        WriteStorageFile("0.mss", bad);
        EXPECT_EQ(ovms_mss_init(id_), -1);
        EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
    }
}

TEST_F(OvmsSuiteFiles, ResourceFileLaysOutEntriesBackToBack)
{
    // Content is passed to updateEntry without a length, so these sizes decide how much belongs to
    // each entry. Size 0 goes with null content.
    const DWORD sizes[3] = {10, 0, 5};
    ASSERT_EQ(ovms_raw_init(id_, 3, sizes), 0);
    ASSERT_EQ(ovms_raw_updateEntry(0, "META-INF/MANIFEST.MF", "0123456789", nullptr, 0), 0);
    ASSERT_EQ(ovms_raw_updateEntry(1, "__JAD__", nullptr, nullptr, 0), 0);
    ASSERT_EQ(ovms_raw_updateEntry(2, "/icon.png", "ABCDE", "xx", 2), 0);
    EXPECT_EQ(ovms_raw_updateEntry(3, "bad", "", nullptr, 0), -1);
    ASSERT_EQ(ovms_raw_fini(1), 0);
    EXPECT_FALSE(StorageFileExists("0_5.tmp"));

    Bytes file = ReadStorageFile("0.raw");
    ASSERT_EQ(file.size(), 1u + 3 * 256 + 15 + 1);
    EXPECT_EQ(file[0], 3);
    // Content starts after the count byte and three 256-byte records, at 1 + 768 = 769. Ten bytes
    // later comes 779, and the empty entry 1 adds nothing, so entries 1 and 2 share that offset.
    EXPECT_EQ(Word(file, 205), 769u);
    EXPECT_EQ(Word(file, 256 + 205), 779u);
    EXPECT_EQ(Word(file, 512 + 205), 779u);
    // Record 2 starts at 1 + 512. Within a record the name is at 4, the content offset at 204 and
    // the extra bytes at 208.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[5 + 512])), "/icon.png");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[209 + 512]), 2), "xx");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[779]), 5), "ABCDE");

    EXPECT_EQ(ovms_raw_getEntrySize(id_, 0), 10);
    char buf[16] = {};
    ASSERT_EQ(ovms_raw_getEntryContent(id_, 2, buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "ABCDE");
    EXPECT_EQ(ovms_raw_getEntrySize(id_, 3), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_IO);
}

TEST_F(OvmsSuiteFiles, ResourceFileEntryLimits)
{
    std::vector<DWORD> sizes(21, 1);
    ASSERT_EQ(ovms_raw_init(id_, 20, sizes.data()), 0);
    ASSERT_EQ(ovms_raw_fini(0), 0);
    EXPECT_FALSE(StorageFileExists("0_5.tmp"));
    // 20 entries is the limit. A refused init must leave neither a temporary file nor an open
    // writer, hence the failing updateEntry.
    EXPECT_EQ(ovms_raw_init(id_, 21, sizes.data()), -1);
    EXPECT_FALSE(StorageFileExists("0_5.tmp"));
    EXPECT_EQ(ovms_raw_updateEntry(0, "x", "x", nullptr, 0), -1);
    // Nothing was committed, so there is no 0.raw and the error is NOT_FOUND; a bad index in an
    // existing file gives IO instead.
    EXPECT_EQ(ovms_raw_getEntrySize(id_, 0), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NOT_FOUND);
}

TEST_F(OvmsSuiteFiles, DamagedResourceFilesAreReportedNotRead)
{
    const DWORD sizes[1] = {4};
    ASSERT_EQ(ovms_raw_init(id_, 1, sizes), 0);
    ASSERT_EQ(ovms_raw_updateEntry(0, "__JAD__", "abcd", nullptr, 0), 0);
    ASSERT_EQ(ovms_raw_fini(1), 0);
    Bytes good = ReadStorageFile("0.raw");
    // The true offset is 257, or 0x101. Changing its third byte makes it 0x100101, over a million
    // bytes into a 262-byte file.
    Bytes farOffset = good;
    farOffset[205 + 2] = 0x10;  // content offset far past the end
    // The size word follows the count byte, so index 4 is its high byte and the size becomes
    // 0x7F000004.
    Bytes hugeSize = good;
    hugeSize[1 + 3] = 0x7F;
    Bytes tooMany = good;
    tooMany[0] = 30;
    const Bytes damaged[] = {Bytes{}, Bytes(good.begin(), good.begin() + 100), farOffset, hugeSize, tooMany};
    for (size_t i = 0; i < std::size(damaged); ++i) {
        WriteStorageFile("0.raw", damaged[i]);
        char buf[8];
        EXPECT_EQ(ovms_raw_getEntryContent(id_, 0, buf, sizeof(buf)), -1) << "file " << i;
        EXPECT_EQ(ovms_lastError, OVMS_ERR_IO) << "file " << i;
    }
}

TEST_F(OvmsSuiteFiles, AttributesComeFromTheStoredDescriptor)
{
    const std::string jad =
        "# MIDlet-Name: Commented\r\nMIDlet-Name:  Game \r\nMicroedition-Profile: MIDP-2.0\r\nMIDlet-1: A, /a.png, "
        "a.A\nMIDlet-Description: " +
        std::string(4096, 'd') + "\n";
    const DWORD sizes[2] = {0, static_cast<DWORD>(jad.size())};
    ASSERT_EQ(ovms_raw_init(id_, 2, sizes), 0);
    ASSERT_EQ(ovms_raw_updateEntry(0, "META-INF/MANIFEST.MF", nullptr, nullptr, 0), 0);
    ASSERT_EQ(ovms_raw_updateEntry(1, "__JAD__", jad.data(), nullptr, 0), 0);
    ASSERT_EQ(ovms_raw_fini(1), 0);

    struct Case {
        int id;
        int result;
        const char* value;
    };
    const Case cases[] = {{17, 0, "Game"},   {22, 0, "MIDP-2.0"}, {1, 0, "A, /a.png, a.A"},
                          {34, -1, nullptr}, {10, -1, nullptr},   {129, 0, ""}};
    for (const Case& c : cases) {
        OVMS_Attribute attr = {};
        EXPECT_EQ(ovms_ab_getMIDletSuiteAttributeById(id_, c.id, &attr), c.result) << c.id;
        if (c.value) {
            EXPECT_STREQ(attr.value, c.value) << c.id;
        }
    }
    OVMS_Attribute attr;
    EXPECT_EQ(ovms_ab_getMIDletSuiteAttributeById(id_, 10, &attr), -1);
    EXPECT_EQ(ovms_lastError, OVMS_ERR_NO_ATTRIBUTE);
}

TEST(OvmsJad, ValuesAreFoundOutsideCommentsAndTrimmedOnRequest)
{
    const std::string text = "#MIDlet-Name: No\nMIDlet-Name:  Game \r\nMIDlet-Vendor:\tAcme";
    struct Case {
        const char* key;
        int trim;
        int outSize;
        int result;
        const char* value;
    };
    // Without trimming, the leading spaces and the CR are still dropped and only the trailing
    // space stays. "Acme" needs five bytes with its terminator, so an outSize of 4 fails.
    const Case cases[] = {
        {"MIDlet-Name", 1, 64, 0, "Game"},   {"MIDlet-Name", 0, 64, 0, "Game "},
        {"MIDlet-Vendor", 1, 64, 0, "Acme"}, {"MIDlet-Vendor", 1, 4, -1, nullptr},
        {"MIDlet-Icon", 1, 64, -1, nullptr}, {"", 1, 64, -1, nullptr},
    };
    for (const Case& c : cases) {
        char out[64] = {};
        EXPECT_EQ(ovms_jad_getValue(text.data(), static_cast<int>(text.size()), c.key, out, c.outSize, c.trim),
                  c.result)
            << c.key;
        if (c.value) {
            EXPECT_STREQ(out, c.value);
        }
    }
    // The commented line is 17 bytes long with its newline, so the result is the offset of the key
    // on the second line.
    EXPECT_EQ(ovms_jad_findKey(text.data(), "MIDlet-Name", static_cast<int>(text.size())), 17);
}

}  // namespace
