#include "file/device_path.h"

#include "device_root.h"

#include <winerror.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::file::MapDevicePath;

TEST(MapDevicePath, MapsSeparatorsCaseDotsAndRefusesLeavingTheRoot)
{
    test_support::DeviceRoot root;
    std::filesystem::create_directories(root.DeviceFile("\\Program Files\\Moltra"));
    std::string fs = root.Path() + "/fs";
    struct Case {
        const char16_t* device;
        DWORD error;
        const char* host;  // below fs/
    } cases[] = {
        {u"\\My Documents\\a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"/My Documents/a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"My Documents\\a.txt", ERROR_SUCCESS, "/My Documents/a.txt"},
        {u"\\MY DOCUMENTS\\New.TXT", ERROR_SUCCESS, "/My Documents/New.TXT"},
        {u"\\program files\\MOLTRA\\java", ERROR_SUCCESS, "/Program Files/Moltra/java"},
        {u"\\Windows\\..\\Temp\\.\\f", ERROR_SUCCESS, "/Temp/f"},
        {u"\\\\Temp\\\\\\f", ERROR_SUCCESS, "/Temp/f"},
        {u"\\Temp\\name. ", ERROR_SUCCESS, "/Temp/name"},
        {u"\\", ERROR_SUCCESS, ""},
        {u"", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\..", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\Temp\\..\\..\\etc\\passwd", ERROR_PATH_NOT_FOUND, nullptr},
        {u"..\\x", ERROR_PATH_NOT_FOUND, nullptr},
        {u"\\a:b", ERROR_INVALID_NAME, nullptr},
        {u"\\a*b", ERROR_INVALID_NAME, nullptr},
        {u"\\Temp\\...", ERROR_INVALID_NAME, nullptr},
        {u"\\Temp\\\xD800x", ERROR_INVALID_NAME, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device, c.device + std::char_traits<char16_t>::length(c.device)));
        auto m = MapDevicePath(c.device);
        EXPECT_EQ(m.error, c.error);
        if (c.host) {
            EXPECT_EQ(m.host, fs + c.host);
        }
    }
}

TEST(MapDevicePath, TellsAMissingFileFromAMissingFolder)
{
    test_support::DeviceRoot root;
    auto file = MapDevicePath(u"\\Temp\\missing.txt");
    EXPECT_FALSE(file.exists);
    EXPECT_EQ(file.MissingError(), DWORD(ERROR_FILE_NOT_FOUND));
    auto folder = MapDevicePath(u"\\NoSuchFolder\\missing.txt");
    EXPECT_EQ(folder.MissingError(), DWORD(ERROR_PATH_NOT_FOUND));
    auto existing = MapDevicePath(u"\\temp");
    EXPECT_TRUE(existing.exists);
    EXPECT_EQ(existing.key, "Temp");
}

TEST(DevicePathFromHost, GivesTheDevicePathBack)
{
    test_support::DeviceRoot root;
    std::u16string device;
    ASSERT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fs/My Documents/a.txt", &device),
              DWORD(ERROR_SUCCESS));
    EXPECT_EQ(device, u"\\My Documents\\a.txt");
    ASSERT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fs", &device), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(device, u"\\");
    EXPECT_EQ(platform::file::DevicePathFromHost(root.Path() + "/fsx/a", &device), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(platform::file::DevicePathFromHost(root.Path() + "/registry.db", &device),
              DWORD(ERROR_PATH_NOT_FOUND));
}

}  // namespace
