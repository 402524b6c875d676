#include "port_main/ota_inst_thread.h"

#include "ovfs.h"
#include "ovms.h"
#include "ovms_list.h"
#include "ovms_ota.h"
#include "ovms_pcs.h"
#include "port_main/ams_install_prompt.h"
#include "port_main/ams_window.h"
#include "port_main/vm_wnd_proxy.h"
#include "port_ota/notify_recorder.h"
#include "port_ota/ota_status.h"
#include "port_ota/suite_storage.h"
#include "utils/byte_array_streams.h"
#include "utils/file_util.h"
#include "utils/locale_mgr.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr int kCancelAnswer = 2;
constexpr DWORD kStopWaitSlice = 500;

// The one installer of the process (one install run at a time). The install
// core's callbacks carry no context, so they reach it here.
cOtaInstThread* g_current = nullptr;

DWORD SettingDword(const char16_t* name)
{
    DWORD value = 0;
    if (!RegUtil::GetDword(HKEY_CURRENT_USER, MOLTRA_SETTINGS_KEY, name, &value))
        return 0;
    return value;
}

bool KeepJavaFiles()
{
    return SettingDword(SettingName::kStatusOfJavaFiles) != 0;
}

std::u16string Wide(const std::string& text)
{
    std::u16string out;
    StringUtil::Utf8StringToWString(text, out);
    return out;
}

void DeleteLocated(const std::u16string& path)
{
    if (path.empty() || IsAbsoluteUrl(path))
        return;
    if (!DeleteFileW(path.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
        TraceLog_PrintfW(TRACE_ERROR, "cOtaInstThread::Init", __LINE__, false, true,
                         u"DeleteFile(%s) failed, error=%d", path.c_str(), static_cast<int>(GetLastError()));
}

OVMS_OtaSource MemorySource(const OtaSource& source)
{
    OVMS_OtaSource out{};
    out.kind = OVMS_OTA_MEMORY;
    out.address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(source.data.GetBuffer()));
    const int size = source.data.GetSize();
    out.size = size < 0 ? 0u : static_cast<uint32_t>(size);
    return out;
}

// A copy of the descriptor or JAR next to the descriptor, named after the
// suite.
void KeepCopy(const std::u16string& jadLocation, const std::string& suiteName, const char16_t* extension,
              const IByteArray& bytes)
{
    std::u16string name;
    PathUtil::SanitizeFileName(name, Wide(suiteName), u'_');
    FileUtil::SaveByteArray(PathUtil::GetDirectoryPart(jadLocation) + u"\\" + name + extension, bytes);
}

// Asks the VM to stop its MIDlet and waits until it has. The MIDlet may
// have ended while the question was on screen (an idle VM ignores the stop
// and announces nothing) or the VM may be gone altogether, so the wait looks
// at the VM between slices and ends once it runs nothing.
void StopRunningCopy()
{
    HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Published before the state is asked, so that a stop announced in
    // between is not missed.
    AmsWnd_State().stopWaitEvent = stopped;
    if (VmWndProxy_IsRunning() && VmWndProxy_StopMidlet()) {
        while (WaitForSingleObject(stopped, kStopWaitSlice) == WAIT_TIMEOUT)
            if (VmWndProxy_FindVmWindow() == nullptr || VmWndProxy_GetState() == 0)
                break;
    }
    AmsWnd_State().stopWaitEvent = nullptr;
    CloseHandle(stopped);
}

}  // namespace

std::u16string OtaInst_UpdateQuestion(int relation, const std::u16string& newVersion,
                                      const std::u16string& oldVersion, const std::u16string& name,
                                      const std::u16string& vendor, const std::u16string& jarSize)
{
    // The storage's sign: below 0 the new version is the higher one.
    const UINT word = relation < 0 ? OTA_STR_NEWER : relation == 0 ? OTA_STR_SAME : OTA_STR_OLDER;
    return AmsWnd_FormatStr(OTA_STR_UPDATE_QUESTION, LocaleMgr_LoadStr(word), newVersion.c_str(),
                            oldVersion.c_str(), name.c_str(), vendor.c_str(), jarSize.c_str());
}

// ---- Job state ------------------------------------------------------------------------

