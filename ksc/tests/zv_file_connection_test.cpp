/*
 * Tests the file connection functions through records that name paths below root1, which stands
 * for the device's \My Documents. Several tests are tables: a Case names an operation, a path, a
 * mode and the expected code, RunCase builds a Connection and makes the call, and the test then
 * looks at the device's files by Win32 or host calls of its own. The rows of a table share one
 * tree, so their order matters. Listings and the reading and writing of streams happen inside a VM
 * run, where InVm carries the test body into the MIDlet's thread.
 */
#include "zv_file_connection.h"

#include "km_service.h"
#include "mx_list.h"
#include "mx_native_memory.h"
#include "vm_run_fixture.h"

#include "device_root.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// A connection record over a path of the test's own.
struct Connection {
    // Fills the record from the member path, not from the parameter of the same name: the pointer
    // has to outlive the constructor. The length is passed on its own, so a path may hold a zero
    // character.
    Connection(const std::u16string& path, int32_t mode = DEV_FC_MODE_READ_WRITE, bool directory = false)
        : path(path)
    {
        record.url = nullptr;
        record.urlLength = -1;
        record.path = this->path.data();
        record.pathLength = static_cast<int32_t>(this->path.size());
        record.isDirectory = directory ? 1 : 0;
        record.mode = mode;
        record.reserved = -1;
        record.open = 1;
    }
    // A copy's record would still point into the source's string, so copies are ruled out.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // Taking the address of a Connection gives its record, which is what the functions under test
    // accept. The address of the object itself needs std::addressof.
    const DevFileConnectionRecord* operator&() const { return &record; }

    // Owns the characters record.path points to; changing it after construction would leave the
    // record's pointer and length behind.
    std::u16string path;
    DevFileConnectionRecord record{};
};

// Creates or empties the file, writes a repeating alphabet and sets the attributes last. A failed
// ASSERT leaves only this function, so the calling test goes on with the failure recorded.
void MakeFile(const std::u16string& path, size_t size, DWORD attributes = 0)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << std::string(path.begin(), path.end());
    std::string bytes(size, 'x');
    // The byte at offset i is the letter i % 26, so a reader can be checked by position: offset 60
    // holds letter 8, an i.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + i % 26);
    DWORD written = 0;
    ASSERT_TRUE(size == 0 || WriteFile(file, bytes.data(), static_cast<DWORD>(size), &written, nullptr));
    CloseHandle(file);
    // Only after the content is written and the handle closed, as a read-only file can't be opened
    // for writing.
    if (attributes != 0) {
        ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes));
    }
}

// Joins two words, the high one first: {0, 60} gives 60 and {1, 0} gives 4294967296. The detour
// through uint32_t keeps a negative low word from spreading its sign over the high half.
uint64_t Wide(const int32_t* words)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(words[0])) << 32) | static_cast<uint32_t>(words[1]);
}

// Gives 0xFFFFFFFF for a path that can't be queried, so a missing file doesn't pass for an empty
// one. Only the low half of the size is read, enough for the small files used here.
DWORD SizeOf(const std::u16string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ? data.nFileSizeLow : 0xFFFFFFFFu;
}

// The device tree every test starts from: in "\My Documents" a.txt (100
// bytes), ro.txt (read-only, 10), hidden.txt (hidden, 5), .profile (3),
// del.txt, mv.txt, the folder dir (b.bin 20, sub with c.bin 30) and the
// empty folder empty; "\WINDOWS\x.txt" and "\Secret.txt" outside the root.
class FileConnection : public ::testing::Test {
public:
    // root_ is a member and exists by now, so the tree is built inside this test's device.
    void SetUp() override { BuildTree(); }

    // Static and public so that the tests on the VM fixture, which doesn't derive from this class,
    // can build the same tree.
    static void BuildTree()
    {
        // Parents come before children, since CreateDirectoryW makes only the last folder of a
        // path. Its result is not looked at: a folder that is already there is fine, and MakeFile
        // fails when a folder it needs is missing.
        CreateDirectoryW(u"\\My Documents", nullptr);
        CreateDirectoryW(u"\\My Documents\\dir", nullptr);
        CreateDirectoryW(u"\\My Documents\\dir\\sub", nullptr);
        CreateDirectoryW(u"\\My Documents\\empty", nullptr);
        CreateDirectoryW(u"\\WINDOWS", nullptr);
        MakeFile(u"\\My Documents\\a.txt", 100);
        MakeFile(u"\\My Documents\\ro.txt", 10, FILE_ATTRIBUTE_READONLY);
        MakeFile(u"\\My Documents\\hidden.txt", 5, FILE_ATTRIBUTE_HIDDEN);
        MakeFile(u"\\My Documents\\.profile", 3);
        MakeFile(u"\\My Documents\\del.txt", 1);
        MakeFile(u"\\My Documents\\mv.txt", 7);
        MakeFile(u"\\My Documents\\dir\\b.bin", 20);
        MakeFile(u"\\My Documents\\dir\\sub\\c.bin", 30);
        MakeFile(u"\\WINDOWS\\x.txt", 4);
        MakeFile(u"\\Secret.txt", 6);
    }

    test_support::DeviceRoot root_;
};

enum class Op {
    Open,
    OpenMayBeMissing,
    Exists,
    CanWrite,
    IsHidden,
    IsDirectory,
    LastModified,
    FileSize,
    DirectorySize,
    VolumeSize,
    SetHidden,
    SetReadable,
    SetWritable,
    CreateFile,
    Mkdir,
    Truncate,
    DeleteDirectory,
    DeleteFile,
    Rename,
    RenameOnto,  // mv.txt renamed onto the case's path
    List,
    InputStream,
    OutputStream,
    OutputStreamAt,
};

struct Case {
    Op op;
    std::u16string path;
    int32_t mode;
    // Goes into the record as isDirectory; it is what the caller claims, not what lies at the
    // path.
    bool directory;
    int result;
    int32_t answer = -1;      // the questions' answer, -1 where there is none
    std::u16string target{};  // the rename's target
};

constexpr int32_t R = DEV_FC_MODE_READ;
constexpr int32_t W = DEV_FC_MODE_WRITE;
constexpr int32_t RW = DEV_FC_MODE_READ_WRITE;

