// The test-run loader: descriptor and JAR from a file or an http:// URL,
// presented to the window and the VM threads as the transient suite 65535.
#include "host/jvm_midlet_loader.h"

#include "host/vm_services.h"
#include "ovms_pcs.h"
#include "protection_domain.h"
#include "utils/error_report.h"
#include "utils/exceptions.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <urlmon.h>
#include <wininet.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kTransientSuiteId = OVMS_TRANSIENT_SUITE_ID;
constexpr char kSource[] = "JvmMidletLoader";
const std::u16string kFilterKey = u"PROTOCOLS\\Filter\\text/vnd.sun.j2me.app-descriptor";
const char16_t* const kRecordStoreExtensions[] = {u".rs1", u".rs2", u".rs3"};

bool IsUrl(const std::u16string& path)
{
    // Case counts and the scheme must be plain http, so a path that starts with HTTP or https is
    // taken as a local file name.
    return path.compare(0, 7, u"http://") == 0;
}

bool FileExists(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void TrimA(std::string& s)
{
    static const char kBlanks[] = " \t\r\n";
    size_t first = s.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        s.clear();
        return;
    }
    // A non-blank character exists here, so the search from the end succeeds too. For " ab " first
    // is 1, the last index is 2 and the length is 2.
    s = s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::u16string Append(const std::u16string& path, const std::u16string& name, char16_t separator)
{
    std::u16string out = path;
    // Adds the separator just when one is missing; an empty path stays without one, so the name is
    // not turned into a rooted path.
    if (!out.empty() && out.back() != separator)
        out += separator;
    return out + name;
}

std::u16string ReplaceFileName(const std::u16string& path, const std::u16string& name, char16_t separator)
{
    return PathUtil::GetDirectoryPart(path) + separator + name;
}

// A name that climbs out of the folder it is joined to ("..\x.jar",
// "a/../../x.jar") is never taken as a local file.
bool ClimbsOut(const std::u16string& name)
{
    // Compares whole parts between either kind of slash. "a/../x.jar" gives "a" and then "..",
    // which is a hit, while "a..b.jar" is one part and passes. The loop also takes start == size,
    // so a trailing empty part is handled as well.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = name.size();
        if (name.compare(start, end - start, u"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

std::u16string StorageFolder()
{
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    return dir + u"\\java";
}

std::u16string TransientFile(const std::u16string& extension)
{
    return StorageFolder() + u"\\" + std::u16string(u"65535") + extension;
}

std::u16string TempFolder()
{
    WCHAR buffer[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, buffer);
    // A result of MAX_PATH or more is the size the buffer would have needed, so nothing usable was
    // written. A path that fits ends with a backslash, which lets callers append a file name
    // directly.
    if (length == 0 || length >= MAX_PATH)
        return std::u16string();
    return std::u16string(buffer, length);
}

bool EqualNoCase(char16_t a, char16_t b)
{
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    if ((a == u'/' || a == u'\\') && (b == u'/' || b == u'\\'))
        return true;
    return lower(a) == lower(b);
}

// Downloads may replace only files of the temporary folder itself.
bool InTempFolder(const std::u16string& path)
{
    std::u16string temp = TempFolder();
    // The path has to be longer than the folder, which also keeps the index below within bounds.
    if (temp.empty() || path.size() <= temp.size() || ClimbsOut(path))
        return false;
    for (size_t i = 0; i < temp.size(); ++i)
        if (!EqualNoCase(path[i], temp[i]))
            return false;
    // The rest must be a bare file name: with a folder of "\Temp\", "\temp\tck.jar" passes and
    // "\Temp\sub\tck.jar" does not.
    return path.find_first_of(u"\\/", temp.size()) == std::u16string::npos;
}

void CopyDeviceFile(const std::u16string& from, const std::u16string& to)
{
    // The copy results are not checked: a missing record store or
    // permission file does not stop a run.
    CopyFileW(from.c_str(), to.c_str(), FALSE);
}

std::string Attribute(const JadAttributeMap& map, const std::string& name)
{
    std::string value;
    return JadGetAttribute(map, value, name);
}

void CopyField(char* field, size_t size, const std::string& value)
{
    // Fields keep a terminator, as every reader of the record expects.
    size_t n = std::min(value.size(), size - 1);
    // Writes no terminator itself; it relies on FillSuiteInfo having zeroed the record. A 32-byte
    // field would take at most 31 characters, and longer values are cut.
    std::memcpy(field, value.data(), n);
}

// The download callback: keeps the binding it is given and otherwise lets
// the download run as it will. One lives on the stack of each download.
class CBindStatusCallbackImpl final : public IBindStatusCallback {
public:
    CBindStatusCallbackImpl() = default;
    CBindStatusCallbackImpl(const CBindStatusCallbackImpl&) = delete;
    CBindStatusCallbackImpl& operator=(const CBindStatusCallbackImpl&) = delete;
    ~CBindStatusCallbackImpl()
    {
        if (binding_)
            binding_->Release();
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    // Counts nothing, because the object lives on the stack and ends with the scope that declared
    // it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 0; }
    ULONG STDMETHODCALLTYPE Release() override { return 0; }
    HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* pib) override
    {
        // The new binding is held before the old one is let go, so getting the same one twice does
        // not drop its last reference.
        if (pib)
            pib->AddRef();
        if (binding_)
            binding_->Release();
        binding_ = pib;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnProgress(ULONG, ULONG, ULONG, LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD* grfBINDF, BINDINFO*) override
    {
        // The newest version, never a cached one.
        *grfBINDF |= BINDF_GETNEWESTVERSION | BINDF_PRAGMA_NO_CACHE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return E_NOTIMPL; }

private:
    IBinding* binding_ = nullptr;
};

// The loader whose JAR the VM reads: set from the launch until its end.
JvmMidletLoader* g_launching = nullptr;

void ReportFileFailure(int line, const char* call, const std::u16string& path, DWORD error)
{
    ErrorReport(TRACE_ERROR, "DownloadInternetFile2", line, kSource) << call << "(" << path << ") failed, "
                                                                     << "err"
                                                                     << "=" << static_cast<unsigned long>(error);
}

}  // namespace

// ---- Downloads -----------------------------------------------------------------------------------

HRESULT DownloadInternetFile2(const std::u16string& url, bool toMemory, IByteArray* data,
                              const std::u16string* path)
{
    if ((toMemory && !data) || (!toMemory && !path))
        return E_INVALIDARG;
    // Checked before the download starts, since an existing file at this path is deleted further
    // down.
    if (!toMemory && !InTempFolder(*path)) {
        TraceLog_PrintfW(TRACE_ERROR, "DownloadInternetFile2", __LINE__, false, true,
                         u"refused: '%s' is not in the temporary folder", path->c_str());
        return E_ACCESSDENIED;
    }
    WCHAR tempFile[MAX_PATH];
    std::u16string temp = TempFolder();
    // With 0 as its number GetTempFileNameW also creates the file, so each way out after this has
    // to delete or move it.
    if (temp.empty() || GetTempFileNameW(temp.c_str(), u"", 0, tempFile) == 0) {
        DWORD error = GetLastError();
        TraceLog_PrintfW(TRACE_ERROR, "DownloadInternetFile2", __LINE__, false, true,
                         u"GetTempFileName() failed, error=%d", static_cast<int>(error));
        return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
    }

    DeleteUrlCacheEntryW(url.c_str());
    CBindStatusCallbackImpl callback;

    // The browser's descriptor filter would take the descriptor for an
    // installation; its registration is emptied while we download.
    std::u16string savedClsid;
    bool saved = RegUtil::GetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID", savedClsid);
    if (saved)
        RegUtil::SetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID", u"", false);
    // Blocks until the transfer ends, so the callback on this stack frame outlives its use and the
    // filter value is put back on success and failure alike.
    HRESULT hr = URLDownloadToFileW(nullptr, url.c_str(), tempFile, 0, &callback);
    // Put back exactly what was there: a value that could not be read is not
    // replaced by an empty one.
    if (saved)
        RegUtil::SetString(HKEY_CLASSES_ROOT, kFilterKey, u"CLSID", savedClsid, false);

    if (FAILED(hr)) {
        TraceLog_PrintfA(TRACE_ERROR, "DownloadInternetFile2", __LINE__, false, true,
                         "URLDownloadToFile() failed hr = %p", reinterpret_cast<void*>(static_cast<uintptr_t>(hr)));
        DeleteFileW(tempFile);
        return hr;
    }

    if (toMemory) {
        bool loaded = false;
        try {
            loaded = FileUtil::LoadFile(tempFile, *data);
        } catch (const CppException&) {
            loaded = false;
        }
        if (!DeleteFileW(tempFile))
            TraceLog_PrintfW(TRACE_ERROR, "DownloadInternetFile2", __LINE__, false, true,
                             u"::DeleteFile('%s') failed, error=%d", tempFile, static_cast<int>(GetLastError()));
        return loaded ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    // MoveFileW does not overwrite, so an old file goes first. If it cannot be deleted the failure
    // is reported and the move is still tried, whose error is then returned.
    if (FileExists(*path) && !DeleteFileW(path->c_str()))
        ReportFileFailure(__LINE__, "DeleteFile", *path, GetLastError());
    if (MoveFileW(tempFile, path->c_str()))
        return S_OK;
    DWORD error = GetLastError();
    ReportFileFailure(__LINE__, "MoveFile", *path, error);
    DeleteFileW(tempFile);
    // A failed move is never reported as success, whatever the error code.
    return error ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

// ---- Loading -------------------------------------------------------------------------------------

HRESULT JvmMidletLoader::LoadJad(const std::u16string& jadPathOrUrl, std::u16string jarPath,
                                 const std::u16string& midletClass, int midletNumber, int domainId)
{
    // The steps build on each other: descriptor, attributes, JAR path, MIDlet entries, class,
    // domain. Members are replaced along the way, so a failure halfway leaves the loader with a
    // mix of the new and the former suite.
    jadPath_ = jadPathOrUrl;
    const bool url = IsUrl(jadPath_);
    if (url) {
        ByteArray bytes;
        HRESULT hr = DownloadInternetFile2(jadPath_, true, &bytes, nullptr);
        if (FAILED(hr))
            return hr;
        descriptor_ = bytes;
    } else {
        ByteArray bytes;
        bool loaded = false;
        try {
            loaded = FileUtil::LoadFile(jadPath_, bytes);
        } catch (const CppException&) {
            loaded = false;
        }
        if (!loaded)
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        descriptor_ = bytes;
    }

    attributes_.clear();
    // A descriptor that cannot be parsed leaves an empty map and is then refused by the check on
    // MIDlet-Jar-Size.
    try {
        JadParseAttributes(attributes_, reinterpret_cast<const char*>(descriptor_.GetBuffer()),
                           static_cast<DWORD>(descriptor_.GetSize()));
    } catch (const CppException&) {
        attributes_.clear();
    }

    if (Attribute(attributes_, "MIDlet-Jar-Size").empty())
        return E_INVALIDARG;

    if (jarPath.empty()) {
        std::u16string jarUrl;
        StringUtil::Utf8StringToWString(Attribute(attributes_, "MIDlet-Jar-URL"), jarUrl);
        // A local descriptor looks for a JAR on the device first; one from a URL has no folder to
        // search, so its JAR is downloaded on each load.
        if (url || !GetJarPath(jadPath_, jarUrl, jarPath)) {
            std::u16string from = jarUrl;
            if (url) {
                if (!IsUrl(jarUrl))
                    from = ReplaceFileName(jadPath_, jarUrl, u'/');
                // One fixed name, so each download replaces the JAR of the one before.
                jarPath = TempFolder() + u"tck.jar";
            } else {
                jarPath = TempFolder() + PathUtil::ChangeExtension(PathUtil::GetFileName(jadPath_), u".jar");
            }
            HRESULT hr = DownloadInternetFile2(from, false, nullptr, &jarPath);
            if (FAILED(hr))
                return hr;
        }
    }
    jarPath_ = jarPath;

    entries_.clear();
    // Numbers start at 1 and the first gap ends the list: with MIDlet-1 and MIDlet-3 present, just
    // the first is kept.
    for (int n = 1;; ++n) {
        char name[24];
        std::snprintf(name, sizeof name, "MIDlet-%d", n);
        if (!JadHasAttribute(attributes_, name))
            break;
        std::string value = Attribute(attributes_, name);
        std::vector<std::string> parts;
        size_t start = 0;
        // Splits at the commas and keeps empty parts in the middle, so in "Game,,g.Main" the
        // second part is empty and the class is still third. A trailing comma adds no part.
        while (start < value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos)
                comma = value.size();
            parts.push_back(value.substr(start, comma - start));
            start = comma + 1;
        }
        for (std::string& part : parts)
            TrimA(part);
        // Guarantees the three indexes below for a short entry; parts beyond the third are
        // ignored.
        parts.resize(std::max<size_t>(parts.size(), 3));
        entries_.push_back({parts[0], parts[1], parts[2]});
    }

    // A class named by the caller wins over the number. The number counts from 1, so 2 picks
    // entries_[1]; outside the list the class stays empty and the load goes on.
    midletClass_ = StringUtil::WStringToAnsiString(midletClass);
    if (midletClass_.empty() && midletNumber >= 1 && static_cast<size_t>(midletNumber) <= entries_.size())
        midletClass_ = entries_[midletNumber - 1].className;

    domainId_ = domainId;
    // The value -1 asks for the domain to be worked out: 0 without a signature attribute,
    // otherwise what the authentication leaves in signedDomain, which starts at 0. Another value
    // is taken as given.
    if (domainId_ == -1) {
        domainId_ = 0;
        if (JadHasAttribute(attributes_, "MIDlet-Jar-RSA-SHA1")) {
            ByteArray jar;
            bool loaded = false;
            try {
                loaded = FileUtil::LoadFile(jarPath_, jar);
            } catch (const CppException&) {
                loaded = false;
            }
            if (!loaded)
                return E_FAIL;
            int signedDomain = 0;
            AuthenticateMidletSuite(reinterpret_cast<const char*>(descriptor_.GetBuffer()),
                                    static_cast<DWORD>(descriptor_.GetSize()), jar.GetBuffer(),
                                    static_cast<DWORD>(jar.GetSize()), &signedDomain);
            domainId_ = signedDomain;
        }
    }
    return S_OK;
}

bool JvmMidletLoader::GetJarPath(const std::u16string& jadPath, const std::u16string& jarUrl,
                                 std::u16string& out) const
{
    // Tries the descriptor's own name with .jar first, then the name from the JAR attribute in the
    // same folder; out is written just on success.
    std::u16string candidate = PathUtil::ChangeExtension(jadPath, u".jar");
    if (FileExists(candidate)) {
        out = candidate;
        return true;
    }
    // From a URL the file name alone is used. A plain value may hold a subfolder, so "bin/x.jar"
    // is allowed and "../x.jar" is refused.
    std::u16string name = IsUrl(jarUrl) ? PathUtil::GetFileName(jarUrl) : jarUrl;
    if (name.empty() || ClimbsOut(name) || !StringUtil::EndsWithNoCase(name, u".jar"))
        return false;
    candidate = Append(PathUtil::GetDirectoryPart(jadPath), name, u'\\');
    if (!FileExists(candidate))
        return false;
    out = candidate;
    return true;
}

HRESULT JvmMidletLoader::BeginTckLoop(const std::u16string& jadPathOrUrl, int domainId)
{
    // The arguments are kept because NextTest loads the same descriptor again; the loop counts as
    // active even if this first load fails, so NextTest can try once more.
    loopJadPath_ = jadPathOrUrl;
    loopDomainId_ = domainId;
    loopActive_ = true;
    return LoadJad(loopJadPath_, std::u16string(), std::u16string(), 1, loopDomainId_);
}

HRESULT JvmMidletLoader::NextTest()
{
    if (!loopActive_)
        return E_FAIL;
    return LoadJad(loopJadPath_, std::u16string(), std::u16string(), 1, loopDomainId_);
}

int JvmMidletLoader::FillSuiteInfo(OVMS_SuiteInfo* record)
{
    std::memset(record, 0, sizeof *record);
    record->suiteId = kTransientSuiteId;
    CopyField(record->name, sizeof record->name, Attribute(attributes_, "MIDlet-Name"));
    CopyField(record->vendor, sizeof record->vendor, Attribute(attributes_, "MIDlet-Vendor"));
    CopyField(record->version, sizeof record->version, Attribute(attributes_, "MIDlet-Version"));
    CopyField(record->folder, sizeof record->folder, "gfs://java/");
    record->domainId = domainId_;
    // The size the descriptor declares; PrepareLaunch gives the VM the size of the opened file
    // instead.
    record->jarSize = static_cast<DWORD>(
        ParseDecimalPrefix(Attribute(attributes_, "MIDlet-Jar-Size").c_str(), nullptr));
    record->midletCount = static_cast<int>(entries_.size());
    return 1;
}

// ---- Runs ----------------------------------------------------------------------------------------

int JvmMidletLoader::ReadJar(void* buffer, int offset, int size)
{
    // A seek or read failure gives the VM a failed read rather than an
    // exception on its thread.
    if (!g_launching)
        return -1;
    // The VM calls this through a plain function pointer without an object, so the open JAR is
    // reached over g_launching.
    try {
        FileInputStream& jar = g_launching->jar_;
        if (offset < 0 || size < 0 || jar.Seek(offset, FILE_BEGIN) < 0)
            return -1;
        int n = jar.Read(buffer, size);
        return n < 0 ? 0 : n;
    } catch (const CppException&) {
        return -1;
    }
}

int JvmMidletLoader::PrepareLaunch(ZVT_MIDP_Application* app, int* domainId)
{
    *domainId = domainId_;
    std::memset(app, 0, sizeof *app);
    // The structure borrows these buffers: class name and descriptor stay owned by the loader, so
    // nothing may load another descriptor until FinishLaunch has cleared it.
    app->className = midletClass_.c_str();
    app->classNameLen = static_cast<int32_t>(midletClass_.size());
    app->jadSize = descriptor_.GetSize();
    app->jadAddr = descriptor_.GetBuffer();
    jar_.Close();
    bool opened = false;
    try {
        opened = jar_.Open(jarPath_);
    } catch (const CppException&) {
        opened = false;
    }
    if (!opened)
        return 0;
    // Has to be set before the VM can call ReadJar, and follows a successful open so that reads do
    // not meet a closed file.
    g_launching = this;
    app->jarRead = ReadJar;
    app->jarSize = jar_.GetSize();
    app->trusted = domainId_ > 0;
    PrepareMssFile();
    return 1;
}

bool JvmMidletLoader::PrepareMssFile()
{
    std::u16string mssPath = PathUtil::ChangeExtension(jarPath_, u".mss");
    // An existing file is used as it is; the defaults are written just when there is none.
    if (!FileExists(mssPath)) {
        // A new permission file: the domain's default for each permission.
        std::vector<BYTE> bytes(10, 0);
        std::vector<DWORD> defaults;
        // If the domain cannot be opened the list stays empty and the file is written with a count
        // of 0.
        if (ovms_pcs_init(domainId_, OVMS_PCS_DOMAIN) >= 0) {
            int count = ovms_pcs_getPermissionCount();
            for (int i = 0; i < count; ++i) {
                DWORD words[7] = {};
                ovms_pcs_getPermissionInfo(i, words, OVMS_PCS_DEFAULT | OVMS_PCS_ALLOWED);
                defaults.push_back(words[2]);
            }
            ovms_pcs_fini();
        }
        // The count is stored in one byte, so a longer list is dropped whole and the file says 0.
        if (defaults.size() > 255) {
            TraceLog_PrintfA(TRACE_ERROR, "JvmMidletLoader::PrepareMssFile", __LINE__, false, true,
                             "domain %d has %u permissions; the file holds at most 255", domainId_,
                             static_cast<unsigned>(defaults.size()));
            defaults.clear();
        }
        // Layout: ten zero bytes, the domain, the count, then four bytes for each permission,
        // lowest first. Two permissions give 12 + 8 = 20 bytes, and a default of 0x0102 is stored
        // as 02 01 00 00.
        bytes.push_back(static_cast<BYTE>(domainId_));
        bytes.push_back(static_cast<BYTE>(defaults.size()));
        for (DWORD d : defaults)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(static_cast<BYTE>(d >> shift));
        FileOutputStream out;
        bool written = false;
        try {
            // A short write counts as failure as well, and so does an exception from Close.
            written = out.Create(mssPath, CREATE_ALWAYS) &&
                      out.Write(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
            out.Close();
        } catch (const CppException&) {
            written = false;
        }
        if (!written) {
            TraceLog_PrintfW(TRACE_ERROR, "JvmMidletLoader::PrepareMssFile", __LINE__, false, true,
                             u"CreateFile('%s') failed", mssPath.c_str());
            ErrorReport(TRACE_ERROR, "JvmMidletLoader::PrepareMssFile", __LINE__, kSource)
                << "CreateFile(" << mssPath << ") failed";
            return false;
        }
    }
    CopyDeviceFile(mssPath, TransientFile(u".mss"));
    const std::u16string base = PathUtil::ChangeExtension(jadPath_, u"");
    for (const char16_t* ext : kRecordStoreExtensions) {
        // Deleted first because the copy may find no source; stores of an earlier run would
        // otherwise be picked up under the same suite id.
        DeleteFileW(TransientFile(ext).c_str());
        if (loopActive_)
            DeleteFileW((base + ext).c_str());  // every test of a loop starts with empty record stores
        else
            CopyDeviceFile(base + ext, TransientFile(ext));
    }
    return true;
}

void JvmMidletLoader::FinishLaunch(ZVT_MIDP_Application* app)
{
    // The JAR is closed and g_launching dropped before the files are touched; a ReadJar call after
    // that returns -1.
    jar_.Close();
    if (g_launching == this)
        g_launching = nullptr;
    if (app)
        std::memset(app, 0, sizeof *app);
    const std::u16string base = PathUtil::ChangeExtension(jadPath_, u"");
    // Changes to permissions are carried back to the file beside the descriptor, in a loop too.
    CopyDeviceFile(TransientFile(u".mss"), base + u".mss");
    DeleteFileW(TransientFile(u".mss").c_str());
    // The record stores of a loop are not copied back; the next PrepareMssFile deletes them before
    // the following test.
    if (loopActive_)
        return;
    for (const char16_t* ext : kRecordStoreExtensions) {
        CopyDeviceFile(TransientFile(ext), base + ext);
        DeleteFileW(TransientFile(ext).c_str());
    }
}

int JvmMidletLoader::FindSuiteId(const char* name, const char* vendor)
{
    if (!name || !vendor)
        return -1;
    // The loaded suite is asked first, so it hides an installed one with the same name and vendor.
    if (Attribute(attributes_, "MIDlet-Name") == name && Attribute(attributes_, "MIDlet-Vendor") == vendor)
        return kTransientSuiteId;
    return ovms_idx_findSuite(name, vendor);
}

// ---- Entries -------------------------------------------------------------------------------------

JvmMidletLoader& JvmMidletLoader_GetInstance()
{
    // Allocated once on the first call and not deleted, so no destructor runs at the end of the
    // program while other threads may still use it.
    static JvmMidletLoader* loader = new JvmMidletLoader();
    return *loader;
}

HRESULT JvmMidletLoader_BeginTckLoop(const std::u16string& jadFile, DWORD domainId)
{
    // An unsigned 0xFFFFFFFF becomes -1 here, the value with which LoadJad derives the domain
    // itself.
    return JvmMidletLoader_GetInstance().BeginTckLoop(jadFile, static_cast<int>(domainId));
}

HRESULT JvmMidletLoader_NextTest()
{
    return JvmMidletLoader_GetInstance().NextTest();
}

int JvmMidletLoader_FillSuiteInfo(OVMS_SuiteInfo* record)
{
    return JvmMidletLoader_GetInstance().FillSuiteInfo(record);
}

int JvmMidletLoader_PrepareLaunch(ZVT_MIDP_Application* app, int* domainId)
{
    return JvmMidletLoader_GetInstance().PrepareLaunch(app, domainId);
}

void JvmMidletLoader_FinishLaunch(ZVT_MIDP_Application* app)
{
    JvmMidletLoader_GetInstance().FinishLaunch(app);
}

int JvmMidletLoader_FindSuiteId(const char* name, const char* vendor)
{
    return JvmMidletLoader_GetInstance().FindSuiteId(name, vendor);
}