OtaJobState& OtaJob_State()
{
    static OtaJobState* state = new OtaJobState;  // lives for the whole process
    return *state;
}

void OtaJob_Reset()
{
    OtaJobState& job = OtaJob_State();
    job.target.clear();
    job.pair = OtaPair{};
    job.errorId = 0;
    job.status = 900;
    job.installedSuiteId = -1;
    job.existingSuiteId = -1;
    job.downloadStarted = false;
}

void OtaJob_AppendTarget(const std::u16string& target)
{
    OtaJobState& job = OtaJob_State();
    std::lock_guard<std::mutex> lock(job.pendingLock);
    job.pending.push_back(target);
}

// ---- The thread -----------------------------------------------------------------------

cOtaInstThread::cOtaInstThread()
    : CJavaThread("cOtaInstThread", 8192, false), m_downloader(this, this), m_info(OVMS_OTA_BLOCK_SIZE)
{
}

cOtaInstThread::~cOtaInstThread()
{
    if (g_current == this)
        g_current = nullptr;
}

int cOtaInstThread::Init(const std::u16string& target)
{
    OtaJob_Reset();
    OtaJobState& job = OtaJob_State();
    job.target = target;
    job.errorId = FindJadJarPair(target, job.pair);
    TraceLog_PrintfW(TRACE_INFO, "cOtaInstThread::Init", __LINE__, false, false, u"target %s: error id %d, JAR %s",
                     target.c_str(), static_cast<int>(job.errorId), job.pair.jar.location.c_str());
    if (!KeepJavaFiles()) {
        RemoveLocatedFiles(true);
        RemoveLocatedFiles(false);
    }
    return 1;
}

void cOtaInstThread::RemoveLocatedFiles(bool jad)
{
    // Only what was read: the target itself and a JAR found in its folder.
    OtaJobState& job = OtaJob_State();
    DeleteLocated(jad ? job.pair.jadFile : job.pair.jarFile);
}

std::string cOtaInstThread::InfoText(int offset) const
{
    const char* field = reinterpret_cast<const char*>(m_info.data() + offset);
    return std::string(field, strnlen(field, OVMS_OTA_TEXT_FIELD));
}

DWORD cOtaInstThread::Show(const std::u16string& text, DWORD flags)
{
    AmsInstall_SetTextW(text, flags);
    return AmsInstall_WaitAnswer();
}

void cOtaInstThread::OnBytes(DWORD done, DWORD total)
{
    OtaJob_State().downloadStarted = true;
    const int percent = total == 0 ? 0 : static_cast<int>(static_cast<unsigned long long>(done) * 100 / total);
    // The downloader reports every 2 KB read; the prompt shows only the
    // percentage, so a report that does not change it would cost the UI
    // thread two sent messages for nothing.
    if (percent == m_shownPercent)
        return;
    m_shownPercent = percent;
    AmsInstall_SetProgressRatio(static_cast<int>(done), static_cast<int>(total));
    AmsInstall_SetTextW(AmsWnd_FormatStr(OTA_STR_PROGRESS_DOWNLOAD, percent),
                        percent == 0 ? DWORD(AMS_INSTALL_CANCEL) : DWORD(0));
}

void cOtaInstThread::OnStatus(DWORD status)
{
    std::string name = NetStatus_GetName(status);
    if (name.rfind("INTERNET_STATUS_", 0) == 0)
        name = name.substr(16);
    const std::u16string text = AmsWnd_FormatStr(OTA_STR_CONNECTION_STATUS, Wide(name).c_str());
    if (!OtaJob_State().downloadStarted) {
        // WinInet's own thread may report too; only the installer thread
        // talks to the prompt.
        if (GetCurrentThreadId() == m_runThreadId)
            AmsInstall_SetTextW(text, AMS_INSTALL_CANCEL);
        TraceLog_PrintfW(TRACE_INFO, "cOtaInstThread::ReportProgress", __LINE__, false, false,
                         u"Establishing connection Phase: %s", text.c_str());
    } else {
        TraceLog_PrintfW(TRACE_INFO, "cOtaInstThread::ReportProgress", __LINE__, false, false,
                         u"Downloading Phase: %s", text.c_str());
    }
}

