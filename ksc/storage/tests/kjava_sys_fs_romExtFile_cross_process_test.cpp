// A second program that maps the ROM image while the first still fills it
// waits for the filling to end.

#include "kjava_fs.h"

#include "device_root.h"
#include "rom_image_writer.h"
#include "run_child.h"
#include "wait_until.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const WCHAR kChildReady[] = u"RomImageTest/childReady";

MOLTRA_CHILD_MAIN(ReadRomImageWhileParentFills)
{
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kChildReady);
    SetEvent(ready);
    if (kjava_fs_romExtFile_init(u"\\rom.bin") != 0)
        return 2;
    DWORD size = 0;
    const BYTE* data = kjava_fs_romExtFile_getFileDataPointer("midlet/a.txt", &size);
    int result = data && std::string(reinterpret_cast<const char*>(data), size) == "0123456789" ? 0 : 3;
    kjava_fs_romExtFile_fini();
    CloseHandle(ready);
    return result;
}

MOLTRA_CHILD_MAIN(DieWhileLoadingRomImage)
{
    // Takes the loader's lock and ends without giving it back, as a program
    // that dies half way through its load.
    HANDLE lock = CreateMutexW(nullptr, FALSE, u"Moltra/ovfs2_rom.bin/lock");
    return lock && WaitForSingleObject(lock, test_support::kWaitBoundMs) == WAIT_OBJECT_0 ? 0 : 2;
}

std::vector<uint8_t> WriteImage(const test_support::DeviceRoot& device)
{
    fs::path staging = fs::path(device.Path()) / "staging";
    fs::create_directories(staging / "midlet");
    std::ofstream(staging / "midlet/a.txt", std::ios::binary) << "0123456789";
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(tools::romimage::BuildRomImage(staging.string(), image, error)) << error;
    std::ofstream out(device.DeviceFile("\\rom.bin"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    return image;
}

TEST(RomExtFileCrossProcess, SecondProgramNeverSeesAHalfFilledImage)
{
    test_support::DeviceRoot device;
    const std::vector<uint8_t> image = WriteImage(device);
    ASSERT_FALSE(image.empty());

    // Play the first program in the middle of its load: the lock held and
    // the mapping created but still zero.
    HANDLE lock = CreateMutexW(nullptr, TRUE, u"Moltra/ovfs2_rom.bin/lock");
    ASSERT_NE(lock, nullptr);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(image.size()), u"Moltra/ovfs2_rom.bin");
    ASSERT_NE(mapping, nullptr);
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, image.size());
    ASSERT_NE(view, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, kChildReady);

    test_support::Child child = test_support::RunChild("ReadRomImageWhileParentFills");
    ASSERT_EQ(WaitForSingleObject(ready, test_support::kWaitBoundMs), WAIT_OBJECT_0);
    std::memcpy(view, image.data(), image.size());
    ReleaseMutex(lock);
    EXPECT_EQ(child.Wait(), 0);

    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(lock);
    CloseHandle(ready);
}

TEST(RomExtFileCrossProcess, ImageOfALoaderThatDiedIsFilledAgain)
{
    test_support::DeviceRoot device;
    const std::vector<uint8_t> image = WriteImage(device);
    ASSERT_FALSE(image.empty());
    // The mapping and the lock outlive the dead loader because this program
    // holds them, as any other user of the image does.
    HANDLE lock = CreateMutexW(nullptr, FALSE, u"Moltra/ovfs2_rom.bin/lock");
    ASSERT_NE(lock, nullptr);
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        static_cast<DWORD>(image.size()), u"Moltra/ovfs2_rom.bin");
    ASSERT_NE(mapping, nullptr);
    test_support::Child child = test_support::RunChild("DieWhileLoadingRomImage");
    ASSERT_EQ(child.Wait(), 0);

    ASSERT_EQ(kjava_fs_romExtFile_init(u"\\rom.bin"), 0);
    DWORD size = 0;
    const BYTE* data = kjava_fs_romExtFile_getFileDataPointer("midlet/a.txt", &size);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), "0123456789");
    kjava_fs_romExtFile_fini();
    CloseHandle(mapping);
    CloseHandle(lock);
}

}  // namespace