// Makes the one call a row asks for on a fresh Connection and returns its code. Only the opens and
// the yes-or-no questions are given answer; sizes and times land in a local buffer and are
// dropped, so tests that need them call the functions themselves.
int RunCase(const Case& c, int32_t* answer)
{
    Connection connection(c.path, c.mode, c.directory);
    // Room for the three 64-bit values of the volume question, the largest answer here.
    int32_t words[6] = {};
    switch (c.op) {
    case Op::Open: return DevFileConnectionOpenConnection(&connection, 1, answer);
    // The 0 lets a missing entry pass: for root1/missing.txt this returns 0 where the call with 1
    // answers DEV_FC_NOT_FOUND.
    case Op::OpenMayBeMissing: return DevFileConnectionOpenConnection(&connection, 0, answer);
    case Op::Exists: return DevFileConnectionExists(&connection, answer);
    case Op::CanWrite: return DevFileConnectionCanWrite(&connection, answer);
    case Op::IsHidden: return DevFileConnectionIsHidden(&connection, answer);
    case Op::IsDirectory: return DevFileConnectionIsDirectory(&connection, answer);
    case Op::LastModified: return DevFileConnectionLastModified(&connection, words);
    case Op::FileSize: return DevFileConnectionFileSize(&connection, words);
    case Op::DirectorySize: return DevFileConnectionDirectorySize(&connection, 1, words);
    case Op::VolumeSize: return DevFileConnectionGetVolumeSize(&connection, words);
    case Op::SetHidden: return DevFileConnectionSetHidden(&connection, 1);
    case Op::SetReadable: return DevFileConnectionSetReadable(&connection, 1);
    case Op::SetWritable: return DevFileConnectionSetWritable(&connection, 0);
    case Op::CreateFile: return DevFileConnectionCreateFile(&connection);
    case Op::Mkdir: return DevFileConnectionMkdir(&connection);
    // Cuts at 500, past the 100 bytes of a.txt, so the row that succeeds must leave the size as it
    // is.
    case Op::Truncate: return DevFileConnectionTruncateFile(&connection, 0, 500);
    case Op::DeleteDirectory: return DevFileConnectionDeleteDirectory(&connection);
    case Op::DeleteFile: return DevFileConnectionDeleteFile(&connection);
    case Op::Rename: {
        Connection target(c.target);
        return DevFileConnectionRename(&connection, &target);
    }
    case Op::RenameOnto: {
        // Turns the roles round: the row's path is the target, and the source is a file that could
        // be renamed, so a refusal has to come from the target.
        Connection source(u"root1/mv.txt");
        return DevFileConnectionRename(&source, &connection);
    }
    case Op::List: {
        // Only refusals are asked of a listing here: they come before the
        // list, which needs a run of the VM.
        DevFileConnectionText all{const_cast<WCHAR*>(u"*"), 1};
        return DevFileConnectionList(&connection, &all, 1, nullptr);
    }
    case Op::InputStream:
    case Op::OutputStream:
    case Op::OutputStreamAt: {
        int32_t stream = -1;
        int32_t word = 0;
        const int result = c.op == Op::InputStream ? DevFileConnectionOpenInputStream(&connection, &stream, &word)
                           : c.op == Op::OutputStream
                               ? DevFileConnectionOpenOutputStream(&connection, &stream)
                               : DevFileConnectionOpenOutputStreamAt(&connection, 0, 1, &stream);
        // A stream that did open is closed again at once, or it would hold a slot and the file for
        // the rows that follow.
        if (result == DEV_FC_OK)
            DevFileConnectionCloseStream(stream);
        return result;
    }
    }
    return 1;
}