int cOtaInstThread::IsCancelled()
{
    // The poll is answered on the asking thread's queue: only the installer
    // thread asks; another thread sees what it saw last.
    if (GetCurrentThreadId() != m_runThreadId)
        return m_cancelSeen ? kCancelAnswer : 0;
    const DWORD answer = AmsInstall_PollAnswer();
    if (answer == IDCANCEL || answer == IDNO)
        m_cancelSeen = true;
    return m_cancelSeen ? kCancelAnswer : 0;
}

// The part both install core callbacks share: true when the step must stop,
// for a cancel by the user (902) or a final status (kind -1) that a cancel
// does not override.
static bool StopsHere(int kind, int step)
{
    OtaJobState& job = OtaJob_State();
    cOtaInstThread* self = OtaInst_Current();
    if (self != nullptr && self->IsCancelled()) {
        job.status = OVMS_OTA_CANCELLED;
        return true;
    }
    if (kind != -1)
        return false;
    if (job.status != OVMS_OTA_CANCELLED)
        job.status = step;
    return true;
}

int cOtaInstThread::CheckCallback(int kind, int step, intptr_t)
{
    if (StopsHere(kind, step))
        return 0;
    AmsInstall_SetProgressRatio(step, kind);
    AmsInstall_SetTextW(AmsWnd_FormatStr(OTA_STR_PROGRESS_CHECK, step, kind), AMS_INSTALL_CANCEL);
    return 1;
}

int cOtaInstThread::InstallCallback(int kind, int step, intptr_t data)
{
    OtaJobState& job = OtaJob_State();
    // The completion comes after the commit: the suite is in place, so a
    // Cancel that reached the prompt meanwhile is dropped, not taken.
    const bool completed = kind > 0 && step == kind;
    if (completed) {
        if (cOtaInstThread* self = OtaInst_Current(); self != nullptr && !self->m_cancelSeen)
            AmsInstall_PollAnswer();
    } else if (StopsHere(kind, step)) {
        return 0;
    }
    if (data != -1)
        job.installedSuiteId = static_cast<int>(data);
    const std::u16string text = AmsWnd_FormatStr(OTA_STR_PROGRESS_INSTALL, step, kind);
    AmsInstall_SetProgressRatio(step, kind);
    AmsInstall_SetTextW(text, step == 0 ? DWORD(AMS_INSTALL_CANCEL) : DWORD(0));
    // The step before the commit is the last one a Cancel can stop.
    if (step >= kind - 1)
        AmsInstall_RemoveKeys();
    TraceLog_PrintfW(TRACE_INFO, "cOtaInstThread::InstallCallback", __LINE__, false, false, u"%s", text.c_str());
    return 1;
}

void cOtaInstThread::DeleteNotifyCallback(const char* url, void*)
{
    if (url != nullptr && url[0] != '\0')
        NotifyRecorder_Queue(url, OtaStatus_GetText(912));
}

int cOtaInstThread::SendInstallNotify(DWORD timeout, int code)
{
    OtaJobState& job = OtaJob_State();
    if (!job.pair.notifyUrl.empty()) {
        if (code == 0)
            code = job.status;
        const char* line = OtaStatus_GetText(code);
        if (line[0] == '\0')
            return 0;
        NotifyRecorder_Queue(job.pair.notifyUrl, line);
    }
    if (!NotifyRecorder_Instance().Entries().empty()) {
        AmsInstall_SetText(LocaleMgr_LoadStr(OTA_STR_SENDING_NOTIFY), 0);
        NotifyRecorder_SendQueued(timeout);
    }
    return 1;
}

void cOtaInstThread::ShowStatusError(int code, UINT textId)
{
    const WCHAR* message = OtaStatus_LoadMessage(code);
    if (code == OVMS_OTA_CANCELLED || message == nullptr)
        return;
    const std::u16string format = LocaleMgr_LoadStr(textId);
    std::u16string text = format;
    if (format.find(u"%s") != std::u16string::npos)
        text = AmsWnd_FormatStr(textId, message);
    Show(text, AMS_INSTALL_OK);
}

