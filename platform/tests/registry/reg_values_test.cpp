/*
 * Checks how registry values are stored, read back, enumerated, deleted and refused, using one
 * open key that the fixture provides. Most tests write through RegSetValueExW and then compare
 * type, size and bytes exactly, since callers depend on data coming back unaltered even when a
 * string lacks its terminator. Sizes are in bytes for data but in UTF-16 units for names, and the
 * size arguments are overwritten by the calls, so they are set again before reuse. Two tests go
 * below the API: one switches on a simulated full disk, the other measures the database's log
 * file.
 */
#include "core/device_root.h"
#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Copies the raw memory, so the expected bytes stay valid after the source variable changes or
// goes away.
std::vector<BYTE> Bytes(const void* data, size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

// Takes the length from the view, not from a terminator, so embedded and trailing nulls are kept
// when the view is built with an explicit length. Each unit gives two bytes: u"xy" becomes 4 bytes
// with no terminator.
std::vector<BYTE> Wide(std::u16string_view text)
{
    return Bytes(text.data(), text.size() * 2);
}

// Opens HKEY_CURRENT_USER\Software, creating it if needed, and closes it after the test. As a
// member, root_ is constructed before SetUp runs and destroyed after TearDown, so the key is used
// and closed while the device root still exists.
class RegistryValues : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software", 0, nullptr, 0, 0, nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override { RegCloseKey(key_); }

    test_support::DeviceRoot root_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryValues, AFullDiskRefusesWritesAndKeepsWhatWasThere)
{
    DWORD value = 1;
    ASSERT_EQ(RegSetValueExW(key_, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
    // From here until the setting goes back to "0", writes must fail, both for replacing a value
    // and for adding one. The first write had to come earlier so that there is something to
    // preserve.
    platform::device::ProfileSet("disk.full", "1");
    value = 2;
    EXPECT_EQ(RegSetValueExW(key_, u"Kept", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value),
              ERROR_DISK_FULL);
    EXPECT_EQ(RegSetValueExW(key_, u"New", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value),
              ERROR_DISK_FULL);
    // Reads still work on the full disk and must give 1, not the refused 2.
    DWORD read = 0;
    DWORD size = sizeof read;
    EXPECT_EQ(RegQueryValueExW(key_, u"Kept", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(read, 1u);
    platform::device::ProfileSet("disk.full", "0");
    // The same write that was refused now succeeds, so the failure leaves no lasting state behind.
    EXPECT_EQ(RegSetValueExW(key_, u"New", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), sizeof value),
              ERROR_SUCCESS);
}

TEST_F(RegistryValues, StoredExactlyAsGivenWithSizeQueries)
{
    DWORD dword = 0x12345678;
    BYTE binary[] = {0, 1, 2, 0xFF, 0};
    // The explicit view lengths count the terminators to be stored. "abc" with length 4 is 8
    // bytes, and the list with length 6 is 12 bytes, its last unit being the literal's own
    // terminator. The entry with the empty name sets the default value.
    struct Case {
        const char16_t* name;
        DWORD type;
        std::vector<BYTE> data;
    } cases[] = {
        {u"Text", REG_SZ, Wide(std::u16string_view(u"abc", 4))},
        {u"EmptyWithTerminator", REG_SZ, Wide(std::u16string_view(u"", 1))},
        {u"EmptyNoTerminator", REG_SZ, {}},
        {u"NoTerminator", REG_SZ, Wide(u"xy")},
        {u"Number", REG_DWORD, Bytes(&dword, 4)},
        {u"Blob", REG_BINARY, Bytes(binary, sizeof binary)},
        {u"List", REG_MULTI_SZ, Wide(std::u16string_view(u"a\0bc\0", 6))},
        {u"Nothing", REG_NONE, {}},
        {u"", REG_SZ, Wide(std::u16string_view(u"default", 8))},
    };
    // All values are written before the first is read, so one that overwrites or disturbs another
    // is noticed.
    for (const Case& c : cases)
        ASSERT_EQ(RegSetValueExW(key_, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value #" << (&c - cases));
        // 99 is none of the types in the table, so a query that leaves the type unset cannot pass
        // by chance, not even for REG_NONE, which is 0.
        DWORD type = 99, size = 0;
        ASSERT_EQ(RegQueryValueExW(key_, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(size, c.data.size());
        // Four spare bytes filled with 0xCC act as a guard zone. They also keep the buffer
        // non-empty for values without data, so the pointer passed is a real one and the call is
        // not mistaken for a size query.
        std::vector<BYTE> buffer(c.data.size() + 4, 0xCC);
        size = static_cast<DWORD>(buffer.size());
        ASSERT_EQ(RegQueryValueExW(key_, c.name, nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
        ASSERT_EQ(size, c.data.size());
        EXPECT_EQ(std::vector<BYTE>(buffer.begin(), buffer.begin() + size), c.data);
        EXPECT_EQ(buffer[size], 0xCC);  // nothing written beyond the data
    }
    // A null value name is the default value.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, nullptr, nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The value stored under the empty name: "default" has 7 units and a terminator, so 8 units or
    // 16 bytes.
    EXPECT_EQ(size, 16u);
}

TEST_F(RegistryValues, ShortBufferGetsMoreDataWithWhatFits)
{
    const char16_t text[] = u"Moltra";
    ASSERT_EQ(RegSetValueExW(key_, u"Dir", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    // The buffer has one byte more than the size reported to the call, and that last byte must
    // stay 0xCC. An odd size of 5 cuts the third character in half, which shows that truncation
    // works on bytes and not on whole characters.
    BYTE buffer[6];
    std::memset(buffer, 0xCC, sizeof buffer);
    DWORD size = 5;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"Dir", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
    // The size comes back as the full 14 bytes needed (6 letters and a terminator), not the 5 that
    // were copied, so a caller can allocate and retry.
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(type, DWORD(REG_SZ));
    EXPECT_EQ(std::memcmp(buffer, text, 5), 0);
    EXPECT_EQ(buffer[5], 0xCC);
    // A data buffer without a size is refused, since the call could not know how much room there
    // is.
    EXPECT_EQ(RegQueryValueExW(key_, u"Dir", nullptr, nullptr, buffer, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryValues, MissingNamesAndDeletion)
{
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key_, u"Missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // The default value is reported as missing until somebody sets it; it does not read as an
    // empty string.
    EXPECT_EQ(RegQueryValueExW(key_, nullptr, nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueW(key_, u"Missing"), ERROR_FILE_NOT_FOUND);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key_, u"TraceLog", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    // Deleting with different case must remove the value that was stored as TraceLog.
    EXPECT_EQ(RegDeleteValueW(key_, u"TRACELOG"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key_, u"TraceLog", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // Null data is refused when a size is given. With size 0 it is accepted, as another test does
    // for an empty REG_SZ.
    EXPECT_EQ(RegSetValueExW(key_, u"Bad", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(reinterpret_cast<HKEY>(0x4444), u"x", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4),
              ERROR_INVALID_HANDLE);
}

TEST_F(RegistryValues, NamesAreAnyTextAndMatchWithoutCase)
{
    // Names come from outside (suite, vendor and class names): quotes, SQL,
    // printf conversions and tabs are plain characters.
    const char16_t* names[] = {
        u"Suite##Vendor##Class",          u"%s##%s##%s",           u"it's", u"\"quoted\"",
        u"'; DROP TABLE vals; --",        u"tab\tseparated\tname",
        u"\x00C4rger \x0436\x0443\x043A",  // Ärger жук
    };
    for (const char16_t* name : names) {
        DWORD n = static_cast<DWORD>(std::char_traits<char16_t>::length(name));
        ASSERT_EQ(RegSetValueExW(key_, name, 0, REG_DWORD, reinterpret_cast<BYTE*>(&n), 4), ERROR_SUCCESS);
    }
    // Replaces the DWORD stored under the lower-case spelling with an empty string value. No
    // second value may appear, which is why lookup 1 below expects REG_SZ and the others
    // REG_DWORD.
    EXPECT_EQ(RegSetValueExW(key_, u"%S##%S##%S", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);  // same as "%s##..."
    const char16_t* lookups[] = {u"SUITE##vendor##CLASS",
                                 u"%S##%S##%S",
                                 u"IT'S",
                                 u"\"QUOTED\"",
                                 u"'; drop table VALS; --",
                                 u"TAB\tSEPARATED\tNAME",
                                 u"\x00E4RGER \x0416\x0423\x041A"};
    for (size_t i = 0; i < std::size(lookups); ++i) {
        DWORD type = 0, size = 0;
        EXPECT_EQ(RegQueryValueExW(key_, lookups[i], nullptr, &type, nullptr, &size), ERROR_SUCCESS) << i;
        EXPECT_EQ(type, i == 1 ? DWORD(REG_SZ) : DWORD(REG_DWORD)) << i;
    }
    // Enumeration gives every name back exactly, in the order first set.
    for (DWORD i = 0; i < std::size(names); ++i) {
        WCHAR name[64];
        DWORD length = 64;
        // Index 1 must still read "%s##%s##%s": overwriting through another spelling changes the
        // data but keeps the name as first written.
        ASSERT_EQ(RegEnumValueW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
        EXPECT_EQ(std::u16string(name, length), std::u16string(names[i])) << i;
    }
}

TEST_F(RegistryValues, EnumerationReturnsNamesDataAndTypesInOrder)
{
    DWORD first = 1, second = 2;
    const char16_t text[] = u"port";
    ASSERT_EQ(RegSetValueExW(key_, u"B", 0, REG_DWORD, reinterpret_cast<BYTE*>(&first), 4), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key_, u"LongerName", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
              ERROR_SUCCESS);
    // Setting an existing value again keeps its place.
    ASSERT_EQ(RegSetValueExW(key_, u"b", 0, REG_DWORD, reinterpret_cast<BYTE*>(&second), 4), ERROR_SUCCESS);

    WCHAR name[16];
    DWORD length = 16, type = 0, value = 0, size = 4;
    ASSERT_EQ(RegEnumValueW(key_, 0, name, &length, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(name), u"B");
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    // The second write, made as "b", is found at index 0 under the name "B", so it replaced the
    // data in place.
    EXPECT_EQ(value, 2u);

    length = 5;  // "LongerName" needs 11 units
    EXPECT_EQ(RegEnumValueW(key_, 1, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Here the name fits but the data does not: "port" with its terminator is 10 bytes and the
    // buffer holds 4. The call returns the first two characters, the full size and the complete
    // name.
    BYTE small[4];
    length = 16;
    size = sizeof small;
    EXPECT_EQ(RegEnumValueW(key_, 1, name, &length, nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(std::memcmp(small, text, 4), 0);
    EXPECT_EQ(std::u16string(name), u"LongerName");

    // The previous call overwrote the length, so the capacity is given again. Only two values
    // exist, which makes index 2 the first one past the end.
    length = 16;
    EXPECT_EQ(RegEnumValueW(key_, 2, name, &length, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

}  // namespace

namespace {

// Programs never close the registry, so its write-ahead log is not removed
// by a last close; it must stay small all the same. (Unchecked, an hour of use
// grew it to megabytes.)
TEST_F(RegistryValues, WriteAheadLogStaysSmallOverManyWrites)
{
    const std::vector<BYTE> data(200, 0x5A);
    for (int i = 0; i < 1500; ++i) {
        // Two letters derived from i give 676 names: i = 27 makes "valueBB", and i = 676 starts
        // again at "valueAA". The 1500 writes therefore first add values and then replace them, so
        // both kinds feed the log.
        const std::u16string name = u"value" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                    std::u16string(1, static_cast<char16_t>(u'A' + i / 26 % 26));
        ASSERT_EQ(RegSetValueExW(key_, name.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())),
                  ERROR_SUCCESS);
    }
    std::error_code ec;
    // Measured while key_ is still open. The log file has to exist at this point, because an error
    // from file_size fails the test.
    const auto size = std::filesystem::file_size(root_.HostPath("registry.db-wal"), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_LE(size, 1024u * 1024u);
}

}  // namespace