// Every operation's checks in their order, on one tree: the cases that
// change it (creations, deletions, the rename) touch entries of their own.
TEST_F(FileConnection, ChecksInTheirOrderGiveTheirCodes)
{
    // The rows run from top to bottom on one tree, so a refused row stands before the one that
    // succeeds on the same entry: new.txt is refused for its mode, then created, and mv.txt is
    // renamed in the last row. The row for windows/x.txt with a write-only mode fixes the order of
    // two checks: it answers DEV_FC_NO_ACCESS and not DEV_FC_WRONG_MODE, so access is decided
    // before the mode.
    const Case cases[] = {
        // Open: characters, the root, access, existence.
        {Op::Open, u"root1/a.txt", R, false, 0, 0},
        {Op::Open, u"root1/dir", R, true, 0, 1},
        {Op::Open, u"root1/", RW, true, 0, 1},
        {Op::Open, u"root1/missing.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::OpenMayBeMissing, u"root1/missing.txt", R, false, 0},
        {Op::Open, u"root1:/a.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"root1\\a.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"root1/a?.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"root1/a\t.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"WINDOWS/x.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::Open, u"Secret.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::Open, u"root1xyz/a.txt", R, false, DEV_FC_NOT_FOUND},
        // ".." leads out of the root: refused by every operation.
        {Op::Open, u"root1/../WINDOWS/x.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"root1/dir/../../Secret.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::Open, u"root1/..", R, true, DEV_FC_INVALID_NAME},
        {Op::Exists, u"root1/../Secret.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::FileSize, u"root1/../Secret.txt", R, false, DEV_FC_INVALID_NAME},
        {Op::DeleteFile, u"root1/../Secret.txt", RW, false, DEV_FC_INVALID_NAME},
        {Op::SetWritable, u"root1/../Secret.txt", RW, false, DEV_FC_INVALID_NAME},
        {Op::Truncate, u"root1/../Secret.txt", RW, false, DEV_FC_INVALID_NAME},
        {Op::CreateFile, u"root1/../new.txt", RW, false, DEV_FC_INVALID_NAME},
        {Op::DirectorySize, u"root1/..", R, true, DEV_FC_INVALID_NAME},
        {Op::Rename, u"root1/../Secret.txt", RW, false, DEV_FC_INVALID_NAME, -1, u"root1/s.txt"},
        // Questions: read access, a mode that may read, the kind.
        {Op::Exists, u"root1/a.txt", R, false, 0, 1},
        {Op::Exists, u"root1/dir", R, false, 0, 0},
        {Op::Exists, u"root1/missing.txt", R, false, 0, 0},
        {Op::Exists, u"root1/a.txt", W, false, DEV_FC_WRONG_MODE},
        {Op::Exists, u"WINDOWS/x.txt", R, false, DEV_FC_NO_ACCESS},
        {Op::Exists, u"windows/x.txt", W, false, DEV_FC_NO_ACCESS},
        {Op::CanWrite, u"root1/a.txt", R, false, 0, 1},
        {Op::CanWrite, u"root1/ro.txt", R, false, 0, 0},
        {Op::IsHidden, u"root1/hidden.txt", R, false, 0, 1},
        {Op::IsHidden, u"root1/a.txt", R, false, 0, 0},
        {Op::IsDirectory, u"root1/dir", R, false, 0, 1},
        {Op::IsDirectory, u"root1/missing", R, false, DEV_FC_NOT_FOUND},
        {Op::IsDirectory, u"root1/dir", W, false, DEV_FC_WRONG_MODE},
        {Op::LastModified, u"root1/a.txt", R, false, 0},
        {Op::LastModified, u"root1/dir", R, false, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"root1/a.txt", R, false, 0},
        {Op::FileSize, u"root1/dir", R, false, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"WINDOWS/x.txt", R, false, DEV_FC_NO_ACCESS},
        {Op::DirectorySize, u"", R, true, DEV_FC_NOT_FOUND},
        {Op::DirectorySize, u"root1/a.txt", R, true, DEV_FC_NOT_FOUND},
        {Op::DirectorySize, u"root1/dir", W, true, DEV_FC_WRONG_MODE},
        {Op::VolumeSize, u"root1/a.txt", R, false, 0},
        {Op::VolumeSize, u"WINDOWS/x.txt", R, false, DEV_FC_NO_ACCESS},
        {Op::VolumeSize, u"root1/a.txt", W, false, DEV_FC_WRONG_MODE},
        // Attribute changes: write access, a mode that may write, the kind.
        {Op::SetHidden, u"WINDOWS/x.txt", RW, false, DEV_FC_NO_ACCESS},
        {Op::SetHidden, u"root1/a.txt", R, false, DEV_FC_WRONG_MODE},
        {Op::SetHidden, u"root1/missing.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::SetReadable, u"root1/a.txt", RW, false, 0},
        {Op::SetReadable, u"root1/dir", RW, false, DEV_FC_NOT_FOUND},
        {Op::SetWritable, u"root1/dir", RW, false, DEV_FC_NOT_FOUND},
        // Creation.
        {Op::CreateFile, u"root1/a.txt", RW, false, DEV_FC_EXISTS},
        {Op::CreateFile, u"root1/nofolder/x.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::CreateFile, u"root1/new.txt", R, false, DEV_FC_WRONG_MODE},
        {Op::CreateFile, u"WINDOWS/n.txt", RW, false, DEV_FC_NO_ACCESS},
        {Op::CreateFile, u"root1/new.txt", W, false, 0},
        {Op::Mkdir, u"root1/dir", RW, true, DEV_FC_EXISTS},
        {Op::Mkdir, u"root1/no/such", RW, true, DEV_FC_NOT_FOUND},
        {Op::Mkdir, u"root1/newdir", R, true, DEV_FC_WRONG_MODE},
        {Op::Mkdir, u"root1/newdir", RW, true, 0},
        // Truncation.
        {Op::Truncate, u"root1/ro.txt", RW, false, DEV_FC_NO_ACCESS},
        {Op::Truncate, u"root1/missing.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::Truncate, u"root1/a.txt", R, false, DEV_FC_WRONG_MODE},
        {Op::Truncate, u"root1/a.txt", RW, false, 0},
        // Deletion.
        {Op::DeleteDirectory, u"root1/dir", RW, true, DEV_FC_NOT_REMOVED},
        {Op::DeleteDirectory, u"root1/empty", R, true, DEV_FC_WRONG_MODE},
        {Op::DeleteDirectory, u"root1/a.txt", RW, true, DEV_FC_NOT_FOUND},
        {Op::DeleteDirectory, u"root1/empty", RW, true, 0},
        {Op::DeleteFile, u"root1/missing.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::DeleteFile, u"root1/ro.txt", RW, false, DEV_FC_NO_ACCESS},
        {Op::DeleteFile, u"root1/a.txt", R, false, DEV_FC_WRONG_MODE},
        {Op::DeleteFile, u"root1/del.txt", RW, false, 0},
        // Rename: the old path, then the target as an open checks it.
        {Op::Rename, u"root1/missing.txt", RW, false, DEV_FC_NOT_FOUND, -1, u"root1/m.txt"},
        {Op::Rename, u"root1/ro.txt", RW, false, DEV_FC_NO_ACCESS, -1, u"root1/m.txt"},
        {Op::Rename, u"root1/mv.txt", R, false, DEV_FC_WRONG_MODE, -1, u"root1/m.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, DEV_FC_INVALID_NAME, -1, u"root1/../Secret2.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, DEV_FC_INVALID_NAME, -1, u"WINDOWS/y.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, DEV_FC_INVALID_NAME, -1, u"root1/m:v.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, DEV_FC_INVALID_NAME, -1, u"root1/nofolder/m.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, DEV_FC_EXISTS, -1, u"root1/a.txt"},
        {Op::Rename, u"root1/mv.txt", RW, false, 0, -1, u"root1/dir/moved.txt"},
    };
    for (const Case& c : cases) {
        // Reset for each row, so an answer left over from the row before can't pass.
        int32_t answer = -1;
        EXPECT_EQ(RunCase(c, &answer), c.result)
            << static_cast<int>(c.op) << " " << std::string(c.path.begin(), c.path.end());
        if (c.answer >= 0) {
            EXPECT_EQ(answer, c.answer)
                << static_cast<int>(c.op) << " " << std::string(c.path.begin(), c.path.end());
        }
    }
    // What the successful changes did, and what the refused ones did not.
    EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 100u) << "a truncation never grows the file";
    // SetHidden on this file was refused with DEV_FC_NO_ACCESS, so the attribute must not be
    // there.
    EXPECT_EQ(GetFileAttributesW(u"\\WINDOWS\\x.txt") & FILE_ATTRIBUTE_HIDDEN, 0u);
    EXPECT_NE(GetFileAttributesW(u"\\My Documents\\new.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(GetFileAttributesW(u"\\My Documents\\newdir") & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\empty"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(u"\\My Documents\\del.txt"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(SizeOf(u"\\My Documents\\dir\\moved.txt"), 7u);
    EXPECT_EQ(SizeOf(u"\\Secret.txt"), 6u);
    EXPECT_EQ(GetFileAttributesW(u"\\Secret2.txt"), INVALID_FILE_ATTRIBUTES);
    // A missing connection or path.
    int32_t answer = 0;
    EXPECT_EQ(DevFileConnectionExists(nullptr, &answer), DEV_FC_MISSING);
    EXPECT_EQ(DevFileConnectionOpenConnection(nullptr, 1, &answer), DEV_FC_MISSING);
    // The path is nulled after construction, since the constructor takes a string and sets the
    // pointer from it.
    Connection noPath(u"");
    noPath.record.path = nullptr;
    int32_t words[2] = {};
    EXPECT_EQ(DevFileConnectionDirectorySize(&noPath, 1, words), DEV_FC_MISSING);
}

// Every entry of the device's file system: its size and last write on the
// host, and with Attributes::Yes the attributes the device gives it (a query
// of the attribute store each, so asked for less often). Host links are
// listed as links, never followed.
enum class Attributes { No, Yes };
// Lists what lies under the device's fs folder as text, one string for each entry: relative path,
// attributes, size and last write. An entry added, removed or resized makes two snapshots differ.
// Compare only snapshots taken with the same flag, as the attribute column is 0 when attributes
// are not asked for.
std::vector<std::string> Snapshot(const test_support::DeviceRoot& root, Attributes attributes)
{
    namespace fs = std::filesystem;
    const fs::path top = root.Path() + "/fs";
    std::vector<std::string> entries;
    for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = it->path().string().substr(top.string().size() + 1);
        // Rebuilds the device's name for the entry: My Documents/a.txt on the host becomes \My
        // Documents\a.txt.
        std::u16string device = u"\\";
        for (char c : relative)
            device += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // The overloads that take an error code report through it and don't throw, so an entry
        // that can't be read doesn't end the test.
        std::error_code ignored;
        data.nFileSizeLow = it->is_regular_file(ignored) ? static_cast<DWORD>(it->file_size(ignored)) : 0;
        // On success this replaces the host's size by the one the device reports and fills in the
        // attributes.
        if (attributes == Attributes::Yes)
            GetFileAttributesExW(device.c_str(), GetFileExInfoStandard, &data);
        entries.push_back(relative + " " + std::to_string(data.dwFileAttributes) + " " +
                          std::to_string(data.nFileSizeLow) + " " +
                          std::to_string(fs::last_write_time(it->path(), ignored).time_since_epoch().count()));
    }
    // The directory iterator promises no order, so sorting is what makes two snapshots comparable.
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::string Printable(const std::u16string& path)
{
    std::string out;
    for (char16_t c : path) {
        if (c >= 0x20 && c < 0x7F)
            out += static_cast<char>(c);
        else
            out += "\\u" + std::to_string(static_cast<unsigned>(c));
    }
    return out;
}

// Spellings of places outside the root, and of names that are not allowed,
// against every operation: each is refused with its code and the device's
// files stay exactly as they were. The open answers -11 for a place outside
// the root, every other operation -4; a rename onto such a path -6.
TEST_F(FileConnection, HostileSpellingsAreRefusedByEveryOperation)
{
    // With these folders in place, a refusal of a path in them can't stem from a missing folder.
    CreateDirectoryW(u"\\Program Files", nullptr);
    CreateDirectoryW(u"\\Program Files\\Moltra", nullptr);
    CreateDirectoryW(u"\\Temp", nullptr);
    const struct {
        // A full string and not a pointer, since two rows hold a zero character: root1/.. with its
        // zero is 9 characters, and a pointer would stop after 8.
        std::u16string path;
        int result;  // of every operation but the open and a rename onto it
        int open;
    } spellings[] = {
        // Places outside the root, however spelt.
        {u"//WINDOWS/x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"./WINDOWS/x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"WINDOWS./x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"WINDOWS ./x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"windows/x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"Secret.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"/Secret.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"/", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"Program Files/Moltra/x.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"Program Files", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"Temp/evil", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"ROOT1/evil", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"root1xyz/a.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        {u"my documents/a.txt", DEV_FC_NO_ACCESS, DEV_FC_NOT_FOUND},
        // Names no path may hold.
        {u"root1/../Secret.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/dir/../../Secret.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/.. /Secret.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/...", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1\\..\\Secret.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {std::u16string(u"root1/..\0", 9), DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {std::u16string(u"root1/nul\0.txt", 14), DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/a\x01.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/a\x1F", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/\xD800.txt", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
        {u"root1/a:b", DEV_FC_INVALID_NAME, DEV_FC_INVALID_NAME},
    };
    // The files are looked at after each operation that could create,
    // remove, move or write one (Look::AfterEach), and the whole tree,
    // attributes too, after each spelling.
    enum class Look { AfterSpelling, AfterEach };
    // The directory flag fits each operation, which leaves the path as the reason for a refusal.
    const struct {
        Op op;
        bool directory;
        Look look;
    } operations[] = {
        {Op::Open, false, Look::AfterSpelling},
        {Op::OpenMayBeMissing, false, Look::AfterSpelling},
        {Op::Exists, false, Look::AfterSpelling},
        {Op::CanWrite, false, Look::AfterSpelling},
        {Op::IsHidden, false, Look::AfterSpelling},
        {Op::IsDirectory, false, Look::AfterSpelling},
        {Op::LastModified, false, Look::AfterSpelling},
        {Op::FileSize, false, Look::AfterSpelling},
        {Op::DirectorySize, true, Look::AfterSpelling},
        {Op::VolumeSize, false, Look::AfterSpelling},
        {Op::List, true, Look::AfterSpelling},
        {Op::InputStream, false, Look::AfterSpelling},
        {Op::SetHidden, false, Look::AfterSpelling},
        {Op::SetReadable, false, Look::AfterSpelling},
        {Op::SetWritable, false, Look::AfterSpelling},
        {Op::CreateFile, false, Look::AfterEach},
        {Op::Mkdir, true, Look::AfterEach},
        {Op::Truncate, false, Look::AfterEach},
        {Op::DeleteDirectory, true, Look::AfterEach},
        {Op::DeleteFile, false, Look::AfterEach},
        {Op::Rename, false, Look::AfterEach},
        {Op::RenameOnto, false, Look::AfterEach},
        {Op::OutputStream, false, Look::AfterEach},
        {Op::OutputStreamAt, false, Look::AfterEach},
    };
    const std::vector<std::string> before = Snapshot(root_, Attributes::Yes);
    // A second baseline for the checks after each operation: its attribute column is 0, so it
    // can't be compared with the full one.
    const std::vector<std::string> files = Snapshot(root_, Attributes::No);
    for (const auto& spelling : spellings) {
        for (const auto& operation : operations) {
            // The mode may read and write, so DEV_FC_WRONG_MODE can't get in the way. The last
            // field is used by Rename alone.
            Case c{operation.op, spelling.path, RW, operation.directory, spelling.result, -1, u"root1/r.txt"};
            // The expected code depends on the operation: Secret.txt answers DEV_FC_NOT_FOUND to
            // an open, DEV_FC_NO_ACCESS to a question such as Exists, and DEV_FC_INVALID_NAME as
            // the target of a rename.
            if (operation.op == Op::Open || operation.op == Op::OpenMayBeMissing)
                c.result = spelling.open;
            else if (operation.op == Op::RenameOnto)
                c.result = DEV_FC_INVALID_NAME;
            int32_t answer = -1;
            EXPECT_EQ(RunCase(c, &answer), c.result) << static_cast<int>(c.op) << " " << Printable(c.path);
            if (operation.look == Look::AfterEach) {
                // Stops the test at the first change, since later comparisons with the same
                // baseline would fail too and hide which call did it.
                ASSERT_EQ(Snapshot(root_, Attributes::No), files)
                    << static_cast<int>(c.op) << " " << Printable(c.path);
            }
        }
        // Attributes are only set, never cleared, by these operations: once a
        // spelling finds any change.
        ASSERT_EQ(Snapshot(root_, Attributes::Yes), before) << Printable(spelling.path);
    }
}

// Spellings that stay inside the root reach the entry their canonical form
// names; the root itself is neither removed nor renamed, and a file has no
// listing. Each row is followed by what the tree holds after it.
TEST_F(FileConnection, SpellingsInsideTheRootReachTheirCanonicalEntry)
{
    // Shows how a path is reduced: empty and . segments drop out, dots and spaces at the end of a
    // segment are cut, and letter case below the root doesn't count, so root1/DIR/B.BIN finds
    // b.bin. The root itself may be written root1 or My Documents. The rows share one tree and run
    // in order.
    const struct {
        Case c;
        const char16_t* present;  // a device path there after the row, or null
        const char16_t* absent;   // one not there after it, or null
    } rows[] = {
        {{Op::FileSize, u"root1//dir/./b.bin", R, false, 0}, nullptr, nullptr},
        {{Op::Exists, u"root1/dir./b.bin. ", R, false, 0, 1}, nullptr, nullptr},
        {{Op::Exists, u"root1/DIR/B.BIN", R, false, 0, 1}, nullptr, nullptr},
        {{Op::Exists, u"My Documents/a.txt", R, false, 0, 1}, nullptr, nullptr},
        {{Op::CreateFile, u"root1/new.txt. ", RW, false, 0}, u"\\My Documents\\new.txt", nullptr},
        {{Op::Mkdir, u"root1/./made ./", RW, true, 0}, u"\\My Documents\\made", nullptr},
        {{Op::DeleteFile, u"root1//del.txt.", RW, false, 0}, nullptr, u"\\My Documents\\del.txt"},
        {{Op::List, u"root1/a.txt", R, false, DEV_FC_NOT_FOUND}, u"\\My Documents\\a.txt", nullptr},
        {{Op::List, u"root1/a.txt", R, true, DEV_FC_NOT_FOUND}, u"\\My Documents\\a.txt", nullptr},
        // The root stays, however it is named.
        {{Op::DeleteDirectory, u"root1", RW, true, DEV_FC_NO_ACCESS}, u"\\My Documents", nullptr},
        {{Op::DeleteDirectory, u"root1/", RW, true, DEV_FC_NO_ACCESS}, u"\\My Documents", nullptr},
        {{Op::DeleteDirectory, u"root1/.", RW, true, DEV_FC_NO_ACCESS}, u"\\My Documents", nullptr},
        {{Op::DeleteDirectory, u"My Documents./", RW, true, DEV_FC_NO_ACCESS}, u"\\My Documents", nullptr},
        {{Op::Rename, u"root1/", RW, true, DEV_FC_NO_ACCESS, -1, u"root1/dir/moved"},
         u"\\My Documents",
         u"\\My Documents\\dir\\moved"},
        {{Op::Rename, u"root1//mv.txt ", RW, false, 0, -1, u"root1/./moved.txt."},
         u"\\My Documents\\moved.txt",
         u"\\My Documents\\mv.txt"},
    };
    for (const auto& row : rows) {
        int32_t answer = -1;
        EXPECT_EQ(RunCase(row.c, &answer), row.c.result)
            << static_cast<int>(row.c.op) << " " << Printable(row.c.path);
        if (row.c.answer >= 0) {
            EXPECT_EQ(answer, row.c.answer) << Printable(row.c.path);
        }
        // Looked up through the Win32 call on the device path, so the code under test isn't its
        // own witness.
        if (row.present) {
            EXPECT_NE(GetFileAttributesW(row.present), INVALID_FILE_ATTRIBUTES) << Printable(row.c.path);
        }
        if (row.absent) {
            EXPECT_EQ(GetFileAttributesW(row.absent), INVALID_FILE_ATTRIBUTES) << Printable(row.c.path);
        }
    }
    int32_t words[2] = {};
    // The first row checked only the code; the 20 bytes read here show that this spelling reached
    // b.bin and not another file.
    Connection spelt(u"root1//dir/./b.bin", R);
    ASSERT_EQ(DevFileConnectionFileSize(&spelt, words), 0);
    EXPECT_EQ(Wide(words), 20u);
}

// Links put below the device's root from outside (the test plays that part):
// to a file outside the file system, to the device's registry, to a folder
// outside and, inside a folder, back up to the device root. No operation
// reaches through one, and what they point at stays as it was.
TEST_F(FileConnection, HostLinksBelowTheRootAreNeverFollowed)
{
    namespace fs = std::filesystem;
    // On the host, outside the device's file system, so only a followed link could lead to it.
    const std::string outsideFile = root_.HostPath("outside.txt");
    const std::string outsideFolder = root_.HostPath("outside");
    fs::create_directory(outsideFolder);
    {
        std::FILE* f = std::fopen(outsideFile.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("secret", f);
        std::fclose(f);
        f = std::fopen((outsideFolder + "/o.txt").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    const std::string documents = root_.DeviceFile("\\My Documents");
    fs::create_symlink(outsideFile, documents + "/link.txt");
    fs::create_symlink(root_.HostPath("registry.db"), documents + "/registry.db");
    fs::create_directory_symlink(outsideFolder, documents + "/linkdir");
    // A relative link counts from the folder that holds it: from dir the three steps lead to My
    // Documents, to fs and to the device root.
    fs::create_directory_symlink("../../..", documents + "/dir/up");
    const uintmax_t registrySize = fs::file_size(root_.HostPath("registry.db"));

    // Exists answers 0 with success, as a link isn't an entry to it, and the others answer
    // DEV_FC_NOT_FOUND. The one exception is the rename whose target lies behind a link: its
    // source a.txt is fine, and it fails with DEV_FC_IO_ERROR.
    const Case cases[] = {
        {Op::Open, u"root1/link.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::Exists, u"root1/link.txt", R, false, 0, 0},
        {Op::IsDirectory, u"root1/linkdir", R, true, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"root1/link.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"root1/registry.db", R, false, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"root1/linkdir/o.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::FileSize, u"root1/dir/up/outside.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::LastModified, u"root1/link.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::InputStream, u"root1/link.txt", R, false, DEV_FC_NOT_FOUND},
        {Op::InputStream, u"root1/registry.db", R, false, DEV_FC_NOT_FOUND},
        {Op::InputStream, u"root1/dir/up/registry.db", R, false, DEV_FC_NOT_FOUND},
        {Op::OutputStream, u"root1/link.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::OutputStreamAt, u"root1/registry.db", RW, false, DEV_FC_NOT_FOUND},
        {Op::Truncate, u"root1/link.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::SetHidden, u"root1/link.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::CreateFile, u"root1/linkdir/new.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::Mkdir, u"root1/linkdir/new", RW, true, DEV_FC_NOT_FOUND},
        {Op::DeleteFile, u"root1/linkdir/o.txt", RW, false, DEV_FC_NOT_FOUND},
        {Op::DeleteDirectory, u"root1/linkdir", RW, true, DEV_FC_NOT_FOUND},
        {Op::Rename, u"root1/link.txt", RW, false, DEV_FC_NOT_FOUND, -1, u"root1/taken.txt"},
        {Op::Rename, u"root1/a.txt", RW, false, DEV_FC_IO_ERROR, -1, u"root1/linkdir/a.txt"},
        {Op::List, u"root1/linkdir", R, true, DEV_FC_NOT_FOUND},
        {Op::DirectorySize, u"root1/linkdir", R, true, DEV_FC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        int32_t answer = -1;
        EXPECT_EQ(RunCase(c, &answer), c.result) << static_cast<int>(c.op) << " " << Printable(c.path);
        if (c.answer >= 0) {
            EXPECT_EQ(answer, c.answer) << Printable(c.path);
        }
    }
    // The folder's size leaves the link to the device root out.
    int32_t words[2] = {};
    Connection dir(u"root1/dir", R, true);
    ASSERT_EQ(DevFileConnectionDirectorySize(&dir, 1, words), 0);
    // dir holds b.bin with 20 bytes, and sub holds c.bin with 30; a followed link would add to
    // these 50.
    EXPECT_EQ(Wide(words), 50u);
    // What the links point at is untouched, and the links are still there.
    std::FILE* f = std::fopen(outsideFile.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[16] = {};
    // Asks for more than six bytes, so text added to the file would show. The zeroed buffer ends
    // the string for the comparison below.
    EXPECT_EQ(std::fread(text, 1, sizeof text, f), 6u);
    std::fclose(f);
    EXPECT_STREQ(text, "secret");
    EXPECT_EQ(fs::file_size(root_.HostPath("registry.db")), registrySize);
    // Only o.txt: neither new.txt nor the folder new nor the renamed a.txt arrived, and the
    // deletion didn't take it.
    EXPECT_EQ(std::distance(fs::directory_iterator(outsideFolder), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::is_symlink(documents + "/link.txt"));
    EXPECT_TRUE(fs::is_symlink(documents + "/linkdir"));
    EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 100u);
}

// A tree far deeper than the device can name, made from outside: the size of
// its folder answers an error instead of exhausting the stack, and a tree the
// device can name is summed to its bottom.
TEST_F(FileConnection, DeepTreesAreSizedWithoutRecursion)
{
    namespace fs = std::filesystem;
    // Host paths that deep are too long to name whole: the chain of folders
    // "d" is made, and removed, one level at a time from inside it.
    constexpr int kLevels = 1500;
    const std::string top = root_.DeviceFile("\\My Documents\\deep");
    // The working folder belongs to the whole process and is put back after each walk.
    const fs::path home = fs::current_path();
    fs::create_directory(top);
    fs::current_path(top);
    // Builds 1500 levels of two characters each, some 3000 characters in device terms, far above
    // the Win32 MAX_PATH of 260.
    for (int level = 0; level < kLevels; ++level) {
        fs::create_directory("d");
        fs::current_path("d");
    }
    fs::current_path(home);
    MakeFile(u"\\My Documents\\deep\\top.bin", 5);
    std::u16string named = u"\\My Documents\\named";
    ASSERT_TRUE(CreateDirectoryW(named.c_str(), nullptr));
    // Twenty levels add 40 characters to the 19 of the start, so the path of bottom.bin comes to
    // 70 and can be named.
    for (int level = 0; level < 20; ++level) {
        named += u"\\n";
        ASSERT_TRUE(CreateDirectoryW(named.c_str(), nullptr));
    }
    MakeFile(named + u"\\bottom.bin", 9);

    int32_t words[2] = {};
    Connection deep(u"root1/deep", R, true);
    // With the flag at 1 the sum has to enter folders it can't name and fails as a whole; with 0
    // it counts the folder's own files and succeeds with the 5 bytes of top.bin.
    EXPECT_EQ(DevFileConnectionDirectorySize(&deep, 1, words), DEV_FC_IO_ERROR);
    ASSERT_EQ(DevFileConnectionDirectorySize(&deep, 0, words), 0);
    EXPECT_EQ(Wide(words), 5u);
    Connection shallow(u"root1/named", R, true);
    ASSERT_EQ(DevFileConnectionDirectorySize(&shallow, 1, words), 0);
    EXPECT_EQ(Wide(words), 9u);

    fs::current_path(top);
    // One step fewer than the levels: this ends in the folder that holds the deepest d.
    for (int level = 1; level < kLevels; ++level)
        fs::current_path("d");
    // fs::remove takes only an empty folder, so the chain goes from the bottom up. After the last
    // pass deep holds only top.bin.
    for (int level = 0; level < kLevels; ++level) {
        fs::remove("d");
        fs::current_path("..");
    }
    // The process would otherwise stay in a folder that belongs to this test's device.
    fs::current_path(home);
}

// The stream table holds 32 streams; one more is refused (-2) and its file
// closed again. What is still open when the run ends is closed then.
TEST_F(FileConnection, StreamsAreCappedAndClosedAtTheEndOfTheRun)
{
    // One file opened 32 times for reading, so the limit counts streams and not files.
    Connection a(u"root1/a.txt", R);
    int32_t word = 0;
    std::vector<int32_t> streams;
    for (int32_t i = 0; i < 32; ++i) {
        int32_t stream = -1;
        ASSERT_EQ(DevFileConnectionOpenInputStream(&a, &stream, &word), 0);
        // Numbers are handed out from the lowest free slot, starting at 0.
        EXPECT_EQ(stream, i);
        streams.push_back(stream);
    }
    Connection ro(u"root1/ro.txt", R);
    int32_t refused = -1;
    EXPECT_EQ(DevFileConnectionOpenInputStream(&ro, &refused, &word), DEV_FC_MISSING);
    EXPECT_EQ(refused, -1);
    // The read-only attribute would make the deletion below fail by itself. Once it is cleared, a
    // failure points to a handle left open.
    ASSERT_EQ(SetFileAttributesW(u"\\My Documents\\ro.txt", FILE_ATTRIBUTE_NORMAL), TRUE);
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\ro.txt")) << "the refused stream's file was left open";
    // A closed slot is taken again.
    ASSERT_EQ(DevFileConnectionCloseStream(streams[7]), 0);
    int32_t again = -1;
    ASSERT_EQ(DevFileConnectionOpenInputStream(&a, &again, &word), 0);
    // Slot 7 is the only free one, so the new stream has to get it.
    EXPECT_EQ(again, 7);

    // Plays the end of a run: closes the 32 streams in one go. The numbers handed out before are
    // then unknown and answer DEV_FC_IO_ERROR.
    DevFileConnectionCloseStreams();
    EXPECT_TRUE(DeleteFileW(u"\\My Documents\\a.txt")) << "a stream was left open";
    char byte = 0;
    int32_t length = 1;
    EXPECT_EQ(DevFileConnectionRead(streams[0], &byte, &length), DEV_FC_IO_ERROR);
    EXPECT_EQ(DevFileConnectionCloseStream(streams[31]), DEV_FC_IO_ERROR);
}

TEST_F(FileConnection, SizesTimesAndAttributes)
{
    int32_t words[6] = {};
    Connection a(u"root1/a.txt", R);
    ASSERT_EQ(DevFileConnectionFileSize(&a, words), 0);
    EXPECT_EQ(Wide(words), 100u);
    // Milliseconds since 1970: the file was written a moment ago.
    ASSERT_EQ(DevFileConnectionLastModified(&a, words), 0);
    SYSTEMTIME clock{};
    GetSystemTime(&clock);
    FILETIME now{};
    SystemTimeToFileTime(&clock, &now);
    // FILETIME counts 100-nanosecond steps from 1601, so dividing by 10000 gives milliseconds, and
    // 11644473600000 is the number of milliseconds from 1601 to 1970.
    const int64_t nowMs = static_cast<int64_t>(
                              (static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) / 10000) -
                          11644473600000LL;
    EXPECT_LE(static_cast<int64_t>(Wide(words)), nowMs);
    // An hour of leeway catches a wrong unit or epoch without depending on the speed of the test.
    EXPECT_GT(static_cast<int64_t>(Wide(words)), nowMs - 3600 * 1000);

    Connection dir(u"root1/dir", R, true);
    // With 0 only b.bin counts, 20 bytes; with 1 the 30 of sub\c.bin come on top.
    ASSERT_EQ(DevFileConnectionDirectorySize(&dir, 0, words), 0);
    EXPECT_EQ(Wide(words), 20u);
    ASSERT_EQ(DevFileConnectionDirectorySize(&dir, 1, words), 0);
    EXPECT_EQ(Wide(words), 50u);
    Connection empty(u"root1/empty", R, true);
    ASSERT_EQ(DevFileConnectionDirectorySize(&empty, 1, words), 0);
    EXPECT_EQ(Wide(words), 0u);

    ASSERT_EQ(DevFileConnectionGetVolumeSize(&a, words), 0);
    // Three values, each high word first, at words 0, 2 and 4. The test fixes only that the first
    // isn't zero and that neither of the others exceeds it.
    const uint64_t total = Wide(words);
    EXPECT_GT(total, 0u);
    EXPECT_LE(Wide(words + 2), total);
    EXPECT_LE(Wide(words + 4), total);

    Connection rw(u"root1/a.txt", RW);
    int32_t answer = -1;
    ASSERT_EQ(DevFileConnectionSetHidden(&rw, 1), 0);
    ASSERT_EQ(DevFileConnectionIsHidden(&rw, &answer), 0);
    EXPECT_EQ(answer, 1);
    ASSERT_EQ(DevFileConnectionSetHidden(&rw, 0), 0);
    ASSERT_EQ(DevFileConnectionIsHidden(&rw, &answer), 0);
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(DevFileConnectionSetWritable(&rw, 0), 0);
    ASSERT_EQ(DevFileConnectionCanWrite(&rw, &answer), 0);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(DevFileConnectionDeleteFile(&rw), DEV_FC_NO_ACCESS);
    // Undoes the protection before the truncation below, which a read-only file refuses with
    // DEV_FC_NO_ACCESS.
    ASSERT_EQ(DevFileConnectionSetWritable(&rw, 1), 0);
    ASSERT_EQ(DevFileConnectionCanWrite(&rw, &answer), 0);
    EXPECT_EQ(answer, 1);

    // A truncation shortens.
    ASSERT_EQ(DevFileConnectionTruncateFile(&rw, 0, 40), 0);
    EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 40u);
}

// Streams and listings use the VM's native memory: their tests run in a VM
// run, the body in the MIDlet's thread.
class FileConnectionInVm : public vm_test::VmRun {
protected:
    // Runs body as the MIDlet's main and checks that the run ended with 0. The scenario takes a
    // plain function and a context pointer, so the body waits in a member and a lambda without
    // captures finds it through the context.
    void InVm(std::function<void()> body)
    {
        body_ = std::move(body);
        // Cleared for each run, or a second call could pass on the flag of the first.
        ran_ = false;
        VmkitScenario scenario = {};
        scenario.context = this;
        scenario.midletMain = [](void* context) -> int32_t {
            auto* self = static_cast<FileConnectionInVm*>(context);
            self->body_();
            // A failed ASSERT returns from the body alone, so the flag is set then too and the
            // failure is recorded by gtest. It stays false if the body ends the run or the thread
            // by itself.
            self->ran_ = true;
            vmkitExit(0);
        };
        EXPECT_EQ(Run(scenario), 0);
        EXPECT_TRUE(ran_) << "the body ended early";
    }

    // Copies the strings out and then disposes of the list, so the handle is dead afterwards and
    // the next listing needs a new one.
    static std::vector<std::u16string> Names(void* list)
    {
        std::vector<std::u16string> names;
        // The pointer counts only while the handle is locked, which is why the copies are made
        // before the unlock. A null result gives an empty vector.
        auto* strings = static_cast<mxStringList*>(mxMemory_handleLock(list));
        for (int32_t i = 0; strings && i < strings->count; ++i)
            names.emplace_back(strings->entries[i].chars, static_cast<size_t>(strings->entries[i].length));
        mxMemory_handleUnlock(list);
        // The contents go first: without the handle the list could no longer be reached to free
        // them.
        mxStringList_delete(list);
        mxMemory_freeHandle(list);
        return names;
    }

    std::function<void()> body_;
    bool ran_ = false;
};

TEST_F(FileConnectionInVm, ListingSkipsHiddenAndDotNames)
{
    // Built before the run starts; this fixture derives from VmRun and has no SetUp of its own to
    // do it.
    FileConnection::BuildTree();
    InVm([] {
        Connection root(u"root1/", R, true);
        DevFileConnectionText all{const_cast<WCHAR*>(u"*"), 1};
        void* list = mxStringList_new();
        ASSERT_EQ(DevFileConnectionList(&root, &all, 0, list), 0);
        std::vector<std::u16string> names = Names(list);
        std::sort(names.begin(), names.end());
        // Folders carry a slash at the end; hidden.txt and .profile are left out.
        EXPECT_EQ(names,
                  (std::vector<std::u16string>{u"a.txt", u"del.txt", u"dir/", u"empty/", u"mv.txt", u"ro.txt"}));

        list = mxStringList_new();
        ASSERT_EQ(DevFileConnectionList(&root, &all, 1, list), 0);
        names = Names(list);
        EXPECT_NE(std::find(names.begin(), names.end(), u"hidden.txt"), names.end());
        // The name with a leading dot stays out even when hidden entries are asked for.
        EXPECT_EQ(std::find(names.begin(), names.end(), u".profile"), names.end());

        // A filter narrows; one that names a path is refused; no match lists nothing.
        const struct {
            std::u16string filter;
            int result;
            std::vector<std::u16string> names;
        } filters[] = {
            {u"*.bin", 0, {u"b.bin"}},           {u"*.none", 0, {}},
            {u"..\\*", DEV_FC_INVALID_NAME, {}}, {u"../*", DEV_FC_INVALID_NAME, {}},
            {u"a?", DEV_FC_INVALID_NAME, {}},
        };
        Connection dir(u"root1/dir", R, true);
        for (const auto& f : filters) {
            DevFileConnectionText text{const_cast<WCHAR*>(f.filter.data()), static_cast<int32_t>(f.filter.size())};
            list = mxStringList_new();
            // The list is read after a refusal too: it has to be empty, and Names also releases
            // it.
            EXPECT_EQ(DevFileConnectionList(&dir, &text, 0, list), f.result);
            EXPECT_EQ(Names(list), f.names);
        }
        Connection writeOnly(u"root1/dir", W, true);
        Connection missing(u"root1/nothing", R, true);
        list = mxStringList_new();
        EXPECT_EQ(DevFileConnectionList(&writeOnly, &all, 0, list), DEV_FC_WRONG_MODE);
        EXPECT_EQ(DevFileConnectionList(&missing, &all, 0, list), DEV_FC_NOT_FOUND);
        // The two refused calls above used the same list, so finding root1/ alone also shows that
        // they added nothing.
        EXPECT_EQ(DevFileConnectionListRoots(list), 0);
        EXPECT_EQ(Names(list), (std::vector<std::u16string>{u"root1/"}));
    });
}

TEST_F(FileConnectionInVm, StreamsReadWriteAndShareOneTable)
{
    FileConnection::BuildTree();
    InVm([] {
        Connection a(u"root1/a.txt", R);
        int32_t in = -1;
        int32_t word = -1;
        ASSERT_EQ(DevFileConnectionOpenInputStream(&a, &in, &word), 0);
        EXPECT_EQ(in, 0);
        EXPECT_EQ(word, 0);
        int32_t count = -1;
        ASSERT_EQ(DevFileConnectionAvailable(in, &count), 0);
        EXPECT_EQ(count, 100);
        // High word first. The call writes back how far it got, here the full 60.
        int32_t skip[2] = {0, 60};
        ASSERT_EQ(DevFileConnectionSkip(in, skip), 0);
        EXPECT_EQ(Wide(skip), 60u);
        char buffer[64] = {};
        // Goes in as the room in the buffer and comes back as the bytes read, here the 100 - 60 =
        // 40 that are left.
        int32_t length = 64;
        ASSERT_EQ(DevFileConnectionRead(in, buffer, &length), 0);
        EXPECT_EQ(length, 40);
        EXPECT_EQ(buffer[0], 'a' + 60 % 26);
        // At the end: -8 with nothing read; skipping goes no further.
        length = 64;
        EXPECT_EQ(DevFileConnectionRead(in, buffer, &length), DEV_FC_END_OF_STREAM);
        EXPECT_EQ(length, 0);
        skip[0] = 0;
        skip[1] = 10;
        ASSERT_EQ(DevFileConnectionSkip(in, skip), 0);
        EXPECT_EQ(Wide(skip), 0u);

        // A second stream takes the next slot; a closed slot is reused.
        Connection ro(u"root1/ro.txt", R);
        int32_t second = -1;
        ASSERT_EQ(DevFileConnectionOpenInputStream(&ro, &second, &word), 0);
        EXPECT_EQ(second, 1);
        ASSERT_EQ(DevFileConnectionCloseStream(in), 0);
        // The slot is free now: a second close and a read answer DEV_FC_IO_ERROR, while Available
        // answers DEV_FC_MISSING. The second stream is still open, so the table is still there.
        EXPECT_EQ(DevFileConnectionCloseStream(in), DEV_FC_IO_ERROR);
        EXPECT_EQ(DevFileConnectionRead(in, buffer, &length), DEV_FC_IO_ERROR);
        EXPECT_EQ(DevFileConnectionAvailable(in, &count), DEV_FC_MISSING);
        ASSERT_EQ(DevFileConnectionOpenInputStream(&a, &in, &word), 0);
        // Slot 0 again, though slot 1 is taken: the lowest free one is used.
        EXPECT_EQ(in, 0);
        ASSERT_EQ(DevFileConnectionCloseStream(in), 0);
        ASSERT_EQ(DevFileConnectionCloseStream(second), 0);
        // The table went with the last stream: the next one starts it again.
        ASSERT_EQ(DevFileConnectionOpenInputStream(&ro, &second, &word), 0);
        EXPECT_EQ(second, 0);
        ASSERT_EQ(DevFileConnectionCloseStream(second), 0);

        // Output streams: the checks, then writing at an offset past the end
        // goes on at the end, and a flush reaches the storage.
        Connection readOnly(u"root1/a.txt", R);
        Connection missing(u"root1/missing.txt", RW);
        Connection roFile(u"root1/ro.txt", RW);
        Connection dir(u"root1/dir", RW, true);
        Connection writeOnly(u"root1/a.txt", W);
        int32_t out = -1;
        EXPECT_EQ(DevFileConnectionOpenOutputStream(&readOnly, &out), DEV_FC_WRONG_MODE);
        EXPECT_EQ(DevFileConnectionOpenOutputStream(&missing, &out), DEV_FC_NOT_FOUND);
        EXPECT_EQ(DevFileConnectionOpenOutputStream(&dir, &out), DEV_FC_NOT_FOUND);
        EXPECT_EQ(DevFileConnectionOpenOutputStream(&roFile, &out), DEV_FC_NO_ACCESS);
        EXPECT_EQ(DevFileConnectionOpenInputStream(&writeOnly, &in, &word), DEV_FC_WRONG_MODE);
        EXPECT_EQ(DevFileConnectionOpenInputStream(&missing, &in, &word), DEV_FC_NOT_FOUND);

        // Offset 1000 in a file of 100 bytes: the stream starts at 100, so two bytes make the size
        // 102 without a gap.
        ASSERT_EQ(DevFileConnectionOpenOutputStreamAt(&writeOnly, 0, 1000, &out), 0);
        int32_t written = 2;
        ASSERT_EQ(DevFileConnectionWrite(out, "XY", &written), 0);
        EXPECT_EQ(written, 2);
        ASSERT_EQ(DevFileConnectionFlush(out), 0);
        // Measured while the stream is open, so the flush and not the close has to bring the size
        // up.
        EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 102u);
        ASSERT_EQ(DevFileConnectionCloseStream(out), 0);

        // Offset 10 lies inside the file, so the two bytes replace k and l and the size stays 102.
        ASSERT_EQ(DevFileConnectionOpenOutputStreamAt(&writeOnly, 0, 10, &out), 0);
        ASSERT_EQ(DevFileConnectionWrite(out, "--", &written), 0);
        ASSERT_EQ(DevFileConnectionCloseStream(out), 0);
        EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 102u);

        HANDLE file = CreateFileW(u"\\My Documents\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        char all[128] = {};
        DWORD read = 0;
        ReadFile(file, all, sizeof all, &read, nullptr);
        CloseHandle(file);
        ASSERT_EQ(read, 102u);
        // Offsets 8 to 13: i and j, the two dashes over k and l, then m and n untouched.
        EXPECT_EQ(std::string(all + 8, 6), std::string("ij--mn"));
        EXPECT_EQ(std::string(all + 100, 2), "XY");

        // The plain output stream empties the file.
        ASSERT_EQ(DevFileConnectionOpenOutputStream(&writeOnly, &out), 0);
        ASSERT_EQ(DevFileConnectionCloseStream(out), 0);
        EXPECT_EQ(SizeOf(u"\\My Documents\\a.txt"), 0u);

        // Unknown streams.
        EXPECT_EQ(DevFileConnectionWrite(7, "x", &written), DEV_FC_IO_ERROR);
        EXPECT_EQ(DevFileConnectionFlush(-1), DEV_FC_IO_ERROR);
        EXPECT_EQ(DevFileConnectionSkip(3, skip), DEV_FC_IO_ERROR);
    });
}

// The call frees the block and clears the holder's pointer, which is what lets the second call on
// the same holder pass without freeing twice.
TEST_F(FileConnectionInVm, FreeBufferReleasesTheHoldersBlock)
{
    InVm([] {
        DevFileConnectionText text{static_cast<WCHAR*>(KmMemAllocPointer(8)), 4};
        ASSERT_NE(text.chars, nullptr);
        EXPECT_EQ(DevFileConnectionFreeBuffer(&text), 0);
        EXPECT_EQ(text.chars, nullptr);
        EXPECT_EQ(DevFileConnectionFreeBuffer(&text), 0);
        EXPECT_EQ(DevFileConnectionFreeBuffer(nullptr), 0);
    });
}

}  // namespace