bool cOtaInstThread::ConfirmInstall(int* domainId, bool* keepData)
{
    OtaJobState& job = OtaJob_State();
    const std::u16string name = Wide(InfoText(OVMS_OTA_NAME));
    const std::u16string vendor = Wide(InfoText(OVMS_OTA_VENDOR));
    const std::u16string version = Wide(InfoText(OVMS_OTA_VERSION));
    const std::u16string jarSize = Wide(InfoText(OVMS_OTA_JAR_SIZE));

    int domain = 0;
    DWORD flags = 0;
    int status = 0;
    const int checked = CheckJadCertificates(reinterpret_cast<const char*>(job.pair.jad.data.GetBuffer()),
                                             static_cast<DWORD>(job.pair.jad.data.GetSize()), &domain, &flags,
                                             &status);
    if (checked == 1) {
        Show(AmsWnd_FormatStr(
                 (flags & 0x1) != 0 || (flags & 0x20000) != 0 ? OTA_STR_AUTH_FAILED_CHAIN : OTA_STR_AUTH_FAILED,
                 name.c_str()),
             AMS_INSTALL_OK);
        m_refusal = OVMS_OTA_AUTHENTICATION;
        return false;
    }
    *domainId = domain;
    const std::u16string domainName = Wide(DomainIdToName(domain));

    int installed = 0;
    std::memcpy(&installed, m_info.data() + OVMS_OTA_INSTALLED, sizeof installed);
    std::u16string main;
    if (installed != 1) {
        main = AmsWnd_FormatStr(OTA_STR_INSTALL_QUESTION, name.c_str(), vendor.c_str(), version.c_str(),
                                jarSize.c_str());
    } else {
        OVMS_SuiteInfo running{};
        if (VmWndProxy_IsRunning() && VmWndProxy_GetRunningSuiteInfo(&running)) {
            // The whole name and the whole vendor: a prefix match would stop
            // another suite's MIDlet.
            const std::string runningName(running.name, strnlen(running.name, sizeof running.name));
            const std::string runningVendor(running.vendor, strnlen(running.vendor, sizeof running.vendor));
            if (runningName == InfoText(OVMS_OTA_NAME) && runningVendor == InfoText(OVMS_OTA_VENDOR)) {
                if (Show(AmsWnd_FormatStr(OTA_STR_STOP_RUNNING, name.c_str()), AMS_INSTALL_YES | AMS_INSTALL_NO) !=
                    IDYES)
                    return false;
                StopRunningCopy();
            }
        }
        job.existingSuiteId = ovms_idx_findSuite(InfoText(OVMS_OTA_NAME).c_str(),
                                                 InfoText(OVMS_OTA_VENDOR).c_str());
        OVMS_SuiteInfo existing{};
        ovms_idx_getSuiteInfo(job.existingSuiteId, &existing);
        if (domain < existing.domainId) {
            Show(LocaleMgr_LoadStr(OTA_STR_LOWER_DOMAIN), AMS_INSTALL_OK);
            // Not the user's refusal: the new suite may not take the place.
            m_refusal = OVMS_OTA_AUTHORISATION;
            return false;
        }
        int relation = 0;
        std::memcpy(&relation, m_info.data() + OVMS_OTA_VERSION_RELATION, sizeof relation);
        main = OtaInst_UpdateQuestion(relation, Wide(InfoText(OVMS_OTA_NEW_VERSION)),
                                      Wide(InfoText(OVMS_OTA_OLD_VERSION)), name, vendor, jarSize);
    }
    std::u16string question = domain != 0 ? AmsWnd_FormatStr(OTA_STR_TRUSTED_LINE, domainName.c_str())
                                          : std::u16string(LocaleMgr_LoadStr(OTA_STR_UNTRUSTED_LINE));
    question += main;
    if (!InfoText(OVMS_OTA_DESCRIPTION).empty())
        question += AmsWnd_FormatStr(OTA_STR_DESCRIPTION_LINE, Wide(InfoText(OVMS_OTA_DESCRIPTION)).c_str());
    if (!InfoText(OVMS_OTA_DATA_SIZE).empty())
        question += AmsWnd_FormatStr(OTA_STR_DATA_SIZE_LINE, Wide(InfoText(OVMS_OTA_DATA_SIZE)).c_str());
    if (Show(question, AMS_INSTALL_YES | AMS_INSTALL_NO) == IDNO)
        return false;

    *keepData = false;
    if (installed == 1) {
        OVFS_Stat stat{};
        if (ovfs_stat2(ovms_getSuiteFileName(job.existingSuiteId, 7), &stat) == 0)
            *keepData = Show(LocaleMgr_LoadStr(OTA_STR_KEEP_DATA), AMS_INSTALL_YES | AMS_INSTALL_NO) == IDYES;
    }
    return true;
}

