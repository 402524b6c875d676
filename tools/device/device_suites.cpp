/*
 * Checks the suite index of the current device and reads its installed suites. SuiteIndexProblem
 * works on the raw file with Win32 calls and compares its size with the page count in its header.
 * ReadInstalledSuites and LookUpMidlet go through cOvmsList instead, and each calls Init before
 * any other query. A caller that wants to report damage runs SuiteIndexProblem first, as
 * PrintSuites does, because opening the storage can replace the evidence.
 */
#include "device_suites.h"

#include "ovms.h"
#include "ovms_list.h"
#include "quiet_debug_output.h"

#include "core/utf.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace tools::device {

namespace {

constexpr char16_t kIndexPath[] = u"\\Program Files\\Moltra\\java\\suites.idx";
constexpr DWORD kIndexHeader = OVMS_IDX_HEADER_SIZE;
constexpr DWORD kIndexPage = OVMS_IDX_PAGE_SIZE;
constexpr DWORD kIndexPageCountAt = OVMS_IDX_PAGE_COUNT_AT;

bool DeviceFileExists(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string SuiteIndexProblem()
{
    const std::u16string index = kIndexPath;
    // What the next start finishes or puts in place first.
    if (!DeviceFileExists(index) || DeviceFileExists(index + u".rdy") ||
        DeviceFileExists(u"\\Program Files\\Moltra\\java\\commit.jnl"))
        return "";
    // Sharing for write as well lets this open succeed while a program holds the index open for
    // writing.
    HANDLE file = CreateFileW(index.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "it cannot be opened";
    BYTE header[kIndexHeader] = {};
    DWORD got = 0;
    const DWORD size = GetFileSize(file, nullptr);
    const bool read = ReadFile(file, header, kIndexHeader, &got, nullptr) && got == kIndexHeader;
    CloseHandle(file);
    // The count is stored low byte first: bytes 02 01 mean 0x0102, so 258 pages.
    const DWORD pages = header[kIndexPageCountAt] | (header[kIndexPageCountAt + 1] << 8);
    // The size must match exactly, so a cut-off page, trailing bytes or a count of zero all make
    // the index damaged.
    if (read && pages > 0 && size == kIndexHeader + kIndexPage * pages)
        return "";
    return "it holds " + std::to_string(size) + " bytes, not a " + std::to_string(kIndexHeader) +
           "-byte header and " + (!read ? "its pages" : std::to_string(pages) + (pages == 1 ? " page" : " pages")) +
           " of " + std::to_string(kIndexPage) + " bytes";
}

bool ReadInstalledSuites(std::vector<InstalledSuite>* suites)
{
    QuietDebugOutput quiet;
    // Cleared before Init, so a failed read leaves the caller an empty list.
    suites->clear();
    if (cOvmsList::Init() == 0)
        return false;
    for (const OVMS_SuiteInfo& info : cOvmsList::Suites()) {
        InstalledSuite suite{info, {}};
        for (int i = 0; i < info.midletCount; ++i) {
            OVMS_MidletInfo midlet;
            // The suite is still listed, so midletClasses can be shorter than info.midletCount.
            if (ovms_getMidletInfo(info.suiteId, i, &midlet) != 0)
                break;
            // The length is bounded by the array, so a name that fills it without a terminator is
            // not read past its end.
            suite.midletClasses.emplace_back(midlet.className, strnlen(midlet.className, sizeof midlet.className));
        }
        suites->push_back(std::move(suite));
    }
    return true;
}

MidletLookup LookUpMidlet(const std::string& suite, const std::string& vendor, const std::string& midletClass,
                          int* suiteId)
{
    QuietDebugOutput quiet;
    if (cOvmsList::Init() == 0)
        return MidletLookup::Unreadable;
    int midletIndex = 0;
    // suiteId is dereferenced here and must not be null.
    if (cOvmsList::ConvertSuiteVendorClassToID(platform::core::FromUtf8(suite), platform::core::FromUtf8(vendor),
                                               u"", *suiteId, midletIndex) != 1)
        return MidletLookup::NoSuite;
    OVMS_SuiteInfo info;
    if (!cOvmsList::GetSuiteInfo(*suiteId, &info))
        return MidletLookup::NoSuite;
    // The class reaches the program as UTF-16, as the registration keeps it.
    const std::string cls = platform::core::ToUtf8(platform::core::FromUtf8(midletClass));
    return cOvmsList::FindMidletByClass(info, cls.c_str()) >= 0 ? MidletLookup::Found : MidletLookup::NoMidlet;
}

}  // namespace tools::device
