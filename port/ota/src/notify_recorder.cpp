/*
 * Keeps a queue of status lines, each bound for a URL, in memory and in a text file, and sends
 * them through NetDownloader. The first call of a free function here creates the one shared
 * recorder and loads the file into m_entries. Adding an entry saves at once; a send pass tries
 * each entry once, drops the delivered ones and saves the rest. Load and Save rely on the same two
 * side names, .new and .old, so that a save cut short can be completed or undone at the next
 * start.
 */
#include "port_ota/notify_recorder.h"

#include "port_ota/net_downloader.h"
#include "utils/byte_array.h"
#include "utils/file_util.h"
#include "utils/reg_util.h"
#include "utils/string_util.h"
#include "utils/trace_log.h"

#include <memory>

namespace {

// True for a folder as well as a file. On false the system error code is still set, and Load reads
// it to tell a missing file from one it cannot examine.
bool Exists(const std::u16string& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool HoldsLineBreakOrTab(const std::string& text)
{
    return text.find_first_of("\t\r\n") != std::string::npos;
}

// Strips both ends but keeps inner blanks: "  a b\r\n" has first = 2 and last = 4, so three
// characters, "a b", remain. Text made of blanks alone gives an empty string.
std::string TrimBlanks(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Reads leading digits and stops at the first other character, so "12x" gives 12, and "x" or "-3"
// gives 0.
int DecimalPrefix(const std::string& text)
{
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            break;
        // Tests before multiplying, so the int cannot overflow: "2147483647" is read whole, but
        // for "2147483648" the last step finds 214748364 > 214748363 and stops, which leaves
        // 214748364.
        if (value > (0x7FFFFFFF - (c - '0')) / 10)
            break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// One entry per line; lines end at CR, LF or CR LF, fields at TAB.
std::vector<NotifyEntry> Parse(const std::string& text)
{
    std::vector<NotifyEntry> entries;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end;
        // A CR and a directly following LF are consumed as one line end. Other mixtures only
        // produce empty lines, which are skipped below.
        if (at < text.size() && text[at] == '\r')
            ++at;
        if (at < text.size() && text[at] == '\n')
            ++at;
        if (line.empty())
            continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            TraceLog_PrintfA(TRACE_WARN, "NotifyRecorder_Load", __LINE__, false, true,
                             "line without a status skipped: %s", line.c_str());
            continue;
        }
        NotifyEntry entry;
        entry.url = line.substr(0, tab);
        // The failure count is optional: without a second TAB the rest of the line is the status
        // and the count is 0. "u\ts\t2" gives url "u", status "s" and failures 2.
        size_t tab2 = line.find('\t', tab + 1);
        entry.status = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
        entry.failures = tab2 == std::string::npos ? 0 : DecimalPrefix(line.substr(tab2 + 1));
        entries.push_back(entry);
    }
    return entries;
}

}  // namespace

std::u16string NotifyRecorder::FilePath()
{
    std::u16string dir;
    GetMoltraRegString(dir, SettingName::kMoltraDir);
    return dir + u"\\notify_record";
}

// Returns whether the file may be saved over. The work is done once; later calls only repeat that
// answer, and a failed load is not retried because m_loaded is set before the file is touched.
bool NotifyRecorder::Load()
{
    if (m_loaded)
        return !m_keepFile;
    m_loaded = true;
    m_entries.clear();
    std::u16string path = FilePath();
    std::u16string fresh = path + u".new";
    std::u16string old = path + u".old";
    if (!Exists(path)) {
        // Must directly follow the Exists call, since another system call could replace the error
        // code. Only "not found" allows the recovery and the creation below.
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Load", __LINE__, false, true,
                             u"%s cannot be examined (error %d); it is kept and not saved over", path.c_str(),
                             static_cast<int>(error));
            m_keepFile = true;
            return false;
        }
        // A save ended between its renames: the new file was complete before
        // the old one moved away.
        if (Exists(fresh))
            MoveFileW(fresh.c_str(), path.c_str());
        else if (Exists(old))
            MoveFileW(old.c_str(), path.c_str());
    }
    // Asked again because a rename above may have brought the file back. If it is still missing,
    // the queue starts out empty and an empty file is created.
    if (!Exists(path)) {
        ByteArray empty;
        FileUtil::SaveByteArray(path, empty);
        return true;
    }
    ByteArray data;
    if (!FileUtil::LoadFile(path, data)) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Load", __LINE__, false, true,
                         u"%s cannot be read; it is kept and not saved over", path.c_str());
        // Makes each later Save refuse, so that the entries in the unreadable file are not
        // replaced by the shorter list in memory.
        m_keepFile = true;
        return false;
    }
    m_entries = Parse(std::string(reinterpret_cast<const char*>(data.GetBuffer()), data.GetSize()));
    // What an interrupted save left beside a complete file.
    if (Exists(fresh))
        DeleteFileW(fresh.c_str());
    if (Exists(old))
        DeleteFileW(old.c_str());
    return true;
}