int cOtaInstThread::ProcessOta(bool* launch)
{
    OtaJobState& job = OtaJob_State();
    const DWORD timeout = SettingDword(SettingName::kNetworkTimeout) * 1000;
    if (!KeepJavaFiles()) {
        RemoveLocatedFiles(false);
        RemoveLocatedFiles(true);
    }
    if (job.errorId != 0) {
        Show(LocaleMgr_LoadStr(job.errorId), AMS_INSTALL_OK);
        return 0;
    }
    const bool needDownload = !job.pair.jar.hasData;
    m_needDownload = needDownload;

    // The descriptor check.
    std::string jadLocation;
    StringUtil::WStringToUtf8(job.pair.jad.location, jadLocation);
    for (char& c : jadLocation)
        if (c == '\\')
            c = '/';
    std::fill(m_info.begin(), m_info.end(), 0);
    job.status = 900;
    const OVMS_OtaSource jad = MemorySource(job.pair.jad);
    ovms_ota_checkJAD(&jad, jadLocation.c_str(), m_info.data(), &cOtaInstThread::CheckCallback);
    if (job.status != 900) {
        if (needDownload)
            SendInstallNotify(timeout, job.status);
        ShowStatusError(job.status, OTA_STR_CHECK_FAILED);
        return 0;
    }

    // Space for the JAR and the install's own files.
    const unsigned long long jarSize = std::strtoull(InfoText(OVMS_OTA_JAR_SIZE).c_str(), nullptr, 10);
    const unsigned long long needed = jarSize + kOtaSpareBytes;
    uint64_t freeBytes = 0;
    uint64_t usedBytes = 0;
    // A volume whose figures cannot be read is not refused for them: the
    // install core's own writes report a full volume.
    if (FileUtil::GetRootDiskSpace(&freeBytes, &usedBytes) && freeBytes < needed) {
        Show(LocaleMgr_LoadStr(OTA_STR_NO_STORAGE), AMS_INSTALL_OK);
        return 0;
    }
    if (KeepJavaFiles())
        KeepCopy(job.pair.jad.location, InfoText(OVMS_OTA_NAME), u".jad", job.pair.jad.data);

    int domainId = 0;
    bool keepData = false;
    m_refusal = OVMS_OTA_CANCELLED;
    if (!ConfirmInstall(&domainId, &keepData)) {
        // One report per job, with the status that ended it.
        if (needDownload)
            SendInstallNotify(timeout, m_refusal);
        return 0;
    }

    if (needDownload) {
        AmsInstall_SetText(LocaleMgr_LoadStr(OTA_STR_DOWNLOADING), AMS_INSTALL_CANCEL);
        job.pair.jar.data.Resize(0);
        m_shownPercent = -1;
        GeneralByteArrayOutputStream out(job.pair.jar.data);
        // The descriptor's JAR size bounds what the server may send.
        const DWORD limit = jarSize <= 0xFFFFFFFFull ? static_cast<DWORD>(jarSize) : 0xFFFFFFFFu;
        DWORD result = m_downloader.Download(job.pair.jar.location,
                                             u"Accept: application/java, application/java-archive, */*\r\n", out,
                                             2048, timeout, limit);
        if (result == 0 && static_cast<unsigned long long>(job.pair.jar.data.GetSize()) != jarSize)
            result = NetDownloader::kBeyondLimit;
        if (result == NetDownloader::kBeyondLimit) {
            // The server answered, with a JAR of another size: the download
            // failed its check.
            SendInstallNotify(timeout, OVMS_OTA_JAR_SIZE_MISMATCH);
            ShowStatusError(OVMS_OTA_JAR_SIZE_MISMATCH, OTA_STR_CHECK_FAILED);
            return 0;
        }
        if (result != 0 && m_downloader.GetStatusCode() == 404) {
            // No JAR at its URL: an invalid JAR, reported at once.
            SendInstallNotify(timeout, OVMS_OTA_INVALID_JAR);
            std::u16string text;
            StringUtil::FormatW(&text, u"Downloading failed, HTTP status code=%d (%s)", 404,
                                m_downloader.GetStatusText().c_str());
            Show(text, AMS_INSTALL_OK);
            return 0;
        }
        if (result != 0) {
            TraceLog_SetAutoFlush(true);
            if (result == ERROR_CANCELLED) {
                Sleep(1000);
                m_downloader.Close();
                SendInstallNotify(timeout, OVMS_OTA_CANCELLED);
            } else {
                NotifyRecorder_Queue(job.pair.notifyUrl, OtaStatus_GetText(903));
            }
            const DWORD code = m_downloader.GetStatusCode();
            TraceLog_PrintfA(TRACE_ERROR, "cOtaInstThread::ProcessOta", __LINE__, false, true,
                             "dwStatusCode=%d (download result %d)", static_cast<int>(code),
                             static_cast<int>(result));
            if (code < 300) {
                if (code == 0)
                    Show(u"Downloading failed", AMS_INSTALL_OK);
                const UINT id = result == WAIT_TIMEOUT      ? OTA_STR_DOWNLOAD_TIMEOUT
                                : result == ERROR_CANCELLED ? OTA_STR_DOWNLOAD_CANCELLED
                                                            : OTA_STR_DOWNLOAD_FAILED;
                Show(LocaleMgr_LoadStr(id), AMS_INSTALL_OK);
            } else {
                std::u16string text;
                StringUtil::FormatW(&text, u"Downloading failed, HTTP status code=%d (%s)", static_cast<int>(code),
                                    m_downloader.GetStatusText().c_str());
                Show(text, AMS_INSTALL_OK);
            }
            return 0;
        }
        job.pair.jar.hasData = true;
        TraceLog_PrintfA(TRACE_INFO, "cOtaInstThread::ProcessOta", __LINE__, false, false, "baos.GetSize()=%d\n",
                         job.pair.jar.data.GetSize());
        if (KeepJavaFiles())
            KeepCopy(job.pair.jad.location, InfoText(OVMS_OTA_NAME), u".jar", job.pair.jar.data);
        Show(LocaleMgr_LoadStr(OTA_STR_DOWNLOAD_COMPLETE), AMS_INSTALL_OK);
    }
    PostMessageW(AmsWnd_State().mainWindow, AMS_DL_COMPLETE, 0, 0);

    job.status = 900;
    const OVMS_OtaSource jar = MemorySource(job.pair.jar);
    ovms_ota_install(0, &jad, 0, &jar, keepData ? 1 : 0, &cOtaInstThread::InstallCallback,
                     &cOtaInstThread::DeleteNotifyCallback, domainId, this);
    if (job.status == 900) {
        if (needDownload)
            SendInstallNotify(timeout, 0);
        const std::u16string name = Wide(InfoText(OVMS_OTA_NAME));
        OVMS_SuiteInfo running{};
        if (VmWndProxy_IsRunning()) {
            VmWndProxy_GetRunningSuiteInfo(&running);
            TraceLog_PrintfA(TRACE_INFO, "cOtaInstThread::ProcessOta", __LINE__, false, false,
                             "[cOtaIsntThread::ProcessOta] wsRunningMIDletName = %.64s \n", running.name);
            Show(AmsWnd_FormatStr(OTA_STR_INSTALLED_WHILE_RUNNING, name.c_str()), AMS_INSTALL_OK);
        } else {
            const DWORD answer = Show(AmsWnd_FormatStr(OTA_STR_LAUNCH_QUESTION, name.c_str()),
                                      AMS_INSTALL_YES | AMS_INSTALL_NO);
            TraceLog_PrintfA(TRACE_INFO, "cOtaInstThread::ProcessOta", __LINE__, false, false,
                             "m_sInstalled_suiteID=%d\n", job.installedSuiteId);
            *launch = answer == IDYES;
        }
        return 1;
    }
    if (needDownload)
        SendInstallNotify(timeout, 0);
    ShowStatusError(job.status, OTA_STR_INSTALL_FAILED);
    return 0;
}

