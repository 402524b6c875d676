// The over-the-air installer: a worker thread that installs one suite after
// another from local JAD or JAR files, downloading a JAR the descriptor
// names by URL. It checks the descriptor, the free space, asks the user
// through the install prompt, downloads, installs, reports the status to the
// suite's notify URL and finally tells the main window whether to launch the
// new suite. It never touches windows itself: the prompt's sent messages and
// answer event, and posted messages, are its only ways to the UI thread.
#pragma once

#include "port_ota/net_downloader.h"
#include "port_ota/ota_resolution.h"
#include "utils/java_thread.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// String ids of the installer's texts.
enum OtaStringId : UINT {
    OTA_STR_PROGRESS_DOWNLOAD = 1290,
    OTA_STR_PROGRESS_CHECK = 1291,
    OTA_STR_PROGRESS_INSTALL = 1292,
    OTA_STR_DOWNLOADING = 1293,
    OTA_STR_INSTALL_QUESTION = 1295,
    OTA_STR_LAUNCH_QUESTION = 1301,
    OTA_STR_UPDATE_QUESTION = 1302,
    OTA_STR_NEWER = 1303,
    OTA_STR_OLDER = 1304,
    OTA_STR_SAME = 1305,
    OTA_STR_INSTALL_FAILED = 1306,
    OTA_STR_CHECK_FAILED = 1307,
    OTA_STR_DOWNLOAD_FAILED = 1308,
    OTA_STR_INSTALLED_WHILE_RUNNING = 1309,
    OTA_STR_SENDING_NOTIFY = 1310,
    OTA_STR_DOWNLOAD_TIMEOUT = 1311,
    OTA_STR_NO_STORAGE = 1318,
    OTA_STR_DESCRIPTION_LINE = 1320,
    OTA_STR_DATA_SIZE_LINE = 1321,
    OTA_STR_UNTRUSTED_LINE = 1322,
    OTA_STR_TRUSTED_LINE = 1323,
    OTA_STR_LOWER_DOMAIN = 1324,
    OTA_STR_AUTH_FAILED_CHAIN = 1326,
    OTA_STR_AUTH_FAILED = 1327,
    OTA_STR_STOP_RUNNING = 1328,
    OTA_STR_DOWNLOAD_COMPLETE = 1329,
    OTA_STR_DOWNLOAD_CANCELLED = 1333,
    OTA_STR_CONNECTION_STATUS = 1711,
    OTA_STR_KEEP_DATA = 1721,
};

// Free space an install needs beyond the JAR's size.
constexpr DWORD kOtaSpareBytes = 0x101400;

// Shared by the installer thread and the main window; reset for every job.
struct OtaJobState {
    std::u16string target;
    OtaPair pair;
    UINT errorId = 0;
    std::atomic<int> status{900};
    int installedSuiteId = -1;
    int existingSuiteId = -1;
    bool downloadStarted = false;
    // Targets given while a job runs, installed after it (filled by the UI
    // thread, taken by the installer thread).
    std::mutex pendingLock;
    std::deque<std::u16string> pending;
};

OtaJobState& OtaJob_State();
void OtaJob_Reset();
void OtaJob_AppendTarget(const std::u16string& target);

class cOtaInstThread : public CJavaThread,
                       public NetDownloader::IUserCancel,
                       public NetDownloader::IProgressReporter {
public:
    cOtaInstThread();
    ~cOtaInstThread() override;

    // Resets the job, resolves the target's JAD and JAR and, when the
    // setting "StatusOfJavaFiles" is 0, removes the files it read. 1.
    int Init(const std::u16string& target);

    // Downloader callbacks.
    void OnBytes(DWORD done, DWORD total) override;
    void OnStatus(DWORD status) override;
    int IsCancelled() override;

    // The install core's callbacks: (kind, step, data), kind -1 reporting a
    // final status in step.
    static int CheckCallback(int kind, int step, intptr_t data);
    static int InstallCallback(int kind, int step, intptr_t data);
    static void DeleteNotifyCallback(const char* url, void* value);

protected:
    void run() override;
    // Ends the job of a run that died (an exception or a fault): the user
    // is told and the window leaves its install mode.
    void finalize() override;

private:
    int ProcessOta(bool* launch);
    bool ConfirmInstall(int* domainId, bool* keepData);
    int SendInstallNotify(DWORD timeout, int code);
    void ShowStatusError(int code, UINT textId);
    DWORD Show(const std::u16string& text, DWORD flags);
    void RemoveLocatedFiles(bool jad);
    std::string InfoText(int offset) const;

    NetDownloader m_downloader;
    std::vector<uint8_t> m_info;
    std::atomic<DWORD> m_runThreadId{0};
    std::atomic<bool> m_cancelSeen{false};
    bool m_needDownload = false;
    int m_refusal = 0;        // the status a declined confirmation reports
    int m_shownPercent = -1;  // the download's percentage the prompt shows
};

// UI thread: creates the installer for the target and starts it, with the
// window in install mode and the prompt open. False when the thread cannot
// be started (the window is back in list mode).
bool StartOtaInstall(const std::u16string& target, bool bringToFront);
// The main window's handler of AMS_START_INSTALL.
LRESULT AMS_OnStartInstall(UINT msg, WPARAM wParam, LPARAM lParam);
// The running installer, or null.
cOtaInstThread* OtaInst_Current();
// UI thread, on AMS_INST_COMPLETE: waits for the thread's end and deletes it.
void OtaInst_Release();
// The update question: relation is the storage's version relation (below 0
// the new version is the higher one, 0 equal, above 0 lower).
std::u16string OtaInst_UpdateQuestion(int relation, const std::u16string& newVersion,
                                      const std::u16string& oldVersion, const std::u16string& name,
                                      const std::u16string& vendor, const std::u16string& jarSize);