bool NotifyRecorder::Save()
{
    std::u16string path = FilePath();
    if (m_keepFile) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Save", __LINE__, false, true,
                         u"%s is not saved over: it could not be read", path.c_str());
        return false;
    }
    std::string text;
    for (const NotifyEntry& e : m_entries) {
        std::string line;
        StringUtil::FormatA(&line, "%s\t%s\t%d\r\n", e.url.c_str(), e.status.c_str(), e.failures);
        text += line;
    }
    std::u16string fresh = path + u".new";
    std::u16string old = path + u".old";
    // CREATE_ALWAYS empties a .new left by an earlier save, and share mode 0 keeps others from
    // opening it during the write.
    HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Save", __LINE__, false, true,
                         u"CreateFile(%s) failed, err=%d", fresh.c_str(), static_cast<int>(GetLastError()));
        return false;
    }
    DWORD written = 0;
    // An empty queue is valid and skips the write, leaving an empty file. A short write counts as
    // failure, and the flush comes before the renames so that complete data is on disk before the
    // old file gives way.
    bool ok = (text.empty() || (WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                                written == text.size())) &&
              FlushFileBuffers(file);
    // Taken before CloseHandle, which may change the error code.
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!ok) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Save", __LINE__, false, true, u"writing %s failed, err=%d",
                         fresh.c_str(), static_cast<int>(error));
        DeleteFileW(fresh.c_str());
        return false;
    }
    // The complete new file replaces the old one; until the last rename the
    // old one stays whole under one of its two names.
    if (Exists(old))
        DeleteFileW(old.c_str());
    // MoveFileW does not replace an existing target, which is why a stale .old is removed first.
    // On a first save there is no current file and this step is skipped.
    if (Exists(path) && !MoveFileW(path.c_str(), old.c_str())) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Save", __LINE__, false, true, u"MoveFile(%s) failed, err=%d",
                         path.c_str(), static_cast<int>(GetLastError()));
        DeleteFileW(fresh.c_str());
        return false;
    }
    if (!MoveFileW(fresh.c_str(), path.c_str())) {
        TraceLog_PrintfW(TRACE_ERROR, "NotifyRecorder_Save", __LINE__, false, true, u"MoveFile(%s) failed, err=%d",
                         fresh.c_str(), static_cast<int>(GetLastError()));
        // Puts the previous file back under its own name. If that fails too, Load finds the name
        // missing and takes up .new, or else .old.
        MoveFileW(old.c_str(), path.c_str());
        return false;
    }
    DeleteFileW(old.c_str());
    return true;
}

// Trims the URL but stores the status as given; an empty URL is ignored silently. If the save
// fails, the entry stays in memory and still takes part in the next send pass.
void NotifyRecorder::Add(const std::string& url, const std::string& status)
{
    std::string trimmed = TrimBlanks(url);
    if (trimmed.empty())
        return;
    // Either would add fields or lines to the file.
    if (HoldsLineBreakOrTab(trimmed) || HoldsLineBreakOrTab(status)) {
        TraceLog_PrintfA(TRACE_ERROR, "NotifyRecorder_Add", __LINE__, false, true,
                         "report refused: its URL or status line holds TAB, CR or LF");
        return;
    }
    m_entries.push_back({trimmed, status, 0});
    Save();
}

// The timeout applies to each entry separately. Failed entries stay queued with a higher count,
// and no count makes this pass skip or drop one.
void NotifyRecorder::SendQueuedNotifies(DWORD timeout)
{
    // Results are only marked during the loop, so index i keeps meaning the same entry in both
    // vectors until the sending is over.
    std::vector<bool> delivered(m_entries.size(), false);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        // These two are declared before the downloader that receives their addresses, so they are
        // destroyed after it.
        NetDownloader::DefUserCancel cancel;
        NetDownloader::DefProgressReporter progress;
        auto downloader = std::make_unique<NetDownloader>(&cancel, &progress);
        std::u16string url;
        StringUtil::Utf8StringToWString(m_entries[i].url, url);
        DWORD result = downloader->Send(url, m_entries[i].status, timeout);
        if (result == 0) {
            delivered[i] = true;
        } else {
            TraceLog_PrintfA(TRACE_ERROR, "NotifyRecorder::SendQueuedNotifies", __LINE__, false, true,
                             "netdl.Send() returns %d", static_cast<int>(result));
            ++m_entries[i].failures;
        }
    }
    // Goes from the back, because erasing shifts only later entries. With A, B, C and A and C
    // delivered, C goes at 2, A at 0, and B remains.
    for (size_t i = m_entries.size(); i-- > 0;)
        if (delivered[i])
            m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(i));
    // The file is written once per pass. If the process ends earlier, entries already delivered
    // are still in it and will be sent again.
    Save();
}

NotifyRecorder& NotifyRecorder_Instance()
{
    // The initializer runs once, so callers receive a recorder that has already loaded. It is
    // never deleted, so it stays usable while other static objects are being destroyed.
    static NotifyRecorder* instance = [] {
        auto* recorder = new NotifyRecorder();
        recorder->Load();
        return recorder;
    }();
    return *instance;
}

void NotifyRecorder_Queue(const std::string& url, const std::string& status)
{
    NotifyRecorder_Add(url, status);
}

void NotifyRecorder_Add(const std::string& url, const std::string& status)
{
    NotifyRecorder_Instance().Add(url, status);
}

void NotifyRecorder_SendQueued(DWORD timeout)
{
    NotifyRecorder_Instance().SendQueuedNotifies(timeout);
}

// Creating the instance already loads the file, so the call here just returns whether saving is
// allowed.
bool NotifyRecorder_Load()
{
    return NotifyRecorder_Instance().Load();
}

bool NotifyRecorder_Save()
{
    return NotifyRecorder_Instance().Save();
}