void cOtaInstThread::run()
{
    m_runThreadId = GetCurrentThreadId();
    OtaJobState& job = OtaJob_State();
    job.installedSuiteId = -1;
    bool launch = false;
    bool any = false;
    for (;;) {
        ovms_pcs_init(0, 2);
        m_cancelSeen = false;
        if (ProcessOta(&launch) != 0)
            any = true;
        if (!KeepJavaFiles())
            RemoveLocatedFiles(false);
        OtaSource_Clear(job.pair.jad);
        OtaSource_Clear(job.pair.jar);
        if (launch)
            break;
        std::u16string next;
        {
            std::lock_guard<std::mutex> lock(job.pendingLock);
            if (job.pending.empty())
                break;
            next = job.pending.front();
            job.pending.pop_front();
        }
        Init(next);
    }
    if (launch) {
        // The rest of the queue is dropped: the new suite runs now.
        std::lock_guard<std::mutex> lock(job.pendingLock);
        job.pending.clear();
    }
    cOvmsList::Reload();
    ovms_pcs_fini();
    HWND window = AmsWnd_State().mainWindow;
    if (launch) {
        int index = 0xFFFF;
        const auto& suites = cOvmsList::Suites();
        for (size_t i = 0; i < suites.size(); ++i)
            if (suites[i].suiteId == job.installedSuiteId)
                index = static_cast<int>(i);
        PostMessageW(window, AMS_INST_COMPLETE, 0x102, static_cast<LPARAM>((index << 16) | 0xFFFF));
    } else {
        const WPARAM kind = AmsWnd_State().listsCreated ? 3 : 4;
        PostMessageW(window, AMS_INST_COMPLETE, kind | (any ? 0x100 : 0), 0);
    }
}

