/*
 * Gives each storage test a device whose installation folder and storage roots are set up
 * beforehand, and shuts the storage layers down afterwards. The file helpers turn storage names
 * into host paths through device_, so a test can plant or inspect files without going through the
 * storage code. StartedStorageTest builds on that setup: it plants an empty index first and then
 * starts the storage on it.
 */
#include "ovc_test_util.h"

#include "ovfs.h"
#include "ovms.h"
#include "ovms_list.h"

#include "rom_image_writer.h"
#include "utils/reg_util.h"

#include <kjava_fs.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace ovc_test {

namespace fs = std::filesystem;

Bytes ToBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

void StorageTest::SetUp()
{
    ASSERT_TRUE(RegUtil::SetString(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, SettingName::kMoltraDir,
                                   u"\\Program Files\\Moltra", true));
    kjava_setSpecialMode(0);
    kjava_createStorageRoots();
}

void StorageTest::TearDown()
{
    // The layers close here while device_ still exists: gtest destroys the fixture, and device_
    // with it, only after TearDown returns.
    cOvmsList::Fini();
    ovms_fini();
    ovfs_fini();
    kjava_fs_romExtFile_fini();
    kjava_setSpecialMode(0);
}

std::string StorageTest::StorageFile(const std::string& name, bool special) const
{
    return device_.DeviceFile(std::string("\\Program Files\\Moltra\\") + (special ? "specialjava\\" : "java\\") +
                              name);
}

Bytes StorageTest::ReadStorageFile(const std::string& name, bool special) const
{
    // A missing file reads as empty bytes, the same as an empty one; StorageFileExists tells the
    // two apart.
    std::ifstream in(StorageFile(name, special), std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void StorageTest::WriteStorageFile(const std::string& name, const Bytes& bytes, bool special) const
{
    std::ofstream out(StorageFile(name, special), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool StorageTest::StorageFileExists(const std::string& name, bool special) const
{
    return fs::exists(StorageFile(name, special));
}

std::string StorageTest::RomImagePath() const
{
    return device_.DeviceFile("\\Program Files\\Moltra\\OVFS2_Rom.bin");
}

void StorageTest::InstallRomImage(const RomFiles& files) const
{
    fs::path staging = fs::path(device_.Path()) / "rom_staging";
    // Clears what an earlier call in the same test staged, so that its files do not end up in the
    // new image.
    fs::remove_all(staging);
    fs::create_directories(staging);
    for (const auto& [path, bytes] : files) {
        fs::path file = staging / path;
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    std::string error;
    ASSERT_TRUE(tools::romimage::WriteRomImage(staging.string(), RomImagePath(), error)) << error;
}

// 256 bytes plus 3840 per page, so one page gives 4096 bytes. The count is kept in the single byte
// 10, so pages must stay within 0 to 255.
Bytes EmptyIndex(int pages)
{
    Bytes b(256 + 3840 * pages, 0);
    b[10] = static_cast<uint8_t>(pages);
    return b;
}

}  // namespace ovc_test

namespace ovc_test {

// The source fields take addresses as 32-bit values, so both buffers must lie below 4 GiB, and
// neither may be resized before the install is done.
void SetMemorySources(OVMS_OtaContext* context, const std::string& jad, const std::vector<uint8_t>& jar,
                      const char* jadUrl)
{
    context->descriptor = {OVMS_OTA_MEMORY,
                           {},
                           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(jad.data())),
                           static_cast<uint32_t>(jad.size())};
    context->jar = {OVMS_OTA_MEMORY,
                    {},
                    static_cast<uint32_t>(reinterpret_cast<uintptr_t>(jar.data())),
                    static_cast<uint32_t>(jar.size())};
    context->jadUrl = jadUrl;
}

OVMS_SuiteInfo SuiteRecord(const char* name, const char* vendor, int category, DWORD jarSize)
{
    OVMS_SuiteInfo r = {};
    std::snprintf(r.name, sizeof(r.name), "%s", name);
    std::snprintf(r.vendor, sizeof(r.vendor), "%s", vendor);
    std::snprintf(r.version, sizeof(r.version), "1.0.0");
    std::snprintf(r.folder, sizeof(r.folder), "gfs://java/");
    r.category = category;
    r.jarSize = jarSize;
    r.midletCount = 1;
    return r;
}

void StartedStorageTest::SetUp()
{
    StorageTest::SetUp();
    WriteStorageFile("suites.idx", EmptyIndex(1));
    ASSERT_EQ(ovms_init(), 0);
}

int StartedStorageTest::AddSuite(const OVMS_SuiteInfo& record)
{
    // Stays -1 if the add fails without setting it. The checks are EXPECT because gtest's ASSERT
    // macros cannot be used in a function that returns a value.
    int id = -1;
    EXPECT_EQ(ovms_idx_addSuite(&record, &id), 0);
    EXPECT_EQ(ovms_idx_fini(1), 0);
    EXPECT_EQ(ovms_idx_init(), 0);
    return id;
}

}  // namespace ovc_test