void cOtaInstThread::finalize()
{
    const RunEnd end = HowRunEnded();
    if (end == RunEnd::Returned)
        return;
    // The run ended half way: the user is told, what it left open is closed
    // as at its normal end, and the window is told too, or it would stay on
    // its prompt for ever. Nothing here may throw out of the thread.
    try {
        ShowStatusError(end == RunEnd::OutOfMemory ? OVMS_OTA_NO_MEMORY : OVMS_OTA_OTHER, OTA_STR_INSTALL_FAILED);
        cOvmsList::Reload();
    } catch (const std::exception&) {
        TraceLog_PrintfA(TRACE_ERROR, "cOtaInstThread::finalize", __LINE__, false, true,
                         "the failed install could not be reported");
    }
    ovms_pcs_fini();
    const WPARAM kind = AmsWnd_State().listsCreated ? 3 : 4;
    PostMessageW(AmsWnd_State().mainWindow, AMS_INST_COMPLETE, kind | 0x100, 0);
}

// ---- The window's side ----------------------------------------------------------------

cOtaInstThread* OtaInst_Current()
{
    return g_current;
}

bool StartOtaInstall(const std::u16string& target, bool bringToFront)
{
    AmsWindowState& s = AmsWnd_State();
    if (g_current != nullptr) {
        // One run at a time: a target given meanwhile waits its turn.
        OtaJob_AppendTarget(target);
        return true;
    }
    auto thread = std::make_unique<cOtaInstThread>();
    s.mode = AMS_MODE_INSTALL;
    AmsInstall_Init(s.mainWindow);
    if (bringToFront)
        AmsWnd_BringForward(s.mainWindow);
    thread->Init(target);
    g_current = thread.get();
    try {
        thread->start(JAVA_THREAD_START_RUNNING);
    } catch (...) {
        g_current = nullptr;
        AmsInstall_Fini();
        s.mode = AMS_MODE_LIST;
        TraceLog_PrintfA(TRACE_ERROR, "StartOtaInstall", __LINE__, false, true,
                         "the installer thread did not start");
        return false;
    }
    thread.release();
    return true;
}

LRESULT AMS_OnStartInstall(UINT, WPARAM, LPARAM lParam)
{
    StartOtaInstall(AmsWnd_State().pendingInstallTarget, lParam == 1);
    return 0;
}

void OtaInst_Release()
{
    cOtaInstThread* thread = g_current;
    if (thread == nullptr)
        return;
    // The completion is the thread's last act: it ends at once.
    thread->WaitUntilExit();
    g_current = nullptr;
    delete thread;
}
